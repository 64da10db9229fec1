// The piano program on the virtual host: scripted keys and mouse in, the
// recorded speaker timeline out, exact to the millisecond.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emulated_pc.h"
#include "platform/speaker.h"
#include "platform/virtual_host.h"
#include "tonekit/piano_program.h"
#include "tonekit/score.h"

namespace tonekit::piano {
namespace {

constexpr std::uint8_t kEsc = 27;
// Scan codes of keys that yield no character; they are scripted with character 0.
constexpr std::uint8_t kUp = 0x48, kDown = 0x50;

// A tone as the tests write it: the note's name, from and to in ms.
struct Heard {
  std::string name;
  // Notes that follow without a gap share a time: the end of one equals the start of the next.
  std::int64_t from_ms, to_ms;
  friend bool operator==(const Heard&, const Heard&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the timelines when a
// comparison fails.
void PrintTo(const Heard& h, std::ostream* out) { *out << h.name << " " << h.from_ms << ".." << h.to_ms; }

// The host records timer divisors, not notes, so this repeats the integer division for every note
// until one gives the same divisor. A divisor that fits no note comes back as "?" and its number,
// which fails the comparison with a readable value.
std::string NameOfDivisor(std::uint16_t divisor) {
  for (int note = 0; note < kNoteCount; ++note)
    if (platform::kDivisorDividend / FrequencyHz(note) == divisor) return NoteName(note);
  return "?" + std::to_string(divisor);
}

std::vector<Heard> Timeline(const platform::VirtualHost& host) {
  std::vector<Heard> heard;
  for (const auto& t : host.Tones())
    heard.push_back({NameOfDivisor(t.divisor), t.start_us / 1000, t.end_us / 1000});
  return heard;
}

// A key typed at a time, or a mouse state (column, row, buttons).
struct Input {
  // The column decides the kind: the default -1 makes it a key, 0 or more a mouse state. A key
  // case can thus stop after its character, while a mouse case fills in 0, 0 for the key fields.
  std::int64_t at_ms;
  std::uint8_t character = 0, scan_code = 0;
  int column = -1, row = 0, buttons = 0;
};

// Auto-repeats 30 ms apart hold for 90 ms after the last, 460 + 90 = 550. With the mouse, the
// typed c has a hold until 600 that keeps running underneath: the button on the same c at 200
// starts no new tone, c# takes over at 300, and the release at 350 uncovers the typed c for the
// rest of its hold. Of the five Down keys, four go from octave 3 to -1 and the fifth has no
// effect.
TEST(PianoProgram, TypedKeysAndTheMouseSoundOnTheSpeakerTimeline) {
  const struct {
    const char* name;
    std::int64_t repeat_delay_ms;
    std::vector<Input> inputs;
    std::vector<Heard> expected;
  } cases[] = {
      {"a tap sounds the repeat delay", 500, {{100, 'z'}}, {{"c", 100, 600}}},
      {"--repeat-delay sets it", 200, {{100, 'z'}}, {{"c", 100, 300}}},
      {"auto-repeat holds three intervals after the last repeat",
       500,
       {{100, 'z'}, {400, 'z'}, {430, 'z'}, {460, 'z'}},
       {{"c", 100, 550}}},
      {"another key cuts the note", 500, {{100, 'z'}, {300, 'X'}}, {{"c", 100, 300}, {"d", 300, 800}}},
      {"both rows: Q and comma play the C an octave up",
       500,
       {{100, 'q'}, {700, ','}, {1300, ']'}},
       {{"c+1", 100, 600}, {"c+1", 700, 1200}, {"g+2", 1300, 1800}}},
      {"Up moves the octave", 500, {{50, 0, kUp}, {100, 'z'}}, {{"c+1", 100, 600}}},
      {"a key moved below the table is silent; the one that reaches a-3 sounds",
       500,
       {{10, 0, kDown},
        {20, 0, kDown},
        {30, 0, kDown},
        {40, 0, kDown},
        {50, 0, kDown},
        {100, 'z'},
        {200, 'n'}},
       {{"a-3", 200, 700}}},
      {"a mouse button sounds from press to release",
       500,
       {{100, 0, 0, 34, 9, 1}, {400, 0, 0, 34, 9, 0}},
       {{"c", 100, 400}}},
      {"the mouse slides to a black key and wins over a typed key",
       500,
       {{100, 'z'}, {200, 0, 0, 34, 9, 1}, {300, 0, 0, 35, 8, 1}, {350, 0, 0, 35, 8, 0}},
       {{"c", 100, 300}, {"c#", 300, 350}, {"c", 350, 600}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::VirtualHost host;
    for (const Input& in : c.inputs) {
      if (in.column >= 0) {
        host.ScriptMouse(in.at_ms, in.column, in.row, in.buttons);
      } else {
        host.ScriptKey(in.at_ms, in.character, in.scan_code);
      }
    }
    // Esc ends the program. It comes after the latest expected end, 1800 ms, so it cuts no tone
    // short.
    host.ScriptKey(3000, kEsc);
    EXPECT_EQ(RunPiano(host, {.repeat_delay_ms = c.repeat_delay_ms}), 0);
    EXPECT_EQ(Timeline(host), c.expected);
    // The gate is state of the emulated PC, not of the timeline, so it is checked separately once
    // the program has returned.
    EXPECT_FALSE(platform::pc::SpeakerGateOn());
  }
}

// With real releases there is no timed hold: a repeat neither prolongs nor restarts a tone, and a
// tone ends by a release or by another key taking over.
TEST(PianoProgram, WithReleasesReportedAKeySoundsFromPressToReleaseLastNoteWinning) {
  using Event = platform::KeyReport::Event;
  constexpr auto kPress = Event::kPress, kRepeat = Event::kRepeat, kRelease = Event::kRelease;
  struct Report {
    std::int64_t at_ms;
    Event event;
    char32_t key_code;
    // The key's place on a US keyboard, 0 where the terminal does not report it; it then goes by
    // key_code.
    char32_t base_key = 0;
  };
  const struct {
    const char* name;
    std::vector<Report> reports;
    std::vector<Heard> expected;
  } cases[] = {
      {"press to release, repeats change nothing",
       {{100, kPress, 'z'}, {600, kRepeat, 'z'}, {630, kRepeat, 'z'}, {1700, kRelease, 'z'}},
       {{"c", 100, 1700}}},
      {"the last key pressed sounds; its release returns to the one still held",
       {{100, kPress, 'z'}, {200, kPress, 'x'}, {300, kRelease, 'x'}, {400, kRelease, 'z'}},
       {{"c", 100, 200}, {"d", 200, 300}, {"c", 300, 400}}},
      {"releasing a key not sounding changes nothing",
       {{100, kPress, 'z'}, {200, kPress, 'x'}, {300, kRelease, 'z'}, {400, kRelease, 'x'}},
       {{"c", 100, 200}, {"d", 200, 400}}},
      {"by place where reported: a German keyboard's Y at Z's place",
       {{100, kPress, 'y', 'z'}, {200, kRelease, 'y', 'z'}},
       {{"c", 100, 200}}},
      {"a typed character of a reported key plays nothing of its own",
       {{100, kPress, 'm'}, {150, kRelease, 'm'}},
       {{"b+1", 100, 150}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::VirtualHost host;
    // Set before the program runs, so that it plays by presses and releases and not by the
    // typed-key hold.
    host.SetKeyReleasesReported(true);
    for (const Report& r : c.reports) host.ScriptKeyReport(r.at_ms, r.event, r.key_code, r.base_key);
    // Here Esc too arrives as a key report rather than as a typed character.
    host.ScriptKeyReport(3000, kPress, kEsc);
    EXPECT_EQ(RunPiano(host, {}), 0);
    EXPECT_EQ(Timeline(host), c.expected);
  }
}

// Played, recorded, read back with the score library: the score's
// timeline is what sounded, moved onto the grid of sixteenths at the tempo
// chosen last.
TEST(PianoProgram, ARecordingReadsBackAsWhatWasPlayed) {
  using Event = platform::KeyReport::Event;
  constexpr std::uint8_t kLeft = 0x4B, kRight = 0x4D;
  const struct {
    const char* name;
    std::vector<std::uint8_t> tempo_keys;  // scan codes, typed before playing
    const char* tempo_line;
    // The times are chosen so that all cases give the same score timeline. At 120 a sixteenth is
    // 125 ms and 260..740 rounds to 2..6, four sixteenths or 500 ms; at 60 it is 250 ms and
    // 250..750 is 1..3, again 500 ms.
    std::int64_t c_from_ms, c_to_ms, d_from_ms, d_to_ms;
  } cases[] = {
      {"on the grid at 120", {}, "tempo 120\n", 250, 750, 1000, 1250},
      {"off the grid by less than half a sixteenth", {}, "tempo 120\n", 260, 740, 1010, 1240},
      {"at 60 after twelve Left presses", std::vector<std::uint8_t>(12, kLeft), "tempo 60\n", 250, 750, 1000,
       1250},
      {"back at 120 after a Left and a Right", {kLeft, kRight}, "tempo 120\n", 250, 750, 1000, 1250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::VirtualHost host;
    host.SetKeyReleasesReported(true);
    // All tempo keys come at 10 ms, ahead of the first note at 250.
    for (const std::uint8_t scan : c.tempo_keys) host.ScriptKey(10, 0, scan);
    host.ScriptKeyReport(c.c_from_ms, Event::kPress, 'z');
    host.ScriptKeyReport(c.c_to_ms, Event::kRelease, 'z');
    host.ScriptKeyReport(c.d_from_ms, Event::kPress, 'x');
    host.ScriptKeyReport(c.d_to_ms, Event::kRelease, 'x');
    host.ScriptKeyReport(2000, Event::kPress, kEsc);
    std::string recorded;
    EXPECT_EQ(RunPiano(host, {}, &recorded), 0);
    // The speaker plays the times as they were pressed; rounding to the grid affects the score
    // alone.
    EXPECT_EQ(Timeline(host),
              (std::vector<Heard>{{"c", c.c_from_ms, c.c_to_ms}, {"d", c.d_from_ms, c.d_to_ms}}));

    auto read = score::Score::FromText(recorded, "recorded.tks", score::Language::kScore);
    ASSERT_TRUE(read.ok()) << recorded;
    std::vector<Heard> steps;
    // A score holds durations, not times, so the start of each step is the sum of those before it.
    std::int64_t at_ms = 0;
    read.ForEachStep([&](const score::Step& s) {
      if (s.kind == score::Step::Kind::kTone)
        steps.push_back({std::string(s.text), at_ms, at_ms + s.duration_ms});
      // Advances after the tone has been stored with its start. Rests count as well; without them
      // d would start at 500 instead of 750.
      if (s.kind == score::Step::Kind::kTone || s.kind == score::Step::Kind::kSilence) at_ms += s.duration_ms;
    });
    // The score starts with the first note: 250 ms earlier than played.
    EXPECT_EQ(steps, (std::vector<Heard>{{"c", 0, 500}, {"d", 750, 1000}})) << recorded;
    EXPECT_TRUE(recorded.starts_with(c.tempo_line)) << recorded;
  }
}

// The break at 300 falls within the 700 ms hold of the key typed at 100, so the last screen still
// shows a sounding note. Up at 200 changes the octave row, but the note row stays at c+1#.
TEST(PianoProgram, TheStatusRowsNameTheSoundingNoteTheOctaveAndTheMode) {
  platform::VirtualHost host;
  host.ScriptKey(100, '2');
  host.ScriptKey(200, 0, kUp);  // the sounding key keeps its note
  host.ScriptBreak(300);        // leaves the screen as it is
  EXPECT_EQ(RunPiano(host, {.repeat_delay_ms = 700}), kPianoInterruptExitCode);
  EXPECT_EQ(platform::pc::RowText(13).substr(0, 24), "  Sounding: c+1#  554 Hz");
  EXPECT_EQ(platform::pc::RowText(14).substr(0, 22), "  Octave 4: Z plays c+");
  EXPECT_NE(platform::pc::RowText(15).find("a tap sounds 700 ms"), std::string::npos);
  // The pressed key is drawn in yellow: c+1# is the black key right of
  // the white c+1 (column 41, 0-based).
  EXPECT_EQ(platform::pc::AttrAt(43, 9), 0x0E);
  // The cell beside it keeps bright white, so the highlight covers the black key and does not
  // spill onto its neighbour.
  EXPECT_EQ(platform::pc::AttrAt(42, 9), 0x0F);
}

// The break arrives while the tap is still being held, so the tone must end at 300 and not when
// its hold would run out.
TEST(PianoProgram, CtrlCEndsWith130AndTheSpeakerOff) {
  platform::VirtualHost host;
  host.ScriptKey(100, 'z');
  host.ScriptBreak(300);
  EXPECT_EQ(RunPiano(host, {}), kPianoInterruptExitCode);
  EXPECT_TRUE(host.WasShutDown());
  EXPECT_EQ(Timeline(host), (std::vector<Heard>{{"c", 100, 300}}));
}

}  // namespace
}  // namespace tonekit::piano

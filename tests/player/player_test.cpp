// The note player on the virtual host: what the speaker does and when, the
// run-time errors, and the start-up step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "tonekit/tonekit.h"

namespace {

using platform::VirtualHost;
using namespace tonekit;

// Every test program starts as a real one does: the start-up step first.
int RunWithStartup(VirtualHost& host, const std::function<void()>& body) {
  // RunProgram returns the exit code, so a run-time error inside body comes back here as 200 or
  // 201 and the test can check it. NotePlayerInit puts the tempo back to 60 and turns staccato
  // off, so settings left by an earlier test cannot shift the expected times.
  return platform::RunProgram(host, [&] {
    NotePlayerInit();
    body();
  });
}

// Integer division drops the fraction: 220 Hz gives 5423 and 33 Hz gives 36156. Below 19 Hz the
// quotient would no longer fit in 16 bits and the cast would wrap; the lowest note used here is 33
// Hz.
std::uint16_t Divisor(std::uint16_t hz) { return static_cast<std::uint16_t>(1193180 / hz); }

// Equality compares all three values, and the stream operator lets googletest print a wrong
// timeline in readable form.
struct Event {
  std::int64_t at_us;
  bool on;
  std::uint16_t divisor;
  friend bool operator==(const Event&, const Event&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << (e.on ? "on " : "off ") << e.divisor << " at " << e.at_us;
  }
};

// Keeps the host's order, so one EXPECT_EQ checks the events, their times and their number
// together.
std::vector<Event> Log(const VirtualHost& host) {
  std::vector<Event> log;
  for (const auto& e : host.SpeakerLog()) log.push_back({e.at_us, e.on, e.divisor});
  return log;
}

// A note lasts 60 / tempo * 4000 * length ms, cut to whole milliseconds: 1000 ms at tempo 60, then
// 85.2 cut to 85 at tempo 44. Even a repeated pitch is switched off and on again at the same
// instant, so two equal notes stay two notes.
TEST(PlayNote, LegatoNotesFollowEachOtherWithoutAGap) {
  VirtualHost host;
  RunWithStartup(host, [] {
    PlayNote("a", 0.25);  // tempo 60
    SetTempo(44);
    PlayNote("c-3", 0.015625);
    PlayNote("C-3", 0.015625);
  });
  const std::uint16_t a = Divisor(220), c = Divisor(33);
  EXPECT_EQ(Log(host), (std::vector<Event>{{0, true, a},
                                           {1'000'000, false, a},
                                           {1'000'000, true, c},
                                           {1'085'000, false, c},
                                           {1'085'000, true, c},
                                           {1'170'000, false, c}}));
}

// At tempo 300 a quarter is 200 ms, and a third of it is cut to 66. The silence is twice the cut
// value, so the note takes 198 ms in all and the next one starts at 198'000, not 200'000.
TEST(PlayNote, StaccatoSoundsAThirdThenIsSilentTwice) {
  VirtualHost host;
  RunWithStartup(host, [] {
    SetTempo(300);
    SetStaccato(1);
    PlayNote("b+2", 0.25);  // 66 ms on, 2 x 66 ms off
    PlayNote("a+2", 0.5);   // 133 ms on, 2 x 133 ms off
    PlayRest(0.25);         // rests stay whole: 200 ms
    SetStaccato(0);
    PlayNote("a+2", 0.25);
  });
  const std::uint16_t b = Divisor(988), a = Divisor(880);
  EXPECT_EQ(Log(host), (std::vector<Event>{{0, true, b},
                                           {66'000, false, b},
                                           {198'000, true, a},
                                           {331'000, false, a},
                                           {597'000 + 200'000, true, a},
                                           {997'000, false, a}}));
  EXPECT_EQ(host.ClockUs(), 997'000);
}

// The range check applies to the third, not to the whole note: 80000 / 3 is cut to 26666, which
// fits in 16 bits. With twice that in silence the note ends at 79'998 ms. A zero length still logs
// an on and an off, both at the same time.
TEST(PlayNote, LongStaccatoNoteAndZeroLength) {
  VirtualHost host;
  RunWithStartup(host, [] {
    SetStaccato(1);
    PlayNote("a", 20);  // 80000 ms would not fit; a third does
    SetStaccato(0);
    PlayNote("e+1", 0);  // on and straight off again
  });
  const std::uint16_t a = Divisor(220), e = Divisor(660);
  EXPECT_EQ(Log(host),
            (std::vector<Event>{
                {0, true, a}, {26'666'000, false, a}, {79'998'000, true, e}, {79'998'000, false, e}}));
  EXPECT_EQ(host.ClockUs(), 79'998'000);
}

// The name is not an error: the wait is the same as for a known note. Staccato gives 3 x 333 = 999
// ms because the third is cut before it is tripled.
TEST(PlayNote, UnknownNameKeepsTheTimingInSilence) {
  for (bool staccato : {false, true}) {
    VirtualHost host;
    RunWithStartup(host, [&] {
      SetStaccato(staccato ? 1 : 0);
      PlayNote("H", 0.25);
      EXPECT_FALSE(platform::pc::SpeakerGateOn());
    });
    EXPECT_TRUE(host.SpeakerLog().empty());
    EXPECT_EQ(host.ClockUs(), staccato ? 999'000 : 1'000'000);
  }
}

TEST(PlayRest, WaitsWithoutTouchingTheSpeaker) {
  VirtualHost host;
  RunWithStartup(host, [] {
    SetTempo(120);
    PlayRest(0.125);
  });
  EXPECT_TRUE(host.SpeakerLog().empty());
  EXPECT_EQ(host.ClockUs(), 250'000);
}

// Only 0 and 1 change the staccato mode. The other values are tried from both states, since trying
// them only while it is off could not tell "ignored" from "switched off".
TEST(PlayerState, TempoAndStaccatoKeepTheirValues) {
  VirtualHost host;
  RunWithStartup(host, [] {
    EXPECT_EQ(Tempo(), 60);
    EXPECT_FALSE(StaccatoOn());
    SetTempo(-5);  // no check
    EXPECT_EQ(Tempo(), -5);
    for (int mode : {2, 255}) {
      SetStaccato(static_cast<std::uint8_t>(mode));
      EXPECT_FALSE(StaccatoOn()) << mode;
    }
    SetStaccato(1);
    for (int mode : {2, 255}) {
      SetStaccato(static_cast<std::uint8_t>(mode));
      EXPECT_TRUE(StaccatoOn()) << mode;
    }
    SetStaccato(0);
    EXPECT_FALSE(StaccatoOn());
  });
}

// Each of these ends the program before the speaker is switched on.
TEST(PlayerErrors, EndTheProgramWithTheReportBeforeAnyTone) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::function<void()> body;
    int code;
  } cases[] = {
      {"tempo 0",
       [] {
         SetTempo(0);
         PlayNote("a", 0.25);
       },
       200},
      {"tempo 0, length 0",
       [] {
         // The division by the tempo comes before the length counts, so a zero length does not
         // avoid error 200.
         SetTempo(0);
         PlayNote("a", 0);
       },
       200},
      {"tempo 0, rest",
       [] {
         SetTempo(0);
         PlayRest(0.25);
       },
       200},
      {"negative tempo",
       [] {
         // 60 / -60 * 4000 * 0.015625 is -62.5 ms, so the division succeeds and it is the range
         // check that fails, with 201 instead of 200.
         SetTempo(-60);
         PlayNote("a", 0.015625);
       },
       201},
      {"negative length", [] { PlayNote("a", -0.25); }, 201},
      {"80000 ms", [] { PlayNote("a", 20); }, 201},
      {"rests are never staccato",
       [] {
         // A staccato note of this length would pass with its third of 26666 ms, but a rest is
         // checked with the whole 80000.
         SetStaccato(1);
         PlayRest(20);
       },
       201},
      {"huge", [] { PlayNote("c", 1e38); }, 201},
      {"length beyond a 6-byte real", [] { PlayRest(1e39); }, 201},
      {"infinite length", [=] { PlayNote("a", infinity); }, 201},
  };
  // The address is checked for its form only, as its value is not part of the test. regex_match
  // must cover the whole console text, so any output besides the report fails too.
  const std::regex report(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  for (const auto& c : cases) {
    VirtualHost host;
    const int code = RunWithStartup(host, [&] {
      c.body();
      // Reached only if the error did not end the program, as control must not come back from the
      // failing call.
      ADD_FAILURE() << "still running";
    });
    EXPECT_EQ(code, c.code) << c.what;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(host.ConsoleText(), m, report)) << c.what << ": " << host.ConsoleText();
    EXPECT_EQ(m[1], std::to_string(c.code)) << c.what;
    EXPECT_TRUE(host.SpeakerLog().empty()) << c.what;
    EXPECT_EQ(host.ClockUs(), 0) << c.what;
  }
}

TEST(PlayerErrors, ATonePlayedBeforeTheErrorIsOff) {
  VirtualHost host;
  EXPECT_EQ(RunWithStartup(host,
                           [] {
                             PlayNote("a", 0.25);
                             SetTempo(0);
                             PlayNote("a", 0.25);
                           }),
            200);
  // One on and one off: the second PlayNote fails before it adds an event, and the first note's
  // off is the last one logged.
  ASSERT_EQ(host.SpeakerLog().size(), 2u);
  EXPECT_FALSE(host.SpeakerLog().back().on);
}

// Each edge is six characters long, which is where the 6 and the 72 in the checks below come from:
// the right edge fills places 72 to 77 of the 78-character notice.
constexpr std::string_view kNoticeEdgeLeft = "   \xB0\xB1\xB2";
constexpr std::string_view kNoticeEdgeRight = "\xB2\xB1\xB0   ";

TEST(NotePlayerInit, ReadsOneWaitingKeyAndPrintsForTheTwoMarks) {
  const struct {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> keys;  // character, scan code
    std::uint8_t startup_key;
    std::size_t printed_length;  // without the line end
    std::size_t keys_left;
  } cases[] = {
      {"nothing waiting", {}, 0, 0, 0},
      {"character 65", {{65, 0x1E}}, 65, 0, 0},
      {"character 255: the notice", {{255, 0}}, 255, 78, 0},
      {"character 254: the mark", {{254, 0}}, 254, 4, 0},
      {"only one key is read", {{254, 0}, {255, 0}}, 254, 4, 1},
  };
  for (const auto& c : cases) {
    VirtualHost host;
    for (auto [character, scan] : c.keys) host.ScriptKey(0, character, scan);
    platform::RunProgram(host, [&] {
      // Values other than the defaults, so that the checks after NotePlayerInit prove it resets
      // them.
      SetTempo(100);
      SetStaccato(1);
      NotePlayerInit();
      EXPECT_EQ(StartupKey(), c.startup_key) << c.what;
      EXPECT_EQ(Tempo(), 60) << c.what;
      EXPECT_FALSE(StaccatoOn()) << c.what;
      EXPECT_EQ(platform::pc::KeysBuffered(), c.keys_left) << c.what;
    });
    const std::string& text = host.ConsoleText();
    // Without one of the two marks nothing at all is printed, not even a line end.
    if (c.printed_length == 0) {
      EXPECT_EQ(text, "") << c.what;
      continue;
    }
    ASSERT_EQ(text.size(), c.printed_length + 2) << c.what;
    EXPECT_EQ(text.substr(c.printed_length), "\r\n");
    if (c.startup_key == 255) {
      EXPECT_TRUE(text.starts_with(kNoticeEdgeLeft)) << text;
      EXPECT_EQ(text.substr(72, 6), kNoticeEdgeRight) << text;
      EXPECT_NE(text.find("TONEKIT"), std::string::npos) << text;
    }
  }
}

// The 78 characters leave two blanks in the 80-column row. The line end then moves the cursor to
// the start of row 2, counting from 1, so the notice does not wrap.
TEST(NotePlayerInit, NoticeFillsTheFirstRowAndTheCursorMovesOn) {
  VirtualHost host;
  host.ScriptKey(0, 255);
  platform::RunProgram(host, [] {
    NotePlayerInit();
    const std::string row = platform::pc::RowText(1);
    EXPECT_EQ(row.substr(0, 6), kNoticeEdgeLeft);
    EXPECT_EQ(row.substr(72), std::string(kNoticeEdgeRight) + "  ");
    EXPECT_EQ(platform::CursorRow(), 2);
    EXPECT_EQ(platform::CursorColumn(), 1);
  });
}

// Such a key is read in two steps, first 0 and then the scan code, and NotePlayerInit takes only
// the first. StartupKey is therefore 0 both for this key and for no key; only the waiting scan
// code tells them apart.
TEST(NotePlayerInit, AKeyWithoutACharacterLeavesItsScanCodeWaiting) {
  VirtualHost host;
  host.ScriptKey(0, 0, 0x3B);  // F1
  platform::RunProgram(host, [] {
    NotePlayerInit();
    EXPECT_EQ(StartupKey(), 0);
    ASSERT_TRUE(platform::KeyWaiting());
    EXPECT_EQ(platform::ReadKeyChar(), 0x3B);
    EXPECT_FALSE(platform::KeyWaiting());
  });
  EXPECT_EQ(host.ConsoleText(), "");
}

// The start-up key outlives a host, so NotePlayerInit must clear it even when no key is waiting;
// otherwise the second run would still report 65. The inner block ends the first host before the
// second is made.
TEST(NotePlayerInit, RepeatedRunsStartFromNoKey) {
  {
    VirtualHost host;
    host.ScriptKey(0, 65);
    platform::RunProgram(host, [] { NotePlayerInit(); });
  }
  VirtualHost host;
  platform::RunProgram(host, [] {
    NotePlayerInit();
    EXPECT_EQ(StartupKey(), 0);
  });
}

}  // namespace

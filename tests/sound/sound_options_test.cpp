// The volume and tone options, and the volume applied to the synthesizer.
#include "platform/sound/sound_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "list_event_source.h"
#include "platform/sound/pc_speaker.h"
#include "platform/sound/sound_settings.h"
#include "platform/sound/square_wave.h"

namespace platform::sound {
namespace {

// Checks the way from text to sound level: the parsers run against tables of accepted and refused
// words, the environment reader takes its variables from a map, and the synthesizer is played at
// several volumes. The volume test plays one fixed tune through Render for each amplitude, so its
// results differ only by that amplitude. The tests share no state, and each can run alone.
TEST(SoundOptions, ParseOnlyWhatTheyName) {
  const struct {
    std::string_view text;
    // Empty where the text must be refused. Leading zeros are plain decimal, so 007 gives 7, and
    // the twenty nines, too large for 64 bits, must not wrap round into the range.
    std::optional<int> percent;
  } volumes[] = {{"0", 0},
                 {"100", 100},
                 {"50", 50},
                 {"007", 7},
                 {"101", {}},
                 {"-1", {}},
                 {"+5", {}},
                 {"", {}},
                 {"50%", {}},
                 {" 50", {}},
                 {"5.5", {}},
                 {"1e2", {}},
                 {"99999999999999999999", {}}};
  for (const auto& c : volumes) EXPECT_EQ(ParseVolumePercent(c.text), c.percent) << '"' << c.text << '"';

  const struct {
    std::string_view text;
    std::optional<Tone> tone;
  } tones[] = {
      {"clean", Tone::kClean}, {"speaker", Tone::kSpeaker}, {"Speaker", {}}, {"", {}}, {"speakers", {}}};
  for (const auto& c : tones) EXPECT_EQ(ParseTone(c.text), c.tone) << '"' << c.text << '"';

  const struct {
    std::string_view text;
    // A bare pc yields a default choice, which is not the same as empty; pc: with nothing after
    // the colon is refused.
    std::optional<PcSpeakerChoice> choice;
  } speakers[] = {{"pc", PcSpeakerChoice{}},
                  {"pc:/dev/input/event5", PcSpeakerChoice{"/dev/input/event5"}},
                  {"pc:beep fifo", PcSpeakerChoice{"beep fifo"}},
                  {"pc:", {}},
                  {"PC", {}},
                  {"pcspkr", {}},
                  {"card", {}},
                  {"", {}}};
  for (const auto& c : speakers) EXPECT_EQ(ParsePcSpeakerChoice(c.text), c.choice) << '"' << c.text << '"';
}

// The variables as a program reads them: each refused value keeps its
// default and gives one line naming the variable, the value and the form.
TEST(SoundOptions, EnvironmentGivesSettingsAndOneLinePerRefusedValue) {
  const struct {
    std::map<std::string, std::string> variables;
    SoundSettings settings;
    std::vector<std::string> problems;
  } cases[] = {
      {{}, {}, {}},
      {{{"TONEKIT_VOLUME", ""}, {"TONEKIT_TONE", ""}, {"TONEKIT_SPEAKER", ""}}, {}, {}},
      {{{"TONEKIT_VOLUME", "40"}, {"TONEKIT_TONE", "speaker"}, {"TONEKIT_SPEAKER", "pc"}},
       {40, Tone::kSpeaker, PcSpeakerChoice{}},
       {}},
      {{{"TONEKIT_SPEAKER", "pc:/tmp/fifo"}}, {.pc_speaker = PcSpeakerChoice{"/tmp/fifo"}}, {}},
      {{{"TONEKIT_SPEAKER", "card"}}, {}, {}},
      {{{"TONEKIT_VOLUME", "loud"}, {"TONEKIT_TONE", "speaker"}},
       {.tone = Tone::kSpeaker, .pc_speaker = {}},
       {"TONEKIT_VOLUME=\"loud\" is not a whole number from 0 to 100 (percent)"}},
      {{{"TONEKIT_VOLUME", "101"}, {"TONEKIT_TONE", "warm"}, {"TONEKIT_SPEAKER", "pc:"}},
       {},
       {"TONEKIT_VOLUME=\"101\" is not a whole number from 0 to 100 (percent)",
        "TONEKIT_TONE=\"warm\" is not clean or speaker",
        "TONEKIT_SPEAKER=\"pc:\" is not card, pc, or pc:PATH for an input device"}},
  };
  for (const auto& c : cases) {
    // A missing name gives nullptr, as getenv does, and a variable set to nothing gives an empty
    // string; the first two cases expect both to leave the defaults without a problem line. The
    // pointers stay valid because the map outlives the call.
    const auto read = SoundSettingsFrom([&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(read.settings, c.settings);
    EXPECT_EQ(read.problems, c.problems);
  }
}

std::vector<float> Render(double amplitude) {
  sound::SquareWave wave(amplitude);
  // A few tones, legato changes and rests, in the order the platform sends them.
  tonekit_test::ListEventSource events(
      {{100, true, 2711}, {3000, true, 284}, {6000, false, 284}, {6500, true, 42613}, {9000, false, 42613}});
  // Twenty buffers of 512 samples, so the last subspan ends exactly at the end. One event source
  // serves them all, and its position carries over from buffer to buffer.
  std::vector<float> out(10240);
  // In buffers of the size the sound card asks for.
  for (std::size_t at = 0; at < out.size(); at += 512) wave.Render(std::span(out).subspan(at, 512), events);
  return out;
}

TEST(SoundOptions, VolumeScalesTheSynthesizerLinearlyAndLeavesFullVolumeAlone) {
  const auto today = Render(sound::kSpeakerAmplitude);
  const auto full = Render(VolumeAmplitude(sound::kSpeakerAmplitude, kFullVolumePercent));
  // Compared bit by bit: at 100 percent even a rounding difference in the last place fails.
  ASSERT_EQ(std::memcmp(full.data(), today.data(), today.size() * sizeof(float)), 0);

  for (const int percent : {0, 1, 33, 50, 99}) {
    SCOPED_TRACE(percent);
    const auto scaled = Render(VolumeAmplitude(sound::kSpeakerAmplitude, percent));
    // Counted first and checked once, so a wrong scale gives one failure per volume instead of up
    // to 10240.
    int differing = 0;
    for (std::size_t i = 0; i < today.size(); ++i) {
      // At 50 percent a sample of 0.2 must come out as 0.1, give or take about 2.5e-8; at 0
      // percent only the fixed 1e-12 is left as tolerance.
      const double wanted = today[i] * (percent / 100.0);
      // Within the rounding of a float, once for each side.
      differing += std::abs(scaled[i] - wanted) > 2.5e-7 * std::abs(wanted) + 1e-12 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace platform::sound

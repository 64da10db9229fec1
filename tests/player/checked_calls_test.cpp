// The checked calls against what PlayNote and PlayRest do on the virtual
// host: the same frequency, the same wait, the same run-time error.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "tonekit/tonekit.h"

namespace {

using platform::VirtualHost;
using namespace tonekit;

// What a run leaves behind, held by value because the host it came from is gone when RunOnHost
// returns.
struct HostRun {
  int exit_code;
  std::vector<VirtualHost::SpeakerEvent> log;
  std::int64_t clock_us;
};

HostRun RunOnHost(const std::function<void()>& body) {
  VirtualHost host;
  // A run-time error inside the body does not escape as an exception: RunProgram returns its code,
  // so failing calls can be compared like successful ones.
  const int code = platform::RunProgram(host, [&] {
    NotePlayerInit();
    body();
  });
  return {code, host.SpeakerLog(), host.ClockUs()};
}

TEST(CheckedCalls, FrequencyIsTheTableEntryInAnyCase) {
  // An empty frequency means that the name is not in the table. Names match as a whole, so a blank
  // before or after a valid note makes it unknown.
  const struct {
    const char* name;
    std::optional<std::uint16_t> frequency_hz;
  } cases[] = {
      {"e+1", 660}, {"B+1b", 466}, {"b+1B", 466}, {"A-2B", 52}, {"c+4", 4192}, {"a-3", 28},
      {"E#", {}},   {"C+4#", {}},  {"A-3B", {}},  {" A", {}},   {"A+1 ", {}},  {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(NoteFrequencyHz(c.name), c.frequency_hz) << c.name;
}

// Each case is also played through PlayNote (or PlayRest when marked): the
// checked duration is its wait, the checked error its exit code.
TEST(CheckedCalls, DurationIsWhatPlayNoteWaitsOrItsError) {
  const double infinity = std::numeric_limits<double>::infinity();
  // A duration is 60 / tempo * 4000 * length, truncated: tempo 44 and a 64th give 85.2, so 85. In
  // the expected pair one of the two is zero whenever the other is not.
  const struct {
    std::int16_t tempo;
    double length;
    bool staccato;
    bool rest;
    CheckedDuration expected;
  } cases[] = {
      {44, 1.0 / 64, false, false, {85, 0}},
      {60, 0.25, false, false, {1000, 0}},
      {300, 0.25, true, false, {66, 0}},
      {1875, 1, false, false, {127, 0}},  // extended rounding, not double
      {3750, 1.0 / 64, false, false, {0, 0}},
      {60, 20, true, false, {26666, 0}},
      {60, 20, false, false, {0, 201}},
      {60, 20, true, true, {0, 201}},  // a rest is never staccato
      {-60, 0, false, false, {0, 0}},
      {-60, 1.0 / 64, false, false, {0, 201}},
      {0, 0.25, false, false, {0, 200}},
      {0, 0.25, true, true, {0, 200}},
      {60, 1e39, false, false, {0, 201}},  // beyond a 6-byte real
      {60, infinity, false, true, {0, 201}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " length " << c.length << " staccato "
                                    << c.staccato << " rest " << c.rest);
    // NoteDurationMs is not told about rests, so the flag is cleared here. The played run below
    // still switches staccato on, which shows that PlayRest ignores it.
    const CheckedDuration checked = NoteDurationMs(c.tempo, c.length, c.staccato && !c.rest);
    EXPECT_EQ(checked.duration_ms, c.expected.duration_ms);
    EXPECT_EQ(checked.error_code, c.expected.error_code);

    const HostRun played = RunOnHost([&] {
      SetTempo(c.tempo);
      SetStaccato(c.staccato ? 1 : 0);
      if (c.rest) {
        PlayRest(c.length);
      } else {
        PlayNote("a", c.length);
      }
    });
    EXPECT_EQ(played.exit_code, checked.error_code);
    // A note logs two events, on and off, even when it lasts 0 ms. A rest logs none, so for rests
    // the exit code alone is compared. The log counts microseconds, hence the factor 1000.
    if (checked.ok() && !c.rest) {
      ASSERT_EQ(played.log.size(), 2u);
      EXPECT_EQ(played.log[1].at_us - played.log[0].at_us, std::int64_t{checked.duration_ms} * 1000);
    }
  }
}

TEST(CheckedCalls, ToneAndSilenceMakePlayNotesAndPlayRestsPlatformCalls) {
  // At tempo 120 a whole note is 2000 ms, so an eighth is 250 and a quarter 500. These are the
  // durations passed directly in the second run, with 660 and 33 Hz as the table's entries for the
  // two names.
  const HostRun notes = RunOnHost([] {
    SetTempo(120);
    PlayNote("e+1", 0.125);
    PlayNote("e+1", 0.125);
    PlayRest(0.25);
    PlayNote("c-3", 0);
  });
  const HostRun tones = RunOnHost([] {
    PlayTone(660, 250);
    PlayTone(660, 250);
    PlaySilence(500);
    PlayTone(33, 0);
  });
  ASSERT_EQ(tones.log.size(), notes.log.size());
  for (std::size_t i = 0; i < notes.log.size(); ++i) {
    EXPECT_EQ(tones.log[i].at_us, notes.log[i].at_us) << i;
    EXPECT_EQ(tones.log[i].on, notes.log[i].on) << i;
    EXPECT_EQ(tones.log[i].divisor, notes.log[i].divisor) << i;
  }
  // 250 + 250 + 500 + 0 ms.
  EXPECT_EQ(tones.clock_us, 1'000'000);

  // Below 19 Hz the speaker stays off, and the time still passes.
  const HostRun low = RunOnHost([] { PlayTone(18, 40); });
  // The low tone leaves no off event either, since the speaker was never on.
  EXPECT_TRUE(low.log.empty());
  EXPECT_EQ(low.clock_us, 40'000);
}

}  // namespace

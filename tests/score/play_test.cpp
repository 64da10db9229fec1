// A short score played through the library on the virtual host: the
// speaker's every change at its hand-worked time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/speaker.h"
#include "platform/virtual_host.h"
#include "tonekit/score.h"

namespace {

using platform::VirtualHost;
using tonekit::score::Language;
using tonekit::score::Score;

// One entry of the host's speaker log, cut down to the fields the tests compare.
struct Change {
  std::int64_t at_us;
  bool on;
  // An off entry carries the divisor of the tone it ends.
  std::uint16_t divisor;
  // Lets whole vectors of changes be compared in one expectation.
  friend bool operator==(const Change&, const Change&) = default;
  // Makes a failed comparison print readable changes.
  friend std::ostream& operator<<(std::ostream& out, const Change& c) {
    return out << (c.on ? "on " : "off ") << c.divisor << " at " << c.at_us;
  }
};

// The fraction is dropped, and the quotient has to fit in 16 bits. The lowest pitch here, 28 Hz,
// gives the largest divisor.
std::uint16_t DivisorOf(std::uint32_t hz) {
  return static_cast<std::uint16_t>(platform::kDivisorDividend / hz);
}

struct Played {
  std::vector<Change> changes;
  // The host's clock when the program is over, which is later than the last change when the score
  // ends in silence.
  std::int64_t end_us;
};

// The checks in here are EXPECTs because an ASSERT returns without a value and cannot stand in a
// function that returns one.
Played PlayOnHost(const std::string& text, Language language) {
  Score score = Score::FromText(text, "-e", language);
  EXPECT_TRUE(score.ok());
  VirtualHost host;
  platform::RunProgram(host, [&] { EXPECT_FALSE(score.Play().has_value()); });
  Played played{{}, host.ClockUs()};
  // Copied out because the host, and its log with it, ends with this function.
  for (const auto& e : host.SpeakerLog()) played.changes.push_back({e.at_us, e.on, e.divisor});
  // Ties the check pass to the play pass: the total worked out beforehand must equal the time that
  // really went by on the virtual clock. The cast widens the milliseconds before they become
  // microseconds.
  EXPECT_EQ(host.ClockUs(), static_cast<std::int64_t>(score.total_ms()) * 1000);
  return played;
}

TEST(ScorePlay, ShortScoreAtItsHandWorkedTimes) {
  // Tempo 120: Q 500 ms, E 250, S 125; a staccato E sounds trunc(250 / 3)
  // = 83 ms and is silent 2 x 83.
  const Played played =
      PlayOnHost("tempo 120\nQ c; staccato on; E e+1; staccato off; rest E; E e+1 e+1\ntitle \"t\"; S a-3 x2",
                 Language::kScore);
  const auto c = DivisorOf(262), e = DivisorOf(660), a = DivisorOf(28);
  // Legato notes leave no gap, so an off and the next on share one time and their order in the
  // list matters. The title between the last E and the first S takes no time: both fall at
  // 1'499'000.
  EXPECT_EQ(played.changes, (std::vector<Change>{{0, true, c},
                                                 {500'000, false, c},
                                                 {500'000, true, e},
                                                 {583'000, false, e},
                                                 {999'000, true, e},  // after 166 ms and a 250 ms rest
                                                 {1'249'000, false, e},
                                                 {1'249'000, true, e},
                                                 {1'499'000, false, e},
                                                 {1'499'000, true, a},
                                                 {1'624'000, false, a},
                                                 {1'624'000, true, a},
                                                 {1'749'000, false, a}}));
  // The last note is legato, so the program ends with its off: 500 + 249 + 250 + 500 + 250 ms.
  EXPECT_EQ(played.end_us, 1'749'000);
}

TEST(ScorePlay, MmlAboveTheTableThroughTheSameDivisor) {
  // MN: 500 ms sounds 437, silent 63; B of octave 6 is 7902 Hz.
  const Played played = PlayOnHost("O3 C O6 B", Language::kMml);
  const auto c = DivisorOf(524), b = DivisorOf(7902);
  EXPECT_EQ(played.changes, (std::vector<Change>{
                                {0, true, c}, {437'000, false, c}, {500'000, true, b}, {937'000, false, b}}));
  // The 63 ms of silence after B still pass, though the speaker has nothing more to log after 937
  // ms.
  EXPECT_EQ(played.end_us, 1'000'000);
}

}  // namespace

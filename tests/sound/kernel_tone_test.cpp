// The SND_TONE value for each timer divisor, against a brute-force search
// of every value the driver could be sent.
#include "kernel_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/speaker.h"

namespace platform::sound {
namespace {

constexpr std::uint32_t kDivisors = 65536;  // 1 to 65536, 0 standing for 65536

struct Values {
  std::uint32_t smallest = 0, largest = 0;  // 0: no value gives the divisor
};

// For each divisor, the values whose driver divisor it is.
std::vector<Values> ValuesForEachDivisor() {
  std::vector<Values> values(kDivisors + 1);
  for (std::uint32_t hz = 1; hz <= kKernelTimerClockHz; ++hz) {
    const std::uint32_t divisor = kKernelTimerClockHz / hz;
    if (divisor > kDivisors) continue;
    if (values[divisor].smallest == 0) values[divisor].smallest = hz;
    values[divisor].largest = hz;
  }
  return values;
}

// Up to the first few failures, one per line.
std::string Listed(const std::vector<std::string>& failures) {
  std::string text;
  for (std::size_t i = 0; i < failures.size() && i < 10; ++i) text += failures[i] + "\n";
  return text;
}

TEST(KernelTone, EveryDivisorGetsTheValueOfTheNearestDivisorTheDriverCanProgram) {
  const auto values = ValuesForEachDivisor();
  std::vector<std::string> wrong;
  int inexact = 0;
  for (std::uint32_t divisor = 1; divisor <= kDivisors; ++divisor) {
    // The nearest divisor that some value gives; on a tie, the one above.
    std::uint32_t nearest = divisor;
    for (std::uint32_t off = 1; values[nearest].smallest == 0; ++off) {
      if (divisor + off <= kDivisors && values[divisor + off].smallest != 0) {
        nearest = divisor + off;
      } else if (off < divisor && values[divisor - off].smallest != 0) {
        nearest = divisor - off;
      }
    }
    // Of the values in the driver's range that give it, the largest.
    const auto lowest = std::max(values[nearest].smallest, static_cast<std::uint32_t>(kKernelLowestToneHz));
    const auto highest = std::min(values[nearest].largest, static_cast<std::uint32_t>(kKernelHighestToneHz));
    const KernelTone expected =
        lowest <= highest ? KernelTone{static_cast<std::int32_t>(highest), nearest == divisor} : KernelTone{};
    const KernelTone tone = KernelToneFor(static_cast<std::uint16_t>(divisor));  // 65536 wraps to 0
    if (tone.hz != expected.hz || tone.exact != expected.exact) {
      wrong.push_back("divisor " + std::to_string(divisor) + ": " + std::to_string(tone.hz) + " Hz, not " +
                      std::to_string(expected.hz));
    }
    inexact += expected.hz != 0 && !expected.exact ? 1 : 0;
  }
  EXPECT_EQ(wrong.size(), 0u) << Listed(wrong);
  EXPECT_GT(inexact, 0);  // the search above did meet the nearest-divisor case
}

TEST(KernelTone, EveryFrequencyTheSpeakerRoutineTakesPlaysAtItsPitch) {
  // SpeakerOn's divisor for each frequency: the driver programs the same one
  // but for the few named in kernel_tone.h, one off and under a cent away;
  // 19 and 20 Hz lie below what it plays, and divisors below 36 need more
  // than 32766 Hz.
  const std::vector<std::uint32_t> one_off = {33, 41, 57, 82, 121, 173, 209, 363, 519, 627};
  std::vector<std::string> wrong;
  for (std::uint32_t hz = kLowestToneHz; hz <= 65535; ++hz) {
    const auto divisor = static_cast<std::uint16_t>(kDivisorDividend / hz);
    const KernelTone tone = KernelToneFor(divisor);
    const bool playable = hz >= 21 && divisor >= 36;
    const bool listed = std::find(one_off.begin(), one_off.end(), hz) != one_off.end();
    bool right = (tone.hz != 0) == playable;
    if (right && playable) {
      const double cents = 1200 * std::log2(static_cast<double>(divisor) / KernelDivisor(tone.hz));
      right = listed ? !tone.exact && std::abs(cents) < 1 : tone.exact && KernelDivisor(tone.hz) == divisor;
    }
    if (!right)
      wrong.push_back(std::to_string(hz) + " Hz: " + std::to_string(tone.hz) + (tone.exact ? " exact" : ""));
  }
  EXPECT_EQ(wrong.size(), 0u) << Listed(wrong);
}

}  // namespace
}  // namespace platform::sound

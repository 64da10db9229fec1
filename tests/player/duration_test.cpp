// Note and rest durations, computed without any I/O.
#include "duration.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using tonekit::detail::ComputeDurationSteps;
using tonekit::detail::DurationOutcome;
using tonekit::detail::NoteDurationMs;
using tonekit::detail::Real48FromDouble;
using tonekit::detail::RestDurationMs;

// The length must fit a 6-byte real, because the optional is dereferenced unchecked. The largest
// used here, 1e30, is well within range.
DurationOutcome Note(int tempo, double length, bool staccato = false) {
  return NoteDurationMs(static_cast<std::int16_t>(tempo), *Real48FromDouble(length), staccato);
}

// ms, or -code for a run-time error.
int Ms(int tempo, double length, bool staccato = false) {
  const DurationOutcome d = Note(tempo, length, staccato);
  // The sign keeps the two apart: a product that truncates to a negative number is itself error
  // 201, so no duration comes back below zero.
  return d.ok() ? d.duration_ms : -d.error_code;
}

TEST(Duration, WorkedTableForTheProgramsTempos) {
  constexpr std::array<double, 9> kLengths = {1, 0.75, 0.5, 0.375, 0.25, 0.1875, 0.125, 0.0625, 0.015625};
  // The entries drop the fraction and never round up: at tempo 240 a sixteenth is 62.5 ms and
  // gives 62, a 64th is 15.6 and gives 15.
  const struct {
    int tempo;
    std::array<int, 9> ms;
    int staccato_quarter_ms;
  } rows[] = {
      {44, {5454, 4090, 2727, 2045, 1363, 1022, 681, 340, 85}, 454},
      {60, {4000, 3000, 2000, 1500, 1000, 750, 500, 250, 62}, 333},
      {120, {2000, 1500, 1000, 750, 500, 375, 250, 125, 31}, 166},
      {240, {1000, 750, 500, 375, 250, 187, 125, 62, 15}, 83},
      {300, {800, 600, 400, 300, 200, 150, 100, 50, 12}, 66},
  };
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < kLengths.size(); ++i) {
      EXPECT_EQ(Ms(row.tempo, kLengths[i]), row.ms[i]) << "tempo " << row.tempo << " length " << kLengths[i];
      const DurationOutcome rest =
          RestDurationMs(static_cast<std::int16_t>(row.tempo), *Real48FromDouble(kLengths[i]));
      // A rest lasts as long as the full note, not the staccato one.
      EXPECT_EQ(rest.duration_ms, row.ms[i]);
    }
    EXPECT_EQ(Ms(row.tempo, 0.25, true), row.staccato_quarter_ms) << "tempo " << row.tempo;
  }
}

TEST(Duration, ExtendedRoundingDecidesTheTruncation) {
  // 60/1875 rounds to just below 0.032, its product with 4000 to just below
  // 128; doubles would give 128, 32, 2 and 1.
  EXPECT_EQ(Ms(1875, 1), 127);
  // Scaling by a power of two is exact, so the shortfall below 128 survives: a quarter of it is
  // just below 32.
  EXPECT_EQ(Ms(1875, 0.25), 31);
  EXPECT_EQ(Ms(1875, 0.015625), 1);
  // 60/3750 * 4000 stays just below 64, and its 64th just below 1.
  EXPECT_EQ(Ms(3750, 0.015625), 0);
  // The step value is still an extended number, so the loss is already there before the length
  // comes in.
  EXPECT_EQ(ComputeDurationSteps(1875, *Real48FromDouble(1)).whole_note_ms.TruncToInt32(), 127);
}

TEST(Duration, StaccatoSoundsATruncatedThird) {
  EXPECT_EQ(Ms(300, 0.25, true), 66);   // 200 / 3
  EXPECT_EQ(Ms(300, 0.5, true), 133);   // 400 / 3
  // The range is checked after the division by 3, which is why a length too long for a full note
  // can pass as staccato.
  EXPECT_EQ(Ms(60, 20, true), 26666);   // 80000 / 3: fits
  EXPECT_EQ(Ms(60, 20), -201);          // 80000: does not
  EXPECT_EQ(Ms(60, 0.75, true), 1000);  // exact thirds stay exact
}

TEST(Duration, ErrorsAndTheEdgesOfTheRange) {
  // The range test sees the truncated number, which must lie in 0 to 65535. Products between -1
  // and 0 therefore pass as 0, while -62.5 becomes -62 and fails. The length 4294967304 is (2^29 +
  // 1) * 8, so 30 bits hold it and the 6-byte real keeps it exactly.
  const struct {
    int tempo;
    double length;
    bool staccato;
    int expected;
  } cases[] = {
      {0, 0.25, false, -200},  // whatever the length
      {0, 0, false, -200},
      {0, 0.25, true, -200},
      {60, 0, false, 0},
      {-60, 0, false, 0},            // -0 passes
      {-60, 0.015625, false, -201},  // -62.5
      {-60, 1.0 / 8192, false, 0},   // -0.49 truncates to 0
      {60, -1.0 / 4096, false, 0},   // -0.98 as well
      {60, -0.25, false, -201},
      {60, 16.375, false, 65500},
      {60, 16.40625, false, -201},  // 65625
      {60, 49.125, true, 65500},    // 196500 / 3
      {1, 1e30, false, -201},       // however large
      {-1, 1e30, false, -201},
      // 125 * (2^32 + 8) is 1000 more than a multiple of 2^32: a wrapped
      // count would pass.
      {1920, 4294967304.0, false, -201},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ms(c.tempo, c.length, c.staccato), c.expected)
        << "tempo " << c.tempo << " length " << c.length << (c.staccato ? " staccato" : "");
}

}  // namespace

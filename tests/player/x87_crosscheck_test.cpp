// On x86-64 the FPU's own extended arithmetic checks the software one, bit
// for bit after every operation.
#include <gtest/gtest.h>

#if defined(__x86_64__)

#include <cfloat>
#include <cstring>
#include <random>
#include <string>

#include "duration.h"
#include "extended.h"
#include "real48.h"

namespace {

using tonekit::detail::ComputeDurationSteps;
using tonekit::detail::Divide;
using tonekit::detail::DurationSteps;
using tonekit::detail::Extended;
using tonekit::detail::Multiply;
using tonekit::detail::NoteDurationMs;
using tonekit::detail::Real48;
using tonekit::detail::Real48FromDouble;
using tonekit::detail::Real48ToDouble;

// ToFpu and Bits copy the ten raw bytes of a long double, which is meaningful only in this format.
static_assert(LDBL_MANT_DIG == 64, "long double is the x87 80-bit format here");

// Precision control 64 bits, round to nearest, all exceptions masked, for
// the life of a test.
class FpuControl {
 public:
  // Saves the caller's control word before loading the new one. The object has to exist before a
  // test's first long double operation, because precision and rounding decide the last bit of each
  // result.
  FpuControl() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    const std::uint16_t extended_nearest = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(extended_nearest));
  }
  ~FpuControl() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }
  // A copy would load the saved word a second time, possibly while another test object still
  // relies on its own setting.
  FpuControl(const FpuControl&) = delete;
  FpuControl& operator=(const FpuControl&) = delete;

 private:
  std::uint16_t saved_ = 0;
};

// Copies bits instead of converting a value, so NaN payloads, signed zeros and non-canonical
// encodings reach the FPU unchanged. The variable is larger than the ten bytes that hold the
// value; the rest stays unused.
long double ToFpu(const Extended& x) {
  std::uint8_t bytes[10];
  x.ToBytes(bytes);
  long double value = 0;
  std::memcpy(&value, bytes, sizeof bytes);
  return value;
}

// The bytes are stored lowest first and printed highest first: sign and exponent, a colon, then
// the significand. 1.0 prints as 3FFF:8000000000000000.
std::string Bits(long double value) {
  std::uint8_t bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  char text[32];
  std::snprintf(text, sizeof text, "%02X%02X:%02X%02X%02X%02X%02X%02X%02X%02X", bytes[9], bytes[8], bytes[7],
                bytes[6], bytes[5], bytes[4], bytes[3], bytes[2], bytes[1], bytes[0]);
  return text;
}
std::string Bits(const Extended& x) { return Bits(ToFpu(x)); }

// Collects mismatches, reporting only the first few.
class Mismatches {
 public:
  // Compares bytes because == would find a NaN unequal to itself and +0 equal to -0. The message
  // comes as a callable, so its text is built only for a reported mismatch and not in each of the
  // many passing checks.
  template <typename What>
  void Check(const Extended& ours, long double fpu, What&& what) {
    std::uint8_t ours_bytes[10], fpu_bytes[10];
    ours.ToBytes(ours_bytes);
    std::memcpy(fpu_bytes, &fpu, sizeof fpu_bytes);
    if (std::memcmp(ours_bytes, fpu_bytes, sizeof ours_bytes) == 0) return;
    if (++count_ <= 10) ADD_FAILURE() << what() << ": ours " << Bits(ours) << ", FPU " << Bits(fpu);
  }
  template <typename What>
  void Check(bool same, What&& what) {
    // The count rises only on a mismatch and goes on past the ten reported, so the final count()
    // check in each test still sees them all.
    if (!same && ++count_ <= 10) ADD_FAILURE() << what();
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// The duration the FPU gives: truncated toward zero, 0..65535 or error 201.
int FpuDurationMs(long double value) {
  // Written as a negated range so that a NaN, which fails both comparisons, also ends as an error.
  // -0.5 gives 0 and 65535.9 gives 65535. The error is negative so that it cannot be taken for a
  // duration of 201 ms.
  if (!(value > -1.0L && value < 65536.0L)) return -201;
  return static_cast<int>(value);
}

// The tempo must not be 0. Each step is rounded to 64 bits, so the order has to be that of
// ComputeDurationSteps for the bits to agree. Tempo 120 and length 0.25 give 0.5, 2000, 500 and
// 166.67, hence counts of 500 and 166.
void CheckDuration(std::int16_t tempo, const Real48& length, Mismatches& mismatches) {
  // Volatile makes the compiler load the operands and do the arithmetic at run time, under the
  // control word set by FpuControl, instead of folding it beforehand.
  volatile long double sixty = 60, beats = tempo, ms = 4000, three = 3, len = Real48ToDouble(length);
  const volatile long double per_beat = sixty / beats;
  const volatile long double whole = per_beat * ms;
  const volatile long double base = whole * len;
  const volatile long double third = base / three;

  const DurationSteps steps = ComputeDurationSteps(tempo, length);
  auto what = [&](const char* step) {
    return [=] {
      return std::string(step) + " at tempo " + std::to_string(tempo) + ", length " +
             std::to_string(Real48ToDouble(length));
    };
  };
  mismatches.Check(steps.seconds_per_beat, per_beat, what("60/tempo"));
  mismatches.Check(steps.whole_note_ms, whole, what("*4000"));
  mismatches.Check(steps.base_ms, base, what("*length"));
  mismatches.Check(steps.third_ms, third, what("/3"));
  for (bool staccato : {false, true}) {
    const auto ours = NoteDurationMs(tempo, length, staccato);
    const int fpu = FpuDurationMs(staccato ? third : base);
    // Our error code is negated to match FpuDurationMs, so an error other than 201 counts as a
    // mismatch too.
    mismatches.Check(ours.ok() ? ours.duration_ms == fpu : -ours.error_code == fpu,
                     what(staccato ? "staccato count" : "count"));
  }
}

TEST(X87CrossCheck, EveryTempoWithTheProgramsLengths) {
  FpuControl fpu;
  const double lengths[] = {1, 0.75, 0.5, 0.375, 0.25, 0.1875, 0.125, 0.0625, 0.015625, 0, 20, -0.25};
  Mismatches mismatches;
  // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
  for (int tempo = -32768; tempo <= 32767; ++tempo) {
    // Tempo 0 is a division by zero and has no duration to compare.
    if (tempo == 0) continue;
    for (double length : lengths)
      CheckDuration(static_cast<std::int16_t>(tempo), *Real48FromDouble(length), mismatches);
  }
  EXPECT_EQ(mismatches.count(), 0);
}

TEST(X87CrossCheck, RandomLengthsAndTempos) {
  FpuControl fpu;
  std::mt19937_64 random(20240601);
  Mismatches mismatches;
  for (int i = 0; i < 300'000; ++i) {
    Real48 length;
    const std::uint64_t r = random();
    // The six bytes use bits 0 to 47 of r, which leaves the top byte free to choose the
    // replacement for byte 0 below, from 110 to 149.
    for (std::size_t b = 0; b < 6; ++b) length[b] = static_cast<std::uint8_t>(r >> (8 * b));
    // Half the lengths near the musical range, where counts are small.
    if (i % 2 == 0) length[0] = static_cast<std::uint8_t>(110 + (r >> 56) % 40);
    const auto tempo = static_cast<std::int16_t>(random());
    if (tempo == 0) continue;
    CheckDuration(tempo, length, mismatches);
  }
  EXPECT_EQ(mismatches.count(), 0);
}

// Canonical encodings across the whole exponent range, denormals and the
// edges of underflow and overflow included.
Extended RandomExtended(std::mt19937_64& random) {
  const std::uint64_t r = random();
  const std::uint64_t significand = random();
  std::uint16_t exponent = 0;
  // One draw in eight goes to each special range and five in eight to the default. The exponent
  // never reaches 0x7FFF, so infinities and NaNs are left to the SpecialOperands test.
  switch (r % 8) {
    case 0:
      exponent = 0;
      break;  // denormal
    case 1:
      exponent = static_cast<std::uint16_t>(1 + (r >> 8) % 80);
      break;  // near underflow
    case 2:
      exponent = static_cast<std::uint16_t>(0x7FFE - (r >> 8) % 80);
      break;  // near overflow
    default:
      exponent = static_cast<std::uint16_t>(1 + (r >> 8) % 0x7FFE);
      break;
  }
  std::uint64_t bits = significand;
  // With exponent 0 the integer bit must be clear, or the value would be a pseudo-denormal. The
  // shift of 0 to 63 places spreads the values down to the smallest ones and can also give zero.
  if (exponent == 0) {
    bits &= ~Extended::kIntegerBit;
    bits >>= (r >> 24) % 64;
  } else {
    bits |= Extended::kIntegerBit;
    // The shift is at most 63, so the integer bit survives the mask; a shift of 60 keeps only the
    // top four bits.
    if ((r >> 32) % 4 == 0) bits &= ~std::uint64_t{0} << ((r >> 40) % 64);  // short significands, for ties
  }
  const auto sign = static_cast<std::uint16_t>((r >> 63) << 15);
  return Extended::FromBits(static_cast<std::uint16_t>(sign | exponent), bits);
}

TEST(X87CrossCheck, MultiplyAndDivideAcrossTheRange) {
  FpuControl fpu;
  std::mt19937_64 random(1985);
  Mismatches mismatches;
  for (int i = 0; i < 500'000; ++i) {
    // The seed is fixed and a is drawn before b, so a mismatch comes back at the same i in every
    // run. b can be zero; the masked exceptions then let the FPU deliver a result instead of
    // trapping.
    const Extended a = RandomExtended(random), b = RandomExtended(random);
    const volatile long double x = ToFpu(a), y = ToFpu(b);
    const volatile long double product = x * y, quotient = x / y;
    auto what = [&](const char* op) { return [=] { return Bits(a) + op + Bits(b); }; };
    mismatches.Check(Multiply(a, b), product, what(" * "));
    mismatches.Check(Divide(a, b), quotient, what(" / "));
  }
  EXPECT_EQ(mismatches.count(), 0);
}

TEST(X87CrossCheck, SpecialOperands) {
  FpuControl fpu;
  // When both operands are NaNs the FPU picks one by comparing significands, so the list has
  // different payloads and one pair that differs only in sign. The entries from the
  // pseudo-denormal on are encodings that RandomExtended does not produce.
  const Extended specials[] = {
      Extended::FromBits(0x0000, 0),                      // +0
      Extended::FromBits(0x8000, 0),                      // -0
      Extended::FromBits(0x7FFF, Extended::kIntegerBit),  // +infinity
      Extended::FromBits(0xFFFF, Extended::kIntegerBit),  // -infinity
      Extended::FromBits(0x7FFF, 0xC000000000000001),     // quiet NaNs
      Extended::FromBits(0xFFFF, 0xC000000000001000),
      Extended::FromBits(0xFFFF, 0xC000000000000001),  // the first with the other sign
      Extended::FromBits(0x7FFF, 0x8000000000000005),  // signalling NaNs
      Extended::FromBits(0xFFFF, 0x8000000000000100),
      Extended::FromBits(0x0000, 1),  // the smallest denormal
      Extended::FromInt(-3),
      Extended::FromBits(0x7FFE, ~std::uint64_t{0}),   // the largest finite
      Extended::FromBits(0x0000, 0x8000000000000001),  // a pseudo-denormal
      Extended::FromBits(0x3FFF, 0x4000000000000000),  // an unnormal
      Extended::FromBits(0x4000, 0),                   // a pseudo-zero
      Extended::FromBits(0x7FFF, 0),                   // a pseudo-infinity
      Extended::FromBits(0x7FFF, 0x4000000000000000),  // a pseudo-NaN
  };
  Mismatches mismatches;
  for (const Extended& a : specials) {
    // Every ordered pair is tried, 17 x 17 = 289, each value with itself included, because
    // division depends on the order and a NaN must be handled on either side.
    for (const Extended& b : specials) {
      const volatile long double x = ToFpu(a), y = ToFpu(b);
      const volatile long double product = x * y, quotient = x / y;
      auto what = [&](const char* op) { return [=] { return Bits(a) + op + Bits(b); }; };
      mismatches.Check(Multiply(a, b), product, what(" * "));
      mismatches.Check(Divide(a, b), quotient, what(" / "));
    }
  }
  EXPECT_EQ(mismatches.count(), 0);
}

}  // namespace

#endif  // __x86_64__

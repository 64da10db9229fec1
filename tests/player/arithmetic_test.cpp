// The 6-byte real and the software extended arithmetic, on any CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "extended.h"
#include "real48.h"

namespace {

using tonekit::detail::Divide;
using tonekit::detail::Extended;
using tonekit::detail::Multiply;
using tonekit::detail::Real48;
using tonekit::detail::Real48FromDouble;
using tonekit::detail::Real48ToDouble;

// Bit 63 is the integer bit, which the extended format stores explicitly. With exponent 0x3FFF,
// this significand alone is 1.0.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// The first argument holds the sign in bit 15 and below it the exponent, biased by 0x3FFF. 0xC00E
// is thus negative with exponent 0x400E - 0x3FFF = 15, which with kTop makes -32768.
Extended Bits(std::uint16_t sign_exponent, std::uint64_t significand) {
  return Extended::FromBits(sign_exponent, significand);
}
Extended Int(std::int32_t value) { return Extended::FromInt(value); }

std::string Hex(const Extended& x) {
  char text[32];
  // The text takes 4 + 1 + 16 characters and the terminator, 22 bytes in all. The cast makes the
  // argument fit %llX on platforms where std::uint64_t is another type.
  std::snprintf(text, sizeof text, "%04X:%016llX", x.SignExponent(),
                static_cast<unsigned long long>(x.Significand()));
  return text;
}

TEST(Real48, LayoutOfKnownValues) {
  // The first byte is the exponent, biased by 0x81, and the top bit of the last byte is the sign.
  // The leading one of the significand is implied: 0.75 is 1.5 * 2^-1, so the exponent is 0x80 and
  // the fraction .5 sets just bit 6 of the last byte. Zero is marked by exponent 0 and has no
  // negative form.
  const std::pair<double, Real48> cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-0.25, {0x7F, 0, 0, 0, 0, 0x80}},
      {0.75, {0x80, 0, 0, 0, 0, 0x40}},
      {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},  // rounded up in the last bit
      {-0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC}},
      {0.0, {0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0}},
  };
  for (auto [value, bytes] : cases) {
    EXPECT_EQ(Real48FromDouble(value), bytes) << value;
  }
}

TEST(Real48, RoundsToFortyBitsTiesToEvenAndKeepsItsRange) {
  const double ulp = std::ldexp(1.0, -39);  // of the 40-bit significand at 1
  // This is (2^40 - 1) * 2^87, so neighbouring values up here are 2^87 apart. Adding 2^86 makes a
  // tie that rounds out of range, while adding 2^85 rounds back down.
  const double max = std::ldexp(std::ldexp(1.0, 40) - 1, 127 - 40);
  // The smallest nonzero exponent byte is 1, which gives 2^(1 - 129) = 2^-128.
  const double min = std::ldexp(1.0, -128);
  // The two ends of the range differ: a value that is too large, infinite or NaN yields no result,
  // while one that is too small yields zero.
  const std::pair<double, std::optional<double>> cases[] = {
      {1 + ulp / 2, 1.0},              // tie, down to even
      {1 + 3 * ulp / 2, 1 + 2 * ulp},  // tie, up to even
      {1 + ulp / 2 + std::ldexp(1.0, -52), 1 + ulp},
      {2 - ulp / 4, 2.0},  // rounds up into the next binade
      {0.015625, 0.015625},
      {20.0, 20.0},
      {max, max},
      {max + std::ldexp(1.0, 86), std::nullopt},  // tie above the largest: rounds to 2^127
      {max + std::ldexp(1.0, 85), max},
      {std::ldexp(1.0, 127), std::nullopt},
      {min, min},
      {min * (1 - std::ldexp(1.0, -45)), min},  // rounds up to the smallest
      {std::ldexp(1.0, -129), 0.0},             // flushed to zero
      {-std::ldexp(1.0, -200), 0.0},
      {std::numeric_limits<double>::denorm_min(), 0.0},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (auto [value, expected] : cases) {
    const auto real = Real48FromDouble(value);
    // This has to be an ASSERT, since both optionals are dereferenced below once the real is known
    // to exist.
    ASSERT_EQ(real.has_value(), expected.has_value()) << value;
    if (!real) continue;
    EXPECT_EQ(Real48ToDouble(*real), *expected) << value;
    if (*expected != 0) {
      // Rounding goes by magnitude, so negating the input must negate the result and change
      // nothing else.
      EXPECT_EQ(Real48ToDouble(*Real48FromDouble(-value)), -*expected) << value;
    }
  }
}

TEST(Extended, ExactConversions) {
  // 60 is 1.875 * 2^5: the exponent is 0x3FFF + 5 = 0x4004, and 1.875, binary 1.111, fills the top
  // four bits.
  EXPECT_EQ(Int(60), Bits(0x4004, 0xF000000000000000));
  EXPECT_EQ(Int(1), Bits(0x3FFF, kTop));
  EXPECT_EQ(Int(-32768), Bits(0xC00E, kTop));
  // The magnitude 2^31 does not fit a std::int32_t, so negating the value in 32 bits would
  // overflow; the expected exponent is 0x3FFF + 31 with the sign bit.
  EXPECT_EQ(Int(std::numeric_limits<std::int32_t>::min()), Bits(0xC01E, kTop));
  EXPECT_EQ(Int(0), Extended{});
  // Widening keeps the 40 bits as they are and appends 24 zero bits. The result is the 6-byte
  // real's value, not the extended number nearest to 0.1.
  EXPECT_EQ(Extended::FromReal48(*Real48FromDouble(0.1)), Bits(0x3FFB, 0xCCCCCCCCCD000000));
  EXPECT_EQ(Extended::FromReal48(*Real48FromDouble(-0.75)), Bits(0xBFFE, 0xC000000000000000));
  EXPECT_EQ(Extended::FromReal48(*Real48FromDouble(std::ldexp(1.0, -128))), Bits(0x3F7F, kTop));
  // Any bytes with exponent 0 are zero.
  EXPECT_EQ(Extended::FromReal48({0, 0xFF, 1, 2, 3, 0xFF}), Extended{});
}

// Results read off an x87 FPU (64-bit precision, nearest).
TEST(Extended, MatchesTheFpuOnRecordedCases) {
  const Extended min_normal = Bits(0x0001, kTop);
  const Extended one_plus_ulp = Bits(0x3FFF, kTop | 1);
  const Extended largest = Bits(0x7FFE, ~std::uint64_t{0});
  // Exponent 0 has the same scale as exponent 1 but no integer bit. That is why the largest
  // denormal, kTop - 1, needs just one more unit to become min_normal.
  const Extended tiniest = Bits(0x0000, 1);
  const Extended infinity = Bits(0x7FFF, kTop);
  const Extended half = Bits(0x3FFE, kTop), three_quarters = Bits(0x3FFE, 0xC000000000000000);
  const Extended sixty_fourth = Bits(0x3FF9, kTop);
  // In the underflow rows halving shifts the significand right by one: kTop | 3 ends in 1.5 units,
  // a tie that goes up to the even 2, and kTop | 1 ends in 0.5, which goes down to 0. Three
  // quarters of the tiniest value is past the tie and rounds up to 1.
  const struct {
    const char* what;
    Extended result, expected;
  } cases[] = {
      {"60/1875", Divide(Int(60), Int(1875)), Bits(0x3FFA, 0x83126E978D4FDF3B)},
      {"60/1875*4000", Multiply(Divide(Int(60), Int(1875)), Int(4000)), Bits(0x4005, 0xFFFFFFFFFFFFFFFF)},
      {"60/3750*4000/64", Multiply(Multiply(Divide(Int(60), Int(3750)), Int(4000)), sixty_fourth),
       Bits(0x3FFE, 0xFFFFFFFFFFFFFFFF)},
      {"60/44", Divide(Int(60), Int(44)), Bits(0x3FFF, 0xAE8BA2E8BA2E8BA3)},
      {"60/44*4000", Multiply(Divide(Int(60), Int(44)), Int(4000)), Bits(0x400B, 0xAA745D1745D1745D)},
      {"1/3", Divide(Int(1), Int(3)), Bits(0x3FFD, 0xAAAAAAAAAAAAAAAB)},
      {"-2/3", Divide(Int(-2), Int(3)), Bits(0xBFFE, 0xAAAAAAAAAAAAAAAB)},
      {"(2-ulp)^2", Multiply(Bits(0x3FFF, ~std::uint64_t{0}), Bits(0x3FFF, ~std::uint64_t{0})),
       Bits(0x4000, 0xFFFFFFFFFFFFFFFE)},
      // The quotient's bits past the round bit are all zero for 63 places,
      // then not: above the tie, so up, though the quotient is even.
      {"just above a tie", Divide(Bits(0x3FFF, 0xD0373C0143D8050D), Bits(0x3FFF, 0x80000000000F4243)),
       Bits(0x3FFF, 0xD0373C0143BF32CB)},
      // Underflow: denormalised, then rounded once, ties to even.
      {"min*0.5", Multiply(min_normal, half), Bits(0x0000, 0x4000000000000000)},
      {"(min+3ulp)*0.5", Multiply(Bits(0x0001, kTop | 3), half), Bits(0x0000, 0x4000000000000002)},
      {"(min+1ulp)*0.5", Multiply(Bits(0x0001, kTop | 1), half), Bits(0x0000, 0x4000000000000000)},
      {"tiniest*0.5", Multiply(tiniest, half), Bits(0x0000, 0)},
      {"-tiniest*0.5", Multiply(Bits(0x8000, 1), half), Bits(0x8000, 0)},
      {"tiniest*0.75", Multiply(tiniest, three_quarters), Bits(0x0000, 1)},
      {"3 tiniest/3", Divide(Bits(0x0000, 3), Int(3)), Bits(0x0000, 1)},
      {"largest denormal*(1+ulp)", Multiply(Bits(0x0000, kTop - 1), one_plus_ulp), min_normal},
      // Overflow.
      {"largest*2", Multiply(largest, Int(2)), infinity},
      {"largest*(1+ulp)", Multiply(largest, one_plus_ulp), infinity},
      // Special operands.
      {"1/0", Divide(Int(1), Extended{}), infinity},
      {"0/0", Divide(Extended{}, Extended{}), Bits(0xFFFF, 0xC000000000000000)},
      {"-7/inf", Divide(Int(-7), infinity), Bits(0x8000, 0)},
      {"0*inf", Multiply(Extended{}, infinity), Bits(0xFFFF, 0xC000000000000000)},
  };
  // Comparing the bits as text tells -0 from 0 and lets a NaN equal itself.
  for (const auto& c : cases) EXPECT_EQ(Hex(c.result), Hex(c.expected)) << c.what;
}

TEST(Extended, TruncatesTowardZeroWithinInt32) {
  const std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
  const std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
  // The range is lopsided: -2^31 is accepted and 2^31 is not. With exponent 0x401E or 0xC01E bit
  // 63 weighs 2^31, so bit 32 weighs 1 and gives -2^31 - 1. The huge case is the integer 2^63 +
  // 100, whose low 32 bits alone would read as a believable 100.
  const struct {
    Extended value;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {Divide(Int(1), Int(2)), 0},
      {Divide(Int(-999), Int(1000)), 0},
      {Divide(Int(-1001), Int(1000)), -1},
      {Divide(Int(131071), Int(2)), 65535},
      {Bits(0x0000, 1), 0},
      {Bits(0x8000, 0), 0},
      {Int(int_max), int_max},
      {Int(int_min), int_min},
      {Multiply(Int(int_max), Bits(0x3FFF, kTop | 1)), int_max},      // int_max + a fraction
      {Bits(0x401E, kTop), std::nullopt},                             // 2^31
      {Bits(0xC01E, kTop | (std::uint64_t{1} << 32)), std::nullopt},  // -2^31 - 1
      {Bits(0x403E, kTop | 100), std::nullopt},                       // huge: must not wrap around
      {Bits(0x7FFF, kTop), std::nullopt},
      {Bits(0xFFFF, 0xC000000000000000), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.TruncToInt32(), c.expected) << Hex(c.value);
}

}  // namespace

// Extended-precision multiplication and division in integer arithmetic.
#include "extended.h"

#include <bit>

namespace tonekit::detail {
namespace {

__extension__ typedef unsigned __int128 Wide;  // 128-bit intermediate significands

constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
constexpr int kMinNormalExponent = 1 - Extended::kExponentBias;  // -16382

Extended Infinity(bool negative) {
  return Extended::FromBits(
      static_cast<std::uint16_t>((negative ? kSignBit : 0) | Extended::kMaxBiasedExponent),
      Extended::kIntegerBit);
}

Extended Zero(bool negative) { return Extended::FromBits(negative ? kSignBit : 0, 0); }

// The FPU's "indefinite" NaN, the result of invalid operations.
Extended DefaultNaN() {
  return Extended::FromBits(kSignBit | Extended::kMaxBiasedExponent, Extended::kIntegerBit | kQuietBit);
}

Extended Quieted(const Extended& nan) {
  return Extended::FromBits(nan.SignExponent(), nan.Significand() | kQuietBit);
}

// The FPU's choice between NaN operands: a quiet one over a signalling one,
// else the larger significand, and of two equal ones the positive; always
// returned quiet.
Extended PropagateNaN(const Extended& a, const Extended& b) {
  if (!b.IsNaN()) return Quieted(a);
  if (!a.IsNaN()) return Quieted(b);
  const bool a_quiet = (a.Significand() & kQuietBit) != 0;
  const bool b_quiet = (b.Significand() & kQuietBit) != 0;
  if (a_quiet != b_quiet) return a_quiet ? a : b;
  if (a.Significand() != b.Significand()) return Quieted(a.Significand() > b.Significand() ? a : b);
  return Quieted(a.Negative() ? b : a);
}

// A finite non-zero value as significand / 2^63 * 2^exponent with the
// significand's top bit set (denormals normalised).
struct Unpacked {
  int exponent;
  std::uint64_t significand;
};

Unpacked Unpack(const Extended& x) {
  if (x.BiasedExponent() == 0) {
    const int shift = std::countl_zero(x.Significand());
    return {kMinNormalExponent - shift, x.Significand() << shift};
  }
  return {x.BiasedExponent() - Extended::kExponentBias, x.Significand()};
}

// Rounds significand / 2^127 * 2^exponent (top bit set; `sticky` stands
// for non-zero bits below it) once to 64 bits, nearest, ties to even.
Extended RoundAndPack(bool negative, int exponent, Wide significand, bool sticky) {
  int biased = exponent + Extended::kExponentBias;
  if (biased >= Extended::kMaxBiasedExponent) return Infinity(negative);
  if (biased <= 0) {
    // Denormal: align to the smallest exponent first, so rounding happens once.
    const int shift = 1 - biased;
    if (shift >= 128) {
      sticky = sticky || significand != 0;
      significand = 0;
    } else {
      sticky = sticky || (significand & ((Wide{1} << shift) - 1)) != 0;
      significand >>= shift;
    }
    biased = 0;
  }
  auto high = static_cast<std::uint64_t>(significand >> 64);
  const auto low = static_cast<std::uint64_t>(significand);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  if (low > kHalf || (low == kHalf && (sticky || (high & 1) != 0))) {
    ++high;
    if (high == 0) {  // carried out of the top bit
      high = Extended::kIntegerBit;
      ++biased;
    }
  }
  if (biased == 0 && (high & Extended::kIntegerBit) != 0) biased = 1;  // rounded up to normal
  if (biased >= Extended::kMaxBiasedExponent) return Infinity(negative);
  return Extended::FromBits(static_cast<std::uint16_t>((negative ? kSignBit : 0) | biased), high);
}

}  // namespace

Extended Extended::FromInt(std::int32_t value) {
  if (value == 0) return Extended{};
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  const int biased = 63 - shift + kExponentBias;
  return FromBits(static_cast<std::uint16_t>((negative ? kSignBit : 0) | biased), magnitude << shift);
}

Extended Extended::FromReal48(const Real48& real) {
  if (real[0] == 0) return Extended{};
  const int biased = real[0] - kReal48ExponentBias + kExponentBias;
  return FromBits(static_cast<std::uint16_t>((Real48Negative(real) ? kSignBit : 0) | biased),
                  kIntegerBit | (Real48Stored(real) << (63 - kReal48StoredBits)));
}

std::optional<std::int32_t> Extended::TruncToInt32() const {
  if (BiasedExponent() == kMaxBiasedExponent || IsUnsupported()) return std::nullopt;
  if (IsZero()) return 0;
  const int exponent = Unpack(*this).exponent;
  if (exponent < 0) return 0;  // |x| < 1
  if (exponent >= 31) {
    // Only -2^31 itself fits.
    if (Negative() && exponent == 31 && significand_ == kIntegerBit) return INT32_MIN;
    return std::nullopt;
  }
  const auto magnitude = static_cast<std::int32_t>(significand_ >> (63 - exponent));
  return Negative() ? -magnitude : magnitude;
}

void Extended::ToBytes(std::uint8_t (&bytes)[10]) const {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(significand_ >> (8 * i));
  bytes[8] = static_cast<std::uint8_t>(sign_exponent_);
  bytes[9] = static_cast<std::uint8_t>(sign_exponent_ >> 8);
}

Extended Multiply(const Extended& a, const Extended& b) {
  if (a.IsUnsupported() || b.IsUnsupported()) return DefaultNaN();
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  const bool negative = a.Negative() != b.Negative();
  if (a.IsInfinity() || b.IsInfinity()) {
    if (a.IsZero() || b.IsZero()) return DefaultNaN();
    return Infinity(negative);
  }
  if (a.IsZero() || b.IsZero()) return Zero(negative);

  const Unpacked x = Unpack(a), y = Unpack(b);
  // Two significands in [2^63, 2^64) give a product in [2^126, 2^128).
  Wide product = Wide{x.significand} * y.significand;
  int exponent = x.exponent + y.exponent + 1;
  if ((product >> 127) == 0) {
    product <<= 1;
    --exponent;
  }
  return RoundAndPack(negative, exponent, product, false);
}

Extended Divide(const Extended& a, const Extended& b) {
  if (a.IsUnsupported() || b.IsUnsupported()) return DefaultNaN();
  if (a.IsNaN() || b.IsNaN()) return PropagateNaN(a, b);
  const bool negative = a.Negative() != b.Negative();
  if (a.IsInfinity()) return b.IsInfinity() ? DefaultNaN() : Infinity(negative);
  if (b.IsInfinity()) return Zero(negative);
  if (b.IsZero()) return a.IsZero() ? DefaultNaN() : Infinity(negative);
  if (a.IsZero()) return Zero(negative);

  const Unpacked x = Unpack(a), y = Unpack(b);
  // Scale the dividend so the first quotient word has its top bit set.
  int exponent = x.exponent - y.exponent;
  Wide dividend = Wide{x.significand} << 63;
  if (x.significand < y.significand) {
    dividend <<= 1;
    --exponent;
  }
  const Wide divisor = y.significand;
  const Wide first = dividend / divisor;  // in [2^63, 2^64)
  const Wide remainder = dividend % divisor;
  const Wide second = (remainder << 64) / divisor;  // the next 64 quotient bits
  const bool sticky = (remainder << 64) % divisor != 0;
  return RoundAndPack(negative, exponent, (first << 64) | second, sticky);
}

}  // namespace tonekit::detail

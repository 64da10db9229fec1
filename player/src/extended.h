// A software 80-bit extended real, bit for bit the format of the x87 FPU:
// a sign, a 15-bit exponent biased by 16383 and a 64-bit significand with
// an explicit integer bit. Multiplication and division round to nearest,
// ties to even, at full 64-bit precision, the way the FPU does with
// precision control at 64 bits and masked exceptions: results too large
// become infinity, results too small are denormalised and rounded once.
// Being pure integer arithmetic, results are the same on every CPU and
// compiler, whatever `long double` is there.
#pragma once

#include <cstdint>
#include <optional>

#include "real48.h"

namespace tonekit::detail {

class Extended {
 public:
  static constexpr int kExponentBias = 16383;
  static constexpr std::uint16_t kMaxBiasedExponent = 0x7FFF;  // infinity and NaN
  static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

  // +0.
  constexpr Extended() = default;

  // The fields as stored: sign in bit 15 of sign_exponent, the biased
  // exponent in bits 0-14. Encodings with a non-zero exponent and the
  // integer bit clear (unnormals, pseudo-infinities and pseudo-NaNs) are
  // invalid operands, as on the FPU since the 387: they give the default NaN.
  static constexpr Extended FromBits(std::uint16_t sign_exponent, std::uint64_t significand) {
    Extended x;
    x.sign_exponent_ = sign_exponent;
    x.significand_ = significand;
    return x;
  }
  // Exact.
  static Extended FromInt(std::int32_t value);
  static Extended FromReal48(const Real48& real);

  constexpr std::uint16_t SignExponent() const { return sign_exponent_; }
  constexpr std::uint64_t Significand() const { return significand_; }
  constexpr bool Negative() const { return (sign_exponent_ & 0x8000) != 0; }
  constexpr std::uint16_t BiasedExponent() const { return sign_exponent_ & 0x7FFF; }
  constexpr bool IsZero() const { return BiasedExponent() == 0 && significand_ == 0; }
  constexpr bool IsInfinity() const {
    return BiasedExponent() == kMaxBiasedExponent && (significand_ << 1) == 0;
  }
  constexpr bool IsUnsupported() const { return BiasedExponent() != 0 && (significand_ & kIntegerBit) == 0; }
  constexpr bool IsNaN() const { return BiasedExponent() == kMaxBiasedExponent && (significand_ << 1) != 0; }

  // Truncated toward zero; nullopt for NaN, infinity, unsupported encodings
  // and values outside the range of a signed 32-bit integer.
  std::optional<std::int32_t> TruncToInt32() const;

  // The 10 bytes as the FPU stores them (little-endian significand, then
  // sign and exponent).
  void ToBytes(std::uint8_t (&bytes)[10]) const;

  // Bitwise identity (so +0 differs from -0, and a NaN equals itself).
  friend constexpr bool operator==(const Extended&, const Extended&) = default;

 private:
  std::uint16_t sign_exponent_ = 0;
  std::uint64_t significand_ = 0;
};

// a * b and a / b, each rounded once to nearest, ties to even.
Extended Multiply(const Extended& a, const Extended& b);
Extended Divide(const Extended& a, const Extended& b);

}  // namespace tonekit::detail

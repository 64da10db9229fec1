// The 6-byte real that note lengths are held in: a sign bit, an 8-bit
// exponent and a 40-bit significand (39 stored bits, the leading 1 implied).
//
// Byte 0 is the exponent, biased by 129 (0 means the value is zero); bytes
// 1-5 hold the stored significand, least significant byte first, with the
// sign in the top bit of byte 5. A value is
//   (-1)^sign * 2^(exponent - 129) * 1.significand
// so magnitudes run from 2^-128 (about 2.9e-39) to just below 2^127
// (about 1.7e38). Every such value is exactly a double.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tonekit::detail {

using Real48 = std::array<std::uint8_t, 6>;

inline constexpr int kReal48ExponentBias = 129;
inline constexpr int kReal48StoredBits = 39;

// The sign bit, and the 39 stored significand bits (without the implied 1).
inline bool Real48Negative(const Real48& real) { return (real[5] & 0x80) != 0; }
inline std::uint64_t Real48Stored(const Real48& real) {
  std::uint64_t stored = real[5] & 0x7Fu;
  for (std::size_t i = 4; i >= 1; --i) stored = (stored << 8) | real[i];
  return stored;
}

// The nearest 6-byte real (ties to the even significand). Magnitudes that
// round below 2^-128 become zero; nullopt when the value does not fit
// (2^127 or more after rounding, infinity or NaN).
std::optional<Real48> Real48FromDouble(double value);

// The exact value.
double Real48ToDouble(const Real48& real);

}  // namespace tonekit::detail

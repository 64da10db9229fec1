// Conversions between doubles and the 6-byte real.
#include "real48.h"

#include <bit>
#include <cmath>

namespace tonekit::detail {

// Takes the double apart by its bits, rounds the significand, then rebuilds it around the other
// bias. 1.0 has exponent 0, so byte 0 becomes 129 and the other bytes stay 0.
std::optional<Real48> Real48FromDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);

  if (biased == 0x7FF) return std::nullopt;  // infinity or NaN
  // Zero, and double subnormals (below 2^-1022), lie far below 2^-128.
  if (biased == 0) return Real48{};

  // value = significand / 2^52 * 2^exponent, significand in [2^52, 2^53).
  int exponent = biased - 1023;
  std::uint64_t significand = (std::uint64_t{1} << 52) | fraction;

  // Round the 53-bit significand to 40 bits, ties to even.
  constexpr int kDropped = 52 - kReal48StoredBits;  // 13
  constexpr std::uint64_t kHalf = std::uint64_t{1} << (kDropped - 1);
  const std::uint64_t rest = significand & ((std::uint64_t{1} << kDropped) - 1);
  significand >>= kDropped;
  // An exact tie goes up only when the kept low bit is odd. If all 40 kept bits are ones, the
  // carry gives 2^40, which is halved with the exponent raised.
  if (rest > kHalf || (rest == kHalf && (significand & 1) != 0)) ++significand;
  if (significand == (std::uint64_t{1} << (kReal48StoredBits + 1))) {
    significand >>= 1;
    ++exponent;
  }

  // Checked after rounding, since the carry can lift exponent 126 (stored 255) to 127 (stored
  // 256), which no longer fits.
  const int stored_exponent = exponent + kReal48ExponentBias;
  if (stored_exponent < 1) return Real48{};
  if (stored_exponent > 255) return std::nullopt;

  const std::uint64_t stored = significand & ((std::uint64_t{1} << kReal48StoredBits) - 1);
  Real48 real{};
  real[0] = static_cast<std::uint8_t>(stored_exponent);
  for (int i = 0; i < 5; ++i)
    real[static_cast<std::size_t>(i + 1)] = static_cast<std::uint8_t>(stored >> (8 * i));
  // The 39 stored bits leave the top bit of byte 5 clear for the sign.
  if (negative) real[5] = static_cast<std::uint8_t>(real[5] | 0x80);
  return real;
}

double Real48ToDouble(const Real48& real) {
  if (real[0] == 0) return 0.0;
  const std::uint64_t significand = (std::uint64_t{1} << kReal48StoredBits) | Real48Stored(real);
  // A 40-bit integer fits a double's 53-bit significand, so neither the cast nor the scaling
  // rounds.
  const double magnitude =
      std::ldexp(static_cast<double>(significand), real[0] - kReal48ExponentBias - kReal48StoredBits);
  return Real48Negative(real) ? -magnitude : magnitude;
}

}  // namespace tonekit::detail

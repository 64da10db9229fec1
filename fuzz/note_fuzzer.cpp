// Fuzzes what PlayNote computes before it touches the speaker: the name's
// upper-casing and table lookup, the 6-byte real of the length, and the
// duration in extended arithmetic. Each is checked against an oracle of its
// own: the frequency against the scale worked out from the name, the
// arithmetic against the x87 FPU's long double where there is one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "duration.h"
#include "extended.h"
#include "note_table.h"
#include "real48.h"

namespace {

using tonekit::detail::Extended;
using tonekit::detail::Real48;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "note_fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char two[4];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += two;
  }
  return out;
}

// The frequency a name should have, from the scale rather than the table:
// the octave from A 220 Hz holds the equal-tempered pitches rounded to whole
// hertz; the octaves below divide those by 2, 4 and 8, rounding half up;
// the octaves above double them, except G+3# (3322 Hz). Naturals and
// sharps run from A-3 to C+4 (no B# or E#); a flat (on A, B, D, E or G) is
// the sharp a semitone below it.
std::optional<std::uint16_t> ScaleFrequency(std::string_view name) {
  if (name.empty()) return std::nullopt;
  int semitone = 0;  // above A
  switch (name[0]) {
    case 'A':
      semitone = 0;
      break;
    case 'B':
      semitone = 2;
      break;
    case 'C':
      semitone = 3;
      break;
    case 'D':
      semitone = 5;
      break;
    case 'E':
      semitone = 7;
      break;
    case 'F':
      semitone = 8;
      break;
    case 'G':
      semitone = 10;
      break;
    default:
      return std::nullopt;
  }
  const char letter = name[0];
  name.remove_prefix(1);
  int octave = 0;
  if (name.size() >= 2 && (name[0] == '+' || name[0] == '-') && name[1] >= '1' && name[1] <= '4') {
    octave = (name[1] - '0') * (name[0] == '-' ? -1 : 1);
    if (octave == -4) return std::nullopt;
    name.remove_prefix(2);
  }
  int accidental = 0;
  if (!name.empty() && (name[0] == '#' || name[0] == 'B')) {
    const bool sharp = name[0] == '#';
    const std::string_view allowed = sharp ? "ACDFG" : "ABDEG";
    if (allowed.find(letter) == std::string_view::npos) return std::nullopt;
    accidental = sharp ? 1 : -1;
    name.remove_prefix(1);
  }
  if (!name.empty()) return std::nullopt;

  const int pitch = octave * 12 + semitone + accidental;  // semitones above A 220
  if (pitch < -36 || pitch > 51) return std::nullopt;     // A-3 .. C+4
  if (pitch == 3 * 12 + 11) return 3322;                  // G+3#
  const int below = pitch < 0 ? (-pitch + 11) / 12 : 0;
  const int above = pitch >= 12 ? pitch / 12 : 0;
  const int step = pitch + 12 * below - 12 * above;
  long frequency = std::lround(220.0 * std::pow(2.0, step / 12.0));
  if (below > 0) frequency = (frequency + (1L << (below - 1))) >> below;
  frequency <<= above;
  return static_cast<std::uint16_t>(frequency);
}

void CheckName(std::string_view name) {
  const platform::ShortText upper = tonekit::detail::UpperName(name);
  const std::size_t kept = std::min<std::size_t>(name.size(), 255);
  if (upper.size() != kept) Fail("UpperName length", Hex(name));
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = name[i];
    const char want = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    if (upper[i] != want) Fail("UpperName character", Hex(name));
  }
  const auto found = tonekit::detail::LookupFrequency(upper);
  const auto expected = ScaleFrequency(upper);
  if (found != expected)
    Fail("LookupFrequency", Hex(upper) + " gave " + (found ? std::to_string(*found) : "none") +
                                ", the scale " + (expected ? std::to_string(*expected) : "none"));
}

// The 6-byte real nearest a double: within half a unit of its 40-bit
// significand, canonical, and the same again when converted back.
void CheckReal48(double value) {
  const auto real = tonekit::detail::Real48FromDouble(value);
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  if (!std::isfinite(value)) {
    if (real) Fail("Real48FromDouble of a non-finite value", text);
    return;
  }
  const double magnitude = std::fabs(value);
  if (!real) {
    // Only values that round to 2^127 or more do not fit.
    if (magnitude < std::ldexp(1.0, 127) * (1 - std::ldexp(1.0, -41))) Fail("Real48FromDouble refused", text);
    return;
  }
  const double back = tonekit::detail::Real48ToDouble(*real);
  if ((*real)[0] == 0) {
    if (*real != Real48{}) Fail("non-canonical zero", text);
    if (magnitude >= std::ldexp(1.0, -128)) Fail("Real48FromDouble flushed a representable value", text);
    return;
  }
  if (std::signbit(back) != std::signbit(value)) Fail("Real48FromDouble sign", text);
  // Within a factor of two, so the subtraction is exact.
  const double error = std::fabs(back - value);
  const int exponent = std::ilogb(value);
  if (error > std::ldexp(1.0, exponent - 40)) Fail("Real48FromDouble rounding", text);
  if (tonekit::detail::Real48FromDouble(back) != real) Fail("Real48 round trip", text);
}

#if defined(__x86_64__) || defined(__i386__)
static_assert(sizeof(long double) >= 10);

long double ToFpu(const Extended& x) {
  std::uint8_t bytes[10];
  x.ToBytes(bytes);
  long double value = 0;
  std::memcpy(&value, bytes, sizeof bytes);
  return value;
}

bool SameBits(const Extended& ours, long double fpu) {
  std::uint8_t a[10], b[10];
  ours.ToBytes(a);
  std::memcpy(b, &fpu, sizeof b);
  return std::memcmp(a, b, sizeof a) == 0;
}

std::string Bits(const Extended& x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", x.SignExponent(),
                static_cast<unsigned long long>(x.Significand()));
  return text;
}

void CheckOperation(const Extended& a, const Extended& b) {
  const volatile long double x = ToFpu(a), y = ToFpu(b);
  const volatile long double product = x * y, quotient = x / y;
  if (!SameBits(tonekit::detail::Multiply(a, b), product)) Fail("Multiply", Bits(a) + " * " + Bits(b));
  if (!SameBits(tonekit::detail::Divide(a, b), quotient)) Fail("Divide", Bits(a) + " / " + Bits(b));
  // Truncation: what the FPU's truncating store gives for the int32 range.
  const auto truncated = a.TruncToInt32();
  const long double t = std::truncl(x);
  const bool fits = !std::isnan(t) && t >= -2147483648.0L && t <= 2147483647.0L && !a.IsUnsupported();
  if (fits != truncated.has_value() || (fits && *truncated != static_cast<std::int32_t>(t)))
    Fail("TruncToInt32", Bits(a));
}

void CheckDuration(std::int16_t tempo, const Real48& length) {
  volatile long double sixty = 60, beats = tempo, ms = 4000, three = 3,
                       len = tonekit::detail::Real48ToDouble(length);
  const volatile long double per_beat = sixty / beats;
  const volatile long double whole = per_beat * ms;
  const volatile long double base = whole * len;
  const volatile long double third = base / three;
  const auto steps = tonekit::detail::ComputeDurationSteps(tempo, length);
  const std::string what = "tempo " + std::to_string(tempo) + ", length " +
                           Hex(std::string_view(reinterpret_cast<const char*>(length.data()), length.size()));
  if (!SameBits(steps.seconds_per_beat, per_beat)) Fail("60/tempo", what);
  if (!SameBits(steps.whole_note_ms, whole)) Fail("*4000", what);
  if (!SameBits(steps.base_ms, base)) Fail("*length", what);
  if (!SameBits(steps.third_ms, third)) Fail("/3", what);
  for (const bool staccato : {false, true}) {
    const long double value = staccato ? third : base;
    const auto outcome = tonekit::detail::NoteDurationMs(tempo, length, staccato);
    // Truncated toward zero, so anything above -1 and below 65536 counts.
    if (value > -1.0L && value < 65536.0L) {
      if (!outcome.ok() || outcome.duration_ms != static_cast<int>(value)) Fail("duration count", what);
    } else if (outcome.error_code != 201) {
      Fail("duration out of range", what);
    }
  }
}
#endif

Real48 TakeReal48(FuzzedDataProvider& data) {
  Real48 real{};
  for (auto& b : real) b = data.ConsumeIntegral<std::uint8_t>();
  return real;
}

Extended TakeExtended(FuzzedDataProvider& data) {
  const auto sign_exponent = data.ConsumeIntegral<std::uint16_t>();
  return Extended::FromBits(sign_exponent, data.ConsumeIntegral<std::uint64_t>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if defined(__x86_64__) || defined(__i386__)
  // 64-bit precision, round to nearest, every exception masked.
  const std::uint16_t control = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(control));
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const auto tempo = data.ConsumeIntegral<std::int16_t>();
  const Real48 length = TakeReal48(data);
  const double value = data.ConsumeFloatingPoint<double>();
  [[maybe_unused]] const Extended a = TakeExtended(data);
  [[maybe_unused]] const Extended b = TakeExtended(data);
  const std::string name = data.ConsumeRemainingBytesAsString();

  CheckName(name);
  CheckReal48(value);
  if (tempo == 0) {
    for (const bool staccato : {false, true})
      if (tonekit::detail::NoteDurationMs(0, length, staccato).error_code != 200) Fail("tempo 0", "");
  }
#if defined(__x86_64__) || defined(__i386__)
  CheckOperation(a, b);
  if (tempo != 0) CheckDuration(tempo, length);
#endif
  return 0;
}

// The garbage generator.
#include "hostile_input.h"

#include <array>
#include <random>
#include <string_view>

namespace hardening_test {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kCtrlC = '\x03';

class Garbage {
 public:
  explicit Garbage(std::uint32_t seed) : random_(seed) {}

  // One whole piece: a sequence is never cut between two pieces.
  std::string Piece() {
    switch (Below(10)) {
      case 0:
      case 1:
        return RandomBytes(1 + Below(32));
      case 2:
        return BadUtf8();
      case 3:
        return KeySequence();
      case 4:
        return UnknownSequence();
      case 5:
        return CutOffSequence();
      case 6:
        return OverLongSequence();
      case 7:
      case 8:
        return SgrReport();
      default:
        return X10Report();
    }
  }

 private:
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  char Pick(std::string_view set) { return set[Below(set.size())]; }

  // Any byte but Esc and Ctrl-C, which would end the demo.
  char AnyByte() {
    for (;;) {
      const char c = static_cast<char>(Below(256));
      if (c != kEsc && c != kCtrlC) return c;
    }
  }

  std::string RandomBytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += AnyByte();
    return s;
  }

  std::string Digits(std::size_t max_digits) {
    std::string s;
    const std::size_t n = Below(max_digits + 1);
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + Below(10));
    return s;
  }

  // Cells for mouse reports: anywhere across, and far beyond the screen
  // now and then; down, only rows 22 to 25 (1-based) or beyond, which hold
  // nothing a press could start.
  std::string Huge() {
    std::string s = "99";
    s += Digits(24);
    return s;
  }
  std::string Column() { return Below(3) == 0 ? Huge() : std::to_string(1 + Below(300)); }
  std::string Row() { return Below(3) == 0 ? Huge() : std::to_string(22 + Below(4)); }

  std::string BadUtf8() {
    static constexpr std::array<std::string_view, 12> kBad = {
        "\xC0\xAF",          // over-long '/'
        "\xE0\x80\xAF",      // over-long, three bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\x80",
        "\xBF\xBF",
        "\xE2\x96",  // cut off
        "\xF0\x9F\x98",
        "\xFE",
        "\xFF\xFF",
        "\xC3",
    };
    std::string s(kBad[Below(kBad.size())]);
    if (Below(2) == 0) s += "\xE2\x96\x91";  // and a good one
    return s;
  }

  std::string KeySequence() {
    switch (Below(4)) {
      case 0:
        return {kEsc, '[', Pick("ABCDHFZ")};
      case 1: {
        std::string s = "\x1b[";
        s += Digits(12);
        if (Below(2)) {
          s += ';';
          s += Digits(3);
        }
        s += '~';
        return s;
      }
      case 2:
        return {kEsc, 'O', Pick("ABCDHFPQRS")};
      default:
        return {kEsc, '[', '[', Pick("ABCDE")};
    }
  }

  // A well-formed sequence the decoder has no use for. No '<' (an SGR
  // report) and no empty 'M' (an X10 report): those are made below.
  std::string UnknownSequence() {
    std::string s = "\x1b[";
    const std::size_t n = Below(12);
    for (std::size_t i = 0; i < n; ++i) s += Pick("0123456789;:?>= !\"#$%&'()*+,-./");
    char final_byte;
    do {
      final_byte = static_cast<char>(0x40 + Below(0x3F));
    } while (final_byte == 'M');
    s += final_byte;
    return s;
  }

  // A sequence broken off by a byte that cannot continue it.
  std::string CutOffSequence() {
    std::string s = Below(2) ? "\x1b[" : "\x1b[<";
    s += Digits(6);
    if (Below(2)) {
      s += ';';
      s += Digits(6);
    }
    char breaker;
    do {
      breaker = static_cast<char>(Below(2) ? Below(0x20) : 0x80 + Below(0x80));
    } while (breaker == kEsc || breaker == kCtrlC);
    s += breaker;
    return s;
  }

  std::string OverLongSequence() {
    std::string s = "\x1b[";
    const std::size_t n = 60 + Below(2000);
    for (std::size_t i = 0; i < n; ++i) s += Pick("0123456789;");
    s += Pick("m~AqM");
    return s;
  }

  std::string SgrReport() {
    // Buttons, motion, wheel and extra buttons, with modifiers; a code far
    // beyond a byte now and then.
    std::string s = "\x1b[<";
    s += Below(20) == 0 ? Huge() : std::to_string(Below(256));
    s += ';';
    s += Column();
    s += ';';
    s += Row();
    s += Below(3) == 0 ? 'm' : 'M';
    return s;
  }

  std::string X10Report() {
    std::string s = "\x1b[M";
    s += static_cast<char>(32 + Below(224));
    s += static_cast<char>(33 + Below(223));
    s += static_cast<char>(33 + 22 + Below(200));  // rows 23 and below
    return s;
  }

  std::mt19937 random_;
};

}  // namespace

std::string HostileInput(std::size_t size, std::uint32_t seed) {
  Garbage garbage(seed);
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) out += garbage.Piece();
  // Every button up, and focus lost: nothing stays held.
  out += "\x1b[<0;1;25m\x1b[<1;1;25m\x1b[<2;1;25m\x1b[O\x1b[I";
  return out;
}

}  // namespace hardening_test

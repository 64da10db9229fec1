// CGA colours to SGR parameters.
#include "colour.h"

#include <array>

namespace platform::terminal {
namespace {

constexpr std::array<Rgb, 16> kCga = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// CGA numbers blue as 1 and red as 4; ANSI the other way round.
constexpr std::array<int, 8> kAnsiOfCga = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Valid for 16 to 255 only. From 232 on come the greys, 8 to 238 in steps of 10; below that, index
// - 16 is 36r + 6g + b in cube levels. So 124 gives 108, levels 3, 0, 0, which is (175, 0, 0).
Rgb IndexRgb(int index) {
  if (index >= 232) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  const int i = index - 16;
  return {static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(i / 36)]),
          static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(i / 6 % 6)]),
          static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(i % 6)])};
}

// The squared distance is enough for comparing, and its maximum, 3 * 255 * 255, fits an int.
int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

std::string RgbSgr(const char* lead, Rgb c) {
  return std::string(lead) + ";2;" + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' +
         std::to_string(c.b);
}

// `lead` is "38" (foreground) or "48" (background), `ansi_base` the ANSI
// number of black in that place.
std::string Sgr(int colour, ColourDepth depth, const char* lead, int ansi_base) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return RgbSgr(lead, CgaRgb(colour));
    case ColourDepth::kCube256:
      return std::string(lead) + ";5;" + std::to_string(NearestCubeIndex(colour));
    case ColourDepth::kAnsi16:
      break;
  }
  // The low three bits choose the hue and ansi_base carries the brightness: foreground 12 has base
  // 90 and hue 4, ANSI 1, giving "91".
  return std::to_string(ansi_base + kAnsiOfCga[static_cast<std::size_t>(colour & 7)]);
}

}  // namespace

Rgb CgaRgb(int colour) { return kCga[static_cast<std::size_t>(colour & 15)]; }

int NearestCubeIndex(int colour) {
  // Worked out once, on the first call. The strict comparison keeps the lowest index on a tie.
  // Colour 7, (170, 170, 170), gets grey 248 (168 each, distance 12) over the cube's 175 (distance
  // 75).
  static const std::array<int, 16> table = [] {
    std::array<int, 16> nearest{};
    for (int c = 0; c < 16; ++c) {
      const Rgb want = CgaRgb(c);
      int best = 16;
      for (int i = 17; i < 256; ++i)
        if (Distance(IndexRgb(i), want) < Distance(IndexRgb(best), want)) best = i;
      nearest[static_cast<std::size_t>(c)] = best;
    }
    return nearest;
  }();
  return table[static_cast<std::size_t>(colour & 15)];
}

std::string ForegroundSgr(int colour, ColourDepth depth) {
  // Masked first, since the choice between 30 and 90 compares the number itself.
  colour &= 15;
  // Bright colours as 90-97, not bold: bold may change the font.
  return Sgr(colour, depth, "38", colour < 8 ? 30 : 90);
}

// Bit 3 is dropped at every depth, so background 12 is drawn as 4.
std::string BackgroundSgr(int colour, ColourDepth depth) { return Sgr(colour & 7, depth, "48", 40); }

}  // namespace platform::terminal

// The PC's 16 text colours on a terminal: the exact CGA palette in 24-bit
// colour, the nearest entries of the 256-colour cube, or the 16 ANSI colours.
#pragma once

#include <cstdint>
#include <string>

namespace platform::terminal {

enum class ColourDepth { kAnsi16, kCube256, kTrueColour };

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// CGA colour 0..15 (brown is #AA5500, not dark yellow).
Rgb CgaRgb(int colour);

// The 256-colour index (16..255, never the terminal-defined 0..15) nearest
// to CGA colour 0..15.
int NearestCubeIndex(int colour);

// The SGR parameters that select CGA colour `colour` (0..15) as foreground,
// or (0..7) as background, e.g. "31", "38;5;124", "48;2;170;85;0".
std::string ForegroundSgr(int colour, ColourDepth depth);
std::string BackgroundSgr(int colour, ColourDepth depth);

}  // namespace platform::terminal

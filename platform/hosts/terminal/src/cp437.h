// Code page 437 as the terminal shows it: each of the 256 characters as
// UTF-8 (the glyphs a PC's text mode draws, control range included) or as
// the nearest ASCII, and typed Unicode characters back to code page 437.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::terminal {

// The Unicode code point a PC shows for the character. 0 and 255 show as
// blanks and map to U+0020.
char32_t Cp437ToUnicode(std::uint8_t character);

// The glyph's bytes: UTF-8 when `utf8`, else one printable ASCII byte.
std::string_view Cp437Glyph(std::uint8_t character, bool utf8);

// The code page 437 character for a typed code point, if the page has one.
// Only printable characters map (no control range).
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

}  // namespace platform::terminal

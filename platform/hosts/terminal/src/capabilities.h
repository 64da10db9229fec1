// What the user's terminal can show, decided from the environment and the
// terminfo entry: UTF-8 or ASCII, and how many colours.
#pragma once

#include <optional>
#include <string_view>

#include "colour.h"

namespace platform::terminal {

// The locale's character set: `locale_name` is the first set of LC_ALL,
// LC_CTYPE, LANG ("" if none), `codeset` what nl_langinfo(CODESET) says for
// it ("" if unknown). A locale that is not installed still counts by name.
bool LocaleIsUtf8(std::string_view locale_name, std::string_view codeset);

// The parts of a compiled terminfo entry that matter here.
struct TerminfoColours {
  int max_colors = -1;  // the "colors" number, -1 if absent
  bool direct = false;  // the extended "RGB" or "Tc" flag: 24-bit colour
};

// Reads a compiled terminfo entry (legacy or extended-number format);
// nullopt when the bytes are not one.
std::optional<TerminfoColours> ParseTerminfo(std::string_view bytes);

// 24-bit when COLORTERM says truecolor/24bit or terminfo says so; 256 when
// TERM or terminfo says 256 colours; else the 16 ANSI colours.
ColourDepth ChooseColourDepth(std::string_view colorterm, std::string_view term,
                              const std::optional<TerminfoColours>& terminfo);

}  // namespace platform::terminal

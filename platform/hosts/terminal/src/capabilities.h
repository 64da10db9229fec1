// What the user's terminal can show, decided from the environment, the
// terminfo entry and, where they say nothing, the terminal's own answer:
// UTF-8 or ASCII, and how many colours.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// An environment variable's value, "" when it is not set.
using Environment = std::function<std::string(const char* name)>;

struct ColourChoice {
  ColourDepth depth;
  // Nothing said what the terminal is: ask it (ColourQuery), drawing at
  // `depth` meanwhile.
  bool ask_terminal;
};

// In this order: COLORTERM saying truecolor or 24bit; the variables a
// terminal sets about itself (XTERM_VERSION, VTE_VERSION, KONSOLE_VERSION,
// WT_SESSION, KITTY_WINDOW_ID, TERM_PROGRAM), unless TERM names a
// multiplexer (screen, tmux), to which they say nothing; terminfo's 24-bit
// flag (RGB or Tc). Where none of them decides, the terminal is asked, and
// meanwhile: 256 colours when TERM or terminfo says so, else the 16 ANSI
// colours. The Linux console, which shows 16, is not asked.
ColourChoice ChooseColourDepth(const Environment& environment,
                               const std::optional<TerminfoColours>& terminfo);

// The depth a terminal shows it keeps, from its status report of the SGR
// setting (DECRQSS's reply text, e.g. "1$r0;38:2::1:2:3m") after the query
// set a 24-bit foreground: 24-bit when it kept the colour, 256 when it
// turned it into a palette index; nullopt when it says neither.
std::optional<ColourDepth> DepthFromStatusReport(std::string_view text);

// The question put to a terminal about its colours, with the first frame:
// a 24-bit foreground is set and its SGR setting requested (DECRQSS), then
// the device attributes (DA), which every terminal answers after the other
// reply. The decision is made when the DA reply comes, within kWaitUs; a
// reply later than that changes nothing.
class ColourQuery {
 public:
  static constexpr std::string_view kBytes = "\x1b[0;38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c";
  static constexpr std::int64_t kWaitUs = 100'000;

  void Sent(std::int64_t now_us);
  void StatusReport(std::string_view text, std::int64_t now_us);
  // The DA reply: the depth the terminal showed (once, and in time), or
  // nullopt (keep the fallback).
  std::optional<ColourDepth> DeviceAttributes(std::int64_t now_us);

 private:
  bool InTime(std::int64_t now_us) const { return sent_ && now_us <= deadline_us_; }

  bool sent_ = false;
  std::int64_t deadline_us_ = 0;
  std::optional<ColourDepth> reported_;
};

}  // namespace platform::terminal

// Console text as plain lines.
#include "plain_text.h"

#include <cstdint>

#include "cp437.h"

namespace platform::terminal {

std::string PlainText::Convert(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    if (held_cr_) {
      held_cr_ = false;
      if (c == '\n') {
        out += '\n';
        continue;
      }
      out += Cp437Glyph('\r', utf8_);
    }
    if (c == '\r') {
      held_cr_ = true;
      continue;
    }
    // Everything else is a character of the page, as the screen shows it.
    out += Cp437Glyph(static_cast<std::uint8_t>(c), utf8_);
  }
  return out;
}

std::string PlainText::Finish() {
  if (!held_cr_) return {};
  held_cr_ = false;
  return std::string(Cp437Glyph('\r', utf8_));
}

}  // namespace platform::terminal

// Console text for a pipe or file: code page 437 as UTF-8 (or the nearest
// ASCII), each "\r\n" line end as "\n". Pure.
#pragma once

#include <string>
#include <string_view>

namespace platform::terminal {

class PlainText {
 public:
  explicit PlainText(bool utf8) : utf8_(utf8) {}
  // The text to write for `cp437`. A '\r' at the end is held back until
  // the next text shows whether a '\n' follows.
  std::string Convert(std::string_view cp437);
  // What is held back.
  std::string Finish();

 private:
  bool utf8_;
  bool held_cr_ = false;
};

}  // namespace platform::terminal

// ShortText: a length-counted text of at most 255 code page 437 bytes, held
// in place (no dynamic memory). Built from a longer text it keeps the first
// 255 characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  constexpr ShortText() = default;
  constexpr ShortText(std::string_view text)  // NOLINT: converts like a Pascal string
      : length_(static_cast<std::uint8_t>(std::min(text.size(), kCapacity))) {
    std::copy_n(text.begin(), length_, chars_.begin());
  }
  constexpr ShortText(const char* text) : ShortText(std::string_view(text)) {}  // NOLINT

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr std::string_view view() const { return {chars_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  constexpr char operator[](std::size_t i) const { return chars_[i]; }

  // The first `count` characters (all of them when count >= size()).
  constexpr std::string_view Prefix(std::size_t count) const { return view().substr(0, count); }
  // Drops the first character, if any.
  constexpr void DropFirst() {
    if (length_ == 0) return;
    std::copy(chars_.begin() + 1, chars_.begin() + length_, chars_.begin());
    --length_;
  }

  friend constexpr bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }

 private:
  std::array<char, kCapacity> chars_{};
  std::uint8_t length_ = 0;
};

}  // namespace platform

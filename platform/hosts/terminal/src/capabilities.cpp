// Terminal capabilities from the environment and the terminfo entry.
#include "capabilities.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::terminal {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Little-endian reader over the entry; every read is bounds-checked.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  void Skip(std::size_t n) {
    if (n > bytes_.size() - pos_) {
      ok_ = false;
      pos_ = bytes_.size();
      return;
    }
    pos_ += n;
  }
  void AlignEven() {
    if (pos_ % 2 != 0) Skip(1);
  }
  int Byte() {
    if (pos_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }
  int Short() {
    const int lo = Byte(), hi = Byte();
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
    return v;
  }
  std::int32_t Int() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  std::string_view Rest() const { return bytes_.substr(pos_); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

constexpr int kLegacyMagic = 0432;
constexpr int kExtendedNumberMagic = 01036;
constexpr int kMaxColorsIndex = 13;  // "colors" in the standard number list

}  // namespace

bool LocaleIsUtf8(std::string_view locale_name, std::string_view codeset) {
  const std::string name = Lower(locale_name);
  if (Contains(name, "utf-8") || Contains(name, "utf8")) return true;
  const std::string set = Lower(codeset);
  return set == "utf-8" || set == "utf8";
}

std::optional<TerminfoColours> ParseTerminfo(std::string_view bytes) {
  Reader r(bytes);
  const int magic = r.Short();
  if (magic != kLegacyMagic && magic != kExtendedNumberMagic) return std::nullopt;
  const std::size_t number_size = magic == kExtendedNumberMagic ? 4 : 2;
  const int names_size = r.Short(), bool_count = r.Short(), num_count = r.Short(), str_count = r.Short(),
            str_table_size = r.Short();
  if (!r.ok() || names_size < 0 || bool_count < 0 || num_count < 0 || str_count < 0 || str_table_size < 0)
    return std::nullopt;

  TerminfoColours result;
  r.Skip(static_cast<std::size_t>(names_size));
  r.Skip(static_cast<std::size_t>(bool_count));
  r.AlignEven();
  for (int i = 0; i < num_count; ++i) {
    const std::int32_t v = number_size == 4 ? r.Int() : r.Short();
    if (i == kMaxColorsIndex && v >= 0) result.max_colors = static_cast<int>(v);
  }
  r.Skip(static_cast<std::size_t>(str_count) * 2);
  r.Skip(static_cast<std::size_t>(str_table_size));
  if (!r.ok()) return std::nullopt;

  // The extended part (user-defined capabilities such as RGB and Tc), when
  // present: counts, values, then a string table of values and names.
  r.AlignEven();
  if (r.Rest().size() < 10) return result;
  const int ext_bools = r.Short(), ext_nums = r.Short(), ext_strs = r.Short();
  r.Short();  // number of string table items
  const int ext_table_size = r.Short();
  if (!r.ok() || ext_bools < 0 || ext_nums < 0 || ext_strs < 0 || ext_table_size < 0) return result;
  std::string bool_values;
  for (int i = 0; i < ext_bools; ++i) bool_values.push_back(static_cast<char>(r.Byte()));
  r.AlignEven();
  r.Skip(static_cast<std::size_t>(ext_nums) * number_size);
  // Offsets of the string values, then of all names (bools, numbers, strings).
  std::size_t value_offsets_end = 0;
  for (int i = 0; i < ext_strs; ++i) {
    const int offset = r.Short();
    if (offset >= 0) {
      // Values are NUL-terminated; the names start after the last one.
      value_offsets_end = std::max(value_offsets_end, static_cast<std::size_t>(offset) + 1);
    }
  }
  std::vector<int> name_offsets;
  for (int i = 0; i < ext_bools + ext_nums + ext_strs; ++i) name_offsets.push_back(r.Short());
  if (!r.ok()) return result;
  const std::string_view table = r.Rest().substr(0, static_cast<std::size_t>(ext_table_size));
  // Find where the last string value ends: names begin there.
  std::size_t names_start = 0;
  if (value_offsets_end > 0) {
    const std::size_t end = table.find('\0', value_offsets_end - 1);
    if (end == std::string_view::npos) return result;
    names_start = end + 1;
  }
  for (int i = 0; i < ext_bools; ++i) {
    const int offset = name_offsets[static_cast<std::size_t>(i)];
    if (offset < 0 || names_start + static_cast<std::size_t>(offset) >= table.size()) continue;
    std::string_view name = table.substr(names_start + static_cast<std::size_t>(offset));
    name = name.substr(0, name.find('\0'));
    if ((name == "RGB" || name == "Tc") && bool_values[static_cast<std::size_t>(i)] == 1)
      result.direct = true;
  }
  return result;
}

ColourDepth ChooseColourDepth(std::string_view colorterm, std::string_view term,
                              const std::optional<TerminfoColours>& terminfo) {
  const std::string ct = Lower(colorterm);
  if (ct == "truecolor" || ct == "24bit") return ColourDepth::kTrueColour;
  if (terminfo && (terminfo->direct || terminfo->max_colors >= 0x1000000)) return ColourDepth::kTrueColour;
  if (Contains(Lower(term), "256color")) return ColourDepth::kCube256;
  if (terminfo && terminfo->max_colors >= 256) return ColourDepth::kCube256;
  return ColourDepth::kAnsi16;
}

}  // namespace platform::terminal

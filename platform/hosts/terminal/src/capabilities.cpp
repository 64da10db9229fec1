// Terminal capabilities from the environment and the terminfo entry.
#include "capabilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::terminal {
namespace {

// Folds only A to Z, so the result does not depend on the process's C locale, and the bytes of
// other characters pass unchanged.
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
  // Compares with what is left rather than adding to pos_, so a huge n cannot wrap round. pos_
  // therefore stays within the entry, which Rest() relies on, and after an overrun it sits at the
  // end, where later reads fail too.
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
  // Past the end this gives 0 and clears ok_ for good, so a caller can read a whole group of
  // fields and test ok() once afterwards.
  int Byte() {
    if (pos_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }
  // Signed, because terminfo marks an absent value as -1: the bytes FF FF give -1, and 1A 01 give
  // 0x011A, the legacy magic.
  int Short() {
    const int lo = Byte(), hi = Byte();
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
    return v;
  }
  // Put together unsigned, so that a byte shifted into the top bit is well defined; FF FF FF FF
  // comes out as -1.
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

// What the variables a terminal sets about itself say of its colours.
struct Identity {
  const char* variable;
  const char* value;  // nullptr: any value
  ColourDepth depth;
};
constexpr Identity kIdentities[] = {
    {"XTERM_VERSION", nullptr, ColourDepth::kTrueColour},
    {"KONSOLE_VERSION", nullptr, ColourDepth::kTrueColour},
    {"WT_SESSION", nullptr, ColourDepth::kTrueColour},  // Windows Terminal
    {"KITTY_WINDOW_ID", nullptr, ColourDepth::kTrueColour},
    {"TERM_PROGRAM", "iTerm.app", ColourDepth::kTrueColour},
    {"TERM_PROGRAM", "WezTerm", ColourDepth::kTrueColour},
    {"TERM_PROGRAM", "vscode", ColourDepth::kTrueColour},
    {"TERM_PROGRAM", "ghostty", ColourDepth::kTrueColour},
    {"TERM_PROGRAM", "Apple_Terminal", ColourDepth::kCube256},
};

std::optional<ColourDepth> DepthOfIdentity(const Environment& environment) {
  // VTE (GNOME Terminal and others) shows 24-bit colour from 0.36 on.
  if (const std::string vte = environment("VTE_VERSION"); !vte.empty())
    return std::atoi(vte.c_str()) >= 3600 ? ColourDepth::kTrueColour : ColourDepth::kCube256;
  for (const Identity& id : kIdentities) {
    const std::string value = environment(id.variable);
    // An empty value counts as unset. A TERM_PROGRAM not in the table matches no row, and the
    // search simply goes on.
    if (!value.empty() && (id.value == nullptr || value == id.value)) return id.depth;
  }
  return std::nullopt;
}

constexpr int kLegacyMagic = 0432;
constexpr int kExtendedNumberMagic = 01036;
constexpr int kMaxColorsIndex = 13;  // "colors" in the standard number list

}  // namespace

// The name may hold the character set anywhere, as in "en_US.UTF-8", while the codeset must match
// as a whole.
bool LocaleIsUtf8(std::string_view locale_name, std::string_view codeset) {
  const std::string name = Lower(locale_name);
  if (Contains(name, "utf-8") || Contains(name, "utf8")) return true;
  const std::string set = Lower(codeset);
  return set == "utf-8" || set == "utf8";
}

// The sections have no directory, so each must be passed over in file order to find the next.
// Damage in the standard part gives nullopt; damage in the extended part only ends the search and
// returns what was already read.
std::optional<TerminfoColours> ParseTerminfo(std::string_view bytes) {
  Reader r(bytes);
  const int magic = r.Short();
  if (magic != kLegacyMagic && magic != kExtendedNumberMagic) return std::nullopt;
  const std::size_t number_size = magic == kExtendedNumberMagic ? 4 : 2;
  const int names_size = r.Short(), bool_count = r.Short(), num_count = r.Short(), str_count = r.Short(),
            str_table_size = r.Short();
  // A negative count must stop here: cast to size_t further down, it would become an enormous
  // length.
  if (!r.ok() || names_size < 0 || bool_count < 0 || num_count < 0 || str_count < 0 || str_table_size < 0)
    return std::nullopt;

  TerminfoColours result;
  r.Skip(static_cast<std::size_t>(names_size));
  r.Skip(static_cast<std::size_t>(bool_count));
  // Names and flags are single bytes, and the numbers after them start at an even offset. With 11
  // bytes of names and 38 flags, the 12-byte header brings the position to 61, so one byte of
  // padding is skipped.
  r.AlignEven();
  for (int i = 0; i < num_count; ++i) {
    const std::int32_t v = number_size == 4 ? r.Int() : r.Short();
    if (i == kMaxColorsIndex && v >= 0) result.max_colors = static_cast<int>(v);
  }
  // String offsets take two bytes in both formats; only the numbers widen to four.
  r.Skip(static_cast<std::size_t>(str_count) * 2);
  r.Skip(static_cast<std::size_t>(str_table_size));
  if (!r.ok()) return std::nullopt;

  // The extended part (user-defined capabilities such as RGB and Tc), when
  // present: counts, values, then a string table of values and names.
  r.AlignEven();
  // Ten bytes are the five counts of the extended header; with fewer left, there is no extended
  // part.
  if (r.Rest().size() < 10) return result;
  const int ext_bools = r.Short(), ext_nums = r.Short(), ext_strs = r.Short();
  r.Short();  // number of string table items
  const int ext_table_size = r.Short();
  if (!r.ok() || ext_bools < 0 || ext_nums < 0 || ext_strs < 0 || ext_table_size < 0) return result;
  // Kept by index, since the names that tell what each flag means come only after all the values.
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
  // The offset was stored plus one, so 0 means no string values at all, distinct from a value at
  // offset 0. With values at 0 and 5, the latter "ab", the search starts at 5, finds the NUL at 7,
  // and the names start at 8.
  if (value_offsets_end > 0) {
    const std::size_t end = table.find('\0', value_offsets_end - 1);
    if (end == std::string_view::npos) return result;
    names_start = end + 1;
  }
  // Flag names come first in name_offsets, so flag i has name i. Their offsets count from
  // names_start, not from the start of the table; a name outside the table is skipped alone.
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

ColourChoice ChooseColourDepth(const Environment& environment,
                               const std::optional<TerminfoColours>& terminfo) {
  const std::string colorterm = Lower(environment("COLORTERM"));
  if (colorterm == "truecolor" || colorterm == "24bit") return {ColourDepth::kTrueColour, false};
  const std::string term = Lower(environment("TERM"));
  // Programs inside a multiplexer inherit variables from the terminal it was started in, so these
  // must not be taken as describing the multiplexer. The prefix test also covers names such as
  // "screen-256color".
  const bool multiplexer = term.starts_with("screen") || term.starts_with("tmux");
  if (!multiplexer) {
    if (const auto depth = DepthOfIdentity(environment)) return {*depth, false};
  }
  // 0x1000000 is 2 to the 24th, one colour for each 24-bit value; a number that large fits only
  // the extended-number format.
  if (terminfo && (terminfo->direct || terminfo->max_colors >= 0x1000000))
    return {ColourDepth::kTrueColour, false};
  const bool linux_console = term == "linux";
  if (Contains(term, "256color") || (terminfo && terminfo->max_colors >= 256))
    return {ColourDepth::kCube256, !linux_console};
  return {ColourDepth::kAnsi16, !linux_console};
}

std::optional<ColourDepth> DepthFromStatusReport(std::string_view text) {
  if (text.size() < 4 || text.substr(1, 2) != "$r" || text.back() != 'm') return std::nullopt;
  // Drops the three bytes before the setting and the final 'm': "1$r0;38:2::1:2:3m" leaves
  // "0;38:2::1:2:3". The size test above keeps the subtraction from wrapping.
  std::string_view sgr = text.substr(3, text.size() - 4);
  // The parameters, ';'-separated, each maybe with ':'-separated parts:
  // 38;2;r;g;b and 38:2::r:g:b are the same foreground.
  std::vector<std::string_view> params;
  while (!sgr.empty()) {
    const std::size_t end = std::min(sgr.find(';'), sgr.size());
    params.push_back(sgr.substr(0, end));
    sgr.remove_prefix(std::min(end + 1, sgr.size()));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    std::string_view kind;
    // With colons the whole colour is one parameter, so the kind is the character after "38:";
    // with semicolons it is the next parameter.
    if (params[i].starts_with("38:")) {
      kind = params[i].substr(3, 1);
    } else if (params[i] == "38" && i + 1 < params.size()) {
      kind = params[i + 1];
    } else {
      continue;
    }
    if (kind == "2") return ColourDepth::kTrueColour;
    if (kind == "5") return ColourDepth::kCube256;
  }
  return std::nullopt;
}

void ColourQuery::Sent(std::int64_t now_us) {
  sent_ = true;
  deadline_us_ = now_us + kWaitUs;
}

void ColourQuery::StatusReport(std::string_view text, std::int64_t now_us) {
  // A report that comes unasked or late is ignored; of several in time, the last one stands, even
  // if it says nothing.
  if (InTime(now_us)) reported_ = DepthFromStatusReport(text);
}

std::optional<ColourDepth> ColourQuery::DeviceAttributes(std::int64_t now_us) {
  // Must be taken before sent_ is cleared, because InTime() tests sent_.
  const bool in_time = InTime(now_us);
  sent_ = false;  // decided: later replies change nothing
  return in_time ? reported_ : std::nullopt;
}

}  // namespace platform::terminal

// Name normalisation and frequency lookup.
#include "note_table.h"

#include <algorithm>

namespace tonekit::detail {

platform::ShortText UpperName(std::string_view name) {
  std::array<char, platform::ShortText::kCapacity> upper{};
  const std::size_t length = std::min(name.size(), upper.size());
  std::transform(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return platform::ShortText(std::string_view(upper.data(), length));
}

std::optional<std::uint16_t> LookupFrequency(std::string_view upper_name) {
  // 124 short names: a straight search costs well under a microsecond.
  for (const NoteEntry& entry : NoteTable)
    if (entry.name == upper_name) return entry.frequency_hz;
  return std::nullopt;
}

}  // namespace tonekit::detail

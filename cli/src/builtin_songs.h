// The demo's three songs, as the example score files hold them.
#pragma once

#include <string_view>

namespace tonekit_cli {

inline constexpr int kBuiltinSongCount = 3;

// The score text of song `number` (1 to 3); empty for any other number.
std::string_view BuiltinSongText(int number);

}  // namespace tonekit_cli

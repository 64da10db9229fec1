// 128-bit integers for exact time arithmetic: ticks times a tempo outgrow
// 64 bits in a long file, and a time kept exactly never drifts.
#pragma once

namespace tonekit::midi {

__extension__ typedef unsigned __int128 Uint128;
__extension__ typedef __int128 Int128;

}  // namespace tonekit::midi

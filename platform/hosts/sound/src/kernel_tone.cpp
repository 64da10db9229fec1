#include "kernel_tone.h"

#include <algorithm>

namespace platform::sound {

KernelTone KernelToneFor(std::uint16_t divisor) {
  const std::uint32_t wanted = divisor == 0 ? 65536u : divisor;
  // The smallest value whose driver divisor is at most the one wanted.
  const std::uint32_t first = kKernelTimerClockHz / (wanted + 1) + 1;
  std::uint32_t nearest = kKernelTimerClockHz / first;
  const bool exact = nearest == wanted;
  if (!exact) {
    // No value gives it; first - 1 gives the next divisor above.
    const std::uint32_t above = kKernelTimerClockHz / (first - 1);
    if (above - wanted <= wanted - nearest) nearest = above;
  }
  const std::uint32_t hz =
      std::min(kKernelTimerClockHz / nearest, static_cast<std::uint32_t>(kKernelHighestToneHz));
  if (hz < static_cast<std::uint32_t>(kKernelLowestToneHz) || kKernelTimerClockHz / hz != nearest) return {};
  return {static_cast<std::int32_t>(hz), exact};
}

}  // namespace platform::sound

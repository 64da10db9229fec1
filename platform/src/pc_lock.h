// One thread at a time in the emulated PC: every public service of the
// platform holds the PC for its whole call (a wait, a key read and the
// host's work included), so the PC's state and the host are never touched
// by two threads at once.
#pragma once

#include <mutex>

#include "platform/runtime.h"

namespace platform::detail {

// Recursive: services call each other, and a PcHold may be around them.
std::recursive_mutex& PcMutex();

using PcLock = PcHold;

}  // namespace platform::detail

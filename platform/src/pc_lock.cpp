// The emulated PC's lock.
#include "pc_lock.h"

namespace platform::detail {

std::recursive_mutex& PcMutex() {
  // Never destroyed: the exit handlers that end a program still take it.
  static auto* const mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace platform::detail

namespace platform {

PcHold::PcHold() { detail::PcMutex().lock(); }
PcHold::~PcHold() { detail::PcMutex().unlock(); }

}  // namespace platform

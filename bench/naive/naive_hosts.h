// The naive baselines the measurement runs beside the demo: the terminal
// host as a simple port would have it, one way at a time. Only the bench's
// own demo binaries are built with them.
#pragma once

#include <memory>

#include "platform/host.h"
#include "platform/terminal_host.h"

namespace tonekit_bench {

// The terminal host redrawing the whole screen at every flush.
std::unique_ptr<platform::Host> NaiveRenderHost(platform::KeyboardInput keyboard);

// Waits that busy-wait on the host's clock, and input polls that never
// block, so the program's polling loop spins.
std::unique_ptr<platform::Host> NaiveWaitHost(platform::KeyboardInput keyboard);

// The wall clock for the program's time: each wait a plain sleep of its
// length from when it starts, and each speaker change stamped with the
// moment it is made.
std::unique_ptr<platform::Host> NaiveTimingHost(platform::KeyboardInput keyboard);

}  // namespace tonekit_bench

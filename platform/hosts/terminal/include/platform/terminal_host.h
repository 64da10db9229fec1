// The terminal host: the emulated screen drawn in the user's terminal, its
// keyboard and mouse reports as the PC's keyboard and mouse driver, and the
// speaker on the sound card. It restores the terminal on every way out.
#pragma once

#include <memory>

#include "platform/host.h"

namespace platform {

// Built on the process's standard input and output. One per process.
std::unique_ptr<Host> MakeTerminalHost();

}  // namespace platform

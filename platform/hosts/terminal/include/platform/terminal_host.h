// The terminal host: the emulated screen drawn in the user's terminal, its
// keyboard and mouse reports as the PC's keyboard and mouse driver, and the
// speaker on the sound card. It restores the terminal on every way out.
#pragma once

#include <memory>

#include "platform/host.h"

namespace platform {

struct TerminalHostOptions {
  // False in a process whose signals belong to someone else (a program that
  // loaded the library at run time): no handler, no terminate hook, and the
  // terminal and speaker are put back only on the program's own ways out.
  bool take_signals = true;
};

// Built on the process's standard input and output. One per process.
std::unique_ptr<Host> MakeTerminalHost(TerminalHostOptions options = {});

}  // namespace platform

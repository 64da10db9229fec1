// The terminal host: the emulated screen drawn in the user's terminal, its
// keyboard and mouse reports as the PC's keyboard and mouse driver, and the
// speaker on the sound card. It restores the terminal on every way out.
#pragma once

#include <memory>

#include "platform/host.h"

namespace platform {

// Who reads the keyboard: a choice the program makes when it makes the host.
enum class KeyboardInput {
  // The terminal's input is left alone: nothing is read, so what the user
  // types ahead reaches the shell after the program, and the start-up
  // step finds no key. The terminal is taken only once the program draws
  // on the screen. For programs that only play notes.
  kLeftAlone,
  // The terminal is taken when the host is made (raw mode, nothing
  // written), so the start-up step reads a key typed ahead and the rest
  // wait in the keyboard buffer, as on the PC. For a program that owns the
  // terminal, as the demo does.
  kReadFromStart,
};

struct TerminalHostOptions {
  // False in a process whose signals belong to someone else (a program that
  // loaded the library at run time): no handler, no terminate hook, and the
  // terminal and speaker are put back only on the program's own ways out.
  bool take_signals = true;
  // Asks the terminal for the keyboard protocol's reports of presses,
  // repeats and releases, and delivers them where it has it.
  bool key_releases = false;
};

// Built on the process's standard input and output. One per process.
std::unique_ptr<Host> MakeTerminalHost(KeyboardInput keyboard, TerminalHostOptions options = {});

}  // namespace platform

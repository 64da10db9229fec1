// tonekit-demo: the mouse demo in the user's terminal, its speaker on the
// sound card.
#include <cstdio>
#include <exception>

#include "platform/runtime.h"
#include "platform/terminal_host.h"
#include "program.h"

int main() {
  try {
    // The demo owns the terminal: its start-up step reads a key typed ahead.
    const auto host = platform::MakeTerminalHost(platform::KeyboardInput::kReadFromStart);
    return platform::RunProgram(*host, demo::ProgramMain);
  } catch (const std::exception& e) {
    // The host has put the terminal back by now.
    std::fprintf(stderr, "tonekit-demo: %s\n", e.what());
    return 1;
  }
}

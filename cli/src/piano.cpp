#include "piano.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "platform/terminal_host.h"

namespace tonekit_cli {

int RunPiano(const tonekit::piano::PianoOptions& options) {
  // Without a terminal there is no keyboard to play.
  const char* term = std::getenv("TERM");
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 || term == nullptr || *term == '\0' ||
      std::string_view(term) == "dumb") {
    std::cerr << "tonekit piano: needs a terminal on standard input and output\n";
    return 1;
  }
  // The piano owns the terminal: a key typed ahead is played.
  const auto host =
      platform::MakeTerminalHost(platform::KeyboardInput::kReadFromStart, {.key_releases = true});
  return tonekit::piano::RunPiano(*host, options);
}

}  // namespace tonekit_cli

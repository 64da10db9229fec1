#include "piano.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>

#include "platform/terminal_host.h"

namespace tonekit_cli {

int RunPiano(const tonekit::piano::PianoOptions& options, const std::string& record_path) {
  // Without a terminal there is no keyboard to play.
  const char* term = std::getenv("TERM");
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 || term == nullptr || *term == '\0' ||
      std::string_view(term) == "dumb") {
    std::cerr << "tonekit piano: needs a terminal on standard input and output\n";
    return 1;
  }
  // Opened first: a file that cannot be written is said before anything is played.
  std::ofstream record;
  if (!record_path.empty()) {
    record.open(record_path, std::ios::binary | std::ios::trunc);
    if (!record) {
      std::cerr << "tonekit piano: " << record_path << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  std::string score;
  int exit_code = 0;
  {
    // The piano owns the terminal: a key typed ahead is played. The host
    // ends here, the terminal given back, before anything is said.
    const auto host =
        platform::MakeTerminalHost(platform::KeyboardInput::kReadFromStart, {.key_releases = true});
    exit_code = tonekit::piano::RunPiano(*host, options, record_path.empty() ? nullptr : &score);
  }
  if (!record_path.empty()) {
    record << score;
    record.close();
    if (!record) {
      std::cerr << "tonekit piano: " << record_path << ": the score could not be written\n";
      return 1;
    }
  }
  return exit_code;
}

}  // namespace tonekit_cli

// tonekit-demo: the mouse demo in the user's terminal, its speaker on the
// sound card.
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/runtime.h"
#include "platform/terminal_host.h"
#include "program.h"

namespace {

constexpr const char* kHelp =
    "Usage: tonekit-demo [--help | --version]\n"
    "\n"
    "The TONEKIT mouse demo: a two-row piano keyboard on an 80x25 colour text\n"
    "screen in this terminal, its notes on the sound card.\n"
    "\n"
    "  Hold a mouse button on a key to play its note; press SONG1, SONG2 or\n"
    "  SONG3 to play a song.\n"
    "  Leave with the EXIT button or the Esc key; Ctrl-C ends at once (exit\n"
    "  code 255).\n"
    "\n"
    "The terminal needs mouse reporting and at least 80x25 cells.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the TONEKIT library's version and exit\n";

constexpr const char* kVersion = "tonekit-demo (TONEKIT) " TONEKIT_VERSION "\n";

// The text for the first of --help and --version among the arguments, or
// null: the demo itself reads no command line.
const char* InformationAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return kHelp;
    if (std::strcmp(argv[i], "--version") == 0) return kVersion;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the terminal host exists: the terminal and the keyboard are not
  // touched.
  if (const char* text = InformationAsked(argc, argv)) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
      std::perror("tonekit-demo: standard output");
      return 1;
    }
    return 0;
  }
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

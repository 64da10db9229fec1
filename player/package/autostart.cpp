// Start-up of the shared libtonekit for programs of its own: the platform
// boots on the terminal host and the note player's start-up step runs
// before the program's main, as a unit's initialisation does; the terminal
// and the speaker are put back at exit.
#include <memory>

#include "platform/runtime.h"
#include "platform/terminal_host.h"
#include "tonekit/tonekit.h"

namespace {

struct Autostart {
  Autostart() {
    // Never destroyed: the host must outlive every exit handler.
    // A program that plays notes leaves the terminal's input to the shell.
    static platform::Host* const host =
        platform::MakeTerminalHost(platform::KeyboardInput::kLeftAlone).release();
    platform::StartProgram(*host);
    tonekit::NotePlayerInit();
  }
};

const Autostart autostart;

}  // namespace

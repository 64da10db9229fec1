// The library's start-up: the platform boots on the terminal host and the
// note player's start-up step runs, once. Nothing runs at load: a program
// linked at build time calls it before main from its start-up object, a
// host that loads the library at run time through tonekit_init or a first
// call, and only the former hands its signals to the terminal host.
#include "startup.h"

#include "platform/runtime.h"
#include "platform/terminal_host.h"
#include "tonekit/tonekit.h"

namespace tonekit::detail {

void StartOnce(bool take_signals) {
  // Once per process, whichever entry comes first; never again after the
  // program has ended (a call from an exit handler).
  static bool started = false;
  if (started) return;
  started = true;
  // Never destroyed: the host must outlive every exit handler.
  static platform::Host* const host =
      platform::MakeTerminalHost(platform::KeyboardInput::kLeftAlone, {.take_signals = take_signals})
          .release();
  platform::StartProgram(*host);
  NotePlayerInit();
}

}  // namespace tonekit::detail

extern "C" {

void tonekit_init(void) { tonekit::detail::StartOnce(false); }

void tonekit_start_linked_program(void) { tonekit::detail::StartOnce(true); }

}  // extern "C"

// The program in start-up order, after the platform's own start-up.
#include "program.h"

#include "demo_main.h"
#include "tonekit/tonekit.h"

namespace demo {

void ProgramMain() {
  tonekit::NotePlayerInit();
  DemoMain();
}

}  // namespace demo

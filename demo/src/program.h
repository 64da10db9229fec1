// The program in start-up order: the note player's start-up step, then the
// demo's body. The platform is booted by whoever runs it (RunProgram).
#pragma once

namespace demo {

void ProgramMain();

}  // namespace demo

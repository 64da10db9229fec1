// How the terminal host turns each display into the bytes of a frame. The
// programs draw only what changed (MakeTerminalHost); another way of drawing
// is for measuring against that one, in the benchmarks.
#pragma once

#include <memory>
#include <string>

#include "platform/terminal_host.h"
#include "renderer.h"

namespace platform::terminal {

// The bytes that bring the terminal to `display`, from the host's renderer
// (which keeps what the terminal shows).
using FrameMaker = std::string (*)(ScreenRenderer& renderer, const Display& display);

// The renderer's difference from what the terminal shows.
inline std::string ChangedCells(ScreenRenderer& renderer, const Display& display) {
  return renderer.Frame(display);
}

// MakeTerminalHost, drawing each frame with `frame`.
std::unique_ptr<Host> MakeTerminalHost(KeyboardInput keyboard, TerminalHostOptions options, FrameMaker frame);

}  // namespace platform::terminal

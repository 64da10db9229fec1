// The demo's body: the mouse check, the demo screen with its two-row piano
// keyboard and four buttons, and the main loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace demo {

extern std::int16_t MouseX, MouseY, MouseButtons;
extern bool ExitRequested;

void DemoMain();
void DrawDemoScreen();
void ExitDemo();

// The key map: the note a 0-based cell plays, if any (row 8 black keys,
// row 9 white keys, columns 11..62).
std::optional<std::string> KeyNoteAt(int column, int row);

}  // namespace demo

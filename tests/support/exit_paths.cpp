// A program on a pty, as an exit path runs it.
#include "exit_paths.h"

namespace tonekit_test {

bool PtyRun::WaitEnd(std::chrono::milliseconds timeout) {
  status_ = pty_.Wait(timeout);
  return status_ >= 0;
}

void PtyRun::ExpectTerminalAsBefore() const {
  EXPECT_EQ(pty_.Settings(), pty_.SettingsAtStart()) << "stty settings";
}

bool PtyRun::ScreenShows(const std::string& text) const {
  return pty_.Output().find(text) != std::string::npos;
}

std::string PtyRun::Describe() const {
  return "written to the terminal: " + testing::PrintToString(pty_.Output());
}

}  // namespace tonekit_test

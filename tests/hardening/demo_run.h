// The built demo in a tmux pane of its own, for the exit-path and hostile
// terminal tests, and its environment on a pty of the test's own.
#pragma once

#include <string>
#include <vector>

#include "pty_process.h"
#include "tmux_pane.h"

namespace hardening_test {

using tonekit_test::PaneRun;
using tonekit_test::Tmux;

struct DemoOptions {
  // Extra environment for the demo, as NAME=value words (after the defaults:
  // a sound device that keeps nothing, and 24-bit colour).
  std::string env;
  // Appended to the demo's command line by the shell, e.g. "> out".
  std::string redirect;
  // The demo starts with the hangup signal ignored, as under nohup.
  bool hangup_ignored = false;
  // Preload the write fault: one write to standard output fails with EIO
  // once FailNextWrite() is called.
  bool write_fault = false;
  int columns = 80, rows = 25;
  // Typed into the terminal before the demo starts.
  std::string typed_ahead;
};

class DemoRun : public PaneRun {
 public:
  explicit DemoRun(const DemoOptions& options = {});

  // The demo screen is drawn and the main loop shows the mouse cursor.
  bool WaitReady();
  // The driver's cursor (the inverted cell) stands at the 1-based cell: all
  // input sent before the move that put it there has been read.
  bool WaitMouseCursorAt(int column, int row);
  // Arms the write fault.
  void FailNextWrite();
};

// The environment of a demo started on a pty of the test's own: a 24-bit
// colour UTF-8 terminal and a sound device that takes every sample and
// keeps none. `extra` NAME=value words replace those of the same name.
std::vector<std::string> DemoEnvironment(std::vector<std::string> extra = {});
tonekit_test::PtyProcess::Options DemoOnPty(std::vector<std::string> extra_env = {});

// The settings a new terminal starts with, as PtyProcess::Settings gives them.
std::string FreshTerminalSettings();

}  // namespace hardening_test

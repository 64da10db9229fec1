// The built demo in a tmux pane of its own, for the exit-path and hostile
// terminal tests. The pane's shell records the terminal's settings before
// and after the demo and the demo's exit status (128 + n for a signal); a
// reaper between them survives a hangup, so the status is known even when
// the terminal is closed under the demo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "real_terminal.h"

namespace hardening_test {

using terminal_test::Tmux;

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

class DemoRun {
 public:
  explicit DemoRun(const DemoOptions& options = {});

  Tmux& tmux() { return *tmux_; }
  const std::string& ModesBefore() const { return modes_before_; }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // The demo screen is drawn and the main loop shows the mouse cursor.
  bool WaitReady();
  // The demo process has written its pid.
  bool WaitStarted();
  int Pid();
  void Signal(int signal_number);
  bool Ended();
  bool WaitEnd();
  // The exit status as the shell saw it: the code, or 128 + the signal.
  int ExitStatus();
  std::string Stderr();
  std::string SttyBefore();
  std::string SttyAfter();
  // The text is on the screen, maybe wrapped at its right edge.
  bool ScreenShows(const std::string& text);
  // What the pane shows and the demo wrote to standard error, for failures.
  std::string Describe();
  // Checks that the demo gave back the terminal's settings and modes.
  void ExpectTerminalAsBefore();

  // Mouse reports for 1-based cells, as the terminal sends them.
  void Click(int column, int row);
  void MoveTo(int column, int row);
  // The driver's cursor (the inverted cell) stands at the 1-based cell: all
  // input sent before the move that put it there has been read.
  bool WaitMouseCursorAt(int column, int row);
  // Sends bytes of any size to the demo as the terminal would: through a
  // tmux paste buffer, unchanged (no line-end translation).
  void Paste(const std::string& bytes);
  // Arms the write fault.
  void FailNextWrite();

  // From /proc: the demo's resident set now and at its peak, in KiB.
  std::int64_t ResidentKb();
  std::int64_t PeakResidentKb();

 private:
  std::int64_t StatusField(const std::string& field);

  terminal_test::TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
  std::string modes_before_;
};

// The pane's modes, split: field i of Tmux::Modes().
std::string ModeField(const std::string& modes, int i);

// The environment of a demo started on a pty of the test's own: a 24-bit
// colour UTF-8 terminal and a sound device that takes every sample and
// keeps none. `extra` NAME=value words replace those of the same name.
std::vector<std::string> DemoEnvironment(std::vector<std::string> extra = {});
terminal_test::PtyProcess::Options DemoOnPty(std::vector<std::string> extra_env = {});

// The settings a new terminal starts with, as PtyProcess::Settings gives them.
std::string FreshTerminalSettings();

}  // namespace hardening_test

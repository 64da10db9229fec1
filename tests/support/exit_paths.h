// The ways a program ends (a key, a click, a signal, a fault), as one case
// type: each program's table of them runs through RunExitPath, in a tmux
// pane (PaneRun) or on a pty of the test's own (PtyRun).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "pty_process.h"

namespace tonekit_test {

// A program on a pty of the test's own, as RunExitPath runs it.
class PtyRun {
 public:
  explicit PtyRun(const PtyProcess::Options& options) : pty_(options) {}

  PtyProcess& pty() { return pty_; }
  void Signal(int signal_number) { pty_.Signal(signal_number); }
  bool Ended() const { return pty_.Ended(); }
  // Waits for the end; false (and the program killed) after `timeout`.
  bool WaitEnd(std::chrono::milliseconds timeout);
  int ExitStatus() const { return status_; }
  // Checks that the terminal has the settings it was made with.
  void ExpectTerminalAsBefore() const;
  // The text is in what the program wrote to the terminal.
  bool ScreenShows(const std::string& text) const;
  std::string Describe() const;

 private:
  PtyProcess pty_;
  int status_ = -1;
};

// `Run` is PaneRun, PtyRun or a run built on one of them.
template <typename Run>
struct ExitPath {
  const char* name;
  // Ends the program (or sets it on its way) once it is ready.
  std::function<void(Run&)> action;
  // The exit status: the code, or 128 + the signal.
  int status;
  // Text on the screen afterwards, or nullptr.
  const char* shown = nullptr;
  // How long the end may take at most (a bound against hanging).
  std::chrono::milliseconds within = std::chrono::seconds(30);
};

template <typename Run>
void PrintTo(const ExitPath<Run>& path, std::ostream* os) {
  *os << path.name;
}

// The test name of a table's case, for INSTANTIATE_TEST_SUITE_P.
struct ExitPathName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

// Runs the path on a ready program: it ends with the status, the terminal's
// settings and modes are as they were before it, and the text is shown.
template <typename Run>
void RunExitPath(Run& run, const ExitPath<Run>& path) {
  path.action(run);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run.WaitEnd(path.within)) << "the program did not end\n" << run.Describe();
  EXPECT_EQ(run.ExitStatus(), path.status) << run.Describe();
  run.ExpectTerminalAsBefore();
  if (path.shown != nullptr) {
    EXPECT_TRUE(run.ScreenShows(path.shown)) << path.shown << "\n" << run.Describe();
  }
}

}  // namespace tonekit_test

// The ways a program in a pane ends (a key, a click, a signal, a fault),
// as one case type: each program's table of them runs through RunExitPath.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace test_support {

// `Run` is PaneRun or a run built on it.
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
  ASSERT_TRUE(run.WaitEnd(path.within)) << "the program did not end\n" << run.Describe();
  EXPECT_EQ(run.ExitStatus(), path.status);
  run.ExpectTerminalAsBefore();
  if (path.shown != nullptr) {
    EXPECT_TRUE(run.ScreenShows(path.shown)) << path.shown << "\n" << run.Describe();
  }
}

}  // namespace test_support

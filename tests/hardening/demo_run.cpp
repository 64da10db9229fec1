// The demo in a tmux pane.
#include "demo_run.h"

#include <cstdlib>

#include "environment.h"

namespace hardening_test {

using tonekit_test::PtyProcess;
using tonekit_test::WaitUntil;

std::vector<std::string> DemoEnvironment(std::vector<std::string> extra) {
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                                  "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"};
  std::string asan = "ASAN_OPTIONS=quarantine_size_mb=4";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
  env.push_back(asan);
  return tonekit_test::Overridden(std::move(env), extra);
}

PtyProcess::Options DemoOnPty(std::vector<std::string> extra_env) {
  PtyProcess::Options options;
  options.argv = {TONEKIT_DEMO};
  options.env = DemoEnvironment(std::move(extra_env));
  return options;
}

std::string FreshTerminalSettings() {
  PtyProcess::Options options;
  options.argv = {"/bin/true"};
  PtyProcess fresh(options);
  fresh.Wait();
  return fresh.Settings();
}

namespace {

tonekit_test::PaneOptions InPane(const DemoOptions& options) {
  tonekit_test::PaneOptions pane;
  pane.environment = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null COLORTERM=truecolor ";
  if (options.write_fault) {
    // The sanitizers' runtime wants to come first; the fault library has no
    // sanitizer of its own, so the order does not matter here.
    pane.environment +=
        std::string("LD_PRELOAD=") + WRITE_FAULT_LIBRARY +
        " TONEKIT_FAIL_NEXT_WRITE=$PWD/fail ASAN_OPTIONS=verify_asan_link_order=0:$ASAN_OPTIONS ";
  }
  pane.environment += options.env;
  pane.command = std::string(TONEKIT_DEMO) + " " + options.redirect;
  pane.columns = options.columns;
  pane.rows = options.rows;
  pane.typed_ahead = options.typed_ahead;
  pane.hangup_ignored = options.hangup_ignored;
  return pane;
}

}  // namespace

DemoRun::DemoRun(const DemoOptions& options) : PaneRun(InPane(options)) {}

bool DemoRun::WaitReady() {
  if (!WaitStarted()) return false;
  // Field 5 is any-motion tracking: on while the driver's cursor is shown,
  // which the main loop does first.
  return WaitUntil([&] {
           return Ended() ||
                  (tmux().ScreenContains(" SONG3") && tonekit_test::ModeField(tmux().Modes(), 5) == "1");
         }) &&
         !Ended();
}

bool DemoRun::WaitMouseCursorAt(int column, int row) {
  return WaitUntil([&] {
    const auto grid = tmux().Cells();
    const auto r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(column - 1);
    // A blank black cell of the demo screen, inverted: light grey.
    return r < grid.size() && c < grid[r].size() && grid[r][c].bg == "48;2;170;170;170";
  });
}

void DemoRun::FailNextWrite() { tonekit_test::WriteScript(Path("fail"), ""); }

}  // namespace hardening_test

// The demo in a tmux pane.
#include "demo_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hardening_test {

using terminal_test::FileExists;
using terminal_test::ReadFile;
using terminal_test::Sgr;
using terminal_test::Shell;
using terminal_test::WaitUntil;

namespace {

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  Shell("chmod +x " + path);
}

}  // namespace

std::vector<std::string> DemoEnvironment(std::vector<std::string> extra) {
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                                  "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"};
  std::string asan = "ASAN_OPTIONS=quarantine_size_mb=4";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
  env.push_back(asan);
  // A later NAME=value replaces an earlier one: getenv finds the first.
  for (auto& e : extra) {
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
    env.push_back(std::move(e));
  }
  return env;
}

terminal_test::PtyProcess::Options DemoOnPty(std::vector<std::string> extra_env) {
  terminal_test::PtyProcess::Options options;
  options.argv = {TONEKIT_DEMO};
  options.env = DemoEnvironment(std::move(extra_env));
  return options;
}

std::string FreshTerminalSettings() {
  terminal_test::PtyProcess::Options options;
  options.argv = {"/bin/true"};
  terminal_test::PtyProcess fresh(options);
  fresh.Wait();
  return fresh.Settings();
}

std::string ModeField(const std::string& modes, int i) {
  std::istringstream words(modes);
  std::string word;
  for (int k = 0; k <= i && (words >> word); ++k) {
  }
  return word;
}

DemoRun::DemoRun(const DemoOptions& options) {
  std::string preload;
  if (options.write_fault) {
    // The sanitizers' runtime wants to come first; the fault library has no
    // sanitizer of its own, so the order does not matter here.
    preload = std::string("LD_PRELOAD=") + WRITE_FAULT_LIBRARY +
              " TONEKIT_FAIL_NEXT_WRITE=" + (dir_ / "fail") +
              " ASAN_OPTIONS=verify_asan_link_order=0:$ASAN_OPTIONS";
  }
  // The process that execs the demo writes its pid first.
  WriteScript(dir_ / "demo.sh",
              "#!/bin/sh\necho $$ > pid\nexec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "
              "COLORTERM=truecolor " +
                  preload + " " + options.env + " " + TONEKIT_DEMO + " " + options.redirect + " 2> stderr\n");
  // The reaper subshell catches a hangup and an interrupt (the demo gets
  // the default dispositions back at exec), or ignores the hangup (the demo
  // inherits that). After the demo the shell ignores both, so a Ctrl-C typed
  // just after the demo ended cannot close the pane.
  const std::string hangup = options.hangup_ignored ? "trap '' HUP" : "trap 'echo hangup >> traps' HUP";
  WriteScript(dir_ / "run.sh",
              "#!/bin/sh\ncd " + dir_.path() +
                  "\nulimit -c 0\n"
                  "trap 'echo interrupt >> traps' INT\n"
                  "while [ ! -e go ]; do sleep 0.02; done\n"
                  "stty -g > before\n"
                  "(" +
                  hangup +
                  "; trap 'echo interrupt >> traps' INT; ./demo.sh; echo $? > rc.tmp; mv rc.tmp rc)\n"
                  "stty -g > after.tmp; mv after.tmp after\n"
                  "trap '' INT HUP\n"
                  "exec sleep 600\n");
  tmux_ = std::make_unique<Tmux>(options.columns, options.rows, dir_ / "run.sh");
  modes_before_ = tmux_->Modes();
  if (!options.typed_ahead.empty()) tmux_->Type(options.typed_ahead);
  Shell("touch " + (dir_ / "go"));
}

bool DemoRun::WaitStarted() {
  return WaitUntil([&] { return ReadFile(dir_ / "pid").find('\n') != std::string::npos; });
}

bool DemoRun::WaitReady() {
  if (!WaitStarted()) return false;
  // Field 5 is any-motion tracking: on while the driver's cursor is shown,
  // which the main loop does first.
  return WaitUntil([&] {
           return Ended() || (tmux_->ScreenContains(" SONG3") && ModeField(tmux_->Modes(), 5) == "1");
         }) &&
         !Ended();
}

int DemoRun::Pid() { return std::stoi(ReadFile(dir_ / "pid")); }
void DemoRun::Signal(int signal_number) { kill(Pid(), signal_number); }
bool DemoRun::Ended() { return FileExists(dir_ / "rc"); }
bool DemoRun::WaitEnd() {
  return WaitUntil([&] { return Ended(); }, std::chrono::seconds(30));
}
int DemoRun::ExitStatus() { return std::stoi(ReadFile(dir_ / "rc")); }
std::string DemoRun::Stderr() { return ReadFile(dir_ / "stderr"); }
std::string DemoRun::SttyBefore() { return ReadFile(dir_ / "before"); }
std::string DemoRun::SttyAfter() {
  WaitUntil([&] { return FileExists(dir_ / "after"); });
  return ReadFile(dir_ / "after");
}

bool DemoRun::ScreenShows(const std::string& text) {
  // Rows padded to the width and joined: the text as the emulated screen
  // holds it, also where it wraps at the right edge.
  std::string screen;
  for (std::string line : tmux_->Lines()) {
    line.resize(std::max<std::size_t>(line.size(), 80), ' ');
    screen += line;
  }
  return screen.find(text) != std::string::npos;
}

std::string DemoRun::Describe() {
  std::string text = "screen:\n";
  for (const std::string& line : tmux_->Lines()) text += "  |" + line + "\n";
  text += "modes: " + tmux_->Modes() + "stderr: " + Stderr() + "\n";
  if (Ended()) text += "exit status " + std::to_string(ExitStatus()) + "\n";
  return text;
}

void DemoRun::ExpectTerminalAsBefore() {
  EXPECT_FALSE(SttyBefore().empty());
  EXPECT_EQ(SttyAfter(), SttyBefore()) << "stty settings";
  EXPECT_EQ(tmux_->Modes(), modes_before_) << "alternate cursor insert keypad x2 mouse x6 origin wrap";
}

void DemoRun::Click(int column, int row) {
  tmux_->Type(Sgr(0, column, row, false) + Sgr(0, column, row, true));
}

void DemoRun::MoveTo(int column, int row) { tmux_->Type(Sgr(35, column, row, false)); }

bool DemoRun::WaitMouseCursorAt(int column, int row) {
  return WaitUntil([&] {
    const auto grid = tmux_->Cells();
    const auto r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(column - 1);
    // A blank black cell of the demo screen, inverted: light grey.
    return r < grid.size() && c < grid[r].size() && grid[r][c].bg == "48;2;170;170;170";
  });
}

void DemoRun::Paste(const std::string& bytes) {
  // A buffer per piece keeps each tmux command small.
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string file = dir_ / "paste";
    std::ofstream(file, std::ios::binary) << bytes.substr(at, kPiece);
    tmux_->Run("load-buffer -b flood " + file);
    tmux_->Run("paste-buffer -r -d -b flood -t probe");
  }
}

void DemoRun::FailNextWrite() { Shell("touch " + (dir_ / "fail")); }

std::int64_t DemoRun::StatusField(const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(Pid()) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

std::int64_t DemoRun::ResidentKb() { return StatusField("VmRSS"); }
std::int64_t DemoRun::PeakResidentKb() { return StatusField("VmHWM"); }

}  // namespace hardening_test

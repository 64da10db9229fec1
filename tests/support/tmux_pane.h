// Programs in a real terminal: a private tmux server with one detached pane
// of a given size, keys and mouse reports typed into it, and the pane read
// back with its colours and modes. PaneRun starts one program there from a
// script that records the terminal's settings before and after it and its
// exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sgr_mouse.h"
#include "shell.h"

namespace tonekit_test {

// One cell of a captured pane: its character (UTF-8) and the SGR colour
// parameters tmux reports for it ("" for the default).
struct PaneCell {
  std::string text;
  std::string fg, bg;
  bool blink = false;
  friend bool operator==(const PaneCell&, const PaneCell&) = default;
};
using PaneGrid = std::vector<std::vector<PaneCell>>;

// Parses `tmux capture-pane -e -p -N` output.
PaneGrid ParseCapture(const std::string& capture);

// A tmux server of its own (private socket, no configuration) with one
// detached session, "pane", of the given size running `command`.
class Tmux {
 public:
  Tmux(int columns, int rows, const std::string& command);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux with these arguments against this server.
  std::string Run(const std::string& arguments, int* status = nullptr) const;
  // The pane as plain text, one line per row.
  std::vector<std::string> Lines() const;
  PaneGrid Cells() const;
  // Pane modes: alternate screen, cursor, insert, keypad, mouse modes,
  // origin, wrap.
  std::string Modes() const;
  // The pane's cursor, 0-based.
  std::pair<int, int> Cursor() const;
  // Sends bytes to the pane as typed.
  void Type(const std::string& bytes) const;
  void Resize(int columns, int rows) const;
  bool ScreenContains(const std::string& text) const;

 private:
  std::string socket_;
};

// The pane's modes, split: field i of Tmux::Modes().
std::string ModeField(const std::string& modes, int i);

struct PaneOptions {
  // Shell words: the program, its arguments and any redirection of its
  // standard output.
  std::string command;
  // NAME=value shell words the program runs with (they may expand $NAME).
  std::string environment;
  int columns = 80, rows = 25;
  // Shell commands the pane runs before it.
  std::string before;
  // Typed into the terminal before the program starts.
  std::string typed_ahead;
  // The program starts with the hangup signal ignored, as under nohup.
  bool hangup_ignored = false;
  // Standard error to the run's file "stderr"; else to the pane.
  bool stderr_to_file = true;
  // After the program: "exit=N" and an interactive shell on the pane, which
  // reads what was typed meanwhile. Else the pane holds still.
  bool shell_after = false;
};

// One program run in its own pane, from its own scratch directory. The
// pane's shell records the terminal's settings before and after it and the
// exit status (128 + n for a signal); a reaper between them survives a
// hangup, so the status is known even when the terminal is closed under
// the program.
class PaneRun {
 public:
  explicit PaneRun(const PaneOptions& options);
  virtual ~PaneRun() = default;
  PaneRun(const PaneRun&) = delete;
  PaneRun& operator=(const PaneRun&) = delete;

  Tmux& tmux() { return *tmux_; }
  const std::string& ModesBefore() const { return modes_before_; }
  // A file of the run's directory, where the program starts.
  std::string Path(const std::string& name) const { return dir_ / name; }

  // The program's process has written its pid.
  bool WaitStarted();
  // The file holds a whole line.
  bool WaitLineIn(const std::string& name);
  int Pid();
  void Signal(int signal_number);
  bool Ended();
  bool WaitEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The exit status as the shell saw it: the code, or 128 + the signal.
  int ExitStatus();
  std::string Stderr();
  std::string SttyBefore();
  std::string SttyAfter();
  // The text is on the screen, maybe wrapped at its right edge.
  bool ScreenShows(const std::string& text);
  // What the pane shows and the program wrote to standard error, for
  // failures.
  std::string Describe();
  // Checks that the program gave back the terminal's settings and modes.
  void ExpectTerminalAsBefore();

  // Mouse reports for 1-based cells, as the terminal sends them.
  void Click(int column, int row);
  void MoveTo(int column, int row);
  // Sends bytes of any size to the program as the terminal would: through
  // a tmux paste buffer, unchanged (no line-end translation).
  void Paste(const std::string& bytes);

  // From /proc: the program's resident set now and at its peak, in KiB.
  std::int64_t ResidentKb();
  std::int64_t PeakResidentKb();

 private:
  std::int64_t StatusField(const std::string& field);

  TempDir dir_;
  int columns_;
  std::unique_ptr<Tmux> tmux_;
  std::string modes_before_;
};

}  // namespace tonekit_test

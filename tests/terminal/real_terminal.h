// Helpers for the tests that run the probe on real terminals: a private
// tmux server with one pane, polling with a timeout, and reading the pane's
// screen back with its colours.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace terminal_test {

// Runs `command` through the shell; its standard output, and the exit
// status in `status` when given.
std::string Shell(const std::string& command, int* status = nullptr);

// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A scratch directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A mouse report in SGR form, as a terminal sends it: `code` (button and
// motion bits) at the 1-based cell, a press or move, else a release.
std::string Sgr(int code, int column, int row, bool release = false);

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
// detached session of the given size running `command`.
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

// A program on a pseudo-terminal of its own (it is the session leader and
// the pty is its controlling terminal), its output collected as it comes.
class PtyProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // NAME=value, added to a clean environment
    int columns = 80, rows = 25;
    bool ignore_hangup = false;  // started as under nohup
    std::string stderr_path;     // standard error to this file, not the pty
    bool reading = true;         // false: the terminal reads nothing (a frozen window)
    // As a terminal answers a query: once the program has written the
    // first text, the second is written back at once.
    std::vector<std::pair<std::string, std::string>> answers;
  };
  explicit PtyProcess(const Options& options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  int pid() const { return pid_; }
  void Write(const std::string& bytes) const;
  // Everything the program wrote to the terminal so far.
  std::string Output() const;
  std::size_t OutputSize() const;
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The terminal's settings as `stty -g` would print them (from the pty's
  // other side, while the program runs or after).
  std::string Settings() const;
  // The terminal's modes now, as it had them when it was made, and set.
  termios Modes() const;
  termios ModesAtStart() const { return modes_at_start_; }
  void SetModes(const termios& modes) const;
  // The terminal starts (or stops) reading what the program writes.
  void SetReading(bool reading);
  // The program's next write to the terminal would have to wait: the
  // terminal has not read and its buffer is full.
  bool OutputBlocked() const;
  // The program has ended (it is not reaped: Wait still gives its status).
  bool Ended() const;
  // Closes the terminal's master side, as a terminal window closing.
  void Hangup();
  // Waits for the end: the exit status, or 128 + the signal that ended it;
  // -1 on timeout (the program is then killed).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  int pid_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept to read the settings
  termios modes_at_start_{};
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread reader_;
};

}  // namespace terminal_test

// Helpers for the tests that run the probe on real terminals: a private
// tmux server with one pane, polling with a timeout, and reading the pane's
// screen back with its colours.
#pragma once

#include <chrono>
#include <functional>
#include <string>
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

// One cell of a captured pane: its character (UTF-8) and the SGR colour
// parameters tmux reports for it ("" for the default).
struct PaneCell {
  std::string text;
  std::string fg, bg;
  bool blink = false;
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

}  // namespace terminal_test

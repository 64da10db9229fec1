// A program on a pseudo-terminal of its own (it is the session leader and
// the pty is its controlling terminal), as a user's terminal would run it:
// what it writes collected as it comes, with when each piece arrived, keys
// written to it, signals, its exit status, and the terminal's modes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tonekit_test {

// The status a shell would give: the exit code, or 128 + the signal that
// ended the program; -1 for neither.
int ShellStatus(int wait_status);

class PtyProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    // NAME=value words over `base_environment` (environment.h's rule).
    std::vector<std::string> env;
    std::vector<std::string> base_environment = {"PATH=/usr/bin:/bin", "HOME=/tmp"};
    int columns = 80, rows = 25;
    bool ignore_hangup = false;  // started as under nohup
    std::string stderr_path;     // standard error to this file, not the pty
    bool reading = true;         // false: the terminal reads nothing (a frozen window)
    // As a terminal answers a query: once the program has written the
    // first text, the second is written back at once.
    std::vector<std::pair<std::string, std::string>> answers;
  };
  // Where a piece of output ends, and when it was read (steady clock, µs).
  struct Arrival {
    std::size_t end;
    std::int64_t at_us;
  };

  // Throws when the pty or the process cannot be made.
  explicit PtyProcess(const Options& options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  int pid() const { return pid_; }
  void Write(const std::string& bytes) const;
  void Signal(int signal_number) const;
  // Everything the program wrote to the terminal so far.
  std::string Output() const;
  std::size_t OutputSize() const;
  // Appends to `into` what came after byte `from`, and to `arrivals` the
  // pieces that end after it; the output's size.
  std::size_t ReadSince(std::size_t from, std::string& into, std::vector<Arrival>& arrivals) const;
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits at most `timeout` for the output to grow beyond `size` bytes.
  bool WaitForMoreThan(std::size_t size, std::chrono::microseconds timeout) const;
  // The terminal's settings as `stty -g` would print them (from the pty's
  // other side, while the program runs or after).
  std::string Settings() const;
  // The same for the terminal as it was made, before the program started.
  std::string SettingsAtStart() const;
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
  // Waits for the end: the shell status (ShellStatus); -1 on timeout, and
  // the program is then killed.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same, but on timeout the program runs on.
  int WaitExit(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  int exit_status_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept to read the settings
  termios modes_at_start_{};
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread reader_;
};

}  // namespace tonekit_test

// Real-terminal test helpers.
#include "real_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace terminal_test {

// Collects standard output only and waits for the command to end. The status is the exit code, or
// -1 when a signal ended the shell.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed: " + command);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int s = pclose(p);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// The condition is tried before the clock is looked at, so even a timeout of zero tests it once.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream ss;
  ss << file.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char name[] = "/tmp/tonekit-terminal-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  // The overload with an error code does not throw when a file cannot be removed, which a
  // destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Sgr(0, 3, 3, false) gives ESC [<0;3;3M; a release differs only in its final m.
std::string Sgr(int code, int column, int row, bool release) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" + std::to_string(row) +
         (release ? "m" : "M");
}

namespace {

// Makes one shell word: a quote inside closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (const char c : bytes) {
    // Without the step through unsigned char, a byte such as 0xC3 could be sign-extended to
    // ffffffc3 and no longer fit two digits.
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += b;
  }
  return out;
}

// Applies the parameters of one SGR sequence to the pen.
void ApplySgr(const std::string& params, PaneCell& pen) {
  std::vector<std::string> p;
  std::string field;
  // The added semicolon closes the last field. Empty fields count as 0, so a bare ESC [m resets
  // the pen like ESC [0m.
  for (char c : params + ";") {
    if (c == ';') {
      p.push_back(field.empty() ? "0" : field);
      field.clear();
    } else {
      field += c;
    }
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = std::stoi(p[i]);
    // Takes a palette or 24-bit colour and moves i past its arguments. In 38;5;196 the 5 would
    // otherwise be read as blink. With too few arguments the target stays as it was.
    auto extended = [&](std::string& target) {
      if (i + 1 < p.size() && p[i + 1] == "5" && i + 2 < p.size()) {
        target = p[i] + ";5;" + p[i + 2];
        i += 2;
      } else if (i + 1 < p.size() && p[i + 1] == "2" && i + 4 < p.size()) {
        target = p[i] + ";2;" + p[i + 2] + ";" + p[i + 3] + ";" + p[i + 4];
        i += 4;
      }
    };
    if (n == 0) {
      pen = PaneCell{};
    } else if (n == 5) {
      pen.blink = true;
    } else if (n == 25) {
      pen.blink = false;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
      pen.fg = p[i];
    } else if (n == 39) {
      pen.fg.clear();
    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
      pen.bg = p[i];
    } else if (n == 49) {
      pen.bg.clear();
    } else if (n == 38) {
      extended(pen.fg);
    } else if (n == 48) {
      extended(pen.bg);
    }
  }
}

}  // namespace

// The pen lives outside the loop, so colours carry over from one row to the next until a sequence
// changes them. A blank line gives an empty row; a last row without a newline is kept if it has
// cells.
PaneGrid ParseCapture(const std::string& capture) {
  PaneGrid grid;
  PaneCell pen;
  std::vector<PaneCell> row;
  for (std::size_t i = 0; i < capture.size();) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      grid.push_back(std::move(row));
      row.clear();
      ++i;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A control sequence runs to its first byte from 0x40 to 0x7E. Only those ending in m change
      // the pen; others are dropped, and an unfinished one ends the parse.
      std::size_t j = i + 2;
      while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7E)) ++j;
      if (j < capture.size() && capture[j] == 'm') ApplySgr(capture.substr(i + 2, j - i - 2), pen);
      i = j + 1;
    } else {
      // The lead byte tells the length of the UTF-8 character: é starts with 0xC3 and takes 2
      // bytes. Each character becomes one cell, however wide it is drawn.
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      PaneCell cell = pen;
      cell.text = capture.substr(i, n);
      row.push_back(cell);
      i += n;
    }
  }
  if (!row.empty()) grid.push_back(std::move(row));
  return grid;
}

Tmux::Tmux(int columns, int rows, const std::string& command) {
  static std::atomic<int> counter{0};
  // Process id and counter give each object a server of its own, so tests running side by side do
  // not share one.
  socket_ = "tonekit-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int status = 0;
  Run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s probe " +
          Quote(command),
      &status);
  if (status != 0) throw std::runtime_error("tmux did not start");
  // The pane stays the size asked for, whatever clients come.
  Run("set-option -g window-size manual");
}

Tmux::~Tmux() { Run("kill-server 2>/dev/null"); }

// The arguments pass through a shell, so callers quote what it would interpret, such as the # of
// tmux formats. The empty configuration keeps the user's own tmux settings out.
std::string Tmux::Run(const std::string& arguments, int* status) const {
  // A UTF-8 locale whatever the caller's, so panes and captures carry UTF-8.
  return Shell(
      "env -u TMUX -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 tmux -L " + socket_ + " -f /dev/null " + arguments,
      status);
}

std::vector<std::string> Tmux::Lines() const {
  std::vector<std::string> lines;
  std::stringstream ss(Run("capture-pane -p -t probe"));
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// Here -e keeps the colour sequences for ParseCapture, and -N keeps trailing spaces, which may
// carry a background colour.
PaneGrid Tmux::Cells() const { return ParseCapture(Run("capture-pane -e -p -N -t probe")); }

std::string Tmux::Modes() const {
  return Run(
      "display-message -p -t probe '#{alternate_on} #{cursor_flag} #{insert_flag} #{keypad_cursor_flag} "
      "#{keypad_flag} #{mouse_all_flag} #{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag} "
      "#{mouse_standard_flag} #{mouse_utf8_flag} #{origin_flag} #{wrap_flag}'");
}

std::pair<int, int> Tmux::Cursor() const {
  const std::string s = Run("display-message -p -t probe '#{cursor_x} #{cursor_y}'");
  std::stringstream ss(s);
  // Stays -1, -1 when tmux prints nothing; real positions count from 0.
  int x = -1, y = -1;
  ss >> x >> y;
  return {x, y};
}

// Sent as hex so that tmux passes the bytes on as they are and does not take a word such as Enter
// for a key name.
void Tmux::Type(const std::string& bytes) const { Run("send-keys -t probe -H " + Hex(bytes)); }

void Tmux::Resize(int columns, int rows) const {
  Run("resize-window -t probe -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

bool Tmux::ScreenContains(const std::string& text) const {
  return Run("capture-pane -p -t probe").find(text) != std::string::npos;
}

// Shared between the object and its reader thread. The mutex guards output; the other fields are
// atomic and read without it.
struct PtyProcess::Shared {
  std::mutex mutex;
  std::string output;
  std::atomic<bool> stop{false};
  std::atomic<long> quiet_polls{0};  // polls that found nothing to read
  std::atomic<bool> reading{true};
};

PtyProcess::PtyProcess(const Options& options) : shared_(std::make_shared<Shared>()) {
  shared_->reading.store(options.reading);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(options.columns);
  ws.ws_row = static_cast<unsigned short>(options.rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  // Taken before the fork, while the program cannot have changed the settings yet.
  tcgetattr(slave_, &modes_at_start_);
  std::vector<std::string> strings = options.argv;
  std::vector<char*> argv;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program gets just these variables and the ones in the options, nothing from the test's own
  // environment. The strings are all in place before pointers to them are taken, since growing the
  // vector could move them.
  std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin", "HOME=/tmp"};
  for (const auto& e : options.env) env_strings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which lets the next call make the slave side the
    // controlling one. A hangup then reaches the program as SIGHUP.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (!options.stderr_path.empty()) {
      const int err = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
    }
    // A copy of the master left open in the program would keep the terminal from hanging up when
    // the reader closes its own.
    close(master_);
    if (slave_ > 2) close(slave_);
    // An ignored signal stays ignored across execve, which is how nohup works too.
    signal(SIGHUP, options.ignore_hangup ? SIG_IGN : SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The reader owns the master side: closing it from here while a read
  // waits on it would not hang the terminal up.
  reader_ = std::thread([fd = master_, shared = shared_, answers = options.answers]() mutable {
    char buffer[4096];
    while (!shared->stop.load()) {
      pollfd p{fd, POLLIN, 0};
      if (!shared->reading.load()) {
        poll(nullptr, 0, 20);  // a terminal that does not read
        // Counted here as well, so that Wait() does not sit out its time limit when reading is
        // switched off.
        ++shared->quiet_polls;
        continue;
      }
      if (poll(&p, 1, 20) <= 0) {
        ++shared->quiet_polls;
        continue;
      }
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->output.append(buffer, static_cast<std::size_t>(n));
        // Searches all output so far, so a question split over two reads is still found. Clearing
        // it afterwards makes the answer go out once.
        for (auto& [asked, answer] : answers) {
          if (asked.empty() || shared->output.find(asked) == std::string::npos) continue;
          [[maybe_unused]] const ssize_t written = write(fd, answer.data(), answer.size());
          asked.clear();
        }
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // EIO: nobody on the other side now
      }
    }
    close(fd);
  });
}

// The program is reaped while the reader still runs, because Wait() watches the reader's polls;
// only then is the terminal closed.
PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  Hangup();
  if (slave_ >= 0) close(slave_);
}

void PtyProcess::Write(const std::string& bytes) const {
  if (master_ >= 0) [[maybe_unused]]
    const ssize_t n = write(master_, bytes.data(), bytes.size());
}

std::string PtyProcess::Output() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->output;
}

std::size_t PtyProcess::OutputSize() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->output.size();
}

// Looks through the output from the very start, so text that was already there before the call
// counts at once.
bool PtyProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout);
}

// Uses the slave side, which this object keeps open, so the settings can still be read after the
// program has ended.
std::string PtyProcess::Settings() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) return "?";
  char s[64];
  std::snprintf(s, sizeof s, "%x:%x:%x:%x:", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
  std::string out = s;
  for (cc_t c : t.c_cc) out += std::to_string(c) + ":";
  return out;
}

termios PtyProcess::Modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void PtyProcess::SetModes(const termios& modes) const { tcsetattr(slave_, TCSANOW, &modes); }

// WNOWAIT leaves the ended program for Wait() to reap. While it runs, waitid succeeds too but
// leaves si_pid at 0. After Wait() the answer is false.
bool PtyProcess::Ended() const {
  siginfo_t info{};
  return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

void PtyProcess::SetReading(bool reading) { shared_->reading.store(reading); }

// A poll without waiting that returns 0 means the terminal takes no more output at the moment.
bool PtyProcess::OutputBlocked() const {
  pollfd p{slave_, POLLOUT, 0};
  return poll(&p, 1, 0) == 0;
}

void PtyProcess::Hangup() {
  if (master_ < 0) return;
  // Only marks the terminal as gone; the reader closes the descriptor, and after the join it is
  // closed. A second call does nothing.
  master_ = -1;
  shared_->stop.store(true);
  if (reader_.joinable()) reader_.join();
}

// Returns the exit code, or 128 plus the signal number, so SIGKILL gives 137. A program that
// outlasts the timeout is killed and gives -1, as does a second call.
int PtyProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  pid_ = -1;
  // What the program wrote last is read before its end is reported.
  const long quiet = shared_->quiet_polls.load();
  // The first empty poll may have begun before the program ended; the second began after it, so
  // nothing was left to read. After a hangup there is no reader to wait for.
  WaitUntil([&] { return shared_->quiet_polls.load() >= quiet + 2 || master_ < 0; }, std::chrono::seconds(2));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace terminal_test

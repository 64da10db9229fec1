// The program on a pseudo-terminal.
#include "pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "environment.h"
#include "shell.h"

namespace tonekit_test {

namespace {

// Runs a program on its own pseudo-terminal, collects what it writes and reports how it ended. The
// constructor opens the terminal, forks the program onto the slave side and starts a reader
// thread, which appends to the output in Shared under its mutex and stamps each chunk with
// SteadyUs. Output, ReadSince and the waits for output look at that text, while Settings and Modes
// ask the slave side, kept open here. A positive pid_ means the child is not yet reaped, and
// master_ turns to -1 once Hangup is called.
std::int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Exit code 3 gives 3, death by SIGKILL (9) gives 137, and a status that is neither gives -1.
int ShellStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

struct PtyProcess::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable grew;
  std::string output;
  std::vector<Arrival> arrivals;
  std::atomic<bool> stop{false};
  std::atomic<long> quiet_polls{0};  // polls that found nothing to read
  std::atomic<bool> reading{true};
};

PtyProcess::PtyProcess(const Options& options) : shared_(std::make_shared<Shared>()) {
  shared_->reading.store(options.reading);
  // Everything the child needs, made before fork: after it only exec.
  std::vector<std::string> strings = options.argv;
  std::vector<char*> argv;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = Overridden(options.base_environment, options.env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(options.columns);
  ws.ws_row = static_cast<unsigned short>(options.rows);

  {
    // Programs start from several threads: no other child may inherit this
    // terminal's sides, or they would outlive the program.
    static std::mutex forking;
    const std::lock_guard<std::mutex> lock(forking);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &modes_at_start_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
      // setsid comes first.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 survive the exec while
      // the original descriptors close.
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      if (!options.stderr_path.empty()) {
        const int err = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
      }
      // An ignored signal stays ignored across exec, so the default is set explicitly in case this
      // process ignores SIGHUP.
      signal(SIGHUP, options.ignore_hangup ? SIG_IGN : SIG_DFL);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  // The reader owns the master side: closing it from here while a read
  // waits on it would not hang the terminal up.
  reader_ = std::thread([fd = master_, shared = shared_, answers = options.answers]() mutable {
    char buffer[65536];
    while (!shared->stop.load()) {
      pollfd p{fd, POLLIN, 0};
      if (!shared->reading.load()) {
        poll(nullptr, 0, 20);  // a terminal that does not read
        ++shared->quiet_polls;
        continue;
      }
      if (poll(&p, 1, 20) <= 0) {
        ++shared->quiet_polls;
        continue;
      }
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        const std::int64_t now = SteadyUs();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->output.append(buffer, static_cast<std::size_t>(n));
        // The end offset counts from the start of all output: chunks of 100 and 20 bytes give 100
        // and 120.
        shared->arrivals.push_back({shared->output.size(), now});
        for (auto& [asked, answer] : answers) {
          // The whole output is searched, so a request split between two reads is still found;
          // clearing asked afterwards makes each answer go out once.
          if (asked.empty() || shared->output.find(asked) == std::string::npos) continue;
          [[maybe_unused]] const ssize_t written = write(fd, answer.data(), answer.size());
          asked.clear();
        }
        shared->grew.notify_all();
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // EIO: nobody on the other side now
      }
    }
    close(fd);
  });
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  Hangup();
  if (slave_ >= 0) close(slave_);
}

void PtyProcess::Write(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
}

void PtyProcess::Signal(int signal_number) const {
  if (pid_ > 0) kill(pid_, signal_number);
}

std::string PtyProcess::Output() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->output;
}

std::size_t PtyProcess::OutputSize() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->output.size();
}

std::size_t PtyProcess::ReadSince(std::size_t from, std::string& into, std::vector<Arrival>& arrivals) const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (from < shared_->output.size()) into.append(shared_->output, from);
  // Finds the first chunk that ends after from: with ends 10, 25 and 40, from 12 gives the last
  // two and from 25 only the last. The returned size is the from for the next call.
  const auto first = std::upper_bound(shared_->arrivals.begin(), shared_->arrivals.end(), from,
                                      [](std::size_t o, const Arrival& a) { return o < a.end; });
  arrivals.insert(arrivals.end(), first, shared_->arrivals.end());
  return shared_->output.size();
}

bool PtyProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout);
}

bool PtyProcess::WaitForMoreThan(std::size_t size, std::chrono::microseconds timeout) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->grew.wait_for(lock, timeout, [&] { return shared_->output.size() > size; });
}

namespace {

std::string Format(const termios& t) {
  char s[64];
  std::snprintf(s, sizeof s, "%x:%x:%x:%x:", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag);
  std::string out = s;
  for (cc_t c : t.c_cc) out += std::to_string(c) + ":";
  return out;
}

}  // namespace

// The ? matches no result of Format, so a failed query never looks like unchanged settings.
std::string PtyProcess::Settings() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0) return "?";
  return Format(t);
}

std::string PtyProcess::SettingsAtStart() const { return Format(modes_at_start_); }

termios PtyProcess::Modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void PtyProcess::SetModes(const termios& modes) const { tcsetattr(slave_, TCSANOW, &modes); }

bool PtyProcess::Ended() const {
  // WNOWAIT leaves the child to be reaped by WaitExit. With WNOHANG, waitid also returns 0 when
  // nothing has ended, leaving si_pid 0, hence the comparison.
  siginfo_t info{};
  return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

void PtyProcess::SetReading(bool reading) { shared_->reading.store(reading); }

bool PtyProcess::OutputBlocked() const {
  // Zero means the slave cannot take more output at once, as when nobody reads the master; an
  // error gives -1 and so false.
  pollfd p{slave_, POLLOUT, 0};
  return poll(&p, 1, 0) == 0;
}

void PtyProcess::Hangup() {
  if (master_ < 0) return;
  master_ = -1;
  shared_->stop.store(true);
  if (reader_.joinable()) reader_.join();
}

int PtyProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exit_status_;
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
  pid_ = -1;
  // What the program wrote last is read before its end is reported.
  const long quiet = shared_->quiet_polls.load();
  WaitUntil([&] { return shared_->quiet_polls.load() >= quiet + 2 || master_ < 0; }, std::chrono::seconds(2));
  exit_status_ = ShellStatus(status);
  return exit_status_;
}

int PtyProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const int status = WaitExit(timeout);
  // WaitExit sets pid_ to -1 once it has reaped the child, so a positive pid_ here means the time
  // ran out. The child is then killed and reaped, and exit_status_ stays as it was.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }
  return status;
}

}  // namespace tonekit_test

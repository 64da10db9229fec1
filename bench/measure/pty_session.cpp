// The program on a pseudo-terminal.
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tonekit_bench {

PtySession::~PtySession() {
  if (pid_ > 0) Kill(SIGKILL);
  if (master_ >= 0) close(master_);
}

bool PtySession::Start(const Launch& launch, std::string& problem) {
  if (access(launch.binary.c_str(), X_OK) != 0) {
    problem = launch.binary + " is not there (not built?)";
    return false;
  }
  audio_file_ = launch.audio_file;
  unlink(audio_file_.c_str());

  // Everything the child needs, made before fork: after it only exec.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  auto set = [&env](const std::string& assignment) {
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(assignment);
  };
  set("SDL_AUDIODRIVER=disk");
  set("SDL_DISKAUDIOFILE=" + launch.audio_file);
  if (!launch.preload.empty()) set("LD_PRELOAD=" + launch.preload);
  for (const std::string& e : launch.environment) set(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {launch.binary};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_col = static_cast<unsigned short>(launch.columns);
  size.ws_row = static_cast<unsigned short>(launch.rows);
  // Sessions start from several threads: no other child may inherit this
  // terminal's master, or it would outlive the session.
  static std::mutex forking;
  const std::lock_guard<std::mutex> lock(forking);
  started_us_ = MonotonicUs();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    problem = std::string("forkpty: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  return true;
}

void PtySession::Pump(std::int64_t timeout_us) {
  const int timeout_ms = static_cast<int>(std::max<std::int64_t>(0, (timeout_us + 999) / 1000));
  if (master_ < 0 || hung_up_) {
    if (timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buffer[65536];
  const std::size_t before = output_.size();
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {  // the program and every copy of its terminal have gone
      hung_up_ = true;
      break;
    }
    const std::int64_t now = MonotonicUs();
    output_.append(buffer, static_cast<std::size_t>(n));
    chunks_.push_back({output_.size(), now});
    last_output_us_ = now;
  }
  // What the program has cost and played by its last output: once for all
  // that this pump read.
  if (output_.size() != before) {
    cpu_at_last_output_ = CpuSeconds();
    audio_at_last_output_ = AudioBytes();
  }
}

bool PtySession::WaitQuiet(std::int64_t quiet_us, std::int64_t max_us) {
  const std::int64_t start = MonotonicUs();
  std::int64_t last = std::max(last_output_us_, start);
  for (;;) {
    const std::int64_t now = MonotonicUs();
    if (now - last >= quiet_us) return true;
    if (now - start >= max_us) return false;
    const std::size_t before = output_.size();
    Pump(std::min(quiet_us - (now - last), max_us - (now - start)));
    if (output_.size() != before) last = last_output_us_;
  }
}

std::int64_t PtySession::WaitFor(std::string_view marker, std::size_t from, std::int64_t max_us) {
  const std::int64_t start = MonotonicUs();
  for (;;) {
    const auto at = output_.find(marker, from);
    if (at != std::string::npos) return ArrivalUs(at + marker.size() - 1);
    const std::int64_t now = MonotonicUs();
    if (now - start >= max_us) return -1;
    Pump(std::min<std::int64_t>(max_us - (now - start), 10'000));
  }
}

std::int64_t PtySession::Send(std::string_view bytes) {
  const std::int64_t at = MonotonicUs();
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  return at;
}

std::int64_t PtySession::ArrivalUs(std::size_t offset) const {
  const auto it = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                   [](std::size_t o, const Chunk& c) { return o < c.end; });
  return it == chunks_.end() ? -1 : it->at_us;
}

double PtySession::CpuSeconds() const {
  if (pid_ <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks: fields count from after its ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::int64_t PtySession::AudioBytes() const {
  struct stat st {};
  if (stat(audio_file_.c_str(), &st) != 0) return 0;
  return st.st_size;
}

int PtySession::Wait(std::int64_t max_us) {
  const std::int64_t start = MonotonicUs();
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (MonotonicUs() - start >= max_us) return -1;
    Pump(5000);  // keep the terminal drained so the program can write
  }
  Pump(0);
  return exit_code_;
}

int PtySession::Finish(std::int64_t max_us) {
  if (pid_ <= 0) return exit_code_;
  Send("\x1b");
  if (const int code = Wait(max_us); code >= 0) return code;
  kill(pid_, SIGTERM);
  if (const int code = Wait(2'000'000); code >= 0) return code;
  return Kill(SIGKILL);
}

int PtySession::Kill(int signal) {
  if (pid_ <= 0) return exit_code_;
  kill(pid_, signal);
  if (const int code = Wait(3'000'000); code >= 0) return code;
  kill(pid_, SIGKILL);
  return Wait(3'000'000);
}

}  // namespace tonekit_bench

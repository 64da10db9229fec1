// Terminal modes, signal handlers and the restore on every way out.
#include "terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/monotonic_clock.h"
#include "platform/sound/speaker_audio.h"

namespace platform::terminal::session {
namespace {

// A text prepared for a signal handler: fixed storage, no allocation.
template <std::size_t N>
struct Fixed {
  char bytes[N] = {};
  std::size_t length = 0;
  void Set(std::string_view s) {
    length = s.size() < N ? s.size() : N;
    std::memcpy(bytes, s.data(), length);
  }
};

struct State {
  bool active = false;
  int in_fd = 0, out_fd = 1;
  int err_fd = 2;
  bool own_err_fd = false;  // err_fd is ours to close
  int wake_read = -1, wake_write = -1;
  SpeakerAudio* audio = nullptr;

  termios saved{};
  bool have_saved = false;  // the terminal's modes could be read
  std::atomic<bool> taken{false};
  std::atomic<bool> writing{false};

  // Double-buffered so a handler never sees a half-built sequence.
  std::array<Fixed<256>, 2> restore;
  std::atomic<int> restore_index{0};

  std::atomic<bool> break_requested{false};
  std::atomic<std::int64_t> break_since_us{0};
  std::atomic<bool> resized{false};
  std::atomic<bool> continued{false};

  Fixed<2048> no_sound;
  std::atomic<bool> speaker_used{false};
  std::atomic<bool> no_sound_written{false};

  bool signals_taken = false;
  std::atomic<std::int64_t> exit_deadline_us{0};  // 0 until the end begins

  std::terminate_handler previous_terminate = nullptr;
};

// Constant-initialized: a host may be made before main, from another unit.
constinit State state;

constexpr std::array<int, 4> kEndingSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SavedAction {
  int signal;
  struct sigaction action;
  bool replaced;
};
// The ending and fatal signals, and SIGWINCH, SIGCONT, SIGTSTP, SIGPIPE.
constinit std::array<SavedAction, kEndingSignals.size() + kFatalSignals.size() + 4> saved_actions{};
std::size_t saved_count = 0;

// Room for the handler of a stack overflow.
alignas(16) char alternate_stack[64 * 1024];

void Wake() {
  if (state.wake_write < 0) return;
  const char byte = 1;
  const int saved_errno = errno;
  [[maybe_unused]] const ssize_t n = write(state.wake_write, &byte, 1);  // a full pipe wakes anyway
  errno = saved_errno;
}

termios RawModes(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;  // reads return at once with what is there
  t.c_cc[VTIME] = 0;
  return t;
}

// The restore proper; async-signal-safe. A control sequence the
// interrupted code may have been writing is ended first. The bytes get
// until deadline_us; the modes go back whether the terminal reads or not
// (at once, not after the output has drained, which a terminal that does
// not read would never let happen).
void RestoreNow(std::int64_t deadline_us) {
  if (!state.taken.exchange(false)) return;
  if (state.writing.load()) WriteWithin(state.out_fd, "\x18", 1, deadline_us);
  const Fixed<256>& r = state.restore[static_cast<std::size_t>(state.restore_index.load())];
  WriteWithin(state.out_fd, r.bytes, r.length, deadline_us);
  if (state.have_saved) {
    tcsetattr(state.in_fd, TCSANOW, &state.saved);
    tcflush(state.in_fd, TCIFLUSH);
  }
}

void SilenceNow() {
  if (state.audio != nullptr) state.audio->SilenceNow();
}

// Everything before the process dies of a signal; async-signal-safe.
void RestoreForDeath() {
  RestoreNow(ExitDeadline());
  SilenceNow();
  WriteNoSoundLine();
}

void Reraise(int signal_number) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal_number, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

void OnEndingSignal(int signal_number) {
  RestoreForDeath();
  Reraise(signal_number);
}

void OnFatalSignal(int signal_number) {
  // SA_RESETHAND has put the default action back; re-raising (or returning
  // to the faulting instruction) ends the process with the signal.
  RestoreForDeath();
  Reraise(signal_number);
}

void OnInterrupt(int) {
  const int saved_errno = errno;
  if (BreakIgnoredFor(1'000'000)) EndNow(255, "^C\n");
  RequestBreak();
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  state.resized.store(true);
  Wake();
}

// Raw mode again after a continue. The modes to restore stay those found
// at TakeOver: whatever the terminal has now may be our own raw modes (after
// SIGSTOP, which we never see) or a shell's.
void TakeBack() {
  if (state.have_saved) {
    const termios raw = RawModes(state.saved);
    tcsetattr(state.in_fd, TCSANOW, &raw);
  }
  state.taken.store(true);
  state.continued.store(true);
  state.resized.store(true);
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (state.taken.load()) TakeBack();
  state.resized.store(true);
  Wake();
  errno = saved_errno;
}

void OnStop(int) {
  const int saved_errno = errno;
  const bool was_taken = state.taken.load();
  RestoreNow(MonotonicUs() + kExitWriteUs);
  // Stop for real with the default action, and come back here on SIGCONT.
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  if (was_taken) TakeBack();
  Wake();
  errno = saved_errno;
}

void OnTerminate() {
  RestoreForDeath();
  if (state.previous_terminate != nullptr) state.previous_terminate();
  std::abort();
}

void OnExit() { RestoreNow(ExitDeadline()); }

void Install(int signal_number, void (*handler)(int), int flags, bool keep_ignored) {
  struct sigaction old {};
  sigaction(signal_number, nullptr, &old);
  SavedAction& saved = saved_actions[saved_count++];
  saved.signal = signal_number;
  saved.action = old;
  saved.replaced = false;
  // A signal ignored by whoever started us (nohup, a background job) stays
  // ignored.
  if (keep_ignored && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(signal_number, &sa, nullptr);
  saved.replaced = true;
}

}  // namespace

bool WriteWithin(int fd, const char* bytes, std::size_t length, std::int64_t deadline_us) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const std::int64_t left_us = deadline_us - MonotonicUs();
    if (left_us <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, static_cast<int>((left_us + 999) / 1000));
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) return false;
  }
  return true;
}

int OpenNonBlocking(int fd) {
  if (isatty(fd) != 1) return -1;
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (const int own = open(path, kFlags); own >= 0) return own;
  char name[256];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  return open(name, kFlags);
}

std::int64_t ExitDeadline() {
  std::int64_t deadline = state.exit_deadline_us.load();
  if (deadline != 0) return deadline;
  const std::int64_t mine = MonotonicUs() + kExitWriteUs;
  return state.exit_deadline_us.compare_exchange_strong(deadline, mine) ? mine : deadline;
}

bool WriteAll(int fd, const char* bytes, std::size_t length) {
  int stalls = 0;
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      stalls = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the terminal non-blocking: wait until it takes more.
      pollfd p{fd, POLLOUT, 0};
      const int r = poll(&p, 1, 1000);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        if (r == 0 && ++stalls < 30) continue;
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

void Begin(int in_fd, int out_fd, SpeakerAudio* audio, bool take_signals) {
  state.in_fd = in_fd;
  state.out_fd = out_fd;
  state.audio = audio;
  state.taken.store(false);
  state.have_saved = false;
  state.break_requested.store(false);
  state.resized.store(false);
  state.continued.store(false);
  state.speaker_used.store(false);
  state.no_sound_written.store(false);
  state.no_sound.length = 0;
  state.restore[0].length = state.restore[1].length = 0;
  state.exit_deadline_us.store(0);
  int own_err = OpenNonBlocking(STDERR_FILENO);
  // Else a descriptor of its own all the same: the sound device's open
  // mutes descriptor 2 while it runs, and what we say must not be lost.
  if (own_err < 0) own_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  state.err_fd = own_err >= 0 ? own_err : STDERR_FILENO;
  state.own_err_fd = own_err >= 0;

  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    state.wake_read = fds[0];
    state.wake_write = fds[1];
  }

  saved_count = 0;
  state.signals_taken = take_signals;
  if (take_signals) {
    static bool alternate_stack_set = false;
    if (!alternate_stack_set) {
      stack_t current{};
      if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ss{};
        ss.ss_sp = alternate_stack;
        ss.ss_size = sizeof alternate_stack;
        sigaltstack(&ss, nullptr);
      }
      alternate_stack_set = true;
    }

    for (int s : kEndingSignals) Install(s, s == SIGINT ? OnInterrupt : OnEndingSignal, 0, true);
    for (int s : kFatalSignals)
      Install(s, OnFatalSignal, static_cast<int>(SA_ONSTACK | SA_RESETHAND | SA_NODEFER), false);
    Install(SIGWINCH, OnResize, SA_RESTART, false);
    Install(SIGCONT, OnContinue, SA_RESTART, false);
    Install(SIGTSTP, OnStop, SA_RESTART, true);
    // A closed pipe or terminal shows up as EPIPE from write, not as death.
    Install(SIGPIPE, SIG_IGN, 0, false);

    state.previous_terminate = std::set_terminate(OnTerminate);
  }
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(OnExit);
    exit_hook = true;
  }
  state.active = true;
}

void End() {
  if (!state.active) return;
  RestoreNow(ExitDeadline());
  for (std::size_t i = 0; i < saved_count; ++i)
    if (saved_actions[i].replaced) sigaction(saved_actions[i].signal, &saved_actions[i].action, nullptr);
  saved_count = 0;
  if (state.signals_taken) std::set_terminate(state.previous_terminate);
  if (state.wake_read >= 0) close(state.wake_read);
  if (state.wake_write >= 0) close(state.wake_write);
  state.wake_read = state.wake_write = -1;
  if (state.own_err_fd) close(state.err_fd);
  state.err_fd = STDERR_FILENO;
  state.own_err_fd = false;
  state.audio = nullptr;
  state.active = false;
}

int WakeFd() { return state.wake_read; }

void DrainWake() {
  char buffer[64];
  while (state.wake_read >= 0 && read(state.wake_read, buffer, sizeof buffer) > 0) {
  }
}

bool TakeOver() {
  // Taken before anything changes, so a signal from here on restores; the
  // screen's modes are ours even where the line settings cannot be read.
  state.taken.store(true);
  termios saved{};
  state.have_saved = tcgetattr(state.in_fd, &saved) == 0;
  if (!state.have_saved) return false;
  state.saved = saved;
  const termios raw = RawModes(saved);
  return tcsetattr(state.in_fd, TCSANOW, &raw) == 0;
}

bool TakenOver() { return state.taken.load(); }

void SetRestoreBytes(std::string_view bytes) {
  const int next = 1 - state.restore_index.load();
  state.restore[static_cast<std::size_t>(next)].Set(bytes);
  state.restore_index.store(next);
}

void Restore() { RestoreNow(ExitDeadline()); }

void SetWriting(bool writing) { state.writing.store(writing); }

void RequestBreak() {
  if (!state.break_requested.exchange(true)) state.break_since_us.store(MonotonicUs());
}

bool BreakRequested() { return state.break_requested.load(); }

bool BreakIgnoredFor(std::int64_t us) {
  return state.break_requested.load() && MonotonicUs() - state.break_since_us.load() >= us;
}

bool TakeResized() { return state.resized.exchange(false); }
bool TakeContinued() { return state.continued.exchange(false); }

void SetNoSoundLine(std::string_view line) { state.no_sound.Set(line); }
void SpeakerUsed() { state.speaker_used.store(true); }

void WriteNoSoundLine() {
  if (!state.speaker_used.load() || state.no_sound.length == 0) return;
  if (state.no_sound_written.exchange(true)) return;
  WriteWithin(state.err_fd, state.no_sound.bytes, state.no_sound.length, ExitDeadline());
}

void WriteError(std::string_view line) {
  WriteWithin(state.err_fd, line.data(), line.size(), ExitDeadline());
}

void EndNow(int exit_code, std::string_view text) {
  const std::int64_t deadline = ExitDeadline();
  const bool had_terminal = state.taken.load();
  RestoreNow(deadline);
  SilenceNow();
  if (had_terminal) WriteWithin(state.out_fd, text.data(), text.size(), deadline);
  WriteNoSoundLine();
  _exit(exit_code);
}

}  // namespace platform::terminal::session

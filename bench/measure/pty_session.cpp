// The program on a pseudo-terminal.
#include "pty_session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "environment.h"
#include "shell.h"

namespace tonekit_bench {

// Runs one program on a pseudo-terminal and gathers its output with arrival times, CPU use and
// audio file size. Output reaches output_ and chunks_ only through Pump, which WaitQuiet, WaitFor
// and Wait call, so a caller that does none of these sees nothing new. A pid_ above 0 marks a
// running program; Wait sets it to -1 once the exit is seen, and later calls to end the program
// return the stored exit_code_. A session destroyed while its program runs kills it.
PtySession::~PtySession() {
  if (pid_ > 0) Kill(SIGKILL);
}

bool PtySession::Start(const Launch& launch, std::string& problem) {
  if (access(launch.binary.c_str(), X_OK) != 0) {
    problem = launch.binary + " is not there (not built?)";
    return false;
  }
  audio_file_ = launch.audio_file;
  // A file left from an earlier run would otherwise be counted by AudioBytes before the program
  // opens its own.
  unlink(audio_file_.c_str());

  tonekit_test::PtyProcess::Options options;
  options.argv = {launch.binary};
  options.argv.insert(options.argv.end(), launch.arguments.begin(), launch.arguments.end());
  options.base_environment = tonekit_test::ProcessEnvironment();
  options.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + launch.audio_file};
  if (!launch.preload.empty()) options.env.push_back("LD_PRELOAD=" + launch.preload);
  options.env.insert(options.env.end(), launch.environment.begin(), launch.environment.end());
  options.columns = launch.columns;
  options.rows = launch.rows;
  // Read before the launch, so times measured from it include creating the process.
  started_us_ = MonotonicUs();
  try {
    process_ = std::make_unique<tonekit_test::PtyProcess>(options);
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  pid_ = process_->pid();
  return true;
}

void PtySession::Pump(std::int64_t timeout_us) {
  const std::size_t before = output_.size();
  // The process's reader stamps each piece with the steady clock, which is
  // CLOCK_MONOTONIC as MonotonicUs reads it.
  if (process_ == nullptr || !process_->WaitForMoreThan(before, std::chrono::microseconds(timeout_us))) {
    // With no process there is nothing to wait on; sleeping keeps the loops in WaitQuiet and
    // WaitFor from spinning.
    if (process_ == nullptr && timeout_us > 0) usleep(static_cast<useconds_t>(timeout_us));
    return;
  }
  process_->ReadSince(before, output_, chunks_);
  last_output_us_ = chunks_.back().at_us;
  // What the program has cost and played by its last output: once for all
  // that this pump took.
  cpu_at_last_output_ = CpuSeconds();
  audio_at_last_output_ = AudioBytes();
}

bool PtySession::WaitQuiet(std::int64_t quiet_us, std::int64_t max_us) {
  const std::int64_t start = MonotonicUs();
  // Output taken long before the call does not count as quiet already: with the last byte 2 s old
  // and quiet_us at 500 ms, this still waits 500 ms.
  std::int64_t last = std::max(last_output_us_, start);
  for (;;) {
    const std::int64_t now = MonotonicUs();
    if (now - last >= quiet_us) return true;
    if (now - start >= max_us) return false;
    const std::size_t before = output_.size();
    // Wakes at whichever limit comes first: 100 ms into a 300 ms pause it waits 200 ms, or less if
    // max_us runs out sooner.
    Pump(std::min(quiet_us - (now - last), max_us - (now - start)));
    if (output_.size() != before) last = last_output_us_;
  }
}

std::int64_t PtySession::WaitFor(std::string_view marker, std::size_t from, std::int64_t max_us) {
  const std::int64_t start = MonotonicUs();
  for (;;) {
    const auto at = output_.find(marker, from);
    // The marker's last byte decides: 3 bytes found at 10 give the arrival of byte 12, even when
    // they came in separate reads.
    if (at != std::string::npos) return ArrivalUs(at + marker.size() - 1);
    const std::int64_t now = MonotonicUs();
    if (now - start >= max_us) return -1;
    Pump(std::min<std::int64_t>(max_us - (now - start), 10'000));
  }
}

std::int64_t PtySession::Send(std::string_view bytes) {
  const std::int64_t at = MonotonicUs();
  if (process_ != nullptr) process_->Write(std::string(bytes));
  return at;
}

std::int64_t PtySession::ArrivalUs(std::size_t offset) const {
  // Each piece's end is the offset just past it, so with ends 10 and 25, byte 9 is in the first,
  // byte 10 in the second, and byte 25 has not arrived (-1).
  const auto it =
      std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                       [](std::size_t o, const tonekit_test::PtyProcess::Arrival& c) { return o < c.end; });
  return it == chunks_.end() ? -1 : it->at_us;
}

double PtySession::CpuSeconds() const {
  if (pid_ <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks: fields count from after its ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips the ')' and the blank after it, so the first field read is number 3; user and system
  // time are 14 and 15, in clock ticks.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::int64_t PtySession::AudioBytes() const { return tonekit_test::FileSize(audio_file_); }

int PtySession::Wait(std::int64_t max_us) {
  if (pid_ <= 0) return exit_code_;
  // The process's reader keeps the terminal drained meanwhile, so the
  // program can write.
  const int code = process_->WaitExit(std::chrono::milliseconds((max_us + 999) / 1000));
  if (process_->pid() > 0) return -1;  // still running
  // Cleared so that no later signal goes to a process number the system may have given to another
  // program.
  pid_ = -1;
  exit_code_ = code;
  Pump(0);
  return exit_code_;
}

// Each step runs only if the one before left the program running. max_us bounds the wait after Esc
// alone; the signals can add 2 s and then twice 3 s.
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
  // The first signal may be caught or ignored, SIGKILL cannot; the result is still -1 if no exit
  // is seen in time.
  kill(pid_, SIGKILL);
  return Wait(3'000'000);
}

}  // namespace tonekit_bench

// A program run on a pseudo-terminal of its own (the tests' PtyProcess), as
// a user's terminal would run it: what it writes, when each byte arrived,
// what it costs in CPU, and what its audio device has taken so far.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/monotonic_clock.h"
#include "pty_process.h"

namespace tonekit_bench {

// The clock the terminal host reads.
using platform::MonotonicUs;

struct Launch {
  std::string binary;
  std::vector<std::string> arguments;    // after the program's name
  std::vector<std::string> environment;  // NAME=value, on top of this process's own
  std::string audio_file;                // SDL_DISKAUDIOFILE
  std::string preload;                   // LD_PRELOAD, when not empty
  int columns = 80, rows = 25;
};

class PtySession {
 public:
  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; false (and why) when it cannot be started.
  bool Start(const Launch& launch, std::string& problem);
  pid_t Pid() const { return pid_; }
  std::int64_t StartedUs() const { return started_us_; }

  // Takes what has arrived, waiting at most timeout_us for the first byte.
  void Pump(std::int64_t timeout_us);
  // Pumps until the terminal has been quiet for quiet_us; false after
  // max_us without such a pause.
  bool WaitQuiet(std::int64_t quiet_us, std::int64_t max_us);
  // Pumps until `marker` appears in the output after byte `from`; the
  // arrival time of the read that completed it, or -1 after max_us.
  std::int64_t WaitFor(std::string_view marker, std::size_t from, std::int64_t max_us);

  // Writes bytes as the terminal would send them; the time just before.
  std::int64_t Send(std::string_view bytes);

  const std::string& Output() const { return output_; }
  // When the byte at `offset` arrived.
  std::int64_t ArrivalUs(std::size_t offset) const;
  std::int64_t LastOutputUs() const { return last_output_us_; }

  // CPU time (user and system, all threads) in seconds, from /proc.
  double CpuSeconds() const;
  double CpuSecondsAtLastOutput() const { return cpu_at_last_output_; }

  // Bytes of the audio file so far.
  std::int64_t AudioBytes() const;
  std::int64_t AudioBytesAtLastOutput() const { return audio_at_last_output_; }
  const std::string& AudioFile() const { return audio_file_; }

  // Sends Esc and waits for the program to end; SIGTERM, then SIGKILL, if
  // it does not. The exit code, or 128 + signal.
  int Finish(std::int64_t max_us);
  // Ends it with a signal at once.
  int Kill(int signal);
  bool Running() const { return pid_ > 0; }

 private:
  int Wait(std::int64_t max_us);

  std::unique_ptr<tonekit_test::PtyProcess> process_;
  pid_t pid_ = -1;
  std::int64_t started_us_ = 0;
  // What the process has read, taken at each pump.
  std::string output_;
  std::vector<tonekit_test::PtyProcess::Arrival> chunks_;
  std::int64_t last_output_us_ = 0;
  double cpu_at_last_output_ = 0;
  std::int64_t audio_at_last_output_ = 0;
  std::string audio_file_;
  int exit_code_ = -1;
};

}  // namespace tonekit_bench

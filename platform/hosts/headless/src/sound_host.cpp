// The sound host: the speaker and the program clock the terminal host also
// plays on, without a screen or keyboard.
#include "platform/sound_host.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <stdexcept>

#include "platform/runtime.h"
#include "platform/sound/program_clock.h"
#include "platform/sound/speaker_audio.h"

namespace platform {
namespace {

std::atomic<bool> interrupted{false};
// The one host's speaker, for the signal handler.
std::atomic<sound::SpeakerAudio*> signal_audio{nullptr};

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  if (sound::SpeakerAudio* audio = signal_audio.load()) audio->SilenceNow();
}

// The ways out a handler can still act on: the real PC speaker would go on
// sounding after the process.
constexpr std::array kEndingSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV,
                                       SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

// Installed with SA_RESETHAND | SA_NODEFER: the raise ends the process as the
// signal would have.
extern "C" void OnEndingSignal(int signal_number) {
  if (sound::SpeakerAudio* audio = signal_audio.load()) audio->SilenceNow();
  raise(signal_number);
}

class SoundHostImpl final : public SoundHost {
 public:
  explicit SoundHostImpl(const sound::SoundSettings& settings) : audio_(settings) {
    if (signal_audio.exchange(&audio_) != nullptr) throw std::logic_error("one sound host per process");
    opened_ = audio_.Open();
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a sleep ends at the signal.
    sigaction(SIGINT, &action, &old_interrupt_);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      struct sigaction ending {};
      sigaction(kEndingSignals[i], nullptr, &old_ending_[i]);
      if (old_ending_[i].sa_handler == SIG_IGN) continue;  // ignored stays ignored
      ending.sa_handler = OnEndingSignal;
      sigemptyset(&ending.sa_mask);
      ending.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigaction(kEndingSignals[i], &ending, nullptr);
    }
  }

  ~SoundHostImpl() override {
    Shutdown(0);
    sigaction(SIGINT, &old_interrupt_, nullptr);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &old_ending_[i], nullptr);
    signal_audio.store(nullptr);
  }

  std::string PcSpeakerFailure() const override { return audio_.PcSpeakerFailure(); }
  std::vector<std::string> Notices() const override { return audio_.Notices(); }

  std::string FailureReason() const override {
    if (const sound::OpenFailure* failed = sound::Failed(opened_))
      return failed->reason.empty() ? "no sound device" : failed->reason;
    return failure_at_close_.empty() ? audio_.FailureReason() : failure_at_close_;
  }

  bool Interrupted() const override { return interrupted.load(); }

  bool MouseDriverInstalled() override { return false; }
  std::int64_t NowUs() override { return audio_.NowUs(); }

  void SleepUntil(std::int64_t deadline_us) override {
    std::int64_t last = -1;
    for (;;) {
      if (interrupted.load()) Halt(kInterruptExitCode);
      const std::int64_t now = audio_.NowUs();
      // Early on the sound card: the changes after the wait are still
      // placed at their time.
      const std::int64_t wait = sound::SleepStepUs(now, deadline_us - audio_.WakeEarlyUs(), last);
      if (wait == 0) return;
      last = now;
      const timespec step{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000 * 1000)};
      nanosleep(&step, nullptr);
    }
  }

  void WaitForInput(std::int64_t timeout_us) override { SleepUntil(NowUs() + timeout_us); }
  void PumpInput(InputSink&) override {}
  bool BreakRequested() override { return false; }
  bool Present(const Display&) override { return true; }

  bool ConsoleOutput(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    speaker_on_ = on;
    audio_.SpeakerChanged(at_us, on, divisor);
  }

  void Shutdown(int exit_code) override {
    if (shut_down_) return;
    shut_down_ = true;
    // Interrupted: cut the sound now rather than play out what is queued.
    if (exit_code == kInterruptExitCode || speaker_on_) audio_.SilenceNow();
    if (!sound::Failed(opened_)) failure_at_close_ = audio_.FailureReason();
    audio_.Close();
  }

 private:
  sound::SpeakerAudio audio_;
  sound::OpenResult opened_ = sound::OpenFailure{};
  bool speaker_on_ = false;
  bool shut_down_ = false;
  std::string failure_at_close_;
  struct sigaction old_interrupt_ {};
  std::array<struct sigaction, kEndingSignals.size()> old_ending_{};
};

}  // namespace

std::unique_ptr<SoundHost> MakeSoundHost(const sound::SoundSettings& settings) {
  return std::make_unique<SoundHostImpl>(settings);
}

}  // namespace platform

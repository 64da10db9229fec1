// The naive baselines as decorators of the terminal host (and, for drawing,
// the terminal host with another way of making frames).
#include "naive_hosts.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/emulated_pc.h"
#include "platform/monotonic_clock.h"
#include "terminal_host_frames.h"

namespace tonekit_bench {
namespace {

using platform::Display;
using platform::Host;
using platform::InputSink;

// Passes every call to the host it wraps; a baseline overrides what it
// changes.
class ForwardingHost : public Host {
 public:
  explicit ForwardingHost(std::unique_ptr<Host> inner) : inner_(std::move(inner)) {}
  bool MouseDriverInstalled() override { return inner_->MouseDriverInstalled(); }
  std::int64_t NowUs() override { return inner_->NowUs(); }
  void SleepUntil(std::int64_t deadline_us) override { inner_->SleepUntil(deadline_us); }
  void WaitForInput(std::int64_t timeout_us) override { inner_->WaitForInput(timeout_us); }
  void PumpInput(InputSink& sink) override { inner_->PumpInput(sink); }
  bool BreakRequested() override { return inner_->BreakRequested(); }
  bool Present(const Display& display) override { return inner_->Present(display); }
  bool ConsoleOutput(std::string_view text) override { return inner_->ConsoleOutput(text); }
  void ErrorOutput(std::string_view line) override { inner_->ErrorOutput(line); }
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    inner_->SpeakerChanged(at_us, on, divisor);
  }
  void Shutdown(int exit_code) override { inner_->Shutdown(exit_code); }

 protected:
  Host& Inner() { return *inner_; }

 private:
  std::unique_ptr<Host> inner_;
};

std::string WholeScreen(platform::terminal::ScreenRenderer& renderer, const Display& display) {
  renderer.Invalidate();
  return renderer.Frame(display);
}

class NaiveWait final : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  // A wait for no time reads the input and returns: spun on, it is a busy
  // wait that still reads the keyboard.
  void SleepUntil(std::int64_t deadline_us) override {
    while (Inner().NowUs() < deadline_us) Inner().WaitForInput(0);
  }
  void WaitForInput(std::int64_t timeout_us) override {
    static_cast<void>(timeout_us);
    Inner().WaitForInput(0);
  }
};

class NaiveTiming final : public ForwardingHost {
 public:
  // start_us: when the wrapped host began to be made, where its sound
  // card's clock starts.
  NaiveTiming(std::int64_t start_us, std::unique_ptr<Host> inner)
      : ForwardingHost(std::move(inner)), start_us_(start_us) {}
  std::int64_t NowUs() override { return platform::MonotonicUs() - start_us_; }
  // The wait's deadline is the program's time plus its length; the length
  // is slept from now, whatever time went by since the last one.
  void SleepUntil(std::int64_t deadline_us) override {
    std::this_thread::sleep_for(std::chrono::microseconds(deadline_us - platform::pc::TimelineUs()));
  }
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    static_cast<void>(at_us);
    Inner().SpeakerChanged(NowUs(), on, divisor);
  }

 private:
  const std::int64_t start_us_;
};

}  // namespace

std::unique_ptr<Host> NaiveRenderHost(platform::KeyboardInput keyboard) {
  return platform::terminal::MakeTerminalHost(keyboard, {}, WholeScreen);
}

std::unique_ptr<Host> NaiveWaitHost(platform::KeyboardInput keyboard) {
  return std::make_unique<NaiveWait>(platform::MakeTerminalHost(keyboard));
}

std::unique_ptr<Host> NaiveTimingHost(platform::KeyboardInput keyboard) {
  const std::int64_t start_us = platform::MonotonicUs();
  return std::make_unique<NaiveTiming>(start_us, platform::MakeTerminalHost(keyboard));
}

}  // namespace tonekit_bench

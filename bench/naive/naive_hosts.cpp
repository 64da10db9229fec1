// The naive baselines as decorators of the terminal host (and, for drawing,
// the terminal host with another way of making frames).
#include "naive_hosts.h"

#include <chrono>
#include <thread>
#include <utility>

#include "forwarding_host.h"
#include "platform/emulated_pc.h"
#include "platform/monotonic_clock.h"
#include "terminal_host_frames.h"

namespace tonekit_bench {
namespace {

using platform::Display;
using platform::Host;
using tonekit_test::ForwardingHost;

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

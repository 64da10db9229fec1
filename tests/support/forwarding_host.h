// A test host that hands every call to another host, so that a host made
// for one test overrides only what it changes (and calls the base for the
// rest of what it does).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/host.h"

namespace tonekit_test {

class ForwardingHost : public platform::Host {
 public:
  explicit ForwardingHost(platform::Host& inner) : inner_(&inner) {}
  // Owning the host it forwards to.
  explicit ForwardingHost(std::unique_ptr<platform::Host> inner)
      : owned_(std::move(inner)), inner_(owned_.get()) {}

  bool MouseDriverInstalled() override { return inner_->MouseDriverInstalled(); }
  std::int64_t NowUs() override { return inner_->NowUs(); }
  void SleepUntil(std::int64_t deadline_us) override { inner_->SleepUntil(deadline_us); }
  void WaitForInput(std::int64_t timeout_us) override { inner_->WaitForInput(timeout_us); }
  void PumpInput(platform::InputSink& sink) override { inner_->PumpInput(sink); }
  bool BreakRequested() override { return inner_->BreakRequested(); }
  bool Present(const platform::Display& display) override { return inner_->Present(display); }
  bool ConsoleOutput(std::string_view text) override { return inner_->ConsoleOutput(text); }
  void ErrorOutput(std::string_view line) override { inner_->ErrorOutput(line); }
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    inner_->SpeakerChanged(at_us, on, divisor);
  }
  void Shutdown(int exit_code) override { inner_->Shutdown(exit_code); }

 protected:
  platform::Host& Inner() { return *inner_; }

 private:
  std::unique_ptr<platform::Host> owned_;
  platform::Host* inner_;
};

namespace detail {
template <class InnerHost>
struct HeldInner {
  InnerHost inner;
};
}  // namespace detail

// The same around a host of its own, `inner` (made before the forwarding
// starts, so the test can script it and read it back).
template <class InnerHost>
class ForwardingTo : public detail::HeldInner<InnerHost>, public ForwardingHost {
 public:
  ForwardingTo() : ForwardingHost(this->inner) {}
  ForwardingTo(const ForwardingTo&) = delete;
  ForwardingTo& operator=(const ForwardingTo&) = delete;
};

}  // namespace tonekit_test

// Timer channel 2 and the speaker gate, and the millisecond delay.
#include "platform/speaker.h"

#include "pc_lock.h"
#include "pc_state.h"

namespace platform {

using detail::Pc;

void SpeakerOn(std::uint16_t frequency_hz) {
  const detail::PcLock lock;
  if (frequency_hz < kLowestToneHz) return;
  auto& pc = Pc();
  const auto divisor = static_cast<std::uint16_t>(kDivisorDividend / frequency_hz);
  if (pc.speaker_gate && pc.timer_divisor == divisor) return;
  pc.timer_divisor = divisor;
  pc.speaker_gate = true;
  pc.idle_polls = 0;
  if (pc.host != nullptr) pc.host->SpeakerChanged(detail::ProgramNow(), true, divisor);
}

void SpeakerOff() {
  const detail::PcLock lock;
  auto& pc = Pc();
  if (!pc.speaker_gate) return;
  pc.speaker_gate = false;
  if (pc.host != nullptr) pc.host->SpeakerChanged(detail::ProgramNow(), false, pc.timer_divisor);
}

void WaitMs(std::uint16_t duration_ms) {
  const detail::PcLock lock;
  auto& pc = Pc();
  detail::Flush();
  pc.idle_polls = 0;
  if (duration_ms == 0 || pc.host == nullptr) return;
  // The deadline counts from the previous one, so consecutive waits add up
  // exactly whatever the time spent between them.
  const std::int64_t deadline = detail::ProgramNow() + std::int64_t{duration_ms} * 1000;
  pc.host->SleepUntil(deadline);
  pc.timeline_us = deadline;
  detail::PumpAfterWait();
}

}  // namespace platform

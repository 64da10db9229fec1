// A speaker outside the sound card, as the host holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::sound {

// A speaker that sounds the moment it is told: it has no clock of its own,
// so the host keeps the time (on the wall clock, with absolute deadlines)
// and tells it each change when it is due.
class SpeakerDevice {
 public:
  // Silences the speaker.
  virtual ~SpeakerDevice() = default;

  // The speaker gate or timer channel 2's divisor (0 counts as 65536)
  // changed: takes effect at once.
  virtual void SpeakerChanged(bool on, std::uint16_t divisor) = 0;
  // Silences the speaker at once; async-signal-safe, for the host's signal
  // handlers and exit paths. Nothing can after SIGKILL: a tone sounding then
  // goes on until something sets the speaker again (the next open does).
  virtual void SilenceNow() = 0;
  // What the user should be told, each line once (a tone the device cannot
  // play, a write that failed); the host prints them.
  virtual std::vector<std::string> Notices() const = 0;
};

// Opening a device gives the device, or the reason there is none.
struct OpenedSpeaker {
  std::unique_ptr<SpeakerDevice> device;
  std::string reason;  // one line, empty when there is a device
};

}  // namespace platform::sound

// The emulated speaker on the sound card (SDL2) or on the machine's real PC
// speaker, and the program clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/sound/sound_settings.h"

namespace platform::sound {

// Where the speaker plays once open.
enum class Output { kSoundCard, kPcSpeaker };
// Why it plays nowhere: one line, for stderr (as FailureReason says it).
struct OpenFailure {
  std::string reason;
};
// Opening gives where the speaker plays, or why it plays nowhere; then the
// program runs silent on the wall clock.
using OpenResult = std::variant<Output, OpenFailure>;

// The reason, or nullptr when the open gave a device.
inline const OpenFailure* Failed(const OpenResult& opened) { return std::get_if<OpenFailure>(&opened); }

class SpeakerAudio {
 public:
  // The sound card's volume and tone, and whether the real PC speaker
  // plays instead, as the settings say.
  explicit SpeakerAudio(const sound::SoundSettings& settings = {});
  ~SpeakerAudio();
  SpeakerAudio(const SpeakerAudio&) = delete;
  SpeakerAudio& operator=(const SpeakerAudio&) = delete;

  // Opens the device SDL's own settings choose (SDL_AUDIODRIVER, AUDIODEV):
  // 48 kHz, 240 frames (5 ms) a buffer. An OpenFailure when there is none,
  // when it is SDL's dummy driver (which plays nothing), or when it has not
  // opened within 1 s: the open runs on a thread of its own, and a device that
  // opens later is closed again there.
  //
  // With the PC speaker chosen, it is opened instead, and the program clock
  // is the wall clock; when it cannot be opened, the sound card plays and
  // PcSpeakerFailure says why. Open is StartOpen, then WaitOpen.
  OpenResult Open();
  // Starts the open and returns at once; until WaitOpen the program clock
  // is the wall clock and speaker changes go nowhere.
  void StartOpen();
  // Waits for the open to finish, fail or time out (1 s after StartOpen) and
  // starts the device. The wait is no program time: the clock goes on from
  // its last reading, so a change made just before sounds whole. At once
  // when there is no open under way.
  OpenResult WaitOpen();
  // Why the chosen PC speaker could not be opened (one line), or empty.
  std::string PcSpeakerFailure() const;
  // After Close: what the PC speaker had to say (a tone it cannot play, a
  // write that failed), each line once.
  std::vector<std::string> Notices() const;
  // Why there is no sound (empty while there is), for one line on stderr;
  // after Close, also why a device failed during the run.
  std::string FailureReason() const;

  // The program clock in microseconds, from 0 at construction; the wait for
  // the device's open is not counted. Monotonic; keeps going when the device
  // stalls or disappears. It keeps the device's pace, which may be well off
  // the wall clock: wait for a deadline by SleepStepUs, each sleep followed
  // by a fresh look, or a long wait overshoots.
  std::int64_t NowUs();
  // How long before its deadline a timed wait ends on the program clock:
  // the program runs that far ahead of the sound card, and its changes are
  // still placed at their time (see PlacementFor). 0 without a sound card
  // and on the PC speaker, where a change sounds when it is made.
  std::int64_t WakeEarlyUs() const;
  // The speaker gate or the timer divisor changed at program time at_us.
  // The square wave at 1193182 / divisor Hz starts or stops at the sample
  // that time stands for.
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor);
  // Silences the output at once; async-signal-safe.
  void SilenceNow();
  // Plays out what is queued up to the current time and closes the device;
  // an open still under way is given up.
  void Close();

 private:
  void AbandonOpen();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sound

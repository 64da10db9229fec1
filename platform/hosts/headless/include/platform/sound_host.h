// The sound host: the speaker on the sound card and nothing else, for
// programs that only play. It has no screen and no keyboard: it never reads
// or changes the terminal, so what the user types meanwhile reaches the
// shell afterwards. Ctrl-C silences the speaker at once and ends the program
// with exit code 130; the signals that end a process (SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE and the fatal ones) silence it before it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/sound/sound_settings.h"

namespace platform {

inline constexpr int kInterruptExitCode = 130;

class SoundHost : public Host {
 public:
  // Why there is no sound: no device at the start, or the device failed
  // since. Empty while the sound card plays. Without a device the host runs
  // on the wall clock.
  virtual std::string FailureReason() const = 0;
  // Ctrl-C was pressed: also when it ended a read of standard input rather
  // than a wait.
  virtual bool Interrupted() const = 0;
  // Why the PC speaker the settings chose could not be opened (one line;
  // the sound card plays instead), or empty.
  virtual std::string PcSpeakerFailure() const = 0;
  // After Shutdown: what the PC speaker had to say, each line once.
  virtual std::vector<std::string> Notices() const = 0;
};

// Opens the sound card SDL's settings choose, at the settings' volume and
// tone, or the PC speaker they choose. One per process.
std::unique_ptr<SoundHost> MakeSoundHost(const sound::SoundSettings& settings = {});

}  // namespace platform

// The PC speaker as an input device: each change is one EV_SND/SND_TONE
// event written to it, which the pcspkr driver turns into the timer's
// divisor at once. Written, never read, and no ioctl.
#include "platform/sound/pc_speaker.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel_tone.h"
#include "pc_speaker_discovery.h"

namespace platform::sound {
namespace {

namespace fs = std::filesystem;

constexpr input_event ToneEvent(std::int32_t hz) { return {{}, EV_SND, SND_TONE, hz}; }
// Prepared, so that silencing is one write(2) and nothing else.
constexpr input_event kSilence = ToneEvent(0);

// One event in one write(2): an input device takes whole events, and a pipe
// writes up to PIPE_BUF bytes whole, so it is never written in part.
bool WriteEvent(int fd, const input_event& event) {
  for (;;) {
    if (write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) return true;
    if (errno != EINTR) return false;
  }
}

class InputSpeaker final : public SpeakerDevice {
 public:
  InputSpeaker(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~InputSpeaker() override {
    SilenceNow();
    close(fd_.exchange(-1));
  }
  InputSpeaker(const InputSpeaker&) = delete;
  InputSpeaker& operator=(const InputSpeaker&) = delete;

  void SpeakerChanged(bool on, std::uint16_t divisor) override {
    std::int32_t hz = 0;
    if (on) {
      hz = KernelToneFor(divisor).hz;
      if (hz == 0 && !told_range_) {
        told_range_ = true;
        const double wanted_hz = kKernelTimerClockHz / (divisor == 0 ? 65536.0 : divisor);
        char line[160];
        std::snprintf(line, sizeof line,
                      "The PC speaker plays only %d to %d Hz; tones outside that (the first: %.1f Hz) "
                      "were silent.",
                      kKernelLowestToneHz, kKernelHighestToneHz, wanted_hz);
        notices_.emplace_back(line);
      }
    }
    if (!WriteEvent(fd_.load(), ToneEvent(hz)) && !told_write_) {
      const int error = errno;
      told_write_ = true;
      notices_.push_back("Writing to the PC speaker " + path_.string() + " failed: " + std::strerror(error) +
                         ".");
    }
  }

  void SilenceNow() override {
    const int saved_errno = errno;  // a signal handler's caller may be reading it
    const int fd = fd_.load();
    if (fd >= 0) WriteEvent(fd, kSilence);
    errno = saved_errno;
  }

  std::vector<std::string> Notices() const override { return notices_; }

 private:
  static_assert(std::atomic<int>::is_always_lock_free);

  std::atomic<int> fd_;  // read by SilenceNow, from a signal handler too
  fs::path path_;
  std::vector<std::string> notices_;
  bool told_range_ = false;
  bool told_write_ = false;
};

std::string OpenFailure(const fs::path& node, int error) {
  std::string line = "Cannot open the PC speaker " + node.string() + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    // Write access to this one device is all it needs; the `input` group
    // would also let it read every keyboard.
    line +=
        "; a udev rule that tags this device uaccess gives your login write access to it (Debian's beep "
        "package installs one for the PC speaker, 70-pcspkr-beep.rules)";
  }
  return line + ".";
}

}  // namespace

std::optional<PcSpeakerChoice> ParsePcSpeakerChoice(std::string_view text) {
  if (text == "pc") return PcSpeakerChoice{};
  constexpr std::string_view kNamed = "pc:";
  if (text.size() > kNamed.size() && text.starts_with(kNamed)) {
    return PcSpeakerChoice{std::string(text.substr(kNamed.size()))};
  }
  return std::nullopt;
}

OpenedSpeaker OpenPcSpeaker(const PcSpeakerChoice& choice, const fs::path& root) {
  fs::path node = choice.path;
  if (node.empty()) {
    FoundSpeaker found = FindPcSpeaker(root);
    if (found.node.empty()) return {nullptr, std::move(found.reason)};
    node = std::move(found.node);
  }
  // Non-blocking: a FIFO with no reader fails at once instead of hanging.
  const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {nullptr, OpenFailure(node, errno)};
  // Silence first: a tone left by a run that was killed stops, and a device
  // that takes no writes is found out now, while the sound card can still
  // stand in.
  if (!WriteEvent(fd, kSilence)) {
    const int error = errno;
    close(fd);
    return {nullptr, "Cannot write to the PC speaker " + node.string() + ": " + std::strerror(error) + "."};
  }
  return {std::make_unique<InputSpeaker>(fd, std::move(node)), {}};
}

}  // namespace platform::sound

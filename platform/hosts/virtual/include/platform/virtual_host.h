// The virtual host: a virtual clock, a recorded speaker, scripted keys and
// mouse, and the screen read straight from the emulated PC. WaitMs advances
// the clock at once, so tests of whole programs are exact and fast.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace platform {

// Thrown when a scripted program runs past the host's time limit.
class VirtualTimeLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VirtualHost final : public Host {
 public:
  struct SpeakerEvent {
    std::int64_t at_us;
    bool on;
    std::uint16_t divisor;
    double FrequencyHz() const;
  };

  // A finished tone: from a gate-on (or a divisor change) to the next change.
  struct Tone {
    std::int64_t start_us;
    std::int64_t end_us;
    std::uint16_t divisor;
    double FrequencyHz() const;
    std::int64_t DurationMs() const { return (end_us - start_us) / 1000; }
  };

  VirtualHost();

  // Configuration, before the program runs.
  void SetMouseDriverInstalled(bool installed) { mouse_installed_ = installed; }
  void SetTimeLimitMs(std::int64_t limit_ms) { limit_us_ = limit_ms * 1000; }

  // Script, in virtual milliseconds from boot.
  void ScriptKey(std::int64_t at_ms, std::uint8_t character, std::uint8_t scan_code = 0);
  void ScriptText(std::int64_t at_ms, std::string_view text);
  // The pointer at a 0-based cell with these buttons down (bit 0 left,
  // 1 right, 2 middle), from at_ms on.
  void ScriptMouse(std::int64_t at_ms, int column, int row, int buttons);
  // A press and its release delivered together, as a touchpad tap.
  void ScriptTap(std::int64_t at_ms, int column, int row, int button = 0);
  void ScriptBreak(std::int64_t at_ms);
  // A keyboard that reports releases, as a terminal with the keyboard
  // protocol: told to the program at boot; a press or repeat of a key with
  // a character also goes into the keyboard buffer.
  void SetKeyReleasesReported(bool reported) { key_releases_ = reported; }
  void ScriptKeyReport(std::int64_t at_ms, KeyReport::Event event, char32_t key_code, char32_t base_key = 0);
  // Makes console writes (from at_ms on) or flushes fail, as a closed terminal.
  void FailOutputFrom(std::int64_t at_ms) { fail_from_us_ = at_ms * 1000; }

  // What happened.
  const std::vector<SpeakerEvent>& SpeakerLog() const { return speaker_; }
  std::vector<Tone> Tones() const;
  const std::string& ConsoleText() const { return console_; }
  // Reports that could not go to the console, one line each.
  const std::string& ErrorText() const { return errors_; }
  int Presents() const { return presents_; }
  int ExitCode() const { return exit_code_; }
  bool WasShutDown() const { return shut_down_; }
  std::int64_t ClockUs() const { return now_us_; }

  // Host interface.
  bool MouseDriverInstalled() override { return mouse_installed_; }
  std::int64_t NowUs() override { return now_us_; }
  void SleepUntil(std::int64_t deadline_us) override;
  void WaitForInput(std::int64_t timeout_us) override;
  void PumpInput(InputSink& sink) override;
  bool BreakRequested() override;
  bool Present(const Display& display) override;
  bool ConsoleOutput(std::string_view text) override;
  void ErrorOutput(std::string_view line) override;
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override;
  void Shutdown(int exit_code) override;

 private:
  enum class Kind { kKey, kMouse, kTap, kBreak, kReport };
  struct Event {
    std::int64_t at_us;
    Kind kind;
    std::uint8_t character = 0, scan_code = 0;
    int column = 0, row = 0, buttons = 0;
    KeyReport report{};
  };

  void Advance(std::int64_t to_us);
  void Script(Event event);

  bool mouse_installed_ = true;
  bool key_releases_ = false;
  bool told_releases_ = false;
  std::int64_t limit_us_ = 3'600'000'000;  // an hour of virtual time
  std::int64_t now_us_ = 0;
  std::int64_t fail_from_us_ = -1;
  std::vector<Event> script_;  // sorted by time, stable
  std::size_t next_ = 0;
  std::int64_t break_at_us_ = -1;
  int buttons_ = 0;  // what the scripted pointer holds
  std::vector<SpeakerEvent> speaker_;
  std::string console_;
  std::string errors_;
  int presents_ = 0;
  int exit_code_ = -1;
  bool shut_down_ = false;
};

}  // namespace platform

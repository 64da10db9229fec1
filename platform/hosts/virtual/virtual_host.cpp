// The virtual host's clock, script and recordings.
#include "platform/virtual_host.h"

#include <algorithm>

#include "platform/speaker.h"

namespace platform {

// Runs a program against simulated time: the clock moves in Advance, when the program sleeps or
// waits, so runs need no real delay. Scripted events sit in a list sorted by time, and PumpInput
// hands those now due to the sink, with next_ marking the first one not yet delivered. Text,
// speaker changes and the exit code are recorded as they come, and Tones later turns the speaker
// changes into intervals.
double VirtualHost::SpeakerEvent::FrequencyHz() const { return double{kTimerClockHz} / divisor; }
double VirtualHost::Tone::FrequencyHz() const { return double{kTimerClockHz} / divisor; }

VirtualHost::VirtualHost() = default;

void VirtualHost::Script(Event event) {
  // Goes after events of the same time, so the characters ScriptText gives one time arrive in
  // typing order.
  const auto at = std::upper_bound(script_.begin(), script_.end(), event.at_us,
                                   [](std::int64_t t, const Event& e) { return t < e.at_us; });
  script_.insert(at, event);
}

void VirtualHost::ScriptKey(std::int64_t at_ms, std::uint8_t character, std::uint8_t scan_code) {
  Script({at_ms * 1000, Kind::kKey, character, scan_code});
}

void VirtualHost::ScriptText(std::int64_t at_ms, std::string_view text) {
  for (char c : text) ScriptKey(at_ms, static_cast<std::uint8_t>(c));
}

void VirtualHost::ScriptMouse(std::int64_t at_ms, int column, int row, int buttons) {
  Script({at_ms * 1000, Kind::kMouse, 0, 0, column, row, buttons});
}

// Here button is an index, while ScriptMouse takes a mask of held buttons: the middle button is 2
// here and 4 there.
void VirtualHost::ScriptTap(std::int64_t at_ms, int column, int row, int button) {
  Script({at_ms * 1000, Kind::kTap, 0, 0, column, row, button});
}

void VirtualHost::ScriptKeyReport(std::int64_t at_ms, KeyReport::Event event, char32_t key_code,
                                  char32_t base_key) {
  Event e{.at_us = at_ms * 1000, .kind = Kind::kReport};
  e.report = {.event = event, .key_code = key_code, .base_key = base_key};
  Script(e);
}

void VirtualHost::ScriptBreak(std::int64_t at_ms) {
  if (break_at_us_ < 0 || at_ms * 1000 < break_at_us_) break_at_us_ = at_ms * 1000;
}

void VirtualHost::Advance(std::int64_t to_us) {
  // Throws before the clock moves; a deadline exactly at the limit still passes.
  if (to_us > limit_us_) throw VirtualTimeLimit("virtual time limit reached");
  now_us_ = std::max(now_us_, to_us);
}

void VirtualHost::SleepUntil(std::int64_t deadline_us) { Advance(deadline_us); }

void VirtualHost::WaitForInput(std::int64_t timeout_us) {
  std::int64_t until = now_us_ + timeout_us;
  if (next_ < script_.size()) until = std::min(until, std::max(now_us_, script_[next_].at_us));
  // A break already past must not shorten the wait, or the clock would stand still on every later
  // wait.
  if (break_at_us_ >= now_us_) until = std::min(until, break_at_us_);
  Advance(until);
}

void VirtualHost::PumpInput(InputSink& sink) {
  if (key_releases_ && !told_releases_) {
    told_releases_ = true;
    sink.KeyReleasesReported();
  }
  while (next_ < script_.size() && script_[next_].at_us <= now_us_) {
    const Event& e = script_[next_++];
    switch (e.kind) {
      case Kind::kKey:
        sink.Key(e.character, e.scan_code);
        break;
      case Kind::kMouse:
        sink.MouseMoved(e.column, e.row);
        // Turns the change in held buttons into presses and releases: going from mask 1 to mask 2
        // releases button 0, then presses button 1.
        for (int b = 0; b < 3; ++b) {
          const int bit = 1 << b;
          if ((e.buttons & bit) && !(buttons_ & bit)) sink.MousePressed(b, e.column, e.row);
          if (!(e.buttons & bit) && (buttons_ & bit)) sink.MouseReleased(b, e.column, e.row);
        }
        buttons_ = e.buttons;
        break;
      case Kind::kTap:
        sink.MousePressed(e.buttons, e.column, e.row);
        sink.MouseReleased(e.buttons, e.column, e.row);
        break;
      case Kind::kReport:
        // As a terminal's: a press or repeat of an ASCII key is typed too.
        if (e.report.event != KeyReport::Event::kRelease && e.report.key_code < 0x80)
          sink.Key(static_cast<std::uint8_t>(e.report.key_code), 0);
        sink.KeyReported(e.report);
        break;
      case Kind::kBreak:
        break;
    }
  }
}

bool VirtualHost::BreakRequested() { return break_at_us_ >= 0 && now_us_ >= break_at_us_; }

bool VirtualHost::Present(const Display&) {
  ++presents_;
  return fail_from_us_ < 0 || now_us_ < fail_from_us_;
}

bool VirtualHost::ConsoleOutput(std::string_view text) {
  if (fail_from_us_ >= 0 && now_us_ >= fail_from_us_) return false;
  console_.append(text);
  return true;
}

void VirtualHost::ErrorOutput(std::string_view line) {
  errors_.append(line);
  errors_ += '\n';
}

void VirtualHost::SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) {
  speaker_.push_back({at_us, on, divisor});
}

void VirtualHost::Shutdown(int exit_code) {
  exit_code_ = exit_code;
  shut_down_ = true;
}

// Each record ends the tone in progress, so a new divisor while the speaker is on splits it: on at
// 0, another divisor at 500 and off at 900 give tones 0 to 500 and 500 to 900.
std::vector<VirtualHost::Tone> VirtualHost::Tones() const {
  std::vector<Tone> tones;
  bool on = false;
  for (const auto& e : speaker_) {
    if (on) tones.back().end_us = e.at_us;
    on = e.on;
    if (on) tones.push_back({e.at_us, e.at_us, e.divisor});
  }
  // A tone still sounding is cut at the current clock.
  if (on) tones.back().end_us = now_us_;
  return tones;
}

}  // namespace platform

// What both parsers share: the errors they report, the running totals and
// their limits, and the steps they hand out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "tonekit/score.h"

namespace tonekit::score::detail {

inline constexpr std::size_t kMaxErrors = 20;
// Words, note names and titles: a note player's text.
inline constexpr std::size_t kMaxWordBytes = 255;

class Diagnostics {
 public:
  Diagnostics(std::string_view file, std::vector<Diagnostic>& out) : file_(file), out_(out) {}

  void Report(Pos where, std::string message) {
    if (!full()) out_.push_back({{file_, where.line, where.column}, std::move(message)});
  }
  bool any() const { return !out_.empty(); }
  bool full() const { return out_.size() >= kMaxErrors; }

 private:
  std::string_view file_;
  std::vector<Diagnostic>& out_;
};

// "TEXT" in double quotes, for messages.
inline std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
inline std::string PosText(Pos where) {
  return std::to_string(where.line) + ":" + std::to_string(where.column);
}

// Sums that stop at their largest value instead of wrapping.
inline std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) {
  return a + b < a ? UINT64_MAX : a + b;
}
inline std::uint64_t MultiplySaturating(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

struct Totals {
  std::uint64_t ms = 0;
  std::uint64_t steps = 0;

  void Add(const Totals& more) {
    ms = AddSaturating(ms, more.ms);
    steps = AddSaturating(steps, more.steps);
  }
  Totals Times(std::uint64_t count) const {
    return {MultiplySaturating(ms, count), MultiplySaturating(steps, count)};
  }
  bool PastLimits() const { return ms > kMaxTotalMs || steps > kMaxSteps; }
  // Why PastLimits, for a message.
  std::string_view Limit() const {
    return ms > kMaxTotalMs ? "24 hours of sound" : "86400000 steps (one a millisecond for 24 hours)";
  }
};

// Hands steps to the play pass's callback, one Step reused for all of them;
// in the check pass there is none.
class StepOut {
 public:
  StepOut(std::string_view file, const StepCallback* on_step) : on_step_(on_step) { step_.where.file = file; }

  bool playing() const { return on_step_ != nullptr; }
  // The tempo the steps from here on are given.
  void SetTempo(double tempo_bpm) { step_.tempo_bpm = tempo_bpm; }

  void Tone(std::uint16_t frequency_hz, std::uint16_t duration_ms, Pos where, std::string_view text) {
    Send(Step::Kind::kTone, frequency_hz, duration_ms, where, text);
  }
  void Silence(std::uint16_t duration_ms, Pos where) {
    Send(Step::Kind::kSilence, 0, duration_ms, where, {});
  }
  void Title(std::string_view text, Pos where) { Send(Step::Kind::kTitle, 0, 0, where, text); }

 private:
  void Send(Step::Kind kind, std::uint16_t frequency_hz, std::uint16_t duration_ms, Pos where,
            std::string_view text) {
    step_.kind = kind;
    step_.frequency_hz = frequency_hz;
    step_.duration_ms = duration_ms;
    step_.where.line = where.line;
    step_.where.column = where.column;
    step_.text.assign(text);
    (*on_step_)(step_);
  }

  const StepCallback* on_step_;
  Step step_;
};

// What a pass found out.
struct PassResult {
  Totals totals;
  std::string title;
};

// The two languages. Without a callback in `out`, the check pass.
PassResult ReadScore(Reader& reader, Diagnostics& diagnostics, StepOut& out);
PassResult ReadMml(Reader& reader, Diagnostics& diagnostics, StepOut& out);

}  // namespace tonekit::score::detail

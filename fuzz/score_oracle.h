// What every score or PLAY string must satisfy, whatever its bytes: the
// check pass ends with at most 20 errors at real positions, or with totals
// that the play pass's steps add up to exactly, every tone at the frequency
// of its note.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tonekit/score.h"
#include "tonekit/tonekit.h"

namespace tonekit_fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "score oracle: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Playing tens of millions of zero-length steps is correct but slow; such
// inputs are checked and not played.
inline constexpr std::uint64_t kMostStepsPlayed = 1'000'000;

// `tone_ok` says whether a tone's frequency fits its text.
template <typename ToneCheck>
void CheckInput(const std::string& text, tonekit::score::Language language, ToneCheck tone_ok) {
  using tonekit::score::Score;
  using tonekit::score::Step;
  Score score = Score::FromText(text, "fuzz", language);
  if (!score.ok()) {
    if (score.errors().size() > 20) Fail("more than 20 errors", std::to_string(score.errors().size()));
    for (const auto& e : score.errors())
      if (e.where.line == 0 || e.where.column == 0 || e.message.empty())
        Fail("error without a place", e.ToString());
    bool called = false;
    if (!score.ForEachStep([&](const Step&) { called = true; }) || called) Fail("a bad input played", "");
    return;
  }
  if (score.total_ms() > tonekit::score::kMaxTotalMs || score.step_count() > tonekit::score::kMaxSteps)
    Fail("past the limits", std::to_string(score.total_ms()));
  if (score.step_count() > kMostStepsPlayed) return;

  std::uint64_t total_ms = 0, steps = 0;
  std::string first_title;
  bool has_title = false;
  const auto error = score.ForEachStep([&](const Step& step) {
    total_ms += step.duration_ms;
    ++steps;
    if (step.where.line == 0 || step.where.column == 0) Fail("step without a place", step.text);
    if (step.kind == Step::Kind::kTone && !tone_ok(step)) Fail("tone off its note", step.text);
    if (step.kind == Step::Kind::kTitle && !has_title) {
      has_title = true;
      first_title = step.text;
    }
  });
  if (error) Fail("the play pass found an error the check pass did not", error->ToString());
  if (total_ms != score.total_ms())
    Fail("total", std::to_string(total_ms) + " != " + std::to_string(score.total_ms()));
  if (steps != score.step_count())
    Fail("steps", std::to_string(steps) + " != " + std::to_string(score.step_count()));
  if (first_title != score.title()) Fail("title", first_title + " != " + score.title());
}

}  // namespace tonekit_fuzz

// The score library's steps as short texts, for tables of expected
// timelines: "tone 262 1000 1:3 c", "silence 500 2:1", "title 1:1 Song".
#pragma once

#include <string>
#include <vector>

#include "tonekit/score.h"

namespace tonekit_test {

inline std::string StepText(const tonekit::score::Step& step) {
  using Kind = tonekit::score::Step::Kind;
  const std::string at = std::to_string(step.where.line) + ":" + std::to_string(step.where.column);
  switch (step.kind) {
    case Kind::kTone:
      return "tone " + std::to_string(step.frequency_hz) + " " + std::to_string(step.duration_ms) + " " + at +
             " " + step.text;
    case Kind::kSilence:
      return "silence " + std::to_string(step.duration_ms) + " " + at;
    case Kind::kTitle:
      return "title " + at + " " + step.text;
  }
  return {};
}

// Every step of the play pass as text; the check pass's errors instead, as
// they are printed, when there are any.
inline std::vector<std::string> PlayPass(tonekit::score::Score& score) {
  std::vector<std::string> lines;
  if (!score.ok()) {
    for (const auto& e : score.errors()) lines.push_back(e.ToString());
    return lines;
  }
  const auto error =
      score.ForEachStep([&](const tonekit::score::Step& step) { lines.push_back(StepText(step)); });
  if (error) lines.push_back("play pass: " + error->ToString());
  return lines;
}

}  // namespace tonekit_test

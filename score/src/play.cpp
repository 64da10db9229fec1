// Playing a score on the note player, apart from the parsers so that they
// stay pure.
#include "tonekit/score.h"
#include "tonekit/tonekit.h"

namespace tonekit::score {

std::optional<Diagnostic> Score::Play() {
  return ForEachStep([](const Step& step) {
    if (step.kind == Step::Kind::kTone) tonekit::PlayTone(step.frequency_hz, step.duration_ms);
    if (step.kind == Step::Kind::kSilence) tonekit::PlaySilence(step.duration_ms);
  });
}

}  // namespace tonekit::score

// Note and rest durations.
#include "duration.h"

#include "platform/runtime.h"

namespace tonekit::detail {

DurationSteps ComputeDurationSteps(std::int16_t tempo, const Real48& length) {
  DurationSteps steps;
  // At tempo 120 and length 0.125 the steps are 0.5, 2000, 250 and about 83.33.
  steps.seconds_per_beat = Divide(Extended::FromInt(kSecondsPerMinute), Extended::FromInt(tempo));
  steps.whole_note_ms = Multiply(steps.seconds_per_beat, Extended::FromInt(kWholeNoteMsAtOneBeatPerSecond));
  steps.base_ms = Multiply(steps.whole_note_ms, Extended::FromReal48(length));
  steps.third_ms = Divide(steps.base_ms, Extended::FromInt(kStaccatoDivisor));
  return steps;
}

DurationOutcome NoteDurationMs(std::int16_t tempo, const Real48& length, bool staccato) {
  // Divide would return infinity here, which ends as a range error instead of a division by zero.
  if (tempo == 0) return {platform::kDivisionByZero, 0};
  const DurationSteps steps = ComputeDurationSteps(tempo, length);
  const auto count = (staccato ? steps.third_ms : steps.base_ms).TruncToInt32();
  // The count is empty beyond 32 bits. A negative tempo or length fails here unless the result
  // truncates to 0, as -0.5 does.
  if (!count || *count < 0 || *count > 0xFFFF) return {platform::kRangeCheckError, 0};
  return {0, static_cast<std::uint16_t>(*count)};
}

}  // namespace tonekit::detail

// The checked calls: PlayNote's lookup and arithmetic without the speaker,
// and without ending the program. Pure, so score checkers and fuzz targets
// can use them without a platform.
#include "duration.h"
#include "note_table.h"
#include "platform/runtime.h"
#include "real48.h"
#include "tonekit/tonekit.h"

namespace tonekit {

std::optional<std::uint16_t> NoteFrequencyHz(std::string_view name) {
  return detail::LookupFrequency(detail::UpperName(name));
}

CheckedDuration NoteDurationMs(std::int16_t tempo, double length, bool staccato) {
  // What NoteLength's constructor ends the program for.
  const auto real = detail::Real48FromDouble(length);
  if (!real) return {0, platform::kRangeCheckError};
  const detail::DurationOutcome outcome = detail::NoteDurationMs(tempo, *real, staccato);
  return {outcome.duration_ms, outcome.error_code};
}

}  // namespace tonekit

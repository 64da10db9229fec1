// Fuzzes the PLAY string reader (both passes) with the score oracle: a tone
// within the note table has the table's frequency for its name; the eleven
// above it lie above the table's highest note.
#include <cstddef>
#include <cstdint>
#include <string>

#include "score_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tonekit_fuzz::CheckInput(std::string(reinterpret_cast<const char*>(bytes), size),
                           tonekit::score::Language::kMml, [](const tonekit::score::Step& step) {
                             const auto table_hz = tonekit::NoteFrequencyHz(step.text);
                             return table_hz ? *table_hz == step.frequency_hz : step.frequency_hz > 4192;
                           });
  return 0;
}

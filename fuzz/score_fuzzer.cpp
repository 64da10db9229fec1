// Fuzzes the score format's reader (both passes) with the score oracle: a
// tone's frequency is the note player's for the name as written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "score_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tonekit_fuzz::CheckInput(std::string(reinterpret_cast<const char*>(bytes), size),
                           tonekit::score::Language::kScore, [](const tonekit::score::Step& step) {
                             return tonekit::NoteFrequencyHz(step.text) == step.frequency_hz;
                           });
  return 0;
}

// Writing PLAY strings: notes, pauses and tempos in the music macro
// language's own commands, every note sounding its whole length (ML), so a
// string plays back the steps it was written from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tonekit/score.h"

namespace tonekit::score::detail {

inline constexpr int kMmlMinTempo = 32;
inline constexpr int kMmlMaxTempo = 255;
inline constexpr int kMmlMaxNote = 84;
// PLAY's note 1 (C of octave 0) is this MIDI key; note 84 is key 119.
inline constexpr int kMmlKeyOffset = 35;

// A PLAY note 1-84's frequency as the speaker gets it, and the library's
// name of its pitch; defined by the reader, which plays them.
struct MmlPitch {
  std::uint16_t frequency_hz = 0;
  std::string name;
};
const MmlPitch& MmlPitchOf(int number);

// A length as PLAY writes it: 1/denominator, each dot 3/2 as long.
struct MmlLength {
  std::uint32_t denominator = 4;
  int dots = 0;
  friend bool operator==(const MmlLength&, const MmlLength&) = default;
};
// One of the quantizer's lengths (sixty-fourths of a whole: 96, 64, 48 ...
// 1) as a PLAY length: 96 is "1.", 1 is "64".
MmlLength MmlLengthOfSixtyFourths(std::uint32_t sixty_fourths);

// The messages of what PLAY cannot write.
std::string MmlTempoError(double tempo_bpm);
// `at` follows the name: " at 1.250 s", or empty.
std::string MmlNoteError(std::string_view name, std::string_view at, bool below);

class MmlWriter {
 public:
  void Tempo(int tempo_bpm);
  void Note(int number, MmlLength length);
  void Pause(MmlLength length);
  // The string, "ML" first, lines of at most 72 columns.
  std::string Finish();

 private:
  void Command(std::string command);

  std::string text_ = "ML";
  std::size_t line_start_ = 0;
  int octave_ = -1;  // none written yet
  int tempo_bpm_ = 0;
};

// The steps of a score or PLAY string written as they are: each tone and
// silence by a length that lasts its very milliseconds at its tempo.
class ExactMml {
 public:
  void Add(const Step& step);
  // An error stops it: a tempo or note PLAY has no command for.
  const std::optional<Diagnostic>& error() const { return error_; }
  // False once a step's milliseconds are no PLAY length's at its tempo.
  bool exact() const { return exact_; }
  std::string Finish() { return writer_.Finish(); }

 private:
  std::optional<MmlLength> LengthOf(int tempo_bpm, std::uint16_t duration_ms);

  MmlWriter writer_;
  std::optional<Diagnostic> error_;
  bool exact_ = true;
  // For the tempo last met: each length's milliseconds, the plainest first.
  int lengths_tempo_ = 0;
  std::vector<std::pair<std::uint16_t, MmlLength>> lengths_;
};

// The voice as a PLAY string, its lengths quantized as a score's are; an
// error (reported as `file`'s) for a tempo or note PLAY cannot write.
std::optional<Diagnostic> MmlOfVoice(const Voice& voice, const ScoreTextOptions& options,
                                     std::string_view file, std::string& text);

}  // namespace tonekit::score::detail

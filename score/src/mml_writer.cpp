// PLAY strings written from steps and from quantized items.
#include "mml_writer.h"

#include <cmath>
#include <sstream>

#include "tonekit/tonekit.h"

namespace tonekit::score::detail {
namespace {

// Builds a PLAY string command by command, or reports what such a string cannot hold. ExactMml
// checks a step's tempo and pitch, finds a length of the very same milliseconds and hands it to
// MmlWriter, which writes tempo and octave only when they change. A first error stops ExactMml for
// good, while a step without a matching length only ends the writing: later steps are still
// checked. Callers therefore look at error(), then exact(), before they use Finish().
constexpr std::size_t kLineColumns = 72;
constexpr std::uint32_t kMaxDenominator = 64;
// The most dots a length is tried with.
constexpr int kMaxDots = 3;

std::string LengthText(MmlLength length) {
  return std::to_string(length.denominator) + std::string(static_cast<std::size_t>(length.dots), '.');
}

// The frequency's PLAY note, 0 for none.
int NumberOfFrequency(std::uint16_t frequency_hz) {
  for (int number = 1; number <= kMmlMaxNote; ++number)
    if (MmlPitchOf(number).frequency_hz == frequency_hz) return number;
  return 0;
}

}  // namespace

// Needs a nonzero count that is a power of two or three times one. A power of two has a single bit
// set and takes no dot: 16 gives 64/16, "4". Otherwise two thirds is the undotted length: 48 gives
// 32, then 64/32, "2.".
MmlLength MmlLengthOfSixtyFourths(std::uint32_t sixty_fourths) {
  if ((sixty_fourths & (sixty_fourths - 1)) == 0) return {kMaxDenominator / sixty_fourths, 0};
  return {kMaxDenominator / (sixty_fourths / 3 * 2), 1};
}

std::string MmlTempoError(double tempo_bpm) {
  std::ostringstream tempo;
  tempo << tempo_bpm;
  return "tempo " + tempo.str() + " is out of range for a PLAY string: " + std::to_string(kMmlMinTempo) +
         " to " + std::to_string(kMmlMaxTempo);
}

std::string MmlNoteError(std::string_view name, std::string_view at, bool below) {
  const std::string note = "note \"" + std::string(name) + "\"" + std::string(at);
  if (below)
    return note + " lies below O0 C (\"" + MmlPitchOf(1).name + "\"), the lowest note a PLAY string names";
  return note + " lies above O6 B (\"" + MmlPitchOf(kMmlMaxNote).name +
         "\"), the highest note a PLAY string names";
}

void MmlWriter::Tempo(int tempo_bpm) {
  if (tempo_bpm == tempo_bpm_) return;
  Command("T" + std::to_string(tempo_bpm));
  tempo_bpm_ = tempo_bpm;
}

void MmlWriter::Note(int number, MmlLength length) {
  static constexpr std::string_view kLetters[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                  "F#", "G",  "G#", "A",  "A#", "B"};
  // Numbers start at 1, hence the subtraction: 13 gives octave 1 and index 0, "C"; 84 gives octave
  // 6 and index 11, "B".
  const int octave = (number - 1) / 12;
  if (octave != octave_) {
    Command("O" + std::to_string(octave));
    octave_ = octave;
  }
  Command(std::string(kLetters[(number - 1) % 12]) + LengthText(length));
}

void MmlWriter::Pause(MmlLength length) { Command("P" + LengthText(length)); }

std::string MmlWriter::Finish() { return text_ + "\n"; }

void MmlWriter::Command(std::string command) {
  // The 1 counts the separating space. With 69 columns used, "C4" reaches 72 and fits, while "C#4"
  // would reach 73 and goes on a new line.
  if (text_.size() - line_start_ + 1 + command.size() > kLineColumns) {
    text_ += '\n';
    line_start_ = text_.size();
  } else {
    text_ += ' ';
  }
  text_ += command;
}

void ExactMml::Add(const Step& step) {
  if (error_ || step.kind == Step::Kind::kTitle) return;
  if (step.tempo_bpm != std::floor(step.tempo_bpm) || step.tempo_bpm < kMmlMinTempo ||
      step.tempo_bpm > kMmlMaxTempo) {
    error_ = Diagnostic{step.where, MmlTempoError(step.tempo_bpm)};
    return;
  }
  const int number = step.kind == Step::Kind::kTone ? NumberOfFrequency(step.frequency_hz) : 0;
  if (step.kind == Step::Kind::kTone && number == 0) {
    error_ =
        Diagnostic{step.where, MmlNoteError(step.text, {}, step.frequency_hz < MmlPitchOf(1).frequency_hz)};
    return;
  }
  if (!exact_) return;
  const int tempo_bpm = static_cast<int>(step.tempo_bpm);
  const std::optional<MmlLength> length = LengthOf(tempo_bpm, step.duration_ms);
  if (!length) {
    exact_ = false;
    return;
  }
  writer_.Tempo(tempo_bpm);
  if (number != 0) {
    writer_.Note(number, *length);
  } else {
    writer_.Pause(*length);
  }
}

std::optional<MmlLength> ExactMml::LengthOf(int tempo_bpm, std::uint16_t duration_ms) {
  // The table is kept while the tempo stays the same. It starts at 0, which Add refuses as a
  // tempo, so the first call fills it.
  if (tempo_bpm != lengths_tempo_) {
    lengths_tempo_ = tempo_bpm;
    lengths_.clear();
    const auto add = [&](std::uint32_t denominator, int dots) {
      // (1/n)·(3/2)^d in double, as the reader works it out.
      double dotted = 1;
      for (int i = 0; i < dots; ++i) dotted *= 1.5;
      const double length = 1.0 / static_cast<double>(denominator) * dotted;
      const CheckedDuration duration =
          tonekit::NoteDurationMs(static_cast<std::int16_t>(tempo_bpm), length, false);
      if (duration.ok()) lengths_.push_back({duration.duration_ms, {denominator, dots}});
    };
    // The score's own lengths first: whole to sixty-fourth, then dotted.
    for (int dots = 0; dots <= 1; ++dots)
      for (std::uint32_t n = 1; n <= kMaxDenominator; n *= 2) add(n, dots);
    for (int dots = 0; dots <= kMaxDots; ++dots)
      for (std::uint32_t n = 1; n <= kMaxDenominator; ++n) add(n, dots);
  }
  // The first match wins, so order decides between equal lengths: 1/4 with one dot and 1/6 with
  // two are both 3/8 of a whole, and "4." is found first.
  for (const auto& [ms, length] : lengths_)
    if (ms == duration_ms) return length;
  return std::nullopt;
}

}  // namespace tonekit::score::detail

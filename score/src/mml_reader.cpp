// BASIC's PLAY strings, the music macro language: one command after another,
// any case, blanks and line ends ignored.
//
//   A-G [# + -] [n] [.]   a note, sharp or flat, of length 1/n, dotted
//   N n [.]               note n of 0-84 (0 a rest) in the current length
//   P n [.]               a pause
//   O n, > <              the octave, 0-6; each runs from C to B
//   L n                   the length of notes without their own, 1-64
//   T n                   quarter notes a minute, 32-255
//   MN ML MS              notes sound 7/8, all, 3/4 of their length
//   MF MB                 accepted; no meaning here
//
// Octave 2 holds A 440 Hz. Notes up to C of octave 6 are the note player's
// table notes of the same pitch; the eleven above the table sound at the
// equal-tempered pitch from A 440, rounded to a whole hertz.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "mml_writer.h"
#include "timeline.h"
#include "tonekit/tonekit.h"

namespace tonekit::score::detail {
namespace {

constexpr int kMaxOctave = 6;
constexpr int kStartOctave = 4;
constexpr std::uint64_t kMaxLength = 64;
constexpr std::uint64_t kStartLength = 4;
constexpr std::uint64_t kMinTempo = 32;
constexpr std::uint64_t kMaxTempo = 255;
constexpr std::int16_t kStartTempo = 120;
constexpr int kMaxNote = kMmlMaxNote;
constexpr int kLastTableNote = 73;  // C of octave 6, the table's C+4
constexpr int kA440Note = 34;       // A of octave 2
// The note player's scale counts semitones from A-3; note 1 (C of octave 0)
// is its C-2.
constexpr int kScaleOffset = 14;
// What a command's text keeps for messages.
constexpr std::size_t kMaxCommandText = 32;

// Notes 1-84 by number: the library's name of each pitch (lower case, the
// sharp form; above the table its octave marks go on, to "b+5"), and its
// frequency.
const std::array<MmlPitch, kMaxNote + 1>& Pitches() {
  static const auto pitches = [] {
    static constexpr std::string_view kInOctave[] = {"a",  "a#", "b", "c",  "c#", "d",
                                                     "d#", "e",  "f", "f#", "g",  "g#"};
    std::array<MmlPitch, kMaxNote + 1> table;
    for (int n = 1; n <= kMaxNote; ++n) {
      const int scale = n + kScaleOffset;
      const std::string_view in_octave = kInOctave[scale % 12];
      const int octave_mark = scale / 12 - 3;
      std::string name(1, in_octave[0]);
      if (octave_mark != 0) name += (octave_mark < 0 ? "-" : "+") + std::to_string(std::abs(octave_mark));
      name += in_octave.substr(1);
      MmlPitch& pitch = table[static_cast<std::size_t>(n)];
      pitch.frequency_hz =
          n <= kLastTableNote
              ? *tonekit::NoteFrequencyHz(name)
              : static_cast<std::uint16_t>(std::lround(440.0 * std::exp2((n - kA440Note) / 12.0)));
      pitch.name = std::move(name);
    }
    return table;
  }();
  return pitches;
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

class MmlReader {
 public:
  MmlReader(Reader& reader, Diagnostics& diagnostics, StepOut& out)
      : reader_(reader), diagnostics_(diagnostics), out_(out) {}

  PassResult Run() {
    for (;;) {
      SkipBlanks();
      if (diagnostics_.full() || (out_.playing() && diagnostics_.any())) break;
      where_ = reader_.where();
      const int c = reader_.Get();
      if (c == Reader::kEnd) break;
      text_.clear();
      Append(c);
      Command(Upper(c));
    }
    return {totals_, {}};
  }

 private:
  enum class Mode : std::uint8_t { kNormal, kLegato, kStaccato };
  enum class Number : std::uint8_t { kNone, kValue, kVariable };

  void Command(int command) {
    switch (command) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        Note(command);
        return;
      case 'N':
        NoteNumber();
        return;
      case 'P':
        Pause();
        return;
      case 'O':
        if (const auto octave = Argument("octave", 0, kMaxOctave)) octave_ = static_cast<int>(*octave);
        return;
      case 'L':
        if (const auto length = Argument("length", 1, kMaxLength)) length_ = *length;
        return;
      case 'T':
        if (const auto tempo = Argument("tempo", kMinTempo, kMaxTempo))
          tempo_ = static_cast<std::int16_t>(*tempo);
        return;
      case '>':
        octave_ = std::min(octave_ + 1, kMaxOctave);
        return;
      case '<':
        octave_ = std::max(octave_ - 1, 0);
        return;
      case 'M':
        MusicMode();
        return;
      case 'X':
        Error("\"X\" plays a string variable, which has no meaning outside a BASIC program");
        SkipVariable();
        return;
      case '=':
        VariableError(where_);
        return;
      case '.':
        Error("\".\" follows only a note or a pause");
        return;
      default:
        Error("unknown command " + Quoted(text_));
    }
  }

  void Note(int letter) {
    static constexpr int kSemitoneOf[] = {9, 11, 0, 2, 4, 5, 7};  // A to G above C
    int semitone = kSemitoneOf[letter - 'A'];
    SkipBlanks();
    int accidental = 0;
    const int mark = reader_.Peek();
    if (mark == '#' || mark == '+' || mark == '-') {
      Append(reader_.Get());
      accidental = mark == '-' ? -1 : 1;
    }
    std::uint64_t length = length_;
    if (!Length(length)) return;
    const int dots = Dots();
    // Sharps and flats only where a black key is, so no note leaves its octave.
    if ((accidental == 1 && (letter == 'B' || letter == 'E')) ||
        (accidental == -1 && (letter == 'C' || letter == 'F'))) {
      Error(Quoted(text_) + " is no note: B and E have no sharp, C and F no flat");
      return;
    }
    semitone += accidental;
    Sound(octave_ * 12 + semitone + 1, length, dots);
  }

  void NoteNumber() {
    int dots = 0;
    if (const auto number = Argument("note", 0, kMaxNote, &dots))
      Sound(static_cast<int>(*number), length_, dots);
  }

  void Pause() {
    int dots = 0;
    if (const auto length = Argument("length", 1, kMaxLength, &dots)) Sound(0, *length, dots);
  }

  // A note's own length, if it has one.
  bool Length(std::uint64_t& length) {
    std::uint64_t number = 0;
    const Number got = ReadNumber(number);
    if (got == Number::kVariable) return false;
    if (got == Number::kNone) return true;
    if (number < 1 || number > kMaxLength) {
      Error("length " + Quoted(text_) + " is out of range: 1 to 64");
      return false;
    }
    length = number;
    return true;
  }

  // The number a command needs, within low..high, and for a note or a
  // pause the dots after it; nullopt once the error is reported.
  std::optional<std::uint64_t> Argument(std::string_view what, std::uint64_t low, std::uint64_t high,
                                        int* dots = nullptr) {
    const std::string command = text_;
    std::uint64_t value = 0;
    const Number got = ReadNumber(value);
    if (got == Number::kVariable) return std::nullopt;
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    if (got == Number::kNone) {
      Error(Quoted(command) + " needs a number " + range + " after it");
      return std::nullopt;
    }
    if (dots != nullptr) *dots = Dots();
    if (value < low || value > high) {
      Error(std::string(what) + " " + Quoted(text_) + " is out of range: " + range);
      return std::nullopt;
    }
    return value;
  }

  void MusicMode() {
    SkipBlanks();
    const int c = Upper(reader_.Peek());
    if (c == 'N' || c == 'L' || c == 'S' || c == 'F' || c == 'B') {
      Append(reader_.Get());
      if (c == 'N') mode_ = Mode::kNormal;
      if (c == 'L') mode_ = Mode::kLegato;
      if (c == 'S') mode_ = Mode::kStaccato;
      return;
    }
    Error("\"M\" needs N, L, S, F or B after it");
  }

  // Note `number` (0 a rest) of length 1/denominator with `dots`.
  void Sound(int number, std::uint64_t denominator, int dots) {
    const CheckedDuration duration = DurationMs(denominator, dots);
    if (!duration.ok()) {
      Error(Quoted(text_) + " lasts more than 65535 ms at tempo " + std::to_string(tempo_));
      return;
    }
    const std::uint16_t base_ms = duration.duration_ms;
    std::uint16_t sound_ms = base_ms;
    if (mode_ == Mode::kNormal) sound_ms = static_cast<std::uint16_t>(base_ms * 7 / 8);
    if (mode_ == Mode::kStaccato) sound_ms = static_cast<std::uint16_t>(base_ms * 3 / 4);
    const auto silence_ms = static_cast<std::uint16_t>(base_ms - sound_ms);

    if (!past_limits_) {
      totals_.Add({base_ms, number == 0 || silence_ms == 0 ? 1u : 2u});
      if (totals_.PastLimits()) {
        Error(Quoted(text_) + " takes the score past " + std::string(totals_.Limit()));
        past_limits_ = true;
      }
    }
    if (!out_.playing() || diagnostics_.any()) return;
    out_.SetTempo(tempo_);
    if (number == 0) {
      out_.Silence(base_ms, where_);
      return;
    }
    const MmlPitch& pitch = Pitches()[static_cast<std::size_t>(number)];
    out_.Tone(pitch.frequency_hz, sound_ms, where_, pitch.name);
    if (silence_ms > 0) out_.Silence(silence_ms, where_);
  }

  // The last length's duration is kept: a string plays most of its notes
  // at one length and tempo.
  CheckedDuration DurationMs(std::uint64_t denominator, int dots) {
    if (tempo_ != last_.tempo || denominator != last_.denominator || dots != last_.dots) {
      // (1/n)·(3/2)^d in double, then through PlayNote's own arithmetic.
      double dotted = 1;
      for (int i = 0; i < dots; ++i) dotted *= 1.5;
      const double length = 1.0 / static_cast<double>(denominator) * dotted;
      last_ = {tempo_, denominator, dots, tonekit::NoteDurationMs(tempo_, length, false)};
    }
    return last_.duration;
  }

  int Dots() {
    int dots = 0;
    for (;;) {
      SkipBlanks();
      if (reader_.Peek() != '.') return dots;
      Append(reader_.Get());
      if (dots < INT32_MAX) ++dots;
    }
  }

  Number ReadNumber(std::uint64_t& value) {
    SkipBlanks();
    if (reader_.Peek() == '=') {
      const Pos at = reader_.where();
      reader_.Get();
      VariableError(at);
      return Number::kVariable;
    }
    if (!IsDigit(reader_.Peek())) return Number::kNone;
    value = 0;
    while (IsDigit(reader_.Peek())) {
      const int digit = reader_.Get();
      Append(digit);
      // Anything this large is out of every range.
      value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(digit - '0'), 1'000'000);
    }
    return Number::kValue;
  }

  // "=variable;" and "X variable;": the error, and the variable skipped.
  void VariableError(Pos at) {
    diagnostics_.Report(at,
                        "\"=\" takes a value from a variable, which has no meaning outside a BASIC program");
    SkipVariable();
  }
  void SkipVariable() {
    for (int c = reader_.Get(); c != ';' && c != Reader::kEnd; c = reader_.Get()) {
    }
  }

  void SkipBlanks() {
    while (IsBlank(reader_.Peek())) reader_.Get();
  }
  void Append(int c) {
    if (text_.size() < kMaxCommandText) text_ += static_cast<char>(c);
  }
  void Error(std::string message) { diagnostics_.Report(where_, std::move(message)); }

  Reader& reader_;
  Diagnostics& diagnostics_;
  StepOut& out_;

  int octave_ = kStartOctave;
  std::uint64_t length_ = kStartLength;
  std::int16_t tempo_ = kStartTempo;
  Mode mode_ = Mode::kNormal;

  Pos where_;         // of the command being read
  std::string text_;  // and its text as written, without blanks
  Totals totals_;
  bool past_limits_ = false;
  struct {
    std::int16_t tempo = 0;
    std::uint64_t denominator = 0;
    int dots = 0;
    CheckedDuration duration;
  } last_;
};

}  // namespace

const MmlPitch& MmlPitchOf(int number) { return Pitches()[static_cast<std::size_t>(number)]; }

PassResult ReadMml(Reader& reader, Diagnostics& diagnostics, StepOut& out) {
  return MmlReader(reader, diagnostics, out).Run();
}

}  // namespace tonekit::score::detail

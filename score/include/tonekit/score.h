// Scores for the note player: a text of items in the library's own note
// names ("Q c d e f; rest H"), or a BASIC PLAY string ("T120 O3 L8 CDEF"),
// turned into one timeline of steps, each a tone or a silence of whole
// milliseconds, exactly as PlayNote would sound it.
//
//   auto score = tonekit::score::Score::FromText("tempo 120; Q c d e", "-e",
//                                                tonekit::score::Language::kScore);
//   if (!score.ok()) for (const auto& e : score.errors()) std::cerr << e.ToString() << '\n';
//   else score.Play();
//
// Reading is two passes. Creating a Score is the check pass: it reads the
// whole input once, keeping only the passages it defines and running totals,
// and finds every error before anything sounds. ForEachStep and Play read
// it again from the start and hand over one step at a time, so a score of
// any size plays in the memory of its passages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonekit::score {

// What the parsers read.
enum class Language : std::uint8_t { kScore, kMml };

// What a file holds, by its extension: ".mml" MML, ".mid" and ".midi" a MIDI
// file, anything else (and "-", standard input) a score. Any case.
enum class InputFormat : std::uint8_t { kScore, kMml, kMidi };
InputFormat FormatOfPath(std::string_view path);

// The length codes of scores, each a fraction of a whole note.
struct LengthCode {
  std::string_view code;
  double length;
};
inline constexpr LengthCode kLengthCodes[] = {
    {"DW", 1.5},    {"W", 1},     {"DH", 0.75},    {"H", 0.5},    {"DQ", 0.375},  {"Q", 0.25},
    {"DE", 0.1875}, {"E", 0.125}, {"DS", 0.09375}, {"S", 0.0625}, {"T", 0.03125}, {"SF", 0.015625},
};

// The most sound one input may expand to, and the most steps: one for each
// millisecond of it.
inline constexpr std::uint64_t kMaxTotalMs = 24ull * 60 * 60 * 1000;
inline constexpr std::uint64_t kMaxSteps = kMaxTotalMs;

struct MidiOptions;  // <tonekit/midi.h>
struct Voice;
struct ScoreTextOptions;

// Where a step or an error comes from: 1-based line and byte column; line 0
// for the input as a whole. `file` is the Score's name and lives as long as
// the Score.
struct SourcePosition {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Step {
  enum class Kind : std::uint8_t {
    kTone,     // the speaker at frequency_hz for duration_ms
    kSilence,  // duration_ms of silence
    kTitle,    // what plays from here on is called `text`; no time
  };
  Kind kind = Kind::kSilence;
  // As the speaker gets it (below 19 Hz it stays silent).
  std::uint16_t frequency_hz = 0;
  std::uint16_t duration_ms = 0;
  SourcePosition where;
  // A tone: its note as the score wrote it ("c+2#"), or for MML the
  // library's name of its pitch ("c+1#", beyond the table "b+5"). A title:
  // the title. A silence: empty.
  std::string text;
  // The tempo in force, in quarters a minute (a MIDI file's first).
  double tempo_bpm = 0;
};

// "FILE:LINE:COLUMN: error: MESSAGE" (without LINE and COLUMN for line 0).
struct Diagnostic {
  SourcePosition where;
  std::string message;
  std::string ToString() const;
};

using StepCallback = std::function<void(const Step&)>;

class Score {
 public:
  // Each runs the check pass. `name` is the file name errors and steps
  // report (for a path, the path as given).
  static Score FromFile(const std::filesystem::path& path, Language language);
  // The stream must be seekable and outlive the Score; it is read from its
  // position now, and seeked back there for each later pass.
  static Score FromStream(std::istream& input, std::string name, Language language);
  static Score FromText(std::string text, std::string name, Language language);
  // A MIDI file, reduced to one voice (<tonekit/midi.h>). Its steps are
  // whole milliseconds between the voice's boundaries, each rounded on the
  // file's own timeline, so none drifts.
  static Score FromMidiFile(const std::filesystem::path& path, const MidiOptions& options);

  Score(Score&&) noexcept;
  Score& operator=(Score&&) noexcept;
  ~Score();

  // No errors: the input plays.
  bool ok() const;
  // In the order found, at most 20; reading stops at the 20th.
  const std::vector<Diagnostic>& errors() const;
  const std::string& name() const;
  // The first title in play order; empty for none.
  const std::string& title() const;
  // The sum of all steps' durations, and their number.
  std::uint64_t total_ms() const;
  std::uint64_t step_count() const;

  // The play pass: reads the input again and hands each step to on_step in
  // order. When the check pass found errors it plays nothing and returns the
  // first; an input that changed since may give an error of its own (steps
  // before it are out by then). The callback may throw to stop.
  std::optional<Diagnostic> ForEachStep(const StepCallback& on_step);
  // The play pass on the note player: PlayTone for a tone, PlaySilence for a
  // silence, on whatever host the program runs.
  std::optional<Diagnostic> Play();
  // A play pass into `voice` (<tonekit/midi.h>): the tones as notes at their
  // times; for a MIDI file its voice at the file's times, with the notes
  // left out.
  std::optional<Diagnostic> ReadVoice(Voice& voice);
  // What it plays as a PLAY string, into `text`: "ML" (each note sounds
  // its whole length), then a "T" for each tempo and the notes and "P"
  // pauses. A score or PLAY string is written step by step, each by the
  // length that lasts its very milliseconds at its tempo, so it plays back
  // the same steps; where a step has no such length (a PLAY string's MN or
  // MS notes), and for a MIDI file, the voice is quantized as
  // ScoreTextOfVoice quantizes it (`options`). A tempo outside 32-255 or a
  // note below O0 C ("c-2") is an error, with `text` left empty.
  std::optional<Diagnostic> WriteMml(std::string& text, const ScoreTextOptions& options);

 private:
  struct Impl;
  explicit Score(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tonekit::score

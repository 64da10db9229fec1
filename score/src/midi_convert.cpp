// Between a voice and the file forms it is written in: a MIDI file, and a
// score or PLAY string quantized for a person to edit.
#include <algorithm>
#include <cmath>

#include "midi/key_note.h"
#include "midi/midi_writer.h"
#include "midi/quantize.h"
#include "mml_writer.h"
#include "tonekit/midi.h"

namespace tonekit::score {
namespace {

// Below this the speaker stays silent.
constexpr std::uint16_t kLowestSoundingHz = 19;
// A score's tempo is a whole number of quarters a minute.
constexpr int kMaxScoreTempo = 32767;

// Keeps the order of voice.notes, which has to be time order because Quantize requires it.
std::vector<midi::Segment> SoundingSegments(const Voice& voice) {
  std::vector<midi::Segment> segments;
  for (const TimedNote& note : voice.notes)
    if (note.sounds) segments.push_back({note.start_us, note.end_us, note.key});
  return segments;
}

std::string_view CodeOf(std::uint32_t sixty_fourths) {
  // The table holds fractions of a whole note, so times 64 gives the item's unit: 0.375 becomes
  // 24. Rounding makes it a whole number to compare.
  for (const LengthCode& code : kLengthCodes)
    if (std::lround(code.length * 64) == sixty_fourths) return code.code;
  return "SF";
}

// The tempo to quantize at, to the nearest quarter a minute.
int QuantizeBpm(const Voice& voice, const ScoreTextOptions& options) {
  // A requested tempo of 0 or less means the voice's own, so 119.6 gives 120. The result is not
  // bounded here: ScoreTextOfVoice clamps it and MmlOfVoice rejects what is out of range.
  return options.tempo_bpm > 0 ? options.tempo_bpm : static_cast<int>(std::lround(voice.tempo_bpm));
}

std::vector<midi::ScoreItem> QuantizedItems(const Voice& voice, int tempo_bpm,
                                            const ScoreTextOptions& options) {
  midi::QuantizeOptions quantize;
  // The whole-number tempo that goes into the text is used, not the voice's exact one, so the
  // lengths fit the tempo they will be played at.
  quantize.us_per_quarter = midi::UsPerQuarter(tempo_bpm);
  // Quantize divides 64 by the grid, so 0 must not reach it; a grid that IsGrid refuses becomes
  // 16.
  quantize.grid = midi::IsGrid(options.grid) ? options.grid : 16;
  const std::vector<midi::Segment> segments = SoundingSegments(voice);
  return midi::Quantize(segments, quantize);
}

std::string Seconds(std::int64_t time_us) {
  const std::int64_t ms = (time_us + 500) / 1000;
  // Adding 1000 and dropping the first digit keeps leading zeros: 2005000 us is 2005 ms, 1005
  // gives "005", and the text is "2.005 s".
  const std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  return std::to_string(ms / 1000) + "." + fraction + " s";
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // The backslash is escaped too, or a title ending in one would seem to escape the closing
    // quote.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::optional<std::uint8_t> KeyForFrequency(std::uint16_t frequency_hz) {
  if (frequency_hz < kLowestSoundingHz) return std::nullopt;
  // An exact table match comes first, so a table note's frequency gives a table key; if several
  // keys share it, the lowest wins.
  for (int key = midi::kLowestKey; key <= midi::kHighestKey; ++key)
    if (midi::NoteForKey(key).frequency_hz == frequency_hz) return static_cast<std::uint8_t>(key);
  // Other frequencies take the nearest equal-tempered key: 450 Hz gives 69.39, so 69. The highest
  // input, 65535 Hz, would give 156 and is held to 127.
  const double key = 69 + 12 * std::log2(frequency_hz / 440.0);
  return static_cast<std::uint8_t>(std::clamp<long>(std::lround(key), 0, 127));
}

std::string NoteNameOfKey(std::uint8_t key) { return std::string(midi::NoteForKey(key).name); }

std::vector<std::uint8_t> MidiOfVoice(const Voice& voice) {
  const std::vector<midi::Segment> segments = SoundingSegments(voice);
  midi::WriteOptions options;
  options.tempo_bpm = voice.tempo_bpm > 0 ? voice.tempo_bpm : 120;
  options.title = voice.title;
  return midi::WriteMidi(segments, options);
}

std::string ScoreTextOfVoice(const Voice& voice, const ScoreTextOptions& options) {
  // Clamped before quantizing, so the items and the tempo line agree. A voice tempo of 0.3 rounds
  // to 0 and becomes 1.
  const int tempo_bpm = std::clamp<int>(QuantizeBpm(voice, options), 1, kMaxScoreTempo);
  const std::vector<midi::ScoreItem> items = QuantizedItems(voice, tempo_bpm, options);

  std::string text;
  if (!voice.title.empty()) text += "title " + Quoted(voice.title) + "\n";
  text += "tempo " + std::to_string(tempo_bpm) + "\n";
  // Notes of one length share a line, a few to a line; rests stand alone.
  constexpr int kNotesPerLine = 12;
  // Has meaning only while on_line is above 0, which is why a rest resets just on_line.
  std::uint32_t line_code = 0;
  int on_line = 0;
  for (const midi::ScoreItem& item : items) {
    const std::string_view code = CodeOf(item.sixty_fourths);
    if (!item.note) {
      if (on_line > 0) text += '\n';
      text += "rest " + std::string(code) + "\n";
      on_line = 0;
      continue;
    }
    // The length code stands once at the front of a line, so another length needs a new line.
    // Thirteen equal notes make a line of 12 and a line of 1.
    if (on_line > 0 && (item.sixty_fourths != line_code || on_line == kNotesPerLine)) {
      text += '\n';
      on_line = 0;
    }
    if (on_line == 0) text += code;
    text += " " + std::string(item.note->name);
    line_code = item.sixty_fourths;
    ++on_line;
  }
  if (on_line > 0) text += '\n';
  return text;
}

// Returns nullopt on success. `text` is assigned only then, so an error leaves it as it was.
std::optional<Diagnostic> detail::MmlOfVoice(const Voice& voice, const ScoreTextOptions& options,
                                             std::string_view file, std::string& text) {
  const auto error = [&](std::string message) { return Diagnostic{{file, 0, 0}, std::move(message)}; };
  const int tempo_bpm = QuantizeBpm(voice, options);
  if (tempo_bpm < detail::kMmlMinTempo || tempo_bpm > detail::kMmlMaxTempo)
    return error(detail::MmlTempoError(tempo_bpm));
  for (const TimedNote& note : voice.notes) {
    // The key is taken from the library note, as in the items written below, so this check covers
    // the numbers that reach the writer. It runs on the timed notes because score items carry no
    // start time for the message.
    const int number = midi::NoteForKey(note.key).key - detail::kMmlKeyOffset;
    if (note.sounds && (number < 1 || number > detail::kMmlMaxNote))
      return error(detail::MmlNoteError(note.name, " at " + Seconds(note.start_us), number < 1));
  }
  detail::MmlWriter writer;
  writer.Tempo(tempo_bpm);
  for (const midi::ScoreItem& item : QuantizedItems(voice, tempo_bpm, options)) {
    const detail::MmlLength length = detail::MmlLengthOfSixtyFourths(item.sixty_fourths);
    if (item.note) {
      writer.Note(item.note->key - detail::kMmlKeyOffset, length);
    } else {
      writer.Pause(length);
    }
  }
  text = writer.Finish();
  return std::nullopt;
}

}  // namespace tonekit::score

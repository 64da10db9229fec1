// A MIDI file's pass: the reader's events through the voice reduction into
// steps, streamed, so a file of any size plays in bounded memory.
#include "midi_score.h"

#include <algorithm>
#include <unordered_map>

#include "midi/file_source.h"
#include "midi/key_note.h"
#include "midi/midi_reader.h"
#include "midi/quantize.h"
#include "midi/voice.h"

namespace tonekit::score::detail {
namespace {

// Halves go up for times from 0: 1499 us is 1 ms and 1500 us is 2 ms.
std::int64_t RoundedMs(std::int64_t time_us) { return (time_us + 500) / 1000; }

// 500000 us gives 120. The divisor must not be 0, which QuantizeTempo ensures for its caller here.
double BpmOf(std::uint32_t us_per_quarter) { return 60e6 / us_per_quarter; }

// The voice's segments as steps on a millisecond timeline: each boundary
// rounded where it lies in the file, so the steps' sum never strays from
// the file's time by more than half a millisecond.
class StepTimeline {
 public:
  StepTimeline(Diagnostics& diagnostics, StepOut& out) : diagnostics_(diagnostics), out_(out) {}

  void Add(const midi::Segment& segment, double tempo_bpm) {
    // Never before the end of the last step, so the silence ahead of a note cannot be negative.
    // Segments of 0-1400 and 1400-2800 us end at 1 and 3 ms, lasting 1 and 2 ms; rounding each
    // length alone would lose a millisecond.
    const std::int64_t start_ms = std::max(RoundedMs(segment.start_us), at_ms_);
    const std::int64_t end_ms = RoundedMs(segment.end_us);
    // A note that rounds to nothing is dropped without moving at_ms_, so its time joins the next
    // silence.
    if (end_ms <= start_ms) return;
    ++notes_;
    out_.SetTempo(tempo_bpm);
    Emit(false, start_ms - at_ms_, {});
    Emit(true, end_ms - start_ms, segment.key);
    at_ms_ = end_ms;
  }
  std::uint64_t notes() const { return notes_; }
  const Totals& totals() const { return totals_; }

 private:
  // Longer than a step holds: pieces of 65535 ms, one after the other.
  void Emit(bool tone, std::int64_t ms, std::uint8_t key) {
    const midi::LibraryNote note = midi::NoteForKey(key);
    // 70000 ms becomes 65535 and 4465, each counted as a step. A length of 0 emits nothing, so Add
    // need not test for a gap. Once a limit is passed the flag stops all later output, and the
    // error is reported once.
    while (ms > 0 && !past_limits_) {
      const auto piece = static_cast<std::uint16_t>(std::min<std::int64_t>(ms, UINT16_MAX));
      ms -= piece;
      totals_.Add({piece, 1});
      if (totals_.PastLimits()) {
        diagnostics_.Report({}, "the file plays past " + std::string(totals_.Limit()));
        past_limits_ = true;
        return;
      }
      // The check pass goes on splitting, so its totals match those of playing.
      if (!out_.playing()) continue;
      if (tone) {
        out_.Tone(note.frequency_hz, piece, {}, note.name);
      } else {
        out_.Silence(piece, {});
      }
    }
  }

  Diagnostics& diagnostics_;
  StepOut& out_;
  Totals totals_;
  std::int64_t at_ms_ = 0;
  std::uint64_t notes_ = 0;
  bool past_limits_ = false;
};

midi::VoiceOptions VoiceOptionsOf(const MidiOptions& options) {
  midi::VoiceOptions voice;
  // An arpeggio step above 0 overrides the chosen voice rule.
  voice.rule = options.arpeggio_ms > 0               ? midi::VoiceRule::kArpeggio
               : options.voice == VoiceRule::kBottom ? midi::VoiceRule::kBottom
               : options.voice == VoiceRule::kLast   ? midi::VoiceRule::kLast
                                                     : midi::VoiceRule::kTop;
  voice.arpeggio_step_us = std::int64_t{options.arpeggio_ms} * 1000;
  voice.channels = options.channels;
  voice.tracks = options.tracks;
  return voice;
}

TimedNote NoteOf(std::int64_t start_us, std::int64_t end_us, std::uint8_t key, bool sounds) {
  return {start_us, end_us, key, std::string(midi::NoteForKey(key).name), sounds};
}

}  // namespace

PassResult ReadMidi(const std::string& path, const MidiOptions& options, Diagnostics& diagnostics,
                    StepOut& out, const MidiNoteSink* on_note, double* tempo_bpm) {
  std::string error;
  const auto source = midi::FileSource::Open(path, error);
  if (source == nullptr) {
    diagnostics.Report({}, "cannot open: " + error);
    return {};
  }
  midi::MidiReader reader(*source);
  StepTimeline timeline(diagnostics, out);
  // Worked out at each call, since the reader is not even open yet here. Until a first tempo is
  // known, the default applies.
  const auto tempo = [&] { return BpmOf(midi::QuantizeTempo(reader.first_us_per_quarter())); };
  const auto left_out = [&](const midi::Segment& s) {
    if (on_note) (*on_note)(NoteOf(s.start_us, s.end_us, s.key, false));
  };
  midi::VoiceReducer reducer(
      VoiceOptionsOf(options),
      [&](const midi::Segment& s) {
        timeline.Add(s, tempo());
        if (on_note) (*on_note)(NoteOf(s.start_us, s.end_us, s.key, true));
      },
      left_out);
  // The notes of channels and tracks not chosen, for the left-out ones.
  std::unordered_map<std::uint64_t, std::int64_t> unchosen_starts;
  if (reader.Open()) {
    while (const auto event = reader.Next()) {
      // The reducer ignores these notes and so never reports them. They are paired by id here, and
      // only when someone listens.
      if (on_note && !reducer.Chosen(*event)) {
        if (event->edge == midi::NoteEvent::Edge::kStart) {
          unchosen_starts[event->note_id] = event->time_us;
        } else if (const auto found = unchosen_starts.find(event->note_id); found != unchosen_starts.end()) {
          left_out({found->second, event->time_us, event->key});
          // Erasing at the end keeps the map to notes now held, so it does not grow with the
          // file's length.
          unchosen_starts.erase(found);
        }
      }
      reducer.Add(*event);
      // Passing a limit inside the timeline shows up here as a diagnostic and ends the reading
      // early.
      if (diagnostics.any()) return {};
    }
  }
  // Next gives nothing both at the end of the file and on a fault, so the two are told apart here,
  // as is a failed Open. This comes before Finish so that a broken file does not have its held
  // notes closed as if complete.
  if (const auto& fault = reader.error()) {
    diagnostics.Report({}, fault->what + " at byte " + std::to_string(fault->byte));
    return {};
  }
  // The last segments come out only now, so the note count and totals below must be read after
  // this.
  reducer.Finish();
  // Asked after the whole file is read, so a first tempo that comes late still counts.
  if (tempo_bpm != nullptr) *tempo_bpm = tempo();
  if (timeline.notes() == 0 && !diagnostics.any())
    diagnostics.Report({}, options.channels.empty() && options.tracks.empty()
                               ? "no notes to play (the percussion channel, 10, plays only when chosen)"
                               : "no notes to play in the chosen channels and tracks");
  return {timeline.totals(), {}};
}

}  // namespace tonekit::score::detail

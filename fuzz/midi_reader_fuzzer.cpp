// Fuzzes the MIDI file reader, and what is built on its output: the voice
// reduction under every rule, the writer and the quantizer. Any input ends
// in notes or in an error at a byte of the file; the notes must pair up and
// come in time order; the voice must be one note at a time and, with what it
// leaves out, cover the chosen notes exactly; the voice written as MIDI must
// read back within 1 ms at every boundary.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "midi/midi_reader.h"
#include "midi/midi_writer.h"
#include "midi/quantize.h"
#include "midi/voice.h"
#include "midi/wide.h"

namespace {

using tonekit::midi::Int128;
using tonekit::midi::NoteEvent;
using tonekit::midi::Segment;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "midi_reader_fuzzer: %s %s\n", what, detail.c_str());
  std::abort();
}

// The voice, and what it leaves out, for one rule.
void CheckVoice(const std::vector<NoteEvent>& events, tonekit::midi::VoiceRule rule, std::int64_t step_us,
                std::vector<Segment>* voice_out) {
  tonekit::midi::VoiceOptions options;
  options.rule = rule;
  options.arpeggio_step_us = step_us;
  std::vector<Segment> voice;
  Int128 sounded = 0, left = 0, chosen = 0;
  tonekit::midi::VoiceReducer reducer(
      options,
      [&](const Segment& s) {
        if (s.end_us <= s.start_us) Fail("empty voice segment");
        if (!voice.empty() && s.start_us < voice.back().end_us) Fail("voice overlaps itself");
        voice.push_back(s);
        sounded += s.end_us - s.start_us;
      },
      [&](const Segment& s) {
        if (s.end_us <= s.start_us) Fail("empty left-out segment");
        left += s.end_us - s.start_us;
      });
  std::map<std::uint64_t, std::int64_t> starts;
  for (const NoteEvent& e : events) {
    reducer.Add(e);
    if (!reducer.Chosen(e)) continue;
    if (e.edge == NoteEvent::Edge::kStart) {
      starts[e.note_id] = e.time_us;
    } else {
      chosen += e.time_us - starts[e.note_id];
      starts.erase(e.note_id);
    }
  }
  reducer.Finish();
  if (sounded + left != chosen) Fail("voice and left-out do not cover the chosen notes");
  if (voice_out) *voice_out = std::move(voice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tonekit::midi::MemorySource source({bytes, size});
  tonekit::midi::MidiReader reader(source);
  std::vector<NoteEvent> events;
  if (reader.Open()) {
    std::map<std::uint64_t, NoteEvent> sounding;
    std::uint64_t next_id = 0;
    while (const auto e = reader.Next()) {
      if (!events.empty() && e->time_us < events.back().time_us) Fail("events out of time order");
      if (e->key > 127 || e->channel < 1 || e->channel > 16 || e->velocity < 1 || e->velocity > 127)
        Fail("event out of range");
      if (e->track >= reader.header().track_count) Fail("track out of range");
      if (e->edge == NoteEvent::Edge::kStart) {
        if (e->note_id != next_id++) Fail("ids not in order of starts");
        sounding[e->note_id] = *e;
        if (sounding.size() > tonekit::midi::kMaxSoundingNotes) Fail("too many notes sounding");
      } else {
        const auto found = sounding.find(e->note_id);
        if (found == sounding.end()) Fail("an end of no sounding note");
        const NoteEvent& start = found->second;
        if (start.key != e->key || start.channel != e->channel || start.track != e->track)
          Fail("end unlike start");
        sounding.erase(found);
      }
      events.push_back(*e);
    }
    if (!reader.error() && !sounding.empty()) Fail("notes left sounding at the end");
  }
  if (const auto& error = reader.error()) {
    const std::string text = error->Text();
    if (text.rfind("error: ", 0) != 0 || error->byte > size) Fail("bad error", text);
    return 0;
  }
  if (events.empty()) return 0;

  // A file's times can span centuries; the arpeggio's turns, a MIDI file
  // of the voice and a score of it grow with the span, so those are
  // checked on spans a piece of music has.
  const std::int64_t span_us = events.back().time_us;
  const bool musical = span_us <= std::int64_t{10} * 3600 * 1000000;
  std::vector<Segment> top;
  CheckVoice(events, tonekit::midi::VoiceRule::kTop, 0, &top);
  CheckVoice(events, tonekit::midi::VoiceRule::kBottom, 0, nullptr);
  CheckVoice(events, tonekit::midi::VoiceRule::kLast, 0, nullptr);
  if (musical)
    CheckVoice(events, tonekit::midi::VoiceRule::kArpeggio, std::max<std::int64_t>(span_us / 1000, 1000),
               nullptr);
  if (!musical || top.empty()) return 0;

  const std::vector<std::uint8_t> file = tonekit::midi::WriteMidi(top, {});
  std::vector<tonekit::midi::Note> back;
  tonekit::midi::MemorySource written(file);
  if (const auto error =
          tonekit::midi::ReadNotes(written, [&](const tonekit::midi::Note& n) { back.push_back(n); }))
    Fail("the written voice does not read", error->Text());
  if (back.size() != top.size()) Fail("the written voice has another number of notes");
  for (std::size_t i = 0; i < top.size(); ++i)
    if (std::llabs(back[i].start_us - top[i].start_us) > 1000 ||
        std::llabs(back[i].end_us - top[i].end_us) > 1000 || back[i].key != top[i].key)
      Fail("the written voice is off by more than 1 ms", std::to_string(i));

  tonekit::midi::QuantizeOptions quantize;
  quantize.us_per_quarter = tonekit::midi::QuantizeTempo(reader.first_us_per_quarter());
  // At a very fast tempo even a short piece spans a great many grid steps.
  const std::int64_t step_us = std::int64_t{quantize.us_per_quarter} * 4 / quantize.grid;
  if (step_us == 0 || span_us / step_us > 100000) return 0;
  const auto& codes = tonekit::midi::kLengthCodes;
  for (const auto& item : tonekit::midi::Quantize(top, quantize))
    if (std::find(codes.begin(), codes.end(), item.sixty_fourths) == codes.end())
      Fail("a length that is no code");
  return 0;
}

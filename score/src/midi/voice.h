// One voice from many: the speaker sounds one tone at a time, so the notes
// of a MIDI file are reduced to a single line, note by note as they come.
//
// Rules, at each moment, among the sounding notes of the chosen channels
// and tracks:
// - top: the highest key (the melody in most files);
// - bottom: the lowest key;
// - last: the most recently started note; when it ends, the most recently
//   started of those still held;
// - arpeggio: every sounding key in turn, lowest to highest and round
//   again, one step each; a single key sounds unbroken. The turn starts
//   again from the lowest key whenever a note starts or ends.
// Under top and bottom a key struck again on another channel or track
// while it sounds does not interrupt it; under last it does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "midi/midi_reader.h"

namespace tonekit::midi {

// A stretch of time one key sounds.
struct Segment {
  std::int64_t start_us = 0;
  std::int64_t end_us = 0;
  std::uint8_t key = 0;

  friend bool operator==(const Segment&, const Segment&) = default;
};

enum class VoiceRule : std::uint8_t { kTop, kBottom, kLast, kArpeggio };

inline constexpr int kPercussionChannel = 10;

struct VoiceOptions {
  VoiceRule rule = VoiceRule::kTop;
  // Each key's turn under kArpeggio, above 0.
  std::int64_t arpeggio_step_us = 0;
  // Channels 1-16 to hear; none named: every channel but percussion (10).
  std::vector<int> channels;
  // Tracks (from 0) to hear; none named: all.
  std::vector<int> tracks;
};

class VoiceReducer {
 public:
  using SegmentSink = std::function<void(const Segment&)>;

  // The voice goes to `on_voice` in time order, one segment per stretch a
  // note sounds in it, with silences between; the parts of chosen notes
  // that do not sound go to `on_left_out` (if set) as they end. Together
  // they cover every chosen note exactly once.
  VoiceReducer(VoiceOptions options, SegmentSink on_voice, SegmentSink on_left_out = {});

  // Whether the options choose the note of this event.
  bool Chosen(const NoteEvent& event) const;
  // The events of a reader, in its order; others than chosen are ignored.
  void Add(const NoteEvent& event);
  // After the last event: ends what still sounds at the last event's time.
  void Finish();

 private:
  struct Sounding {
    std::uint8_t key;
    std::int64_t silent_since_us;  // since when it has not been in the voice
  };
  struct Voice {
    std::uint64_t id;
    std::uint8_t key;
    std::int64_t start_us;
  };

  // Picks the voice at now_us_ after notes have started or ended.
  void Settle();
  // The arpeggio's turns before `time_us`.
  void TurnUntil(std::int64_t time_us);
  std::optional<std::uint64_t> Choose() const;
  void SwitchTo(std::optional<std::uint64_t> id, std::int64_t time_us);
  void EmitLeftOut(std::uint8_t key, std::int64_t start_us, std::int64_t end_us) const;

  VoiceOptions options_;
  SegmentSink on_voice_;
  SegmentSink on_left_out_;
  std::map<std::uint64_t, Sounding> sounding_;  // by id, in the order they started
  std::optional<Voice> voice_;
  std::int64_t now_us_ = 0;
  bool changed_ = false;
  // The arpeggio: its keys lowest first, with the note of each, and when
  // the current turn ends.
  std::vector<std::pair<std::uint8_t, std::uint64_t>> turns_;
  std::size_t turn_ = 0;
  std::int64_t turn_end_us_ = 0;
};

}  // namespace tonekit::midi

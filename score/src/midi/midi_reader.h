// A reader of Standard MIDI Files that streams: the notes of every track,
// merged by time, with absolute times in microseconds from the whole tempo
// map, in bounded memory whatever the file's size.
//
// Read: formats 0 and 1 (format 2, independent sequences, is refused with
// an error; a format-0 file of several tracks is read like format 1), a
// division in ticks per quarter note or in SMPTE frames (24, 25, 29.97 and
// 30 per second), tempo changes from any track applied to all, running
// status, note-on with velocity 0 as a note-off. Sysex, meta events other
// than tempo and end of track, and chunks other than MTrk are skipped.
//
// Pairing: a note-off ends the oldest sounding note of its key on its
// channel in its track (a key struck twice before its first note-off sounds
// twice, as on most synthesizers); a note-off with none sounding is ignored;
// a note still sounding at the end of its track ends there. At most
// kMaxSoundingNotes notes sound at once: a note-on beyond that ends the
// oldest sounding note first, as a synthesizer steals a voice, which keeps
// the memory held bounded for any file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "midi/byte_source.h"
#include "midi/wide.h"

namespace tonekit::midi {

inline constexpr std::size_t kMaxSoundingNotes = 4096;
// The tempo of a file before its first tempo event: 120 quarters a minute.
inline constexpr std::uint32_t kDefaultUsPerQuarter = 500000;

// A fault in the file, at the offset (from 0) of the byte where it shows.
struct MidiError {
  std::string what;
  std::uint64_t byte = 0;

  // "error: WHAT at byte N", for the caller to put the file's name before.
  std::string Text() const;
};

struct MidiHeader {
  int format = 0;
  int track_count = 0;
  // Ticks per quarter note, or 0 for SMPTE time.
  int ticks_per_quarter = 0;
  // SMPTE time: frames per second (29 stands for 29.97) and ticks per frame.
  int smpte_frames_per_second = 0;
  int ticks_per_frame = 0;
};

// A note starting or ending. The start and the end of one note carry the
// same id, key, velocity (the note-on's), channel and track.
struct NoteEvent {
  enum class Edge : std::uint8_t { kStart, kEnd };
  Edge edge = Edge::kStart;
  std::int64_t time_us = 0;
  std::uint64_t note_id = 0;  // in the order the notes start
  std::uint8_t key = 0;       // 0-127, 60 is middle C
  std::uint8_t velocity = 0;  // 1-127
  std::uint8_t channel = 1;   // 1-16
  std::uint16_t track = 0;    // from 0, in file order
};

class MidiReader {
 public:
  explicit MidiReader(ByteSource& source);
  MidiReader(const MidiReader&) = delete;
  MidiReader& operator=(const MidiReader&) = delete;

  // Reads the header and finds every track; false on a fault (error()).
  bool Open();
  // The next note start or end, in time order (at one time in the order of
  // the file, track by track); none at the end of the file or on a fault.
  std::optional<NoteEvent> Next();

  const MidiHeader& header() const { return header_; }
  const std::optional<MidiError>& error() const { return error_; }
  // The first tempo event in time order, once the reader has passed it.
  std::optional<std::uint32_t> first_us_per_quarter() const { return first_us_per_quarter_; }

 private:
  // What a track's cursor stops at; every other event is passed over.
  struct Event {
    enum class Kind : std::uint8_t { kNoteOn, kNoteOff, kTempo, kEndOfTrack };
    Kind kind = Kind::kEndOfTrack;
    std::uint8_t channel = 0;  // 0-15
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint32_t us_per_quarter = 0;
    std::uint64_t byte = 0;  // where the event starts
  };
  struct Track {
    std::uint64_t position = 0;  // of the next byte to read
    std::uint64_t end = 0;       // of the chunk
    std::uint64_t tick = 0;      // of the pending event
    std::uint8_t running_status = 0;
    Event pending;
    // A window of the file at buffer_start.
    std::vector<std::uint8_t> buffer;
    std::size_t buffer_capacity = 0;
    std::uint64_t buffer_start = 0;
    std::size_t buffer_size = 0;
  };
  struct Sounding {
    std::uint8_t key, velocity, channel;
    std::uint16_t track;
  };

  bool Fail(std::string what, std::uint64_t byte);
  bool ReadByte(Track& track, std::uint8_t& byte);
  bool ReadNumber(Track& track, std::uint32_t& value);
  bool Skip(Track& track, std::uint32_t count, const char* what, std::uint64_t at);
  // Reads up to the track's next event that matters; false on a fault.
  bool Advance(Track& track);
  bool TimeAt(std::uint64_t tick, std::uint64_t byte, std::int64_t& time_us);
  void Start(const Event& event, std::uint16_t track, std::int64_t time_us);
  void End(std::uint64_t id, std::int64_t time_us);

  ByteSource& source_;
  MidiHeader header_;
  std::optional<MidiError> error_;
  std::vector<Track> tracks_;
  // The track with the earliest pending event on top: (tick, track).
  std::priority_queue<std::pair<std::uint64_t, std::uint32_t>,
                      std::vector<std::pair<std::uint64_t, std::uint32_t>>, std::greater<>>
      due_;

  // Time is kept exactly, as a count of 1/denominator microseconds at the
  // last tempo change: a time is tempo_units_ + ticks since then times
  // units_per_tick_, so no rounding adds up across a file.
  std::uint64_t tempo_tick_ = 0;
  std::uint64_t denominator_ = 1;
  std::uint64_t units_per_tick_ = 0;
  Uint128 tempo_units_ = 0;
  std::optional<std::uint32_t> first_us_per_quarter_;

  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Sounding> sounding_;  // by id, the oldest first
  // The ids sounding on each (track, channel, key), the oldest first.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> by_key_;
  std::queue<NoteEvent> ready_;
};

// A whole note, once its end is known.
struct Note {
  std::int64_t start_us = 0;
  std::int64_t end_us = 0;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  std::uint8_t channel = 1;
  std::uint16_t track = 0;
};

// Reads every note of the file, handing each over as soon as it ends: in
// the order of their ends. Only sounding notes are held meanwhile. Returns
// the fault, if any; the notes before it have been handed over.
std::optional<MidiError> ReadNotes(ByteSource& source, const std::function<void(const Note&)>& on_note);

}  // namespace tonekit::midi

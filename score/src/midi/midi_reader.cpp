// The Standard MIDI File reader.
//
// Written here rather than taken from Debian's MIDI file libraries: libsmf
// (last released in 2010) and portsmf both load a whole file into a list of
// events in memory before the first note can be had, where this reader must
// stream a file of any size in bounded memory with one cursor per track;
// and neither reports where in the file a fault lies, where this reader
// must say "at byte N" for every fault. The format is small and fixed, so
// the reader is short, and the fuzz target runs over it.
#include "midi/midi_reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace tonekit::midi {
namespace {

// The file's window of bytes all the track cursors share at most: each gets
// its part of it, within these bounds.
constexpr std::size_t kBufferBudget = std::size_t{1} << 20;
constexpr std::size_t kMinTrackBuffer = 64;
constexpr std::size_t kMaxTrackBuffer = 4096;

constexpr std::uint32_t BigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
constexpr std::uint32_t BigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool IsTag(const std::uint8_t* p, const char (&tag)[5]) { return std::equal(p, p + 4, tag); }

std::uint64_t KeyOf(std::uint16_t track, std::uint8_t channel, std::uint8_t key) {
  return std::uint64_t{track} << 16 | std::uint64_t{channel} << 8 | key;
}

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

}  // namespace

std::string MidiError::Text() const { return "error: " + what + " at byte " + std::to_string(byte); }

MidiReader::MidiReader(ByteSource& source) : source_(source) {}

bool MidiReader::Fail(std::string what, std::uint64_t byte) {
  if (!error_) error_ = MidiError{std::move(what), byte};
  return false;
}

bool MidiReader::Open() {
  const std::uint64_t size = source_.Size();
  std::array<std::uint8_t, 14> head{};
  const std::size_t got = source_.ReadAt(0, head);
  constexpr char kHeaderTag[] = "MThd";
  if (!std::equal(head.begin(), head.begin() + std::min<std::size_t>(got, 4), kHeaderTag) || got == 0)
    return Fail("not a MIDI file (it does not start with MThd)", 0);
  if (got < head.size()) return Fail("the file ends inside its header", got);

  const std::uint32_t header_length = BigEndian32(&head[4]);
  if (header_length < 6) return Fail("a header of " + std::to_string(header_length) + " bytes, 6 needed", 4);
  if (8 + std::uint64_t{header_length} > size)
    return Fail("chunk length " + std::to_string(header_length) + " runs past the end of the file", 4);

  header_.format = static_cast<int>(BigEndian16(&head[8]));
  if (header_.format == 2) return Fail("format 2 (independent sequences) is not supported", 8);
  if (header_.format > 2) return Fail("unknown format " + std::to_string(header_.format), 8);
  header_.track_count = static_cast<int>(BigEndian16(&head[10]));

  const std::uint32_t division = BigEndian16(&head[12]);
  if (division & 0x8000) {
    // SMPTE time: minus the frames per second, then ticks per frame.
    const int frames = 256 - static_cast<int>(division >> 8);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30)
      return Fail("SMPTE frame rate -" + std::to_string(frames) + " is not 24, 25, 29 or 30", 12);
    const int ticks = static_cast<int>(division & 0xFF);
    if (ticks == 0) return Fail("a division of 0 ticks per frame", 13);
    header_.smpte_frames_per_second = frames;
    header_.ticks_per_frame = ticks;
    // 29 stands for 29.97 frames a second, 30000 every 1001 seconds.
    denominator_ = frames == 29 ? 30000ull * static_cast<std::uint64_t>(ticks)
                                : static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(ticks);
    units_per_tick_ = frames == 29 ? 1001ull * 1000000 : 1000000;
  } else {
    if (division == 0) return Fail("a division of 0 ticks per quarter note", 12);
    header_.ticks_per_quarter = static_cast<int>(division);
    denominator_ = division;
    units_per_tick_ = kDefaultUsPerQuarter;
  }

  // Find the tracks; any other chunk is passed over.
  std::uint64_t position = 8 + std::uint64_t{header_length};
  while (tracks_.size() < static_cast<std::size_t>(header_.track_count)) {
    std::array<std::uint8_t, 8> chunk{};
    if (size - position < chunk.size() || source_.ReadAt(position, chunk) != chunk.size())
      return Fail("the file ends before track " + std::to_string(tracks_.size() + 1) + " of " +
                      std::to_string(header_.track_count),
                  position);
    const std::uint32_t length = BigEndian32(&chunk[4]);
    if (size - position - chunk.size() < length)
      return Fail("chunk length " + std::to_string(length) + " runs past the end of the file", position + 4);
    if (IsTag(chunk.data(), "MTrk")) {
      Track track;
      track.position = position + chunk.size();
      track.end = track.position + length;
      tracks_.push_back(std::move(track));
    }
    position += chunk.size() + length;
  }

  const std::size_t share = tracks_.empty() ? kMaxTrackBuffer : kBufferBudget / tracks_.size();
  for (std::uint32_t i = 0; i < tracks_.size(); ++i) {
    Track& track = tracks_[i];
    track.buffer_capacity = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::clamp(share, kMinTrackBuffer, kMaxTrackBuffer), track.end - track.position));
    if (!Advance(track)) return false;
    due_.push({track.tick, i});
  }
  return true;
}

bool MidiReader::ReadByte(Track& track, std::uint8_t& byte) {
  if (track.position >= track.end) return Fail("the track ends inside an event", track.end);
  if (track.position - track.buffer_start >= track.buffer_size) {
    if (track.buffer.empty()) track.buffer.resize(track.buffer_capacity);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(track.buffer.size(), track.end - track.position));
    const std::size_t got = source_.ReadAt(track.position, std::span(track.buffer.data(), want));
    if (got == 0) return Fail("the file could not be read", track.position);
    track.buffer_start = track.position;
    track.buffer_size = got;
  }
  byte = track.buffer[track.position - track.buffer_start];
  ++track.position;
  return true;
}

bool MidiReader::ReadNumber(Track& track, std::uint32_t& value) {
  // At most four bytes of seven bits, the first bit set on all but the last.
  const std::uint64_t start = track.position;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t byte = 0;
    if (!ReadByte(track, byte)) return false;
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return Fail("a variable-length number longer than 4 bytes", start);
}

bool MidiReader::Skip(Track& track, std::uint32_t count, const char* what, std::uint64_t at) {
  if (count > track.end - track.position)
    return Fail(std::string(what) + " of " + std::to_string(count) + " bytes runs past the end of its track",
                at);
  track.position += count;
  return true;
}

bool MidiReader::Advance(Track& track) {
  for (;;) {
    Event& event = track.pending;
    event.byte = track.position;
    // A track without an end-of-track event ends with its chunk.
    if (track.position >= track.end) {
      event.kind = Event::Kind::kEndOfTrack;
      return true;
    }
    std::uint32_t delta = 0;
    if (!ReadNumber(track, delta)) return false;
    track.tick += delta;

    std::uint8_t byte = 0;
    if (!ReadByte(track, byte)) return false;
    std::uint8_t status = byte;
    std::uint8_t data[2] = {0, 0};
    int have = 0;
    if (byte < 0x80) {
      if (track.running_status == 0)
        return Fail("running status with no status before it", track.position - 1);
      status = track.running_status;
      data[have++] = byte;
    } else if (byte < 0xF0) {
      track.running_status = byte;
    } else if (byte == 0xF0 || byte == 0xF7 || byte == 0xFF) {
      // Sysex and meta events cancel running status.
      track.running_status = 0;
      std::uint8_t type = 0;
      if (byte == 0xFF && !ReadByte(track, type)) return false;
      const std::uint64_t at = track.position;
      std::uint32_t length = 0;
      if (!ReadNumber(track, length)) return false;
      const char* what = byte == 0xFF ? "a meta event" : "a sysex event";
      if (byte == 0xFF && type == 0x51) {
        if (length != 3) return Fail("a tempo event of " + std::to_string(length) + " bytes, not 3", at);
        std::uint8_t tempo[3];
        for (std::uint8_t& b : tempo)
          if (!ReadByte(track, b)) return false;
        event.kind = Event::Kind::kTempo;
        event.us_per_quarter =
            static_cast<std::uint32_t>(tempo[0]) << 16 | static_cast<std::uint32_t>(tempo[1]) << 8 | tempo[2];
        return true;
      }
      if (!Skip(track, length, what, at)) return false;
      if (byte == 0xFF && type == 0x2F) {
        event.kind = Event::Kind::kEndOfTrack;
        return true;
      }
      continue;
    } else {
      return Fail("status byte " + Hex(byte) + " is not allowed in a MIDI file", track.position - 1);
    }

    const std::uint8_t kind = status & 0xF0;
    const int needed = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    while (have < needed) {
      if (!ReadByte(track, byte)) return false;
      if (byte >= 0x80) return Fail("a data byte expected, " + Hex(byte) + " found", track.position - 1);
      data[have++] = byte;
    }
    if (kind == 0x80 || kind == 0x90) {
      event.kind = kind == 0x90 && data[1] != 0 ? Event::Kind::kNoteOn : Event::Kind::kNoteOff;
      event.channel = status & 0x0F;
      event.key = data[0];
      event.velocity = data[1];
      return true;
    }
  }
}

bool MidiReader::TimeAt(std::uint64_t tick, std::uint64_t byte, std::int64_t& time_us) {
  const Uint128 units = tempo_units_ + Uint128{tick - tempo_tick_} * units_per_tick_;
  const Uint128 us = (units + denominator_ / 2) / denominator_;
  if (us > static_cast<Uint128>(std::numeric_limits<std::int64_t>::max()))
    return Fail("an event too late to be timed", byte);
  time_us = static_cast<std::int64_t>(us);
  return true;
}

void MidiReader::Start(const Event& event, std::uint16_t track, std::int64_t time_us) {
  if (sounding_.size() >= kMaxSoundingNotes) End(sounding_.begin()->first, time_us);
  const std::uint64_t id = next_id_++;
  const Sounding note{event.key, event.velocity, static_cast<std::uint8_t>(event.channel + 1), track};
  sounding_.emplace(id, note);
  by_key_[KeyOf(track, event.channel, event.key)].push_back(id);
  ready_.push({NoteEvent::Edge::kStart, time_us, id, note.key, note.velocity, note.channel, note.track});
}

void MidiReader::End(std::uint64_t id, std::int64_t time_us) {
  const auto found = sounding_.find(id);
  const Sounding note = found->second;
  sounding_.erase(found);
  const auto ids = by_key_.find(KeyOf(note.track, static_cast<std::uint8_t>(note.channel - 1), note.key));
  ids->second.erase(std::find(ids->second.begin(), ids->second.end(), id));
  if (ids->second.empty()) by_key_.erase(ids);
  ready_.push({NoteEvent::Edge::kEnd, time_us, id, note.key, note.velocity, note.channel, note.track});
}

std::optional<NoteEvent> MidiReader::Next() {
  while (ready_.empty()) {
    if (error_ || due_.empty()) return std::nullopt;
    const auto [tick, index] = due_.top();
    due_.pop();
    Track& track = tracks_[index];
    const Event event = track.pending;
    const auto track_index = static_cast<std::uint16_t>(index);
    std::int64_t time_us = 0;
    if (!TimeAt(tick, event.byte, time_us)) return std::nullopt;

    switch (event.kind) {
      case Event::Kind::kTempo:
        if (!first_us_per_quarter_) first_us_per_quarter_ = event.us_per_quarter;
        // Under SMPTE time a tempo changes nothing.
        if (header_.ticks_per_quarter != 0) {
          tempo_units_ += Uint128{tick - tempo_tick_} * units_per_tick_;
          tempo_tick_ = tick;
          units_per_tick_ = event.us_per_quarter;
        }
        break;
      case Event::Kind::kNoteOn:
        Start(event, track_index, time_us);
        break;
      case Event::Kind::kNoteOff: {
        const auto ids = by_key_.find(KeyOf(track_index, event.channel, event.key));
        if (ids != by_key_.end()) End(ids->second.front(), time_us);
        break;
      }
      case Event::Kind::kEndOfTrack: {
        std::vector<std::uint64_t> ending;
        for (const auto& [id, note] : sounding_)
          if (note.track == track_index) ending.push_back(id);
        for (const std::uint64_t id : ending) End(id, time_us);
        continue;  // the track is done
      }
    }
    if (Advance(track)) due_.push({track.tick, index});
  }
  NoteEvent next = ready_.front();
  ready_.pop();
  return next;
}

std::optional<MidiError> ReadNotes(ByteSource& source, const std::function<void(const Note&)>& on_note) {
  MidiReader reader(source);
  if (!reader.Open()) return reader.error();
  std::unordered_map<std::uint64_t, Note> sounding;
  while (const auto event = reader.Next()) {
    if (event->edge == NoteEvent::Edge::kStart) {
      sounding.emplace(event->note_id,
                       Note{event->time_us, 0, event->key, event->velocity, event->channel, event->track});
      continue;
    }
    const auto found = sounding.find(event->note_id);
    Note note = found->second;
    sounding.erase(found);
    note.end_us = event->time_us;
    on_note(note);
  }
  return reader.error();
}

}  // namespace tonekit::midi

#include "midi/midi_writer.h"

#include <algorithm>
#include <cmath>

#include "midi/wide.h"

namespace tonekit::midi {
namespace {

constexpr std::uint32_t kLargestDelta = 0x0FFFFFFF;  // four bytes of seven bits

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Byte by byte: g++ 12 at -O2 falsely reports an overflow where a short
// list is inserted into a vector.
void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) out.push_back(b);
}

struct Event {
  std::uint64_t tick;
  // At one tick: the ends of notes that began earlier, then the starts,
  // then the ends of notes that begin there too (too short for a tick).
  int order;
  std::uint8_t key;
};

}  // namespace

void AppendNumber(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  int count = 0;
  do {
    bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 4);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(bytes[--count] | 0x80));
  out.push_back(bytes[0]);
}

std::uint32_t UsPerQuarter(double tempo_bpm) {
  const double us = std::round(60e6 / tempo_bpm);
  return static_cast<std::uint32_t>(std::clamp(us, 1.0, double{0xFFFFFF}));
}

std::uint16_t DivisionFor(std::uint32_t us_per_quarter) {
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(960, (us_per_quarter + 999) / 1000));
}

std::vector<std::uint8_t> WriteMidi(std::span<const Segment> notes, const WriteOptions& options) {
  const std::uint32_t us_per_quarter = UsPerQuarter(options.tempo_bpm);
  const std::uint16_t division = DivisionFor(us_per_quarter);
  // Each tick from the absolute time, rounded once: never a sum of
  // rounded steps.
  const auto tick_of = [&](std::int64_t time_us) {
    const Uint128 scaled = Uint128{static_cast<std::uint64_t>(std::max<std::int64_t>(time_us, 0))} * division;
    return static_cast<std::uint64_t>((2 * scaled + us_per_quarter) / (2 * Uint128{us_per_quarter}));
  };
  std::vector<Event> events;
  events.reserve(notes.size() * 2);
  for (const Segment& note : notes) {
    const std::uint64_t start = tick_of(note.start_us), end = tick_of(note.end_us);
    events.push_back({start, 1, note.key});
    events.push_back({end, end == start ? 2 : 0, note.key});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  std::vector<std::uint8_t> track;
  if (!options.title.empty()) {
    Append(track, {0x00, 0xFF, 0x03});
    AppendNumber(track, static_cast<std::uint32_t>(options.title.size()));
    track.insert(track.end(), options.title.begin(), options.title.end());
  }
  Append(track, {0x00, 0xFF, 0x51, 0x03});
  PutBigEndian(track, us_per_quarter, 3);
  const auto channel = static_cast<std::uint8_t>((options.channel - 1) & 0x0F);
  // A note-on of velocity 0 would be read as a note-off.
  const auto velocity = static_cast<std::uint8_t>(std::clamp<int>(options.velocity, 1, 127));
  std::uint64_t tick = 0;
  for (const Event& event : events) {
    std::uint64_t delta = event.tick - tick;
    // A silence longer than a delta holds: empty text events bridge it.
    while (delta > kLargestDelta) {
      AppendNumber(track, kLargestDelta);
      Append(track, {0xFF, 0x01, 0x00});
      delta -= kLargestDelta;
    }
    AppendNumber(track, static_cast<std::uint32_t>(delta));
    const bool on = event.order == 1;
    Append(track, {static_cast<std::uint8_t>((on ? 0x90 : 0x80) | channel), event.key,
                   static_cast<std::uint8_t>(on ? velocity : 0)});
    tick = event.tick;
  }
  Append(track, {0x00, 0xFF, 0x2F, 0x00});

  std::vector<std::uint8_t> file;
  file.reserve(22 + track.size());
  for (const char c : std::string_view("MThd")) file.push_back(static_cast<std::uint8_t>(c));
  PutBigEndian(file, 6, 4);
  PutBigEndian(file, 0, 2);  // format 0
  PutBigEndian(file, 1, 2);  // one track
  PutBigEndian(file, division, 2);
  for (const char c : std::string_view("MTrk")) file.push_back(static_cast<std::uint8_t>(c));
  PutBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace tonekit::midi

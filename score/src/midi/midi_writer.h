// A writer of one-voice Standard MIDI Files: format 0, one track, one tempo,
// each event at the tick nearest its time, so every boundary lands within
// 1 ms of where it was and nothing drifts however long the piece.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "midi/voice.h"

namespace tonekit::midi {

struct WriteOptions {
  double tempo_bpm = 120;  // quarters a minute, above 0
  std::uint8_t channel = 1;
  std::uint8_t velocity = 100;
  std::string_view title;  // the track's name; none if empty
};

// The whole microseconds per quarter nearest a tempo, within what a file
// can hold (1 to 0xFFFFFF).
std::uint32_t UsPerQuarter(double tempo_bpm);
// Ticks per quarter: 960, or more at a slow tempo, so a tick never lasts
// more than 1 ms.
std::uint16_t DivisionFor(std::uint32_t us_per_quarter);

// Appends a variable-length number, as a file writes delta times and
// lengths: seven bits a byte, the first bit set on all but the last; at
// most four bytes, so a value up to 0x0FFFFFFF.
void AppendNumber(std::vector<std::uint8_t>& out, std::uint32_t value);

// The file's bytes for notes at times from 0 on, in any order. Where one
// note ends as another starts, the end is written first.
std::vector<std::uint8_t> WriteMidi(std::span<const Segment> notes, const WriteOptions& options);

}  // namespace tonekit::midi

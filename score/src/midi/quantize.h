// From one voice of a MIDI file toward a score a person can edit: lengths
// on a grid, in the score's length codes, with rests between the notes.
//
// A note or rest whose length is no single code is written as several
// pieces, the longest first (5/16 is a quarter and a sixteenth); a score
// has no ties, so the speaker plays the pieces of a note as notes of their
// own, one straight after the other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "midi/key_note.h"
#include "midi/midi_reader.h"
#include "midi/voice.h"

namespace tonekit::midi {

// The lengths a score writes, in sixty-fourths of a whole note, longest
// first: dotted whole, whole, dotted half, half, dotted quarter, quarter,
// dotted eighth, eighth, dotted sixteenth, sixteenth, thirty-second and
// sixty-fourth.
inline constexpr std::array<std::uint32_t, 12> kLengthCodes = {96, 64, 48, 32, 24, 16, 12, 8, 6, 4, 2, 1};

struct ScoreItem {
  std::uint32_t sixty_fourths = 0;  // one of kLengthCodes
  std::optional<LibraryNote> note;  // none: a rest

  friend bool operator==(const ScoreItem&, const ScoreItem&) = default;
};

struct QuantizeOptions {
  std::uint32_t us_per_quarter = kDefaultUsPerQuarter;  // above 0
  // The grid is 1/grid of a whole note: 1, 2, 4, 8, 16, 32 or 64.
  std::uint32_t grid = 16;
};

bool IsGrid(std::uint32_t grid);
// The tempo to quantize a file at when none is given: its first tempo,
// else 120 quarters a minute.
std::uint32_t QuantizeTempo(std::optional<std::uint32_t> first_us_per_quarter);
// A length in sixty-fourths as codes, the longest first.
std::vector<std::uint32_t> LengthPieces(std::uint64_t sixty_fourths);

// The voice (in time order, not overlapping) as score items from time 0.
//
// Each note's start and end go to the nearest grid point once the recent
// timing offset is taken off: an average of how far the note starts lay
// off the grid, halved at each start. So a timeline that drifts slowly away
// from the grid, as a score played on the speaker does (each note cut to
// whole milliseconds), keeps to its grid, and the same score comes out when
// it is quantized again; while one note played early or late moves no
// other. A note too short for the grid lasts one grid step, if the next
// note starts later; two notes that start at one grid point keep the later.
std::vector<ScoreItem> Quantize(std::span<const Segment> voice, const QuantizeOptions& options);

}  // namespace tonekit::midi

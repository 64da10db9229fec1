#include "midi/quantize.h"

#include <algorithm>

#include "midi/wide.h"

namespace tonekit::midi {
namespace {

// The nearest whole number to x / d (d above 0), halves rounded up.
std::int64_t Nearest(Int128 x, Int128 d) {
  const Int128 n = 2 * x + d, m = 2 * d;
  Int128 q = n / m;
  if (n % m != 0 && n < 0) --q;  // toward minus infinity
  return static_cast<std::int64_t>(q);
}

struct Placed {
  std::int64_t onset;  // in grid steps
  std::int64_t end;
  std::uint8_t key;
};

}  // namespace

bool IsGrid(std::uint32_t grid) { return grid >= 1 && grid <= 64 && (grid & (grid - 1)) == 0; }

std::uint32_t QuantizeTempo(std::optional<std::uint32_t> first_us_per_quarter) {
  // A tempo of 0 would make every note last no time.
  return first_us_per_quarter && *first_us_per_quarter != 0 ? *first_us_per_quarter : kDefaultUsPerQuarter;
}

std::vector<std::uint32_t> LengthPieces(std::uint64_t sixty_fourths) {
  std::vector<std::uint32_t> pieces;
  // A long note or rest is mostly dotted wholes.
  pieces.reserve(static_cast<std::size_t>(sixty_fourths / kLengthCodes[0]) + 3);
  for (const std::uint32_t code : kLengthCodes)
    for (; sixty_fourths >= code; sixty_fourths -= code) pieces.push_back(code);
  return pieces;
}

std::vector<ScoreItem> Quantize(std::span<const Segment> voice, const QuantizeOptions& options) {
  // Times are counted in microseconds times the grid, so grid step k lies
  // at k whole notes exactly.
  const Int128 whole = Int128{options.us_per_quarter} * 4;
  const Int128 grid = options.grid;
  std::vector<Placed> placed;
  std::optional<Placed> pending;  // its end may yet be cut by the next start
  Int128 offset = 0;
  for (const Segment& note : voice) {
    if (note.end_us <= note.start_us) continue;
    const Int128 start = Int128{note.start_us} * grid;
    const std::int64_t onset = Nearest(start - offset, whole);
    offset += (start - offset - Int128{onset} * whole) / 2;
    const std::int64_t end = Nearest(Int128{note.end_us} * grid - offset, whole);
    if (pending && onset > pending->onset) {
      pending->end = std::clamp(pending->end, pending->onset + 1, onset);
      placed.push_back(*pending);
    }
    pending = Placed{onset, end, note.key};
  }
  if (pending) {
    pending->end = std::max(pending->end, pending->onset + 1);
    placed.push_back(*pending);
  }

  const std::uint32_t step = 64 / options.grid;
  std::vector<ScoreItem> items;
  const auto add = [&](std::int64_t steps, std::optional<LibraryNote> note) {
    for (const std::uint32_t piece : LengthPieces(static_cast<std::uint64_t>(steps) * step))
      items.push_back({piece, note});
  };
  std::int64_t at = 0;
  for (const Placed& note : placed) {
    if (note.onset > at) add(note.onset - at, std::nullopt);
    add(note.end - note.onset, NoteForKey(note.key));
    at = note.end;
  }
  return items;
}

}  // namespace tonekit::midi

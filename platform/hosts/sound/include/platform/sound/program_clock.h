// The program clock: the audio stream's time while a device takes samples,
// the wall clock otherwise. Pure: it is told the wall time and what the
// audio callback last reported.
#pragma once

#include <cstdint>

namespace platform::sound {

class ProgramClock {
 public:
  // What the audio callback last reported.
  struct Stream {
    std::int64_t frames = 0;   // frames handed to the device so far
    std::int64_t wall_us = 0;  // wall time of that callback
    std::uint32_t stalls = 0;  // times the callbacks came back after a stall
  };

  // Starts at 0 at wall_us, on the wall clock.
  explicit ProgramClock(std::int64_t wall_us) : free_base_wall_us_(wall_us) {}

  // From now on the clock follows a stream that has taken `frames` frames
  // by wall_us (its last callback); it goes on from where it is.
  void Follow(std::int64_t wall_us, std::int64_t frames = 0);
  // Back to the wall clock, going on from where it is.
  void Release(std::int64_t wall_us);
  bool Following() const { return following_; }

  // The program time in microseconds; never goes back. `stream` is ignored
  // unless following.
  std::int64_t Now(std::int64_t wall_us, const Stream& stream);
  std::int64_t Now(std::int64_t wall_us) { return Now(wall_us, Stream{}); }

  // The stream frame a program time stands for.
  std::int64_t StreamFrame(std::int64_t at_us) const;
  // Counts the times the clock took a new footing after a stall: what was
  // stamped before that is not where the stream is any more.
  std::uint32_t Generation() const { return generation_; }

 private:
  bool following_ = false;
  std::int64_t last_us_ = 0;
  std::int64_t free_base_us_ = 0;
  std::int64_t free_base_wall_us_;
  std::int64_t offset_frames_ = 0;  // program time in frames = stream frames + offset
  std::uint32_t stalls_seen_ = 0;
  std::uint32_t generation_ = 0;
};

// How long a host waiting for deadline_us sleeps before it looks at the
// program clock again: now_us is the clock now, last_us what it read at the
// previous look (-1 for none). The clock moves in steps (it follows the sound
// card), so no sleep is shorter than 200 µs, and one that did not move is
// given 1 ms; it keeps the card's pace, which may be well off the system
// clock, so no sleep is longer than two thirds of what is left, nor than
// 10 ms: on a clock up to half again as fast as the wall clock a wait ends
// at most one shortest sleep late. 0 once the deadline is reached.
std::int64_t SleepStepUs(std::int64_t now_us, std::int64_t deadline_us, std::int64_t last_us);

// Where the sound card puts the speaker's changes, apart from when the
// program wakes. A change stamped at program time t goes to the stream frame
// t stands for plus lead_frames: the edge filter's half width and a small
// guard. A program coming from idle stamps its change with the clock now, so
// it lands in the next buffer the device takes (or the one after, when it
// falls within lead_frames of that buffer's end). A timed wait ends
// wake_early_us before its deadline on the device clock while the program's
// time goes on at the deadline exactly, so each change of a timed sequence
// lands at its place relative to the one before even when the wake-up comes
// up to a buffer (a callback early) and 5 ms (a busy machine) late.
struct Placement {
  std::int64_t lead_frames = 0;
  std::int64_t wake_early_us = 0;
};

// For a device that takes buffer_frames frames a callback.
Placement PlacementFor(std::int64_t buffer_frames);

}  // namespace platform::sound

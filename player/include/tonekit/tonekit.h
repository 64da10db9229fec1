// TONEKIT: plays named notes of the equal-tempered scale on the PC speaker,
// at a tempo, legato or staccato, and rests. Every call blocks until its
// note or rest is over.
//
// Threads: every call may come from any thread. One note or rest plays at a
// time, each whole: a call from another thread waits until it has ended
// (the speaker is one). The tempo and staccato mode are the program's, not
// a thread's: set by one thread, they apply to the next note of every
// thread; a note keeps those it started with. Tempo() and StaccatoOn()
// never wait for a note, nor do SetTempo() and SetStaccato().
//
//   tonekit::SetTempo(120);
//   tonekit::PlayNote("e+1", 0.125);   // an eighth of E above A 440
//
// Note names: a letter A-G, an optional octave mark (-3 -2 -1 +1 +2 +3 +4),
// an optional accidental (# sharp, b flat); any case.
#pragma once

#include <cstdint>
#include <string_view>

namespace tonekit {

// The length of a note or rest as a fraction of a whole note (0.25 is one
// beat), held as a 6-byte real: sign, 8-bit exponent, 39 stored significand
// bits. Converts implicitly from a double, rounded to nearest.
class NoteLength {
 public:
  NoteLength(double length);  // NOLINT: lengths are written as plain numbers
  // The exact value as a double (every 6-byte real is one).
  double Value() const;
  // The 6 bytes as stored: exponent byte first, sign in the top bit of the last.
  const std::uint8_t* Bytes() const { return bytes_; }

 private:
  std::uint8_t bytes_[6] = {};
};

// Beats (quarter notes) per minute. Start value 60.
std::int16_t Tempo();
// Start value off.
bool StaccatoOn();
// The key read by NotePlayerInit, 0 until it reads one.
std::uint8_t StartupKey();

void SetTempo(std::int16_t beats);
// 0 switches staccato off, 1 on; any other value changes nothing.
void SetStaccato(std::uint8_t mode);
void PlayNote(std::string_view name, NoteLength length);
void PlayRest(NoteLength length);

// The start-up step: reads one waiting key; character 255 prints the
// library's notice line, 254 its mark; then tempo 60, staccato off. Runs
// once before the program body (on its own for programs that link
// tonekit::tonekit).
void NotePlayerInit();

}  // namespace tonekit

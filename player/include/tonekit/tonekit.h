// TONEKIT: plays named notes of the equal-tempered scale on the PC speaker,
// at a tempo, legato or staccato, and rests. Every call blocks until its
// note or rest is over.
//
//   tonekit::SetTempo(120);
//   tonekit::PlayNote("e+1", 0.125);   // an eighth of E above A 440
//
// Note names: a letter A-G, an optional octave mark (-3 -2 -1 +1 +2 +3 +4),
// an optional accidental (# sharp, b flat); any case.
#pragma once

#include <cstdint>
#include <optional>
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

// Checked calls, for programs that check a whole score before it sounds: the
// same table and arithmetic as PlayNote and PlayRest, a bad value reported
// instead of ending the program. They touch no state and no speaker.

// The frequency PlayNote sounds for `name` (cut to 255 characters, any
// case); nullopt for a name the table does not hold.
std::optional<std::uint16_t> NoteFrequencyHz(std::string_view name);

struct CheckedDuration {
  std::uint16_t duration_ms = 0;
  // The run-time error PlayNote would end the program with, 0 for none.
  int error_code = 0;
  bool ok() const { return error_code == 0; }
};
// How long PlayNote waits for a note of `length` at `tempo`: with staccato
// the sounding third, without it the whole note, which is also PlayRest's
// wait. Error 200 for tempo 0; 201 for a count outside 0..65535 or a length
// no NoteLength can hold.
CheckedDuration NoteDurationMs(std::int16_t tempo, double length, bool staccato);

// The speaker at frequency_hz for duration_ms, then off: the platform calls
// PlayNote makes for a legato note (below 19 Hz it stays silent).
void PlayTone(std::uint16_t frequency_hz, std::uint16_t duration_ms);
// Silence for duration_ms, as PlayRest waits.
void PlaySilence(std::uint16_t duration_ms);

}  // namespace tonekit

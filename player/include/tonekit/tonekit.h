// TONEKIT: plays named notes of the equal-tempered scale on the PC speaker,
// at a tempo, legato or staccato, and rests. Every call blocks until its
// note or rest is over. One header for C (C99 or later) and C++ (C++17 or
// later): the C names first, the C++ API after them.
//
//   tonekit_set_tempo(120);              /* C */
//   tonekit_play_note("e+1", 0.125);     /* an eighth of E above A 440 */
//
//   tonekit::SetTempo(120);              // C++
//   tonekit::PlayNote("e+1", 0.125);
//
// Threads: every call may come from any thread. One note or rest plays at a
// time, each whole: a call from another thread waits until it has ended
// (the speaker is one). The tempo and staccato mode are the program's, not
// a thread's: set by one thread, they apply to the next note of every
// thread; a note keeps those it started with. Tempo() and StaccatoOn()
// never wait for a note, nor do SetTempo() and SetStaccato().
//
// Note names: a letter A-G, an optional octave mark (-3 -2 -1 +1 +2 +3 +4),
// an optional accidental (# sharp, b flat); any case.
//
// Start-up. A program linked against the library at build time (the CMake
// target tonekit::tonekit, or pkg-config's flags) gets a start-up object
// that runs before main: it boots the platform on the terminal, takes the
// process's signals (Ctrl-C, SIGTERM, SIGTSTP, ... put the terminal and the
// speaker back before the process ends) and runs the start-up step
// (NotePlayerInit). A host that loads the library at run time (dlopen,
// Python's ctypes) gets no start-up at load and keeps its own signal
// handlers: tonekit_init() starts the platform without taking any signal,
// and the C calls below that need the platform run it on their first use.
//
// Ending the program: each call says when it ends the program, with the
// run-time error's report on standard output and its code as exit code.
// Besides, with the signals taken, Ctrl-C ends the program with exit code
// 255: at its next keyboard or screen call, or at once when pressed again a
// second later, whatever call is running.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

// What the shared library exports; everything else in it is hidden.
#define TONEKIT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The library's version, "major.minor.patch". Never ends the program.
TONEKIT_API const char* tonekit_version(void);

// Starts the platform without taking any signal, and runs the start-up
// step, once; does nothing when the platform runs already. Never ends the
// program.
TONEKIT_API void tonekit_init(void);

// The C names of the procedures, with the same behaviour as the C++ ones
// below; these seven start the platform first if nothing has (see
// tonekit_init). Names are NUL-terminated strings, never NULL.

// Never ends the program.
TONEKIT_API void tonekit_set_tempo(int16_t beats);
// Never ends the program.
TONEKIT_API void tonekit_set_staccato(uint8_t mode);
// Ends the program with run-time error 200 for tempo 0, or 201 for a length
// no 6-byte real holds or a count outside 0..65535 ms.
TONEKIT_API void tonekit_play_note(const char* name, double length);
// Ends the program with run-time error 200 for tempo 0, or 201 for a length
// no 6-byte real holds or a count outside 0..65535 ms.
TONEKIT_API void tonekit_play_rest(double length);
// These three never end the program; tonekit_staccato_on is 1 or 0.
TONEKIT_API int16_t tonekit_tempo(void);
TONEKIT_API int tonekit_staccato_on(void);
TONEKIT_API uint8_t tonekit_startup_key(void);

// The checked calls; they never end the program, and touch no state and
// no speaker. frequency_hz and duration_ms may be NULL.
// 0 and the frequency PlayNote sounds for name; 1 for a name the table
// does not hold.
TONEKIT_API int tonekit_note_frequency(const char* name, uint16_t* frequency_hz);
// 0 and PlayNote's wait for the note; or the run-time error code PlayNote
// would end the program with (200 or 201), and *duration_ms 0.
TONEKIT_API int tonekit_note_duration_ms(int16_t tempo, double length, int staccato, uint16_t* duration_ms);
// These two start the platform first if nothing has, and never end the
// program.
TONEKIT_API void tonekit_play_tone(uint16_t frequency_hz, uint16_t duration_ms);
TONEKIT_API void tonekit_play_silence(uint16_t duration_ms);

// The start-up object's call, before main, for programs linked at build
// time: tonekit_init with the signals taken. Never ends the program.
TONEKIT_API void tonekit_start_linked_program(void);

#ifdef __cplusplus
}  // extern "C"

#include <optional>
#include <string_view>

namespace tonekit {

// The length of a note or rest as a fraction of a whole note (0.25 is one
// beat), held as a 6-byte real: sign, 8-bit exponent, 39 stored significand
// bits. Converts implicitly from a double, rounded to nearest; the
// conversion ends the program with run-time error 201 for infinity, NaN or
// a magnitude of 2^127 or more.
class TONEKIT_API NoteLength {
 public:
  NoteLength(double length);  // NOLINT: lengths are written as plain numbers
  // The exact value as a double (every 6-byte real is one).
  double Value() const;
  // The 6 bytes as stored: exponent byte first, sign in the top bit of the last.
  const std::uint8_t* Bytes() const { return bytes_; }

 private:
  std::uint8_t bytes_[6] = {};
};

// Beats (quarter notes) per minute. Start value 60. Never ends the program.
TONEKIT_API std::int16_t Tempo();
// Start value off. Never ends the program.
TONEKIT_API bool StaccatoOn();
// The key read by NotePlayerInit, 0 until it reads one. Never ends the program.
TONEKIT_API std::uint8_t StartupKey();

// Never ends the program.
TONEKIT_API void SetTempo(std::int16_t beats);
// 0 switches staccato off, 1 on; any other value changes nothing. Never
// ends the program.
TONEKIT_API void SetStaccato(std::uint8_t mode);
// Ends the program with run-time error 200 for tempo 0, or 201 when the
// note's millisecond count falls outside 0..65535; a name the table does
// not hold sounds nothing for the note's time.
TONEKIT_API void PlayNote(std::string_view name, NoteLength length);
// Ends the program with run-time error 200 for tempo 0, or 201 when the
// rest's millisecond count falls outside 0..65535.
TONEKIT_API void PlayRest(NoteLength length);

// The start-up step: reads one waiting key; character 255 prints the
// library's notice line, 254 its mark; then tempo 60, staccato off. Runs
// once before the program body: at load for programs linked at build time,
// in tonekit_init for hosts that load the library at run time. Ends the
// program only when writing its line to standard output fails (error 101).
TONEKIT_API void NotePlayerInit();

// Checked calls, for programs that check a whole score before it sounds: the
// same table and arithmetic as PlayNote and PlayRest, a bad value reported
// instead of ending the program. They touch no state and no speaker, and
// never end the program.

// The frequency PlayNote sounds for `name` (cut to 255 characters, any
// case); nullopt for a name the table does not hold.
TONEKIT_API std::optional<std::uint16_t> NoteFrequencyHz(std::string_view name);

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
TONEKIT_API CheckedDuration NoteDurationMs(std::int16_t tempo, double length, bool staccato);

// The speaker at frequency_hz for duration_ms, then off: the platform calls
// PlayNote makes for a legato note (below 19 Hz it stays silent). Never
// ends the program.
TONEKIT_API void PlayTone(std::uint16_t frequency_hz, std::uint16_t duration_ms);
// Silence for duration_ms, as PlayRest waits. Never ends the program.
TONEKIT_API void PlaySilence(std::uint16_t duration_ms);

}  // namespace tonekit

#endif  // __cplusplus

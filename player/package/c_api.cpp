// The C names of the procedures: each is the C++ call with C types. The
// calls that need the platform start it first when nothing has, so a host
// that loaded the library at run time may call them straight away.
#include "startup.h"
#include "tonekit/tonekit.h"

namespace {

void Started() { tonekit::detail::StartOnce(false); }

}  // namespace

extern "C" {

const char* tonekit_version(void) { return TONEKIT_VERSION; }

void tonekit_set_tempo(int16_t beats) {
  Started();
  tonekit::SetTempo(beats);
}

void tonekit_set_staccato(uint8_t mode) {
  Started();
  tonekit::SetStaccato(mode);
}

void tonekit_play_note(const char* name, double length) {
  Started();
  tonekit::PlayNote(name, length);
}

void tonekit_play_rest(double length) {
  Started();
  tonekit::PlayRest(length);
}

int16_t tonekit_tempo(void) {
  Started();
  return tonekit::Tempo();
}

int tonekit_staccato_on(void) {
  Started();
  return tonekit::StaccatoOn() ? 1 : 0;
}

uint8_t tonekit_startup_key(void) {
  Started();
  return tonekit::StartupKey();
}

int tonekit_note_frequency(const char* name, uint16_t* frequency_hz) {
  const auto found = tonekit::NoteFrequencyHz(name);
  if (frequency_hz != nullptr) *frequency_hz = found.value_or(0);
  return found ? 0 : 1;
}

int tonekit_note_duration_ms(int16_t tempo, double length, int staccato, uint16_t* duration_ms) {
  const tonekit::CheckedDuration checked = tonekit::NoteDurationMs(tempo, length, staccato != 0);
  if (duration_ms != nullptr) *duration_ms = checked.duration_ms;
  return checked.error_code;
}

void tonekit_play_tone(uint16_t frequency_hz, uint16_t duration_ms) {
  Started();
  tonekit::PlayTone(frequency_hz, duration_ms);
}

void tonekit_play_silence(uint16_t duration_ms) {
  Started();
  tonekit::PlaySilence(duration_ms);
}

}  // extern "C"

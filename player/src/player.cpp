// The note player: tempo, staccato, notes, rests and the start-up step.
#include <algorithm>
#include <string_view>

#include "duration.h"
#include "note_table.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/speaker.h"
#include "real48.h"
#include "tonekit/tonekit.h"

namespace tonekit {
namespace {

// Program-wide state, as the start-up step leaves it.
std::int16_t tempo = 60;
bool staccato_on = false;
std::uint8_t startup_key = 0;

constexpr std::uint8_t kNoticeKey = 255;
constexpr std::uint8_t kMarkKey = 254;

// Three blanks, a shaded edge (code page 437 blocks 176-178), the library
// and its maker in 66 characters, the edge mirrored, three blanks: 78
// characters, one row.
constexpr std::string_view kNoticeLine =
    "   \xB0\xB1\xB2"
    "  TONEKIT 1.0 - notes on the PC speaker - (C) Tonekit Sound Works "
    "\xB2\xB1\xB0   ";
static_assert(kNoticeLine.size() == 78);
constexpr std::string_view kMark = "TKSW";
static_assert(kMark.size() == 4);

detail::Real48 RealOf(const NoteLength& length) {
  detail::Real48 real;
  std::copy_n(length.Bytes(), real.size(), real.begin());
  return real;
}

}  // namespace

NoteLength::NoteLength(double length) {
  const auto real = detail::Real48FromDouble(length);
  // Infinity, NaN and magnitudes of 2^127 or more cannot be held.
  if (!real) platform::RunError(platform::kRangeCheckError);
  std::copy(real->begin(), real->end(), bytes_);
}

double NoteLength::Value() const { return detail::Real48ToDouble(RealOf(*this)); }

std::int16_t Tempo() { return tempo; }
bool StaccatoOn() { return staccato_on; }
std::uint8_t StartupKey() { return startup_key; }

void SetTempo(std::int16_t beats) { tempo = beats; }

void SetStaccato(std::uint8_t mode) {
  if (mode == 0) staccato_on = false;
  if (mode == 1) staccato_on = true;
}

void PlayNote(std::string_view name, NoteLength length) {
  // Lookup and arithmetic first: an error ends the program with the
  // speaker still silent.
  const auto frequency_hz = detail::LookupFrequency(detail::UpperName(name));
  const detail::DurationOutcome duration = detail::NoteDurationMs(tempo, RealOf(length), staccato_on);
  if (!duration.ok()) platform::RunError(duration.error_code);

  // A name the table lacks keeps its timing but sounds nothing.
  if (frequency_hz) platform::SpeakerOn(*frequency_hz);
  platform::WaitMs(duration.duration_ms);
  platform::SpeakerOff();
  if (staccato_on) {
    platform::WaitMs(duration.duration_ms);
    platform::WaitMs(duration.duration_ms);
  }
}

void PlayRest(NoteLength length) {
  const detail::DurationOutcome duration = detail::RestDurationMs(tempo, RealOf(length));
  if (!duration.ok()) platform::RunError(duration.error_code);
  platform::WaitMs(duration.duration_ms);
}

void NotePlayerInit() {
  startup_key = 0;
  if (platform::KeyWaiting()) startup_key = platform::ReadKeyChar();
  if (startup_key == kNoticeKey) platform::WriteLine(kNoticeLine);
  if (startup_key == kMarkKey) platform::WriteLine(kMark);
  SetTempo(60);
  SetStaccato(0);
}

// Beside PlayNote and PlayRest rather than under them, so those stay as
// they are.
void PlayTone(std::uint16_t frequency_hz, std::uint16_t duration_ms) {
  platform::SpeakerOn(frequency_hz);
  platform::WaitMs(duration_ms);
  platform::SpeakerOff();
}

void PlaySilence(std::uint16_t duration_ms) { platform::WaitMs(duration_ms); }

}  // namespace tonekit

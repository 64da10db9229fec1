// Small MIDI files written out by hand, byte by byte, for the tests and as
// the fuzz target's seeds. Offsets in the comments count from 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace midi_files {

// Bytes from hex pairs; blanks and line breaks between them are ignored, as
// is everything from a # to the end of its line.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  bool comment = false;
  for (const char c : text) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (comment || digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  return bytes;
}

// MThd, length 6, format 0, 1 track, 96 ticks per quarter: the track chunk
// follows at byte 14, its data at byte 22.
inline constexpr std::string_view kHeader96 = "4D546864 00000006 0000 0001 0060";

// Format 0 at 96 ticks per quarter, a tempo change mid-file, running
// status, note-on with velocity 0 as note-off, and events to pass over.
// Notes: 60 from 0 to 0.5 s (velocity 100), 62 from 0.25 to 0.75 s (80),
// then, twice as fast, 64 from 1 to 1.25 s (127).
inline const std::vector<std::uint8_t> kTempoChange = Hex(R"(
  4D546864 00000006 0000 0001 0060
  4D54726B 00000040
  00 FF 51 03 07A120     # tempo 500000 us per quarter
  00 F0 03 7E 7F F7      # sysex
  00 FF 01 04 68692121   # text "hi!!"
  00 C0 05               # program change
  00 90 3C 64            # tick 0: 60 on
  30 3E 50               # tick 48: 62 on, running status
  30 3C 00               # tick 96: 60 off as velocity 0
  00 B0 07 64            # control change
  00 E0 00 40            # pitch bend
  30 80 3E 40            # tick 144: 62 off
  30 FF 51 03 03D090     # tick 192: tempo 250000
  00 90 40 7F            # 64 on
  60 40 00               # tick 288: 64 off, running status
  00 FF 2F 00)");

// Format 1 at 480 ticks per quarter: track 0 holds the tempo map (500000,
// then 1000000 from tick 480), an unknown chunk lies between the tracks,
// track 1 plays 60 on channel 1 from tick 0 to 960 (0 to 1.5 s), track 2
// plays 67 on channel 2 from tick 240 to 720 (0.25 to 1 s).
inline const std::vector<std::uint8_t> kTwoTracks = Hex(R"(
  4D546864 00000006 0001 0003 01E0
  4D54726B 00000013
  00 FF 51 03 07A120
  83 60 FF 51 03 0F4240  # tick 480
  00 FF 2F 00
  4D54726B 0000000D
  00 90 3C 40
  87 40 80 3C 00         # tick 960
  00 FF 2F 00
  58595A57 00000002 ABCD # unknown chunk
  4D54726B 0000000E
  81 70 91 43 40         # tick 240
  83 60 81 43 00         # tick 720
  00 FF 2F 00)");

// One track to go after a header of any division: a tempo of 250000 at
// tick 0 (which SMPTE time ignores), 60 from tick 0 to 2400.
inline constexpr std::string_view kDivisionTrack = R"(
  4D54726B 00000014
  00 FF 51 03 03D090
  00 90 3C 40
  92 60 80 3C 00         # tick 2400
  00 FF 2F 00)";

// At 500 ticks per quarter and the default tempo, a tick is 1 ms. An
// unknown chunk before the track; 60 struck twice before its note-offs
// (ticks 0 and 100, ended at 200 and 300); a note-off of 61, which never
// sounded; 64 from tick 300 with no note-off, to the end of the track at
// tick 500.
inline const std::vector<std::uint8_t> kOverlaps = Hex(R"(
  4D546864 00000006 0000 0001 01F4
  58595A57 00000002 ABCD
  4D54726B 0000001D
  00 90 3C 40
  64 90 3C 41            # tick 100
  64 80 3C 00            # tick 200
  00 80 3D 00
  64 80 3C 00            # tick 300
  00 90 40 40
  81 48 FF 2F 00         # tick 500
)");

// At 1 ms a tick: a chord 67 60 64 (in that order) from 0 to 600 ms with a
// kick drum (36, channel 10) from 0 to 100; 72 from 300 to 500; 55 from 400
// to 450; 62 from 700 to 800.
inline const std::vector<std::uint8_t> kChords = Hex(R"(
  4D546864 00000006 0000 0001 01F4
  4D54726B 00000033
  00 90 43 50
  00 3C 50
  00 40 50
  00 99 24 64            # kick on channel 10
  64 89 24 00            # tick 100
  81 48 90 48 50         # tick 300
  64 37 50               # tick 400
  32 37 00               # tick 450
  32 48 00               # tick 500
  64 43 00               # tick 600
  00 3C 00
  00 40 00
  64 3E 50               # tick 700
  64 3E 00               # tick 800
  00 FF 2F 00)");

}  // namespace midi_files

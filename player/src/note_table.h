// Note names and their frequencies on the equal-tempered scale.
//
// A name is a letter A-G, an optional octave mark (-3 -2 -1 +1 +2 +3 +4; none
// is the middle octave) and an optional accidental (# sharp, B flat), after
// upper-casing. Octaves run from A up to G#: the unmarked octave holds
// A = 220 Hz up to G# = 415 Hz, and "A+1" is 440 Hz.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/short_text.h"

namespace tonekit::detail {

struct NoteEntry {
  std::string_view name;
  std::uint16_t frequency_hz;
};

inline constexpr std::size_t kNoteCount = 124;

// Fixed data, not computed: the unmarked octave is the equal-tempered pitch
// rounded to whole hertz, the octaves below it halve that and round half up
// (so C-2 is 66, not the nearer 65), the octaves above double it, except
// G+3# which is 3322. The lower notes are the more out of tune.
// Naturals and sharps octave by octave, then the flats; a flat has the
// frequency of the sharp a semitone below it.
inline constexpr std::array<NoteEntry, kNoteCount> NoteTable{{
    // Octave -3.
    {"A-3", 28},
    {"A-3#", 29},
    {"B-3", 31},
    {"C-3", 33},
    {"C-3#", 35},
    {"D-3", 37},
    {"D-3#", 39},
    {"E-3", 41},
    {"F-3", 44},
    {"F-3#", 46},
    {"G-3", 49},
    {"G-3#", 52},
    // Octave -2.
    {"A-2", 55},
    {"A-2#", 58},
    {"B-2", 62},
    {"C-2", 66},
    {"C-2#", 69},
    {"D-2", 74},
    {"D-2#", 78},
    {"E-2", 83},
    {"F-2", 87},
    {"F-2#", 93},
    {"G-2", 98},
    {"G-2#", 104},
    // Octave -1.
    {"A-1", 110},
    {"A-1#", 117},
    {"B-1", 124},
    {"C-1", 131},
    {"C-1#", 139},
    {"D-1", 147},
    {"D-1#", 156},
    {"E-1", 165},
    {"F-1", 175},
    {"F-1#", 185},
    {"G-1", 196},
    {"G-1#", 208},
    // The unmarked octave, with middle C.
    {"A", 220},
    {"A#", 233},
    {"B", 247},
    {"C", 262},
    {"C#", 277},
    {"D", 294},
    {"D#", 311},
    {"E", 330},
    {"F", 349},
    {"F#", 370},
    {"G", 392},
    {"G#", 415},
    // Octave +1.
    {"A+1", 440},
    {"A+1#", 466},
    {"B+1", 494},
    {"C+1", 524},
    {"C+1#", 554},
    {"D+1", 588},
    {"D+1#", 622},
    {"E+1", 660},
    {"F+1", 698},
    {"F+1#", 740},
    {"G+1", 784},
    {"G+1#", 830},
    // Octave +2.
    {"A+2", 880},
    {"A+2#", 932},
    {"B+2", 988},
    {"C+2", 1048},
    {"C+2#", 1108},
    {"D+2", 1176},
    {"D+2#", 1244},
    {"E+2", 1320},
    {"F+2", 1396},
    {"F+2#", 1480},
    {"G+2", 1568},
    {"G+2#", 1660},
    // Octave +3.
    {"A+3", 1760},
    {"A+3#", 1864},
    {"B+3", 1976},
    {"C+3", 2096},
    {"C+3#", 2216},
    {"D+3", 2352},
    {"D+3#", 2488},
    {"E+3", 2640},
    {"F+3", 2792},
    {"F+3#", 2960},
    {"G+3", 3136},
    {"G+3#", 3322},
    // Octave +4, up to C.
    {"A+4", 3520},
    {"A+4#", 3728},
    {"B+4", 3952},
    {"C+4", 4192},
    // Flats. An A flat is the G# of the octave below, since octaves start at A.
    {"B-3B", 29},
    {"D-3B", 35},
    {"E-3B", 39},
    {"G-3B", 46},
    {"A-2B", 52},
    {"B-2B", 58},
    {"D-2B", 69},
    {"E-2B", 78},
    {"G-2B", 93},
    {"A-1B", 104},
    {"B-1B", 117},
    {"D-1B", 139},
    {"E-1B", 156},
    {"G-1B", 185},
    {"AB", 208},
    {"BB", 233},
    {"DB", 277},
    {"EB", 311},
    {"GB", 370},
    {"A+1B", 415},
    {"B+1B", 466},
    {"D+1B", 554},
    {"E+1B", 622},
    {"G+1B", 740},
    {"A+2B", 830},
    {"B+2B", 932},
    {"D+2B", 1108},
    {"E+2B", 1244},
    {"G+2B", 1480},
    {"A+3B", 1660},
    {"B+3B", 1864},
    {"D+3B", 2216},
    {"E+3B", 2488},
    {"G+3B", 2960},
    {"A+4B", 3322},
    {"B+4B", 3728},
}};

// The name cut to 255 characters, with a-z upper-cased and every other
// character unchanged.
platform::ShortText UpperName(std::string_view name);

// The frequency of the entry whose name equals `upper_name` exactly.
std::optional<std::uint16_t> LookupFrequency(std::string_view upper_name);

}  // namespace tonekit::detail

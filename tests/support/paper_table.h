// The note table as it is laid out on paper: naturals and sharps by octave
// mark, from A-3 up to C+4, 0 where a note does not exist (flats follow from
// the sharps). Written out by hand, for tests that check code against it.
#pragma once

#include <array>

namespace tonekit::paper {

constexpr std::array<const char*, 12> kColumns = {"A",  "A#", "B", "C",  "C#", "D",
                                                  "D#", "E",  "F", "F#", "G",  "G#"};
struct Octave {
  const char* mark;
  std::array<int, 12> frequency_hz;
};
constexpr std::array<Octave, 8> kOctaves = {{
    {"-3", {28, 29, 31, 33, 35, 37, 39, 41, 44, 46, 49, 52}},
    {"-2", {55, 58, 62, 66, 69, 74, 78, 83, 87, 93, 98, 104}},
    {"-1", {110, 117, 124, 131, 139, 147, 156, 165, 175, 185, 196, 208}},
    {"", {220, 233, 247, 262, 277, 294, 311, 330, 349, 370, 392, 415}},
    {"+1", {440, 466, 494, 524, 554, 588, 622, 660, 698, 740, 784, 830}},
    {"+2", {880, 932, 988, 1048, 1108, 1176, 1244, 1320, 1396, 1480, 1568, 1660}},
    {"+3", {1760, 1864, 1976, 2096, 2216, 2352, 2488, 2640, 2792, 2960, 3136, 3322}},
    {"+4", {3520, 3728, 3952, 4192, 0, 0, 0, 0, 0, 0, 0, 0}},
}};

}  // namespace tonekit::paper

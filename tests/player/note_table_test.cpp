// The note table, the name forms and the lookup.
#include "note_table.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "paper_table.h"

namespace {

using tonekit::detail::LookupFrequency;
using tonekit::detail::NoteTable;
using tonekit::detail::UpperName;

using tonekit::paper::kColumns;
using tonekit::paper::kOctaves;
using tonekit::paper::Octave;

std::string Name(char letter, const char* mark, const char* accidental) {
  return std::string(1, letter) + mark + accidental;
}

std::map<std::string, int> ExpectedTable() {
  std::map<std::string, int> table;
  for (std::size_t o = 0; o < kOctaves.size(); ++o) {
    const Octave& octave = kOctaves[o];
    auto hz = [&](const char* column) {
      for (std::size_t c = 0; c < kColumns.size(); ++c)
        if (std::string(kColumns[c]) == column) return octave.frequency_hz[c];
      return 0;
    };
    for (std::size_t c = 0; c < kColumns.size(); ++c)
      if (octave.frequency_hz[c] != 0)
        table[Name(kColumns[c][0], octave.mark, kColumns[c][1] == '#' ? "#" : "")] = octave.frequency_hz[c];
    // B, D, E and G flats are the sharp of the letter below in the same octave.
    for (auto [flat, sharp] : {std::pair{'B', "A#"}, {'D', "C#"}, {'E', "D#"}, {'G', "F#"}})
      if (hz(sharp) != 0) table[Name(flat, octave.mark, "B")] = hz(sharp);
    // An A flat is the G# of the octave below, since octaves start at A.
    if (o > 0) table[Name('A', octave.mark, "B")] = kOctaves[o - 1].frequency_hz[11];
  }
  return table;
}

TEST(NoteTable, HoldsExactlyTheListedEntries) {
  const auto expected = ExpectedTable();
  ASSERT_EQ(expected.size(), 124u);
  std::map<std::string, int> actual;
  for (const auto& entry : NoteTable) {
    EXPECT_TRUE(actual.emplace(std::string(entry.name), entry.frequency_hz).second)
        << "twice: " << entry.name;
  }
  EXPECT_EQ(actual, expected);
  for (const auto& [name, hz] : expected) EXPECT_EQ(LookupFrequency(name), hz) << name;
}

TEST(NoteTable, NameFormsThroughUpperCasing) {
  const std::pair<const char*, int> cases[] = {
      {"e+1", 660}, {"E+1", 660},  {"B+1b", 466}, {"b+1b", 466}, {"B+1B", 466},  {"Eb", 311},
      {"a", 220},   {"a+1", 440},  {"a-3", 28},   {"c+4", 4192}, {"A-2B", 52},   {"G-3#", 52},
      {"AB", 208},  {"G-1#", 208}, {"C", 262},    {"B", 247},    {"g+3#", 3322}, {"b+4b", 3728},
  };
  for (auto [name, hz] : cases) EXPECT_EQ(LookupFrequency(UpperName(name)), hz) << name;
}

TEST(NoteTable, NamesThatMatchNothing) {
  const char* names[] = {"E#",   "B#", "CB", "FB",  "C+4#", "A-3B", "A+0", "A0",  " A",
                         "A+1 ", "",   "H",  "A+5", "A-4",  "#A",   "A##", "A#B", "+1A"};
  for (const char* name : names)
    EXPECT_EQ(LookupFrequency(UpperName(name)), std::nullopt) << '"' << name << '"';
  // A NUL inside the name is a character like any other.
  EXPECT_EQ(LookupFrequency(UpperName(std::string_view("A\0", 2))), std::nullopt);
  // The lookup itself is case-sensitive.
  EXPECT_EQ(LookupFrequency("e+1"), std::nullopt);
}

TEST(UpperName, OnlyLettersAToZChangeAndTheNameIsCutTo255) {
  EXPECT_EQ(UpperName("b+1b").view(), "B+1B");
  // The neighbours of a-z in ASCII, and code page 437 letters, stay as they are.
  EXPECT_EQ(UpperName("`az{@AZ[#+-09 \x84\x94").view(), "`AZ{@AZ[#+-09 \x84\x94");
  const std::string long_name = std::string(254, 'x') + "ab";
  const auto upper = UpperName(long_name);
  EXPECT_EQ(upper.size(), 255u);
  EXPECT_EQ(upper.view(), std::string(254, 'X') + "A");
  EXPECT_EQ(long_name, std::string(254, 'x') + "ab");  // the caller's text is unchanged
}

}  // namespace

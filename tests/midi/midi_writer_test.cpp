// The writer: its bytes, and every boundary read back within 1 ms.
#include "midi/midi_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi_files.h"

namespace {

using tonekit::midi::MemorySource;
using tonekit::midi::MidiReader;
using tonekit::midi::Note;
using tonekit::midi::ReadNotes;
using tonekit::midi::Segment;
using tonekit::midi::WriteMidi;
using tonekit::midi::WriteOptions;

TEST(MidiWriter, WritesOneTrackAtTheTempoWithATitle) {
  const std::vector<Segment> notes = {{0, 500000, 60}, {500000, 750000, 62}};
  WriteOptions options;
  options.title = "ab";
  EXPECT_EQ(WriteMidi(notes, options), midi_files::Hex(R"(
    4D546864 00000006 0000 0001 03C0   # format 0, 960 ticks per quarter
    4D54726B 00000023
    00 FF 03 02 6162                   # the title
    00 FF 51 03 07A120                 # 120 a minute
    00 90 3C 64
    87 40 80 3C 00                     # tick 960
    00 90 3E 64
    83 60 80 3E 00                     # tick 1440
    00 FF 2F 00)"));
}

TEST(MidiWriter, EveryBoundaryReadsBackWithinAMillisecond) {
  // Two hours of notes and silences of odd lengths in microseconds, at a
  // tempo whose quarter is no whole number of ticks, and at one so slow
  // that 960 ticks a quarter would make a tick longer than 1 ms.
  for (const double tempo_bpm : {137.0, 20.0}) {
    std::vector<Segment> notes;
    std::uint64_t seed = 12345;
    std::int64_t at_us = 0;
    const auto next = [&](std::int64_t below) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      return static_cast<std::int64_t>((seed >> 33) % static_cast<std::uint64_t>(below));
    };
    while (at_us < 2LL * 3600 * 1000000) {
      at_us += next(3) == 0 ? next(400000) : 0;  // now and then a silence
      const std::int64_t length_us = 1 + next(2000000);
      notes.push_back({at_us, at_us + length_us, static_cast<std::uint8_t>(21 + next(88))});
      at_us += length_us;
    }
    WriteOptions options;
    options.tempo_bpm = tempo_bpm;
    const std::vector<std::uint8_t> file = WriteMidi(notes, options);

    MemorySource source(file);
    MidiReader reader(source);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.header().format, 0);
    EXPECT_GE(reader.header().ticks_per_quarter, 960);
    while (reader.Next()) {
    }
    EXPECT_EQ(reader.first_us_per_quarter(), tonekit::midi::UsPerQuarter(tempo_bpm));
    EXPECT_EQ(tonekit::midi::UsPerQuarter(tempo_bpm), static_cast<std::uint32_t>(60e6 / tempo_bpm + 0.5));

    std::vector<Note> read;
    ASSERT_FALSE(ReadNotes(source, [&](const Note& n) { read.push_back(n); }));
    ASSERT_EQ(read.size(), notes.size()) << tempo_bpm;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      ASSERT_NEAR(static_cast<double>(read[i].start_us), static_cast<double>(notes[i].start_us), 1000) << i;
      ASSERT_NEAR(static_cast<double>(read[i].end_us), static_cast<double>(notes[i].end_us), 1000) << i;
      ASSERT_EQ(read[i].key, notes[i].key);
    }
  }
}

}  // namespace

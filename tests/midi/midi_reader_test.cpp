// The MIDI file reader on small files written out by hand.
#include "midi/midi_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/file_source.h"
#include "midi_files.h"

namespace {

using midi_files::Hex;
using tonekit::midi::FileSource;
using tonekit::midi::MemorySource;
using tonekit::midi::MidiError;
using tonekit::midi::MidiReader;
using tonekit::midi::Note;
using tonekit::midi::NoteEvent;
using tonekit::midi::ReadNotes;

// Outcome of one whole read. Both members can be filled at once: notes delivered before the reader
// met an error stay in the list, so a test that expects success has to check the error as well as
// the notes.
struct Read {
  std::vector<Note> notes;  // in the order they came
  std::optional<MidiError> error;
};

// The callback appends each note as ReadNotes hands it over, and the return value becomes the
// error; an empty optional means the file was read to its end.
Read ReadAll(tonekit::midi::ByteSource& source) {
  Read read;
  read.error = ReadNotes(source, [&](const Note& note) { read.notes.push_back(note); });
  return read;
}

// The source lives only for this call, which is long enough because the read is finished before it
// returns. A temporary from Hex may be passed straight in: it lasts until the end of the caller's
// full expression.
Read ReadAll(const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  return ReadAll(source);
}

// Times are microseconds and the interval is half open, so a note that ends at 500000 does not
// overlap one that starts there.
std::string Describe(const Note& n) {
  return std::to_string(n.key) + " [" + std::to_string(n.start_us) + ", " + std::to_string(n.end_us) + ") v" +
         std::to_string(n.velocity) + " ch" + std::to_string(n.channel) + " t" + std::to_string(n.track);
}

// Keeps the order, so comparing two such lists checks the order of delivery too, and a mismatch
// prints as readable text.
std::vector<std::string> Describe(const std::vector<Note>& notes) {
  std::vector<std::string> text;
  for (const Note& n : notes) text.push_back(Describe(n));
  return text;
}

TEST(MidiReader, TempoChangeRunningStatusAndVelocityZero) {
  const Read read = ReadAll(midi_files::kTempoChange);
  ASSERT_FALSE(read.error) << read.error->Text();
  EXPECT_EQ(Describe(read.notes),
            (std::vector<std::string>{"60 [0, 500000) v100 ch1 t0", "62 [250000, 750000) v80 ch1 t0",
                                      "64 [1000000, 1250000) v127 ch1 t0"}));
}

// Drives the reader event by event, since ReadNotes would hide how the tracks interleave. Note 67
// of track 2 starts and ends inside note 60 of track 1, so the events must come merged by time,
// and the id ties each end to its start.
TEST(MidiReader, TempoMapOfTrackZeroTimesTheOtherTracks) {
  MemorySource source(midi_files::kTwoTracks);
  MidiReader reader(source);
  ASSERT_TRUE(reader.Open()) << reader.error()->Text();
  EXPECT_EQ(reader.header().format, 1);
  EXPECT_EQ(reader.header().track_count, 3);
  EXPECT_EQ(reader.header().ticks_per_quarter, 480);
  std::vector<std::string> events;
  while (const auto e = reader.Next())
    events.push_back(std::string(e->edge == NoteEvent::Edge::kStart ? "start " : "end ") +
                     std::to_string(e->key) + " at " + std::to_string(e->time_us) + " id " +
                     std::to_string(e->note_id) + " ch" + std::to_string(e->channel) + " t" +
                     std::to_string(e->track));
  // The loop stops at the first empty result, which alone does not tell a finished file from a
  // broken one.
  ASSERT_FALSE(reader.error()) << reader.error()->Text();
  EXPECT_EQ(events,
            (std::vector<std::string>{"start 60 at 0 id 0 ch1 t1", "start 67 at 250000 id 1 ch2 t2",
                                      "end 67 at 1000000 id 1 ch2 t2", "end 60 at 1500000 id 0 ch1 t1"}));
  EXPECT_EQ(reader.first_us_per_quarter(), 500000u);
}

TEST(MidiReader, EveryDivision) {
  // The same track after headers of each kind of division; its tempo event
  // counts in ticks per quarter only.
  const struct {
    // The two division bytes in hex. With the top bit clear they are ticks per quarter: 0060 is
    // 96. With it set, the high byte is the negated frame rate and the low byte the ticks per
    // frame: E8 is -24 and 28 is 40, so 960 ticks a second and 2400 / 960 = 2.5 s.
    const char* division;
    std::int64_t end_us;
  } cases[] = {
      {"0060", 6250000},  // 2400 ticks of 250000 / 96 us
      {"E828", 2500000},  // 24 frames of 40 ticks a second
      {"E728", 2400000},  // 25 x 40: 1 ms a tick
      {"E350", 1001000},  // 29.97 x 80: 2400 ticks are 30 frames, 1.001 s
      {"E250", 1000000},  // 30 x 80
  };
  for (const auto& c : cases) {
    const Read read = ReadAll(Hex(std::string("4D546864 00000006 0000 0001 ") + c.division +
                                  std::string(midi_files::kDivisionTrack)));
    ASSERT_FALSE(read.error) << c.division << ": " << read.error->Text();
    // Has to stop the test on a mismatch, because the next lines index the first note.
    ASSERT_EQ(read.notes.size(), 1u) << c.division;
    EXPECT_EQ(read.notes[0].start_us, 0) << c.division;
    EXPECT_EQ(read.notes[0].end_us, c.end_us) << c.division;
  }
}

// The two notes on key 60 tell the pairing rule apart: were the newest ended first, they would
// come out as [0, 300000) and [100000, 200000).
TEST(MidiReader, OverlapsEndOldestFirstAndTheTrackEndEndsTheRest) {
  const Read read = ReadAll(midi_files::kOverlaps);
  ASSERT_FALSE(read.error) << read.error->Text();
  EXPECT_EQ(Describe(read.notes),
            (std::vector<std::string>{"60 [0, 200000) v64 ch1 t0", "60 [100000, 300000) v65 ch1 t0",
                                      "64 [300000, 500000) v64 ch1 t0"}));
}

TEST(MidiReader, BadInputIsAnErrorAtItsByte) {
  const std::string header(midi_files::kHeader96);
  // The length is given apart from the data so that a case can make them disagree, as the chunk
  // that declares 16 bytes and holds 4. The header takes bytes 0 to 13, the tag 14 to 17 and the
  // length 18 to 21, so the data starts at byte 22: in "00 3C 40 00" the 3C is byte 23.
  const auto track = [&](const char* length, const char* data) {
    return header + " 4D54726B " + length + " " + data;
  };
  const struct {
    const char* name;
    std::string bytes;
    // Expected message without its "error: " prefix, which the comparison below adds. The offset
    // counts from 0 and names the offending field, not where reading stopped: an overlong meta
    // event is reported at its length byte.
    const char* text;
  } cases[] = {
      {"empty", "", "not a MIDI file (it does not start with MThd) at byte 0"},
      {"not MIDI", "52494646 24000000 57415645", "not a MIDI file (it does not start with MThd) at byte 0"},
      {"header cut", "4D546864 00000006 0000", "the file ends inside its header at byte 10"},
      {"header too short", "4D546864 00000004 0000 0001 0060", "a header of 4 bytes, 6 needed at byte 4"},
      {"header past the end", "4D546864 000000FF 0000 0001 0060",
       "chunk length 255 runs past the end of the file at byte 4"},
      {"format 2", "4D546864 00000006 0002 0001 0060",
       "format 2 (independent sequences) is not supported at byte 8"},
      {"format 3", "4D546864 00000006 0003 0001 0060", "unknown format 3 at byte 8"},
      {"division 0", "4D546864 00000006 0000 0001 0000", "a division of 0 ticks per quarter note at byte 12"},
      {"0 ticks a frame", "4D546864 00000006 0000 0001 E700", "a division of 0 ticks per frame at byte 13"},
      {"frame rate", "4D546864 00000006 0000 0001 E628",
       "SMPTE frame rate -26 is not 24, 25, 29 or 30 at byte 12"},
      {"no track", header, "the file ends before track 1 of 1 at byte 14"},
      {"chunk past the end", track("00000010", "00 FF 2F 00"),
       "chunk length 16 runs past the end of the file at byte 18"},
      {"running status first", track("00000004", "00 3C 40 00"),
       "running status with no status before it at byte 23"},
      {"running status after meta", track("0000000B", "00 90 3C 40 00 FF 01 00 00 3C 00"),
       "running status with no status before it at byte 31"},
      {"meta past the track", track("00000008", "00 FF 01 7F 41424344"),
       "a meta event of 127 bytes runs past the end of its track at byte 25"},
      {"huge meta", track("00000007", "00 FF 01 FFFFFF7F"),
       "a meta event of 268435455 bytes runs past the end of its track at byte 25"},
      {"sysex past the track", track("00000005", "00 F0 05 01 02"),
       "a sysex event of 5 bytes runs past the end of its track at byte 24"},
      {"number too long", track("00000008", "81 81 81 81 00 FF 2F 00"),
       "a variable-length number longer than 4 bytes at byte 22"},
      {"event cut", track("00000003", "00 90 3C"), "the track ends inside an event at byte 25"},
      {"status for data", track("00000004", "00 90 3C 90"), "a data byte expected, 0x90 found at byte 25"},
      {"real-time status", track("00000002", "00 F8"),
       "status byte 0xF8 is not allowed in a MIDI file at byte 23"},
      {"tempo of 2 bytes", track("00000006", "00 FF 51 02 07A1"),
       "a tempo event of 2 bytes, not 3 at byte 25"},
  };
  for (const auto& c : cases) {
    const Read read = ReadAll(Hex(c.bytes));
    ASSERT_TRUE(read.error) << c.name;
    EXPECT_EQ(read.error->Text(), std::string("error: ") + c.text) << c.name;
  }
}

TEST(MidiReader, HeldNotesAreBoundedByStealingTheOldest) {
  // One note-on more than can sound at once, none ever ended: the first
  // note ends when the last starts, the others at the end of the track.
  const std::size_t count = tonekit::midi::kMaxSoundingNotes + 1;
  std::vector<std::uint8_t> bytes = Hex(midi_files::kHeader96);
  const std::vector<std::uint8_t> tag = Hex("4D54726B");
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  // The first note starts at tick 0 and sets the status byte that the later ones leave out.
  std::vector<std::uint8_t> data = {0x00, 0x90, 0, 1};
  for (std::size_t i = 1; i < count; ++i) {
    data.push_back(0x01);  // a tick later, running status
    // Wrapped to stay below 0x80, or the byte would be taken for a status. Keys may therefore
    // repeat while still sounding.
    data.push_back(static_cast<std::uint8_t>(i % 128));
    // Velocity 1, because a note-on with velocity 0 counts as a note-off.
    data.push_back(1);
  }
  // No ticks pass before the end of the track, so the last note starts and ends on the same tick
  // and must still be delivered.
  data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
  // The chunk length goes in high byte first and only now, when the data is complete: 390 bytes
  // would give 00 00 01 86.
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  bytes.insert(bytes.end(), data.begin(), data.end());

  const Read read = ReadAll(bytes);
  ASSERT_FALSE(read.error) << read.error->Text();
  ASSERT_EQ(read.notes.size(), count);
  EXPECT_EQ(read.notes[0].start_us, 0);
  // The track sets no tempo, so the default of 500000 us a quarter holds. The last start is count
  // - 1 ticks in, rounded to the nearest microsecond: one tick would be 5208, 96 ticks 500000.
  EXPECT_EQ(read.notes[0].end_us, std::llround(static_cast<double>(count - 1) * 500000 / 96));
  for (std::size_t i = 1; i < count; ++i) EXPECT_EQ(read.notes[i].end_us, read.notes.back().end_us);
}

TEST(MidiReader, FileSourceReadsWhatMemoryReads) {
  // The process id keeps test processes running side by side from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("midi_reader_test_" + std::to_string(::getpid()) + ".mid");
  {
    // The enclosing block closes the stream, which flushes it; opened earlier, the file could
    // still be short.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(midi_files::kTwoTracks.data()),
              static_cast<std::streamsize>(midi_files::kTwoTracks.size()));
  }
  std::string problem;
  const auto file = FileSource::Open(path.string(), problem);
  ASSERT_TRUE(file) << problem;
  const Read from_file = ReadAll(*file);
  // Removed before the checks, so a failing one leaves nothing behind, and the missing path then
  // serves the open below.
  std::filesystem::remove(path);
  ASSERT_FALSE(from_file.error);
  EXPECT_EQ(Describe(from_file.notes), Describe(ReadAll(midi_files::kTwoTracks).notes));

  EXPECT_FALSE(FileSource::Open(path.string(), problem));
  EXPECT_EQ(problem, "No such file or directory");
  // A directory exists and can be opened for reading on POSIX systems, so it needs a refusal of
  // its own, with its own wording.
  EXPECT_FALSE(FileSource::Open(std::filesystem::temp_directory_path().string(), problem));
  EXPECT_EQ(problem, "is a directory");
}

}  // namespace

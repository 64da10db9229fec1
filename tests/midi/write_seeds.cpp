// Writes the tests' hand-written MIDI files into a folder, as the fuzz
// target's seed corpus:  midi_write_seeds fuzz/corpus/midi_reader
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "midi_files.h"

// Goes through a fixed table of names and bytes and writes one file per entry, stopping at the
// first failure with status 1; a wrong argument count gives 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files = {
      {"tempo_change.mid", midi_files::kTempoChange},
      {"two_tracks.mid", midi_files::kTwoTracks},
      {"overlaps.mid", midi_files::kOverlaps},
      {"chords.mid", midi_files::kChords},
      {"smpte_2997.mid", midi_files::Hex(std::string("4D546864 00000006 0000 0001 E350") +
                                         std::string(midi_files::kDivisionTrack))},
  };
  for (const auto& [name, bytes] : files) {
    // The stream creates no folders, so FOLDER must already exist; a file of the same name is
    // replaced.
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, as it leaves the stream failed.
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], name);
      return 1;
    }
  }
  return 0;
}

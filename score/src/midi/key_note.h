// A MIDI key as the library's note: the note of the library's table nearest
// in pitch, named in the library's own form.
#pragma once

#include <cstdint>
#include <string_view>

namespace tonekit::midi {

// The library's lowest and highest notes, A-3 (28 Hz) and C+4 (4192 Hz).
inline constexpr int kLowestKey = 21;
inline constexpr int kHighestKey = 108;

struct LibraryNote {
  std::string_view name;  // lower case, sharps rather than flats: "c+2#"
  std::uint16_t frequency_hz = 0;
  std::uint8_t key = 0;  // the key it sounds, within kLowestKey..kHighestKey

  friend bool operator==(const LibraryNote&, const LibraryNote&) = default;
};

// The note for any key 0-127; a key outside the library's range moves by
// whole octaves into it.
LibraryNote NoteForKey(int key);

}  // namespace tonekit::midi

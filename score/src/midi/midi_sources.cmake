# The MIDI file side of scores: the reader and writer of Standard MIDI Files,
# the one-voice reduction, the key-to-note mapping and the quantizer. All
# pure but file_source.cpp, the edge that reads a file in chunks.
set(TONEKIT_MIDI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice.cpp)

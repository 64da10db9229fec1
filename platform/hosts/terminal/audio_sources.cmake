# The speaker on the sound card (SDL2) and the program clock that follows it;
# square_wave and program_clock are the pure parts behind it.
set(TONEKIT_AUDIO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/speaker_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/program_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/square_wave.cpp)

set(TONEKIT_AUDIO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/speaker_audio.cpp)

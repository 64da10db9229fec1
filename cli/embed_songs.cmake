# Writes OUTPUT, a C++ source holding the text of each file in SONGS.
set(text "// Generated from the example songs; do not edit.\n#include \"builtin_songs.h\"\n\nnamespace tonekit_cli {\nnamespace {\nconstexpr std::string_view kSongs[] = {\n")
foreach(song IN LISTS SONGS)
  file(READ ${song} body)
  string(APPEND text "R\"tks(${body})tks\",\n")
endforeach()
string(APPEND text "};\n}  // namespace\n\nstd::string_view BuiltinSongText(int number) {\n  return number >= 1 && number <= kBuiltinSongCount ? kSongs[number - 1] : std::string_view();\n}\n\n}  // namespace tonekit_cli\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)

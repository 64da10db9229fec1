# What `cmake --install` puts beside the library and its CMake package
# (player/package): the programs and their manual pages, the example scores
# and the license; then the Debian package of all of it (`make package`).

# The installed programs' targets; each program has its manual page in
# man/<program>.1, named after the target's OUTPUT_NAME where it sets one.
set(TONEKIT_PROGRAMS tonekit-demo tonekit_command)

# Manual pages and the Debian changelog are installed compressed, as Debian
# expects: best compression and no name or time in the gzip header, so the
# same text always gives the same bytes.
find_program(TONEKIT_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
set(tonekit_compressed)
macro(tonekit_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${TONEKIT_GZIP} -9n --stdout ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND tonekit_compressed ${output})
endmacro()

install(TARGETS ${TONEKIT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(target IN LISTS TONEKIT_PROGRAMS)
  get_target_property(program ${target} OUTPUT_NAME)
  if(NOT program)
    set(program ${target})
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  tonekit_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The score format's own page, for `man 5 tonekit-score`.
set(page ${PROJECT_BINARY_DIR}/man/tonekit-score.5.gz)
tonekit_gzip(${PROJECT_SOURCE_DIR}/score/man/tonekit-score.5 ${page})
install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# Whatever scores and PLAY strings examples/ holds, found again when one is
# added.
file(GLOB TONEKIT_EXAMPLE_SCORES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.tks
  ${PROJECT_SOURCE_DIR}/examples/*.mml)
if(TONEKIT_EXAMPLE_SCORES)
  install(FILES ${TONEKIT_EXAMPLE_SCORES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# --- The Debian package ---------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonekit)
set(CPACK_PACKAGE_VENDOR "The TONEKIT developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters: the package tools show them as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "TONEKIT plays named notes of the equal-tempered scale, such as c+2# or B+1b,"
  "on an emulated PC speaker, at a tempo, legato or staccato, with rests. The"
  "speaker's square wave goes to the sound card through SDL2."
  "."
  "This package holds the shared library libtonekit with its C++ header, CMake"
  "package and pkg-config file, and tonekit-demo: an 80x25 colour text screen in"
  "the terminal with a two-row piano keyboard played with the mouse, and three"
  "songs; and tonekit, a command that plays scores of note names and BASIC PLAY"
  "strings on the sound card, renders them to WAV, FLAC or Ogg files, and takes"
  "the options of the beep utility.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TONEKIT developers <tonekit@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first packaging of this version: the Debian revision.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(TONEKIT_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's files go under /usr (the install writes this prefix into
# tonekit.pc; cpack stages them through DESTDIR).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Dependencies from the binaries' own needs (dpkg-shlibdeps), and a shlibs
# file for libtonekit.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is brought up to date by the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# /usr/share/doc/tonekit/copyright, in Debian's machine-readable form, from
# LICENSE: its copyright line and its permission notice.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(TONEKIT_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" notice_start)
string(SUBSTRING "${license}" ${notice_start} -1 notice)
string(STRIP "${notice}" notice)
# Continuation lines start with a space; an empty one is a lone ".".
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
set(TONEKIT_LICENSE_TEXT " ${notice}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# changelog.Debian, dated at configure time (or SOURCE_DATE_EPOCH).
string(TIMESTAMP TONEKIT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
tonekit_gzip(${PROJECT_BINARY_DIR}/debian/changelog.Debian ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(tonekit_compressed_docs ALL DEPENDS ${tonekit_compressed})

include(CPack)

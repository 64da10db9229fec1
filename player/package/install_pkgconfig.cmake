# Run at install time (from the install rules of player/package): writes
# tonekit.pc for the prefix being installed to. The directories given may be
# relative to the prefix (the usual case) or absolute.
set(TONEKIT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")

foreach(kind LIBDIR INCLUDEDIR)
  set(dir "${TONEKIT_PC_${kind}}")
  if(IS_ABSOLUTE "${dir}")
    set(TONEKIT_PC_${kind}_VALUE "${dir}")
    set(TONEKIT_PC_${kind}_FULL "${dir}")
  else()
    set(TONEKIT_PC_${kind}_VALUE "\${prefix}/${dir}")
    set(TONEKIT_PC_${kind}_FULL "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
endforeach()

# Written straight to its place, not through the build tree: installs to
# different prefixes may run at the same time.
set(pc_file "$ENV{DESTDIR}${TONEKIT_PC_LIBDIR_FULL}/pkgconfig/tonekit.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${TONEKIT_PC_TEMPLATE}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")

# SPDX-License-Identifier: MIT
# The library as a package: the tandril::tandril target for find_package, and tandril.pc for
# pkg-config, both carrying the header's directory, the OpenCL link and C++17. The static and the
# shared build can be installed into one prefix: each writes an export file of its own, and
# tandrilConfig.cmake picks one. Components: runtime (the shared library), dev (everything a
# client builds with), demo (the program and its kernel).
include(CMakePackageConfigHelpers)

set(TANDRIL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tandril)
if(TANDRIL_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  set(TANDRIL_KIND shared)
else()
  set(TANDRIL_KIND static)
endif()

install(TARGETS tandril EXPORT tandrilTargets
  RUNTIME COMPONENT runtime
  LIBRARY COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE COMPONENT dev)
install(FILES wrapper/tandril.h ${PROJECT_BINARY_DIR}/include/tandril_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT tandrilTargets NAMESPACE tandril:: FILE tandril-${TANDRIL_KIND}-targets.cmake
  DESTINATION ${TANDRIL_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/tandrilConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/tandrilConfig.cmake
  INSTALL_DESTINATION ${TANDRIL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tandrilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tandrilConfig.cmake
  ${PROJECT_BINARY_DIR}/package/tandrilConfigVersion.cmake
  DESTINATION ${TANDRIL_CMAKE_DIR} COMPONENT dev)

# tandril.pc names the prefix it is installed into, which cmake --install --prefix chooses, so
# that pkg-config sees /usr's folders as the system's and prints none of them, as for Debian's
# libraries. With both builds in one libdir the linker takes the shared library, and the static
# one with --static, which also gives the static library's TANDRIL_STATIC_DEFINE.
# -ltandril takes the shared library wherever both are installed, --static or not, and -static
# cannot help on Debian, which has no static OpenCL loader: tandril-static.pc names the archive.
set(TANDRIL_PC_FILES tandril.pc)
if(TANDRIL_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  list(APPEND TANDRIL_PC_FILES tandril-static.pc)
endif()
# Configured twice: the build's variables now, the prefix when installed.
set(TANDRIL_PC_PREFIX "@TANDRIL_INSTALL_PREFIX@")
foreach(pc IN LISTS TANDRIL_PC_FILES)
  configure_file(cmake/${pc}.in ${PROJECT_BINARY_DIR}/package/${pc}.in @ONLY)
  # pkg-config splits its flags at spaces that are not escaped.
  install(CODE "string(REPLACE \" \" \"\\\\ \" TANDRIL_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(tandrilPc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}\")
    message(STATUS \"Installing: \${tandrilPc}\")
    configure_file(\"${PROJECT_BINARY_DIR}/package/${pc}.in\" \"\${tandrilPc}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${tandrilPc}\")"
    COMPONENT dev)
endforeach()

# The library's manual page, compressed as Debian keeps them.
if(UNIX)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tandril.3.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/wrapper/tandril.3 > tandril.3.gz
    DEPENDS wrapper/tandril.3
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
  add_custom_target(tandril-library-manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/tandril.3.gz)
  install(FILES ${PROJECT_BINARY_DIR}/tandril.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT dev)
endif()

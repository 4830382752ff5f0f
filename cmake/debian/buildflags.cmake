# SPDX-License-Identifier: MIT
# Read before the compiler is enabled (the release preset's CMAKE_PROJECT_INCLUDE_BEFORE): the
# packages are built with Debian's flags as dpkg-buildflags gives them, with hardening=+all for
# bindnow, as a Debian package of this project would be. CMake has no CPPFLAGS, so they join
# CXXFLAGS. The flags are the cache's first values; the shared build beside takes them from there.
include_guard(GLOBAL)
find_program(TANDRIL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(flags IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
  # Run in the source tree: its path in the debug information becomes ".".
  execute_process(COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
      ${TANDRIL_DPKG_BUILDFLAGS} --get ${flags}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE tandril${flags} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# The source's and the build folder's paths mapped, so that two folders give the same debug
# information and build IDs: the source's as dpkg maps it, which it does not where the path holds
# a space; the build folder's after it, which would otherwise win when the folder is in the
# source. Quoted for the shell that runs the compiler, since either path may hold a space.
set(CMAKE_CXX_FLAGS_INIT "${tandrilCPPFLAGS} ${tandrilCXXFLAGS}")
foreach(map IN ITEMS "${CMAKE_SOURCE_DIR}=." "${CMAKE_BINARY_DIR}=build")
  string(APPEND CMAKE_CXX_FLAGS_INIT " '-ffile-prefix-map=${map}'")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${tandrilLDFLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${tandrilLDFLAGS}")
# Release would add -O3 after Debian's -O2.
set(CMAKE_CXX_FLAGS_RELEASE "-DNDEBUG" CACHE STRING "Flags of Release builds, beside Debian's")

# SPDX-License-Identifier: MIT
# Debian packages, one per install component: `cpack -G DEB` in a Release build folder writes
#   tandril-demo     the programs (the demo, the doctor and its probe), the kernel, the manual pages
#   libtandril-dev   the header, the static library, the CMake package and tandril.pc
# and with TANDRIL_PACKAGE_SHARED (the release preset) a shared build beside this static one adds
#   libtandril1      the shared library, named by its SONAME
# whose namelink and export file join libtandril-dev.
option(TANDRIL_PACKAGE_SHARED "Build the shared library beside, for its Debian package" OFF)
set(TANDRIL_DEB_MAINTAINER "tandril developers <tandril@example.org>" CACHE STRING
  "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME tandril)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TANDRIL_DEB_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL demo dev)
string(TOUPPER "${CMAKE_BUILD_TYPE}" buildType)
if(TANDRIL_PACKAGE_SHARED AND NOT TANDRIL_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  include(ExternalProject)
  set(TANDRIL_SHARED_BUILD ${PROJECT_BINARY_DIR}/shared)
  # The same flags as this build, its build type's own too (Debian's -O2, not Release's -O3).
  ExternalProject_Add(tandril-shared
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TANDRIL_SHARED_BUILD}
    PREFIX ${PROJECT_BINARY_DIR}/shared-project
    CMAKE_ARGS -DBUILD_SHARED_LIBS=ON -DTANDRIL_BUILD_TESTS=OFF -DTANDRIL_BUILD_BENCHMARKS=OFF
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    # Through the initial cache, which keeps a flag's quotes and spaces as they are.
    CMAKE_CACHE_ARGS -DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}
      -DCMAKE_CXX_FLAGS_${buildType}:STRING=${CMAKE_CXX_FLAGS_${buildType}}
      -DCMAKE_SHARED_LINKER_FLAGS:STRING=${CMAKE_SHARED_LINKER_FLAGS}
      -DCMAKE_EXE_LINKER_FLAGS:STRING=${CMAKE_EXE_LINKER_FLAGS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  # The shared build's library and its part of the -dev package first, then everything of this
  # build, whose copies of the files both builds install are the same: tandril_export.h too,
  # which every build writes with the shared library's export branch (CMakeLists.txt).
  set(CPACK_COMPONENTS_SHARED runtime dev)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${TANDRIL_SHARED_BUILD};tandril;SHARED;/" "${PROJECT_BINARY_DIR};tandril;ALL;/")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program and the shared library go stripped into their packages and, from a build with
# debug information (the release preset's), that information into
# <package>-dbgsym_<version>_<arch>.deb under /usr/lib/debug/.build-id/, deduplicated by dwz and
# compressed as Debian's are: post-build.cmake does that, as dh_dwz and dh_strip would, since
# CPack's own debug packages are Ubuntu's .ddeb with uncompressed files. The install must not
# strip them for that.
if(" ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${buildType}} " MATCHES " -g[0-9]? ")
  set(CPACK_TANDRIL_DBGSYM ON)
  set(CPACK_TANDRIL_OBJCOPY ${CMAKE_OBJCOPY})
  set(CPACK_TANDRIL_STRIP ${CMAKE_STRIP})
else()
  set(CPACK_STRIP_FILES ON)
endif()
# Every package, the debug ones too, names the source package that the changelog names.
set(CPACK_DEBIAN_PACKAGE_SOURCE tandril)
# The packages' folders and files get Debian's modes whatever the builder's umask: CPack's
# staging takes it, post-build.cmake sets them again.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The architecture is the compiler's, which for a cross build is not the machine's.
find_program(TANDRIL_DPKG_ARCHITECTURE dpkg-architecture)
if(TANDRIL_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${TANDRIL_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE}
                          -q DEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME tandril-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION utils)
# The loader's package comes from the binary's own needs, as Debian names it.
set(CPACK_DEBIAN_DEMO_PACKAGE_SHLIBDEPS ON)
# Without a platform the program can only report that there is none.
set(CPACK_DEBIAN_DEMO_PACKAGE_RECOMMENDS "pocl-opencl-icd | opencl-icd")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "check an OpenCL installation end to end
tandril-demo lists every OpenCL platform that the ICD loader finds and the
devices of each, then builds a small kernel on the first device, runs it
over ten bytes and prints what went in and what came back. Any failure on
the way, such as a platform without devices or a kernel that does not
build, is printed as one message naming the OpenCL call and its status.
tandril-doctor checks the loader, each driver, the platforms and every
device in child processes, and says why a platform or device is missing.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtandril-dev)
# CPack takes no debug information out of a static library, and Debian ships none in it: only
# the packages' install, which names its components, strips it as dh_strip does, the compiler's
# notes too (a plain cmake --install keeps the build's).
if(NOT TANDRIL_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libtandril.a\"
    COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT dev EXCLUDE_FROM_ALL)
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "ocl-icd-opencl-dev | opencl-dev")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtandril${PROJECT_VERSION_MAJOR})
# What the library is, in both library packages' long descriptions.
set(libraryDescription "tandril wraps one OpenCL device in one C++17 class: a context, an
out-of-order command queue, a program built from a kernel file and a set of
memory objects with one kernel each, freed together. Every failure is
thrown as one record holding a finished message.
.")
if(CPACK_COMPONENTS_SHARED)
  string(PREPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${PROJECT_VERSION}), ")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  # The shlibs file tells dpkg-shlibdeps of a client's package which package holds the library;
  # any later version of the same SONAME keeps the client, so its dependency is >=.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # dpkg's ldconfig trigger, which Debian asks for, alone: post-build.cmake drops the maintainer
  # scripts through which CPack calls ldconfig as well.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "small C++ wrapper over one OpenCL 1.2 device (shared library)
${libraryDescription}
This package holds the shared library.")
endif()
set(CPACK_DEBIAN_DEV_DESCRIPTION "small C++ wrapper over one OpenCL 1.2 device (development files)
${libraryDescription}
This package holds the header, the static library, the CMake package
(find_package(tandril)), the pkg-config files (tandril.pc, tandril-static.pc),
the manual page tandril(3) and an example client with its kernel file.")

# Every package carries the copyright file and the changelog in its own documentation folder,
# installed for the packages only, not by a plain `cmake --install`; the shared build beside
# installs the runtime package's.
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc changelog > changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
  VERBATIM)
add_custom_target(tandril-deb-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
# The dev package's example: a client and its kernel, built as they lie there.
install(FILES tests/package/example/CMakeLists.txt tests/package/example/main.cpp
  kernels/test_program.cl
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEV_PACKAGE_NAME}/examples
  COMPONENT dev EXCLUDE_FROM_ALL)
foreach(component IN ITEMS demo dev runtime)
  string(TOUPPER ${component} upper)
  install(FILES cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The libraries' packages are Multi-Arch: same, co-installable for several architectures: what
# they share outside /usr/lib/<triplet> (headers, documents) is the same on every one, and the
# debug files' names are build IDs. The program is not: what it lists and runs on are the
# OpenCL loader and drivers of its own architecture, so it answers for no other. A build whose
# libraries do not go into /usr/lib/<triplet> (one configured for /usr/local, which GNUInstallDirs
# gives plain lib) makes packages of one architecture only, and says so.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  set(CPACK_TANDRIL_MULTIARCH_SAME ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}
    ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}-dbgsym ${CPACK_DEBIAN_DEV_PACKAGE_NAME})
else()
  set(CPACK_TANDRIL_MULTIARCH_SAME "")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(STATUS "The Debian packages will not be Multi-Arch: same: the libraries go into "
      "${CMAKE_INSTALL_LIBDIR}, not lib/<triplet>; configure with -DCMAKE_INSTALL_PREFIX=/usr for that")
  endif()
endif()
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/post-build.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/source-date.cmake)
set(CPACK_TANDRIL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TANDRIL_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)

include(CPack)

# Debian packages, one per install component: `cpack -G DEB` in a Release build folder writes
#   tandril-demo     the program, its kernel and its manual page
#   libtandril-dev   the header, the static library, the CMake package and tandril.pc
set(TANDRIL_DEB_MAINTAINER "tandril developers <tandril@example.org>" CACHE STRING
  "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME tandril)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TANDRIL_DEB_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL demo dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The packages' folders and files get Debian's modes whatever the builder's umask.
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
build, is printed as one message naming the OpenCL call and its status.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtandril-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "ocl-icd-opencl-dev | opencl-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "small C++ wrapper over one OpenCL 1.2 device (development files)
tandril wraps one OpenCL device in one C++17 class: a context, an
out-of-order command queue, a program built from a kernel file and a set of
memory objects with one kernel each, freed together. Every failure is
thrown as one record holding a finished message.
.
This package holds the header, the static library, the CMake package
(find_package(tandril)) and the pkg-config file (tandril.pc).")

# Every package carries the copyright file and the changelog in its own documentation folder,
# installed for the packages only, not by a plain `cmake --install`.
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc changelog > changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
  VERBATIM)
add_custom_target(tandril-deb-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)

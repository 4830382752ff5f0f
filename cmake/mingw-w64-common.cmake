# SPDX-License-Identifier: MIT
# What the MinGW-w64 toolchain files share, included by each after it has set
# CMAKE_SYSTEM_PROCESSOR, TANDRIL_MINGW (the compilers' triplet), TANDRIL_WINE_DLL_DIRS (where
# Wine's opencl.dll may be), TANDRIL_WINE_NAMES (the Wine binaries that run the build's programs)
# and TANDRIL_WINE_ENV (more of their environment). Statically linked, so that the program needs
# no MinGW runtime DLL beside it. OpenCL comes from Wine: its opencl.dll forwards every call to
# the host's ICD loader, so the program sees the host's platforms when it runs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
# The POSIX thread model: the library serialises discovery with std::mutex, which the win32 model's
# libstdc++ lacks. winpthreads is linked statically with the rest.
set(CMAKE_C_COMPILER ${TANDRIL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TANDRIL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TANDRIL_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TANDRIL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")

get_property(tandrilInTryCompile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT tandrilInTryCompile)
  # The Khronos headers get a folder of their own: adding the host's /usr/include to the cross
  # compiler's search path would put the host's C library headers in front of MinGW's.
  set(TANDRIL_KHRONOS_HEADERS /usr/include/CL CACHE PATH "Folder of the Khronos OpenCL headers")
  file(COPY ${TANDRIL_KHRONOS_HEADERS}/ DESTINATION ${CMAKE_BINARY_DIR}/khronos/CL)
  set(OpenCL_INCLUDE_DIR ${CMAKE_BINARY_DIR}/khronos CACHE PATH "OpenCL headers for Windows")
  # GNU ld links against a DLL directly; Wine's opencl.dll exports the whole OpenCL API.
  find_file(OpenCL_LIBRARY opencl.dll PATHS ${TANDRIL_WINE_DLL_DIRS}
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

  # Programs of this build run under Wine, in a prefix and a runtime folder of the build's own
  # and without Wine's diagnostics on standard error. Without a usable XDG_RUNTIME_DIR (root in
  # a chroot, a container or CI) Wine 10 complains on standard error now and then.
  if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    # Debian's own binaries before the wrappers on the PATH, which choose one for themselves.
    find_program(TANDRIL_WINE NAMES ${TANDRIL_WINE_NAMES} HINTS /usr/lib/wine)
    if(TANDRIL_WINE)
      set(TANDRIL_WINE_RUNTIME ${CMAKE_BINARY_DIR}/wine-runtime)
      file(MAKE_DIRECTORY ${TANDRIL_WINE_RUNTIME})
      file(CHMOD ${TANDRIL_WINE_RUNTIME} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
      set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
        XDG_RUNTIME_DIR=${TANDRIL_WINE_RUNTIME} ${TANDRIL_WINE_ENV} ${TANDRIL_WINE})
    endif()
  endif()
endif()

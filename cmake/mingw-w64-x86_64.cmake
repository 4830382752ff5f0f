# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64), its tests
# under the host's Wine (wine64); the rest is mingw-w64-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TANDRIL_MINGW x86_64-w64-mingw32)
set(TANDRIL_WINE_DLL_DIRS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows)
set(TANDRIL_WINE_NAMES wine64 wine)
set(TANDRIL_WINE_ENV "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

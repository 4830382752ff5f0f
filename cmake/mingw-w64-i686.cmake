# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686-posix), its tests
# under 32-bit Wine (wine32) with a 32-bit OpenCL platform beside it: in the Debian 12 i386 root
# of scripts/test-arch.sh i386 (docs/windows.md). The rest is mingw-w64-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TANDRIL_MINGW i686-w64-mingw32)
set(TANDRIL_WINE_DLL_DIRS /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows)
# The 32-bit binary (wine32's /usr/lib/wine/wine), in a 32-bit prefix.
set(TANDRIL_WINE_NAMES wine)
set(TANDRIL_WINE_ENV WINEARCH=win32)
# On i686 the OpenCL entry points are __stdcall, so the objects import _clGetPlatformIDs@12
# while Wine's opencl.dll exports them undecorated; ld resolves each to the undecorated name and
# warns about it unless told that this fixup is wanted.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

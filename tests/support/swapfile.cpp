// SPDX-License-Identifier: MIT
// A preloaded shim that replaces a file at the moment the program opens it, as an editor or a
// deployment that renames a new version into place can: whatever the program learned about the
// file by its name before the open belongs to the old one.
//
//   TANDRIL_SWAP_NAME=NAME  the name the program opens (as it passes it to fopen or open)
//   TANDRIL_SWAP_WITH=PATH  renamed onto NAME just before the first fopen or open of NAME

// A fortified fcntl.h would define open inline itself.
#undef _FORTIFY_SOURCE
// Where the compiler makes off_t 64 bits by default (Debian 13's armhf), the headers give open
// and fopen the names of open64 and fopen64, which this file defines too: it names each itself.
// 64-bit time_t requires a 64-bit off_t, and this file uses neither.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = FILE* (*)(const char*, const char*);
using OpenFdFn = int (*)(const char*, int, ...);

bool swapped = false;

void swapBefore(const char* path) {
  const char* name = std::getenv("TANDRIL_SWAP_NAME");
  const char* with = std::getenv("TANDRIL_SWAP_WITH");
  if (swapped || name == nullptr || with == nullptr || std::strcmp(path, name) != 0) {
    return;
  }
  swapped = true;
  if (std::rename(with, name) != 0) {
    std::perror("tandril-swapfile: rename");
    std::abort();
  }
}

FILE* openNext(const char* symbol, const char* path, const char* mode) {
  swapBefore(path);
  auto next = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, symbol));
  return next != nullptr ? next(path, mode) : nullptr;
}

int openFdNext(const char* symbol, const char* path, int flags, mode_t mode) {
  swapBefore(path);
  auto next = reinterpret_cast<OpenFdFn>(dlsym(RTLD_NEXT, symbol));
  return next != nullptr ? next(path, flags, mode) : -1;
}

// The mode that follows the flags only when the open may create a file.
bool takesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

} // namespace

// The names glibc's stdio.h and fcntl.h may bind a call of fopen or open to; their parameter
// names are reserved ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

FILE* fopen(const char* path, const char* mode) {
  return openNext("fopen", path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  return openNext("fopen64", path, mode);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takesMode(flags)) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return openFdNext("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takesMode(flags)) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return openFdNext("open64", path, flags, mode);
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

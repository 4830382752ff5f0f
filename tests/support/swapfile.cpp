// A preloaded shim that replaces a file at the moment the program opens it, as an editor or a
// deployment that renames a new version into place can: whatever the program learned about the
// file by its name before the open belongs to the old one.
//
//   TANDRIL_SWAP_NAME=NAME  the name the program opens (as it passes it to fopen)
//   TANDRIL_SWAP_WITH=PATH  renamed onto NAME just before the first fopen of NAME
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = FILE* (*)(const char*, const char*);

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

} // namespace

// The names glibc's stdio.h may bind a call of fopen to; its parameter names are reserved ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

FILE* fopen(const char* path, const char* mode) {
  return openNext("fopen", path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  return openNext("fopen64", path, mode);
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

// SPDX-License-Identifier: MIT
// A preloaded shim that notes, when the program makes a stream of a descriptor open on a file of
// a given name, whether a program it started at that moment would inherit that descriptor: one
// started by another of the client's threads, say.
//
//   TANDRIL_EXECFLAG_NAME=NAME    the file's name, the last part of the descriptor's path
//   TANDRIL_EXECFLAG_REPORT=PATH  one line appended for each such descriptor:
//                                 "NAME: closed on exec" or "NAME: inherited by exec"
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using FdOpenFn = FILE* (*)(int, const char*);

// The last part of the path descriptor is open on, or an empty text.
std::string nameOf(int descriptor) {
  char path[4096];
  std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
  if (length <= 0) {
    return "";
  }
  std::string target(path, static_cast<size_t>(length));
  return target.substr(target.rfind('/') + 1);
}

void note(int descriptor) {
  const char* name = std::getenv("TANDRIL_EXECFLAG_NAME");
  const char* report = std::getenv("TANDRIL_EXECFLAG_REPORT");
  if (name == nullptr || report == nullptr || nameOf(descriptor) != name) {
    return;
  }
  int flags = fcntl(descriptor, F_GETFD);
  FILE* out = std::fopen(report, "a");
  if (out == nullptr) {
    std::perror("tandril-execflag: report");
    std::abort();
  }
  std::fprintf(out, "%s: %s\n", name,
               flags >= 0 && (flags & FD_CLOEXEC) != 0 ? "closed on exec" : "inherited by exec");
  std::fclose(out);
}

} // namespace

// glibc's name and parameter names are reserved ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

FILE* fdopen(int descriptor, const char* mode) {
  note(descriptor);
  auto next = reinterpret_cast<FdOpenFn>(dlsym(RTLD_NEXT, "fdopen"));
  return next != nullptr ? next(descriptor, mode) : nullptr;
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

// SPDX-License-Identifier: MIT
#include "output.h"

#include "facts_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace doctor {
namespace {

int firstError = 0;

void note(bool written) {
  if (!written && firstError == 0) {
    // Later failures don't replace the first. EIO stands in when errno is 0, since outputError's 0
    // means success.
    firstError = errno != 0 ? errno : EIO;
  }
}

} // namespace

void printLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  note(std::vprintf(format, args) >= 0);
  va_end(args);
  note(std::fputc('\n', stdout) != EOF);
  // Buffered text may fail only here, so the flush is checked too.
  note(std::fflush(stdout) == 0);
}

int outputError() {
  return firstError;
}

std::string printable(const std::string& text) {
  return escapeControls(text, false);
}

} // namespace doctor

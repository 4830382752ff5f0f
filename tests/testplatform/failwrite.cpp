// SPDX-License-Identifier: MIT
// A preloaded interposer that fails one chosen write of the program under test to standard
// output, and lets every later one succeed with errno changed, as a call that succeeds may leave
// it: the reason the program gives for lost output must be the failed write's own.
//
//   TANDRIL_FAIL_WRITE=N        the N-th call on standard output (counted from 1) fails without
//                               writing or flushing anything
//   TANDRIL_FAIL_WRITE_ERRNO=E  the errno that call leaves; 0 leaves none, as a careless stdio may
//   TANDRIL_LATER_ERRNO=E       the errno every later call on standard output leaves, though it
//                               succeeds
//   TANDRIL_FAIL_AGAIN=M        a later call (M > N) that fails too, in the same way
//   TANDRIL_FAIL_AGAIN_ERRNO=E  the errno that one leaves
//
// The calls counted are the ones the program writes with, on stdout only: vprintf (with the
// vfprintf and fortified form the headers may make of it), fputs, fputc and fflush.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

unsigned long failAt = 0;
int failErrno = 0;
int laterErrno = 0;
unsigned long againAt = 0;
int againErrno = 0;
unsigned long counted = 0;

int numberOf(const char* variable) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::atoi(text) : 0;
}

__attribute__((constructor)) void start() {
  failAt = static_cast<unsigned long>(numberOf("TANDRIL_FAIL_WRITE"));
  failErrno = numberOf("TANDRIL_FAIL_WRITE_ERRNO");
  laterErrno = numberOf("TANDRIL_LATER_ERRNO");
  againAt = static_cast<unsigned long>(numberOf("TANDRIL_FAIL_AGAIN"));
  againErrno = numberOf("TANDRIL_FAIL_AGAIN_ERRNO");
}

template <class Function> Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Runs the real call unless it is the one to fail. Every stdio failure here is negative.
template <class Call> int pass(const FILE* stream, Call call) {
  if (stream != stdout || failAt == 0) {
    return call();
  }
  ++counted;
  if (counted == failAt || counted == againAt) {
    errno = counted == failAt ? failErrno : againErrno;
    return EOF;
  }
  int result = call();
  if (counted > failAt && result >= 0) {
    errno = laterErrno;
  }
  return result;
}

} // namespace

extern "C" {

// Where glibc's headers define vprintf inline (optimised builds), as this, the program calls
// vfprintf instead; built with the program's flags, this file takes whichever it calls.
#if !defined(__USE_EXTERN_INLINES)
int vprintf(const char* format, va_list arg) {
  static auto real = next<int (*)(const char*, va_list)>("vprintf");
  return pass(stdout, [&] { return real(format, arg); });
}
#endif

int vfprintf(FILE* s, const char* format, va_list arg) {
  static auto real = next<int (*)(FILE*, const char*, va_list)>("vfprintf");
  return pass(s, [&] { return real(s, format, arg); });
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): glibc's name
int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list ap) {
  static auto real = next<int (*)(FILE*, int, const char*, va_list)>("__vfprintf_chk");
  return pass(stream, [&] { return real(stream, flag, format, ap); });
}

int fputs(const char* s, FILE* stream) {
  static auto real = next<int (*)(const char*, FILE*)>("fputs");
  return pass(stream, [&] { return real(s, stream); });
}

int fputc(int c, FILE* stream) {
  static auto real = next<int (*)(int, FILE*)>("fputc");
  return pass(stream, [&] { return real(c, stream); });
}

int fflush(FILE* stream) {
  static auto real = next<int (*)(FILE*)>("fflush");
  return pass(stream, [&] { return real(stream); });
}

} // extern "C"

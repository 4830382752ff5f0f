// SPDX-License-Identifier: MIT
// A client of the shared library with functions of the library's own names: the library's
// calls to its own functions must stay inside it, so these are never called by it.
#include <tandril.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

[[noreturn]] void throwStatusError(const char* prefix, cl_int status) {
  std::printf("the client's throwStatusError(\"%s\", %d)\n", prefix, status);
  std::exit(1);
}

const char* tandril::statusText(cl_int /*status*/) {
  return "the client's statusText.";
}

int main() {
  try {
    Tandril::getPlatforms();
    std::puts("no failure");
  } catch (FException* raw) {
    std::unique_ptr<FException> failure(raw);
    std::printf("the library's record: %s (%lld)\n", failure->message,
                static_cast<long long>(failure->code));
  }
  return 0;
}

// SPDX-License-Identifier: MIT
#include "work.h"

#include <cstdio>

// A caught FException's message is printed like a result, with exit status 0.
int main() {
  std::puts(runKernel().c_str());
  return 0;
}

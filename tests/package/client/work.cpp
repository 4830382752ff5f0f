// SPDX-License-Identifier: MIT
#include "work.h"

// The client's own OpenCL 1.2, on its command line: the header must leave it as it is.
#include <tandril.h>

#include <memory>

#if CL_TARGET_OPENCL_VERSION != 120
#error "the client's CL_TARGET_OPENCL_VERSION 120 was replaced"
#endif
// The client asked for C++14; the library's requirement must raise it.
#if __cplusplus < 201703L
#error "the tandril target does not hand on its C++17 requirement"
#endif

std::string runKernel() {
  char data[] = "AAAAAAAAAA";
  try {
    Tandril tandril(0, 0);
    tandril.writeMemory(0, data, 10);
    tandril.startKernel(0, 10, 5);
    tandril.waitForAll();
    tandril.readMemory(0, data, 10);
  } catch (FException* raw) {
    std::unique_ptr<FException> failure(raw);
    return failure->message;
  }
  bool declared = queueWithPropertiesDeclared() && openClAfterTandrilDeclared() &&
                  openClBeforeTandrilDeclared();
  return data + std::string(declared ? "" : " (no OpenCL 2.0)");
}

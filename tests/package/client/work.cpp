#include "work.h"

// Nothing chosen before the header: it must give OpenCL 1.2 without a word from CL/cl.h.
#include <tandril.h>

#include <memory>

#if CL_TARGET_OPENCL_VERSION != 120
#error "tandril.h does not default CL_TARGET_OPENCL_VERSION to 120"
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
  return data + std::string(queueWithPropertiesDeclared() ? "" : " (no OpenCL 2.0)");
}

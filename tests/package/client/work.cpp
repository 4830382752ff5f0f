#include "work.h"

#include <tandril.h>

// Without the package's definition CL/cl.h falls back to OpenCL 3.0.
#if CL_TARGET_OPENCL_VERSION != 120
#error "the tandril package does not carry CL_TARGET_OPENCL_VERSION=120"
#endif

std::string runKernel() {
  char data[] = "AAAAAAAAAA";
  try {
    Tandril tandril(0, 0);
    tandril.writeMemory(0, data, 10);
    tandril.startKernel(0, 10, 5);
    tandril.waitForAll();
    tandril.readMemory(0, data, 10);
  } catch (FException* failure) {
    std::string message = failure->message;
    delete failure;
    return message;
  }
  return data;
}

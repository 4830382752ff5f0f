// SPDX-License-Identifier: MIT
// Lists the OpenCL platforms, then runs the kernel of test_program.cl on the first device of the
// first platform over ten bytes; run it where test_program.cl lies.
// The OpenCL version is the client's choice: this one needs no more than 1.2.
#define CL_TARGET_OPENCL_VERSION 120
#include <tandril.h>

#include <cstdio>
#include <memory>
#include <string>

int main() {
  try {
    for (const std::string& platform : Tandril::getPlatforms()) {
      std::printf("%s\n", platform.c_str());
    }
    char data[] = "AAAAAAAAAA";
    Tandril tandril(0, 0);
    tandril.writeMemory(0, data, 10);
    tandril.startKernel(0, 10, 5);
    tandril.waitForAll();
    tandril.readMemory(0, data, 10);
    std::printf("%s\n", data);
  } catch (FException* raw) {
    std::unique_ptr<FException> failure(raw);
    std::fprintf(stderr, "%s\n", failure->message);
    return 1;
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// tandril.h first, with nothing chosen before it; then the client's own OpenCL 3.0 and the C++
// bindings: the header must have chosen nothing that collides with them.
#include <tandril.h>

#define CL_TARGET_OPENCL_VERSION 300
#if __has_include(<CL/opencl.hpp>)
#define CL_HPP_TARGET_OPENCL_VERSION 300
#include <CL/opencl.hpp>
#endif

#include "opencl_bindings.h"
#include "work.h"

bool openClAfterTandrilDeclared() {
  return kOpenCl300Declared;
}

// SPDX-License-Identifier: MIT
// The client's own OpenCL 3.0 and the C++ bindings first, then tandril.h, which must leave them
// as they are.
#define CL_TARGET_OPENCL_VERSION 300
#if __has_include(<CL/opencl.hpp>)
#define CL_HPP_TARGET_OPENCL_VERSION 300
#include <CL/opencl.hpp>
#endif

#include <tandril.h>

#include "opencl_bindings.h"
#include "work.h"

bool openClBeforeTandrilDeclared() {
  return kOpenCl300Declared;
}

// SPDX-License-Identifier: MIT
// OpenCL 3.0 code of the client's, with tandril.h included: the client's version holds.
#include "work.h"

#include <tandril.h>

#if CL_TARGET_OPENCL_VERSION != 300
#error "the client's CL_TARGET_OPENCL_VERSION was replaced"
#endif

bool queueWithPropertiesDeclared() {
  using CreateQueue = decltype(&clCreateCommandQueueWithProperties);
  return sizeof(CreateQueue) != 0;
}

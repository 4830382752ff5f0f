// SPDX-License-Identifier: MIT
// A Windows ICD driver that crashes when asked for its platforms: its probe ends by the access
// violation's exception, and the report goes on.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <CL/cl_ext.h>

// The loader's entry point, exported by its name (one line that both clang-formats keep).
#define DRIVER_ENTRY extern "C" __declspec(dllexport) cl_int CL_API_CALL

DRIVER_ENTRY clIcdGetPlatformIDsKHR(cl_uint, cl_platform_id*, cl_uint*) {
  // A write through a null pointer that the compiler may not leave out.
  volatile cl_uint* volatile nowhere = nullptr;
  // cppcheck-suppress nullPointer ; the crash is the point
  *nowhere = 1; // NOLINT(clang-analyzer-core.NullDereference): the crash is the point
  return CL_SUCCESS;
}

// SPDX-License-Identifier: MIT
// The smallest Windows ICD driver: one platform, which answers only for its name. The doctor's
// probe loads it from the registry's list as the Khronos loader would.
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_1_APIS
#define CL_USE_DEPRECATED_OPENCL_2_2_APIS
#include <CL/cl_icd.h>

#include <cstring>

struct _cl_platform_id {
  // cppcheck-suppress unusedStructMember ; the probe reads it, as the loader does
  const cl_icd_dispatch* dispatch;
};

namespace {

constexpr char kName[] = "tandril fixture driver";

cl_int CL_API_CALL platformInfo(cl_platform_id /*platform*/, cl_platform_info name, size_t size,
                                void* value, size_t* sizeReturned) {
  if (name != CL_PLATFORM_NAME) {
    return CL_INVALID_VALUE;
  }
  if (sizeReturned != nullptr) {
    *sizeReturned = sizeof kName;
  }
  if (value != nullptr) {
    if (size < sizeof kName) {
      return CL_INVALID_VALUE;
    }
    std::memcpy(value, kName, sizeof kName);
  }
  return CL_SUCCESS;
}

cl_icd_dispatch makeTable() {
  cl_icd_dispatch table{};
  table.clGetPlatformInfo = platformInfo;
  return table;
}

const cl_icd_dispatch kTable = makeTable();
_cl_platform_id platform{&kTable};

} // namespace

// The loader's entry point, exported by its name (one line that both clang-formats keep).
#define DRIVER_ENTRY extern "C" __declspec(dllexport) cl_int CL_API_CALL

DRIVER_ENTRY clIcdGetPlatformIDsKHR(cl_uint entries, cl_platform_id* platforms, cl_uint* count) {
  if (count != nullptr) {
    *count = 1;
  }
  if (platforms != nullptr && entries > 0) {
    platforms[0] = &platform;
  }
  return CL_SUCCESS;
}

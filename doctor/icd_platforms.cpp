// SPDX-License-Identifier: MIT
// Asking a loaded driver for its platforms, in the child that probes it.
#include "icd_platforms.h"

#include "child.h"

#include <vector>

namespace doctor {
namespace {

std::string platformName(cl_platform_id platform) {
  // Every ICD platform starts with its dispatch table, as the loader relies on.
  const auto* table = *reinterpret_cast<const cl_icd_dispatch* const*>(platform);
  if (table == nullptr || table->clGetPlatformInfo == nullptr) {
    return "";
  }
  char name[1024] = {};
  if (table->clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) !=
      CL_SUCCESS) {
    return "";
  }
  return name;
}

} // namespace

void askPlatforms(IcdGetPlatformIds getIds) {
  cl_uint count = 0;
  cl_int status = getIds(0, nullptr, &count);
  writeFact("status", std::to_string(status));
  if (status != CL_SUCCESS || count == 0) {
    writeFact("count", "0");
    return;
  }
  std::vector<cl_platform_id> platforms(count);
  status = getIds(count, platforms.data(), nullptr);
  writeFact("count", std::to_string(status == CL_SUCCESS ? count : 0));
  for (cl_uint i = 0; status == CL_SUCCESS && i < count; ++i) {
    writeFact("platform", platformName(platforms[i]));
  }
}

} // namespace doctor

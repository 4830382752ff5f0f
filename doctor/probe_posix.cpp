// SPDX-License-Identifier: MIT
// The probe's loader mode on Linux: the libOpenCL this process mapped, and what ocl-icd says of
// itself.
#include "probe.h"

#include "child.h"

#include <CL/cl.h>

#include <dlfcn.h>
#include <fstream>
#include <string>

namespace doctor {
namespace {

// ocl-icd's own query (its header is not installed): the names of its answers.
using LoaderInfo = cl_int (*)(cl_uint, size_t, void*, size_t*);
constexpr cl_uint kLoaderOpenclVersion = 1;
constexpr cl_uint kLoaderVersion = 2;
constexpr cl_uint kLoaderName = 3;
constexpr cl_uint kLoaderVendor = 4;

std::string loaderText(LoaderInfo info, cl_uint what) {
  char text[1024] = {};
  if (info(what, sizeof text - 1, text, nullptr) != CL_SUCCESS) {
    return "";
  }
  return text;
}

} // namespace

int probeLoader() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    size_t slash = line.find('/');
    if (slash != std::string::npos && line.find("/libOpenCL.so", slash) != std::string::npos) {
      writeFact("path", line.substr(slash));
      break;
    }
  }
  // ocl-icd exports it only as an extension function.
  auto info = reinterpret_cast<LoaderInfo>(dlsym(RTLD_DEFAULT, "clGetICDLoaderInfoOCLICD"));
  auto extension = reinterpret_cast<void* (*)(const char*)>(
      dlsym(RTLD_DEFAULT, "clGetExtensionFunctionAddress"));
  if (info == nullptr && extension != nullptr) {
    info = reinterpret_cast<LoaderInfo>(extension("clGetICDLoaderInfoOCLICD"));
  }
  if (info != nullptr) {
    writeFact("name", loaderText(info, kLoaderName));
    writeFact("version", loaderText(info, kLoaderVersion));
    writeFact("vendor", loaderText(info, kLoaderVendor));
    writeFact("opencl-version", loaderText(info, kLoaderOpenclVersion));
  }
  return 0;
}

} // namespace doctor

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
    writeLoaderFacts(info);
  }
  return 0;
}

} // namespace doctor

// SPDX-License-Identifier: MIT
// tandril-doctor-probe: one probe per run, through the tandril library and the loader it links,
// its facts written as lines on descriptor 3. Private to tandril-doctor, which runs it in a child
// with a time limit: the loader or a driver may crash or hang here.
#include "child.h"
#include "kernel.h"
#include "tandril.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kDataSize = 10;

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

using doctor::writeFact;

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

void writeFailure(const std::string& key, const FException& failure) {
  writeFact(key + "-code", std::to_string(failure.code));
  writeFact(key + "-message", failure.message);
}

int probeList() {
  std::vector<std::string> platforms;
  try {
    platforms = Tandril::getPlatforms();
  } catch (FException* thrown) {
    std::unique_ptr<FException> failure(thrown);
    writeFailure("platforms", *failure);
    return 0;
  }
  for (uint32_t i = 0; i < platforms.size(); ++i) {
    writeFact("platform", platforms[i]);
    try {
      for (const std::string& device : Tandril::getDevices(i)) {
        writeFact("device", device);
      }
    } catch (FException* thrown) {
      std::unique_ptr<FException> failure(thrown);
      writeFailure("devices", *failure);
    }
  }
  writeFact("end", "");
  return 0;
}

void runKernel(uint32_t platform, int32_t device) {
  char data[kDataSize + 1];
  std::memset(data, 'A', kDataSize);
  data[kDataSize] = '\0';
  Tandril tandril(platform, device);
  tandril.writeMemory(0, data, kDataSize);
  tandril.startKernel(0, kDataSize, kDataSize / 2);
  tandril.waitForAll();
  tandril.readMemory(0, data, kDataSize);
  writeFact("output", data);
}

// The constructor reads its kernel from the working folder: a fresh one, so the probe runs from
// anywhere and a stray file of the caller's is never taken for the kernel.
int probeProve(uint32_t platform, int32_t device) {
  std::string folderTemplate = doctor::temporaryFolder() + "/tandril-doctor.XXXXXX";
  if (mkdtemp(folderTemplate.data()) == nullptr || chdir(folderTemplate.c_str()) != 0) {
    writeFact("setup-error", std::strerror(errno));
    return 1;
  }
  {
    std::ofstream kernel("test_program.cl", std::ios::binary);
    kernel << doctor::kKernelSource;
  }
  try {
    runKernel(platform, device);
  } catch (FException* thrown) {
    std::unique_ptr<FException> failure(thrown);
    writeFailure("run", *failure);
  }
  std::remove("test_program.cl");
  if (chdir("/") == 0) {
    rmdir(folderTemplate.c_str());
  }
  return 0;
}

bool parseIndex(const char* text, uint32_t& out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || value > 0x7fffffffUL) {
    return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  doctor::restoreCrashSignals();
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "loader" && argc == 2) {
    return probeLoader();
  }
  if (command == "list" && argc == 2) {
    return probeList();
  }
  uint32_t platform = 0;
  uint32_t device = 0;
  if (command == "prove" && argc == 4 && parseIndex(argv[2], platform) &&
      parseIndex(argv[3], device)) {
    return probeProve(platform, static_cast<int32_t>(device));
  }
  std::fprintf(stderr, "usage: tandril-doctor-probe loader | list | prove PLATFORM DEVICE\n");
  return 2;
}

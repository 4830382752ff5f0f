// SPDX-License-Identifier: MIT
// tandril-doctor-probe: one probe per run, through the tandril library and the loader it links,
// its facts written as lines on descriptor 3. Private to tandril-doctor, which runs it in a child
// with a time limit: the loader or a driver may crash or hang here.
#include "probe.h"

#include "child.h"
#include "kernel.h"
#include "tandril.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace doctor {

void writeLoaderFacts(LoaderInfo info) {
  // The names of the query's answers.
  constexpr cl_uint kOpenclVersion = 1;
  constexpr cl_uint kVersion = 2;
  constexpr cl_uint kName = 3;
  constexpr cl_uint kVendor = 4;
  auto text = [info](cl_uint what) {
    char answer[1024] = {};
    return info(what, sizeof answer - 1, answer, nullptr) == CL_SUCCESS ? std::string(answer)
                                                                        : std::string();
  };
  writeFact("name", text(kName));
  writeFact("version", text(kVersion));
  writeFact("vendor", text(kVendor));
  writeFact("opencl-version", text(kOpenclVersion));
}

} // namespace doctor

namespace {

constexpr size_t kDataSize = 10;

using doctor::writeFact;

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
  std::string folder = doctor::makeTemporaryFolder();
  if (folder.empty() || chdir(folder.c_str()) != 0) {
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
  if (chdir(doctor::temporaryFolder().c_str()) == 0) {
    rmdir(folder.c_str());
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
    return doctor::probeLoader();
  }
#ifdef _WIN32
  if (command == "driver" && argc == 3) {
    return doctor::probeDriver(argv[2]);
  }
#endif
  if (command == "list" && argc == 2) {
    return probeList();
  }
  uint32_t platform = 0;
  uint32_t device = 0;
  if (command == "prove" && argc == 4 && parseIndex(argv[2], platform) &&
      parseIndex(argv[3], device)) {
    return probeProve(platform, static_cast<int32_t>(device));
  }
  std::fprintf(stderr, "usage: tandril-doctor-probe loader | list | prove PLATFORM DEVICE%s\n",
               doctor::kWindows ? " | driver LIBRARY" : "");
  return 2;
}

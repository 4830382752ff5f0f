// tandril-demo: lists every OpenCL platform and device, then runs "test_function" on
// device 0 of platform 0 over ten letters A.
#include "tandril.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kDataSize = 10;
constexpr size_t kGlobalSize = 10;
constexpr size_t kLocalSize = 5;

void printLine(const char* format, ...) TANDRIL_PRINTF(1, 2);

void printLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void listDevices(const std::vector<std::string>& platforms, std::vector<std::string>& devices) {
  printLine("%s", "");
  for (uint32_t i = 0; i < platforms.size(); ++i) {
    printLine("Platform %u: %s", i, platforms[i].c_str());
    devices = Tandril::getDevices(i);
    for (size_t j = 0; j < devices.size(); ++j) {
      printLine(" - Device %zu: %s", j, devices[j].c_str());
    }
    printLine("%s", "");
  }
}

void runDemonstration(char* data, Tandril*& tandril) {
  printLine("Selected: Platform 0, Device 0");
  printLine("%s", "");
  printLine("Input:  %s", data);
  tandril = new Tandril(0, 0);
  tandril->writeMemory(0, data, kDataSize);
  tandril->startKernel(0, kGlobalSize, kLocalSize);
  tandril->waitForAll();
  tandril->readMemory(0, data, kDataSize);
  printLine("Output: %s", data);
}

} // namespace

int main() {
  std::vector<std::string> platforms;
  std::vector<std::string> devices;
  // Ten letters and a terminator that is never transferred, so the buffer always reads as text.
  char* data = nullptr;
  Tandril* tandril = nullptr;
  try {
    platforms = Tandril::getPlatforms();
    data = new char[kDataSize + 1];
    std::memset(data, 'A', kDataSize);
    data[kDataSize] = '\0';
    listDevices(platforms, devices);
    runDemonstration(data, tandril);
  } catch (FException* failure) {
    // The message is finished text: written as data, with nothing added.
    std::fputs(failure->message, stdout);
    std::fflush(stdout);
    delete failure;
  }

  delete tandril;
  delete[] data;
  devices.clear();
  platforms.clear();
  return 0;
}

// tandril-demo: lists every OpenCL platform and device, then runs "test_function" on
// device 0 of platform 0 over ten letters A.
#include "tandril.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t kDataSize = 10;
constexpr size_t kGlobalSize = 10;
constexpr size_t kLocalSize = 5;

// The errno of the first write to standard output that failed; 0 while everything arrived.
int outputError = 0;

void noteOutput(bool written) {
  if (!written && outputError == 0) {
    outputError = errno != 0 ? errno : EIO;
  }
}

void printLine(const char* format, ...) TANDRIL_PRINTF(1, 2);

void printLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool written = std::vprintf(format, args) >= 0;
  va_end(args);
  written = std::fputc('\n', stdout) != EOF && written;
  noteOutput(std::fflush(stdout) == 0 && written);
}

// A finished message: written as data, with nothing added.
void printMessage(const char* message) {
  bool written = std::fputs(message, stdout) != EOF;
  noteOutput(std::fflush(stdout) == 0 && written);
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
  // stdio would take its buffer from the heap at the first write, which may be the report that
  // the heap is exhausted.
  static char outputBuffer[BUFSIZ];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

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
    printMessage(failure->message);
    delete failure;
  } catch (const std::bad_alloc&) {
    printMessage(tandril::statusText(CL_OUT_OF_HOST_MEMORY));
  }

  delete tandril;
  delete[] data;
  devices.clear();
  platforms.clear();
  // Output that never arrived is the one failure the exit status reports.
  if (outputError != 0) {
    std::fprintf(stderr, "tandril-demo: cannot write standard output: %s\n",
                 std::strerror(outputError));
    return 1;
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// tandril-demo: lists every OpenCL platform and device, then runs "test_function" on
// device 0 of platform 0 over ten letters A.
#include "tandril.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Called right after each write, before any other call: a later one may change errno even when
// it succeeds.
void noteOutput(bool written) {
  if (!written && outputError == 0) {
    outputError = errno != 0 ? errno : EIO;
  }
}

void printLine(const char* format, ...) TANDRIL_PRINTF(1, 2);

void printLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  noteOutput(std::vprintf(format, args) >= 0);
  va_end(args);
  noteOutput(std::fputc('\n', stdout) != EOF);
  noteOutput(std::fflush(stdout) == 0);
}

// A finished message: written as data, with nothing added.
void printMessage(const char* message) {
  noteOutput(std::fputs(message, stdout) != EOF);
  noteOutput(std::fflush(stdout) == 0);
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

#if defined(_WIN32)
// The C runtime keeps descriptors 0 to 2 for the standard streams even when a stream has no
// handle: no file opened through it lands there, and writes to a missing stream fail. (Under
// Wine the host's runtime writes to the Linux descriptors, out of a Windows program's reach.)
void holdStandardDescriptors() {}
#else
// A closed standard descriptor would be the next file anyone opens, and the runtime opens many:
// the program's output would land in one of them, and the runtime's messages (its compiler's
// on standard error) in another, or fail and end the process. A closed one gets /dev/null,
// read-only for standard output so that its writes still fail and the exit status says so.
void holdStandardDescriptors() {
  const int modes[] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    // The lowest free descriptor is this one while those below it are open, so stop at the
    // first that cannot be held.
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", modes[descriptor]) != descriptor) {
      return;
    }
  }
}
#endif

} // namespace

int main() {
  holdStandardDescriptors();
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

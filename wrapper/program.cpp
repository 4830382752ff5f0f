// SPDX-License-Identifier: MIT
#include "tandril.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr const char* kProgramFile = "test_program.cl";

// Opens the kernel file and gives its size as opened: the name may have been given to another
// file since it was looked up. The size is 64 bits wherever long or off_t is not. Throws
// FException*.
#if defined(_WIN32)
// Windows keeps fopen: a name in a folder there is no FIFO or device whose open could wait (named
// pipes live in a namespace of their own), and its C runtime refuses to open a directory.
FILE* openProgramFile(int64_t& size) {
  FILE* file = std::fopen(kProgramFile, "r");
  if (file == nullptr) {
    throw new FException("Can't open program file: '%s'", kProgramFile);
  }
  struct _stat64 fileStatus = {};
  if (_fstat64(_fileno(file), &fileStatus) != 0) {
    std::fclose(file);
    throw new FException("Can't read file: '%s'", kProgramFile);
  }
  size = fileStatus.st_size;
  return file;
}
#else
FILE* openProgramFile(int64_t& size) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever if none comes.
  int descriptor = open(kProgramFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    throw new FException("Can't open program file: '%s'", kProgramFile);
  }
  // Only a regular file has the size it says; a FIFO, a device or a directory is refused as
  // opened, whatever the name was when it was looked up.
  struct stat fileStatus = {};
  if (fstat(descriptor, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
    close(descriptor);
    throw new FException("Can't read file: '%s'", kProgramFile);
  }
  // fdopen takes its FILE from the heap, as fopen does.
  FILE* file = fdopen(descriptor, "r");
  if (file == nullptr) {
    close(descriptor);
    throw new FException("Can't open program file: '%s'", kProgramFile);
  }
  size = static_cast<int64_t>(fileStatus.st_size);
  return file;
}
#endif

// Whether the kernel file's name leads to anything; 32-bit Linux builds the library with a
// 64-bit off_t, so that a large file is not taken for a missing one.
bool programFileExists() {
#if defined(_WIN32)
  struct _stat64 nameStatus = {};
  return _stat64(kProgramFile, &nameStatus) == 0;
#else
  struct stat nameStatus = {};
  return stat(kProgramFile, &nameStatus) == 0;
#endif
}

// Room for size bytes and a terminator; nullptr when it cannot be had, as where that amount does
// not fit size_t.
char* allocateSource(int64_t size) {
  if (static_cast<uint64_t>(size) >= std::numeric_limits<size_t>::max()) {
    return nullptr;
  }
  return static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
}

// The source text, zero-terminated, and its length as read. Throws FException*.
char* readSource(size_t& length) {
  if (!programFileExists()) {
    throw new FException("OpenCL program file not found: '%s'", kProgramFile);
  }
  int64_t fileSize = 0;
  FILE* file = openProgramFile(fileSize);
  char* source = allocateSource(fileSize);
  if (source == nullptr) {
    std::fclose(file);
    throw new FException("Can't allocate memory for '%s'. Required amount: %" PRId64 " bytes.",
                         kProgramFile, fileSize + 1);
  }
  // Text mode may fold line ends, so the count read, not the file size, is the length.
  length = std::fread(source, 1, static_cast<size_t>(fileSize), file);
  std::fclose(file);
  if (length == 0) {
    std::free(source);
    throw new FException("Can't read file: '%s'", kProgramFile);
  }
  source[length] = '\0';
  return source;
}

// The build log for device, or an empty text when it cannot be had. The caller frees it.
char* fetchBuildLog(cl_program program, cl_device_id device) {
  size_t logSize = 0;
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize) !=
      CL_SUCCESS) {
    logSize = 0;
  }
  auto* log = static_cast<char*>(std::malloc(logSize + 1));
  if (log == nullptr) {
    return nullptr;
  }
  log[0] = '\0';
  if (logSize > 0 && clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, logSize, log,
                                           nullptr) != CL_SUCCESS) {
    log[0] = '\0';
  }
  log[logSize] = '\0';
  return log;
}

// Builds program for every device of its context; on failure throws the record with the log
// for device.
void buildProgram(cl_program program, cl_device_id device) {
  if (clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr) == CL_SUCCESS) {
    return;
  }
  char* log = fetchBuildLog(program, device);
  auto* failure = new (std::nothrow) FException("Program build failed. File: '%s'. Log: \n\n%s",
                                                kProgramFile, log != nullptr ? log : "");
  std::free(log);
  if (failure == nullptr) {
    throw std::bad_alloc();
  }
  throw failure;
}

} // namespace

cl_program Tandril::loadProgram(cl_context context, cl_device_id device) {
  size_t length = 0;
  char* source = readSource(length);
  const char* sources[] = {source};
  cl_int status = CL_SUCCESS;
  cl_program built = clCreateProgramWithSource(context, 1, sources, &length, &status);
  std::free(source);
  if (status != CL_SUCCESS) {
    throwStatusError("clCreateProgramWithSource: ", status);
  }
  try {
    buildProgram(built, device);
  } catch (...) {
    // Also std::bad_alloc, which a runtime's compiler may throw: the program must not outlive it.
    clReleaseProgram(built);
    throw;
  }
  return built;
}

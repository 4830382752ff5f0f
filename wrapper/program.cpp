// SPDX-License-Identifier: MIT
#include "tandril.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr const char* kProgramFile = "test_program.cl";

// Opens the kernel file and gives its size as opened: the name may have been given to another
// file since it was looked up. Throws FException*.
#if defined(_WIN32)
// Windows keeps fopen: a name in a folder there is no FIFO or device whose open could wait (named
// pipes live in a namespace of their own), and its C runtime refuses to open a directory.
FILE* openProgramFile(long& size) {
  FILE* file = std::fopen(kProgramFile, "r");
  if (file == nullptr) {
    throw new FException("Can't open program file: '%s'", kProgramFile);
  }
  struct _stat fileStatus = {};
  if (_fstat(_fileno(file), &fileStatus) != 0) {
    std::fclose(file);
    throw new FException("Can't read file: '%s'", kProgramFile);
  }
  size = static_cast<long>(fileStatus.st_size);
  return file;
}
#else
FILE* openProgramFile(long& size) {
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
  size = static_cast<long>(fileStatus.st_size);
  return file;
}
#endif

// The source text, zero-terminated, and its length as read. Throws FException*.
char* readSource(size_t& length) {
  struct stat nameStatus = {};
  if (stat(kProgramFile, &nameStatus) != 0) {
    throw new FException("OpenCL program file not found: '%s'", kProgramFile);
  }
  long fileSize = 0;
  FILE* file = openProgramFile(fileSize);
  auto* source = static_cast<char*>(std::malloc(static_cast<size_t>(fileSize) + 1));
  if (source == nullptr) {
    std::fclose(file);
    throw new FException("Can't allocate memory for '%s'. Required amount: %ld bytes.",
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

#include "tandril.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr const char* kProgramFile = "test_program.cl";

// The size of the file as opened: the name may have been given to another file since it was
// looked up.
bool openedSize(FILE* file, long& size) {
#if defined(_WIN32)
  struct _stat fileStatus {};
  if (_fstat(_fileno(file), &fileStatus) != 0) {
    return false;
  }
#else
  struct stat fileStatus {};
  if (fstat(fileno(file), &fileStatus) != 0) {
    return false;
  }
#endif
  size = static_cast<long>(fileStatus.st_size);
  return true;
}

// The source text, zero-terminated, and its length as read. Throws FException*.
char* readSource(size_t& length) {
  struct stat nameStatus {};
  if (stat(kProgramFile, &nameStatus) != 0) {
    throw new FException("OpenCL program file not found: '%s'", kProgramFile);
  }
  FILE* file = std::fopen(kProgramFile, "r");
  if (file == nullptr) {
    throw new FException("Can't open program file: '%s'", kProgramFile);
  }
  long fileSize = 0;
  if (!openedSize(file, fileSize)) {
    std::fclose(file);
    throw new FException("Can't read file: '%s'", kProgramFile);
  }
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

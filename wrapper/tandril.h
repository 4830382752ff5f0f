// The tandril wrapper: one OpenCL device, its context, queue, program, memory objects and kernels.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__MINGW32__)
// MinGW's printf family is its own C99 one (libstdc++ turns it on), which knows %zu; GCC checks
// plain printf formats against the Microsoft C runtime's, which does not.
#define TANDRIL_PRINTF(formatIndex, firstArg)                                                      \
  __attribute__((format(__MINGW_PRINTF_FORMAT, formatIndex, firstArg)))
#elif defined(__GNUC__)
#define TANDRIL_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define TANDRIL_PRINTF(formatIndex, firstArg)
#endif

// The one failure record. Always created with new and thrown as a pointer; the catcher owns it.
class FException {
public:
  // Formats into message (cut to its first 4095 characters); code is 0.
  explicit FException(const char* format, ...) TANDRIL_PRINTF(2, 3);
  // The same, with the OpenCL status that caused the failure.
  FException(int64_t statusCode, const char* format, ...) TANDRIL_PRINTF(3, 4);

  char message[4096];
  int64_t code;
};

// The status table's text for status ("Invalid value."), or nullptr for a status it does not list.
const char* statusText(cl_int status);

// Throws a new FException: prefix followed by the text of a status other than CL_SUCCESS.
[[noreturn]] void throwStatusError(const char* prefix, cl_int status);

class Tandril {
public:
  // Opens device deviceId of platform platformId, builds "test_program.cl" and binds its
  // kernel "test_function" to a zero-filled 10-byte memory object. Throws FException*;
  // on a throw everything created so far has been released.
  Tandril(uint32_t platformId, int32_t deviceId);
  // Runs release; a failure there is swallowed.
  ~Tandril();
  Tandril(const Tandril&) = delete;
  Tandril& operator=(const Tandril&) = delete;

  // One "name [Version: version]" line per platform. Throws FException*.
  static std::vector<std::string> getPlatforms();
  // One "name - vendor (Vendor ID: id)" line per device of the platform. Throws FException*.
  static std::vector<std::string> getDevices(uint32_t platformIndex);

  // The three operations below throw FException*; each waits for the slot's latest launch, and
  // after release every memId is invalid.
  // Blocking copy of size bytes from data to the start of memory object memId.
  void writeMemory(uint32_t memId, const void* data, size_t size);
  // Blocking copy of the first size bytes of memory object memId to data.
  void readMemory(uint32_t memId, void* data, size_t size);
  // Enqueues kernel memId over a 1-D range and records its completion event; does not wait.
  void startKernel(uint32_t memId, size_t globalSize, size_t localSize);
  // Waits for every recorded kernel event. Throws FException* at the first failed wait.
  void waitForAll();
  // Waits for the recorded events, then releases every OpenCL object and array. A second call
  // does nothing. A failed wait is thrown only after the whole teardown.
  void release();

private:
  void build(uint32_t platformId, int32_t deviceId);
  void createSlot(uint32_t slot);
  static cl_program loadProgram(cl_context context, cl_device_id device);
  bool hasSlot(uint32_t memId) const;
  // Every command on a slot waits for the slot's latest launch, so they run in the order given.
  cl_uint waitCount(uint32_t memId) const;
  const cl_event* waitList(uint32_t memId) const;

  // Every handle stays NULL until its object exists, so release frees exactly what was made.
  uint32_t memCount = 1;
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue commandQueue = nullptr;
  cl_program program = nullptr;
  cl_mem* memObjects = nullptr;
  cl_kernel* kernels = nullptr;
  cl_event* events = nullptr;
};

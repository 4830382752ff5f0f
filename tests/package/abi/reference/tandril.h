// SPDX-License-Identifier: MIT
// The interface of libtandril.so.1 as version 1.0 released it: the ABI reference of package.abi.
// Never edited but for a new SONAME.
// The tandril wrapper: one OpenCL device, its context, queue, program, memory objects and kernels.
#pragma once

// The wrapper needs nothing newer than OpenCL 1.2, but the OpenCL version is the includer's
// choice (CL_TARGET_OPENCL_VERSION, or the OpenCL headers' default): nothing here defines it.
#include <CL/cl.h>

#include "tandril_export.h"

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

// Every failure travels as a thrown FException*: without exceptions the first one would end the
// process in std::terminate, its message never shown.
#if !defined(__cpp_exceptions) && !defined(__EXCEPTIONS) && !defined(_CPPUNWIND)
#error "tandril reports every failure by throwing FException*: build with exceptions enabled"
#endif

// The one failure record. Always created with new and thrown as a pointer; the catcher owns it
// and deletes it (hold it in a std::unique_ptr<FException>). It derives from nothing, so
// catch (const std::exception&) does not see it: catch FException*.
class FException {
public:
  // Formats into message (cut to its first 4095 characters); code is 0.
  TANDRIL_EXPORT explicit FException(const char* format, ...) TANDRIL_PRINTF(2, 3);
  // The same, with the OpenCL status that caused the failure.
  TANDRIL_EXPORT FException(int64_t statusCode, const char* format, ...) TANDRIL_PRINTF(3, 4);

  char message[4096];
  // The OpenCL status of a failed call; 0 for a failure that is not one (a bad index, the file).
  int64_t code;
};

namespace tandril {
// The status table's text for status ("Invalid value."), or nullptr for a status it does not list.
TANDRIL_EXPORT const char* statusText(cl_int status);
} // namespace tandril

// Throws a new FException: prefix followed by the text of a status other than CL_SUCCESS, with
// the status as its code.
[[noreturn]] TANDRIL_EXPORT void throwStatusError(const char* prefix, cl_int status);

// One object per thread is safe, also when several threads open theirs at once: discovery and the
// enumeration of a constructor are serialised, since a runtime's lazy start-up (PoCL's) is not
// thread-safe. The lock is one per copy of the library: plugins in one process link the shared one.
// One object used by several threads at once is not: it has no lock, and a launch replaces and
// releases its slot's event while another thread may still wait on it.

class Tandril {
public:
  // Opens device deviceId of platform platformId, builds "test_program.cl" and binds its
  // kernel "test_function" to a zero-filled 10-byte memory object. Throws FException*;
  // on a throw everything created so far has been released.
  TANDRIL_EXPORT Tandril(uint32_t platformId, int32_t deviceId);
  // Waits and releases as release does; a failed wait there is dropped.
  TANDRIL_EXPORT ~Tandril();
  Tandril(const Tandril&) = delete;
  Tandril& operator=(const Tandril&) = delete;
  // Takes other's objects; other is left as after release: every memId invalid, nothing to free.
  TANDRIL_EXPORT Tandril(Tandril&& other) noexcept;
  // Releases this object's own objects first, as the destructor does (a failed wait there is
  // swallowed), then takes other's as the move constructor does.
  TANDRIL_EXPORT Tandril& operator=(Tandril&& other) noexcept;

  // One "name [Version: version]" line per platform. Throws FException*.
  TANDRIL_EXPORT static std::vector<std::string> getPlatforms();
  // One "name - vendor (Vendor ID: id)" line per device of the platform. Throws FException*.
  TANDRIL_EXPORT static std::vector<std::string> getDevices(uint32_t platformIndex);

  // The three operations below throw FException*; each waits for the slot's latest launch, and
  // after release every memId is invalid.
  // Blocking copy of size bytes from data to the start of memory object memId.
  TANDRIL_EXPORT void writeMemory(uint32_t memId, const void* data, size_t size);
  // Blocking copy of the first size bytes of memory object memId to data.
  TANDRIL_EXPORT void readMemory(uint32_t memId, void* data, size_t size);
  // Enqueues kernel memId over a 1-D range and records its completion event; does not wait.
  TANDRIL_EXPORT void startKernel(uint32_t memId, size_t globalSize, size_t localSize);
  // Waits for every recorded kernel event. Throws FException* at the first failed wait.
  TANDRIL_EXPORT void waitForAll();
  // Waits for the recorded events, then releases every OpenCL object and array. A second call
  // does nothing. A failed wait is thrown only after the whole teardown.
  TANDRIL_EXPORT void release();

private:
  void build(uint32_t platformId, int32_t deviceId);
  void selectDevice(uint32_t platformId, int32_t deviceId);
  void takeFrom(Tandril& other) noexcept;
  void releaseQuietly() noexcept;
  // Waits for the recorded events up to the first failed wait, and returns that wait's status.
  cl_int waitEvents() const noexcept;
  // Releases every OpenCL object and array, the last created first.
  void releaseObjects() noexcept;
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

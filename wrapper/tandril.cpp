// SPDX-License-Identifier: MIT
#include "tandril.h"

#include "enumerate.h"

#include <mutex>

using namespace tandril::detail;

namespace {

// Owns a context, a queue, a program and memCount slots, each holding a buffer, a kernel bound to
// that buffer and the event of the slot's latest launch. The queue runs out of order, so these
// events alone order the work: a launch, read or write waits for its slot's event, and a launch
// then replaces it. Teardown waits for the events before it releases the handles. A null handle or
// array means nothing is held, which lets teardown run on a half-built, moved-from or already
// released object.
constexpr cl_ulong kMemSize = 10;
constexpr const char* kKernelName = "test_function";

void check(cl_int status, const char* prefix) {
  if (status != CL_SUCCESS) {
    throwStatusError(prefix, status);
  }
}

// Release statuses are not tested: there is nothing left to do about them. CL_API_CALL: the
// entry points are __stdcall on 32-bit Windows.
template <typename Handle>
void releaseHandle(Handle& handle, cl_int(CL_API_CALL* releaseFunction)(Handle)) {
  if (handle != nullptr) {
    releaseFunction(handle);
    handle = nullptr;
  }
}

// Slots still null, as after a construction that stopped midway, are skipped. Nulling the caller's
// pointer makes a second call do nothing.
template <typename Handle>
void releaseArray(Handle*& handles, uint32_t count, cl_int(CL_API_CALL* releaseFunction)(Handle)) {
  if (handles == nullptr) {
    return;
  }
  for (uint32_t slot = 0; slot < count; ++slot) {
    releaseHandle(handles[slot], releaseFunction);
  }
  delete[] handles;
  handles = nullptr;
}

} // namespace

Tandril::Tandril(uint32_t platformId, int32_t deviceId) {
  try {
    // The destructor does not run when a constructor throws, so whatever build has already stored
    // in the members is released in the handler.
    build(platformId, deviceId);
  } catch (...) {
    // No event is recorded yet, so this release makes no wait and cannot throw.
    release();
    throw;
  }
}

Tandril::~Tandril() {
  releaseQuietly();
}

// Teardown for the destructor and move assignment: both are noexcept, so an exception from
// release() would end the process there.
void Tandril::releaseQuietly() noexcept {
  // The failed wait's status is dropped unread: no record is made, so none can fail to be.
  waitEvents();
  releaseObjects();
}

Tandril::Tandril(Tandril&& other) noexcept {
  takeFrom(other);
}

Tandril& Tandril::operator=(Tandril&& other) noexcept {
  // Without this test a self-move would release the object's own handles and leave it empty.
  if (this != &other) {
    releaseQuietly();
    takeFrom(other);
  }
  return *this;
}

// Overwrites the members without releasing them, so the target must hold nothing. The source keeps
// its memCount, but its null events array makes hasSlot refuse every id and its teardown do
// nothing.
void Tandril::takeFrom(Tandril& other) noexcept {
  memCount = other.memCount;
  platform = other.platform;
  device = other.device;
  context = other.context;
  commandQueue = other.commandQueue;
  program = other.program;
  memObjects = other.memObjects;
  kernels = other.kernels;
  events = other.events;
  other.context = nullptr;
  other.commandQueue = nullptr;
  other.program = nullptr;
  other.memObjects = nullptr;
  other.kernels = nullptr;
  other.events = nullptr;
}

void Tandril::build(uint32_t platformId, int32_t deviceId) {
  selectDevice(platformId, deviceId);

  cl_int status = CL_SUCCESS;
  context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  check(status, "clCreateContext: ");
  // A device that does not support out-of-order queues fails here, so construction throws.
  commandQueue =
      clCreateCommandQueue(context, device, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &status);
  check(status, "clCreateCommandQueue: ");
  program = loadProgram(context, device);

  // The trailing () sets every entry to null. Teardown relies on it: if createSlot fails for slot
  // 1, the later slots are skipped, not released as garbage.
  memObjects = new cl_mem[memCount]();
  kernels = new cl_kernel[memCount]();
  events = new cl_event[memCount]();
  for (uint32_t slot = 0; slot < memCount; ++slot) {
    createSlot(slot);
  }
}

void Tandril::selectDevice(uint32_t platformId, int32_t deviceId) {
  std::lock_guard<std::mutex> hold(discoveryLock());
  PlatformList platforms;
  cl_uint platformCount = enumeratePlatforms(platforms);
  if (platformId >= platformCount) {
    throw new FException("Tandril: Invalid platform id: %u", platformId);
  }
  platform = platforms[platformId];

  DeviceList devices;
  cl_uint deviceCount = enumerateDevices(platform, devices);
  if (deviceId < 0 || static_cast<cl_uint>(deviceId) >= deviceCount) {
    throw new FException("Tandril: Invalid device id: %d", deviceId);
  }
  device = devices[deviceId];
}

void Tandril::createSlot(uint32_t slot) {
  cl_int status = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, kMemSize, nullptr, &status);
  check(status, "clCreateBuffer: ");
  // Stored before the next call that can fail, so that teardown finds the buffer.
  memObjects[slot] = buffer;

  const cl_uchar zero = 0;
  cl_event fillEvent = nullptr;
  status = clEnqueueFillBuffer(commandQueue, buffer, &zero, sizeof zero, 0, kMemSize, 0, nullptr,
                               &fillEvent);
  check(status, "clEnqueueFillBuffer: ");
  status = clWaitForEvents(1, &fillEvent);
  // Released before the status is tested, so a failed wait does not leak the event. With the fill
  // finished, the slot starts with no event and its first command needs no wait.
  clReleaseEvent(fillEvent);
  check(status, "clWaitForEvents (fill): ");

  cl_kernel kernel = clCreateKernel(program, kKernelName, &status);
  check(status, "clCreateKernel: ");
  kernels[slot] = kernel;

  // The runtime copies the argument's value during the call, so the address of a local will do.
  // The binding lasts, so launches set no arguments.
  check(clSetKernelArg(kernel, 0, sizeof(cl_mem), &buffer), "clSetKernelArg: ");
  const cl_ulong size = kMemSize;
  check(clSetKernelArg(kernel, 1, sizeof size, &size), "clSetKernelArg: ");
}

cl_int Tandril::waitEvents() const noexcept {
  if (events == nullptr) {
    return CL_SUCCESS;
  }
  for (uint32_t slot = 0; slot < memCount; ++slot) {
    if (events[slot] != nullptr) {
      // The first failure ends the loop: later slots are then not waited for. Events stay in
      // place, so a repeated wait looks at the same launches again.
      cl_int status = clWaitForEvents(1, &events[slot]);
      if (status != CL_SUCCESS) {
        return status;
      }
    }
  }
  return CL_SUCCESS;
}

void Tandril::waitForAll() {
  check(waitEvents(), "clWaitForEvents (waitForAll): ");
}

void Tandril::release() {
  // A failed wait must not stop the teardown; its record is made once everything is released.
  cl_int waitStatus = waitEvents();
  releaseObjects();
  check(waitStatus, "clWaitForEvents (waitForAll): ");
}

void Tandril::releaseObjects() noexcept {
  releaseArray(events, memCount, clReleaseEvent);
  releaseArray(kernels, memCount, clReleaseKernel);
  releaseArray(memObjects, memCount, clReleaseMemObject);
  releaseHandle(commandQueue, clReleaseCommandQueue);
  releaseHandle(program, clReleaseProgram);
  releaseHandle(context, clReleaseContext);
}

bool Tandril::hasSlot(uint32_t memId) const {
  // After release the arrays are gone while memCount stays.
  return events != nullptr && memId < memCount;
}

// Must agree with waitList: OpenCL rejects a count of 0 with a list, or a count of 1 without one.
// Both index events unchecked, so callers test hasSlot first.
cl_uint Tandril::waitCount(uint32_t memId) const {
  return events[memId] != nullptr ? 1 : 0;
}

const cl_event* Tandril::waitList(uint32_t memId) const {
  return events[memId] != nullptr ? &events[memId] : nullptr;
}

void Tandril::writeMemory(uint32_t memId, const void* data, size_t size) {
  if (!hasSlot(memId)) {
    throw new FException("Tandril::writeMemory: Invalid memory object id: %u", memId);
  }
  // The blocking call returns once data has been copied, so the caller may reuse it and no event
  // is kept. A size above the buffer's 10 bytes is refused by the runtime and throws.
  check(clEnqueueWriteBuffer(commandQueue, memObjects[memId], CL_TRUE, 0, size, data,
                             waitCount(memId), waitList(memId), nullptr),
        "clEnqueueWriteBuffer: ");
}

void Tandril::readMemory(uint32_t memId, void* data, size_t size) {
  if (!hasSlot(memId)) {
    throw new FException("Tandril::readMemory: Invalid memory object id: %u", memId);
  }
  // Waits for this slot's latest launch only, so data holds that launch's result whatever other
  // slots are still doing.
  check(clEnqueueReadBuffer(commandQueue, memObjects[memId], CL_TRUE, 0, size, data,
                            waitCount(memId), waitList(memId), nullptr),
        "clEnqueueReadBuffer: ");
}

void Tandril::startKernel(uint32_t memId, size_t globalSize, size_t localSize) {
  if (!hasSlot(memId)) {
    throw new FException("Tandril::startKernel: Invalid memory object id: %u", memId);
  }
  // A launch that is not queued must leave the slot as it was.
  cl_event launched = nullptr;
  // Returns once the launch is queued, not when it has run. A second launch on the slot waits for
  // the first, while launches on different slots may overlap or finish in any order.
  check(clEnqueueNDRangeKernel(commandQueue, kernels[memId], 1, nullptr, &globalSize, &localSize,
                               waitCount(memId), waitList(memId), &launched),
        "Tandril::startKernel: ");
  // The new launch waits for the old event, so the slot's latest event stands for both.
  releaseHandle(events[memId], clReleaseEvent);
  events[memId] = launched;
}

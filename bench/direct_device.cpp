// SPDX-License-Identifier: MIT
#include "direct.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Opens one device, runs round trips on it and closes it, with all state held in the caller's
// DirectDevice. Opening stores each handle there before testing its status, so when a step throws,
// closeDirect finds and releases what exists. The queue may run commands out of order, so their
// order comes from blocking calls and from the launch event, which each round trip replaces and
// the next one waits on.
constexpr cl_uint kMaxPlatforms = 10;
constexpr cl_uint kMaxDevices = 20;
constexpr cl_ulong kBufferSize = kDataSize;
constexpr const char* kProgramFile = "test_program.cl";
constexpr const char* kKernelName = "test_function";

cl_device_id firstDevice() {
  cl_platform_id platforms[kMaxPlatforms];
  cl_uint count = 0;
  // The count reports the platforms available, so it may exceed kMaxPlatforms; no more than
  // element 0 is read.
  checkStatus(clGetPlatformIDs(kMaxPlatforms, platforms, &count), "clGetPlatformIDs");
  if (count == 0) {
    throw std::runtime_error("no OpenCL platform");
  }
  cl_device_id devices[kMaxDevices];
  // Without a device the call returns CL_DEVICE_NOT_FOUND, so checkStatus throws before devices[0]
  // is read.
  checkStatus(clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_ALL, kMaxDevices, devices, &count),
              "clGetDeviceIDs");
  return devices[0];
}

std::string readSource() {
  FILE* file = std::fopen(kProgramFile, "r");
  if (file == nullptr) {
    throw std::runtime_error(std::string("cannot open ") + kProgramFile);
  }
  std::string source;
  char chunk[4096];
  // A short read met the end or an error: the stream is not read again after either.
  size_t count = 0;
  // A file of 5000 bytes takes two reads, 4096 and 904; one of exactly 4096 bytes takes a second
  // read that gives 0.
  do {
    count = std::fread(chunk, 1, sizeof chunk, file);
    source.append(chunk, count);
  } while (count == sizeof chunk);
  std::fclose(file);
  if (source.empty()) {
    throw std::runtime_error(std::string("cannot read ") + kProgramFile);
  }
  return source;
}

void buildProgram(DirectDevice& device) {
  std::string source = readSource();
  const char* text = source.c_str();
  size_t length = source.size();
  cl_int status = CL_SUCCESS;
  device.program = clCreateProgramWithSource(device.context, 1, &text, &length, &status);
  checkStatus(status, "clCreateProgramWithSource");
  // No device list means every device of the context, here the one. After a failed build the
  // program object still exists, and closeDirect releases it.
  checkStatus(clBuildProgram(device.program, 0, nullptr, nullptr, nullptr, nullptr),
              "clBuildProgram");
}

void fillWithZeros(DirectDevice& device) {
  const cl_uchar zero = 0;
  cl_event fill = nullptr;
  checkStatus(clEnqueueFillBuffer(device.queue, device.buffer, &zero, sizeof zero, 0, kBufferSize,
                                  0, nullptr, &fill),
              "clEnqueueFillBuffer");
  // The out-of-order queue would not hold later commands back until the fill is done; this wait
  // does. The event is released before the status is tested, so that a failure does not leak it.
  cl_int status = clWaitForEvents(1, &fill);
  clReleaseEvent(fill);
  checkStatus(status, "clWaitForEvents");
}

void createSlot(DirectDevice& device) {
  cl_int status = CL_SUCCESS;
  device.buffer = clCreateBuffer(device.context, CL_MEM_READ_WRITE, kBufferSize, nullptr, &status);
  checkStatus(status, "clCreateBuffer");
  fillWithZeros(device);
  device.kernel = clCreateKernel(device.program, kKernelName, &status);
  checkStatus(status, "clCreateKernel");
  checkStatus(clSetKernelArg(device.kernel, 0, sizeof(cl_mem), &device.buffer), "clSetKernelArg");
  const cl_ulong size = kBufferSize;
  // clSetKernelArg copies the value, so the local may go out of scope. Its 8 bytes must match the
  // size of the kernel's second parameter.
  checkStatus(clSetKernelArg(device.kernel, 1, sizeof size, &size), "clSetKernelArg");
}

void openSteps(DirectDevice& device) {
  cl_device_id id = firstDevice();
  cl_int status = CL_SUCCESS;
  device.context = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &status);
  checkStatus(status, "clCreateContext");
  device.queue =
      clCreateCommandQueue(device.context, id, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &status);
  checkStatus(status, "clCreateCommandQueue");
  buildProgram(device);
  createSlot(device);
}

// CL_API_CALL: the entry points are __stdcall on 32-bit Windows.
template <typename Handle>
void releaseHandle(Handle& handle, cl_int(CL_API_CALL* releaseFunction)(Handle)) {
  if (handle != nullptr) {
    releaseFunction(handle);
    // A cleared handle makes a second close do nothing.
    handle = nullptr;
  }
}

} // namespace

void checkStatus(cl_int status, const char* call) {
  if (status != CL_SUCCESS) {
    throw std::runtime_error(std::string(call) + " failed with status " + std::to_string(status));
  }
}

void openDirect(DirectDevice& device) {
  try {
    openSteps(device);
  } catch (...) {
    // On a fresh device no launch exists yet, so closeDirect neither waits nor throws here, and
    // the first error is the one passed on.
    closeDirect(device);
    throw;
  }
}

void closeDirect(DirectDevice& device) {
  // The status is kept and tested last, since a throw here would skip the releases.
  cl_int waited = device.launch != nullptr ? clWaitForEvents(1, &device.launch) : CL_SUCCESS;
  releaseHandle(device.launch, clReleaseEvent);
  releaseHandle(device.kernel, clReleaseKernel);
  releaseHandle(device.buffer, clReleaseMemObject);
  releaseHandle(device.queue, clReleaseCommandQueue);
  releaseHandle(device.program, clReleaseProgram);
  releaseHandle(device.context, clReleaseContext);
  checkStatus(waited, "clWaitForEvents");
}

void roundTripDirect(DirectDevice& device, char* data) {
  // Each command waits for the latest launch, as the wrapper's commands on a slot do.
  cl_uint waits = device.launch != nullptr ? 1 : 0;
  // OpenCL rejects a count of 0 with a non-null list, and a count of 1 with a null one.
  const cl_event* waitList = device.launch != nullptr ? &device.launch : nullptr;
  checkStatus(clEnqueueWriteBuffer(device.queue, device.buffer, CL_TRUE, 0, kDataSize, data, waits,
                                   waitList, nullptr),
              "clEnqueueWriteBuffer");
  cl_event launched = nullptr;
  // 10 work items in groups of 5 make 2 groups. waitList points at device.launch itself, so the
  // old event is released and replaced after this enqueue.
  checkStatus(clEnqueueNDRangeKernel(device.queue, device.kernel, 1, nullptr, &kGlobalSize,
                                     &kLocalSize, waits, waitList, &launched),
              "clEnqueueNDRangeKernel");
  releaseHandle(device.launch, clReleaseEvent);
  device.launch = launched;
  checkStatus(clWaitForEvents(1, &device.launch), "clWaitForEvents");
  checkStatus(clEnqueueReadBuffer(device.queue, device.buffer, CL_TRUE, 0, kDataSize, data, 1,
                                  &device.launch, nullptr),
              "clEnqueueReadBuffer");
}

// SPDX-License-Identifier: MIT
// The OpenCL calls that the wrapper makes, made directly: the same arguments, in the same order,
// each status tested at once. They are the baseline that the wrapper is measured against.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kDataSize = 10;
constexpr size_t kGlobalSize = 10;
constexpr size_t kLocalSize = 5;

// Throws std::runtime_error naming the call when status is not CL_SUCCESS.
void checkStatus(cl_int status, const char* call);

// What openDirect creates, each handle NULL until it exists.
struct DirectDevice {
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;
  cl_mem buffer = nullptr;
  cl_kernel kernel = nullptr;
  cl_event launch = nullptr;
};

// Opens device 0 of platform 0 with a built program, a zero-filled 10-byte buffer and the kernel
// bound to it. Throws std::runtime_error, after releasing what it had created.
void openDirect(DirectDevice& device);
// Waits for the last launch, then releases everything in reverse order of creation. Throws
// std::runtime_error for a failed wait, once everything is released.
void closeDirect(DirectDevice& device);
// Writes kDataSize bytes, launches the kernel, waits for it and reads the bytes back.
void roundTripDirect(DirectDevice& device, char* data);

// The wrapper's platform and device descriptions, built from direct queries.
std::vector<std::string> listPlatformsDirect();
std::vector<std::string> listDevicesDirect(cl_uint platformIndex);

// SPDX-License-Identifier: MIT
#include "direct.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Builds the platform and device descriptions from fresh OpenCL queries on each call, keeping no
// state between calls. IDs go into fixed arrays, each ID's texts are queried and joined into one
// line, and a failed query ends the listing with an exception.
constexpr cl_uint kMaxPlatforms = 10;
constexpr cl_uint kMaxDevices = 20;
constexpr size_t kTextSize = 4096;

cl_uint platformIds(cl_platform_id (&platforms)[kMaxPlatforms]) {
  cl_uint count = 0;
  checkStatus(clGetPlatformIDs(kMaxPlatforms, platforms, &count), "clGetPlatformIDs");
  // The runtime reports how many platforms exist, not how many it stored: with 12 installed, count
  // is 12 but only 10 entries are filled.
  return std::min(count, kMaxPlatforms);
}

// A successful query leaves a terminated text; strnlen only keeps a faulty runtime from
// sending the read past the buffer.
std::string platformText(cl_platform_id platform, cl_platform_info param) {
  char text[kTextSize];
  // A text that doesn't fit in 4096 bytes with its terminator fails the query and throws; it isn't
  // cut.
  checkStatus(clGetPlatformInfo(platform, param, sizeof text, text, nullptr), "clGetPlatformInfo");
  return std::string(text, strnlen(text, sizeof text));
}

std::string deviceText(cl_device_id device, cl_device_info param) {
  char text[kTextSize];
  checkStatus(clGetDeviceInfo(device, param, sizeof text, text, nullptr), "clGetDeviceInfo");
  return std::string(text, strnlen(text, sizeof text));
}

std::string describeDevice(cl_device_id device) {
  std::string name = deviceText(device, CL_DEVICE_NAME);
  std::string vendor = deviceText(device, CL_DEVICE_VENDOR);
  cl_uint vendorId = 0;
  checkStatus(clGetDeviceInfo(device, CL_DEVICE_VENDOR_ID, sizeof vendorId, &vendorId, nullptr),
              "clGetDeviceInfo");
  // The vendor ID is printed in decimal, so 0x10 appears as 16.
  return name + " - " + vendor + " (Vendor ID: " + std::to_string(vendorId) + ")";
}

} // namespace

std::vector<std::string> listPlatformsDirect() {
  cl_platform_id platforms[kMaxPlatforms];
  cl_uint count = platformIds(platforms);
  std::vector<std::string> descriptions(count);
  for (cl_uint i = 0; i < count; ++i) {
    std::string name = platformText(platforms[i], CL_PLATFORM_NAME);
    std::string version = platformText(platforms[i], CL_PLATFORM_VERSION);
    descriptions[i] = name + " [Version: " + version + "]";
  }
  return descriptions;
}

std::vector<std::string> listDevicesDirect(cl_uint platformIndex) {
  cl_platform_id platforms[kMaxPlatforms];
  // The index is checked against the capped count, so 10 or more is refused even if more platforms
  // exist. The same call fills the array that is indexed below.
  if (platformIndex >= platformIds(platforms)) {
    throw std::runtime_error("no such platform");
  }
  cl_device_id devices[kMaxDevices];
  cl_uint count = 0;
  checkStatus(
      clGetDeviceIDs(platforms[platformIndex], CL_DEVICE_TYPE_ALL, kMaxDevices, devices, &count),
      "clGetDeviceIDs");
  // Keeps the loop inside the array: 22 devices give 20 descriptions.
  count = std::min(count, kMaxDevices);
  std::vector<std::string> descriptions(count);
  for (cl_uint i = 0; i < count; ++i) {
    descriptions[i] = describeDevice(devices[i]);
  }
  return descriptions;
}

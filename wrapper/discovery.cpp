// SPDX-License-Identifier: MIT
#include "enumerate.h"
#include "tandril.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace tandril::detail;

namespace {

// Turns the runtime's platforms and devices into lines of text, and supplies the enumeration and
// the lock that device selection uses too. A listing takes the lock, fills a fixed-size handle
// array, then queries the texts entry by entry, so an entry's position in the result is its index
// in that array. A failed status throws out of the whole listing, so a caller gets a complete list
// or none.
constexpr size_t kTextSize = 4096;

// One text query into a 4096-byte buffer; a text that does not fit makes the query fail. Query
// is an entry point, so CL_API_CALL: __stdcall on 32-bit Windows.
template <typename Handle, typename Param>
std::string queryText(cl_int(CL_API_CALL* query)(Handle, Param, size_t, void*, size_t*),
                      Handle handle, Param param, const char* prefix) {
  char text[kTextSize];
  // Keeps the result an empty text, not stack garbage, should a query succeed without writing
  // anything.
  text[0] = '\0';
  cl_int status = query(handle, param, sizeof text, text, nullptr);
  if (status != CL_SUCCESS) {
    throwStatusError(prefix, status);
  }
  // The scan stops at the first zero byte or at the end of the buffer, so a text without a
  // terminator is not read past it.
  return std::string(text, strnlen(text, sizeof text));
}

std::string platformText(cl_platform_id platform, cl_platform_info param) {
  return queryText(clGetPlatformInfo, platform, param, "clGetPlatformInfo: ");
}

std::string deviceText(cl_device_id device, cl_device_info param) {
  return queryText(clGetDeviceInfo, device, param, "clGetDeviceInfo: ");
}

cl_uint deviceVendorId(cl_device_id device) {
  cl_uint vendorId = 0;
  cl_int status = clGetDeviceInfo(device, CL_DEVICE_VENDOR_ID, sizeof vendorId, &vendorId, nullptr);
  if (status != CL_SUCCESS) {
    throwStatusError("clGetDeviceInfo: ", status);
  }
  return vendorId;
}

// The vendor ID in plain decimal. Not std::to_string, whose digit table is a GNU unique symbol
// that would keep a plugin linking this library from ever unloading; not snprintf, which costs
// ten times as much.
std::string decimal(cl_uint value) {
  char digits[10];
  char* first = std::end(digits);
  // Digits come out lowest first, so they are stored from the end backwards: 307 gives 7, 0, 3.
  // Testing after the first digit makes 0 come out as "0".
  do {
    *--first = static_cast<char>('0' + (value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(first, std::end(digits));
}

} // namespace

namespace tandril::detail {

std::mutex& discoveryLock() {
  // Not recursive: a thread that holds it must not call getPlatforms or getDevices, which lock it
  // again.
  static std::mutex lock;
  return lock;
}

cl_uint enumeratePlatforms(PlatformList& platforms) {
  cl_uint count = 0;
  cl_int status = clGetPlatformIDs(kMaxPlatforms, platforms, &count);
  if (status != CL_SUCCESS) {
    throwStatusError("clGetPlatformIDs: ", status);
  }
  // With 12 platforms the runtime writes 10 handles and reports 12; the result is 10.
  return std::min(count, kMaxPlatforms);
}

cl_uint enumerateDevices(cl_platform_id platform, DeviceList& devices) {
  cl_uint count = 0;
  // A platform without devices answers CL_DEVICE_NOT_FOUND, which ends in the exception below, not
  // in a count of 0.
  cl_int status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, kMaxDevices, devices, &count);
  if (status != CL_SUCCESS) {
    throwStatusError("clGetDeviceIDs: ", status);
  }
  return std::min(count, kMaxDevices);
}

} // namespace tandril::detail

std::vector<std::string> Tandril::getPlatforms() {
  std::lock_guard<std::mutex> hold(discoveryLock());
  PlatformList platforms;
  cl_uint count = enumeratePlatforms(platforms);
  std::vector<std::string> descriptions(count);
  for (cl_uint i = 0; i < count; ++i) {
    std::string name = platformText(platforms[i], CL_PLATFORM_NAME);
    std::string version = platformText(platforms[i], CL_PLATFORM_VERSION);
    descriptions[i] = name + " [Version: " + version + "]";
  }
  return descriptions;
}

std::vector<std::string> Tandril::getDevices(uint32_t platformIndex) {
  std::lock_guard<std::mutex> hold(discoveryLock());
  PlatformList platforms;
  cl_uint platformCount = enumeratePlatforms(platforms);
  if (platformIndex >= platformCount) {
    throw new FException("Tandril::getDevices: Invalid platform index: %u", platformIndex);
  }
  DeviceList devices;
  cl_uint count = enumerateDevices(platforms[platformIndex], devices);
  std::vector<std::string> descriptions(count);
  for (cl_uint i = 0; i < count; ++i) {
    std::string name = deviceText(devices[i], CL_DEVICE_NAME);
    std::string vendor = deviceText(devices[i], CL_DEVICE_VENDOR);
    cl_uint vendorId = deviceVendorId(devices[i]);
    descriptions[i] = name + " - " + vendor + " (Vendor ID: " + decimal(vendorId) + ")";
  }
  return descriptions;
}

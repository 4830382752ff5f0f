// SPDX-License-Identifier: MIT
// Platform and device enumeration shared by discovery and the constructor, so that an index
// in the listing opens the same platform or device.
#pragma once

#include <CL/cl.h>

#include <mutex>

namespace tandril::detail {

constexpr cl_uint kMaxPlatforms = 10;
constexpr cl_uint kMaxDevices = 20;

using PlatformList = cl_platform_id[kMaxPlatforms];
using DeviceList = cl_device_id[kMaxDevices];

// Held by every caller of the functions below for as long as it enumerates or queries: a
// runtime may start itself lazily on the first of these calls, and PoCL's start-up is not safe
// from several threads at once.
std::mutex& discoveryLock();

// Fills platforms and returns how many entries hold handles. The runtime reports the total,
// which may exceed the list; only received handles count. Throws FException*.
cl_uint enumeratePlatforms(PlatformList& platforms);
// The same for every device of the platform.
cl_uint enumerateDevices(cl_platform_id platform, DeviceList& devices);

} // namespace tandril::detail

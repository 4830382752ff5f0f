// SPDX-License-Identifier: MIT
// Names of the client's own that a library must leave free: with the library's internals in the
// global namespace, linking the static library fails with "multiple definition".
#include <tandril.h>

const char* statusText(cl_int status);
cl_uint enumeratePlatforms(cl_platform_id (&platforms)[10]);
cl_uint enumerateDevices(cl_platform_id platform, cl_device_id (&devices)[20]);

const char* statusText(cl_int status) {
  return status == CL_SUCCESS ? "fine" : "not fine";
}

cl_uint enumeratePlatforms(cl_platform_id (&platforms)[10]) {
  platforms[0] = nullptr;
  return 0;
}

cl_uint enumerateDevices(cl_platform_id platform, cl_device_id (&devices)[20]) {
  devices[0] = nullptr;
  return platform == nullptr ? 0 : 1;
}

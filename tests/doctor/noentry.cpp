// SPDX-License-Identifier: MIT
// A library that loads but is no OpenCL driver: it has no clIcdGetPlatformIDsKHR, by name or
// through clGetExtensionFunctionAddress.
extern "C" __attribute__((visibility("default"))) int tandrilDoctorNotADriver() {
  return 0;
}

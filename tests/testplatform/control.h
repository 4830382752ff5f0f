// SPDX-License-Identifier: MIT
// Functions the test platform's library exports for tests that run the wrapper in their own
// process. Look them up with dlopen(path, RTLD_NOW | RTLD_NOLOAD) and dlsym once the loader has
// loaded the platform: linking the library directly would put its clGetExtensionFunctionAddress
// in front of the loader's.
#pragma once

#include <cstddef>

extern "C" {
// Replaces faults, build, kernels and launch behaviour (platform and device lines are refused)
// and numbers calls from 1 again. Returns 0, or -1 with the reason in `error`.
using TandrilTestPlatformConfigureFn = int (*)(const char*, char*, size_t);
// Calls the program has made so far (the loader's own queries excluded).
using TandrilTestPlatformCallCountFn = size_t (*)();
// Contexts, queues, programs, buffers, kernels and events not yet released.
using TandrilTestPlatformLiveObjectsFn = size_t (*)();
// Writes the lifetime report as it stands. Returns 0 on success.
using TandrilTestPlatformWriteReportFn = int (*)(const char*);
}

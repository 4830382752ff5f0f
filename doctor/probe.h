// SPDX-License-Identifier: MIT
// The probe's modes that differ by system, each writing its facts and returning the exit status.
#pragma once

#include <CL/cl.h>

namespace doctor {

// The loader's own query, which ocl-icd and the Khronos loader answer (its header is not
// installed).
using LoaderInfo = cl_int(CL_API_CALL*)(cl_uint, size_t, void*, size_t*);

// Writes what the loader says of itself: its name, version, vendor and OpenCL version.
void writeLoaderFacts(LoaderInfo info);

// The OpenCL loader this process loaded, and what it says of itself.
int probeLoader();

#ifdef _WIN32
// One driver library loaded, its entry point looked up and asked for its platforms: Windows has
// no fork, so this runs as a program of its own.
int probeDriver(const char* library);
#endif

} // namespace doctor

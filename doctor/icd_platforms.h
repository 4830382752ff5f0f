// SPDX-License-Identifier: MIT
// Asking a loaded driver for its platforms by its clIcdGetPlatformIDsKHR: the facts status,
// count and each platform's name, written as they are known (a crash after one keeps it).
// Included before any other OpenCL header.
#pragma once

// The dispatch table names the deprecated entry points too, which newer headers mark so; only
// clGetPlatformInfo is called through it.
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_1_APIS
#define CL_USE_DEPRECATED_OPENCL_2_2_APIS
#include <CL/cl_icd.h>

namespace doctor {

using IcdGetPlatformIds = cl_int(CL_API_CALL*)(cl_uint, cl_platform_id*, cl_uint*);

void askPlatforms(IcdGetPlatformIds getIds);

} // namespace doctor

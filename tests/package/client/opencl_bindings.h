// SPDX-License-Identifier: MIT
// What an OpenCL 3.0 part of the client sees beside tandril.h: the 2.0 and 3.0 declarations, and
// the bindings' 2.0 classes where the bindings are installed.
#pragma once

#if CL_TARGET_OPENCL_VERSION != 300 || !defined(CL_VERSION_3_0)
#error "the client's CL_TARGET_OPENCL_VERSION 300 does not hold"
#endif
#ifdef CL_HPP_TARGET_OPENCL_VERSION
static_assert(sizeof(cl::DeviceCommandQueue) != 0, "the bindings' OpenCL 2.0 classes");
#endif

constexpr bool kOpenCl300Declared = sizeof(&clCreateCommandQueueWithProperties) != 0 &&
                                    sizeof(&clSetContextDestructorCallback) != 0;

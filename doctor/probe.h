// SPDX-License-Identifier: MIT
// The probe's modes that differ by system, each writing its facts and returning the exit status.
#pragma once

namespace doctor {

// The OpenCL loader this process loaded, and what it says of itself.
int probeLoader();

#ifdef _WIN32
// One driver library loaded, its entry point looked up and asked for its platforms: Windows has
// no fork, so this runs as a program of its own.
int probeDriver(const char* library);
#endif

} // namespace doctor

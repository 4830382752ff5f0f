// SPDX-License-Identifier: MIT
// The client's use of the wrapper, behind an interface of its own.
#pragma once

#include <string>

// Runs the kernel over "AAAAAAAAAA" on device 0 of platform 0 and returns the result, or the
// failure's message.
std::string runKernel();

// Whether OpenCL 3.0 code of the client's sees the 2.0 declarations beside tandril.h: chosen on
// its command line, or in its text after or before tandril.h.
bool queueWithPropertiesDeclared();
bool openClAfterTandrilDeclared();
bool openClBeforeTandrilDeclared();

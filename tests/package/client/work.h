// The client's use of the wrapper, behind an interface of its own.
#pragma once

#include <string>

// Runs the kernel over "AAAAAAAAAA" on device 0 of platform 0 and returns the result, or the
// failure's message.
std::string runKernel();

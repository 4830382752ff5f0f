// SPDX-License-Identifier: MIT
// For tests that use OpenCL in their own process: the environment is set in main, before the
// loader's first call, and the platform is inspected through its control functions.
#pragma once

#include "harness.h"

#include <string>
#include <vector>

namespace tp {

// Puts this process on the test platform (loaded as driver and layer) with the scenario text,
// and makes a scratch directory holding the project's kernel the working directory. Call first
// thing in main.
void enterTestPlatform(const std::string& scenarioText);

// Replaces the behaviour lines of the scenario and numbers calls from 1 again.
void configure(const std::string& behaviour);
// Calls the program has made so far.
size_t callCount();
// Objects handed out and not yet released.
size_t liveObjects();
// The lifetime report as it stands.
Report snapshot();
// The calls made since `from` calls had been reported; of `function` only, when one is named.
std::vector<std::string> callsSince(size_t from, const std::string& function = "");

} // namespace tp

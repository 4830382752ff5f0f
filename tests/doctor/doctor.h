// SPDX-License-Identifier: MIT
// Running the real tandril-doctor on a vendors folder of the test's own.
#pragma once

#include "process.h"

#include <string>
#include <vector>

namespace doctortest {

// The environment of a run: OCL_ICD_VENDORS the given folder, a PoCL cache in the scratch
// folder, and every other loader variable and RUSTICL_ENABLE unset.
Environment doctorEnvironment(const TempDir& scratch, const std::string& vendors);

RunResult runDoctor(const Environment& env, const std::vector<std::string>& args = {});

// The cause ids the JSON report names, in its order.
std::vector<std::string> jsonCauseIds(const std::string& json);

// Whether each line of text matches the pattern of its place (ECMAScript regex, whole line).
::testing::AssertionResult linesMatch(const std::string& text,
                                      const std::vector<std::string>& patterns);

std::string regexQuote(const std::string& text);

} // namespace doctortest

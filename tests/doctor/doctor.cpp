// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "doctor.h"

#include <regex>
#include <sstream>

namespace doctortest {

// Starts from a fixed set of variables, so that a value set in the shell that starts the tests
// does not change a report. Callers may overwrite entries afterwards, as the rusticl tests do with
// RUSTICL_ENABLE.
Environment doctorEnvironment(const TempDir& scratch, const std::string& vendors) {
  Environment env;
  for (const char* name :
       {"OPENCL_VENDOR_PATH", "OCL_ICD_FILENAMES", "OCL_ICD_PLATFORM_SORT",
        "OCL_ICD_DEFAULT_PLATFORM", "OPENCL_LAYERS", "OPENCL_LAYER_PATH",
        "OCL_ICD_ASSUME_ICD_EXTENSION", "OCL_ICD_DEBUG", "OCL_ICD_ENABLE_TRACE", "RUSTICL_ENABLE",
        "TANDRIL_TESTPLATFORM_SCENARIO", "TANDRIL_TESTPLATFORM_REPORT", "XDG_CACHE_HOME"}) {
    // An entry of nullopt asks for the variable to be unset, which differs from an empty value.
    env[name] = std::nullopt;
  }
  env["OCL_ICD_VENDORS"] = vendors;
  env["POCL_CACHE_DIR"] = scratch.path() + "/cache";
  return env;
}

RunResult runDoctor(const Environment& env, const std::vector<std::string>& args) {
  return runProgram(TANDRIL_DOCTOR_PATH, "/", env, args);
}

std::vector<std::string> jsonCauseIds(const std::string& json) {
  std::vector<std::string> ids;
  // Matches only an object that opens with its id: {"id":"no-gpu" gives no-gpu. An id with a digit
  // or a capital would be passed over.
  static const std::regex kId("\\{\"id\":\"([a-z-]+)\"");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kId); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

::testing::AssertionResult linesMatch(const std::string& text,
                                      const std::vector<std::string>& patterns) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  for (size_t i = 0; i < std::max(lines.size(), patterns.size()); ++i) {
    std::string line = i < lines.size() ? lines[i] : "(no line)";
    std::string pattern = i < patterns.size() ? patterns[i] : "(no pattern)";
    // The sizes are tested first, or a pattern such as .* would match the "(no line)" text.
    if (i >= lines.size() || i >= patterns.size() || !std::regex_match(line, std::regex(pattern))) {
      return ::testing::AssertionFailure()
             << "line " << i + 1 << ": '" << line << "' does not match '" << pattern << "' in\n"
             << text;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string regexQuote(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  // $& is the character found, so a.b becomes a\.b.
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

} // namespace doctortest

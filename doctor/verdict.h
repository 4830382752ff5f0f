// SPDX-License-Identifier: MIT
// Each check's outcome and exit status, and the verdict: the first failed check in the report's
// order decides the status.
#pragma once

#include "facts.h"

#include <string>

namespace doctor {

enum Status {
  kPassed = 0,
  kDoctorFailed = 1, // its probe is missing, or its output could not be written
  kUsage = 2,
  kNoLoader = 3,
  kNoDriver = 4,
  kCrashOrHang = 5,
  kNoPlatform = 6,
  kNoDevice = 7,
  kBuildFailed = 8,
  kWrongResult = 9,
};

enum class Mark { Ok, Warning, Failed };

struct Outcome {
  Mark mark = Mark::Ok;
  int status = kPassed; // the status it gives when it fails
};

Outcome loaderOutcome(const Facts& facts);
Outcome driversOutcome(const Facts& facts);
Outcome listingOutcome(const Facts& facts);
Outcome proofOutcome(const Facts& facts, size_t index);

// The status of the whole report, and its one-line summary.
int verdictStatus(const Facts& facts);
std::string verdictLine(const Facts& facts);

} // namespace doctor

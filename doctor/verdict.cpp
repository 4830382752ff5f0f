// SPDX-License-Identifier: MIT
#include "verdict.h"

#include "causes.h"

#include <algorithm>

namespace doctor {
namespace {

// Turns the facts into one outcome per check, and the outcomes into the exit status and its
// summary line. Inside a check the first test that matches returns, so the order of the tests
// decides which status wins when several apply. The status of the whole takes the first failed
// check in the order loader, drivers, listing, runs; a warning does not change it. Nothing is
// stored, so the reports can ask again at any time and get the same answer for the same facts.
Outcome failed(int status) {
  return Outcome{Mark::Failed, status};
}

size_t devicesFound(const Facts& facts) {
  size_t count = 0;
  for (const PlatformFacts& platform : facts.listing.platforms) {
    count += platform.devices.size();
  }
  return count;
}

} // namespace

Outcome loaderOutcome(const Facts& facts) {
  // Comes first because without the probe "loaded" being false says nothing about the loader.
  if (facts.loader.probePath.empty()) {
    return failed(kDoctorFailed);
  }
  if (!facts.loader.loaded) {
    return failed(kNoLoader);
  }
  bool malformed = std::any_of(facts.loader.variables.begin(), facts.loader.variables.end(),
                               [](const VariableFact& fact) { return fact.malformed; });
  // A warning keeps kPassed: a malformed variable or a second loader shows in the mark and leaves
  // the exit status alone.
  return Outcome{malformed || !facts.loader.others.empty() ? Mark::Warning : Mark::Ok, kPassed};
}

// A driver that loads with its entry point but gives no platform means no platform; one that
// fails beside one that works is a warning; one that crashes or hangs fails the
// check, since every listing through the loader crashes or hangs with it.
Outcome driversOutcome(const Facts& facts) {
  const std::vector<DriverFacts>& drivers = facts.vendors.drivers;
  // The loader in use reads none of these (Wine's opencl.dll): they decide nothing.
  if (!facts.vendors.unread.empty()) {
    bool someFailed = std::any_of(drivers.begin(), drivers.end(), driverFailed);
    return Outcome{someFailed ? Mark::Warning : Mark::Ok, kPassed};
  }
  // Tested before the rest, so one crashing driver fails the check even beside others that work.
  if (std::any_of(drivers.begin(), drivers.end(),
                  [](const DriverFacts& driver) { return childBroke(driver.run); })) {
    return failed(kCrashOrHang);
  }
  // none_of is true for an empty list, so having no drivers at all also ends here.
  if (std::none_of(drivers.begin(), drivers.end(), driverLoads)) {
    return failed(kNoDriver);
  }
  if (std::none_of(drivers.begin(), drivers.end(), driverGivesPlatforms)) {
    return failed(kNoPlatform);
  }
  bool someFailed = std::any_of(drivers.begin(), drivers.end(), driverFailed);
  return Outcome{someFailed ? Mark::Warning : Mark::Ok, kPassed};
}

Outcome listingOutcome(const Facts& facts) {
  const ListingFacts& listing = facts.listing;
  if (!listing.ran) {
    // Gives the same status as loaderOutcome for the same missing piece.
    return failed(facts.loader.probePath.empty() ? kDoctorFailed : kNoLoader);
  }
  if (childBroke(listing.run) || (!listing.failed && !listing.run.has("end"))) {
    return failed(kCrashOrHang);
  }
  if (listing.failed || listing.platforms.empty()) {
    return failed(kNoPlatform);
  }
  // One platform without devices is enough: with 3 devices on one platform and 0 on another the
  // status is still kNoDevice.
  if (std::any_of(listing.platforms.begin(), listing.platforms.end(),
                  [](const PlatformFacts& platform) { return platform.devices.empty(); })) {
    return failed(kNoDevice);
  }
  return Outcome{};
}

Outcome proofOutcome(const Facts& facts, size_t index) {
  const ProofFacts& proof = facts.proofs[index];
  if (childBroke(proof.run) || !proof.answered) {
    return failed(kCrashOrHang);
  }
  // Must come before the comparison of the output, or a failed build without the expected output
  // would count as a wrong result.
  if (isBuildFailure(proof)) {
    return failed(kBuildFailed);
  }
  if (proof.output != "ABCDEABCDE") {
    return failed(kWrongResult);
  }
  return Outcome{};
}

int verdictStatus(const Facts& facts) {
  // All three outcomes are computed before the loop begins; their order in the list decides which
  // failure is reported.
  for (const Outcome& outcome :
       {loaderOutcome(facts), driversOutcome(facts), listingOutcome(facts)}) {
    if (outcome.mark == Mark::Failed) {
      return outcome.status;
    }
  }
  for (size_t i = 0; i < facts.proofs.size(); ++i) {
    Outcome outcome = proofOutcome(facts, i);
    if (outcome.mark == Mark::Failed) {
      return outcome.status;
    }
  }
  return kPassed;
}

std::string verdictLine(const Facts& facts) {
  // Indexed by Status, so the order must follow the enum and a new status needs its words here.
  // "usage" holds the place of kUsage, which no outcome above gives.
  static const char* const kWords[] = {"every device passes",
                                       "tandril-doctor cannot check: its probe is missing",
                                       "usage",
                                       "no OpenCL loader",
                                       "no OpenCL driver that loads",
                                       "a probe crashed or hung",
                                       "no OpenCL platform",
                                       "a platform without devices",
                                       "a kernel build failed",
                                       "a device failed its run"};
  int status = verdictStatus(facts);
  std::string line = kWords[status];
  // With 3 devices on 1 platform the line reads "every device passes (3 devices on 1 platform),
  // exit status 0"; a failure has no counts, as in "no OpenCL loader, exit status 3".
  if (status == kPassed) {
    line += " (" + std::to_string(devicesFound(facts)) + " device" +
            (devicesFound(facts) == 1 ? "" : "s") + " on " +
            std::to_string(facts.listing.platforms.size()) + " platform" +
            (facts.listing.platforms.size() == 1 ? "" : "s") + ")";
  }
  return line + ", exit status " + std::to_string(status);
}

} // namespace doctor

// SPDX-License-Identifier: MIT
// The causes the doctor can name: each one row, the facts that identify it as a predicate over
// the gathered facts, its sentence and its remedy. The report and the tests walk this table.
#pragma once

#include "facts.h"

#include <cstddef>
#include <string>
#include <vector>

namespace doctor {

// What a row speaks of: the index is the driver's, platform's or proof's, else 0.
enum class Scope { Loader, Drivers, Driver, Listing, Platform, Proof };

struct Cause {
  const char* id;
  Scope scope;
  bool (*holds)(const Facts& facts, size_t index);
  const char* sentence;
  const char* remedy;
  // The fact that ties this cause to this subject, where the report's fact lines hold it not.
  std::string (*evidence)(const Facts& facts, size_t index);
};

const std::vector<Cause>& causeTable();

// The rows that hold for one subject, in the table's order.
std::vector<const Cause*> causesOf(const Facts& facts, Scope scope, size_t index);

// Facts read by both the rows and the verdict.
bool platformIs(const PlatformFacts& platform, const char* name);
bool driverLoads(const DriverFacts& driver); // with its entry point
bool driverGivesPlatforms(const DriverFacts& driver);
bool driverFailed(const DriverFacts& driver);
bool childBroke(const ChildResult& run); // crashed or hung
bool isBuildFailure(const ProofFacts& proof);

} // namespace doctor

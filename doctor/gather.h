// SPDX-License-Identifier: MIT
// Fact gathering, one section at a time. Nothing here knows a sentence of the report.
#pragma once

#include "facts.h"

#include <functional>
#include <string>
#include <vector>

namespace doctor {

// The probe program beside this one (a build tree) or at its installed place; empty if neither.
std::string findProbe();

void gatherLoader(Facts& facts);
void gatherDrivers(Facts& facts);
// The listing runs beside the drivers' probes, from startListing on: a driver that hangs the
// loader then costs the report its time limit once, not once for its probe and once more here.
RunningChild startListing(const Facts& facts);
void gatherListing(Facts& facts, RunningChild& listing);
void gatherHost(Facts& facts);
// Probes rusticl with candidate RUSTICL_ENABLE values where it listed no device.
void gatherRusticlValues(Facts& facts);
// Proves every device listed, calling done after each proof is added.
void gatherProofs(Facts& facts, const std::function<void(size_t)>& done);

// The folders the dynamic loader searches for a bare library name, in its order.
std::vector<std::string> librarySearchPath();

} // namespace doctor

// SPDX-License-Identifier: MIT
// Running tandril-demo on the test platform, writing its scenarios, reading its lifetime report
// and building the output the program should print.
#pragma once

#include "process.h"

#include <gtest/gtest.h>

#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tp {

struct Device {
  std::string name;
  std::string vendor;
  uint32_t vendorId = 0;
};

struct Platform {
  std::string name;
  std::string version;
  std::vector<Device> devices;
};

// Distinct texts for device j of platform i, so that a line in the wrong place shows.
Device device(size_t platformIndex, size_t index);
// Platform i with `devices` devices made by device().
Platform platform(size_t index, size_t devices);

// Scenario text that declares exactly these platforms and devices, followed by `behaviour`
// (fault, build, launch ... lines).
std::string scenario(const std::vector<Platform>& platforms, const std::string& behaviour = "");

struct Report {
  bool complete = false;           // the closing line was written
  std::vector<std::string> calls;  // "clName args -> result", the program's calls in order
  std::vector<std::string> issues; // live objects, double releases, misuses, errors
  std::vector<std::string> files;  // "scenario fd=N", "held fd=N size=M": the platform's own
  std::string text;

  // The calls of one function, in order.
  std::vector<std::string> callsOf(const std::string& function) const;
};

Report parseReport(const std::string& text);
// Complete, nothing left live, nothing released twice or used after release.
::testing::AssertionResult isClean(const Report& report);

struct PlatformRun {
  RunResult result;
  Report report;
};

struct RunOptions {
  bool layer = false;
  // The project's kernel file in the working directory.
  bool kernel = true;
  // Added to the environment of the run.
  Environment environment;
  // A shell redirection of a standard stream (">/dev/full", ">&-", "<&-"); empty: both output
  // streams captured.
  std::string redirect;
};

// Runs tandril-demo on the test platform alone. The platform is also loaded as a layer when
// `layer` is set or the scenario injects a fault or an exit into clGetPlatformIDs, which only a
// layer sees.
PlatformRun runDemoOn(const std::string& scenarioText, const RunOptions& options);
// The same with the project's kernel file in the working directory.
PlatformRun runDemoOn(const std::string& scenarioText, bool layer = false);

// The run printed exactly `out`, nothing on standard error, ended normally with status 0 and
// left a clean lifetime report.
void expectRun(const PlatformRun& run, const std::string& out);

// The environment that puts a process on the test platform alone.
Environment platformEnvironment(const std::string& scenarioPath, const std::string& reportPath,
                                bool layer);

// Expected output.
std::string platformLine(size_t index, const Platform& listed);
std::string deviceLine(size_t index, const Device& listed);
// The empty first line and every platform's block, as far as the program lists them.
std::string listing(const std::vector<Platform>& platforms);
// The lines between the listing and the kernel's result.
extern const char* const kRunHead;
// What a successful run prints after the listing.
extern const char* const kRunTail;
// The text the program gives to a status after a prefix.
std::string statusMessage(const std::string& prefix, cl_int status);
// The record of a failed build.
std::string buildFailure(const std::string& log);

} // namespace tp

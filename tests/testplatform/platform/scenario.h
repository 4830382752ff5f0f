// SPDX-License-Identifier: MIT
// What the test platform reports and how it behaves, read from a small text file.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tp {

struct DeviceEntry {
  std::string name = "Tandril Test Device";
  std::string vendor = "tandril";
  cl_uint vendorId = 0x1234;
  std::string version = "OpenCL 1.2 tandril-testplatform";
};

struct PlatformEntry {
  std::string name = "Tandril Test Platform";
  std::string version = "OpenCL 1.2 tandril-testplatform";
  std::string vendor = "tandril";
  std::vector<DeviceEntry> devices;
};

struct FaultRule {
  std::string function;
  uint64_t call = 1;   // counted from 1
  bool fromOn = false; // every call from `call` on, not just that one
  cl_int status = CL_SUCCESS;
  // Throws std::bad_alloc out of the call instead, as a runtime written in C++ does when the
  // host runs out of memory.
  bool throwsBadAlloc = false;
};

// Ends the process with _exit(status) on entry to the N-th call of `function`: no stdio buffer
// is flushed and no destructor runs, as when the process is killed there.
struct ExitRule {
  std::string function;
  uint64_t call = 1;
  int status = 0;
};

enum class LaunchAction { AddLocalId, WriteBytes };

// What clIcdGetPlatformIDsKHR does: answer, answer no platform, crash, or never return.
enum class IcdAction { Answer, None, Crash, Hang };

struct Behaviour {
  bool buildSucceeds = true;
  std::string buildLog;
  // false: the log is answered without its closing zero byte, as a careless runtime may.
  bool buildLogTerminated = true;
  // true: a platform's or device's text too long for the caller's buffer fills it whole, with no
  // zero byte, and the query succeeds, as a runtime that copies it with strncpy answers.
  bool longTextsCut = false;
  std::vector<std::string> kernelNames{"test_function"};
  LaunchAction launchAction = LaunchAction::AddLocalId;
  std::vector<unsigned char> launchBytes;
  bool launchFails = false;
  IcdAction icd = IcdAction::Answer;
  std::vector<FaultRule> faults;
  std::vector<ExitRule> exits;
};

struct Scenario {
  std::vector<PlatformEntry> platforms;
  // Opened for writing at the program's first call and kept open until exit, as a runtime keeps
  // a cache file; empty: none.
  std::string heldFile;
  Behaviour behaviour;
};

// Parses scenario text. On a malformed line, returns false with `error` set and `out`
// half filled. `allowPlatforms` false rejects platform, device and hold-file lines (used on
// reconfiguration, when the loader has already seen the platforms).
bool parseScenario(const std::string& text, bool allowPlatforms, Scenario& out, std::string& error);

// The scenario used when no file is named: one platform with one device.
Scenario defaultScenario();

} // namespace tp

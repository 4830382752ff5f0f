// SPDX-License-Identifier: MIT
// tandril-doctor.exe, the Windows build, under Wine: Wine's opencl.dll on the host's PoCL, and
// drivers registered in the prefix's registry in the program's own view, each probed in a child.
#include <gtest/gtest.h>

#include "doctor.h"
#include "process.h"
#include "windows_build.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using doctortest::jsonCauseIds;
using doctortest::linesMatch;
using doctortest::regexQuote;

const std::vector<std::string> kEmulator(std::begin(kEmulatorCommand), std::end(kEmulatorCommand));
const std::string kVendorsKey = "HKLM\\SOFTWARE\\Khronos\\OpenCL\\Vendors";
const std::string kKeyPattern = "HKLM\\\\SOFTWARE\\\\Khronos\\\\OpenCL\\\\Vendors";
const std::string kCheck = "\\[\xe2\x9c\x93\\]";
const std::string kCross = "\\[\xe2\x9c\x97\\]";

// A host path as Wine's Z: drive shows it.
std::string windowsPath(const std::string& path) {
  std::string out = "Z:" + path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string withoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

class WindowsDoctorTest : public testing::Test {
protected:
  WindowsDoctorTest()
      : env(doctortest::doctorEnvironment(scratch,
                                          writeVendors(scratch, "vendors", {poclLibrary()}))) {
    clearRegistry();
  }
  ~WindowsDoctorTest() override { clearRegistry(); }

  RunResult runWindows(const std::vector<std::string>& windowsArgs) const {
    std::vector<std::string> args(kEmulator.begin() + 1, kEmulator.end());
    args.insert(args.end(), windowsArgs.begin(), windowsArgs.end());
    RunResult result = runProgram(kEmulator.front(), scratch.path(), env, args);
    result.out = withoutCr(result.out);
    return result;
  }

  RunResult runDoctor(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> command{kWindowsDoctor};
    command.insert(command.end(), args.begin(), args.end());
    return runWindows(command);
  }

  void registerDriver(const std::string& library, int data,
                      const std::string& view = std::string()) const {
    std::vector<std::string> args{"reg",       "add", kVendorsKey,          "/v", library, "/t",
                                  "REG_DWORD", "/d",  std::to_string(data), "/f"};
    if (!view.empty()) {
      args.push_back(view);
    }
    RunResult added = runWindows(args);
    ASSERT_EQ(added.exitStatus, 0) << added.out << added.err;
  }

  // The prefix is the build's own, shared by its tests: each starts and ends with no drivers in
  // either view.
  void clearRegistry() const {
    for (const char* view : {"/reg:64", "/reg:32"}) {
      runWindows({"reg", "delete", kVendorsKey, "/f", view});
    }
  }

  // The loader's lines under Wine, whatever the prefix's registry holds.
  std::vector<std::string> loaderLines() const {
    return {
        "tandril-doctor: the OpenCL installation, checked",
        "",
        kCheck + " Loader: C:\\\\windows\\\\system32\\\\opencl\\.dll",
        "    (its file has no version resource|.+ \\(.*\\))",
        "    Wine [0-9][^ ]*'s own opencl\\.dll: it hands every call to the host's OpenCL loader "
        "and reads no registry key",
        "    OCL_ICD_VENDORS=" + regexQuote(*env.at("OCL_ICD_VENDORS")) +
            ": not read by Wine's opencl\\.dll; the host's OpenCL loader it calls reads its own "
            "variables",
    };
  }

  static std::vector<std::string> poclLines() {
    return {kCheck + " Platforms: 1, devices: 1",
            "    Platform 0: Portable Computing Language \\[.*\\]",
            "     - Device 0: .+",
            kCheck + " Platform 0, Device 0: ABCDEABCDE",
            "",
            "Verdict: every device passes \\(1 device on 1 platform\\), exit status 0"};
  }

  static std::vector<std::string> joined(std::vector<std::string> first,
                                         const std::vector<std::vector<std::string>>& rest) {
    for (const auto& part : rest) {
      first.insert(first.end(), part.begin(), part.end());
    }
    return first;
  }

  TempDir scratch;
  Environment env;
};

const std::string kUnread = "    Wine's opencl\\.dll reads no registry key: it hands every call to "
                            "the host's OpenCL loader, whose drivers give the platforms below";

TEST_F(WindowsDoctorTest, WinesOpenclDllOnThePoclOfTheHost) {
  RunResult text = runDoctor();
  EXPECT_TRUE(linesMatch(
      text.out,
      joined(loaderLines(),
             {{kCheck + " Drivers: 0 of 0 give platforms \\(" + kKeyPattern + "\\)", kUnread},
              poclLines()})));
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  RunResult json = runDoctor({"--json"});
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_TRUE(jsonCauseIds(json.out).empty()) << json.out;
  EXPECT_NE(json.out.find("\"wine_own\":true"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"unread\":\"Wine's opencl.dll reads no registry key"),
            std::string::npos)
      << json.out;
}

// Each registered library is probed as the Khronos loader would load it: a working driver, one
// that crashes, one whose import is missing, one not there, one disabled. The other view's value
// is not this program's. Wine's own opencl.dll reads none of them, so the verdict stands on PoCL.
TEST_F(WindowsDoctorTest, DriversRegisteredInTheProgramsOwnViewAreEachProbed) {
  // All in one folder: the registry lists its values by name, so the report's order is known.
  std::string fixture = windowsPath(kWindowsFixtureDriver);
  std::string folder = fixture.substr(0, fixture.rfind('\\') + 1);
  std::string missing = folder + "absent.dll";
  std::string disabled = folder + "disabled.dll";
  std::string crash = windowsPath(kWindowsCrashDriver);
  std::string needy = windowsPath(kWindowsNeedyDriver);
  for (const std::string& library : {missing, crash, fixture, needy}) {
    registerDriver(library, 0);
  }
  registerDriver(disabled, 1);
  // The 64-bit build's other view is the 32-bit one (WOW6432Node).
  if (kWindowsPointerSize == 8) {
    registerDriver(folder + "other-view.dll", 0, "/reg:32");
  }
  const std::string named = "        named by " + kKeyPattern;
  RunResult text = runDoctor();
  EXPECT_TRUE(linesMatch(
      text.out,
      joined(
          loaderLines(),
          {{"\\[!\\] Drivers: 1 of 5 give platforms \\(" + kKeyPattern + "\\)", kUnread},
           // The registry lists its values by name.
           {"    " + kCross + " " + regexQuote(missing), named, "        does not load: .+",
            "        Cause: the registered driver library is not there", "        Remedy: .+"},
           {"    " + kCross + " " + regexQuote(disabled), named,
            "        skipped by the loader: its data is 1, not 0",
            "        Cause: the loader skips this library: .+: " + kKeyPattern +
                ": its data is 1, not 0",
            "        Remedy: .+"},
           {"    " + kCross + " " + regexQuote(crash), named,
            "        its probe ended by exception 0xC0000005 \\(access violation\\)",
            "        loads as " + regexQuote(crash), "        clIcdGetPlatformIDsKHR: exported",
            "        Cause: the driver crashes when asked for its platforms: .+",
            "        Remedy: .+"},
           {"    " + kCheck + " " + regexQuote(fixture), named,
            "        loads as " + regexQuote(fixture), "        clIcdGetPlatformIDsKHR: exported",
            "        1 platform: tandril fixture driver \\(status 0\\)"},
           {"    " + kCross + " " + regexQuote(needy), named, "        does not load: .+",
            "        Cause: a DLL the driver library imports is not found: "
            "libtandril-windows-stub\\.dll",
            "        Remedy: .+"},
           poclLines()})));
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  RunResult json = runDoctor({"--json"});
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_EQ(jsonCauseIds(json.out),
            (std::vector<std::string>{"dll-not-found", "registry-skipped", "driver-crash",
                                      "dll-missing-import"}))
      << json.out;
  EXPECT_NE(json.out.find("\"platforms\":[\"tandril fixture driver\"]"), std::string::npos)
      << json.out;
}

} // namespace

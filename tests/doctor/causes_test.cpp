// SPDX-License-Identifier: MIT
// The causes table, row by row, each on an installation that shows it: the test platform built
// as broken drivers, and the project's own broken libraries. Each case checks the report's lines
// for its causes (the table's own sentences and remedies), the JSON's cause ids, and the status.
#include <gtest/gtest.h>

#include "causes.h"
#include "doctor.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

using doctortest::doctorEnvironment;
using doctortest::jsonCauseIds;
using doctortest::runDoctor;

// Causes that this machine may add to any case: they hold for the host, not the installation.
const std::set<std::string> kHostCauses = {"container", "container-platform", "no-gpu",
                                           "node-denied"};

struct Installation {
  // cppcheck-suppress unusedStructMember ; it names each case, in INSTANTIATE_TEST_SUITE_P
  const char* name;
  std::vector<std::string>
      libraries;        // .icd lines; "@otherclass" and "@text" are written by the test
  std::string scenario; // the test platform's, when it is among the libraries
  std::vector<std::string> causes;
  int status;
  std::vector<std::string> lines; // the starts of lines of the text report
  // Written out so that a row may leave them out without a missing-initializer warning.
  std::vector<std::string> args = {}; // NOLINT(readability-redundant-member-init)
  Environment extra = {};             // NOLINT(readability-redundant-member-init)
};

const std::string kTestPlatform = TANDRIL_TP_LIBRARY;

std::vector<Installation> installations() {
  return {
      {"NoIcdFile",
       {},
       "",
       {"no-icd", "no-platform"},
       4,
       {"[\xe2\x9c\x97] Drivers: 0 of 0 give platforms"}},
      {"MissingDependency",
       {TANDRIL_NEEDY_LIBRARY},
       "",
       {"missing-dependency", "no-platform"},
       4,
       {"        does not load: libtandril-doctor-stub.so: cannot open shared object file: No "
        "such file or directory"}},
      {"NoEntryPoint",
       {TANDRIL_NOENTRY_LIBRARY},
       "",
       {"no-entry-point", "no-platform"},
       4,
       {"        clIcdGetPlatformIDsKHR: none"}},
      {"LibraryNotFound",
       {"/nonexistent/libnothing.so"},
       "",
       {"library-not-found", "no-platform"},
       4,
       {"        does not load: /nonexistent/libnothing.so: cannot open shared object file: No "
        "such file or directory"}},
      {"WrongElfClass", {"@otherclass"}, "", {"wrong-elf-class", "no-platform"}, 4, {}},
      {"NotALibrary", {"@text"}, "", {"load-failed", "no-platform"}, 4, {}},
      {"DriverCrash",
       {kTestPlatform},
       "icd crash",
       {"driver-crash", "listing-broke"},
       5,
       {"        its probe ended by signal 11 (Segmentation fault)"}},
      {"DriverHang",
       {kTestPlatform},
       "icd hang",
       {"driver-hang", "listing-broke"},
       5,
       {"        its probe ended by no answer within 2 s",
        "    the listing ended by no answer within 2 s"},
       {"--timeout", "2"}},
      {"NoPlatform",
       {kTestPlatform},
       "icd none",
       {"driver-no-platform", "no-platform"},
       6,
       {"        0 platforms (status -1001)", "    clGetPlatformIDs: Error code: -1001"}},
      {"PlatformWithoutDevices",
       {kTestPlatform},
       "platform\nname Lonely",
       {},
       7,
       {"       no device: clGetDeviceIDs: Device not found."}},
      {"BuildFailsWithItsLog",
       {kTestPlatform},
       "build fail\nbuild-log line 1: error\\nline 2: 100% wrong",
       {"build-failed"},
       8,
       {"    line 1: error", "    line 2: 100% wrong"}},
      {"WrongResult",
       {kTestPlatform},
       "launch bytes 41 41 41",
       {"wrong-result"},
       9,
       {"[\xe2\x9c\x97] Platform 0, Device 0: AAAAAAAAAA", "    expected ABCDEABCDE"}},
      {"RunFails", {kTestPlatform}, "launch-result error", {"run-failed"}, 9, {}},
      {"ProbeEndsWithoutAnAnswer",
       {kTestPlatform},
       "exit clBuildProgram 1 3",
       {"proof-broke"},
       5,
       {"    the run ended by exit status 3"}},
      {"FailingDriverBesideAWorkingOne",
       {TANDRIL_NEEDY_LIBRARY, kTestPlatform},
       "",
       {"missing-dependency"},
       0,
       {"[!] Drivers: 1 of 2 give platforms", "[\xe2\x9c\x93] Platform 0, Device 0: ABCDEABCDE"}},
      {"BrokenLoaderOnTheSearchPath",
       {kTestPlatform},
       "",
       {"no-loader", "other-loaders"},
       3,
       {"[\xe2\x9c\x97] Loader: none",
        "[\xe2\x9c\x97] Platforms: not listed without a loader and the probe"},
       {},
       {{"LD_LIBRARY_PATH", "@loader"}}},
      {"VendorsFolderUnreadable",
       {},
       "",
       {"vendors-unreadable", "no-platform"},
       4,
       {"    the folder cannot be read: Not a directory"},
       {},
       {{"OCL_ICD_VENDORS", std::nullopt}, {"OPENCL_VENDOR_PATH", "/etc/passwd"}}},
  };
}

const doctor::Cause& row(const std::string& id) {
  const auto& table = doctor::causeTable();
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const doctor::Cause& cause) { return cause.id == id; });
  EXPECT_NE(found, table.end()) << id;
  return *found;
}

// What the case's placeholders stand for, written into its scratch folder.
std::string placeholder(const TempDir& scratch, const std::string& text) {
  if (text == "@otherclass") {
    // An ELF header of the other word size than this process's, on any architecture: the class
    // is the first thing the dynamic loader checks after the magic.
    std::string header = "\x7f"
                         "ELF";
    header += sizeof(void*) == 8 ? '\x01' : '\x02';
    header += "\x01\x01";
    header.resize(1024, '\0'); // the dynamic loader reads more than the header itself
    header[16] = 3;
    return scratch.writeFile("libother.so", header);
  }
  if (text == "@text") {
    return scratch.writeFile("libtext.so", "no library, only text\n");
  }
  if (text == "@loader") {
    std::filesystem::create_directory(scratch.path() + "/loader");
    return std::filesystem::path(scratch.writeFile("loader/libOpenCL.so.1", "")).parent_path();
  }
  return text;
}

// A line that starts so (the facts after a check's words hold the scratch folder's path).
bool hasLine(const std::string& text, const std::string& start) {
  return ("\n" + text).find("\n" + start) != std::string::npos;
}

class CauseTable : public ::testing::TestWithParam<Installation> {};

TEST_P(CauseTable, ReportNamesItsCausesWithRemediesAndStatus) {
  const Installation& installation = GetParam();
  TempDir scratch;
  std::vector<std::string> libraries;
  libraries.reserve(installation.libraries.size());
  for (const std::string& library : installation.libraries) {
    libraries.push_back(placeholder(scratch, library));
  }
  Environment env = doctorEnvironment(scratch, writeVendors(scratch, "vendors", libraries));
  env["TANDRIL_TESTPLATFORM_SCENARIO"] = scratch.writeFile("scenario", installation.scenario);
  for (const auto& [name, value] : installation.extra) {
    env[name] = value ? std::optional<std::string>(placeholder(scratch, *value)) : std::nullopt;
  }
  RunResult text = runDoctor(env, installation.args);
  std::vector<std::string> jsonArgs = installation.args;
  jsonArgs.emplace_back("--json");
  RunResult json = runDoctor(env, jsonArgs);

  EXPECT_EQ(text.exitStatus, installation.status) << text.out;
  EXPECT_EQ(json.exitStatus, installation.status) << json.out;
  EXPECT_EQ(text.err, "");
  EXPECT_NE(json.out.find("\"status\":" + std::to_string(installation.status) + ","),
            std::string::npos);
  for (const std::string& line : installation.lines) {
    EXPECT_TRUE(hasLine(text.out, line)) << "no line '" << line << "' in\n" << text.out;
  }
  std::vector<std::string> ids = jsonCauseIds(json.out);
  for (const std::string& id : installation.causes) {
    const doctor::Cause& cause = row(id);
    EXPECT_NE(text.out.find(std::string("Cause: ") + cause.sentence), std::string::npos)
        << id << " in\n"
        << text.out;
    EXPECT_NE(text.out.find(std::string("Remedy: ") + cause.remedy), std::string::npos) << id;
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " in\n" << json.out;
  }
  for (const std::string& id : ids) {
    bool expected = std::find(installation.causes.begin(), installation.causes.end(), id) !=
                    installation.causes.end();
    EXPECT_TRUE(expected || kHostCauses.count(id) > 0) << "unexpected cause " << id << "\n"
                                                       << text.out;
  }
  EXPECT_NE(text.out.find(", exit status " + std::to_string(installation.status) + "\n"),
            std::string::npos)
      << text.out;
}

INSTANTIATE_TEST_SUITE_P(Doctor, CauseTable, ::testing::ValuesIn(installations()),
                         [](const auto& param) { return std::string(param.param.name); });

// Every row is shown by an installation: here, in the real runtimes' suite, or, for the rows
// that need what this machine may lack, said so.
TEST(CauseTableRows, EachRowHasAnInstallation) {
  std::set<std::string> shown = {
      "pocl-cache",  "rusticl-disabled", // runtime_test.cpp, on PoCL and rusticl
      "node-denied",                     // runtime_test.cpp, rusticl as nobody, where root runs it
      "no-probe",                        // input_test.cpp, a copy of the doctor alone
      "icd-file",    "library-not-file", // input_test.cpp, the bad files
  };
  shown.insert(kHostCauses.begin(), kHostCauses.end()); // the machine's: a container, no GPU
  for (const Installation& installation : installations()) {
    shown.insert(installation.causes.begin(), installation.causes.end());
  }
  for (const doctor::Cause& cause : doctor::causeTable()) {
    EXPECT_EQ(shown.count(cause.id), 1U) << cause.id << " has no installation";
  }
}

} // namespace

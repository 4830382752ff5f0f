// SPDX-License-Identifier: MIT
// The host running out of memory at every one of the program's own allocations in turn, through
// the preloaded allocation-failure injector: each run ends with a message like any reported
// failure, releases everything, frees every block of its own that the run without a failure
// frees, and exits 0.
#include "harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<tp::Platform> kOnePlatform{tp::platform(0, 1)};

struct ExhaustionCase {
  const char* name;
  bool kernel;
  const char* behaviour;
  std::string output; // of the run without an injected failure
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const ExhaustionCase& row, std::ostream* out) {
  *out << row.name;
}

tp::PlatformRun runWithInjector(const ExhaustionCase& row, const Environment& injection) {
  tp::RunOptions options;
  options.kernel = row.kernel;
  options.environment = injection;
  options.environment["LD_PRELOAD"] = TANDRIL_FAILALLOC_LIBRARY;
  return tp::runDemoOn(tp::scenario(kOnePlatform, row.behaviour), options);
}

// Whole lines of `expected`, then one of the messages an allocation failure can cause, or the
// whole of `expected` where the failed allocation had a fallback.
bool endsWithAllocationFailure(const std::string& out, const std::string& expected) {
  if (out == expected) {
    return true;
  }
  const std::string messages[] = {"The host is out of memory.",
                                  "Can't allocate memory for 'test_program.cl'. Required amount: " +
                                      std::to_string(projectKernel().size() + 1) + " bytes.",
                                  // fopen takes its FILE from the heap.
                                  "Can't open program file: 'test_program.cl'",
                                  // A build log there is no memory for is left out.
                                  tp::buildFailure("")};
  for (const std::string& message : messages) {
    if (out.size() < message.size() ||
        out.compare(out.size() - message.size(), message.size(), message) != 0) {
      continue;
    }
    std::string head = out.substr(0, out.size() - message.size());
    if (expected.compare(0, head.size(), head) == 0 && (head.empty() || head.back() == '\n')) {
      return true;
    }
  }
  return false;
}

// The injector's report of a run: "allocations N\nlive M\n".
struct AllocationReport {
  uint64_t allocations = 0;
  std::string live; // blocks of the program's own never freed, or "unknown"
};

AllocationReport readAllocationReport(const std::string& path) {
  std::istringstream in(readFile(path));
  AllocationReport report;
  std::string key;
  in >> key >> report.allocations >> key >> report.live;
  return report;
}

class HostOutOfMemory : public ::testing::TestWithParam<ExhaustionCase> {};

TEST_P(HostOutOfMemory, AtEveryAllocationOfTheProgramEndsWithAMessage) {
  const ExhaustionCase& row = GetParam();
  TempDir reports;
  std::string reportPath = reports.path() + "/allocations";
  tp::PlatformRun counted = runWithInjector(row, {{"TANDRIL_ALLOCATION_REPORT", reportPath}});
  tp::expectRun(counted, row.output);
  const AllocationReport whole = readAllocationReport(reportPath);
  ASSERT_GT(whole.allocations, 0U);
  ASSERT_NE(whole.live, "unknown");

  uint64_t outOfMemory = 0;
  for (uint64_t n = 1; n <= whole.allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(whole.allocations));
    tp::PlatformRun run = runWithInjector(row, {{"TANDRIL_FAIL_ALLOCATION", std::to_string(n)},
                                                {"TANDRIL_ALLOCATION_REPORT", reportPath}});
    EXPECT_TRUE(endsWithAllocationFailure(run.result.out, row.output)) << run.result.out;
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.result.exitedNormally);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_TRUE(tp::isClean(run.report));
    EXPECT_EQ(readAllocationReport(reportPath).live, whole.live) << "blocks never freed";
    outOfMemory += run.result.out != row.output ? 1 : 0;
  }
  // The injector did fail something the program noticed.
  EXPECT_GT(outOfMemory, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    EachRun, HostOutOfMemory,
    ::testing::Values(
        ExhaustionCase{"Successful", true, "", tp::listing(kOnePlatform) + tp::kRunTail},
        ExhaustionCase{"WithoutKernelFile", false, "",
                       tp::listing(kOnePlatform) + tp::kRunHead +
                           "OpenCL program file not found: 'test_program.cl'"},
        // The failure records of a build and of the waits in main and in the teardown.
        ExhaustionCase{"BuildFails", true, "build fail\nbuild-log oops\n",
                       tp::listing(kOnePlatform) + tp::kRunHead + tp::buildFailure("oops")},
        ExhaustionCase{"KernelEndsInError", true, "launch-result error\n",
                       tp::listing(kOnePlatform) + tp::kRunHead +
                           tp::statusMessage("clWaitForEvents (waitForAll): ",
                                             CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)}),
    [](const ::testing::TestParamInfo<ExhaustionCase>& row) {
      return std::string(row.param.name);
    });

} // namespace

namespace {

// PoCL's compiler throws std::bad_alloc out of clBuildProgram when the address space runs out.
TEST(HostOutOfMemory, InsideTheRuntimesBuildEndsWithTheMessageAndReleasesEverything) {
  tp::PlatformRun run =
      tp::runDemoOn(tp::scenario(kOnePlatform, "fault clBuildProgram 1 bad-alloc\n"));
  tp::expectRun(run, tp::listing(kOnePlatform) + tp::kRunHead + "The host is out of memory.");
  EXPECT_EQ(run.report.callsOf("clBuildProgram").size(), 1U);
  EXPECT_EQ(run.report.callsOf("clReleaseProgram").size(), 1U);
}

} // namespace

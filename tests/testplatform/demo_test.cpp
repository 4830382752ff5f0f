// SPDX-License-Identifier: MIT
// The demonstration through the real tandril-demo on the test platform: the calls it makes, what
// the kernel leaves in the buffer, and builds and launches that fail.
#include "harness.h"

#include <gtest/gtest.h>

#include <CL/cl.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::vector<tp::Platform> kOnePlatform{tp::platform(0, 1)};

TEST(DemoCalls, SuccessfulRunMakesTheExpectedCallsInOrder) {
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(kOnePlatform), true);
  tp::expectRun(run, tp::listing(kOnePlatform) + tp::kRunTail);
  const std::string enumerate = "clGetPlatformIDs entries=10 platforms=buf count=ptr -> 0 count=1";
  const std::string devices =
      "clGetDeviceIDs platform#0 type=0xffffffff entries=20 devices=buf count=ptr -> 0 count=1";
  // Lines too long for one literal are split on purpose.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  const std::vector<std::string> expected{
      enumerate,
      "clGetPlatformInfo platform#0 CL_PLATFORM_NAME size=4096 value=buf size_ret=NULL -> 0",
      "clGetPlatformInfo platform#0 CL_PLATFORM_VERSION size=4096 value=buf size_ret=NULL -> 0",
      enumerate,
      devices,
      "clGetDeviceInfo device#0.0 CL_DEVICE_NAME size=4096 value=buf size_ret=NULL -> 0",
      "clGetDeviceInfo device#0.0 CL_DEVICE_VENDOR size=4096 value=buf size_ret=NULL -> 0",
      "clGetDeviceInfo device#0.0 CL_DEVICE_VENDOR_ID size=4 value=buf size_ret=NULL -> 0",
      enumerate,
      devices,
      "clCreateContext properties=NULL count=1 devices=[device#0.0] notify=NULL user_data=NULL "
      "-> context#1",
      "clCreateCommandQueue context#1 device#0.0 properties=0x1 -> queue#1",
      "clCreateProgramWithSource context#1 count=1 lengths=[" +
          std::to_string(projectKernel().size()) + "] -> program#1",
      "clBuildProgram program#1 count=0 devices=NULL options=NULL notify=NULL user_data=NULL -> 0",
      "clCreateBuffer context#1 flags=0x1 size=10 host_ptr=NULL -> mem#1",
      "clEnqueueFillBuffer queue#1 mem#1 pattern=00 pattern_size=1 offset=0 size=10 waits=NULL "
      "event=ptr -> 0 event=event#1",
      "clWaitForEvents count=1 events=[event#1] -> 0",
      "clReleaseEvent event#1 -> 0",
      "clCreateKernel program#1 test_function -> kernel#1",
      // A handle is as wide as a pointer of the program's; the kernel's size is a ulong.
      "clSetKernelArg kernel#1 index=0 size=" + std::to_string(sizeof(cl_mem)) +
          " value=mem#1 -> 0",
      "clSetKernelArg kernel#1 index=1 size=" + std::to_string(sizeof(cl_ulong)) + " value=10 -> 0",
      "clEnqueueWriteBuffer queue#1 mem#1 blocking=1 offset=0 size=10 "
      "data=41414141414141414141 waits=NULL event=NULL -> 0",
      "clEnqueueNDRangeKernel queue#1 kernel#1 dims=1 offset=NULL global=[10] local=[5] "
      "waits=NULL event=ptr -> 0 event=event#2",
      "clWaitForEvents count=1 events=[event#2] -> 0",
      // The read waits for the slot's launch even though waitForAll already has.
      "clEnqueueReadBuffer queue#1 mem#1 blocking=1 offset=0 size=10 waits=[event#2] "
      "event=NULL -> 0 data=41424344454142434445",
      // The teardown: wait for the recorded event, release it, then everything else in reverse
      // order of creation.
      "clWaitForEvents count=1 events=[event#2] -> 0",
      "clReleaseEvent event#2 -> 0",
      "clReleaseKernel kernel#1 -> 0",
      "clReleaseMemObject mem#1 -> 0",
      "clReleaseCommandQueue queue#1 -> 0",
      "clReleaseProgram program#1 -> 0",
      "clReleaseContext context#1 -> 0",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  EXPECT_EQ(run.report.calls, expected);
}

TEST(DemoCalls, KernelEndingInErrorIsReportedAndEverythingIsReleased) {
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(kOnePlatform, "launch-result error\n"));
  tp::expectRun(run, tp::listing(kOnePlatform) + tp::kRunHead +
                         tp::statusMessage("clWaitForEvents (waitForAll): ",
                                           CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST));
  // The teardown waited again, failed again, and went on silently.
  const std::vector<std::string> waits = run.report.callsOf("clWaitForEvents");
  ASSERT_EQ(waits.size(), 3U);
  EXPECT_EQ(waits[1], "clWaitForEvents count=1 events=[event#2] -> -14");
  EXPECT_EQ(waits[2], "clWaitForEvents count=1 events=[event#2] -> -14");
}

TEST(DemoCalls, MissingKernelIsAnInvalidKernelName) {
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(kOnePlatform, "kernels other_function\n"));
  tp::expectRun(run,
                tp::listing(kOnePlatform) + tp::kRunHead + "clCreateKernel: Invalid kernel name.");
}

// What the kernel leaves in the buffer is printed up to its first zero byte, unescaped.
struct OutputCase {
  const char* name;
  const char* bytes; // hex, as the scenario's launch line takes them
  std::string output;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const OutputCase& row, std::ostream* out) {
  *out << row.name;
}

class KernelOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(KernelOutput, IsPrintedUpToTheFirstZeroByte) {
  const OutputCase& row = GetParam();
  tp::PlatformRun run =
      tp::runDemoOn(tp::scenario(kOnePlatform, std::string("launch bytes ") + row.bytes + "\n"));
  tp::expectRun(run, tp::listing(kOnePlatform) + tp::kRunHead + "Output: " + row.output + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, KernelOutput,
    ::testing::Values(OutputCase{"Unchanged", "41414141414141414141", "AAAAAAAAAA"},
                      OutputCase{"ZeroAtStart", "00424344454142434445", ""},
                      OutputCase{"ZeroAtFive", "41424344450042434445", "ABCDE"},
                      OutputCase{"ZeroAtNine", "41424344454142434400", "ABCDEABCD"},
                      OutputCase{"NotPrintable", "01027f80ff1b0a0d0925",
                                 "\x01\x02\x7f\x80\xff\x1b\n\r\t%"}),
    [](const ::testing::TestParamInfo<OutputCase>& row) { return std::string(row.param.name); });

// A failed build is reported with the platform's log after one empty line, cut to what the
// record holds; the program is released all the same.
struct BuildCase {
  const char* name;
  // cppcheck-suppress unusedStructMember ; read through GetParam()
  std::string log;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const BuildCase& row, std::ostream* out) {
  *out << row.name;
}

class FailedBuild : public ::testing::TestWithParam<BuildCase> {};

// Also from a runtime that answers the log without its closing zero byte: the program ends the
// text itself. glibc fills every fresh block with nonzero bytes here (no thread cache, which
// would hand blocks out unfilled), so a missing end shows in the record.
TEST_P(FailedBuild, CarriesTheLog) {
  const std::string& log = GetParam().log;
  std::string escaped;
  for (char c : log) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  for (const char* terminated : {"yes", "no"}) {
    SCOPED_TRACE(std::string("terminated: ") + terminated);
    tp::RunOptions options;
    options.environment["GLIBC_TUNABLES"] = "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165";
    tp::PlatformRun run =
        tp::runDemoOn(tp::scenario(kOnePlatform, "build fail\nbuild-log " + escaped +
                                                     "\nbuild-log-terminated " + terminated + "\n"),
                      options);
    tp::expectRun(run, tp::listing(kOnePlatform) + tp::kRunHead + tp::buildFailure(log));
  }
}

const size_t kBuildHead =
    std::string("Program build failed. File: 'test_program.cl'. Log: \n\n").size();

INSTANTIATE_TEST_SUITE_P(
    Logs, FailedBuild,
    ::testing::Values(BuildCase{"Empty", ""},
                      BuildCase{"Percent", "kernel.cl:1:7: error: 100% %s %n %d\n1 error.\n"},
                      BuildCase{"Backslash", "a\\nb \\x41\n"},
                      BuildCase{"FillsTheRecord", std::string(4095 - kBuildHead, 'e')},
                      BuildCase{"LongerThanTheRecord",
                                std::string(3000, 'a') + std::string(3000, 'b') + "%s\n"}),
    [](const ::testing::TestParamInfo<BuildCase>& row) { return std::string(row.param.name); });

// The kernel file replaced by another between the look-up of its name and its opening, as an
// editor or a deployment that renames a new version into place may: the program reads the file
// it opened, all of it and no more.
TEST(DemoCalls, KernelFileReplacedAsItIsOpenedIsReadAsOpened) {
  const std::string kernel = projectKernel();
  const std::string longer = "/* " + std::string(1000, '-') + " */\n" + kernel;
  const std::string shorter = kernel.substr(kernel.find("__kernel"));
  for (const std::string& replacement : {longer, shorter}) {
    SCOPED_TRACE(std::to_string(kernel.size()) + " bytes replaced by " +
                 std::to_string(replacement.size()));
    TempDir dir;
    tp::RunOptions options;
    options.environment["LD_PRELOAD"] = TANDRIL_SWAPFILE_LIBRARY;
    if (kAddressSanitizer) {
      // The sanitizer's runtime then comes second; its own fopen still sits behind the shim's.
      const char* asan = std::getenv("ASAN_OPTIONS");
      options.environment["ASAN_OPTIONS"] =
          std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    }
    options.environment["TANDRIL_SWAP_NAME"] = "test_program.cl";
    options.environment["TANDRIL_SWAP_WITH"] = dir.writeFile("new.cl", replacement);
    tp::PlatformRun run = tp::runDemoOn(tp::scenario(kOnePlatform), options);
    tp::expectRun(run, tp::listing(kOnePlatform) + tp::kRunTail);
    EXPECT_EQ(run.report.callsOf("clCreateProgramWithSource"),
              std::vector<std::string>{"clCreateProgramWithSource context#1 count=1 lengths=[" +
                                       std::to_string(replacement.size()) + "] -> program#1"});
  }
}

// A process that ends abruptly at some call has already written every line printed before it:
// each line is flushed as it is printed, so a pipe's buffering loses none.
struct AbruptEndCase {
  const char* name;
  const char* function; // whose call ends the process
  int call;             // counted from 1, as the scenario's exit line counts it
  size_t lines;         // how many lines of the whole output were printed before that call
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const AbruptEndCase& row, std::ostream* out) {
  *out << row.name;
}

class AbruptEnd : public ::testing::TestWithParam<AbruptEndCase> {};

// Two platforms, the first with two devices, so that a whole block and the blank line after it are
// among the lines before an exit. A platform's device lines are printed once all are queried.
const std::vector<tp::Platform> kTwoPlatforms{tp::platform(0, 2), tp::platform(1, 1)};

TEST_P(AbruptEnd, KeepsEveryLinePrintedBefore) {
  const AbruptEndCase& row = GetParam();
  tp::PlatformRun run =
      tp::runDemoOn(tp::scenario(kTwoPlatforms, std::string("exit ") + row.function + " " +
                                                    std::to_string(row.call) + " 3\n"));
  std::string whole = tp::listing(kTwoPlatforms) + tp::kRunTail;
  size_t end = 0;
  for (size_t line = 0; line < row.lines; ++line) {
    end = whole.find('\n', end) + 1;
  }
  EXPECT_EQ(run.result.out, whole.substr(0, end));
  EXPECT_EQ(run.result.err, "");
  EXPECT_TRUE(run.result.exitedNormally);
  EXPECT_EQ(run.result.exitStatus, 3);
  ASSERT_FALSE(run.report.calls.empty()) << run.report.text;
  // The process ended in that call and nowhere else.
  const std::string& last = run.report.calls.back();
  EXPECT_EQ(last.rfind(std::string(row.function) + " ", 0), 0U) << last;
  EXPECT_EQ(last.substr(last.size() - 9), "-> exit 3") << last;
  EXPECT_EQ(run.report.callsOf(row.function).size(), static_cast<size_t>(row.call));
}

INSTANTIATE_TEST_SUITE_P(
    AtACall, AbruptEnd,
    ::testing::Values(AbruptEndCase{"BeforeAnyLine", "clGetPlatformInfo", 1, 0},
                      AbruptEndCase{"AfterThePlatformLine", "clGetDeviceIDs", 1, 2},
                      AbruptEndCase{"AfterABlock", "clGetDeviceIDs", 2, 6},
                      AbruptEndCase{"AfterTheInputLine", "clCreateContext", 1, 11},
                      AbruptEndCase{"AfterTheOutputLine", "clWaitForEvents", 3, 12}),
    [](const ::testing::TestParamInfo<AbruptEndCase>& row) { return std::string(row.param.name); });

} // namespace

// SPDX-License-Identifier: MIT
// Standard output that cannot be written: the run still cleans up, and the exit status and one
// line on standard error say that its output was lost. A standard stream closed at start leaves
// no free slot for the runtime's files.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct UnwritableCase {
  const char* name;
  const char* redirect;
  const char* behaviour;
  const char* reason;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const UnwritableCase& row, std::ostream* out) {
  *out << row.name;
}

class UnwritableOutput : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, ExitsWithStatusOneAndSaysSo) {
  const UnwritableCase& row = GetParam();
  tp::RunOptions options;
  options.redirect = row.redirect;
  tp::PlatformRun run = tp::runDemoOn(tp::scenario({tp::platform(0, 1)}, row.behaviour), options);
  EXPECT_EQ(run.result.err,
            std::string("tandril-demo: cannot write standard output: ") + row.reason + "\n");
  EXPECT_TRUE(run.result.exitedNormally);
  EXPECT_EQ(run.result.exitStatus, 1);
  EXPECT_TRUE(tp::isClean(run.report));
}

INSTANTIATE_TEST_SUITE_P(
    AfterSuccessAndFailure, UnwritableOutput,
    ::testing::Values(
        UnwritableCase{"FullDiskAfterSuccess", ">/dev/full", "", "No space left on device"},
        UnwritableCase{"FullDiskAfterFailure", ">/dev/full", "build fail\n",
                       "No space left on device"},
        UnwritableCase{"ClosedAfterSuccess", ">&-", "", "Bad file descriptor"},
        UnwritableCase{"ClosedAfterFailure", ">&-", "build fail\n", "Bad file descriptor"},
        // Only the failure message is printed: the platform enumeration fails first.
        UnwritableCase{"FullDiskMessageOnly", ">/dev/full", "fault clGetPlatformIDs 1 -1001\n",
                       "No space left on device"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& row) {
      return std::string(row.param.name);
    });

// A closed standard descriptor would be the lowest free one, so the next file opened, while the
// program's writes to it would still look like its own stream.
struct ClosedStreamCase {
  const char* name;
  const char* redirect;
  const char* behaviour;
  std::string out;
  std::string err;
  int exitStatus;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const ClosedStreamCase& row, std::ostream* out) {
  *out << row.name;
}

class ClosedAtStart : public ::testing::TestWithParam<ClosedStreamCase> {};

// The descriptor in a report's "file ... fd=N ..." line.
int descriptorOf(const std::string& file) {
  size_t at = file.find(" fd=");
  return at == std::string::npos ? -1 : std::atoi(file.c_str() + at + 4);
}

TEST_P(ClosedAtStart, TakesNoFileOfTheRuntime) {
  const ClosedStreamCase& row = GetParam();
  TempDir dir;
  // The platform opens it at the first call, as a runtime its kernel cache, and keeps it open.
  std::string held = dir.path() + "/cache";
  tp::RunOptions options;
  options.redirect = row.redirect;
  tp::PlatformRun run = tp::runDemoOn(
      tp::scenario({tp::platform(0, 1)}, "hold-file " + held + "\n" + row.behaviour), options);
  EXPECT_EQ(run.result.out, row.out);
  EXPECT_EQ(run.result.err, row.err);
  EXPECT_TRUE(run.result.exitedNormally);
  EXPECT_EQ(run.result.exitStatus, row.exitStatus);
  EXPECT_TRUE(tp::isClean(run.report));
  ASSERT_EQ(run.report.files.size(), 2U) << run.report.text;
  for (const std::string& file : run.report.files) {
    EXPECT_GT(descriptorOf(file), 2) << file;
  }
  EXPECT_EQ(run.report.files[1].substr(run.report.files[1].find(" size=")), " size=0");
  EXPECT_EQ(readFile(held), "");
}

const std::vector<tp::Platform> kOnePlatform{tp::platform(0, 1)};
const std::string kLostOutput = "tandril-demo: cannot write standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    EachStream, ClosedAtStart,
    ::testing::Values(
        ClosedStreamCase{"StandardOutput", ">&-", "", "", kLostOutput, 1},
        ClosedStreamCase{"StandardOutputAfterFailure", ">&-", "build fail\n", "", kLostOutput, 1},
        ClosedStreamCase{"StandardInput", "<&-", "", tp::listing(kOnePlatform) + tp::kRunTail, "",
                         0},
        ClosedStreamCase{"StandardError", "2>&-", "build fail\nbuild-log oops\n",
                         tp::listing(kOnePlatform) + tp::kRunHead + tp::buildFailure("oops"), "",
                         0}),
    [](const ::testing::TestParamInfo<ClosedStreamCase>& row) {
      return std::string(row.param.name);
    });

} // namespace

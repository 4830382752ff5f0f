// Standard output that cannot be written: the run still cleans up, and the exit status and one
// line on standard error say that its output was lost.
#include "harness.h"

#include <gtest/gtest.h>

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
  options.stdoutRedirect = row.redirect;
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

} // namespace

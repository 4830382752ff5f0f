// SPDX-License-Identifier: MIT
// Eight threads that each open their own Tandril, or list the platforms, in a process that has
// made no OpenCL call before. Without the serialised start-up every run failed: seven of eight
// constructions with "clGetDeviceIDs: Device not found.", and listings that disagreed or ended
// in a crash inside PoCL. Each run is a new process, so each meets PoCL's start-up afresh.
#include "process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
  const char* mode;
  int runs;
  const char* expected;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const Case& row, std::ostream* out) {
  *out << row.mode;
}

class Threads : public testing::TestWithParam<Case> {};

TEST_P(Threads, EveryRunFromAFreshProcessIsComplete) {
  TempDir dir;
  dir.writeFile("test_program.cl", projectKernel());
  Environment env = {{"OCL_ICD_VENDORS", writeVendors(dir, "vendors", {poclLibrary()})},
                     {"POCL_CACHE_DIR", poclCache(dir)}};
  for (int run = 1; run <= GetParam().runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunResult result = runProgram(TANDRIL_THREADS_CLIENT, dir.path(), env, {GetParam().mode});
    ASSERT_TRUE(result.exitedNormally) << result.err;
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(result.out, GetParam().expected);
    ASSERT_EQ(result.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    OnPoCL, Threads,
    testing::Values(Case{"objects", 10, "objects: 1600 of 1600 round trips\n"},
                    Case{"enumerate", 10, "enumerate: 8 of 8 threads agree\n"}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.mode); });

} // namespace

// SPDX-License-Identifier: MIT
// One write to standard output fails (or two), through the preloaded write-failure injector, and
// every call after it succeeds with errno changed: the line on standard error gives the first
// failed write's reason, not what a later call left in errno, and the run goes on to the end.
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

const std::vector<tp::Platform> kOnePlatform{tp::platform(0, 1)};

struct FailedWriteCase {
  const char* name;
  const char* behaviour;
  int call; // the failing one among the program's calls on standard output, counted from 1
  int error;
  const char* reason;
  std::string out;
  int again = 0; // a later call that fails too; 0: none
  int againError = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const FailedWriteCase& row, std::ostream* out) {
  *out << row.name;
}

class FailedWrite : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(FailedWrite, ReportsTheFailedWritesReason) {
  const FailedWriteCase& row = GetParam();
  tp::RunOptions options;
  options.environment["LD_PRELOAD"] = TANDRIL_FAILWRITE_LIBRARY;
  options.environment["TANDRIL_FAIL_WRITE"] = std::to_string(row.call);
  options.environment["TANDRIL_FAIL_WRITE_ERRNO"] = std::to_string(row.error);
  // Not a reason a write could have: a test that sees it knows where it came from.
  options.environment["TANDRIL_LATER_ERRNO"] = std::to_string(ENOENT);
  options.environment["TANDRIL_FAIL_AGAIN"] = std::to_string(row.again);
  options.environment["TANDRIL_FAIL_AGAIN_ERRNO"] = std::to_string(row.againError);
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(kOnePlatform, row.behaviour), options);
  EXPECT_EQ(run.result.out, row.out);
  EXPECT_EQ(run.result.err,
            std::string("tandril-demo: cannot write standard output: ") + row.reason + "\n");
  EXPECT_TRUE(run.result.exitedNormally);
  EXPECT_EQ(run.result.exitStatus, 1);
  EXPECT_TRUE(tp::isClean(run.report));
}

// whole without the first occurrence of part.
std::string without(const std::string& whole, const std::string& part) {
  std::string out = whole;
  out.erase(out.find(part), part.size());
  return out;
}

// A line is written with vprintf, fputc and fflush; a message with fputs and fflush. A failed
// call here writes nothing, and a failed fflush leaves its text for the next one.
const std::string kWholeRun = tp::listing(kOnePlatform) + tp::kRunTail;
const std::string kPlatformText = without(tp::platformLine(0, kOnePlatform[0]), "\n");

INSTANTIATE_TEST_SUITE_P(
    LaterCallsSucceed, FailedWrite,
    ::testing::Values(
        FailedWriteCase{"LineTextThenNewlineAndFlush", "", 4, EIO, "Input/output error",
                        without(kWholeRun, kPlatformText)},
        FailedWriteCase{"NewlineThenFlush", "", 2, EFBIG, "File too large", kWholeRun.substr(1)},
        FailedWriteCase{"FlushThenNextLines", "", 3, ENOSPC, "No space left on device", kWholeRun},
        // A failure that leaves no errno still fails the run, with the reason of a lost write.
        FailedWriteCase{"FlushWithoutErrno", "", 3, 0, "Input/output error", kWholeRun},
        // A second failure, for another reason, does not replace the first one's.
        FailedWriteCase{"FirstOfTwoFailedFlushes", "", 3, ENOSPC, "No space left on device",
                        kWholeRun, 6, EIO},
        FailedWriteCase{"MessageThenFlush", "fault clGetPlatformIDs 1 -1001\n", 1, EIO,
                        "Input/output error", ""},
        // Nothing on standard output follows; the text still goes out when the program exits.
        FailedWriteCase{"MessageFlush", "fault clGetPlatformIDs 1 -1001\n", 2, EFBIG,
                        "File too large", tp::statusMessage("clGetPlatformIDs: ", -1001)}),
    [](const ::testing::TestParamInfo<FailedWriteCase>& row) {
      return std::string(row.param.name);
    });

} // namespace

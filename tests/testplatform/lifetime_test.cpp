// SPDX-License-Identifier: MIT
// The wrapper in this process on the test platform: what it creates, waits for and releases.
#include "inprocess.h"
#include "tandril.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if defined(TANDRIL_ADDRESS_SANITIZER)
// A refused allocation answers NULL, as the C library's would, instead of ending the test.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

class OnTestPlatform : public ::testing::Test {
protected:
  void SetUp() override {
    tp::configure("");
    ASSERT_EQ(tp::liveObjects(), 0U);
  }
};

// The label of the event that the last launch so far recorded, from the report.
std::string lastLaunchEvent() {
  std::vector<std::string> launches = tp::snapshot().callsOf("clEnqueueNDRangeKernel");
  if (launches.empty()) {
    return "";
  }
  const std::string& launch = launches.back();
  size_t at = launch.rfind("event=");
  return at == std::string::npos ? "" : launch.substr(at + 6);
}

// Runs `operation`, which must throw an FException record, and returns its message and code.
template <class Operation> std::pair<std::string, int64_t> failureOf(Operation operation) {
  try {
    operation();
  } catch (FException* record) {
    std::pair<std::string, int64_t> out{record->message, record->code};
    delete record;
    return out;
  }
  ADD_FAILURE() << "no FException was thrown";
  return {"", 0};
}

TEST_F(OnTestPlatform, SecondReleaseAndTheDestructorMakeNoCall) {
  auto* wrapper = new Tandril(0, 0);
  char data[10] = {};
  wrapper->writeMemory(0, data, 10);
  wrapper->startKernel(0, 10, 5);
  wrapper->waitForAll();
  wrapper->release();
  EXPECT_EQ(tp::liveObjects(), 0U);
  size_t calls = tp::callCount();
  wrapper->release();
  delete wrapper;
  EXPECT_EQ(tp::callCount(), calls);
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

TEST_F(OnTestPlatform, FreshMemoryReadsBackAsZeroBytes) {
  // The platform's buffers start out as 0xcd: zeros mean the fill ran before the read.
  Tandril wrapper(0, 0);
  unsigned char data[10];
  std::memset(data, 0x55, sizeof data);
  wrapper.readMemory(0, data, 10);
  EXPECT_EQ(std::vector<unsigned char>(data, data + 10), std::vector<unsigned char>(10, 0));
}

TEST_F(OnTestPlatform, WaitForAllWaitsForTheLatestLaunchOfASlotOnly) {
  Tandril wrapper(0, 0);
  wrapper.startKernel(0, 10, 5);
  std::string first = lastLaunchEvent();
  size_t before = tp::snapshot().calls.size();
  wrapper.startKernel(0, 10, 5);
  std::string second = lastLaunchEvent();
  ASSERT_NE(first, second);
  // Recording the new event let go of the one it replaced.
  std::vector<std::string> calls = tp::callsSince(before);
  EXPECT_EQ(calls.size(), 2U);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "clReleaseEvent " + first + " -> 0"),
            calls.end());
  before = tp::snapshot().calls.size();
  wrapper.waitForAll();
  EXPECT_EQ(tp::callsSince(before),
            std::vector<std::string>{"clWaitForEvents count=1 events=[" + second + "] -> 0"});
}

// The wait list ("NULL" or "[event#n]") of each call of `function` among the calls made since
// `from` calls had been reported.
std::vector<std::string> waitsSince(size_t from, const std::string& function) {
  std::vector<std::string> out;
  for (const std::string& call : tp::callsSince(from, function)) {
    size_t at = call.find(" waits=") + 7;
    out.push_back(call.substr(at, call.find(' ', at) - at));
  }
  return out;
}

TEST_F(OnTestPlatform, EveryCommandOnASlotWaitsForTheSlotsLatestLaunch) {
  Tandril wrapper(0, 0);
  size_t before = tp::snapshot().calls.size();
  wrapper.writeMemory(0, "AAAAAAAAAA", 10);
  wrapper.startKernel(0, 10, 5);
  std::string first = lastLaunchEvent();
  // Overwrites what the first launch produced, then launches again on the new bytes.
  wrapper.writeMemory(0, "BBBBBBBBBB", 10);
  wrapper.startKernel(0, 10, 5);
  std::string second = lastLaunchEvent();
  char data[11] = {};
  wrapper.readMemory(0, data, 10);
  EXPECT_STREQ(data, "BCDEFBCDEF");
  const std::vector<std::string> noneThenFirst{"NULL", "[" + first + "]"};
  EXPECT_EQ(waitsSince(before, "clEnqueueWriteBuffer"), noneThenFirst);
  EXPECT_EQ(waitsSince(before, "clEnqueueNDRangeKernel"), noneThenFirst);
  EXPECT_EQ(waitsSince(before, "clEnqueueReadBuffer"),
            std::vector<std::string>{"[" + second + "]"});
}

TEST_F(OnTestPlatform, AfterReleaseEverySlotIsInvalidAndNothingIsCalled) {
  Tandril wrapper(0, 0);
  wrapper.startKernel(0, 10, 5);
  wrapper.release();
  size_t calls = tp::callCount();
  char data[10] = {};
  EXPECT_EQ(
      failureOf([&] { wrapper.writeMemory(0, data, 10); }),
      std::make_pair(std::string("Tandril::writeMemory: Invalid memory object id: 0"), int64_t{0}));
  EXPECT_EQ(
      failureOf([&] { wrapper.readMemory(0, data, 10); }),
      std::make_pair(std::string("Tandril::readMemory: Invalid memory object id: 0"), int64_t{0}));
  EXPECT_EQ(
      failureOf([&] { wrapper.startKernel(0, 10, 5); }),
      std::make_pair(std::string("Tandril::startKernel: Invalid memory object id: 0"), int64_t{0}));
  wrapper.waitForAll();
  EXPECT_EQ(tp::callCount(), calls);
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

TEST_F(OnTestPlatform, FailedLaunchLeavesTheSlotAsItWas) {
  Tandril wrapper(0, 0);
  // On an empty slot: the platform refuses 10 work-items in groups of 4.
  EXPECT_EQ(failureOf([&] { wrapper.startKernel(0, 10, 4); }),
            std::make_pair(std::string("Tandril::startKernel: Error code: -54"), int64_t{-54}));
  size_t calls = tp::callCount();
  wrapper.waitForAll();
  EXPECT_EQ(tp::callCount(), calls) << "waitForAll waited on a slot that holds no event";

  // On a slot that holds an event: it still holds that one, unreleased.
  wrapper.startKernel(0, 10, 5);
  std::string recorded = lastLaunchEvent();
  size_t live = tp::liveObjects();
  tp::configure("fault clEnqueueNDRangeKernel 1 -5\n");
  EXPECT_EQ(failureOf([&] { wrapper.startKernel(0, 10, 5); }),
            std::make_pair(std::string("Tandril::startKernel: Out of resources."), int64_t{-5}));
  EXPECT_EQ(tp::liveObjects(), live);
  size_t before = tp::snapshot().calls.size();
  wrapper.waitForAll();
  EXPECT_EQ(tp::callsSince(before),
            std::vector<std::string>{"clWaitForEvents count=1 events=[" + recorded + "] -> 0"});
}

TEST_F(OnTestPlatform, ReleaseFinishesTheTeardownBeforeItThrowsAFailedWait) {
  tp::configure("launch-result error\n");
  auto* wrapper = new Tandril(0, 0);
  wrapper->startKernel(0, 10, 5);
  const auto failedWait =
      std::make_pair(tp::statusMessage("clWaitForEvents (waitForAll): ",
                                       CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
                     int64_t{CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST});
  EXPECT_EQ(failureOf([&] { wrapper->waitForAll(); }), failedWait);
  size_t liveAtThrow = 1;
  EXPECT_EQ(failureOf([&] {
              try {
                wrapper->release();
              } catch (FException*) {
                liveAtThrow = tp::liveObjects();
                throw;
              }
            }),
            failedWait);
  EXPECT_EQ(liveAtThrow, 0U);
  size_t calls = tp::callCount();
  delete wrapper;
  EXPECT_EQ(tp::callCount(), calls);
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

TEST_F(OnTestPlatform, DestructorSwallowsAFailedWaitAndPrintsNothing) {
  tp::configure("launch-result error\n");
  auto* wrapper = new Tandril(0, 0);
  wrapper->startKernel(0, 10, 5);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  delete wrapper; // a record escaping a destructor would end the process here
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

TEST_F(OnTestPlatform, MoveAssignmentSwallowsTheTargetsFailedWait) {
  tp::configure("launch-result error\n");
  Tandril target(0, 0);
  size_t oneObject = tp::liveObjects();
  target.startKernel(0, 10, 5);
  Tandril source(0, 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  target = std::move(source); // a record escaping the noexcept assignment would end the process
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(tp::liveObjects(), oneObject) << "the target's objects, its launch's event among them";
  target.release();
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

// Descriptors this process holds, the one that lists them included, as at every count.
size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

// Where memory is overcommitted without limit a buffer for a huge file could be had: a cap on the
// address space, far above what the test needs, refuses it everywhere. An address space smaller
// than the cap (32 bits) refuses it by itself, and rlim_t may not hold the cap there. The
// sanitizer's allocator refuses it by itself (told by __asan_default_options to answer NULL) and
// needs the address space for its shadow memory.
constexpr uint64_t kAddressSpaceCap = uint64_t{1} << 36;
constexpr bool kCapsTheAddressSpace =
    !kAddressSanitizer && kAddressSpaceCap <= std::numeric_limits<uintptr_t>::max();

class AddressSpaceCap {
public:
  AddressSpaceCap() {
    if (kCapsTheAddressSpace && getrlimit(RLIMIT_AS, &saved) == 0) {
      rlimit limit = saved;
      limit.rlim_cur = static_cast<rlim_t>(std::min<uint64_t>(saved.rlim_max, kAddressSpaceCap));
      capped = setrlimit(RLIMIT_AS, &limit) == 0;
    }
  }
  ~AddressSpaceCap() {
    if (capped) {
      setrlimit(RLIMIT_AS, &saved);
    }
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
  rlimit saved{};
  bool capped = false;
};

TEST_F(OnTestPlatform, ConstructionsLeaveNoDescriptorOpen) {
  delete new Tandril(0, 0); // whatever a first construction opens for good is open from here on
  // What stands at the kernel file's name instead of the project's kernel.
  enum class Stand { file, directory, fifo };
  struct Case {
    const char* name;
    const char* behaviour;
    const char* source;   // of the kernel file, for this case only; nullptr keeps the project's
    std::uintmax_t holes; // nonzero: the kernel file is that many bytes of holes instead
    const char* message;  // of every construction; nullptr: none fails
    Stand stand;
    bool only32Bit; // a case of the 32-bit data model, where size_t is 32 bits
  };
  const Case cases[] = {
      {"built", "", nullptr, 0, nullptr, Stand::file, false},
      {"failed build", "build fail\n", nullptr, 0, "Program build failed.", Stand::file, false},
      {"empty kernel file", "", "", 0, "Can't read file:", Stand::file, false},
      // 1 TiB: no buffer for it can be had, and the file is closed before that is reported.
      {"kernel file too large for memory", "", nullptr, std::uintmax_t{1} << 40,
       "Can't allocate memory for 'test_program.cl'.", Stand::file, false},
      // SIZE_MAX bytes: with its terminator one more than size_t holds, so no buffer at all.
      {"kernel file of SIZE_MAX bytes", "", nullptr, std::numeric_limits<uint32_t>::max(),
       "Can't allocate memory for 'test_program.cl'. Required amount: 4294967296 bytes.",
       Stand::file, true},
      // Opened, then refused as what it is: the descriptor is closed before that is reported.
      {"a directory", "", nullptr, 0, "Can't read file:", Stand::directory, false},
      {"a FIFO", "", nullptr, 0, "Can't read file:", Stand::fifo, false},
  };
  for (const Case& c : cases) {
    if (c.only32Bit && sizeof(size_t) > 4) {
      continue;
    }
    SCOPED_TRACE(c.name);
    tp::configure(c.behaviour);
    if (c.source != nullptr) {
      writeFile("test_program.cl", c.source);
    }
    if (c.holes != 0) {
      writeFile("test_program.cl", "");
      std::filesystem::resize_file("test_program.cl", c.holes);
    }
    if (c.stand != Stand::file) {
      ASSERT_TRUE(std::filesystem::remove("test_program.cl"));
      ASSERT_EQ(c.stand == Stand::directory ? mkdir("test_program.cl", 0700)
                                            : mkfifo("test_program.cl", 0600),
                0);
    }
    size_t before = openDescriptors();
    AddressSpaceCap cap;
    for (int i = 0; i < 8; ++i) {
      try {
        Tandril wrapper(0, 0);
        EXPECT_EQ(c.message, nullptr);
      } catch (FException* failure) {
        EXPECT_NE(c.message, nullptr);
        EXPECT_EQ(std::string(failure->message).rfind(c.message != nullptr ? c.message : "", 0), 0U)
            << failure->message;
        delete failure;
      }
    }
    EXPECT_EQ(openDescriptors(), before);
    std::filesystem::remove("test_program.cl");
    writeFile("test_program.cl", projectKernel());
  }
  EXPECT_EQ(tp::liveObjects(), 0U);
}

// A client started with standard input closed: the kernel file is opened as descriptor 0, which
// is as good as any other, and closed again.
TEST_F(OnTestPlatform, ConstructionWithStandardInputClosedLoadsTheKernel) {
  delete new Tandril(0, 0); // whatever a first construction opens for good is open from here on
  int input = dup(0);       // -1 where the test itself was started without it
  if (input >= 0) {
    ASSERT_EQ(close(0), 0);
  }
  std::string failure;
  try {
    Tandril wrapper(0, 0);
  } catch (FException* record) {
    failure = record->message;
    delete record;
  }
  bool stillClosed = fcntl(0, F_GETFD) == -1;
  if (input >= 0) {
    ASSERT_EQ(dup2(input, 0), 0);
    close(input);
  }
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(stillClosed) << "descriptor 0 is left open";
  EXPECT_EQ(tp::liveObjects(), 0U);
}

// A construction that fails at any step leaves no OpenCL object behind and throws its record.
struct ConstructionCase {
  const char* name;
  const char* behaviour;
  uint32_t platformId;
  int32_t deviceId;
  std::string message;
  int64_t code;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const ConstructionCase& row, std::ostream* out) {
  *out << row.name;
}

class FailedConstruction : public OnTestPlatform,
                           public ::testing::WithParamInterface<ConstructionCase> {};

TEST_P(FailedConstruction, LeavesNothingLive) {
  const ConstructionCase& row = GetParam();
  tp::configure(row.behaviour);
  EXPECT_EQ(failureOf([&] { Tandril wrapper(row.platformId, row.deviceId); }),
            std::make_pair(row.message, row.code));
  EXPECT_EQ(tp::liveObjects(), 0U);
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, FailedConstruction,
    ::testing::Values(
        ConstructionCase{"PlatformIds", "fault clGetPlatformIDs 1 -1001\n", 0, 0,
                         "clGetPlatformIDs: Error code: -1001", -1001},
        ConstructionCase{"PlatformIndex", "", 1, 0, "Tandril: Invalid platform id: 1", 0},
        ConstructionCase{"DeviceIds", "fault clGetDeviceIDs 1 -1\n", 0, 0,
                         "clGetDeviceIDs: Device not found.", -1},
        ConstructionCase{"DeviceIndex", "", 0, 1, "Tandril: Invalid device id: 1", 0},
        ConstructionCase{"NegativeDeviceIndex", "", 0, -1, "Tandril: Invalid device id: -1", 0},
        ConstructionCase{"Context", "fault clCreateContext 1 -6\n", 0, 0,
                         "clCreateContext: The host is out of memory.", -6},
        ConstructionCase{"Queue", "fault clCreateCommandQueue 1 -35\n", 0, 0,
                         "clCreateCommandQueue: Invalid queue properties.", -35},
        ConstructionCase{"Program", "fault clCreateProgramWithSource 1 -5\n", 0, 0,
                         "clCreateProgramWithSource: Out of resources.", -5},
        ConstructionCase{"Build", "build fail\nbuild-log oops\n", 0, 0, tp::buildFailure("oops"),
                         0},
        ConstructionCase{"Buffer", "fault clCreateBuffer 1 -61\n", 0, 0,
                         "clCreateBuffer: Invalid buffer size.", -61},
        ConstructionCase{"Fill", "fault clEnqueueFillBuffer 1 -38\n", 0, 0,
                         "clEnqueueFillBuffer: Invalid mem object.", -38},
        ConstructionCase{"FillWait", "fault clWaitForEvents 1 -14\n", 0, 0,
                         tp::statusMessage("clWaitForEvents (fill): ", -14), -14},
        ConstructionCase{"Kernel", "kernels\n", 0, 0, "clCreateKernel: Invalid kernel name.", -46},
        ConstructionCase{"BufferArgument", "fault clSetKernelArg 1 -50\n", 0, 0,
                         "clSetKernelArg: Invalid argument value.", -50},
        ConstructionCase{"SizeArgument", "fault clSetKernelArg 2 -49\n", 0, 0,
                         "clSetKernelArg: Invalid argument index.", -49}),
    [](const ::testing::TestParamInfo<ConstructionCase>& row) {
      return std::string(row.param.name);
    });

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tp::enterTestPlatform(tp::scenario({tp::platform(0, 1)}));
  return RUN_ALL_TESTS();
}

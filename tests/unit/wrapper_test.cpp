// SPDX-License-Identifier: MIT
// The wrapper in-process on PoCL, run from a folder of its own that holds the project's kernel.
#include "process.h"
#include "tandril.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs the wrapper on PoCL and checks the data it returns and the exact message and code of each
// refusal. main prepares a private folder with the kernel, the loader's vendor list and PoCL's
// cache, and enters it before any test runs. The fixture then opens a fresh Tandril for each of
// its tests, so none sees another's memory or pending launches. Expected errors pass through
// failureOf, which turns the thrown record into a plain value. Many tests end with a read-back to
// show what the memory holds after the operations or refusals.
constexpr size_t kSize = 10;

// Holds a copy of the message, so it stays valid after the thrown record is deleted.
struct Failure {
  std::string message;
  int64_t code;
};

// Runs action and returns the record it throws, taking ownership of it.
template <typename Action> Failure failureOf(Action action) {
  try {
    action();
  } catch (FException* failure) {
    Failure copy{failure->message, failure->code};
    delete failure;
    return copy;
  }
  // Marks the test as failed but lets it go on, so a value still has to be returned.
  ADD_FAILURE() << "nothing was thrown";
  return {"", 0};
}

class WrapperTest : public testing::Test {
protected:
  void SetUp() override { tandril = std::make_unique<Tandril>(0, 0); }

  std::string readBack() {
    // Filled with 0xff so that a read that copied nothing cannot pass for zeroed memory.
    std::string bytes(kSize, '\xff');
    tandril->readMemory(0, bytes.data(), kSize);
    return bytes;
  }

  std::unique_ptr<Tandril> tandril;
};

TEST_F(WrapperTest, MemoryReadsBackAsZeroBytesAfterConstruction) {
  EXPECT_EQ(readBack(), std::string(kSize, '\0'));
}

TEST_F(WrapperTest, TransferBeyondTheMemoryObjectIsInvalidValue) {
  char data[kSize + 1] = "AAAAAAAAAA";
  // The host array has 11 bytes including the terminator, so only the 10-byte memory object is
  // exceeded.
  Failure write = failureOf([&] { tandril->writeMemory(0, data, kSize + 1); });
  EXPECT_EQ(write.message, "clEnqueueWriteBuffer: Invalid value.");
  EXPECT_EQ(write.code, -30);
  Failure read = failureOf([&] { tandril->readMemory(0, data, kSize + 1); });
  EXPECT_EQ(read.message, "clEnqueueReadBuffer: Invalid value.");
  EXPECT_EQ(read.code, -30);
  EXPECT_STREQ(data, "AAAAAAAAAA");
  EXPECT_EQ(readBack(), std::string(kSize, '\0'));
}

TEST_F(WrapperTest, RangeNotAMultipleOfTheGroupIsRefusedAndRecordsNothing) {
  Failure launch = failureOf([&] { tandril->startKernel(0, 10, 4); });
  // Status -54 has no text of its own in the wrapper, so its number appears in the message.
  EXPECT_EQ(launch.message, "Tandril::startKernel: Error code: -54");
  EXPECT_EQ(launch.code, -54);
  // The refused launch must leave nothing behind to wait for; this returns and the memory is still
  // zero.
  tandril->waitForAll();
  EXPECT_EQ(readBack(), std::string(kSize, '\0'));
}

TEST_F(WrapperTest, SlotOneIsRejectedByEveryOperation) {
  char data[kSize] = {'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'};
  Failure write = failureOf([&] { tandril->writeMemory(1, data, kSize); });
  Failure read = failureOf([&] { tandril->readMemory(1, data, kSize); });
  Failure launch = failureOf([&] { tandril->startKernel(1, 10, 5); });
  EXPECT_EQ(write.message, "Tandril::writeMemory: Invalid memory object id: 1");
  EXPECT_EQ(read.message, "Tandril::readMemory: Invalid memory object id: 1");
  EXPECT_EQ(launch.message, "Tandril::startKernel: Invalid memory object id: 1");
  EXPECT_EQ(write.code, 0);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(launch.code, 0);
  // The array has no terminator, so the length is given. The 'Z's show that the refused read wrote
  // nothing to it.
  EXPECT_EQ(std::string(data, kSize), std::string(kSize, 'Z'));
  tandril->waitForAll();
  EXPECT_EQ(readBack(), std::string(kSize, '\0'));
}

TEST_F(WrapperTest, WaitForAllWithoutLaunchAndAfterEachOfTwoLaunches) {
  tandril->waitForAll();
  tandril->writeMemory(0, "AAAAAAAAAA", kSize);
  tandril->startKernel(0, 10, 5);
  tandril->waitForAll();
  // Waiting again once everything has finished must be harmless.
  tandril->waitForAll();
  EXPECT_EQ(readBack(), "ABCDEABCDE");
  tandril->startKernel(0, 10, 5);
  tandril->waitForAll();
  // The second launch works on the first one's result: ABCDE plus 0, 1, 2, 3, 4 gives ACEGI.
  EXPECT_EQ(readBack(), "ACEGIACEGI");
}

// On an out-of-order queue only the slot's wait lists keep a second launch from overlapping the
// first and a read from overtaking them; a race shows in a few runs out of a hundred.
TEST_F(WrapperTest, TwoLaunchesOnASlotRunInOrderBeforeTheRead) {
  constexpr int kRepetitions = 300;
  int wrong = 0;
  std::string firstWrong;
  for (int i = 0; i < kRepetitions; ++i) {
    tandril->writeMemory(0, "AAAAAAAAAA", kSize);
    tandril->startKernel(0, 10, 5);
    tandril->startKernel(0, 10, 5);
    // Every other time the read alone has to wait.
    if (i % 2 == 0) {
      tandril->waitForAll();
    }
    std::string bytes = readBack();
    // The counter is raised only for a wrong result and is still 0 at the first, so firstWrong
    // keeps the earliest one.
    if (bytes != "ACEGIACEGI" && wrong++ == 0) {
      firstWrong = bytes;
    }
  }
  EXPECT_EQ(wrong, 0) << "first wrong result: " << firstWrong;
}

TEST(WrapperConstruction, IndicesOutOfRangeAreRejected) {
  struct Case {
    uint32_t platformId;
    int32_t deviceId;
    const char* message;
  };
  const Case cases[] = {
      {1, 0, "Tandril: Invalid platform id: 1"},
      {4294967295U, 0, "Tandril: Invalid platform id: 4294967295"},
      {0, 1, "Tandril: Invalid device id: 1"},
      {0, -1, "Tandril: Invalid device id: -1"},
  };
  for (const Case& c : cases) {
    // The exception comes out of the constructor, so no object exists to be released.
    Failure failure = failureOf([&] { Tandril rejected(c.platformId, c.deviceId); });
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.code, 0);
  }
}

TEST(WrapperDiscovery, PlatformIndexAtTheCountIsRejected) {
  // The index 1 below is out of range only if there is exactly one platform, so the test stops
  // here otherwise.
  ASSERT_EQ(Tandril::getPlatforms().size(), 1U);
  EXPECT_EQ(Tandril::getDevices(0).size(), 1U);
  Failure failure = failureOf([] { Tandril::getDevices(1); });
  EXPECT_EQ(failure.message, "Tandril::getDevices: Invalid platform index: 1");
  EXPECT_EQ(failure.code, 0);
}

} // namespace

// Only PoCL, and a working folder of this process's own. The kernel cache is the one the
// environment names, if any (a root's ctest run gives its tests a fresh one, so the run's first
// build is cold and the rest reuse it: under qemu a build is seconds of emulated LLVM, which
// these tests of the wrapper's calls do not need again); else one of this process's own.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TempDir work;
  setenv("OCL_ICD_VENDORS", writeVendors(work, "vendors", {poclLibrary()}).c_str(), 1);
  setenv("POCL_CACHE_DIR", (work.path() + "/cache").c_str(), 0);
  work.writeFile("test_program.cl", projectKernel());
  if (chdir(work.path().c_str()) != 0) {
    return 1;
  }
  int result = RUN_ALL_TESTS();
  if (chdir("/") != 0) {
    return 1;
  }
  return result;
}

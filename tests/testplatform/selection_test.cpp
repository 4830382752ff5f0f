// SPDX-License-Identifier: MIT
// Opening a platform and a device other than the first: the wrapper in this process on a test
// platform of two platforms with two devices each.
#include "inprocess.h"
#include "tandril.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The handle a creating call of the report returned ("... -> queue#3").
std::string created(const std::string& call) {
  // The line must contain an arrow. The search runs from the end, so the result is found even if
  // the arguments hold one too.
  return call.substr(call.rfind("-> ") + 3);
}

// Opens device deviceId of platform platformId; returns the object and the queue it made.
std::pair<Tandril, std::string> openWithQueue(uint32_t platformId, int32_t deviceId) {
  // The number of calls so far serves as a mark: callsSince then sees only what this construction
  // adds, not the queues of earlier objects.
  size_t before = tp::snapshot().calls.size();
  Tandril wrapper(platformId, deviceId);
  // at(0) throws if no queue was created, where plain indexing would be undefined.
  return {std::move(wrapper), created(tp::callsSince(before, "clCreateCommandQueue").at(0))};
}

// One round trip; the kernel's result and the queue its write went to.
std::pair<std::string, std::string> roundTrip(Tandril& wrapper) {
  size_t before = tp::snapshot().calls.size();
  char data[11] = "AAAAAAAAAA";
  wrapper.writeMemory(0, data, 10);
  // Ten items in groups of five add 0 to 4 to the bytes of each group, so ten 'A's come back as
  // ABCDEABCDE.
  wrapper.startKernel(0, 10, 5);
  wrapper.waitForAll();
  wrapper.readMemory(0, data, 10);
  std::string write = tp::callsSince(before, "clEnqueueWriteBuffer").at(0);
  // Cuts the label out of the argument list, from "queue#" up to the next space.
  std::string queue = write.substr(write.find("queue#"));
  return {data, queue.substr(0, queue.find(' '))};
}

// Id 0 is valid on an open object, so getting this message for it shows that the object no longer
// holds any memory.
std::string invalidSlot(const std::string& operation) {
  return "Tandril::" + operation + ": Invalid memory object id: 0";
}

// Code 0 marks an error raised by the wrapper's own checks, not an OpenCL status. The thrown
// record is on the heap and is deleted here once its message is copied. If nothing is thrown, the
// returned sentence makes the caller's comparison fail.
template <class Operation> std::string failureOf(Operation operation) {
  try {
    operation();
  } catch (FException* record) {
    std::string message = record->message;
    EXPECT_EQ(record->code, 0);
    delete record;
    return message;
  }
  return "nothing was thrown";
}

TEST(Selection, ContextAndQueueAreOnTheChosenDeviceOfTheChosenPlatform) {
  for (uint32_t platformId = 0; platformId < 2; ++platformId) {
    for (int32_t deviceId = 0; deviceId < 2; ++deviceId) {
      std::string device = "device#" + std::to_string(platformId) + "." + std::to_string(deviceId);
      SCOPED_TRACE(device);
      size_t before = tp::snapshot().calls.size();
      {
        // Opened and closed at once: only the calls of its making and its release count.
        Tandril wrapper(platformId, deviceId);
      }
      std::vector<std::string> enumerations = tp::callsSince(before, "clGetDeviceIDs");
      ASSERT_EQ(enumerations.size(), 1U);
      // rfind with position 0 tests for a prefix. The space after the number keeps platform#1 from
      // matching a longer number such as platform#10.
      EXPECT_EQ(
          enumerations[0].rfind("clGetDeviceIDs platform#" + std::to_string(platformId) + " ", 0),
          0U)
          << enumerations[0];
      std::vector<std::string> contexts = tp::callsSince(before, "clCreateContext");
      ASSERT_EQ(contexts.size(), 1U);
      // With the brackets included, the match also proves that the context was made for this
      // device alone.
      EXPECT_NE(contexts[0].find(" devices=[" + device + "] "), std::string::npos) << contexts[0];
      std::vector<std::string> queues = tp::callsSince(before, "clCreateCommandQueue");
      ASSERT_EQ(queues.size(), 1U);
      EXPECT_NE(queues[0].find(" " + device + " "), std::string::npos) << queues[0];
      EXPECT_EQ(tp::liveObjects(), 0U);
    }
  }
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

TEST(Moves, ObjectsInAVectorKeepTheirDevicesThroughReallocation) {
  // No capacity is reserved, so growth has to relocate the objects already stored.
  std::vector<Tandril> wrappers;
  std::vector<std::string> queues;
  for (int32_t deviceId = 0; deviceId < 2; ++deviceId) {
    auto [wrapper, queue] = openWithQueue(0, deviceId);
    wrappers.push_back(std::move(wrapper));
    queues.push_back(queue);
  }
  wrappers.emplace_back(1, 1);
  // Only the first two objects are checked, as their queues were recorded. Writing to the recorded
  // queue shows that each kept its own device's handles.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(roundTrip(wrappers[i]), std::make_pair(std::string("ABCDEABCDE"), queues[i]));
  }
  wrappers.clear();
  EXPECT_EQ(tp::liveObjects(), 0U);
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

TEST(Moves, AssignmentReleasesTheTargetsObjectsFirst) {
  auto [target, targetQueue] = openWithQueue(0, 0);
  // Taken while only target is open, this is the number of OpenCL objects one wrapper holds.
  size_t oneObject = tp::liveObjects();
  auto [source, sourceQueue] = openWithQueue(1, 1);
  roundTrip(target);
  // The finished launch's event is still held by target, hence the extra one. The assignment has
  // to release it as well.
  ASSERT_EQ(tp::liveObjects(), (2 * oneObject) + 1) << "the launch's event";
  size_t before = tp::snapshot().calls.size();
  target = std::move(source);
  // Exactly one queue is released, the target's old one. The source's queue must survive, since
  // target uses it from here on.
  EXPECT_EQ(tp::callsSince(before, "clReleaseCommandQueue"),
            std::vector<std::string>{"clReleaseCommandQueue " + targetQueue + " -> 0"});
  EXPECT_EQ(tp::liveObjects(), oneObject);
  EXPECT_EQ(roundTrip(target), std::make_pair(std::string("ABCDEABCDE"), sourceQueue));
  // Going through a reference keeps the compiler from warning about a plain self-move.
  Tandril& same = target;
  target = std::move(same);
  EXPECT_EQ(roundTrip(target).first, "ABCDEABCDE") << "self-assignment kept the objects";
}

TEST(Moves, MovedFromObjectIsAsAfterRelease) {
  Tandril source(0, 1);
  Tandril target(std::move(source));
  // The moved-from object is used on purpose: it must behave as after release.
  // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  size_t calls = tp::callCount();
  char data[11] = "AAAAAAAAAA";
  EXPECT_EQ(failureOf([&] { source.writeMemory(0, data, 10); }), invalidSlot("writeMemory"));
  EXPECT_EQ(failureOf([&] { source.readMemory(0, data, 10); }), invalidSlot("readMemory"));
  EXPECT_EQ(failureOf([&] { source.startKernel(0, 10, 5); }), invalidSlot("startKernel"));
  // With nothing held, these two neither throw nor reach OpenCL, unlike the three operations
  // above.
  source.waitForAll();
  source.release();
  EXPECT_EQ(tp::callCount(), calls) << "the moved-from object made an OpenCL call";
  // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_EQ(roundTrip(target).first, "ABCDEABCDE");
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Two by two gives four distinct pairs, so mixing up the platform and device index would be
  // noticed.
  tp::enterTestPlatform(tp::scenario({tp::platform(0, 2), tp::platform(1, 2)}));
  return RUN_ALL_TESTS();
}

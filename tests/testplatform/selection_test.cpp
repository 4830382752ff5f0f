// Opening a platform and a device other than the first: the wrapper in this process on a test
// platform of two platforms with two devices each.
#include "inprocess.h"
#include "tandril.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Selection, ContextAndQueueAreOnTheChosenDeviceOfTheChosenPlatform) {
  for (uint32_t platformId = 0; platformId < 2; ++platformId) {
    for (int32_t deviceId = 0; deviceId < 2; ++deviceId) {
      std::string device = "device#" + std::to_string(platformId) + "." + std::to_string(deviceId);
      SCOPED_TRACE(device);
      size_t before = tp::snapshot().calls.size();
      { Tandril wrapper(platformId, deviceId); }
      std::vector<std::string> enumerations = tp::callsSince(before, "clGetDeviceIDs");
      ASSERT_EQ(enumerations.size(), 1U);
      EXPECT_EQ(
          enumerations[0].rfind("clGetDeviceIDs platform#" + std::to_string(platformId) + " ", 0),
          0U)
          << enumerations[0];
      std::vector<std::string> contexts = tp::callsSince(before, "clCreateContext");
      ASSERT_EQ(contexts.size(), 1U);
      EXPECT_NE(contexts[0].find(" devices=[" + device + "] "), std::string::npos) << contexts[0];
      std::vector<std::string> queues = tp::callsSince(before, "clCreateCommandQueue");
      ASSERT_EQ(queues.size(), 1U);
      EXPECT_NE(queues[0].find(" " + device + " "), std::string::npos) << queues[0];
      EXPECT_EQ(tp::liveObjects(), 0U);
    }
  }
  EXPECT_TRUE(tp::isClean(tp::snapshot()));
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tp::enterTestPlatform(tp::scenario({tp::platform(0, 2), tp::platform(1, 2)}));
  return RUN_ALL_TESTS();
}

#include "tandril.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

FException* caught(const char* prefix, cl_int status) {
  try {
    throwStatusError(prefix, status);
  } catch (FException* failure) {
    return failure;
  }
  return nullptr;
}

struct Row {
  cl_int status;
  const char* text;
};

const Row kRows[] = {
    {-1, "Device not found."},
    {-2, "Device not available."},
    {-4, "Failure while allocating memory for buffer."},
    {-5, "Out of resources."},
    {-6, "The host is out of memory."},
    {-13, "Misaligned sub buffer offset."},
    {-14, "The execution status is error for one or more of the events in the wait list."},
    {-30, "Invalid value."},
    {-31, "Invalid device type."},
    {-32, "Invalid platform."},
    {-33, "Invalid device."},
    {-34, "Invalid context."},
    {-35, "Invalid queue properties."},
    {-36, "Invalid command queue."},
    {-37, "Invalid host pointer."},
    {-38, "Invalid mem object."},
    {-44, "Invalid program."},
    {-45, "Invalid program executable."},
    {-46, "Invalid kernel name."},
    {-47, "Invalid kernel definition."},
    {-48, "Invalid kernel."},
    {-49, "Invalid argument index."},
    {-50, "Invalid argument value."},
    {-57, "Invalid event wait list."},
    {-58, "Invalid event."},
    {-59, "Invalid operation."},
    {-61, "Invalid buffer size."},
    {-64, "Invalid property."},
};

class KnownStatus : public testing::TestWithParam<Row> {};

TEST_P(KnownStatus, PrefixThenTextWithStatusAsCode) {
  FException* failure = caught("clCreateBuffer: ", GetParam().status);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(std::string(failure->message), std::string("clCreateBuffer: ") + GetParam().text);
  EXPECT_EQ(failure->code, GetParam().status);
  delete failure;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, KnownStatus, testing::ValuesIn(kRows));

class UnknownStatus : public testing::TestWithParam<cl_int> {};

TEST_P(UnknownStatus, ErrorCodeWithNumberAndCodeZero) {
  FException* failure = caught("clGetPlatformIDs: ", GetParam());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(std::string(failure->message),
            "clGetPlatformIDs: Error code: " + std::to_string(GetParam()));
  EXPECT_EQ(failure->code, 0);
  delete failure;
}

// Gaps between listed statuses, the ends of the table, success, positives and extensions.
INSTANTIATE_TEST_SUITE_P(DefaultRow, UnknownStatus,
                         testing::Values(0, 1, 2147483647, -3, -7, -8, -9, -10, -11, -12, -15, -29,
                                         -39, -43, -51, -54, -56, -60, -62, -63, -65, -1001, -9999,
                                         -2147483647 - 1));

TEST(StatusPrefix, EmptyPrefixGivesBareText) {
  FException* failure = caught("", CL_DEVICE_NOT_FOUND);
  EXPECT_STREQ(failure->message, "Device not found.");
  delete failure;
}

TEST(StatusPrefix, PercentInPrefixIsCopiedNotInterpreted) {
  FException* known = caught("100%s %d %n: ", CL_INVALID_VALUE);
  EXPECT_STREQ(known->message, "100%s %d %n: Invalid value.");
  delete known;
  FException* unknown = caught("%s%s: ", -11);
  EXPECT_STREQ(unknown->message, "%s%s: Error code: -11");
  delete unknown;
}

TEST(FExceptionFormat, FormatsArgumentsWithCodeZero) {
  FException failure("Tandril: Invalid device id: %d", 3);
  EXPECT_STREQ(failure.message, "Tandril: Invalid device id: 3");
  EXPECT_EQ(failure.code, 0);
  FException withCode(-5, "%sOut of resources.", "x: ");
  EXPECT_STREQ(withCode.message, "x: Out of resources.");
  EXPECT_EQ(withCode.code, -5);
}

TEST(FExceptionFormat, LongTextIsCutToItsFirst4095Characters) {
  std::string exact(4095, 'e');
  FException whole("%s", exact.c_str());
  EXPECT_EQ(std::string(whole.message), exact);

  std::string longer = std::string(4000, 'a') + std::string(5000, 'b');
  // Guard bytes after the record show that nothing is written beyond it.
  alignas(FException) unsigned char storage[sizeof(FException) + 64];
  std::memset(storage, 0x5a, sizeof storage);
  auto* record = new (storage) FException(-30, "%s%s", "p: ", longer.c_str());
  EXPECT_EQ(std::string(record->message), ("p: " + longer).substr(0, 4095));
  EXPECT_EQ(record->code, -30);
  for (size_t i = sizeof(FException); i < sizeof storage; ++i) {
    ASSERT_EQ(storage[i], 0x5a);
  }
}

} // namespace

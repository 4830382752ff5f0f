// SPDX-License-Identifier: MIT
#include "tandril.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace {

// Checks how an OpenCL status becomes an FException with a readable message and the status as its
// code. throwStatusError throws a pointer to a heap record; this helper catches it and hands it to
// the test, which must delete it, or returns null if nothing was thrown. One parameterised suite
// takes statuses that have a text of their own from kRows, the other takes statuses that fall back
// to a numbered message. The remaining tests cover prefixes and the record's own formatting and
// length limit.
FException* caught(const char* prefix, cl_int status) {
  try {
    throwStatusError(prefix, status);
  } catch (FException* failure) {
    return failure;
  }
  return nullptr;
}

// Pairs a status with the exact text expected after the prefix. The name becomes part of the gtest
// test name, so it must be unique and hold only letters, digits and underscores.
struct Row {
  cl_int status;
  const char* name; // of the status in the OpenCL headers, which also names the test
  const char* text;
};

// The texts are spelled out here, so a change of wording in the wrapper fails a test. A status
// added to this table must not also stand in the DefaultRow list, which expects the numbered
// message.
const Row kRows[] = {
    {-1, "CL_DEVICE_NOT_FOUND", "Device not found."},
    {-2, "CL_DEVICE_NOT_AVAILABLE", "Device not available."},
    {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE", "Failure while allocating memory for buffer."},
    {-5, "CL_OUT_OF_RESOURCES", "Out of resources."},
    {-6, "CL_OUT_OF_HOST_MEMORY", "The host is out of memory."},
    {-13, "CL_MISALIGNED_SUB_BUFFER_OFFSET", "Misaligned sub buffer offset."},
    {-14, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
     "The execution status is error for one or more of the events in the wait list."},
    {-30, "CL_INVALID_VALUE", "Invalid value."},
    {-31, "CL_INVALID_DEVICE_TYPE", "Invalid device type."},
    {-32, "CL_INVALID_PLATFORM", "Invalid platform."},
    {-33, "CL_INVALID_DEVICE", "Invalid device."},
    {-34, "CL_INVALID_CONTEXT", "Invalid context."},
    {-35, "CL_INVALID_QUEUE_PROPERTIES", "Invalid queue properties."},
    {-36, "CL_INVALID_COMMAND_QUEUE", "Invalid command queue."},
    {-37, "CL_INVALID_HOST_PTR", "Invalid host pointer."},
    {-38, "CL_INVALID_MEM_OBJECT", "Invalid mem object."},
    {-44, "CL_INVALID_PROGRAM", "Invalid program."},
    {-45, "CL_INVALID_PROGRAM_EXECUTABLE", "Invalid program executable."},
    {-46, "CL_INVALID_KERNEL_NAME", "Invalid kernel name."},
    {-47, "CL_INVALID_KERNEL_DEFINITION", "Invalid kernel definition."},
    {-48, "CL_INVALID_KERNEL", "Invalid kernel."},
    {-49, "CL_INVALID_ARG_INDEX", "Invalid argument index."},
    {-50, "CL_INVALID_ARG_VALUE", "Invalid argument value."},
    {-57, "CL_INVALID_EVENT_WAIT_LIST", "Invalid event wait list."},
    {-58, "CL_INVALID_EVENT", "Invalid event."},
    {-59, "CL_INVALID_OPERATION", "Invalid operation."},
    {-61, "CL_INVALID_BUFFER_SIZE", "Invalid buffer size."},
    {-64, "CL_INVALID_PROPERTY", "Invalid property."},
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name << " (" << row.status << ")";
}

class KnownStatus : public testing::TestWithParam<Row> {};

TEST_P(KnownStatus, PrefixThenTextWithStatusAsCode) {
  FException* failure = caught("clCreateBuffer: ", GetParam().status);
  // An ASSERT, because the lines below dereference the record.
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(std::string(failure->message), std::string("clCreateBuffer: ") + GetParam().text);
  EXPECT_EQ(failure->code, GetParam().status);
  delete failure;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, KnownStatus, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) {
                           // Without this generator gtest would number the tests, and a failure
                           // would not name its status.
                           return std::string(row.param.name);
                         });

class UnknownStatus : public testing::TestWithParam<cl_int> {};

TEST_P(UnknownStatus, ErrorCodeWithNumberAndTheStatusAsCode) {
  FException* failure = caught("clGetPlatformIDs: ", GetParam());
  ASSERT_NE(failure, nullptr);
  // For -11 the message is "clGetPlatformIDs: Error code: -11".
  EXPECT_EQ(std::string(failure->message),
            "clGetPlatformIDs: Error code: " + std::to_string(GetParam()));
  EXPECT_EQ(failure->code, GetParam());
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
  // Were the prefix used as a format string, %s and %d would read arguments that do not exist and
  // %n would write through one.
  FException* known = caught("100%s %d %n: ", CL_INVALID_VALUE);
  EXPECT_STREQ(known->message, "100%s %d %n: Invalid value.");
  delete known;
  // Repeats the check with an unlisted status, where a number has to be formatted behind the
  // prefix.
  FException* unknown = caught("%s%s: ", -11);
  EXPECT_STREQ(unknown->message, "%s%s: Error code: -11");
  delete unknown;
}

TEST(FExceptionFormat, FormatsArgumentsWithCodeZero) {
  FException failure("Tandril: Invalid device id: %d", 3);
  EXPECT_STREQ(failure.message, "Tandril: Invalid device id: 3");
  EXPECT_EQ(failure.code, 0);
  // A leading number selects the form that sets the code; the form above starts with the format
  // and leaves the code at 0.
  FException withCode(-5, "%sOut of resources.", "x: ");
  EXPECT_STREQ(withCode.message, "x: Out of resources.");
  EXPECT_EQ(withCode.code, -5);
}

TEST(FExceptionFormat, LongTextIsCutToItsFirst4095Characters) {
  // The longest text that is kept whole: 4095 characters, with the terminator making 4096.
  std::string exact(4095, 'e');
  FException whole("%s", exact.c_str());
  EXPECT_EQ(std::string(whole.message), exact);

  // The prefix and the 'a's take 3 + 4000 = 4003 characters, so the cut falls inside the 'b's and
  // keeps 92 of them.
  std::string longer = std::string(4000, 'a') + std::string(5000, 'b');
  // Guard bytes after the record show that nothing is written beyond it.
  alignas(FException) unsigned char storage[sizeof(FException) + 64];
  std::memset(storage, 0x5a, sizeof storage);
  // Built inside storage so that the 64 bytes behind it can be inspected. It is not a heap record
  // and must not be deleted.
  auto* record = new (storage) FException(-30, "%s%s", "p: ", longer.c_str());
  EXPECT_EQ(std::string(record->message), ("p: " + longer).substr(0, 4095));
  EXPECT_EQ(record->code, -30);
  // Starts at the first byte after the record; a changed value there would mean that the long text
  // ran over its end.
  for (size_t i = sizeof(FException); i < sizeof storage; ++i) {
    ASSERT_EQ(storage[i], 0x5a);
  }
}

} // namespace

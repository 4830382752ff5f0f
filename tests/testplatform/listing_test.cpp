// SPDX-License-Identifier: MIT
// The listing's limits and texts through the real tandril-demo on the test platform.
#include "harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using tp::Platform;

// No call mentions `text` (a handle, or a function and its first argument).
void expectNoCallOn(const tp::Report& report, const std::string& text) {
  for (const std::string& call : report.calls) {
    EXPECT_EQ(call.find(text), std::string::npos) << call;
  }
}

TEST(Listing, TwelvePlatformsListTheFirstTen) {
  std::vector<Platform> platforms;
  platforms.reserve(12);
  for (size_t i = 0; i < 12; ++i) {
    platforms.push_back(tp::platform(i, 1));
  }
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(platforms));
  platforms.resize(10);
  tp::expectRun(run, tp::listing(platforms) + tp::kRunTail);
  expectNoCallOn(run.report, "platform#10");
  expectNoCallOn(run.report, "device#10.");
}

TEST(Listing, TwentyFiveDevicesListTheFirstTwenty) {
  std::vector<Platform> platforms{tp::platform(0, 25)};
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(platforms));
  platforms[0].devices.resize(20);
  tp::expectRun(run, tp::listing(platforms) + tp::kRunTail);
  expectNoCallOn(run.report, "device#0.20");
}

TEST(Listing, EmptyTextsLeaveTheirSeparators) {
  std::vector<Platform> platforms{{"", "", {{"", "", 0}}}};
  tp::expectRun(tp::runDemoOn(tp::scenario(platforms)),
                "\nPlatform 0:  [Version: ]\n - Device 0:  -  (Vendor ID: 0)\n\n" +
                    std::string(tp::kRunTail));
}

TEST(Listing, TwoPlatformsListTheirOwnDevices) {
  std::vector<Platform> platforms{tp::platform(0, 2), tp::platform(1, 3)};
  tp::expectRun(tp::runDemoOn(tp::scenario(platforms)), tp::listing(platforms) + tp::kRunTail);
}

// Texts the program must print whole and unchanged.
struct TextCase {
  const char* name;
  // cppcheck-suppress unusedStructMember ; read through GetParam()
  std::vector<Platform> platforms;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const TextCase& row, std::ostream* out) {
  *out << row.name;
}

class ListingTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ListingTexts, ArePrintedAsTheyCome) {
  const std::vector<Platform>& platforms = GetParam().platforms;
  tp::expectRun(tp::runDemoOn(tp::scenario(platforms)), tp::listing(platforms) + tp::kRunTail);
}

const std::string kLongest(4095, 'x'); // with its terminator, exactly the 4096-byte buffer

INSTANTIATE_TEST_SUITE_P(
    Edges, ListingTexts,
    ::testing::Values(
        TextCase{"Percent",
                 {{"%s%n 100% %d", "%%%", {{"%s%s%s%s", "%n%n", 37}, {"%", "50%", 38}}}}},
        TextCase{"LongestPlatformName", {{kLongest, "v", {tp::device(0, 0)}}}},
        TextCase{"LongestPlatformVersion", {{"p", kLongest, {tp::device(0, 0)}}}},
        TextCase{"LongestDeviceName", {{"p", "v", {{kLongest, "vendor", 1}}}}},
        TextCase{"LongestDeviceVendor", {{"p", "v", {{"device", kLongest, 1}}}}},
        TextCase{"VendorIdBounds", {{"p", "v", {{"low", "a", 0}, {"high", "b", 4294967295U}}}}},
        TextCase{"BlanksKept", {{" p ", "  v  ", {{" d ", " e ", 7}}}}}),
    [](const ::testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

// A text one byte too long for the buffer makes the query itself fail; nothing is cut.
struct TooLongCase {
  const char* name;
  std::vector<Platform> platforms;
  const char* query;
  bool inDevices; // the failure comes in the device listing, after the platform's line
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const TooLongCase& row, std::ostream* out) {
  *out << row.name;
}

class TooLongText : public ::testing::TestWithParam<TooLongCase> {};

TEST_P(TooLongText, IsAnInvalidValue) {
  const TooLongCase& row = GetParam();
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(row.platforms));
  std::string message = tp::statusMessage(std::string(row.query) + ": ", CL_INVALID_VALUE);
  tp::expectRun(run,
                row.inDevices ? "\n" + tp::platformLine(0, row.platforms[0]) + message : message);
  // The platform itself refused the 4096-byte buffer.
  std::vector<std::string> queries = run.report.callsOf(row.query);
  ASSERT_FALSE(queries.empty());
  EXPECT_NE(queries.back().find(" size=4096 "), std::string::npos) << queries.back();
  EXPECT_NE(queries.back().find("-> -30"), std::string::npos) << queries.back();
}

const std::string kTooLong(4096, 'y');

INSTANTIATE_TEST_SUITE_P(
    Edges, TooLongText,
    ::testing::Values(
        TooLongCase{
            "PlatformName", {{kTooLong, "v", {tp::device(0, 0)}}}, "clGetPlatformInfo", false},
        TooLongCase{
            "PlatformVersion", {{"p", kTooLong, {tp::device(0, 0)}}}, "clGetPlatformInfo", false},
        TooLongCase{"DeviceName", {{"p", "v", {{kTooLong, "vendor", 1}}}}, "clGetDeviceInfo", true},
        TooLongCase{
            "DeviceVendor", {{"p", "v", {{"device", kTooLong, 1}}}}, "clGetDeviceInfo", true}),
    [](const ::testing::TestParamInfo<TooLongCase>& row) { return std::string(row.param.name); });

// A runtime that fills the 4096-byte buffer with a text and no terminator: each text is the
// buffer's 4096 bytes, and nothing past it is read (AddressSanitizer's build sees that too).
TEST(Listing, TextsThatFillTheBufferWithoutATerminatorAreItsBytes) {
  auto full = [](char letter) { return std::string(4096, letter); };
  std::vector<Platform> platforms{
      {full('n') + "cut", full('v'), {{full('d') + "off", full('e'), 1}}}};
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(platforms, "long-texts cut\n"));
  tp::expectRun(run,
                tp::listing({{full('n'), full('v'), {{full('d'), full('e'), 1}}}}) + tp::kRunTail);
}

// The listing stops at the first platform whose devices cannot be enumerated: the blocks before
// it whole, its own line, the message, and no call on a later platform or on its devices.
struct EnumerationFailureCase {
  const char* name;
  std::vector<Platform> platforms;
  const char* behaviour;
  size_t failing; // the platform whose enumeration fails
  cl_int status;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const EnumerationFailureCase& row, std::ostream* out) {
  *out << row.name;
}

class FailedDeviceEnumeration : public ::testing::TestWithParam<EnumerationFailureCase> {};

TEST_P(FailedDeviceEnumeration, EndsTheListing) {
  const EnumerationFailureCase& row = GetParam();
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(row.platforms, row.behaviour));
  std::vector<Platform> before(row.platforms.begin(),
                               row.platforms.begin() + static_cast<std::ptrdiff_t>(row.failing));
  std::string listed =
      tp::listing(before) + tp::platformLine(row.failing, row.platforms[row.failing]);
  tp::expectRun(run, listed + tp::statusMessage("clGetDeviceIDs: ", row.status));
  expectNoCallOn(run.report, "device#" + std::to_string(row.failing) + ".");
  for (size_t later = row.failing + 1; later < row.platforms.size(); ++later) {
    expectNoCallOn(run.report, "clGetDeviceIDs platform#" + std::to_string(later));
    expectNoCallOn(run.report, "device#" + std::to_string(later) + ".");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, FailedDeviceEnumeration,
    ::testing::Values(EnumerationFailureCase{"FirstPlatformWithoutDevices",
                                             {tp::platform(0, 0), tp::platform(1, 1)},
                                             "",
                                             0,
                                             CL_DEVICE_NOT_FOUND},
                      EnumerationFailureCase{
                          "MiddlePlatformWithoutDevices",
                          {tp::platform(0, 1), tp::platform(1, 0), tp::platform(2, 1)},
                          "",
                          1,
                          CL_DEVICE_NOT_FOUND},
                      EnumerationFailureCase{"SecondPlatformsDevicesFail",
                                             {tp::platform(0, 2), tp::platform(1, 2)},
                                             "fault clGetDeviceIDs 2 -6\n",
                                             1,
                                             CL_OUT_OF_HOST_MEMORY}),
    [](const ::testing::TestParamInfo<EnumerationFailureCase>& row) {
      return std::string(row.param.name);
    });

} // namespace

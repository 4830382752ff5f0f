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

// The listing stops at the platform whose devices cannot be enumerated.
TEST(Listing, PlatformWithoutDevicesEndsTheListing) {
  std::vector<Platform> platforms{tp::platform(0, 1), tp::platform(1, 0), tp::platform(2, 1)};
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(platforms));
  tp::expectRun(run, "\n" + tp::platformLine(0, platforms[0]) +
                         tp::deviceLine(0, platforms[0].devices[0]) + "\n" +
                         tp::platformLine(1, platforms[1]) + "clGetDeviceIDs: Device not found.");
  expectNoCallOn(run.report, "clGetDeviceIDs platform#2");
}

TEST(Listing, FailureInTheSecondPlatformsDevicesAfterACompleteFirstBlock) {
  std::vector<Platform> platforms{tp::platform(0, 2), tp::platform(1, 2)};
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(platforms, "fault clGetDeviceIDs 2 -6\n"));
  tp::expectRun(
      run, "\n" + tp::platformLine(0, platforms[0]) + tp::deviceLine(0, platforms[0].devices[0]) +
               tp::deviceLine(1, platforms[0].devices[1]) + "\n" +
               tp::platformLine(1, platforms[1]) + "clGetDeviceIDs: The host is out of memory.");
  expectNoCallOn(run.report, "device#1.");
}

TEST(Listing, FirstPlatformWithoutDevicesIsTheWholeListing) {
  std::vector<Platform> platforms{tp::platform(0, 0), tp::platform(1, 1)};
  tp::expectRun(tp::runDemoOn(tp::scenario(platforms)),
                "\n" + tp::platformLine(0, platforms[0]) + "clGetDeviceIDs: Device not found.");
}

} // namespace

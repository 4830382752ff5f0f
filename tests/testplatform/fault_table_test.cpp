// SPDX-License-Identifier: MIT
// One failing OpenCL call at a time, at every call site that tandril-demo reaches on one platform
// with one device: the whole output, an empty standard error, exit status 0 and a clean
// lifetime report for each.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>

namespace {

// How far the run got when the call failed, which fixes what was printed before the message.
enum class Stage {
  Platforms, // in getPlatforms: the message alone
  Devices,   // in getDevices(0): the first line and the platform's line, then the message
  Run,       // in the constructor or the demonstration: everything up to the input line
  Teardown,  // in the destructor: the whole output of a successful run, and nothing more
};

struct FaultCase {
  // cppcheck-suppress unusedStructMember ; read through GetParam()
  const char* name;
  const char* function;
  int call;
  cl_int status;
  Stage stage;
  const char* prefix; // of the message; nullptr where the message is a failed build's
  const char* log;    // the failed build's log that the message carries
  const char* behaviour;
  // A function the program may still call after the failure, besides the releases.
  const char* mayFollow;
};

constexpr const char* kLog = "line 1: 100% wrong\n%s %d %n\n";

const FaultCase kCases[] = {
    // Listing: getPlatforms
    {"PlatformIds", "clGetPlatformIDs", 1, -1001, Stage::Platforms, "clGetPlatformIDs: ", nullptr,
     "", nullptr},
    {"PlatformName", "clGetPlatformInfo", 1, CL_INVALID_VALUE, Stage::Platforms,
     "clGetPlatformInfo: ", nullptr, "", nullptr},
    {"PlatformVersion", "clGetPlatformInfo", 2, CL_OUT_OF_HOST_MEMORY, Stage::Platforms,
     "clGetPlatformInfo: ", nullptr, "", nullptr},
    // Listing: getDevices(0)
    {"DevicesPlatformIds", "clGetPlatformIDs", 2, CL_OUT_OF_RESOURCES, Stage::Devices,
     "clGetPlatformIDs: ", nullptr, "", nullptr},
    {"DeviceIds", "clGetDeviceIDs", 1, CL_DEVICE_NOT_FOUND, Stage::Devices,
     "clGetDeviceIDs: ", nullptr, "", nullptr},
    {"DeviceName", "clGetDeviceInfo", 1, CL_INVALID_DEVICE, Stage::Devices,
     "clGetDeviceInfo: ", nullptr, "", nullptr},
    {"DeviceVendor", "clGetDeviceInfo", 2, -9999, Stage::Devices, "clGetDeviceInfo: ", nullptr, "",
     nullptr},
    {"DeviceVendorId", "clGetDeviceInfo", 3, CL_INVALID_VALUE, Stage::Devices,
     "clGetDeviceInfo: ", nullptr, "", nullptr},
    // The constructor
    {"OpenPlatformIds", "clGetPlatformIDs", 3, CL_INVALID_PLATFORM, Stage::Run,
     "clGetPlatformIDs: ", nullptr, "", nullptr},
    {"OpenDeviceIds", "clGetDeviceIDs", 2, CL_INVALID_DEVICE_TYPE, Stage::Run,
     "clGetDeviceIDs: ", nullptr, "", nullptr},
    {"CreateContext", "clCreateContext", 1, CL_DEVICE_NOT_AVAILABLE, Stage::Run,
     "clCreateContext: ", nullptr, "", nullptr},
    {"CreateCommandQueue", "clCreateCommandQueue", 1, CL_INVALID_PROPERTY, Stage::Run,
     "clCreateCommandQueue: ", nullptr, "", nullptr},
    {"CreateProgram", "clCreateProgramWithSource", 1, -65, Stage::Run,
     "clCreateProgramWithSource: ", nullptr, "", nullptr},
    {"BuildProgram", "clBuildProgram", 1, CL_BUILD_PROGRAM_FAILURE, Stage::Run, nullptr, kLog,
     "build-log line 1: 100% wrong\\n%s %d %n\\n\n", "clGetProgramBuildInfo"},
    // When the log cannot be had the build failure is still reported, with no log.
    {"BuildLogSize", "clGetProgramBuildInfo", 1, CL_INVALID_VALUE, Stage::Run, nullptr, "",
     "build fail\nbuild-log not to be seen\n", "clGetProgramBuildInfo"},
    {"BuildLogFetch", "clGetProgramBuildInfo", 2, CL_OUT_OF_RESOURCES, Stage::Run, nullptr, "",
     "build fail\nbuild-log not to be seen\n", nullptr},
    {"CreateBuffer", "clCreateBuffer", 1, CL_INVALID_BUFFER_SIZE, Stage::Run,
     "clCreateBuffer: ", nullptr, "", nullptr},
    {"FillBuffer", "clEnqueueFillBuffer", 1, CL_INVALID_MEM_OBJECT, Stage::Run,
     "clEnqueueFillBuffer: ", nullptr, "", nullptr},
    {"FillWait", "clWaitForEvents", 1, CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST, Stage::Run,
     "clWaitForEvents (fill): ", nullptr, "", nullptr},
    {"CreateKernel", "clCreateKernel", 1, CL_INVALID_KERNEL_NAME, Stage::Run,
     "clCreateKernel: ", nullptr, "", nullptr},
    {"KernelArgBuffer", "clSetKernelArg", 1, CL_INVALID_ARG_VALUE, Stage::Run,
     "clSetKernelArg: ", nullptr, "", nullptr},
    {"KernelArgSize", "clSetKernelArg", 2, 3, Stage::Run, "clSetKernelArg: ", nullptr, "", nullptr},
    // The demonstration
    {"WriteBuffer", "clEnqueueWriteBuffer", 1, CL_INVALID_COMMAND_QUEUE, Stage::Run,
     "clEnqueueWriteBuffer: ", nullptr, "", nullptr},
    {"Launch", "clEnqueueNDRangeKernel", 1, CL_INVALID_KERNEL, Stage::Run,
     "Tandril::startKernel: ", nullptr, "", nullptr},
    {"WaitForAll", "clWaitForEvents", 2, CL_INVALID_EVENT, Stage::Run,
     "clWaitForEvents (waitForAll): ", nullptr, "", "clWaitForEvents"},
    {"ReadBuffer", "clEnqueueReadBuffer", 1, CL_MEM_OBJECT_ALLOCATION_FAILURE, Stage::Run,
     "clEnqueueReadBuffer: ", nullptr, "", "clWaitForEvents"},
    // The destructor: the failure is swallowed and the teardown goes on.
    {"ReleaseWait", "clWaitForEvents", 3, CL_OUT_OF_RESOURCES, Stage::Teardown, nullptr, nullptr,
     "", nullptr},
};

// Names the row in test output instead of dumping its bytes.
// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const FaultCase& row, std::ostream* out) {
  *out << row.function << " call " << row.call << " returns " << row.status;
}

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

// What the row's failure prints: its build log or its status, or nothing when it is swallowed.
std::string messageOf(const FaultCase& row) {
  if (row.log != nullptr) {
    return tp::buildFailure(row.log);
  }
  if (row.prefix != nullptr) {
    return tp::statusMessage(row.prefix, row.status);
  }
  return "";
}

std::string expectedOutput(const FaultCase& row, const std::vector<tp::Platform>& platforms) {
  std::string message = messageOf(row);
  switch (row.stage) {
  case Stage::Platforms:
    return message;
  case Stage::Devices:
    return "\n" + tp::platformLine(0, platforms[0]) + message;
  case Stage::Run:
    return tp::listing(platforms) + tp::kRunHead + message;
  case Stage::Teardown:
    break;
  }
  return tp::listing(platforms) + tp::kRunTail;
}

// The failing call was made once, and after it the program only cleaned up.
void expectOnlyCleanUpAfterTheFault(const FaultCase& row, const tp::Report& report) {
  const std::vector<std::string>& calls = report.calls;
  auto isFaulted = [](const std::string& call) {
    return call.size() >= 6 && call.compare(call.size() - 6, 6, " fault") == 0;
  };
  auto faulted = std::find_if(calls.begin(), calls.end(), isFaulted);
  ASSERT_NE(faulted, calls.end()) << "the call was never made:\n" << report.text;
  EXPECT_EQ(faulted->rfind(std::string(row.function) + " ", 0), 0U) << *faulted;
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isFaulted), 1);
  const std::set<std::string> releases{"clReleaseEvent",     "clReleaseKernel",
                                       "clReleaseMemObject", "clReleaseCommandQueue",
                                       "clReleaseProgram",   "clReleaseContext"};
  for (auto call = faulted + 1; call != calls.end(); ++call) {
    std::string function = call->substr(0, call->find(' '));
    bool allowed =
        releases.count(function) != 0 || (row.mayFollow != nullptr && function == row.mayFollow);
    EXPECT_TRUE(allowed) << "called after the failure: " << *call;
  }
}

TEST_P(FaultTable, ReportsTheFailureAndReleasesEverything) {
  const FaultCase& row = GetParam();
  const std::vector<tp::Platform> platforms{tp::platform(0, 1)};
  std::string behaviour = std::string(row.behaviour) + "fault " + row.function + " " +
                          std::to_string(row.call) + " " + std::to_string(row.status) + "\n";
  tp::PlatformRun run = tp::runDemoOn(tp::scenario(platforms, behaviour));
  tp::expectRun(run, expectedOutput(row, platforms));
  expectOnlyCleanUpAfterTheFault(row, run.report);
}

INSTANTIATE_TEST_SUITE_P(EveryCallSite, FaultTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& row) {
                           return std::string(row.param.name);
                         });

} // namespace

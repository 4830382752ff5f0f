// SPDX-License-Identifier: MIT
// The test platform itself, through the real loader: the behaviour that the other tests rely on.
#include "inprocess.h"

#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds the handles that a test needs: a context, a queue and a 10-byte buffer on the single
// device of platform 0. The constructor checks with EXPECT because gtest's ASSERT macros return
// from the function and cannot be used in a constructor, so a failed step is recorded and the
// later ones still run.
struct Objects {
  cl_platform_id platforms[2] = {};
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_mem buffer = nullptr;

  // The default queue is out of order, so commands are ordered only by events and blocking calls;
  // the launch and fill tests depend on that.
  explicit Objects(
      cl_command_queue_properties properties = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) {
    cl_uint count = 0;
    EXPECT_EQ(clGetPlatformIDs(2, platforms, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_ALL, 1, &device, nullptr), CL_SUCCESS);
    cl_int status = CL_SUCCESS;
    context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    queue = clCreateCommandQueue(context, device, properties, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    // Ten bytes matches the default size of read(), the size argument set in kernel() and the
    // global range of the launches.
    buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 10, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
  }
  ~Objects() {
    // Released in reverse order of creation, the context last.
    clReleaseMemObject(buffer);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
  }
  // A copy would release the same handles a second time in its destructor.
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  // The read blocks, so the bytes are in place on return, but it does not wait for a launch still
  // pending on the out-of-order queue. Bytes that the platform leaves unwritten stay '?'.
  std::string read(size_t size = 10) const {
    std::string data(size, '?');
    EXPECT_EQ(
        clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, size, data.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
    return data;
  }
  void write(const std::string& data) const {
    EXPECT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, data.size(), data.data(), 0, nullptr,
                                   nullptr),
              CL_SUCCESS);
  }
  // A kernel bound to the buffer and its size, as the program binds it.
  cl_kernel kernel(cl_program& program) const {
    const char* source = "kernel";
    cl_int status = CL_SUCCESS;
    program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_kernel made = clCreateKernel(program, "test_function", &status);
    EXPECT_EQ(status, CL_SUCCESS);
    cl_ulong size = 10;
    EXPECT_EQ(clSetKernelArg(made, 0, sizeof(cl_mem), &buffer), CL_SUCCESS);
    // clSetKernelArg copies the value, so the local size may go out of scope before the launch.
    EXPECT_EQ(clSetKernelArg(made, 1, sizeof size, &size), CL_SUCCESS);
    return made;
  }
};

class TestPlatform : public ::testing::Test {
protected:
  // Runs before each test body, so faults or launch results set by one test do not carry over to
  // the next.
  void SetUp() override { tp::configure(""); }
};

TEST_F(TestPlatform, TextQueriesRefuseATooSmallBufferAndAlwaysGiveTheSize) {
  Objects setup;
  char text[16] = {};
  size_t size = 0;
  EXPECT_EQ(clGetPlatformInfo(setup.platforms[0], CL_PLATFORM_NAME, 0, nullptr, &size), CL_SUCCESS);
  EXPECT_EQ(size, 11U); // "Platform 0" and its terminator
  // Cleared so that the 11 expected below can only come from the refused call.
  size = 0;
  EXPECT_EQ(clGetPlatformInfo(setup.platforms[0], CL_PLATFORM_NAME, 10, text, &size),
            CL_INVALID_VALUE);
  EXPECT_EQ(size, 11U);
  EXPECT_EQ(clGetPlatformInfo(setup.platforms[0], CL_PLATFORM_NAME, 11, text, nullptr), CL_SUCCESS);
  EXPECT_STREQ(text, "Platform 0");
  cl_uint vendorId = 0;
  // The vendor id is a four-byte cl_uint: three bytes are refused, exactly four are accepted.
  EXPECT_EQ(clGetDeviceInfo(setup.device, CL_DEVICE_VENDOR_ID, 3, &vendorId, nullptr),
            CL_INVALID_VALUE);
  EXPECT_EQ(clGetDeviceInfo(setup.device, CL_DEVICE_VENDOR_ID, 4, &vendorId, nullptr), CL_SUCCESS);
  EXPECT_EQ(vendorId, tp::device(0, 0).vendorId);
}

// Platform 1 has no device in the scenario that main sets up, and OpenCL reports that as an error,
// not as success with a count of 0.
TEST_F(TestPlatform, PlatformWithoutDevicesHasNoneToFind) {
  Objects setup;
  cl_uint count = 7;
  EXPECT_EQ(clGetDeviceIDs(setup.platforms[1], CL_DEVICE_TYPE_ALL, 0, nullptr, &count),
            CL_DEVICE_NOT_FOUND);
}

TEST_F(TestPlatform, FaultsHitTheChosenCallsOnly) {
  Objects setup;
  // Configured after Objects because this restarts the call numbering: the buffer made by the
  // constructor does not use up the clCreateBuffer rule. A plain 2 hits the second call alone, 2+
  // the second and every later one.
  tp::configure("fault clGetDeviceInfo 2 -5\nfault clGetPlatformInfo 2+ -6\n"
                "fault clCreateBuffer 1 -4\n");
  size_t size = 0;
  std::vector<cl_int> device;
  std::vector<cl_int> platform;
  // The two functions alternate, which shows that each has its own count: the second
  // clGetDeviceInfo fails although it is the third call overall.
  for (int i = 0; i < 3; ++i) {
    device.push_back(clGetDeviceInfo(setup.device, CL_DEVICE_NAME, 0, nullptr, &size));
    platform.push_back(clGetPlatformInfo(setup.platforms[0], CL_PLATFORM_NAME, 0, nullptr, &size));
  }
  EXPECT_EQ(device, (std::vector<cl_int>{CL_SUCCESS, -5, CL_SUCCESS}));
  EXPECT_EQ(platform, (std::vector<cl_int>{CL_SUCCESS, -6, -6}));
  cl_int status = CL_SUCCESS;
  EXPECT_EQ(clCreateBuffer(setup.context, CL_MEM_READ_WRITE, 10, nullptr, &status), nullptr);
  EXPECT_EQ(status, -4);
}

// The limit applies to offset plus size on the 10-byte buffer: 0 + 11 and 5 + 6 both come to 11
// and are refused. The last read shows that the refused write left no partial change.
TEST_F(TestPlatform, TransfersCopyAndRefuseWhatIsPastTheBuffer) {
  Objects setup;
  setup.write("0123456789");
  EXPECT_EQ(setup.read(), "0123456789");
  char data[11] = {};
  EXPECT_EQ(
      clEnqueueWriteBuffer(setup.queue, setup.buffer, CL_TRUE, 0, 11, data, 0, nullptr, nullptr),
      CL_INVALID_VALUE);
  EXPECT_EQ(
      clEnqueueReadBuffer(setup.queue, setup.buffer, CL_TRUE, 5, 6, data, 0, nullptr, nullptr),
      CL_INVALID_VALUE);
  EXPECT_EQ(setup.read(), "0123456789");
}

TEST_F(TestPlatform, FillFillsOnceWaitedFor) {
  Objects setup;
  const unsigned char pattern = 7;
  cl_event fill = nullptr;
  ASSERT_EQ(clEnqueueFillBuffer(setup.queue, setup.buffer, &pattern, 1, 0, 10, 0, nullptr, &fill),
            CL_SUCCESS);
  // Without this wait nothing would order the read after the fill.
  EXPECT_EQ(clWaitForEvents(1, &fill), CL_SUCCESS);
  EXPECT_EQ(setup.read(), std::string(10, '\x07'));
  clReleaseEvent(fill);
}

TEST_F(TestPlatform, OutOfOrderLaunchRunsWhenWaitedFor) {
  Objects setup;
  cl_program program = nullptr;
  cl_kernel kernel = setup.kernel(program);
  setup.write("AAAAAAAAAA");
  size_t global = 10;
  size_t local = 5;
  cl_event done = nullptr;
  ASSERT_EQ(
      clEnqueueNDRangeKernel(setup.queue, kernel, 1, nullptr, &global, &local, 0, nullptr, &done),
      CL_SUCCESS);
  // Nothing orders a read after the launch on an out-of-order queue.
  EXPECT_EQ(setup.read(), "AAAAAAAAAA");
  // The wait makes the result visible: each byte gains its index within its group of five, so byte
  // 7 has local index 2 and turns from A into C.
  EXPECT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
  EXPECT_EQ(setup.read(), "ABCDEABCDE");
  // 10 is not a multiple of 4, so the launch is refused.
  size_t uneven = 4;
  EXPECT_EQ(clEnqueueNDRangeKernel(setup.queue, kernel, 1, nullptr, &global, &uneven, 0, nullptr,
                                   nullptr),
            CL_INVALID_WORK_GROUP_SIZE);
  clReleaseEvent(done);
  clReleaseKernel(kernel);
  clReleaseProgram(program);
}

TEST_F(TestPlatform, LaunchEndingInErrorFailsEveryWait) {
  Objects setup;
  // The launch itself is still accepted; the error appears only when its event is waited for.
  tp::configure("launch-result error\n");
  cl_program program = nullptr;
  cl_kernel kernel = setup.kernel(program);
  size_t global = 10;
  cl_event done = nullptr;
  ASSERT_EQ(
      clEnqueueNDRangeKernel(setup.queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, &done),
      CL_SUCCESS);
  EXPECT_EQ(clWaitForEvents(1, &done), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
  // The failure stays with the event, so a second wait reports it again.
  EXPECT_EQ(clWaitForEvents(1, &done), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
  clReleaseEvent(done);
  clReleaseKernel(kernel);
  clReleaseProgram(program);
}

// Releases one buffer twice and reads from it, keeps another; returns both labels.
std::pair<std::string, std::string> misuseBuffers(cl_mem& kept) {
  // Releases its own objects on return, leaving `kept` as the buffer still live for the caller to
  // find in the report.
  Objects setup;
  cl_int status = CL_SUCCESS;
  cl_mem released = clCreateBuffer(setup.context, CL_MEM_READ_WRITE, 4, nullptr, &status);
  kept = clCreateBuffer(setup.context, CL_MEM_READ_WRITE, 4, nullptr, &status);
  EXPECT_EQ(clReleaseMemObject(released), CL_SUCCESS);
  EXPECT_EQ(clReleaseMemObject(released), CL_INVALID_MEM_OBJECT);
  char data[4];
  EXPECT_EQ(clEnqueueReadBuffer(setup.queue, released, CL_TRUE, 0, 4, data, 0, nullptr, nullptr),
            CL_INVALID_MEM_OBJECT);
  // Objects creates a buffer too, so the two made here are taken from the end of the list.
  std::vector<std::string> creations = tp::snapshot().callsOf("clCreateBuffer");
  // A successful creation's line ends in "-> " and the label, so the text after the last arrow is
  // the label.
  auto labelOf = [](const std::string& call) { return call.substr(call.rfind("-> ") + 3); };
  return {labelOf(creations[creations.size() - 2]), labelOf(creations.back())};
}

TEST_F(TestPlatform, ReportNamesLeaksDoubleReleasesAndUsesAfterRelease) {
  cl_mem kept = nullptr;
  auto [released, live] = misuseBuffers(kept);
  // Taken before `kept` is released, since the "live" line is expected only while it holds its
  // reference.
  tp::Report report = tp::snapshot();
  for (const std::string& line :
       {"double-release clReleaseMemObject " + released,
        "use-after-release clEnqueueReadBuffer " + released, "live " + live + " refs=1"}) {
    EXPECT_NE(std::find(report.issues.begin(), report.issues.end(), line), report.issues.end())
        << line << " missing from\n"
        << report.text;
  }
  clReleaseMemObject(kept);
}

// The loader's first call into a driver, as the loader finds it.
cl_int icdPlatformCount(cl_uint& count) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so this reaches the instance
  // the loader uses, with its current configuration.
  void* library = dlopen(TANDRIL_TP_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  // cppcheck-suppress cstyleCast ; a function pointer type, no cast
  using Address = void*(CL_API_CALL*)(const char*);
  using GetIds = cl_int(CL_API_CALL*)(cl_uint, cl_platform_id*, cl_uint*);
  auto address = reinterpret_cast<Address>(dlsym(library, "clGetExtensionFunctionAddress"));
  auto getIds = reinterpret_cast<GetIds>(address("clIcdGetPlatformIDsKHR"));
  // A starting value that no answer should give, so a count of 0 must have been written by the
  // driver.
  count = 99;
  cl_int status = getIds(0, nullptr, &count);
  dlclose(library); // the loader's reference keeps it loaded
  return status;
}

TEST_F(TestPlatform, IcdKeyAnswersNoPlatformCrashesOrHangs) {
  cl_uint count = 0;
  EXPECT_EQ(icdPlatformCount(count), CL_SUCCESS);
  EXPECT_EQ(count, 2U);
  tp::configure("icd none");
  EXPECT_EQ(icdPlatformCount(count), CL_PLATFORM_NOT_FOUND_KHR);
  EXPECT_EQ(count, 0U);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style starts the binary again and reruns this test up to the death statement,
  // so the child passes through this configuration as well.
  tp::configure("icd crash");
  // At its default action, as in the doctor's probes: AddressSanitizer's handler would exit 1.
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, SIG_DFL);
        icdPlatformCount(count);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // A call that has not returned when the alarm comes never returns.
  tp::configure("icd hang");
  // If the call returned, the child would not die by SIGALRM and the expectation would fail.
  EXPECT_EXIT(
      {
        alarm(2);
        icdPlatformCount(count);
      },
      ::testing::KilledBySignal(SIGALRM), "");
}

// The build's test discovery runs a test binary only to list its tests: it loads the platform
// and makes no call, and its scratch folder with the scenario is gone before the report is due.
TEST(TestPlatformLoad, ListingTheTestsPrintsNothingOnStandardError) {
  RunResult listed = runProgram(std::filesystem::read_symlink("/proc/self/exe").string(), "/", {},
                                {"--gtest_list_tests"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.exitStatus, 0);
  // Proves that the listing really ran, so the empty error output means something.
  EXPECT_NE(listed.out.find("TestPlatformLoad."), std::string::npos) << listed.out;
}

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Comes before any test runs, and also when the tests are only listed.
  tp::enterTestPlatform(tp::scenario({tp::platform(0, 1), tp::platform(1, 0)}));
  return RUN_ALL_TESTS();
}

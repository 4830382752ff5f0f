// SPDX-License-Identifier: MIT
// The real tandril-demo on the real runtimes of this machine, compared byte for byte.
#include "process.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Device {
  std::string name;
  std::string vendor;
  unsigned long vendorId = 0;
};

struct Platform {
  std::string name;
  std::string version;
  std::vector<Device> devices;
};

// "KEY   value" after an optional "[PREFIX/N]" tag; false when the line is not that key.
bool valueOf(const std::string& line, const std::string& key, std::string& value) {
  size_t start = line.find_first_not_of(' ', line[0] == '[' ? line.find(']') + 1 : 0);
  if (line.compare(start, key.size() + 1, key + " ") != 0) {
    return false;
  }
  size_t valueStart = line.find_first_not_of(' ', start + key.size());
  value = valueStart == std::string::npos ? "" : line.substr(valueStart);
  return true;
}

// What clinfo, independently of the program, reports for the platforms that env selects.
std::vector<Platform> clinfoPlatforms(const Environment& env) {
  RunResult clinfo = runProgram(TANDRIL_CLINFO, "/", env, {"--raw"});
  EXPECT_EQ(clinfo.exitStatus, 0) << clinfo.err;
  std::vector<Platform> platforms;
  std::istringstream lines(clinfo.out);
  std::string line;
  std::string value;
  size_t sections = 0;
  size_t current = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    bool tagged = line[0] == '[';
    if (!tagged && valueOf(line, "CL_PLATFORM_NAME", value)) {
      platforms.push_back({value, "", {}});
    } else if (!tagged && valueOf(line, "CL_PLATFORM_VERSION", value)) {
      platforms.back().version = value;
    } else if (tagged && line.find("/*]") != std::string::npos &&
               valueOf(line, "CL_PLATFORM_NAME", value)) {
      // The device sections follow the platform list, one per platform, in the same order.
      current = sections++;
    } else if (tagged && valueOf(line, "CL_DEVICE_NAME", value)) {
      platforms.at(current).devices.push_back({value, "", 0});
    } else if (tagged && valueOf(line, "CL_DEVICE_VENDOR", value)) {
      platforms.at(current).devices.back().vendor = value;
    } else if (tagged && valueOf(line, "CL_DEVICE_VENDOR_ID", value)) {
      platforms.at(current).devices.back().vendorId = std::stoul(value, nullptr, 16);
    }
  }
  return platforms;
}

// The listing of a run that gets through it, with at most maxDevices devices per platform.
std::string listing(const std::vector<Platform>& platforms, size_t maxDevices = 20) {
  std::string text = "\n";
  for (size_t i = 0; i < platforms.size(); ++i) {
    text += "Platform " + std::to_string(i) + ": " + platforms[i].name +
            " [Version: " + platforms[i].version + "]\n";
    for (size_t j = 0; j < platforms[i].devices.size() && j < maxDevices; ++j) {
      const Device& device = platforms[i].devices[j];
      text += " - Device " + std::to_string(j) + ": " + device.name + " - " + device.vendor +
              " (Vendor ID: " + std::to_string(device.vendorId) + ")\n";
    }
    text += "\n";
  }
  return text;
}

const std::string kSelection = "Selected: Platform 0, Device 0\n\nInput:  AAAAAAAAAA\n";

class DemoTest : public testing::Test {
protected:
  DemoTest() {
    env["OCL_ICD_VENDORS"] = writeVendors(scratch, "vendors", {poclLibrary()});
    env["POCL_CACHE_DIR"] = poclCache(scratch);
    work.writeFile("test_program.cl", projectKernel());
  }

  void useKernel(const std::string& source) { work.writeFile("test_program.cl", source); }

  // A test about the compile itself (what PoCL writes to standard error or leaves on disk while
  // it compiles) keeps a cold cache of its own: a shared one may hold the kernel already.
  void useColdCache() { env["POCL_CACHE_DIR"] = scratch.path() + "/cache"; }

  // rusticl offers no device unless told which driver to use; llvmpipe is its CPU driver.
  void useRusticl() {
    env["RUSTICL_ENABLE"] = "llvmpipe";
    env["MESA_SHADER_CACHE_DIR"] = scratch.path() + "/mesa";
  }

  RunResult run(const std::vector<std::string>& args = {}) {
    RunResult result = runDemo(work.path(), env, args);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    return result;
  }

  // The same for a run that may hang: a child still running after two minutes, far longer than
  // a slow emulated run takes, is killed, so that a hang fails the test instead of blocking it.
  RunResult runWithDeadline() {
    RunResult result =
        runProgram(TANDRIL_TIMEOUT, work.path(), env, {"-k", "10", "120", TANDRIL_DEMO_PATH});
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0) << "124: still running at the deadline";
    EXPECT_EQ(result.err, "");
    return result;
  }

  // PoCL's compiler writes its own error count to standard error; the program adds nothing.
  std::string runFailingBuild() {
    useColdCache();
    RunResult result = runDemo(work.path(), env);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(std::regex_match(result.err, std::regex("[0-9]+ errors? generated\\.\n")))
        << result.err;
    return result.out;
  }

  // A run with one standard stream redirected by the shell (">&-", "2>&-", "<&-").
  RunResult runRedirected(const std::string& redirect) {
    return runProgram("/bin/sh", work.path(), env,
                      {"-c", "exec \"$0\" " + redirect, TANDRIL_DEMO_PATH});
  }

  void preload(const char* library) {
    env["LD_PRELOAD"] = library;
    if (kAddressSanitizer) {
      // The sanitizer's runtime then comes second, behind the shim.
      const char* options = std::getenv("ASAN_OPTIONS");
      env["ASAN_OPTIONS"] =
          std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0";
    }
  }

  // The end of a run's output that fails after the "Input:  " line, for a test whose point is
  // the message: the listing is the other tests', and clinfo's run for it costs more than the
  // demo's (seconds under qemu).
  static std::string endAfterInput(const std::string& out, const std::string& message) {
    const std::string end = "\n" + kSelection + message;
    return out.substr(out.size() - std::min(out.size(), end.size()));
  }

  // The output of a run that fails after the "Input:  " line.
  std::string afterInput(const std::string& message) {
    return listing(clinfoPlatforms(env)) + kSelection + message;
  }

  TempDir scratch;
  TempDir work;
  Environment env;
};

TEST_F(DemoTest, DefaultPlatformListsAndRunsTheKernel) {
  std::vector<Platform> platforms = clinfoPlatforms(env);
  ASSERT_EQ(platforms.size(), 1U);
  ASSERT_EQ(platforms[0].devices.size(), 1U);
  EXPECT_EQ(run().out, listing(platforms) + kSelection + "Output: ABCDEABCDE\n");
}

TEST_F(DemoTest, ArgumentsChangeNothing) {
  std::string plain = run().out;
  EXPECT_EQ(run({"--help", "1", "%s%n"}).out, plain);
}

// The second platform is Oclgrind; where the release has none, rusticl if it is installed.
TEST_F(DemoTest, TwoPlatformsAreListedAndPlatformZeroRuns) {
  std::string second = oclgrindLibrary();
  if (second.empty() && *oclgrindSkipReason() != '\0') {
    if (*rusticlLibrary() == '\0') {
      GTEST_SKIP() << "skipped: " << oclgrindSkipReason() << ", and rusticl is not installed";
    }
    second = rusticlLibrary();
    useRusticl();
  }
  ASSERT_FALSE(second.empty()) << "Oclgrind is not installed";
  env["OCL_ICD_VENDORS"] = writeVendors(scratch, "two", {poclLibrary(), second});
  std::vector<Platform> platforms = clinfoPlatforms(env);
  ASSERT_EQ(platforms.size(), 2U);
  EXPECT_NE(platforms[0].name, platforms[1].name);
  EXPECT_EQ(run().out, listing(platforms) + kSelection + "Output: ABCDEABCDE\n");
}

TEST_F(DemoTest, RusticlListsAndRunsTheKernel) {
  if (*rusticlLibrary() == '\0') {
    GTEST_SKIP() << "skipped: Mesa's rusticl is not installed (mesa-opencl-icd)";
  }
  env["OCL_ICD_VENDORS"] = writeVendors(scratch, "rusticl", {rusticlLibrary()});
  useRusticl();
  std::vector<Platform> platforms = clinfoPlatforms(env);
  ASSERT_EQ(platforms.size(), 1U);
  ASSERT_EQ(platforms[0].devices.size(), 1U);
  EXPECT_EQ(run().out, listing(platforms) + kSelection + "Output: ABCDEABCDE\n");
}

TEST_F(DemoTest, NoPlatformAtAllIsTheWholeOutput) {
  env["OCL_ICD_VENDORS"] = writeVendors(scratch, "none", {});
  EXPECT_EQ(run().out, "clGetPlatformIDs: Error code: -1001");
}

TEST_F(DemoTest, PlatformWithoutDevicesEndsAtItsLine) {
  env["POCL_DEVICES"] = "nosuchdevice";
  std::vector<Platform> platforms = clinfoPlatforms(env);
  ASSERT_EQ(platforms.size(), 1U);
  EXPECT_EQ(run().out, "\nPlatform 0: " + platforms[0].name + " [Version: " + platforms[0].version +
                           "]\nclGetDeviceIDs: Device not found.");
}

TEST_F(DemoTest, MoreThanTwentyDevicesListsTwenty) {
  std::string basic;
  for (int i = 0; i < 22; ++i) {
    basic += "basic ";
  }
  env["POCL_DEVICES"] = basic;
  std::vector<Platform> platforms = clinfoPlatforms(env);
  ASSERT_EQ(platforms.at(0).devices.size(), 22U);
  EXPECT_EQ(run().out, listing(platforms, 20) + kSelection + "Output: ABCDEABCDE\n");
}

TEST_F(DemoTest, UnusableKernelFilesAreReported) {
  {
    SCOPED_TRACE("missing");
    std::remove((work.path() + "/test_program.cl").c_str());
    EXPECT_EQ(run().out, afterInput("OpenCL program file not found: 'test_program.cl'"));
  }
  {
    SCOPED_TRACE("empty");
    useKernel("");
    EXPECT_EQ(run().out, afterInput("Can't read file: 'test_program.cl'"));
  }
  {
    SCOPED_TRACE("a directory");
    std::remove((work.path() + "/test_program.cl").c_str());
    ASSERT_EQ(mkdir((work.path() + "/test_program.cl").c_str(), 0700), 0);
    EXPECT_EQ(run().out, afterInput("Can't read file: 'test_program.cl'"));
  }
  {
    // A socket passes stat, and opening one fails with ENXIO whoever the user is, root too.
    SCOPED_TRACE("a UNIX socket");
    ASSERT_EQ(rmdir((work.path() + "/test_program.cl").c_str()), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = work.path() + "/test_program.cl";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path) << socketPath;
    socketPath.copy(address.sun_path, socketPath.size());
    // Closed at once: the name stays in the folder without a listener behind it. A failed
    // socket call shows as a failed bind.
    int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    int bound = bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int bindError = errno;
    close(socketFd);
    ASSERT_EQ(bound, 0) << std::strerror(bindError);
    EXPECT_EQ(run().out, afterInput("Can't open program file: 'test_program.cl'"));
  }
  {
    // Without a writer an open that waits for one never returns.
    SCOPED_TRACE("a FIFO without a writer");
    ASSERT_EQ(unlink((work.path() + "/test_program.cl").c_str()), 0);
    ASSERT_EQ(mkfifo((work.path() + "/test_program.cl").c_str(), 0600), 0);
    EXPECT_EQ(runWithDeadline().out, afterInput("Can't read file: 'test_program.cl'"));
  }
}

// A FIFO renamed onto the kernel file between the look-up of its name and its opening: what was
// looked up was a file, what is opened is refused as opened, and the run ends.
TEST_F(DemoTest, KernelFileReplacedByAFifoAsItIsOpenedIsReported) {
  const std::string expected = afterInput("Can't read file: 'test_program.cl'");
  const std::string fifo = work.path() + "/fifo.cl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  preload(TANDRIL_SWAPFILE_LIBRARY);
  env["TANDRIL_SWAP_NAME"] = "test_program.cl";
  env["TANDRIL_SWAP_WITH"] = fifo;
  EXPECT_EQ(runWithDeadline().out, expected);
  // The swap did happen, at the open.
  struct stat swapped = {};
  ASSERT_EQ(lstat((work.path() + "/test_program.cl").c_str(), &swapped), 0);
  EXPECT_TRUE(S_ISFIFO(swapped.st_mode));
}

// While the kernel file is open, a program that another thread of the client starts must not
// inherit its descriptor; the shim looks at it as the program makes its stream. An empty file
// is opened as any other and spares the build.
TEST_F(DemoTest, KernelFileIsNotInheritedByAProgramStartedWhileItIsRead) {
  preload(TANDRIL_EXECFLAG_LIBRARY);
  env["TANDRIL_EXECFLAG_NAME"] = "test_program.cl";
  env["TANDRIL_EXECFLAG_REPORT"] = scratch.path() + "/execflag";
  useKernel("");
  const std::string message = "Can't read file: 'test_program.cl'";
  EXPECT_EQ(endAfterInput(run().out, message), "\n" + kSelection + message);
  EXPECT_EQ(readFile(scratch.path() + "/execflag"), "test_program.cl: closed on exec\n");
}

// 1 TiB of holes: stat gives the size, and the buffer for it and its terminator cannot be had.
TEST_F(DemoTest, KernelFileTooLargeForMemoryIsReportedWithTheAmount) {
  std::filesystem::resize_file(work.path() + "/test_program.cl", std::uintmax_t{1} << 40);
  RunResult result;
  if constexpr (kAddressSanitizer) {
    // The sanitizer's allocator would end the process instead of failing the allocation; told
    // to fail it, it names the refused size on standard error.
    const char* options = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(options != nullptr ? options : "") +
                          ":allocator_may_return_null=1:max_allocation_size_mb=65536";
    result = runDemo(work.path(), env);
    EXPECT_TRUE(std::regex_match(
        result.err,
        std::regex("==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x10000000001 bytes\n")))
        << result.err;
  } else {
    // Where memory is overcommitted without limit the allocation would succeed: a cap on the
    // address space, far above what the run needs, makes it fail everywhere.
    result = runProgram("/bin/sh", work.path(), env,
                        {"-c", "ulimit -v 67108864 && exec \"$0\"", TANDRIL_DEMO_PATH});
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(result.exitedNormally);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, afterInput("Can't allocate memory for 'test_program.cl'. Required amount: "
                                   "1099511627777 bytes."));
}

// SIZE_MAX bytes of holes where size_t is 32 bits: with its terminator the amount is one more
// than size_t holds, and must not wrap to a buffer of no bytes that the file is then read into.
TEST_F(DemoTest, KernelFileOfSizeMaxBytesIsReportedWithTheAmount) {
  if constexpr (sizeof(size_t) > 4) {
    GTEST_SKIP() << "skipped: size_t is 64 bits here, and no file has SIZE_MAX bytes";
  } else {
    std::filesystem::resize_file(work.path() + "/test_program.cl",
                                 std::numeric_limits<size_t>::max());
    const std::string message =
        "Can't allocate memory for 'test_program.cl'. Required amount: 4294967296 bytes.";
    EXPECT_EQ(endAfterInput(run().out, message), "\n" + kSelection + message);
  }
}

const std::string kBuildFailed = "Program build failed. File: 'test_program.cl'. Log: \n\n";

TEST_F(DemoTest, CompileErrorIsReportedWithItsLogVerbatim) {
  useKernel("#error 100% broken %s%n\n"
            "__kernel void test_function(__global uchar* data, ulong size) {}\n");
  std::string out = runFailingBuild();
  std::string head = afterInput(kBuildFailed);
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("100% broken %s%n", head.size()), std::string::npos) << out;
  EXPECT_EQ(out.find("Output: "), std::string::npos);
}

TEST_F(DemoTest, BuildLogLongerThanTheRecordIsCut) {
  std::string source;
  for (int i = 0; i < 10; ++i) {
    source += "#error " + std::string(600, 'x') + "\n";
  }
  useKernel(source);
  std::string out = runFailingBuild();
  std::string head = afterInput("");
  ASSERT_EQ(out.substr(0, head.size() + kBuildFailed.size()), head + kBuildFailed);
  EXPECT_EQ(out.size(), head.size() + 4095);
}

// Files of PoCL's that hold `text`: its cache, and the compiler's temporary files it keeps.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() &&
        readFile(entry.path().string()).find(text) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

// PoCL opens hundreds of files in a run, some for writing: a standard stream closed at start
// is no free slot for any of them.
TEST_F(DemoTest, StandardStreamClosedAtStart) {
  useColdCache();
  env["POCL_LEAVE_KERNEL_COMPILER_TEMP_FILES"] = "1";
  const std::string whole = run().out;
  {
    SCOPED_TRACE("standard input");
    RunResult result = runRedirected("<&-");
    EXPECT_EQ(result.out, whole);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0);
  }
  {
    SCOPED_TRACE("standard output");
    std::filesystem::remove_all(scratch.path() + "/cache");
    RunResult result = runRedirected(">&-");
    EXPECT_EQ(result.err, "tandril-demo: cannot write standard output: Bad file descriptor\n");
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 1);
    // The run compiled the kernel into this test's own cache, cold, where the check looks.
    ASSERT_TRUE(std::filesystem::is_directory(scratch.path() + "/cache"));
    EXPECT_FALSE(std::filesystem::is_empty(scratch.path() + "/cache"));
    EXPECT_EQ(filesHolding(scratch.path(), "Selected: Platform 0"), std::vector<std::string>{});
  }
}

// PoCL's compiler writes its error count to standard error; closed, LLVM would end the process
// with status 1 for the failed write. The build failure is reported as always.
TEST_F(DemoTest, FailedBuildWithStandardErrorClosedIsReportedAsAlways) {
  useKernel("__kernel void test_function(__global uchar* data, ulong size) { missing(); }\n");
  // The log names the temporary file PoCL compiled, which differs from run to run.
  const std::regex sourceName("tempfile_[A-Za-z0-9]+\\.cl");
  std::string expected = std::regex_replace(runFailingBuild(), sourceName, "SOURCE");
  ASSERT_NE(expected.find("SOURCE:1:"), std::string::npos) << expected;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    RunResult result = runRedirected("2>&-");
    EXPECT_EQ(std::regex_replace(result.out, sourceName, "SOURCE"), expected);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(DemoTest, OutputStopsAtTheFirstZeroByte) {
  struct Case {
    int zeroAt;
    const char* output;
  };
  for (Case c : {Case{0, "Output: \n"}, Case{3, "Output: ABC\n"}, Case{9, "Output: ABCDEABCD\n"}}) {
    SCOPED_TRACE(c.zeroAt);
    useKernel("__kernel void test_function(__global uchar* data, ulong size) {\n"
              "  size_t id = get_global_id(0);\n"
              "  data[id] = id == " +
              std::to_string(c.zeroAt) + " ? 0 : data[id] + get_local_id(0);\n}\n");
    EXPECT_EQ(run().out, afterInput(c.output));
  }
}

TEST_F(DemoTest, BytesThatAreNotPrintableArePrintedAsTheyAre) {
  useKernel("__kernel void test_function(__global uchar* data, ulong size) {\n"
            "  size_t id = get_global_id(0);\n"
            "  data[id] = (uchar)(id * 27 + 1);\n}\n");
  std::string bytes;
  for (int id = 0; id < 10; ++id) {
    bytes += static_cast<char>((id * 27) + 1);
  }
  EXPECT_EQ(run().out, afterInput("Output: " + bytes + "\n"));
}

} // namespace

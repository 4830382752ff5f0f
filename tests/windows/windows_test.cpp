// SPDX-License-Identifier: MIT
// tandril-demo.exe, the Windows build, under Wine on the host's real PoCL: Wine's opencl.dll
// hands every call to the host's ICD loader. The output is compared byte for byte with the
// Linux build's, run the same way, whose own output the Linux suites check.
#include "harness.h"
#include "process.h"
#include "windows_build.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The command that runs a Windows program of this build: Wine and its arguments.
const std::vector<std::string> kEmulator(std::begin(kEmulatorCommand), std::end(kEmulatorCommand));

const std::string kSuccessTail = "Output: ABCDEABCDE\n";
const std::string kBuildFailed = "Program build failed. File: 'test_program.cl'. Log: \n\n";

// What the Windows C runtime writes for text written to a text-mode stream.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A kernel file of Size bytes, all holes: it takes no room on the disk.
template <std::uintmax_t Size> void holes(const std::string& path) {
  writeFile(path, "");
  std::filesystem::resize_file(path, Size);
}

class WindowsDemoTest : public testing::Test {
protected:
  WindowsDemoTest() {
    env["OCL_ICD_VENDORS"] = writeVendors(scratch, "vendors", {poclLibrary()});
    // PoCL then keeps the source it was handed, as a .cl file in its cache: the runtime's own
    // view of what the program gave it.
    env["POCL_LEAVE_KERNEL_COMPILER_TEMP_FILES"] = "1";
    useKernel(projectKernel());
  }

  void useKernel(const std::string& source) const { work.writeFile("test_program.cl", source); }
  std::string kernelPath() const { return work.path() + "/test_program.cl"; }

  RunResult runWindows() {
    std::vector<std::string> args(kEmulator.begin() + 1, kEmulator.end());
    args.emplace_back(kWindowsDemo);
    return run(kEmulator.front(), args);
  }

  // The same with the address space capped, far above what the run needs: where memory is
  // overcommitted without limit a buffer for a huge kernel file could be had otherwise.
  RunResult runWindowsCapped() {
    std::vector<std::string> args{"-c", "ulimit -v 67108864 && exec \"$@\"", "sh"};
    args.insert(args.end(), kEmulator.begin(), kEmulator.end());
    args.emplace_back(kWindowsDemo);
    return run("/bin/sh", args);
  }

  RunResult runLinux() { return run(TANDRIL_DEMO_PATH, {}); }

  // The Linux output of a successful run up to the "Input:  " line: the listing, which the
  // Linux suites compare with clinfo's, and the selection.
  std::string linuxHead() {
    TempDir dir;
    dir.writeFile("test_program.cl", projectKernel());
    Environment headEnv = env;
    headEnv["POCL_CACHE_DIR"] = dir.path() + "/cache";
    std::string out = runDemo(dir.path(), headEnv).out;
    if (!endsWith(out, kSuccessTail)) {
      ADD_FAILURE() << "the Linux build did not run:\n" << out;
      return "";
    }
    return out.substr(0, out.size() - kSuccessTail.size());
  }

  TempDir scratch;
  TempDir work;
  Environment env;
  // The sources PoCL kept during the last run, read back.
  std::vector<std::string> sourcesReceived;
  std::vector<std::string> sourcePaths;

private:
  // A fresh cache for every run, so that PoCL compiles, and keeps the source, every time.
  RunResult run(const std::string& program, const std::vector<std::string>& args) {
    std::string cache = scratch.path() + "/cache" + std::to_string(++runs);
    env["POCL_CACHE_DIR"] = cache;
    RunResult result = runProgram(program, work.path(), env, args);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 0);
    sourcesReceived.clear();
    sourcePaths.clear();
    if (std::filesystem::exists(cache)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(cache)) {
        if (entry.is_regular_file() && entry.path().extension() == ".cl") {
          sourcePaths.push_back(entry.path().string());
          sourcesReceived.push_back(readFile(entry.path().string()));
        }
      }
    }
    return result;
  }

  int runs = 0;
};

TEST_F(WindowsDemoTest, RunPrintsTheLinuxOutputWithCrLfLineEnds) {
  RunResult linuxRun = runLinux();
  ASSERT_TRUE(endsWith(linuxRun.out, kSuccessTail)) << linuxRun.out;
  RunResult windowsRun = runWindows();
  EXPECT_EQ(windowsRun.out, withCrLf(linuxRun.out));
  EXPECT_EQ(windowsRun.err, "");
}

TEST_F(WindowsDemoTest, NoPlatformAtAllIsTheWholeOutput) {
  env["OCL_ICD_VENDORS"] = writeVendors(scratch, "none", {});
  RunResult windowsRun = runWindows();
  EXPECT_EQ(windowsRun.out, "clGetPlatformIDs: Error code: -1001");
  EXPECT_EQ(windowsRun.err, "");
}

TEST_F(WindowsDemoTest, UnusableKernelFilesAreReported) {
  const std::string head = withCrLf(linuxHead());
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* message;
    bool only32Bit; // a case of the 32-bit data model, where size_t is 32 bits too
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, "OpenCL program file not found: 'test_program.cl'",
       false},
      {"empty", [](const std::string& path) { writeFile(path, ""); },
       "Can't read file: 'test_program.cl'", false},
      // The Windows C runtime refuses to open a directory; Linux opens it and refuses it as no
      // regular file, which gives "Can't read file" there.
      {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "Can't open program file: 'test_program.cl'", false},
      // 1 TiB: its size is 64 bits where long is 32, and no buffer for it can be had.
      {"too large for memory", holes<std::uintmax_t{1} << 40>,
       "Can't allocate memory for 'test_program.cl'. Required amount: 1099511627777 bytes.", false},
      // 3 GiB: its size and the terminator fit a 32-bit size_t, the process's memory does not.
      {"larger than a 32-bit process", holes<std::uintmax_t{3} << 30>,
       "Can't allocate memory for 'test_program.cl'. Required amount: 3221225473 bytes.", true},
      // With its terminator, one more byte than a 32-bit size_t holds: the amount must not wrap
      // to a buffer of no bytes at all.
      {"terminator beyond a 32-bit size_t", holes<std::uintmax_t{0xffffffff}>,
       "Can't allocate memory for 'test_program.cl'. Required amount: 4294967296 bytes.", true},
  };
  for (const Case& c : cases) {
    if (c.only32Bit && kWindowsPointerSize != 4) {
      continue;
    }
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(kernelPath());
    c.make(kernelPath());
    RunResult windowsRun = runWindowsCapped();
    EXPECT_EQ(windowsRun.out, head + c.message);
    EXPECT_EQ(windowsRun.err, "");
  }
}

// The names tandril-demo.exe imports from its DLLs, from objdump's listing of its import tables.
std::vector<std::string> importedNames() {
  RunResult listing = runProgram(kWindowsObjdump, "/", {}, {"-p", kWindowsDemo});
  EXPECT_EQ(listing.exitStatus, 0) << listing.err;
  std::vector<std::string> names;
  std::istringstream lines(listing.out);
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    if (line.find("DLL Name: ") != std::string::npos) {
      inTable = true;
    } else if (line.find_first_not_of(" \t") == std::string::npos) {
      inTable = false;
    } else if (inTable) {
      // "\tVMA\t HINT  NAME" under the table's heading line, which has more words.
      std::istringstream words(line);
      std::string vma;
      std::string hint;
      std::string name;
      std::string more;
      if ((words >> vma >> hint >> name) && !(words >> more) &&
          hint.find_first_not_of("0123456789") == std::string::npos) {
        names.push_back(name);
      }
    }
  }
  return names;
}

// The kernel file's size is 64 bits where long is 32: the program asks the C runtime for it with
// _stat64 and _fstat64, not their 32-bit namesakes. Wine answers a look-up by name through either
// alike, so what the program imports is what shows it. (On x86-64 MinGW-w64 makes _stat and
// _fstat inlines over the 64-bit ones: there the 32-bit build's imports tell them apart.)
TEST(WindowsProgram, TakesTheKernelFileSizeFromTheSixtyFourBitStatFunctions) {
  std::vector<std::string> names = importedNames();
  for (const char* wanted : {"_stat64", "_fstat64"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end())
        << wanted << " is not imported";
  }
  for (const char* narrow :
       {"_stat", "_stat32", "_fstat", "_fstat32", "_stat64i32", "_fstat64i32"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), narrow), names.end())
        << narrow << " is imported";
  }
}

TEST_F(WindowsDemoTest, CompileErrorIsReportedWithItsLogVerbatim) {
  useKernel("#error 100% broken %s%n\n"
            "__kernel void test_function(__global uchar* data, ulong size) {}\n");
  RunResult windowsRun = runWindows();
  ASSERT_EQ(sourcePaths.size(), 1U);
  // The log names the file PoCL compiled, which differs from run to run.
  std::string windowsOut = replaced(windowsRun.out, sourcePaths[0], "SOURCE");
  RunResult linuxRun = runLinux();
  ASSERT_EQ(sourcePaths.size(), 1U);
  std::string linuxOut = replaced(linuxRun.out, sourcePaths[0], "SOURCE");

  std::string head = withCrLf(linuxHead() + kBuildFailed);
  ASSERT_EQ(windowsOut.substr(0, head.size()), head);
  EXPECT_NE(windowsOut.find("SOURCE:1:2: 100% broken %s%n\r\n", head.size()), std::string::npos)
      << windowsOut;
  EXPECT_EQ(windowsOut, withCrLf(linuxOut));
  // PoCL's compiler writes its error count to standard error itself, under Wine as on Linux.
  EXPECT_EQ(windowsRun.err, linuxRun.err);
}

// The record's text is cut by the C runtime's vsnprintf, which is MinGW's own on Windows.
TEST_F(WindowsDemoTest, BuildLogLongerThanTheRecordIsCut) {
  std::string source;
  for (int i = 0; i < 10; ++i) {
    source += "#error " + std::string(600, 'x') + "\n";
  }
  useKernel(source);
  std::string out = runWindows().out;
  std::string head = linuxHead();
  std::string text = replaced(out, "\r\n", "\n");
  EXPECT_EQ(out, withCrLf(text));
  ASSERT_EQ(text.substr(0, head.size() + kBuildFailed.size()), head + kBuildFailed);
  EXPECT_EQ(text.size(), head.size() + 4095);
}

TEST_F(WindowsDemoTest, CrLfKernelFileIsReadShorterAndOnlyTheBytesReadAreTheSource) {
  const std::string kernel = projectKernel();
  const std::string crLfKernel = withCrLf(kernel);
  ASSERT_GT(crLfKernel.size(), kernel.size());
  useKernel(crLfKernel);

  RunResult windowsRun = runWindows();
  EXPECT_EQ(windowsRun.out, withCrLf(linuxHead() + kSuccessTail));
  EXPECT_EQ(windowsRun.err, "");
  // Text mode folded each CR LF of the file to LF: PoCL compiled the text read, no more and no
  // less. (PoCL keeps the text up to its first zero byte; the test platform below shows the
  // length the program gave.)
  EXPECT_EQ(sourcesReceived, std::vector<std::string>{kernel});

  // On Linux text mode changes nothing: the runtime receives the whole file.
  runLinux();
  EXPECT_EQ(sourcesReceived, std::vector<std::string>{crLfKernel});
}

// The Windows C runtime's text mode also takes Ctrl-Z for the end of the file: what follows it
// is never read, so never compiled.
TEST_F(WindowsDemoTest, CtrlZEndsTheKernelText) {
  const std::string kernel = projectKernel();
  useKernel(kernel + "\x1a this is not OpenCL C\n");
  RunResult windowsRun = runWindows();
  EXPECT_EQ(windowsRun.out, withCrLf(linuxHead() + kSuccessTail));
  EXPECT_EQ(windowsRun.err, "");
  EXPECT_EQ(sourcesReceived, std::vector<std::string>{kernel});
}

// There is no SIGPIPE on Windows: the C runtime answers a write into a pipe without a reader
// with EINVAL, so the program reports lost output, as for a full disk, and exits with status 1.
TEST_F(WindowsDemoTest, ClosedPipeIsLostOutputWithStatusOne) {
  std::vector<std::string> args(kEmulator.begin() + 1, kEmulator.end());
  args.emplace_back(kWindowsDemo);
  env["POCL_CACHE_DIR"] = scratch.path() + "/cache";
  RunResult windowsRun = runProgram(kEmulator.front(), work.path(), env, args, Output::ClosedPipe);
  EXPECT_EQ(windowsRun.out, "");
  EXPECT_EQ(windowsRun.err, "tandril-demo: cannot write standard output: Invalid argument\r\n");
  EXPECT_TRUE(windowsRun.exitedNormally);
  EXPECT_EQ(windowsRun.exitStatus, 1);
}

// The project's test platform is a Linux driver library too: the host's loader loads it into the
// Wine process, and its lifetime report shows the OpenCL calls as the platform receives them.
TEST(WindowsOnTestPlatform, CrLfKernelFileGivesOnlyTheBytesReadAndCallsAreTheLinuxOnes) {
  const std::vector<tp::Platform> platforms{tp::platform(0, 1)};
  const std::string kernel = projectKernel();
  TempDir dir;
  dir.writeFile("test_program.cl", withCrLf(kernel));
  std::string scenarioPath = dir.writeFile("scenario.txt", tp::scenario(platforms));
  std::string windowsReport = dir.path() + "/windows.txt";
  std::string linuxReport = dir.path() + "/linux.txt";

  std::vector<std::string> args(kEmulator.begin() + 1, kEmulator.end());
  args.emplace_back(kWindowsDemo);
  RunResult windowsRun =
      runProgram(kEmulator.front(), dir.path(),
                 tp::platformEnvironment(scenarioPath, windowsReport, false), args);
  EXPECT_EQ(windowsRun.out, withCrLf(tp::listing(platforms) + tp::kRunTail));
  EXPECT_EQ(windowsRun.err, "");
  RunResult linuxRun =
      runDemo(dir.path(), tp::platformEnvironment(scenarioPath, linuxReport, false));
  EXPECT_EQ(linuxRun.out, tp::listing(platforms) + tp::kRunTail);

  tp::Report onWindows = tp::parseReport(readFile(windowsReport));
  tp::Report onLinux = tp::parseReport(readFile(linuxReport));
  EXPECT_TRUE(tp::isClean(onWindows));
  auto lengthsGiven = [](size_t length) {
    return std::vector<std::string>{"clCreateProgramWithSource context#1 count=1 lengths=[" +
                                    std::to_string(length) + "] -> program#1"};
  };
  EXPECT_EQ(onWindows.callsOf("clCreateProgramWithSource"), lengthsGiven(kernel.size()));
  EXPECT_EQ(onLinux.callsOf("clCreateProgramWithSource"), lengthsGiven(withCrLf(kernel).size()));
  // Wine adds no call of its own and drops none.
  auto withoutProgramCreation = [](std::vector<std::string> calls) {
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& call) {
                                 return call.rfind("clCreateProgramWithSource ", 0) == 0;
                               }),
                calls.end());
    return calls;
  };
  EXPECT_EQ(withoutProgramCreation(onWindows.calls), withoutProgramCreation(onLinux.calls));
}

} // namespace

// SPDX-License-Identifier: MIT
// Bad input gets a clear line, never a crash or a hang: bad .icd files and library paths beside
// the test platform, a doctor without its probe, and bad options.
#include <gtest/gtest.h>

#include "doctor.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using doctortest::doctorEnvironment;
using doctortest::runDoctor;

struct BadFile {
  // cppcheck-suppress unusedStructMember ; it names each case, in INSTANTIATE_TEST_SUITE_P
  const char* name;
  // Makes the bad .icd file at path (named so that the loader reads it before the good one).
  void (*make)(const std::string& path, const TempDir& scratch);
  std::string line; // the driver's fact line in the report
  // The loader crashes or waits on some: 5. -1: as the loader takes it, which depends on the
  // bytes and the machine (ocl-icd 2.3.1 crashes on this one on amd64, not on i386).
  int status;
};

void writeBytes(const std::string& path, const std::string& bytes) {
  writeFile(path, bytes);
}

std::vector<BadFile> badFiles() {
  return {
      {"Empty", [](const std::string& path, const TempDir&) { writeBytes(path, ""); },
       "        the file is empty: it names no library", 0},
      {"Binary",
       [](const std::string& path, const TempDir&) {
         writeBytes(path, std::string("\x7f\x01\x00\xff\xfe", 5) + std::string(100, '\x02'));
       },
       "        the file is binary, not text", 0},
      // A 16 KiB binary file ends ocl-icd 2.3.1's listing by SIGSEGV.
      {"HugeBinary",
       [](const std::string& path, const TempDir&) {
         std::string bytes(16384, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) {
           bytes[i] = static_cast<char>((i * 131) % 256);
         }
         writeBytes(path, bytes);
       },
       "        the file is too long for an .icd file: 16384 bytes", -1},
      {"HugeText",
       [](const std::string& path, const TempDir&) { writeBytes(path, std::string(1 << 20, 'a')); },
       "        the file is too long for an .icd file: 1048576 bytes", 0},
      {"Unreadable",
       [](const std::string& path, const TempDir&) {
         ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); // a loop: nobody, root too, reads it
       },
       "        the file is cannot be read: Too many levels of symbolic links", 0},
      {"Folder",
       [](const std::string& path, const TempDir&) { std::filesystem::create_directory(path); },
       "        the file is a folder, not a file", 0},
      // ocl-icd 2.3.1 waits for ever on a FIFO in the folder.
      {"Fifo",
       [](const std::string& path, const TempDir&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       "        the file is a FIFO, not a file", 5},
      {"LibraryIsAFolder",
       [](const std::string& path, const TempDir& scratch) {
         writeBytes(path, scratch.path() + "\n");
       },
       "", 0},
      {"LibraryIsAFifo",
       [](const std::string& path, const TempDir& scratch) {
         std::string fifo = scratch.path() + "/libfifo.so";
         ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
         writeBytes(path, fifo + "\n");
       },
       "", 5},
  };
}

class BadIcdFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadIcdFile, GetsAClearLineBesideAWorkingDriver) {
  const BadFile& bad = GetParam();
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {TANDRIL_TP_LIBRARY});
  bad.make(vendors + "/0-bad.icd", scratch);
  Environment env = doctorEnvironment(scratch, vendors);
  // Long enough for the working driver's probes under an emulator, short for the hangs.
  RunResult run = runDoctor(env, {"--timeout", "5"});
  bool listingBroke = run.out.find("\n    the listing ended by ") != std::string::npos;
  EXPECT_EQ(run.exitStatus, bad.status >= 0 ? bad.status : listingBroke ? 5 : 0) << run.out;
  EXPECT_EQ(listingBroke, run.exitStatus == 5) << run.out;
  EXPECT_EQ(run.err, "");
  std::string line = bad.line;
  if (line.empty()) {
    std::string library = readFile(vendors + "/0-bad.icd");
    library.pop_back();
    line = "        not loaded: " + library + " is " +
           (std::filesystem::is_directory(library) ? "a folder" : "a FIFO") + ", not a library";
  }
  EXPECT_NE(("\n" + run.out).find("\n" + line + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("    [\xe2\x9c\x93] 0.icd: " TANDRIL_TP_LIBRARY "\n"), std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(Doctor, BadIcdFile, ::testing::ValuesIn(badFiles()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DoctorOptions, BadOptionsGiveTheUsageOnStandardErrorAndStatusTwo) {
  TempDir scratch;
  Environment env = doctorEnvironment(scratch, scratch.path());
  RunResult help = runDoctor(env, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("usage: tandril-doctor [--json] [--timeout SECONDS] [--help]\n", 0), 0U)
      << help.out;
  EXPECT_EQ(help.err, "");
  const std::vector<std::vector<std::string>> bad = {
      {"--timeout"},       {"--timeout", "0"},     {"--timeout", "x"}, {"--timeout", "-1"},
      {"--timeout", "5s"}, {"--timeout=99999999"}, {"--verbose"},      {"extra"}};
  for (const auto& args : bad) {
    RunResult run = runDoctor(env, args);
    EXPECT_EQ(run.exitStatus, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_NE(run.err.find("\n" + help.out), std::string::npos) << run.err;
  }
}

// A doctor without its probe says so in the loader's line, and lists nothing.
TEST(DoctorProbe, MissingProbeIsAClearLineAndStatusOne) {
  TempDir scratch;
  std::string copy = scratch.path() + "/tandril-doctor";
  std::filesystem::copy_file(TANDRIL_DOCTOR_PATH, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  std::string vendors = writeVendors(scratch, "vendors", {TANDRIL_TP_LIBRARY});
  RunResult run = runProgram(copy, "/", doctorEnvironment(scratch, vendors));
  EXPECT_EQ(run.exitStatus, 1) << run.out;
  EXPECT_NE(run.out.find("Cause: tandril-doctor-probe is not beside tandril-doctor"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n[\xe2\x9c\x97] Platforms: not listed"), std::string::npos) << run.out;
}

} // namespace

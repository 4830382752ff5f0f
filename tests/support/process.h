// SPDX-License-Identifier: MIT
// Running the real tandril-demo as a child process, and scratch directories for its runs.
#pragma once

// Whether this build runs under AddressSanitizer (GCC says so with a macro, Clang as a feature).
#if defined(__SANITIZE_ADDRESS__)
#define TANDRIL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDRIL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TANDRIL_ADDRESS_SANITIZER)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

#include <map>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;
  bool exitedNormally = false;
};

using Environment = std::map<std::string, std::optional<std::string>>;

// Where a child's standard output goes: captured, or into a pipe whose reading end is closed
// before the child starts, as after `| head` has gone.
enum class Output { Captured, ClosedPipe };

// Runs program in workDir with the inherited environment plus env (std::nullopt unsets a
// variable); captures standard error, less the lines of TANDRIL_RUNTIME_WARNINGS (process.cpp),
// and standard output as `output` says.
RunResult runProgram(const std::string& program, const std::string& workDir, const Environment& env,
                     const std::vector<std::string>& args = {}, Output output = Output::Captured);

// The same for the tandril-demo of this build.
RunResult runDemo(const std::string& workDir, const Environment& env,
                  const std::vector<std::string>& args = {});

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dirPath; }
  // Writes text to path()/name and returns that path.
  std::string writeFile(const std::string& name, const std::string& text) const;

private:
  std::string dirPath;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// The kernel of this project, as the demo's build copies it.
std::string projectKernel();

// Writes one .icd file per driver library into a new folder dir/name and returns that folder,
// for OCL_ICD_VENDORS: the loader then sees exactly these platforms.
std::string writeVendors(const TempDir& dir, const std::string& name,
                         const std::vector<std::string>& libraries);

// PoCL's kernel cache for a test: the folder TANDRIL_TEST_POCL_CACHE names, which a root's ctest
// run makes fresh and shares among its tests (a build under qemu is seconds of emulated LLVM),
// else dir/cache, a cold one of the test's own.
std::string poclCache(const TempDir& dir);

// The driver libraries of the real platforms installed on this machine.
inline const char* poclLibrary() {
  return TANDRIL_POCL_LIBRARY;
}
inline const char* oclgrindLibrary() {
  return TANDRIL_OCLGRIND_LIBRARY;
}
// Empty where Oclgrind must be there; otherwise why the tests that need it skip.
inline const char* oclgrindSkipReason() {
  return TANDRIL_OCLGRIND_SKIP;
}
// Empty where Mesa's rusticl is not installed.
inline const char* rusticlLibrary() {
  return TANDRIL_RUSTICL_LIBRARY;
}

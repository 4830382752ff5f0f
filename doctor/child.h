// SPDX-License-Identifier: MIT
// A probe in a child process with a time limit: whatever a driver or the loader does there (crash,
// hang, exit), the doctor's own process only reads the facts the child wrote.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace doctor {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

enum class ChildEnd { Exited, Signalled, TimedOut, NotStarted };

struct ChildResult {
  ChildEnd end = ChildEnd::NotStarted;
  int code = 0; // the exit status, or the signal (on Windows the exception's NTSTATUS)
  std::vector<std::pair<std::string, std::string>> facts;
  std::string output; // its standard output and error, bounded
  std::string startError;

  // The value of the first fact named key, or fallback.
  std::string fact(const std::string& key, const std::string& fallback = "") const;
  bool has(const std::string& key) const;
};

// Reads fact lines into result.facts.
void splitFacts(const std::string& text, ChildResult& result);

#ifdef _WIN32
// Windows has no fork: a child writes its fact lines on an inherited pipe handle, whose value
// this variable holds.
constexpr const char* kFactHandleVariable = "TANDRIL_DOCTOR_FACTS";

// Its process and pipe handles (HANDLE) stay out of this header, which windows.h would crowd.
struct RunningChild {
  void* process = nullptr;
  void* factRead = nullptr;
  void* outputRead = nullptr;
  double deadline = 0;
  ChildResult result;
};

// The system's own words for an error code (FormatMessage).
std::string systemWords(unsigned long code);
#else
// The descriptor on which a child writes its fact lines.
constexpr int kFactDescriptor = 3;

// A child started but not yet waited for, so that others can run beside it. Its time limit runs
// from its start.
struct RunningChild {
  int pid = -1;
  int factRead = -1;
  int outputRead = -1;
  double deadline = 0;
  ChildResult result; // its startError, where it could not start
};

// Runs work in a forked child, which writes its facts to kFactDescriptor and then ends.
ChildResult runForked(const std::function<void()>& work, int timeoutSeconds);
#endif

// Runs program with args, the environment changed by `set` ("NAME=value"; "NAME" alone unsets).
ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, int timeoutSeconds);
RunningChild startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& set, int timeoutSeconds);

// Reads a started child's facts until it ends or its limit passes, and waits for it.
ChildResult finish(RunningChild& child);

// TMPDIR, else /tmp (on Windows the system's temporary folder).
std::string temporaryFolder();

// A new folder of this process's own below temporaryFolder(); empty when none could be made.
std::string makeTemporaryFolder();

// Gives the crash signals their default action again, so that a crash in a driver ends the
// process by its signal even where a sanitizer's runtime installed handlers. On Windows: no
// dialog box for a crash or a missing DLL, the process ends by its exception.
void restoreCrashSignals();

// Writes one fact line to the fact pipe, at once (a crash right after must not lose it).
void writeFact(const std::string& key, const std::string& value);

// "signal 11 (Segmentation fault)", "exception 0xC0000005 (access violation)", "no answer
// within 60 s", "exit status 3".
std::string describeEnd(const ChildResult& result, int timeoutSeconds);

} // namespace doctor

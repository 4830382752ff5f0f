// SPDX-License-Identifier: MIT
// A probe in a child process with a time limit: whatever a driver or the loader does there (crash,
// hang, exit), the doctor's own process only reads the facts the child wrote.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace doctor {

enum class ChildEnd { Exited, Signalled, TimedOut, NotStarted };

struct ChildResult {
  ChildEnd end = ChildEnd::NotStarted;
  int code = 0; // the exit status, or the signal
  std::vector<std::pair<std::string, std::string>> facts;
  std::string output; // its standard output and error, bounded
  std::string startError;

  // The value of the first fact named key, or fallback.
  std::string fact(const std::string& key, const std::string& fallback = "") const;
  bool has(const std::string& key) const;
};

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

// Runs program with args, the environment changed by `set` ("NAME=value"; "NAME" alone unsets).
ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, int timeoutSeconds);
RunningChild startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& set, int timeoutSeconds);

// Reads a started child's facts until it ends or its limit passes, and waits for it.
ChildResult finish(RunningChild& child);

// TMPDIR, else /tmp.
std::string temporaryFolder();

// Gives the crash signals their default action again, so that a crash in a driver ends the
// process by its signal even where a sanitizer's runtime installed handlers.
void restoreCrashSignals();

// Writes one fact line to kFactDescriptor, at once (a crash right after must not lose it).
void writeFact(const std::string& key, const std::string& value);

// "signal 11 (Segmentation fault)", "timed out after 60 s", "exit status 3".
std::string describeEnd(const ChildResult& result, int timeoutSeconds);

} // namespace doctor

// SPDX-License-Identifier: MIT
#include "programs.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

bool anyFailure = false;

// Under the benchmark's own cache, which its in-process pairs keep warm.
std::string coldCacheDir() {
  const char* cache = std::getenv("POCL_CACHE_DIR");
  return std::string(cache != nullptr ? cache : "pocl-cache") + "-cold";
}

// This process's environment with POCL_CACHE_DIR replaced: setting it here would reach the
// in-process pairs, which must find their cache warm.
std::vector<std::string> childEnvironment(const std::string& cacheDir) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "POCL_CACHE_DIR=", 15) != 0) {
      entries.emplace_back(*entry);
    }
  }
  entries.push_back("POCL_CACHE_DIR=" + cacheDir);
  return entries;
}

// Runs program in the working directory, its output discarded; the exit status, or -1 where it
// could not start or did not exit.
int runQuietly(const char* program, std::vector<std::string>& environment) {
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  // cppcheck-suppress constVariableReference ; a const string's data() is const char*
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Each iteration starts from an empty cache, made while the clock is stopped.
void coldRuns(benchmark::State& state, const char* program) {
  state.counters["startedAt"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::string cacheDir = coldCacheDir();
  std::vector<std::string> environment = childEnvironment(cacheDir);
  while (state.KeepRunning()) {
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove_all(cacheDir, ignored);
    std::filesystem::create_directories(cacheDir, ignored);
    state.ResumeTiming();
    // The demo reports its failures with status 0; the doctor's 0 says that every device passed.
    int status = runQuietly(program, environment);
    if (status != 0) {
      anyFailure = true;
      std::string message = std::string(program) + " ended with status " + std::to_string(status);
      // Debian 12's Google Benchmark takes the message as a const char*, later ones a string.
      // NOLINTNEXTLINE(readability-redundant-string-cstr)
      state.SkipWithError(message.c_str());
      break;
    }
  }
}

void benchDoctor(benchmark::State& state) {
  coldRuns(state, TANDRIL_DOCTOR_PROGRAM);
}

void benchDemo(benchmark::State& state) {
  coldRuns(state, TANDRIL_DEMO_PROGRAM);
}

void add(const char* name, void (*run)(benchmark::State&), int repetitions) {
  benchmark::RegisterBenchmark(name, run)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1)
      ->Repetitions(repetitions);
}

} // namespace

void registerProgramPair(int repetitions) {
  add("coldRun/doctor", benchDoctor, repetitions);
  add("coldRun/demo", benchDemo, repetitions);
}

bool anyProgramFailed() {
  return anyFailure;
}

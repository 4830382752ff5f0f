// SPDX-License-Identifier: MIT
// tandril-bench: the wrapper against the same OpenCL calls made directly, on device 0 of
// platform 0. Run it from a directory that holds "test_program.cl".
#include "pairs.h"
#if defined(TANDRIL_DOCTOR_PROGRAM)
#include "programs.h"
#endif
#include "tandril.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Many short repetitions of all benchmarks, shuffled together, so that a slow spell of the
// machine falls on both variants of a pair alike.
const char* const kDefaultFlags[] = {
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_repetitions=200",
    "--benchmark_min_time=0.05",
    "--benchmark_display_aggregates_only=true",
};

// The defaults come first, so that the same flag given on the command line wins.
std::vector<std::string> withDefaults(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + 1);
  args.insert(args.end(), std::begin(kDefaultFlags), std::end(kDefaultFlags));
  args.insert(args.end(), argv + 1, argv + argc);
  return args;
}

// The first build fills PoCL's program cache, so that every timed construction finds it warm.
// It also shows at once whether the working directory holds the kernel.
bool warmUp() {
  try {
    Tandril tandril(0, 0);
    benchmark::AddCustomContext("opencl_platform", Tandril::getPlatforms().front());
    benchmark::AddCustomContext("opencl_device", Tandril::getDevices(0).front());
    return true;
  } catch (FException* failure) {
    std::fputs(failure->message, stderr);
    std::fputc('\n', stderr);
    delete failure;
    return false;
  }
}

#if defined(TANDRIL_DOCTOR_PROGRAM)
// A cold run is seconds, not microseconds: fewer of them, and no more than the command line's
// repetitions (--quick's one).
int programRepetitions(const std::vector<std::string>& args) {
  const std::string flag = "--benchmark_repetitions=";
  int repetitions = 20;
  for (const std::string& arg : args) {
    if (arg.compare(0, flag.size(), flag) == 0) {
      repetitions = std::min(20, std::atoi(arg.c_str() + flag.size()));
    }
  }
  return std::max(1, repetitions);
}
#endif

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = withDefaults(argc, argv);
  std::vector<char*> pointers(args.size() + 1, nullptr);
  std::transform(args.begin(), args.end(), pointers.begin(),
                 [](std::string& arg) { return arg.data(); });
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, pointers.data());
  if (benchmark::ReportUnrecognizedArguments(count, pointers.data()) || !warmUp()) {
    return 1;
  }
  registerPairs();
  bool programsFailed = false;
#if defined(TANDRIL_DOCTOR_PROGRAM)
  registerProgramPair(programRepetitions(args));
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#if defined(TANDRIL_DOCTOR_PROGRAM)
  programsFailed = anyProgramFailed();
#endif
  return anyBenchmarkFailed() || programsFailed ? 1 : 0;
}

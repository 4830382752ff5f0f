// SPDX-License-Identifier: MIT
// Loads two plugins and runs both at the same moment, from two threads of a process that has
// made no OpenCL call yet, so that both start PoCL together. Prints each plugin's result.
// Usage: race_host PLUGIN PLUGIN
#include <CL/cl.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Run = bool (*)(char*, size_t);

// Keeps the loader a dependency of the host without calling it.
volatile auto keepLoader = &clGetPlatformIDs;

std::atomic<bool> start{false};

// Waits for the start, then runs the plugin into result.
void race(Run run, std::string& result) {
  while (!start.load()) {
    std::this_thread::yield();
  }
  char text[4096] = {};
  run(text, sizeof text);
  result = text;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 || keepLoader == nullptr) {
    std::fputs("usage: race_host PLUGIN PLUGIN\n", stderr);
    return 2;
  }
  Run runs[2] = {};
  for (int plugin = 0; plugin < 2; ++plugin) {
    void* handle = dlopen(argv[plugin + 1], RTLD_NOW | RTLD_LOCAL);
    runs[plugin] =
        handle != nullptr ? reinterpret_cast<Run>(dlsym(handle, "tandrilPluginRun")) : nullptr;
    if (runs[plugin] == nullptr) {
      std::printf("%s: %s\n", argv[plugin + 1], dlerror());
      return 1;
    }
  }
  std::string results[2];
  std::thread first(race, runs[0], std::ref(results[0]));
  std::thread second(race, runs[1], std::ref(results[1]));
  start.store(true);
  first.join();
  second.join();
  std::printf("plugin 1: %s\nplugin 2: %s\n", results[0].c_str(), results[1].c_str());
  return 0;
}

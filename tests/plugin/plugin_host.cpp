// SPDX-License-Identifier: MIT
// Loads the plugin, runs it and unloads it again and again; after every dlclose neither the
// plugin nor a shared tandril library may still be mapped. The host links the OpenCL loader
// itself, as a program that uses OpenCL would, so the loader and PoCL stay loaded throughout.
// Usage: plugin_host PLUGIN LOADS
#include <CL/cl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Run = bool (*)(char*, size_t);

// Keeps the loader a dependency of the host without calling it.
volatile auto keepLoader = &clGetPlatformIDs;

// The mapped file of this process whose path holds name, or "" when none is.
std::string mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) {
      return line.substr(line.find('/'));
    }
  }
  return "";
}

// One load, run and unload; the text of what went wrong, or "".
std::string cycle(const char* plugin) {
  void* handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return std::string("dlopen: ") + dlerror();
  }
  auto run = reinterpret_cast<Run>(dlsym(handle, "tandrilPluginRun"));
  char result[4096] = {};
  bool ran = run != nullptr && run(result, sizeof result);
  dlclose(handle);
  if (!ran || std::string(result) != "ABCDEABCDE") {
    return std::string("the plugin gave: ") + result;
  }
  for (const char* name : {plugin, "libtandril.so"}) {
    std::string stillMapped = mapped(name);
    if (!stillMapped.empty()) {
      return "still mapped after dlclose: " + stillMapped;
    }
  }
  return "";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 || keepLoader == nullptr) {
    std::fputs("usage: plugin_host PLUGIN LOADS\n", stderr);
    return 2;
  }
  int loads = std::atoi(argv[2]);
  for (int load = 1; load <= loads; ++load) {
    std::string failure = cycle(argv[1]);
    if (!failure.empty()) {
      std::printf("load %d: %s\n", load, failure.c_str());
      return 1;
    }
  }
  std::printf("%d of %d loads unloaded\n", loads, loads);
  return 0;
}

// SPDX-License-Identifier: MIT
#include "inprocess.h"

#include "control.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tp {
namespace {

// Handed out only by control(), which fills all four pointers or throws, so callers do not meet
// the null defaults.
struct Control {
  TandrilTestPlatformConfigureFn configure = nullptr;
  TandrilTestPlatformCallCountFn callCount = nullptr;
  TandrilTestPlatformLiveObjectsFn liveObjects = nullptr;
  TandrilTestPlatformWriteReportFn writeReport = nullptr;
};

// The cast cannot check the signature: F has to be the type control.h gives for that very name, or
// the call through it is undefined.
template <class F> F lookUp(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string("test platform lacks ") + name);
  }
  return reinterpret_cast<F>(symbol);
}

// The same file the loader opens, so the same instance: dlopen shares a library once loaded.
const Control& control() {
  // Initialised on the first call and kept. If the initialiser throws, the next call tries again.
  // The library is not closed here, so the pointers stay valid.
  static const Control loaded = [] {
    void* library = dlopen(TANDRIL_TP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      throw std::runtime_error(std::string("cannot open the test platform: ") + dlerror());
    }
    Control out;
    out.configure = lookUp<TandrilTestPlatformConfigureFn>(library, "tandrilTestPlatformConfigure");
    out.callCount = lookUp<TandrilTestPlatformCallCountFn>(library, "tandrilTestPlatformCallCount");
    out.liveObjects =
        lookUp<TandrilTestPlatformLiveObjectsFn>(library, "tandrilTestPlatformLiveObjects");
    out.writeReport =
        lookUp<TandrilTestPlatformWriteReportFn>(library, "tandrilTestPlatformWriteReport");
    return out;
  }();
  return loaded;
}

// Lives as long as the process, so the working directory does.
std::unique_ptr<TempDir> workDir;

} // namespace

void enterTestPlatform(const std::string& scenarioText) {
  workDir = std::make_unique<TempDir>();
  workDir->writeFile("test_program.cl", projectKernel());
  std::string scenarioPath = workDir->writeFile("scenario.txt", scenarioText);
  for (const auto& [name, value] : platformEnvironment(scenarioPath, "", true)) {
    // An empty value counts as unset. The report path passed above is empty, so no report variable
    // is set, and snapshot() fetches the report instead.
    if (value && !value->empty()) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  if (chdir(workDir->path().c_str()) != 0) {
    throw std::runtime_error("cannot enter " + workDir->path());
  }
  // Loads the library now, once the environment is in place, so a missing library or symbol stops
  // main before any test runs.
  control();
}

void configure(const std::string& behaviour) {
  // Begins as an empty string, so the exception's text is terminated even if nothing is written
  // here.
  char error[256] = "";
  if (control().configure(behaviour.c_str(), error, sizeof error) != 0) {
    throw std::runtime_error(std::string("scenario refused: ") + error);
  }
}

size_t callCount() {
  return control().callCount();
}

size_t liveObjects() {
  return control().liveObjects();
}

Report snapshot() {
  // Needs workDir, so enterTestPlatform() has to come first.
  std::string path = workDir->path() + "/snapshot.txt";
  if (control().writeReport(path.c_str()) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
  return parseReport(readFile(path));
}

// The start is an index into the report's calls, so take it from snapshot().calls.size(). A start
// at or past the end gives an empty result.
std::vector<std::string> callsSince(size_t from, const std::string& function) {
  std::vector<std::string> calls = snapshot().calls;
  std::vector<std::string> out;
  for (size_t i = from; i < calls.size(); ++i) {
    if (function.empty() || calls[i].compare(0, function.size() + 1, function + " ") == 0) {
      out.push_back(calls[i]);
    }
  }
  return out;
}

} // namespace tp

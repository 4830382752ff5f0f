// SPDX-License-Identifier: MIT
// The symbols the library exports: the ICD loader's entry, the layer entry points and the
// in-process control functions. Everything else stays hidden, so that the dispatch table never
// resolves to the loader's functions of the same names.
#include "../control.h"
#include "entries.h"
#include "state.h"

#include <CL/cl_layer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#define TP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// As a layer, the library sees the one call the loader never forwards to a driver.
cl_icd_dispatch layerDispatch;
const cl_icd_dispatch* loaderDispatch = nullptr;

cl_int CL_API_CALL layerGetPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count) {
  tp::Call call("clGetPlatformIDs", "entries=%u platforms=%s count=%s", entries,
                platforms != nullptr ? "buf" : "NULL", count != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_int status = loaderDispatch->clGetPlatformIDs(entries, platforms, count);
  if (status == CL_SUCCESS && count != nullptr) {
    call.note("count=%u", *count);
  }
  return call.status(status);
}

// The scenario is read when the library is loaded, while the file a test names is sure to exist.
// Read at first use instead, a process that loads the library and makes no call (a test binary
// listing its tests) would read it in the report at exit, after its scratch folder is gone.
__attribute__((constructor)) void readScenarioAtLoad() {
  tp::State::get();
}

__attribute__((destructor)) void writeReportAtExit() {
  tp::State& state = tp::State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!state.layerInitialised) {
    const tp::Behaviour& behaviour = state.scenario.behaviour;
    bool needsLayer =
        std::any_of(behaviour.faults.begin(), behaviour.faults.end(),
                    [](const tp::FaultRule& rule) { return rule.function == "clGetPlatformIDs"; });
    needsLayer = needsLayer || std::any_of(behaviour.exits.begin(), behaviour.exits.end(),
                                           [](const tp::ExitRule& rule) {
                                             return rule.function == "clGetPlatformIDs";
                                           });
    if (needsLayer) {
      state.error("a clGetPlatformIDs fault or exit needs the library loaded as a layer too "
                  "(OPENCL_LAYERS)");
    }
  }
  if (!state.reportPath.empty() && !state.writeReport(state.reportPath)) {
    std::fprintf(stderr, "tandril-testplatform: cannot write report %s\n",
                 state.reportPath.c_str());
  }
}

} // namespace

// These four keep the parameter names of their declarations in the OpenCL headers.
// NOLINTBEGIN(readability-identifier-naming)

TP_EXPORT void* CL_API_CALL clGetExtensionFunctionAddress(const char* func_name) {
  return tp::extensionFunction(func_name);
}

// The loader looks this one up by name to check for cl_khr_icd before it trusts the platform.
TP_EXPORT cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                               size_t param_value_size, void* param_value,
                                               size_t* param_value_size_ret) {
  return tp::getPlatformInfo(platform, param_name, param_value_size, param_value,
                             param_value_size_ret);
}

TP_EXPORT cl_int CL_API_CALL clGetLayerInfo(cl_layer_info param_name, size_t param_value_size,
                                            void* param_value, size_t* param_value_size_ret) {
  static const char kName[] = "tandril-testplatform";
  const cl_layer_api_version version = CL_LAYER_API_VERSION_100;
  const void* data = nullptr;
  size_t length = 0;
  if (param_name == CL_LAYER_API_VERSION) {
    data = &version;
    length = sizeof version;
  } else if (param_name == CL_LAYER_NAME) {
    data = kName;
    length = sizeof kName;
  } else {
    return CL_INVALID_VALUE;
  }
  if (param_value_size_ret != nullptr) {
    *param_value_size_ret = length;
  }
  if (param_value != nullptr) {
    if (param_value_size < length) {
      return CL_INVALID_VALUE;
    }
    std::memcpy(param_value, data, length);
  }
  return CL_SUCCESS;
}

TP_EXPORT cl_int CL_API_CALL clInitLayer(cl_uint num_entries,
                                         const cl_icd_dispatch* target_dispatch,
                                         cl_uint* num_entries_ret,
                                         const cl_icd_dispatch** layer_dispatch_ret) {
  if (target_dispatch == nullptr || num_entries_ret == nullptr || layer_dispatch_ret == nullptr) {
    return CL_INVALID_VALUE;
  }
  const size_t slots = sizeof(cl_icd_dispatch) / sizeof(void*);
  size_t used = std::min<size_t>(num_entries, slots);
  std::memset(&layerDispatch, 0, sizeof layerDispatch);
  // cppcheck-suppress pointerSize ; the table is an array of pointers
  std::memcpy(&layerDispatch, target_dispatch, used * sizeof(void*));
  loaderDispatch = target_dispatch;
  layerDispatch.clGetPlatformIDs = layerGetPlatformIDs;
  *num_entries_ret = static_cast<cl_uint>(used);
  *layer_dispatch_ret = &layerDispatch;
  tp::State& state = tp::State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.layerInitialised = true;
  return CL_SUCCESS;
}

// NOLINTEND(readability-identifier-naming)

TP_EXPORT int tandrilTestPlatformConfigure(const char* scenario, char* error, size_t errorSize) {
  tp::State& state = tp::State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  std::string why;
  if (state.configure(scenario != nullptr ? scenario : "", why)) {
    return 0;
  }
  if (error != nullptr && errorSize > 0) {
    std::snprintf(error, errorSize, "%s", why.c_str());
  }
  return -1;
}

TP_EXPORT size_t tandrilTestPlatformCallCount(void) {
  tp::State& state = tp::State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.counters.calls;
}

TP_EXPORT size_t tandrilTestPlatformLiveObjects(void) {
  tp::State& state = tp::State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.liveObjects();
}

TP_EXPORT int tandrilTestPlatformWriteReport(const char* path) {
  tp::State& state = tp::State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return (path != nullptr) && state.writeReport(path) ? 0 : -1;
}

// SPDX-License-Identifier: MIT
// The test platform's one piece of global state: the scenario, every object ever handed out,
// the calls received in order and the misuses seen, from which the lifetime report is written.
#pragma once

#include "objects.h"
#include "scenario.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#if defined(__GNUC__)
#define TP_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define TP_PRINTF(formatIndex, firstArg)
#endif

namespace tp {

const cl_icd_dispatch* dispatchTable();

struct Counters {
  uint64_t calls = 0;
  uint64_t doubleReleases = 0;
  uint64_t usesAfterRelease = 0;
  uint64_t unknownHandles = 0;
  uint64_t unsupported = 0;
  uint64_t errors = 0;
};

// One of the counters, named: clang-format 14 and 19 space a bare pointer to member apart.
using Counter = uint64_t Counters::*;

class State {
public:
  // Created on first use and never destroyed, so that it outlives every caller at exit.
  static State& get();

  std::recursive_mutex mutex;
  Scenario scenario;
  std::vector<cl_platform_id> platforms;
  std::vector<std::vector<cl_device_id>> devices; // per platform
  std::string reportPath;
  bool layerInitialised = false;
  // The descriptors of the files the platform opens itself, -1 for none: the scenario file,
  // read and closed while the library loads, and the held file, open from the program's first
  // call (the loader has let go of its own files by then) until exit.
  int scenarioDescriptor = -1;
  int heldDescriptor = -1;
  bool heldOpened = false;

  std::vector<std::string> lines; // calls and misuses, in the order they happened
  Counters counters;
  std::map<std::string, uint64_t> callCounts; // per function, for the fault rules

  template <class T> T* create(Kind kind) {
    T* object = new T{};
    object->header.dispatch = dispatchTable();
    object->header.kind = kind;
    object->header.refs = 1;
    object->header.live = true;
    setLabel(&object->header, kind);
    known.insert(object);
    objects.push_back(&object->header);
    return object;
  }

  std::string label(const void* handle) const;
  // The object behind `handle` when it is a live object of `kind`; nullptr otherwise, with a
  // misuse recorded for anything but NULL.
  Header* use(const char* function, const void* handle, Kind kind);
  // Drops one reference. Returns true when that was the last one.
  bool release(const char* function, const void* handle, Kind kind, cl_int& status);
  bool retain(const char* function, const void* handle, Kind kind, cl_int& status);

  void issue(Counter counter, const std::string& line);
  void error(const std::string& text);
  // Replaces the behaviour (faults, build, kernels, launch) and restarts the call numbering.
  bool configure(const std::string& text, std::string& why);
  void openHeldFile();
  size_t liveObjects() const;
  bool writeReport(const std::string& path) const;

private:
  State();
  void setLabel(Header* header, Kind kind);

  std::unordered_set<const void*> known;
  std::vector<Header*> objects;
  uint32_t serials[8] = {};
};

// One received call: counts it, looks up the fault rules and writes its report line once the
// result is known. Holds the platform's lock for its lifetime.
class Call {
public:
  Call(const char* function, const char* format, ...) TP_PRINTF(3, 4);
  // Queries the loader makes for itself while it loads the platform are reported, but neither
  // numbered nor subject to faults.
  enum class Origin { Program, Loader };
  Call(Origin origin, const char* function, const char* format, ...) TP_PRINTF(4, 5);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const std::optional<cl_int>& fault() const { return injected; }
  const char* function() const { return name; }
  void note(const char* format, ...) TP_PRINTF(2, 3);

  cl_int status(cl_int value);
  template <class T> T created(T object, cl_int* errcodeRet) {
    if (errcodeRet) {
      *errcodeRet = CL_SUCCESS;
    }
    finish("-> " + State::get().label(object));
    return object;
  }
  template <class T> T failed(cl_int value, cl_int* errcodeRet) {
    if (errcodeRet) {
      *errcodeRet = value;
    }
    finish("-> NULL " + std::to_string(value));
    return nullptr;
  }

private:
  void start(bool counted, const char* format, va_list args) TP_PRINTF(3, 0);
  void finish(const std::string& result);
  [[noreturn]] void endProcess(int exitStatus);

  std::unique_lock<std::recursive_mutex> lock;
  const char* name;
  std::string text;
  std::string extra;
  std::optional<cl_int> injected;
  bool done = false;
};

std::string formatText(const char* format, ...) TP_PRINTF(1, 2);

} // namespace tp

// SPDX-License-Identifier: MIT
// What the entry points share: argument checks, answers to info queries, and the queue model.
#pragma once

#include "state.h"

#include <string>
#include <vector>

namespace tp {

constexpr size_t kMaxWorkGroupSize = 1024;
constexpr cl_ulong kMaxAllocSize = 1 << 20;

// The object behind `handle` when it is a live object of `kind`; nullptr otherwise, with the
// misuse reported.
template <class T> T* use(Call& call, T* handle, Kind kind) {
  return reinterpret_cast<T*>(State::get().use(call.function(), handle, kind));
}

// What the report calls a handle.
std::string name(const void* handle);

// clRetain* of a counted object; `invalid` answers a handle that is not a live one of `kind`.
template <class T> cl_int retainObject(const char* function, T* handle, Kind kind, cl_int invalid) {
  Call call(function, "%s", name(handle).c_str());
  cl_int status = invalid;
  State::get().retain(call.function(), handle, kind, status);
  return call.status(status);
}

// clRelease* of a counted object, which a scenario may fail; onLast runs when the last
// reference goes.
template <class T>
cl_int releaseObject(const char* function, T* handle, Kind kind, cl_int invalid,
                     void (*onLast)(T*) = nullptr) {
  Call call(function, "%s", name(handle).c_str());
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_int status = invalid;
  if (State::get().release(call.function(), handle, kind, status) && onLast != nullptr) {
    onLast(handle);
  }
  return call.status(status);
}
std::string hex(const void* data, size_t size);
std::string eventList(cl_uint count, const cl_event* events);
// A parameter's name where it is known, its number otherwise.
std::string paramName(const char* known, cl_uint param);

// Answers an info query as the standard says: the size always, the value only when it fits.
cl_int answer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet);
cl_int answerText(const std::string& text, size_t valueSize, void* value, size_t* sizeRet);

template <class T>
cl_int answerValue(const T& data, size_t valueSize, void* value, size_t* sizeRet) {
  // Handles are answered by value: the size of the pointer is meant.
  const size_t size = sizeof data; // NOLINT(bugprone-sizeof-expression)
  return answer(&data, size, valueSize, value, sizeRet);
}

template <class T>
cl_int answerList(const std::vector<T>& list, size_t valueSize, void* value, size_t* sizeRet) {
  const size_t size = list.size() * sizeof(T); // NOLINT(bugprone-sizeof-expression)
  return answer(list.data(), size, valueSize, value, sizeRet);
}

cl_platform_id propertyPlatform(cl_context_properties value);
bool contains(const std::vector<cl_device_id>& devices, cl_device_id device);

// Completes `event`'s command if it is still queued.
void run(cl_event event);
// Completes every command still queued on `queue`.
void runAll(cl_command_queue queue);
// Validates a wait list and completes the events in it, as a command that waits on them would.
cl_int waitFor(Call& call, cl_context context, cl_uint count, const cl_event* events);
// Queues `command` with `event`, or runs it at once where nothing could observe the difference.
void submit(cl_command_queue queue, cl_command_type type, Command command, cl_event* event);

} // namespace tp

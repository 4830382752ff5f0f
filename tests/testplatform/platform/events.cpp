// SPDX-License-Identifier: MIT
// Events, and the entry points the loader finds without the dispatch table.
#include "entries.h"

#include "common.h"

#include <CL/cl_ext.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace tp {

// Events

cl_int CL_API_CALL waitForEvents(cl_uint count, const cl_event* events) {
  Call call("clWaitForEvents", "count=%u events=%s", count, eventList(count, events).c_str());
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  if (count == 0 || events == nullptr) {
    return call.status(CL_INVALID_VALUE);
  }
  // Every handle is checked before any event is run, so a bad entry late in the list returns an
  // error with nothing executed by this call. The first event sets the context that the others
  // must share.
  cl_context context = nullptr;
  for (cl_uint i = 0; i < count; ++i) {
    cl_event event = use(call, events[i], Kind::Event);
    if (event == nullptr) {
      return call.status(CL_INVALID_EVENT);
    }
    if (context != nullptr && event->context != context) {
      return call.status(CL_INVALID_CONTEXT);
    }
    context = event->context;
  }
  // Run all the events even when one has failed; the failure only decides the final status. With
  // statuses CL_COMPLETE and then -5, failed turns true at the second event, and the call answers
  // with the wait list error instead of -5.
  bool failed = false;
  for (cl_uint i = 0; i < count; ++i) {
    run(events[i]);
    failed = failed || events[i]->status < 0;
  }
  return call.status(failed ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST : CL_SUCCESS);
}

cl_int CL_API_CALL getEventInfo(cl_event event, cl_event_info param, size_t size, void* value,
                                size_t* sizeRet) {
  Call call("clGetEventInfo", "%s 0x%x size=%zu", name(event).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_event e = use(call, event, Kind::Event);
  if (e == nullptr) {
    return call.status(CL_INVALID_EVENT);
  }
  switch (param) {
  case CL_EVENT_COMMAND_QUEUE:
    return call.status(answerValue(e->queue, size, value, sizeRet));
  case CL_EVENT_CONTEXT:
    return call.status(answerValue(e->context, size, value, sizeRet));
  case CL_EVENT_COMMAND_TYPE:
    return call.status(answerValue(e->commandType, size, value, sizeRet));
  case CL_EVENT_COMMAND_EXECUTION_STATUS:
    // Someone polling for completion would otherwise wait forever.
    run(e);
    return call.status(answerValue(e->status, size, value, sizeRet));
  case CL_EVENT_REFERENCE_COUNT:
    return call.status(answerValue(e->header.refs, size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

cl_int CL_API_CALL retainEvent(cl_event event) {
  return retainObject("clRetainEvent", event, Kind::Event, CL_INVALID_EVENT);
}

cl_int CL_API_CALL releaseEvent(cl_event event) {
  return releaseObject("clReleaseEvent", event, Kind::Event, CL_INVALID_EVENT);
}

// Extensions

void* CL_API_CALL getExtensionFunctionAddressForPlatform(cl_platform_id platform,
                                                         const char* function) {
  Call call("clGetExtensionFunctionAddressForPlatform", "%s %s", name(platform).c_str(),
            function != nullptr ? function : "NULL");
  // Logged as a success even for a name that extensionFunction does not know; the caller learns
  // that from the null result.
  call.status(CL_SUCCESS);
  return extensionFunction(function);
}

cl_int CL_API_CALL icdGetPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count) {
  Call call(Call::Origin::Loader, "clIcdGetPlatformIDsKHR", "entries=%u", entries);
  // Room for platforms with a zero entry count, or nowhere to put any answer, is refused before
  // the scenario's action is looked at.
  if ((entries == 0 && platforms != nullptr) || (platforms == nullptr && count == nullptr)) {
    return call.status(CL_INVALID_VALUE);
  }
  // A broken driver, as the loader and the doctor meet it: only a child process survives it.
  IcdAction action = State::get().scenario.behaviour.icd;
  if (action == IcdAction::Crash) {
    std::raise(SIGSEGV);
  }
  // pause() returns once a signal handler has run, so the loop is needed to go back to waiting.
  // The action is a local copy and nothing in the loop changes it.
  while (action == IcdAction::Hang) {
    pause();
  }
  // The None action is treated as an empty list and so shares the code below: the count is 0 and
  // the status is CL_PLATFORM_NOT_FOUND_KHR.
  static const std::vector<cl_platform_id> kNone;
  const std::vector<cl_platform_id>& all =
      action == IcdAction::None ? kNone : State::get().platforms;
  if (platforms != nullptr) {
    // Copies the smaller of the two numbers, while count gets the full total. With two platforms
    // and entries=1, one handle is written and count is 2; slots past the last platform stay
    // untouched.
    for (cl_uint i = 0; i < entries && i < all.size(); ++i) {
      platforms[i] = all[i];
    }
  }
  if (count != nullptr) {
    *count = static_cast<cl_uint>(all.size());
  }
  return call.status(all.empty() ? CL_PLATFORM_NOT_FOUND_KHR : CL_SUCCESS);
}

// Knows a single name; any other name, or null, gives null. It makes no log entry itself, so
// getExtensionFunctionAddressForPlatform creates its own Call first.
void* CL_API_CALL extensionFunction(const char* function) {
  if (function != nullptr && std::strcmp(function, "clIcdGetPlatformIDsKHR") == 0) {
    return reinterpret_cast<void*>(&icdGetPlatformIDs);
  }
  return nullptr;
}

} // namespace tp

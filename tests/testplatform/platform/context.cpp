// SPDX-License-Identifier: MIT
// Contexts and command queues.
#include "entries.h"

#include "common.h"

#include <vector>

namespace tp {

// Contexts

cl_context CL_API_CALL createContext(const cl_context_properties* properties, cl_uint count,
                                     const cl_device_id* devices,
                                     void(CL_CALLBACK* notify)(const char*, const void*, size_t,
                                                               void*),
                                     void* userData, cl_int* errcodeRet) {
  // The device list is spelled out before the Call is opened, so the report shows it even when the
  // arguments turn out to be wrong. Two devices give "[a,b]", a count of 0 gives "[]", and a null
  // pointer gives "NULL" whatever the count says.
  std::string list = "NULL";
  if (devices != nullptr) {
    list = "[";
    for (cl_uint i = 0; i < count; ++i) {
      list += (i != 0U ? "," : "") + name(devices[i]);
    }
    list += "]";
  }
  Call call("clCreateContext", "properties=%s count=%u devices=%s notify=%s user_data=%s",
            properties != nullptr ? "list" : "NULL", count, list.c_str(),
            notify != nullptr ? "fn" : "NULL", userData != nullptr ? "ptr" : "NULL");
  // A fault set by the scenario wins over every argument check below, so a test gets its chosen
  // error even from a call that is wrong in other ways.
  if (const auto& fault = call.fault()) {
    return call.failed<cl_context>(*fault, errcodeRet);
  }
  // The list is key and value pairs ended by a zero key, hence the step of two.
  // {CL_CONTEXT_PLATFORM, p, 0} checks one pair and stops at the third element; a null list skips
  // the loop.
  for (const cl_context_properties* p = properties; (p != nullptr) && (*p != 0); p += 2) {
    if (*p != CL_CONTEXT_PLATFORM) {
      return call.failed<cl_context>(CL_INVALID_PROPERTY, errcodeRet);
    }
    if (use(call, propertyPlatform(p[1]), Kind::Platform) == nullptr) {
      return call.failed<cl_context>(CL_INVALID_PLATFORM, errcodeRet);
    }
  }
  // User data without a callback is refused, since nothing could ever receive it. This comes after
  // the property checks, so a call with both mistakes answers with the property error.
  if (devices == nullptr || count == 0 || (notify == nullptr && userData != nullptr)) {
    return call.failed<cl_context>(CL_INVALID_VALUE, errcodeRet);
  }
  // Handles are collected first and the context is created only when all are live, so a bad device
  // at the end of the list leaves no half-made object behind. A device listed twice is kept twice
  // and counts twice in CL_CONTEXT_NUM_DEVICES.
  std::vector<cl_device_id> chosen;
  for (cl_uint i = 0; i < count; ++i) {
    if (use(call, devices[i], Kind::Device) == nullptr) {
      return call.failed<cl_context>(CL_INVALID_DEVICE, errcodeRet);
    }
    chosen.push_back(devices[i]);
  }
  auto* context = State::get().create<_cl_context>(Kind::Context);
  context->devices = chosen;
  return call.created(context, errcodeRet);
}

// Works like createContext, but finds the devices itself: first the platform is settled, then the
// type is matched against that platform's device list.
cl_context CL_API_CALL createContextFromType(const cl_context_properties* properties,
                                             cl_device_type type,
                                             void(CL_CALLBACK* notify)(const char*, const void*,
                                                                       size_t, void*),
                                             void* userData, cl_int* errcodeRet) {
  Call call("clCreateContextFromType", "properties=%s type=0x%llx notify=%s user_data=%s",
            properties != nullptr ? "list" : "NULL", static_cast<unsigned long long>(type),
            notify != nullptr ? "fn" : "NULL", userData != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.failed<cl_context>(*fault, errcodeRet);
  }
  State& state = State::get();
  // Without a platform property the first platform of the scenario is used. If the properties name
  // several, the last one wins, because each pass of the loop replaces the choice.
  cl_platform_id platform = state.platforms.empty() ? nullptr : state.platforms.front();
  for (const cl_context_properties* p = properties; (p != nullptr) && (*p != 0); p += 2) {
    if (*p != CL_CONTEXT_PLATFORM) {
      return call.failed<cl_context>(CL_INVALID_PROPERTY, errcodeRet);
    }
    platform = use(call, propertyPlatform(p[1]), Kind::Platform);
    if (platform == nullptr) {
      return call.failed<cl_context>(CL_INVALID_PLATFORM, errcodeRet);
    }
  }
  // Reached with null only when the scenario has no platforms and the properties named none; a bad
  // handle has already returned inside the loop.
  if (platform == nullptr) {
    return call.failed<cl_context>(CL_INVALID_PLATFORM, errcodeRet);
  }
  if (notify == nullptr && userData != nullptr) {
    return call.failed<cl_context>(CL_INVALID_VALUE, errcodeRet);
  }
  const std::vector<cl_device_id>& all = state.devices[platform->index];
  // The devices here are accelerators, as getDeviceInfo reports them, so CL_DEVICE_TYPE_GPU alone
  // ends in CL_DEVICE_NOT_FOUND while GPU combined with ACCELERATOR passes.
  bool wanted = type == CL_DEVICE_TYPE_ALL || (type & CL_DEVICE_TYPE_ACCELERATOR) != 0 ||
                (type & CL_DEVICE_TYPE_DEFAULT) != 0;
  if (all.empty() || !wanted) {
    return call.failed<cl_context>(CL_DEVICE_NOT_FOUND, errcodeRet);
  }
  auto* context = state.create<_cl_context>(Kind::Context);
  // This compares the whole value, not a bit: DEFAULT alone gives just the first device, DEFAULT
  // combined with ACCELERATOR gives the full list. The list is not empty here, so front() is
  // valid.
  if (type == CL_DEVICE_TYPE_DEFAULT) {
    context->devices.push_back(all.front());
  } else {
    context->devices = all;
  }
  return call.created(context, errcodeRet);
}

// retainObject does not ask for a fault, so a scenario can make the release of a context fail but
// not its retain.
cl_int CL_API_CALL retainContext(cl_context context) {
  return retainObject("clRetainContext", context, Kind::Context, CL_INVALID_CONTEXT);
}

// An injected fault returns before the count is touched, so the reference is still held after a
// failed release.
cl_int CL_API_CALL releaseContext(cl_context context) {
  return releaseObject("clReleaseContext", context, Kind::Context, CL_INVALID_CONTEXT);
}

cl_int CL_API_CALL getContextInfo(cl_context context, cl_context_info param, size_t size,
                                  void* value, size_t* sizeRet) {
  Call call("clGetContextInfo", "%s 0x%x size=%zu", name(context).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_context c = use(call, context, Kind::Context);
  if (c == nullptr) {
    return call.status(CL_INVALID_CONTEXT);
  }
  switch (param) {
  case CL_CONTEXT_REFERENCE_COUNT:
    return call.status(answerValue(c->header.refs, size, value, sizeRet));
  case CL_CONTEXT_NUM_DEVICES:
    return call.status(answerValue(static_cast<cl_uint>(c->devices.size()), size, value, sizeRet));
  case CL_CONTEXT_DEVICES:
    return call.status(answerList(c->devices, size, value, sizeRet));
  // The context keeps no copy of its creation properties, so the answer is a list of zero bytes.
  case CL_CONTEXT_PROPERTIES:
    return call.status(answer(nullptr, 0, size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

// Command queues

cl_command_queue CL_API_CALL createCommandQueue(cl_context context, cl_device_id device,
                                                cl_command_queue_properties properties,
                                                cl_int* errcodeRet) {
  Call call("clCreateCommandQueue", "%s %s properties=0x%llx", name(context).c_str(),
            name(device).c_str(), static_cast<unsigned long long>(properties));
  if (const auto& fault = call.fault()) {
    return call.failed<cl_command_queue>(*fault, errcodeRet);
  }
  cl_context c = use(call, context, Kind::Context);
  if (c == nullptr) {
    return call.failed<cl_command_queue>(CL_INVALID_CONTEXT, errcodeRet);
  }
  // Being live is not enough: a device that exists but was not given to this context is refused
  // with the same code. The context must be checked first, as its device list is read here.
  if (use(call, device, Kind::Device) == nullptr || !contains(c->devices, device)) {
    return call.failed<cl_command_queue>(CL_INVALID_DEVICE, errcodeRet);
  }
  // Clears the two supported flags and refuses whatever is left. With flag values 1 and 2,
  // properties of 0x3 leave 0 and pass, while 0x5 leaves 0x4 and fails.
  if ((properties & ~cl_command_queue_properties{CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE |
                                                 CL_QUEUE_PROFILING_ENABLE}) != 0) {
    return call.failed<cl_command_queue>(CL_INVALID_VALUE, errcodeRet);
  }
  auto* queue = State::get().create<_cl_command_queue>(Kind::Queue);
  queue->context = context;
  queue->device = device;
  queue->properties = properties;
  return call.created(queue, errcodeRet);
}

cl_int CL_API_CALL retainCommandQueue(cl_command_queue queue) {
  return retainObject("clRetainCommandQueue", queue, Kind::Queue, CL_INVALID_COMMAND_QUEUE);
}

// runAll gets the handle after the last reference has gone, so the queue object must still be
// readable at that point. With an injected fault neither the count nor the queued commands change.
cl_int CL_API_CALL releaseCommandQueue(cl_command_queue queue) {
  // The last release flushes: whatever is still queued runs to completion.
  return releaseObject("clReleaseCommandQueue", queue, Kind::Queue, CL_INVALID_COMMAND_QUEUE,
                       runAll);
}

cl_int CL_API_CALL getCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param,
                                       size_t size, void* value, size_t* sizeRet) {
  Call call("clGetCommandQueueInfo", "%s 0x%x size=%zu", name(queue).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_command_queue q = use(call, queue, Kind::Queue);
  if (q == nullptr) {
    return call.status(CL_INVALID_COMMAND_QUEUE);
  }
  switch (param) {
  case CL_QUEUE_CONTEXT:
    return call.status(answerValue(q->context, size, value, sizeRet));
  case CL_QUEUE_DEVICE:
    return call.status(answerValue(q->device, size, value, sizeRet));
  case CL_QUEUE_REFERENCE_COUNT:
    return call.status(answerValue(q->header.refs, size, value, sizeRet));
  case CL_QUEUE_PROPERTIES:
    return call.status(answerValue(q->properties, size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

// Only checks the handle. No command is completed here; that is left to finish, to waits and to
// the last release of the queue.
cl_int CL_API_CALL flush(cl_command_queue queue) {
  Call call("clFlush", "%s", name(queue).c_str());
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  return call.status(use(call, queue, Kind::Queue) != nullptr ? CL_SUCCESS
                                                              : CL_INVALID_COMMAND_QUEUE);
}

cl_int CL_API_CALL finish(cl_command_queue queue) {
  Call call("clFinish", "%s", name(queue).c_str());
  // A failed finish returns before runAll, so queued commands stay queued and their events stay
  // incomplete.
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_command_queue q = use(call, queue, Kind::Queue);
  if (q == nullptr) {
    return call.status(CL_INVALID_COMMAND_QUEUE);
  }
  runAll(q);
  return call.status(CL_SUCCESS);
}

} // namespace tp

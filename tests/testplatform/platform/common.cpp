// SPDX-License-Identifier: MIT
#include "common.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tp {

std::string name(const void* handle) {
  return State::get().label(handle);
}

// Two digits per byte in memory order, so the bytes 10 and 255 give "0aff"; zero bytes give "-"
// instead of an empty string.
std::string hex(const void* data, size_t size) {
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += formatText("%02x", bytes[i]);
  }
  return out.empty() ? "-" : out;
}

// Serves both halves of an OpenCL info query: a null value asks for the size alone, otherwise the
// whole answer must fit.
cl_int answer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet) {
  // Set before the size check, so a caller whose buffer is too small still learns the size needed.
  if (sizeRet != nullptr) {
    *sizeRet = size;
  }
  if (value != nullptr) {
    // Nothing is copied in part: the buffer stays untouched on this failure.
    if (valueSize < size) {
      return CL_INVALID_VALUE;
    }
    if (size > 0) {
      std::memcpy(value, data, size);
    }
  }
  return CL_SUCCESS;
}

// The terminator counts towards the size: a text of 4095 characters fills a 4096-byte buffer
// exactly, one of 4096 is refused.
cl_int answerText(const std::string& text, size_t valueSize, void* value, size_t* sizeRet) {
  return answer(text.c_str(), text.size() + 1, valueSize, value, sizeRet);
}

// Context properties carry the platform as an integer.
cl_platform_id propertyPlatform(cl_context_properties value) {
  return reinterpret_cast<cl_platform_id>(value); // NOLINT(performance-no-int-to-ptr)
}

bool contains(const std::vector<cl_device_id>& devices, cl_device_id device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

std::string eventList(cl_uint count, const cl_event* events) {
  if (events == nullptr) {
    return "NULL";
  }
  std::string out = "[";
  for (cl_uint i = 0; i < count; ++i) {
    out += (i != 0U ? "," : "") + name(events[i]);
  }
  return out + "]";
}

namespace {

// Carries out a command; false when it ends in error.
bool execute(const Command& command) {
  if (command.fails) {
    return false;
  }
  if (command.type == Command::Type::None) {
    return true;
  }
  std::vector<unsigned char>& bytes = command.mem->bytes;
  if (command.type == Command::Type::Fill) {
    for (size_t i = 0; i < command.size; ++i) {
      // The pattern repeats from the start of the filled range, not of the buffer: with offset 8
      // and a 4-byte pattern, byte 13 gets pattern[1].
      bytes[command.offset + i] = command.pattern[i % command.pattern.size()];
    }
  } else if (command.type == Command::Type::Kernel) {
    // Like the real kernel, never touch a byte at or past the size argument.
    size_t limit = static_cast<size_t>(std::min<uint64_t>(command.sizeArg, bytes.size()));
    if (command.action == LaunchAction::AddLocalId) {
      for (size_t id = 0; id < command.globalSize && id < limit; ++id) {
        // With a local size of 4, the first six bytes grow by 0, 1, 2, 3, 0, 1, wrapping at 255.
        // It adds to what is there, so an earlier fill that has not run yet changes the result.
        bytes[id] = static_cast<unsigned char>(bytes[id] + (id % command.localSize));
      }
    } else {
      for (size_t i = 0; i < command.bytes.size() && i < limit; ++i) {
        bytes[i] = command.bytes[i];
      }
    }
  }
  return true;
}

} // namespace

// Out-of-order queues keep commands pending until something needs their result, so that a
// program that forgets to wait sees stale data.
void run(cl_event event) {
  // A command runs at most once, however many waits name its event.
  if (event->status != CL_QUEUED) {
    return;
  }
  auto& pending = event->queue->pending;
  pending.erase(std::remove(pending.begin(), pending.end(), event), pending.end());
  event->status = execute(event->command) ? CL_COMPLETE : CL_OUT_OF_RESOURCES;
}

void runAll(cl_command_queue queue) {
  // A copy, because run() erases each event from the queue's own list during the loop.
  std::vector<cl_event> pending = queue->pending;
  for (cl_event event : pending) {
    run(event);
  }
}

cl_int waitFor(Call& call, cl_context context, cl_uint count, const cl_event* events) {
  // Count and list must agree: a count without a list is refused, and so is a list with a count of
  // zero.
  if ((count > 0) != (events != nullptr)) {
    return CL_INVALID_EVENT_WAIT_LIST;
  }
  for (cl_uint i = 0; i < count; ++i) {
    cl_event event = use(call, events[i], Kind::Event);
    if (event == nullptr || event->context != context) {
      return CL_INVALID_EVENT_WAIT_LIST;
    }
  }
  // Runs only after the whole list has passed, so one bad event leaves every command pending.
  // Other commands pending on the same queue stay so.
  for (cl_uint i = 0; i < count; ++i) {
    run(events[i]);
  }
  return CL_SUCCESS;
}

// Without an event nobody can wait for the command, and an in-order queue runs everything in
// order anyway.
void submit(cl_command_queue queue, cl_command_type type, Command command, cl_event* event) {
  // The command runs at once even on an out-of-order queue, ahead of those still pending, and its
  // failure is not reported here.
  if (event == nullptr) {
    execute(command);
    return;
  }
  auto* created = State::get().create<_cl_event>(Kind::Event);
  created->queue = queue;
  created->context = queue->context;
  created->commandType = type;
  created->status = CL_QUEUED;
  created->command = std::move(command);
  queue->pending.push_back(created);
  // On an in-order queue the event is already complete or failed when the caller receives it;
  // otherwise it stays CL_QUEUED until run() reaches it.
  if ((queue->properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) == 0U) {
    run(created);
  }
  *event = created;
}

std::string paramName(const char* known, cl_uint param) {
  return known != nullptr ? known : formatText("0x%x", param);
}

} // namespace tp

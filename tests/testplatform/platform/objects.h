// SPDX-License-Identifier: MIT
// The objects the test platform hands out. Each begins with the dispatch table pointer, as the
// ICD loader requires, followed by the bookkeeping that the lifetime report is made from.
#pragma once

#include <CL/cl.h>
#include <CL/cl_icd.h>

#include "scenario.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tp {

enum class Kind : uint8_t { Platform, Device, Context, Queue, Program, Mem, Kernel, Event };

struct Header {
  const cl_icd_dispatch* dispatch;
  Kind kind;
  cl_uint refs; // references held by the program; the object is live while this is above 0
  bool live;
  char label[32]; // "context#1": what the report calls it
};

// Work that an enqueue deferred until someone waits for it.
struct Command {
  enum class Type { None, Fill, Kernel } type = Type::None;
  cl_mem mem = nullptr;
  std::vector<unsigned char> pattern;
  size_t offset = 0;
  size_t size = 0;
  size_t globalSize = 0;
  size_t localSize = 0;
  uint64_t sizeArg = 0;
  LaunchAction action = LaunchAction::AddLocalId;
  std::vector<unsigned char> bytes; // for LaunchAction::WriteBytes
  bool fails = false;
};

} // namespace tp

// Released objects are never freed: a later use of their handle is then detected and reported
// instead of reading freed memory.
struct _cl_platform_id {
  tp::Header header;
  size_t index;
};

struct _cl_device_id {
  tp::Header header;
  cl_platform_id platform;
  size_t index;
};

struct _cl_context {
  tp::Header header;
  std::vector<cl_device_id> devices;
};

struct _cl_command_queue {
  tp::Header header;
  cl_context context;
  cl_device_id device;
  cl_command_queue_properties properties;
  std::vector<cl_event> pending;
};

struct _cl_program {
  tp::Header header;
  cl_context context;
  std::string source;
  cl_build_status buildStatus;
  std::string buildLog;
};

struct _cl_mem {
  tp::Header header;
  cl_context context;
  cl_mem_flags flags;
  std::vector<unsigned char> bytes;
};

struct _cl_kernel {
  tp::Header header;
  cl_program program;
  std::string name;
  bool argSet[2];
  cl_mem bufferArg;
  uint64_t sizeArg;
};

struct _cl_event {
  tp::Header header;
  cl_command_queue queue;
  cl_context context;
  cl_command_type commandType;
  cl_int status; // CL_QUEUED until run, then CL_COMPLETE or a negative error
  tp::Command command;
};

// SPDX-License-Identifier: MIT
// Programs, kernels and kernel launches, built and run as the scenario says.
#include "entries.h"

#include "common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tp {
namespace {

// Formats sizes for the call record, for example [64,8] for two dimensions. It runs before the
// dimension count has been checked, so it stops at three values however large the count is.
std::string sizeList(cl_uint dims, const size_t* values) {
  if (values == nullptr) {
    return "NULL";
  }
  std::string out = "[";
  for (cl_uint i = 0; i < dims && i < 3; ++i) {
    out += (i != 0U ? "," : "") + std::to_string(values[i]);
  }
  return out + "]";
}

// Checks a launch's dimensions and sizes and returns the first error found. The dimension count
// comes first because it bounds every array access after it.
cl_int checkRange(cl_uint dims, const size_t* globalSize, const size_t* localSize) {
  if (dims < 1 || dims > 3) {
    return CL_INVALID_WORK_DIMENSION;
  }
  if (globalSize == nullptr) {
    return CL_INVALID_GLOBAL_WORK_SIZE;
  }
  size_t groupItems = 1;
  for (cl_uint i = 0; i < dims; ++i) {
    if (globalSize[i] == 0) {
      return CL_INVALID_GLOBAL_WORK_SIZE;
    }
    // The zero test must precede the remainder, which would divide by zero. A global size of 64
    // with a local size of 24 leaves 16 items over and is refused.
    if (localSize != nullptr && (localSize[i] == 0 || globalSize[i] % localSize[i] != 0)) {
      return CL_INVALID_WORK_GROUP_SIZE;
    }
    // The limit applies to the product over all dimensions, not to each one: 16 by 16 makes a
    // group of 256 items. Without local sizes the product stays 1 and the limit is not reached.
    groupItems *= localSize != nullptr ? localSize[i] : 1;
  }
  return groupItems > kMaxWorkGroupSize ? CL_INVALID_WORK_GROUP_SIZE : CL_SUCCESS;
}

// Null means that there is no name to show; the caller passes the number along with it.
const char* buildParamName(cl_program_build_info param) {
  switch (param) {
  case CL_PROGRAM_BUILD_LOG:
    return "CL_PROGRAM_BUILD_LOG";
  case CL_PROGRAM_BUILD_STATUS:
    return "CL_PROGRAM_BUILD_STATUS";
  default:
    return nullptr;
  }
}

} // namespace

// Programs

cl_program CL_API_CALL createProgramWithSource(cl_context context, cl_uint count,
                                               const char** strings, const size_t* lengths,
                                               cl_int* errcodeRet) {
  // The list is put together before the record is opened because it is one of the record's
  // arguments. It shows the lengths as given, zeros included.
  std::string lengthList = "NULL";
  if (lengths != nullptr) {
    lengthList = "[";
    for (cl_uint i = 0; i < count; ++i) {
      lengthList += (i != 0U ? "," : "") + std::to_string(lengths[i]);
    }
    lengthList += "]";
  }
  Call call("clCreateProgramWithSource", "%s count=%u lengths=%s", name(context).c_str(), count,
            lengthList.c_str());
  if (const auto& fault = call.fault()) {
    return call.failed<cl_program>(*fault, errcodeRet);
  }
  cl_context c = use(call, context, Kind::Context);
  if (c == nullptr) {
    return call.failed<cl_program>(CL_INVALID_CONTEXT, errcodeRet);
  }
  if (count == 0 || strings == nullptr) {
    return call.failed<cl_program>(CL_INVALID_VALUE, errcodeRet);
  }
  // The text is gathered in a local string, so that a null entry halfway through the list fails
  // the call before any program object exists.
  std::string source;
  for (cl_uint i = 0; i < count; ++i) {
    if (strings[i] == nullptr) {
      return call.failed<cl_program>(CL_INVALID_VALUE, errcodeRet);
    }
    // A length of 0, or no length array, means that the string ends at its null; any other length
    // is taken as it is and needs no null. Strings "abcdef" and "xy" with lengths 3 and 0 give
    // "abcxy".
    size_t length =
        (lengths != nullptr) && (lengths[i] != 0U) ? lengths[i] : std::strlen(strings[i]);
    source.append(strings[i], length);
  }
  auto* program = State::get().create<_cl_program>(Kind::Program);
  program->context = context;
  program->source = source;
  // Until a build succeeds, createKernel and the kernel queries in getProgramInfo refuse the
  // program.
  program->buildStatus = CL_BUILD_NONE;
  return call.created(program, errcodeRet);
}

cl_int CL_API_CALL retainProgram(cl_program program) {
  return retainObject("clRetainProgram", program, Kind::Program, CL_INVALID_PROGRAM);
}

cl_int CL_API_CALL releaseProgram(cl_program program) {
  return releaseObject("clReleaseProgram", program, Kind::Program, CL_INVALID_PROGRAM);
}

cl_int CL_API_CALL buildProgram(cl_program program, cl_uint count, const cl_device_id* devices,
                                const char* options, void(CL_CALLBACK* notify)(cl_program, void*),
                                void* userData) {
  Call call("clBuildProgram", "%s count=%u devices=%s options=%s notify=%s user_data=%s",
            name(program).c_str(), count, devices != nullptr ? "list" : "NULL",
            options != nullptr ? options : "NULL", notify != nullptr ? "fn" : "NULL",
            userData != nullptr ? "ptr" : "NULL");
  // The handle is looked up before the fault, not after it as in the other entry points, because
  // an injected build failure has to leave its mark on the program.
  cl_program p = use(call, program, Kind::Program);
  const Behaviour& behaviour = State::get().scenario.behaviour;
  if (const auto& fault = call.fault()) {
    // A caller told that the build failed will usually ask for the log next, so the status and log
    // are stored as a real failure would store them. With a bad handle the fault is still
    // returned, but there is nowhere to store them.
    if (p != nullptr) {
      p->buildStatus = CL_BUILD_ERROR;
      p->buildLog = behaviour.buildLog;
    }
    return call.status(*fault);
  }
  if (p == nullptr) {
    return call.status(CL_INVALID_PROGRAM);
  }
  // The device count and the list must be both given or both absent, and user data makes sense
  // only with a callback to receive it.
  if ((count > 0) != (devices != nullptr) || (notify == nullptr && userData != nullptr)) {
    return call.status(CL_INVALID_VALUE);
  }
  // Each device must be a valid handle and also belong to the program's context. With no list the
  // loop does nothing, and the build goes ahead.
  for (cl_uint i = 0; i < count; ++i) {
    if (use(call, devices[i], Kind::Device) == nullptr ||
        !contains(p->context->devices, devices[i])) {
      return call.status(CL_INVALID_DEVICE);
    }
  }
  // The log is stored whether or not the build succeeds, so a scenario can give a successful build
  // some output.
  p->buildLog = behaviour.buildLog;
  p->buildStatus = behaviour.buildSucceeds ? CL_BUILD_SUCCESS : CL_BUILD_ERROR;
  // The callback runs inside this call, before it returns. The status and log must be in place by
  // now, because the callback may query them.
  if (notify != nullptr) {
    notify(program, userData);
  }
  return call.status(behaviour.buildSucceeds ? CL_SUCCESS : CL_BUILD_PROGRAM_FAILURE);
}

cl_int CL_API_CALL getProgramInfo(cl_program program, cl_program_info param, size_t size,
                                  void* value, size_t* sizeRet) {
  Call call("clGetProgramInfo", "%s 0x%x size=%zu", name(program).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_program p = use(call, program, Kind::Program);
  if (p == nullptr) {
    return call.status(CL_INVALID_PROGRAM);
  }
  std::string kernelNames;
  for (const std::string& kernel : State::get().scenario.behaviour.kernelNames) {
    // Joins the names with semicolons, as OpenCL does: "fill" and "copy" become "fill;copy". The
    // separator depends on the text so far, so none is put in front of the first name.
    kernelNames += (kernelNames.empty() ? "" : ";") + kernel;
  }
  switch (param) {
  case CL_PROGRAM_REFERENCE_COUNT:
    return call.status(answerValue(p->header.refs, size, value, sizeRet));
  case CL_PROGRAM_CONTEXT:
    return call.status(answerValue(p->context, size, value, sizeRet));
  // The counts differ in type because OpenCL defines them so: cl_uint for devices, size_t for
  // kernels. Changing either would change how many bytes the caller gets.
  case CL_PROGRAM_NUM_DEVICES:
    return call.status(
        answerValue(static_cast<cl_uint>(p->context->devices.size()), size, value, sizeRet));
  case CL_PROGRAM_DEVICES:
    return call.status(answerList(p->context->devices, size, value, sizeRet));
  case CL_PROGRAM_SOURCE:
    return call.status(answerText(p->source, size, value, sizeRet));
  case CL_PROGRAM_NUM_KERNELS:
  case CL_PROGRAM_KERNEL_NAMES:
    // The kernels come from the scenario and are known even for an unbuilt program, so the build
    // has to be checked explicitly before they are revealed.
    if (p->buildStatus != CL_BUILD_SUCCESS) {
      return call.status(CL_INVALID_PROGRAM_EXECUTABLE);
    }
    if (param == CL_PROGRAM_KERNEL_NAMES) {
      return call.status(answerText(kernelNames, size, value, sizeRet));
    }
    return call.status(
        answerValue(State::get().scenario.behaviour.kernelNames.size(), size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

cl_int CL_API_CALL getProgramBuildInfo(cl_program program, cl_device_id device,
                                       cl_program_build_info param, size_t size, void* value,
                                       size_t* sizeRet) {
  Call call("clGetProgramBuildInfo", "%s %s %s size=%zu value=%s size_ret=%s",
            name(program).c_str(), name(device).c_str(),
            paramName(buildParamName(param), param).c_str(), size,
            value != nullptr ? "buf" : "NULL", sizeRet != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_program p = use(call, program, Kind::Program);
  if (p == nullptr) {
    return call.status(CL_INVALID_PROGRAM);
  }
  if (use(call, device, Kind::Device) == nullptr || !contains(p->context->devices, device)) {
    return call.status(CL_INVALID_DEVICE);
  }
  switch (param) {
  case CL_PROGRAM_BUILD_STATUS:
    return call.status(answerValue(p->buildStatus, size, value, sizeRet));
  case CL_PROGRAM_BUILD_OPTIONS:
    return call.status(answerText("", size, value, sizeRet));
  case CL_PROGRAM_BUILD_LOG:
    // A scenario can ask for a log without its closing null. The answer is then exactly the stored
    // bytes, 5 for a log of 5 characters, and a caller that ignores the returned size will read
    // past them.
    if (!State::get().scenario.behaviour.buildLogTerminated) {
      return call.status(answer(p->buildLog.data(), p->buildLog.size(), size, value, sizeRet));
    }
    return call.status(answerText(p->buildLog, size, value, sizeRet));
  // The braces limit the variable's scope; without them the jump to the default label would cross
  // its initialisation, which C++ forbids.
  case CL_PROGRAM_BINARY_TYPE: {
    cl_program_binary_type type = p->buildStatus == CL_BUILD_SUCCESS
                                      ? CL_PROGRAM_BINARY_TYPE_EXECUTABLE
                                      : CL_PROGRAM_BINARY_TYPE_NONE;
    return call.status(answerValue(type, size, value, sizeRet));
  }
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

// Kernels

cl_kernel CL_API_CALL createKernel(cl_program program, const char* kernelName, cl_int* errcodeRet) {
  Call call("clCreateKernel", "%s %s", name(program).c_str(),
            kernelName != nullptr ? kernelName : "NULL");
  if (const auto& fault = call.fault()) {
    return call.failed<cl_kernel>(*fault, errcodeRet);
  }
  cl_program p = use(call, program, Kind::Program);
  if (p == nullptr) {
    return call.failed<cl_kernel>(CL_INVALID_PROGRAM, errcodeRet);
  }
  // A program that was never built and one whose build failed are refused alike, and before the
  // kernel name is looked at.
  if (p->buildStatus != CL_BUILD_SUCCESS) {
    return call.failed<cl_kernel>(CL_INVALID_PROGRAM_EXECUTABLE, errcodeRet);
  }
  if (kernelName == nullptr) {
    return call.failed<cl_kernel>(CL_INVALID_VALUE, errcodeRet);
  }
  const std::vector<std::string>& names = State::get().scenario.behaviour.kernelNames;
  // The name must match one in the scenario exactly. The program's source is not searched, so a
  // kernel defined there but not listed in the scenario does not exist here.
  if (std::find(names.begin(), names.end(), kernelName) == names.end()) {
    return call.failed<cl_kernel>(CL_INVALID_KERNEL_NAME, errcodeRet);
  }
  auto* kernel = State::get().create<_cl_kernel>(Kind::Kernel);
  // The kernel has no context of its own; later calls reach it through this handle. That works
  // even after the program is released, because released objects are not freed.
  kernel->program = program;
  kernel->name = kernelName;
  return call.created(kernel, errcodeRet);
}

cl_int CL_API_CALL retainKernel(cl_kernel kernel) {
  return retainObject("clRetainKernel", kernel, Kind::Kernel, CL_INVALID_KERNEL);
}

cl_int CL_API_CALL releaseKernel(cl_kernel kernel) {
  return releaseObject("clReleaseKernel", kernel, Kind::Kernel, CL_INVALID_KERNEL);
}

// Every kernel the test platform builds has the signature of the real one:
// (__global uchar* data, ulong size).
cl_int CL_API_CALL setKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
  // The value is read for the record only when the index and size say what it points to. Otherwise
  // it might be shorter than the type read, so only its presence is shown.
  std::string shown = "NULL";
  if (value != nullptr && index == 0 && size == sizeof(cl_mem)) {
    shown = name(*static_cast<const cl_mem*>(value));
  } else if (value != nullptr && index == 1 && size == sizeof(cl_ulong)) {
    shown = std::to_string(*static_cast<const cl_ulong*>(value));
  } else if (value != nullptr) {
    shown = "ptr";
  }
  Call call("clSetKernelArg", "%s index=%u size=%zu value=%s", name(kernel).c_str(), index, size,
            shown.c_str());
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_kernel k = use(call, kernel, Kind::Kernel);
  if (k == nullptr) {
    return call.status(CL_INVALID_KERNEL);
  }
  // This also guards the two-element argSet array, which is indexed with the same number at the
  // end.
  if (index > 1) {
    return call.status(CL_INVALID_ARG_INDEX);
  }
  if (index == 0) {
    if (size != sizeof(cl_mem)) {
      return call.status(CL_INVALID_ARG_SIZE);
    }
    // A null value and a pointer to a null handle mean the same and are both accepted. The
    // argument then counts as set, and enqueueNDRangeKernel is what refuses the null buffer.
    cl_mem mem = value != nullptr ? *static_cast<const cl_mem*>(value) : nullptr;
    if (mem != nullptr && use(call, mem, Kind::Mem) == nullptr) {
      return call.status(CL_INVALID_MEM_OBJECT);
    }
    k->bufferArg = mem;
  } else {
    if (size != sizeof(cl_ulong)) {
      return call.status(CL_INVALID_ARG_SIZE);
    }
    // Unlike the buffer, the size has no null form, so a value must be given.
    if (value == nullptr) {
      return call.status(CL_INVALID_ARG_VALUE);
    }
    k->sizeArg = *static_cast<const cl_ulong*>(value);
  }
  // Reached only when the argument was accepted. A failed call leaves the earlier value and its
  // flag as they were, so the kernel can still be launched with them.
  k->argSet[index] = true;
  return call.status(CL_SUCCESS);
}

cl_int CL_API_CALL getKernelInfo(cl_kernel kernel, cl_kernel_info param, size_t size, void* value,
                                 size_t* sizeRet) {
  Call call("clGetKernelInfo", "%s 0x%x size=%zu", name(kernel).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_kernel k = use(call, kernel, Kind::Kernel);
  if (k == nullptr) {
    return call.status(CL_INVALID_KERNEL);
  }
  switch (param) {
  case CL_KERNEL_FUNCTION_NAME:
    return call.status(answerText(k->name, size, value, sizeRet));
  // Must agree with the indices that setKernelArg accepts and with the size of argSet.
  case CL_KERNEL_NUM_ARGS:
    return call.status(answerValue(cl_uint{2}, size, value, sizeRet));
  case CL_KERNEL_REFERENCE_COUNT:
    return call.status(answerValue(k->header.refs, size, value, sizeRet));
  case CL_KERNEL_CONTEXT:
    return call.status(answerValue(k->program->context, size, value, sizeRet));
  case CL_KERNEL_PROGRAM:
    return call.status(answerValue(k->program, size, value, sizeRet));
  case CL_KERNEL_ATTRIBUTES:
    return call.status(answerText("", size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

cl_int CL_API_CALL getKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                          cl_kernel_work_group_info param, size_t size, void* value,
                                          size_t* sizeRet) {
  Call call("clGetKernelWorkGroupInfo", "%s %s 0x%x size=%zu", name(kernel).c_str(),
            name(device).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_kernel k = use(call, kernel, Kind::Kernel);
  if (k == nullptr) {
    return call.status(CL_INVALID_KERNEL);
  }
  // The device may be left out, but one that is given must be valid.
  if (device != nullptr && use(call, device, Kind::Device) == nullptr) {
    return call.status(CL_INVALID_DEVICE);
  }
  switch (param) {
  case CL_KERNEL_WORK_GROUP_SIZE:
    return call.status(answerValue(kMaxWorkGroupSize, size, value, sizeRet));
  case CL_KERNEL_COMPILE_WORK_GROUP_SIZE: {
    // Three zeros are how OpenCL says that the kernel's source fixes no work-group size.
    size_t none[3] = {0, 0, 0};
    return call.status(answerValue(none, size, value, sizeRet));
  }
  case CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE:
    return call.status(answerValue(size_t{1}, size, value, sizeRet));
  case CL_KERNEL_LOCAL_MEM_SIZE:
  case CL_KERNEL_PRIVATE_MEM_SIZE:
    return call.status(answerValue(cl_ulong{0}, size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

cl_int CL_API_CALL enqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dims,
                                        const size_t* globalOffset, const size_t* globalSize,
                                        const size_t* localSize, cl_uint waitCount,
                                        const cl_event* waitList, cl_event* event) {
  Call call("clEnqueueNDRangeKernel",
            "%s %s dims=%u offset=%s global=%s local=%s waits=%s event=%s", name(queue).c_str(),
            name(kernel).c_str(), dims, sizeList(dims, globalOffset).c_str(),
            sizeList(dims, globalSize).c_str(), sizeList(dims, localSize).c_str(),
            eventList(waitCount, waitList).c_str(), event != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_command_queue q = use(call, queue, Kind::Queue);
  if (q == nullptr) {
    return call.status(CL_INVALID_COMMAND_QUEUE);
  }
  cl_kernel k = use(call, kernel, Kind::Kernel);
  if (k == nullptr) {
    return call.status(CL_INVALID_KERNEL);
  }
  // The kernel and the queue may come from different contexts even though both are valid, so each
  // handle check alone is not enough.
  if (k->program->context != q->context) {
    return call.status(CL_INVALID_CONTEXT);
  }
  if (cl_int status = checkRange(dims, globalSize, localSize)) {
    return call.status(status);
  }
  // The flags show that both arguments were set at some time; the extra test catches a buffer
  // argument that was set to null.
  if (!k->argSet[0] || !k->argSet[1] || k->bufferArg == nullptr) {
    return call.status(CL_INVALID_KERNEL_ARGS);
  }
  // The buffer was valid when it was set but may have been released since, so it is looked up
  // again. The error names the arguments, because the caller passed no buffer to this call.
  if (use(call, k->bufferArg, Kind::Mem) == nullptr) {
    return call.status(CL_INVALID_KERNEL_ARGS);
  }
  // The last step that can fail. After it the launch is accepted, so no command is built for a
  // call that returns an error.
  if (cl_int status = waitFor(call, q->context, waitCount, waitList)) {
    return call.status(status);
  }
  const Behaviour& behaviour = State::get().scenario.behaviour;
  // The command takes its own copy of the arguments and of the scenario's behaviour. A later
  // setKernelArg or a new scenario therefore does not change a launch that is still pending.
  Command command;
  command.type = Command::Type::Kernel;
  command.mem = k->bufferArg;
  // Only the first dimension is carried over: a global size of 64 by 8 with a local size of 16 by
  // 8 is stored as 64 and 16. Without a local size the whole first dimension forms one group, 64
  // and 64.
  command.globalSize = globalSize[0];
  command.localSize = localSize != nullptr ? localSize[0] : globalSize[0];
  command.sizeArg = k->sizeArg;
  command.action = behaviour.launchAction;
  command.bytes = behaviour.launchBytes;
  // A launch that is to fail is still enqueued and this call returns success; the failure belongs
  // to the command and not to the enqueue.
  command.fails = behaviour.launchFails;
  submit(q, CL_COMMAND_NDRANGE_KERNEL, std::move(command), event);
  // The submit above has written the handle, so the record can now tie the event to this launch.
  if (event != nullptr) {
    call.note("event=%s", name(*event).c_str());
  }
  return call.status(CL_SUCCESS);
}

} // namespace tp

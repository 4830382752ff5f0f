// SPDX-License-Identifier: MIT
// Buffers, transfers and fills.
#include "entries.h"

#include "common.h"

#include <cstring>
#include <utility>

namespace tp {
namespace {

// Fresh buffers hold this instead of zeros, so that a missing fill shows in the output.
constexpr unsigned char kUninitialisedByte = 0xCD;

} // namespace

// Memory objects

// cppcheck-suppress constParameterPointer ; the dispatch table's type for clCreateBuffer
cl_mem CL_API_CALL createBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPtr,
                                cl_int* errcodeRet) {
  // The record is opened before the arguments are checked, so a rejected call also shows what it
  // was given.
  Call call("clCreateBuffer", "%s flags=0x%llx size=%zu host_ptr=%s", name(context).c_str(),
            static_cast<unsigned long long>(flags), size, hostPtr != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.failed<cl_mem>(*fault, errcodeRet);
  }
  cl_context c = use(call, context, Kind::Context);
  if (c == nullptr) {
    return call.failed<cl_mem>(CL_INVALID_CONTEXT, errcodeRet);
  }
  const cl_mem_flags access = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
  const cl_mem_flags host = CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR;
  const cl_mem_flags hostAccess =
      CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;
  // Clearing the lowest set bit leaves something only if a second bit was set. CL_MEM_READ_WRITE |
  // CL_MEM_WRITE_ONLY is 3, and 3 & 2 is 2, so it counts as several; CL_MEM_READ_ONLY is 4, and 4
  // & 3 is 0. No bits at all also gives 0, so leaving out the access flags is accepted.
  auto several = [](cl_mem_flags bits) { return (bits & (bits - 1)) != 0; };
  // Refuses unknown bits, two flags from the same access group, and CL_MEM_USE_HOST_PTR beside
  // either of the other host flags. CL_MEM_ALLOC_HOST_PTR together with CL_MEM_COPY_HOST_PTR stays
  // allowed.
  if ((flags & ~(access | host | hostAccess)) != 0 || several(flags & access) ||
      several(flags & hostAccess) ||
      (((flags & CL_MEM_USE_HOST_PTR) != 0U) &&
       ((flags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0U))) {
    return call.failed<cl_mem>(CL_INVALID_VALUE, errcodeRet);
  }
  // The upper limit must be tested before the object is made, because the buffer's full size is
  // allocated in host memory below.
  if (size == 0 || size > kMaxAllocSize) {
    return call.failed<cl_mem>(CL_INVALID_BUFFER_SIZE, errcodeRet);
  }
  // The pointer has to be there exactly when a flag calls for it: a flag without a pointer and a
  // pointer without a flag are both errors.
  bool wantsHostPtr = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
  if (wantsHostPtr != (hostPtr != nullptr)) {
    return call.failed<cl_mem>(CL_INVALID_HOST_PTR, errcodeRet);
  }
  auto* mem = State::get().create<_cl_mem>(Kind::Mem);
  mem->context = context;
  mem->flags = flags;
  mem->bytes.assign(size, kUninitialisedByte);
  // The contents are copied for CL_MEM_USE_HOST_PTR too. The buffer has its own storage, so later
  // writes to the host memory do not show in it.
  if (hostPtr != nullptr) {
    std::memcpy(mem->bytes.data(), hostPtr, size);
  }
  return call.created(mem, errcodeRet);
}

cl_int CL_API_CALL retainMemObject(cl_mem mem) {
  return retainObject("clRetainMemObject", mem, Kind::Mem, CL_INVALID_MEM_OBJECT);
}

cl_int CL_API_CALL releaseMemObject(cl_mem mem) {
  return releaseObject("clReleaseMemObject", mem, Kind::Mem, CL_INVALID_MEM_OBJECT);
}

cl_int CL_API_CALL getMemObjectInfo(cl_mem mem, cl_mem_info param, size_t size, void* value,
                                    size_t* sizeRet) {
  Call call("clGetMemObjectInfo", "%s 0x%x size=%zu", name(mem).c_str(), param, size);
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_mem m = use(call, mem, Kind::Mem);
  if (m == nullptr) {
    return call.status(CL_INVALID_MEM_OBJECT);
  }
  switch (param) {
  case CL_MEM_TYPE:
    return call.status(answerValue(cl_mem_object_type{CL_MEM_OBJECT_BUFFER}, size, value, sizeRet));
  case CL_MEM_FLAGS:
    return call.status(answerValue(m->flags, size, value, sizeRet));
  case CL_MEM_SIZE:
    // The byte vector is the only record of the buffer's size, so nothing may resize it after
    // creation.
    return call.status(answerValue(m->bytes.size(), size, value, sizeRet));
  case CL_MEM_CONTEXT:
    return call.status(answerValue(m->context, size, value, sizeRet));
  case CL_MEM_REFERENCE_COUNT:
    return call.status(answerValue(m->header.refs, size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

// Transfers and fill

// Checks a transfer's arguments and waits for what it must follow; on success q and m hold the
// queue and buffer.
cl_int startTransfer(Call& call, cl_command_queue queue, cl_mem mem, size_t offset, size_t size,
                     const void* ptr, cl_uint waitCount, const cl_event* waitList,
                     cl_command_queue& q, cl_mem& m) {
  // The outputs are assigned as the checks go along and may be set, or null, when an error is
  // returned. Callers must look at the status before they use them.
  q = use(call, queue, Kind::Queue);
  if (q == nullptr) {
    return CL_INVALID_COMMAND_QUEUE;
  }
  m = use(call, mem, Kind::Mem);
  if (m == nullptr) {
    return CL_INVALID_MEM_OBJECT;
  }
  if (m->context != q->context) {
    return CL_INVALID_CONTEXT;
  }
  // The offset is tested first so that the subtraction cannot wrap, and offset + size is never
  // formed because that sum could. In a 16-byte buffer, offset 12 leaves 4 bytes, so a size of 8
  // is refused.
  if (ptr == nullptr || size == 0 || offset > m->bytes.size() || size > m->bytes.size() - offset) {
    return CL_INVALID_VALUE;
  }
  // Waiting comes after the argument checks, so that an invalid transfer sets no deferred work
  // going.
  if (cl_int status = waitFor(call, q->context, waitCount, waitList)) {
    return status;
  }
  // On an in-order queue, the transfer must see the effect of everything enqueued before it, such
  // as a deferred fill of the same buffer. On an out-of-order queue only the wait list gives an
  // order, and work it does not name stays pending.
  if ((q->properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) == 0U) {
    runAll(q);
  }
  return CL_SUCCESS;
}

cl_int CL_API_CALL enqueueReadBuffer(cl_command_queue queue, cl_mem mem, cl_bool blocking,
                                     size_t offset, size_t size, void* ptr, cl_uint waitCount,
                                     const cl_event* waitList, cl_event* event) {
  Call call("clEnqueueReadBuffer", "%s %s blocking=%u offset=%zu size=%zu waits=%s event=%s",
            name(queue).c_str(), name(mem).c_str(), blocking, offset, size,
            eventList(waitCount, waitList).c_str(), event != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_command_queue q = nullptr;
  cl_mem m = nullptr;
  if (cl_int status =
          startTransfer(call, queue, mem, offset, size, ptr, waitCount, waitList, q, m)) {
    return call.status(status);
  }
  // The bytes move during the call whether or not it is blocking; that argument only goes into the
  // record.
  std::memcpy(ptr, m->bytes.data() + offset, size);
  call.note("data=%s", hex(ptr, size).c_str());
  // The command is left at type None because its work is already done. It is submitted for the
  // sake of the queue and the caller's event.
  submit(q, CL_COMMAND_READ_BUFFER, Command(), event);
  return call.status(CL_SUCCESS);
}

cl_int CL_API_CALL enqueueWriteBuffer(cl_command_queue queue, cl_mem mem, cl_bool blocking,
                                      size_t offset, size_t size, const void* ptr,
                                      cl_uint waitCount, const cl_event* waitList,
                                      cl_event* event) {
  Call call("clEnqueueWriteBuffer",
            "%s %s blocking=%u offset=%zu size=%zu data=%s waits=%s event=%s", name(queue).c_str(),
            name(mem).c_str(), blocking, offset, size,
            ptr != nullptr ? hex(ptr, size).c_str() : "NULL",
            eventList(waitCount, waitList).c_str(), event != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_command_queue q = nullptr;
  cl_mem m = nullptr;
  if (cl_int status =
          startTransfer(call, queue, mem, offset, size, ptr, waitCount, waitList, q, m)) {
    return call.status(status);
  }
  // The source is read here, so the caller may change or free it as soon as the call returns, even
  // after a non-blocking write.
  std::memcpy(m->bytes.data() + offset, ptr, size);
  submit(q, CL_COMMAND_WRITE_BUFFER, Command(), event);
  return call.status(CL_SUCCESS);
}

cl_int CL_API_CALL enqueueFillBuffer(cl_command_queue queue, cl_mem mem, const void* pattern,
                                     size_t patternSize, size_t offset, size_t size,
                                     cl_uint waitCount, const cl_event* waitList, cl_event* event) {
  // The pattern is read for the record before it has been checked, so the size is capped here at
  // the largest one the checks below accept. A longer pattern shows as NULL.
  Call call("clEnqueueFillBuffer",
            "%s %s pattern=%s pattern_size=%zu offset=%zu size=%zu waits=%s event=%s",
            name(queue).c_str(), name(mem).c_str(),
            (pattern != nullptr) && patternSize <= 128 ? hex(pattern, patternSize).c_str() : "NULL",
            patternSize, offset, size, eventList(waitCount, waitList).c_str(),
            event != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  // These checks are not shared with the transfers because a fill is deferred: it must not run the
  // queue's earlier work, and its size may be 0.
  cl_command_queue q = use(call, queue, Kind::Queue);
  if (q == nullptr) {
    return call.status(CL_INVALID_COMMAND_QUEUE);
  }
  cl_mem m = use(call, mem, Kind::Mem);
  if (m == nullptr) {
    return call.status(CL_INVALID_MEM_OBJECT);
  }
  if (m->context != q->context) {
    return call.status(CL_INVALID_CONTEXT);
  }
  // A power of two has a single bit set: 16 & 15 is 0, but 12 & 11 is 8. Zero is ruled out here,
  // and this test must stay ahead of the remainders below, which would otherwise divide by zero.
  bool powerOfTwo = patternSize != 0 && (patternSize & (patternSize - 1)) == 0;
  if (pattern == nullptr || !powerOfTwo || patternSize > 128 || offset % patternSize != 0 ||
      size % patternSize != 0 || offset > m->bytes.size() || size > m->bytes.size() - offset) {
    return call.status(CL_INVALID_VALUE);
  }
  if (cl_int status = waitFor(call, q->context, waitCount, waitList)) {
    return call.status(status);
  }
  Command command;
  command.type = Command::Type::Fill;
  command.mem = m;
  const auto* bytes = static_cast<const unsigned char*>(pattern);
  // The pattern is copied because the fill may run long after the call, when the caller's own
  // array is gone.
  command.pattern.assign(bytes, bytes + patternSize);
  command.offset = offset;
  command.size = size;
  submit(q, CL_COMMAND_FILL_BUFFER, std::move(command), event);
  // The event can be named only now, since its handle is written by the submit above.
  if (event != nullptr) {
    call.note("event=%s", name(*event).c_str());
  }
  return call.status(CL_SUCCESS);
}

} // namespace tp

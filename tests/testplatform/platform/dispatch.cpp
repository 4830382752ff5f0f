// SPDX-License-Identifier: MIT
// The dispatch table every object of the platform starts with.
#include "entries.h"

#include "state.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tp {
namespace {

// Builds the single table of entry points that callers reach through the ICD dispatch pointer.
// buildDispatch works in three passes whose order matters, as later ones overwrite earlier ones: a
// numbered refusal in each slot, then null-returning stubs for entries that create handles, then
// the implemented entries. Both kinds of stub go through recordUnsupported, which holds the
// state's mutex while it adds the issue and writes the report. dispatchTable builds the table once
// and hands out the same address from then on.
void recordUnsupported(const std::string& what) {
  State& state = State::get();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.issue(&Counters::unsupported, "unsupported " + what);
  // Written at once: the caller may not survive what comes back.
  if (!state.reportPath.empty()) {
    state.writeReport(state.reportPath);
  }
}

// Every entry this platform does not implement answers CL_INVALID_OPERATION and is reported,
// with its position in the dispatch table, as a call that the program should not have made.
template <size_t Slot> cl_int CL_API_CALL unsupported() {
  // The slot is a template argument because the call itself does not tell which slot it came
  // through; each slot needs its own function.
  recordUnsupported(formatText("dispatch-slot=%zu", Slot));
  return CL_INVALID_OPERATION;
}

constexpr size_t kSlots = sizeof(cl_icd_dispatch) / sizeof(void*);
using Entry = cl_int(CL_API_CALL*)();

// Expands to one assignment per index, table[0] = &unsupported<0> and so on, so the table must
// have room for the whole sequence.
template <size_t... Slots>
void fillUnsupported(Entry* table, std::index_sequence<Slots...> /*slots*/) {
  ((table[Slots] = &unsupported<Slots>), ...);
}

// Entries that return a handle must answer NULL, not a status, or the caller takes the status
// for an object.
template <auto Member, class F> struct HandleStub;
// Splitting the signature gives the stub exactly the entry's own type. Member is part of the key
// because entries can share a signature, as the 2D and 3D GL texture calls do, and would otherwise
// share one name.
template <auto Member, class R, class... A> struct HandleStub<Member, R(CL_API_CALL*)(A...)> {
  static inline const char* name = "";
  static R CL_API_CALL call(A... args) {
    recordUnsupported(name);
    if constexpr (sizeof...(A) > 0) {
      auto last = std::get<sizeof...(A) - 1>(std::make_tuple(args...));
      // Most creating calls end in an error pointer, but not clSVMAlloc, which ends in an
      // alignment and just gets null. The pointer is optional in OpenCL, hence the null test.
      if constexpr (std::is_same_v<decltype(last), cl_int*>) {
        if (last) {
          *last = CL_INVALID_OPERATION;
        }
      }
    }
    return nullptr;
  }
};

// Anything that is not a function pointer, such as a field declared void*, lands here and keeps
// its numbered refusal.
template <class F> struct ReturnsHandle : std::false_type {};
template <class R, class... A> struct ReturnsHandle<R(CL_API_CALL*)(A...)> : std::is_pointer<R> {};

template <auto Member, class F> void setHandleStub(F& entry, const char* name) {
  if constexpr (ReturnsHandle<F>::value) {
    // The name is stored before the stub is installed, as the stub reads it when called.
    HandleStub<Member, F>::name = name;
    entry = &HandleStub<Member, F>::call;
  }
}

// Needs a local variable called table at the place of use.
#define TP_HANDLE_STUB(field) setHandleStub<&cl_icd_dispatch::field>(table.field, #field)

cl_icd_dispatch buildDispatch() {
  static_assert(sizeof(cl_icd_dispatch) % sizeof(void*) == 0, "dispatch table of pointers");
  cl_icd_dispatch table;
  Entry entries[kSlots];
  fillUnsupported(entries, std::make_index_sequence<kSlots>());
  // Copied as bytes because the fields have different function types. This relies on a function
  // pointer being as large as a void*, which kSlots assumes too.
  std::memcpy(&table, entries, sizeof table);
  TP_HANDLE_STUB(clCreateImage2D);
  TP_HANDLE_STUB(clCreateImage3D);
  TP_HANDLE_STUB(clCreateSampler);
  TP_HANDLE_STUB(clCreateProgramWithBinary);
  TP_HANDLE_STUB(clEnqueueMapBuffer);
  TP_HANDLE_STUB(clEnqueueMapImage);
  TP_HANDLE_STUB(clCreateFromGLBuffer);
  TP_HANDLE_STUB(clCreateFromGLTexture2D);
  TP_HANDLE_STUB(clCreateFromGLTexture3D);
  TP_HANDLE_STUB(clCreateFromGLRenderbuffer);
  TP_HANDLE_STUB(clCreateSubBuffer);
  TP_HANDLE_STUB(clCreateUserEvent);
  TP_HANDLE_STUB(clCreateEventFromGLsyncKHR);
  TP_HANDLE_STUB(clCreateImage);
  TP_HANDLE_STUB(clCreateProgramWithBuiltInKernels);
  TP_HANDLE_STUB(clLinkProgram);
  TP_HANDLE_STUB(clCreateFromGLTexture);
  TP_HANDLE_STUB(clCreateFromEGLImageKHR);
  TP_HANDLE_STUB(clCreateEventFromEGLSyncKHR);
  TP_HANDLE_STUB(clCreateCommandQueueWithProperties);
  TP_HANDLE_STUB(clCreatePipe);
  TP_HANDLE_STUB(clSVMAlloc);
  TP_HANDLE_STUB(clCreateSamplerWithProperties);
  TP_HANDLE_STUB(clCloneKernel);
  TP_HANDLE_STUB(clCreateProgramWithIL);
  TP_HANDLE_STUB(clCreateBufferWithProperties);
  TP_HANDLE_STUB(clCreateImageWithProperties);

  // Assigned without casts, so a signature that differs from the table's field does not compile. A
  // newly implemented entry needs a line here, or its slot goes on refusing.
  table.clGetPlatformInfo = getPlatformInfo;
  table.clGetDeviceIDs = getDeviceIDs;
  table.clGetDeviceInfo = getDeviceInfo;
  table.clRetainDevice = retainDevice;
  table.clReleaseDevice = releaseDevice;
  table.clCreateContext = createContext;
  table.clCreateContextFromType = createContextFromType;
  table.clRetainContext = retainContext;
  table.clReleaseContext = releaseContext;
  table.clGetContextInfo = getContextInfo;
  table.clCreateCommandQueue = createCommandQueue;
  table.clRetainCommandQueue = retainCommandQueue;
  table.clReleaseCommandQueue = releaseCommandQueue;
  table.clGetCommandQueueInfo = getCommandQueueInfo;
  table.clFlush = flush;
  table.clFinish = finish;
  table.clCreateBuffer = createBuffer;
  table.clRetainMemObject = retainMemObject;
  table.clReleaseMemObject = releaseMemObject;
  table.clGetMemObjectInfo = getMemObjectInfo;
  table.clEnqueueReadBuffer = enqueueReadBuffer;
  table.clEnqueueWriteBuffer = enqueueWriteBuffer;
  table.clEnqueueFillBuffer = enqueueFillBuffer;
  table.clCreateProgramWithSource = createProgramWithSource;
  table.clRetainProgram = retainProgram;
  table.clReleaseProgram = releaseProgram;
  table.clBuildProgram = buildProgram;
  table.clGetProgramInfo = getProgramInfo;
  table.clGetProgramBuildInfo = getProgramBuildInfo;
  table.clCreateKernel = createKernel;
  table.clRetainKernel = retainKernel;
  table.clReleaseKernel = releaseKernel;
  table.clSetKernelArg = setKernelArg;
  table.clGetKernelInfo = getKernelInfo;
  table.clGetKernelWorkGroupInfo = getKernelWorkGroupInfo;
  table.clEnqueueNDRangeKernel = enqueueNDRangeKernel;
  table.clWaitForEvents = waitForEvents;
  table.clGetEventInfo = getEventInfo;
  table.clRetainEvent = retainEvent;
  table.clReleaseEvent = releaseEvent;
  table.clGetExtensionFunctionAddress = extensionFunction;
  table.clGetExtensionFunctionAddressForPlatform = getExtensionFunctionAddressForPlatform;
  return table;
}

} // namespace

const cl_icd_dispatch* dispatchTable() {
  // Built on the first call, with C++ guarding against two threads building it at once. Being
  // static, its address stays valid for objects that keep it.
  static const cl_icd_dispatch table = buildDispatch();
  return &table;
}

} // namespace tp

// SPDX-License-Identifier: MIT
// The test platform's OpenCL entry points. Each checks its arguments as the standard requires,
// applies the scenario's faults, and reports itself to the lifetime report.
#pragma once

#include <CL/cl.h>

namespace tp {

// Declares the functions that buildDispatch puts into the dispatch table, so each signature there
// has to match its cl_icd_dispatch field exactly. Callers arrive through that table, which is why
// the names can drop the cl prefix and live in a namespace. Entries that return a status report
// errors directly, while those that create an object return a handle and report through
// errcodeRet. icdGetPlatformIDs is the exception that buildDispatch does not assign.
cl_int CL_API_CALL getPlatformInfo(cl_platform_id platform, cl_platform_info param, size_t size,
                                   void* value, size_t* sizeRet);
// Meant for two calls: one with no buffer to learn the count, one with a buffer of that many
// entries.
cl_int CL_API_CALL getDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint entries,
                                cl_device_id* devices, cl_uint* count);
cl_int CL_API_CALL getDeviceInfo(cl_device_id device, cl_device_info param, size_t size,
                                 void* value, size_t* sizeRet);
// Paired with releaseDevice for form's sake: both validate the handle and neither changes a count.
cl_int CL_API_CALL retainDevice(cl_device_id device);
cl_int CL_API_CALL releaseDevice(cl_device_id device);
// properties may be null, but userData may be given only together with notify. The callback is
// checked and noted in the report, not stored in the context.
cl_context CL_API_CALL createContext(const cl_context_properties* properties, cl_uint count,
                                     const cl_device_id* devices,
                                     void(CL_CALLBACK* notify)(const char*, const void*, size_t,
                                                               void*),
                                     void* userData, cl_int* errcodeRet);
// Takes its platform from properties, or the scenario's first one when they name none.
cl_context CL_API_CALL createContextFromType(const cl_context_properties* properties,
                                             cl_device_type type,
                                             void(CL_CALLBACK* notify)(const char*, const void*,
                                                                       size_t, void*),
                                             void* userData, cl_int* errcodeRet);
cl_int CL_API_CALL retainContext(cl_context context);
cl_int CL_API_CALL releaseContext(cl_context context);
cl_int CL_API_CALL getContextInfo(cl_context context, cl_context_info param, size_t size,
                                  void* value, size_t* sizeRet);
// The device must be one the context was created with, and properties may hold only the
// out-of-order and profiling flags.
cl_command_queue CL_API_CALL createCommandQueue(cl_context context, cl_device_id device,
                                                cl_command_queue_properties properties,
                                                cl_int* errcodeRet);
cl_int CL_API_CALL retainCommandQueue(cl_command_queue queue);
// Dropping the last reference completes what is still queued, so commands can run inside this
// call.
cl_int CL_API_CALL releaseCommandQueue(cl_command_queue queue);
cl_int CL_API_CALL getCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param,
                                       size_t size, void* value, size_t* sizeRet);
// Leaves queued commands as they are; use finish where their effects must be visible on return.
cl_int CL_API_CALL flush(cl_command_queue queue);
cl_int CL_API_CALL finish(cl_command_queue queue);
cl_mem CL_API_CALL createBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPtr,
                                cl_int* errcodeRet);
cl_int CL_API_CALL retainMemObject(cl_mem mem);
cl_int CL_API_CALL releaseMemObject(cl_mem mem);
cl_int CL_API_CALL getMemObjectInfo(cl_mem mem, cl_mem_info param, size_t size, void* value,
                                    size_t* sizeRet);
// Data goes from the buffer to ptr, so ptr is writable here and const in enqueueWriteBuffer.
cl_int CL_API_CALL enqueueReadBuffer(cl_command_queue queue, cl_mem mem, cl_bool blocking,
                                     size_t offset, size_t size, void* ptr, cl_uint waitCount,
                                     const cl_event* waitList, cl_event* event);
cl_int CL_API_CALL enqueueWriteBuffer(cl_command_queue queue, cl_mem mem, cl_bool blocking,
                                      size_t offset, size_t size, const void* ptr,
                                      cl_uint waitCount, const cl_event* waitList, cl_event* event);
// The pattern is repeated over the range: a patternSize of 4 and a size of 16 means four copies.
cl_int CL_API_CALL enqueueFillBuffer(cl_command_queue queue, cl_mem mem, const void* pattern,
                                     size_t patternSize, size_t offset, size_t size,
                                     cl_uint waitCount, const cl_event* waitList, cl_event* event);
// In OpenCL a null lengths, or a zero in it, means that the string ends at its terminator.
cl_program CL_API_CALL createProgramWithSource(cl_context context, cl_uint count,
                                               const char** strings, const size_t* lengths,
                                               cl_int* errcodeRet);
cl_int CL_API_CALL retainProgram(cl_program program);
cl_int CL_API_CALL releaseProgram(cl_program program);
cl_int CL_API_CALL buildProgram(cl_program program, cl_uint count, const cl_device_id* devices,
                                const char* options, void(CL_CALLBACK* notify)(cl_program, void*),
                                void* userData);
cl_int CL_API_CALL getProgramInfo(cl_program program, cl_program_info param, size_t size,
                                  void* value, size_t* sizeRet);
cl_int CL_API_CALL getProgramBuildInfo(cl_program program, cl_device_id device,
                                       cl_program_build_info param, size_t size, void* value,
                                       size_t* sizeRet);
cl_kernel CL_API_CALL createKernel(cl_program program, const char* kernelName, cl_int* errcodeRet);
cl_int CL_API_CALL retainKernel(cl_kernel kernel);
cl_int CL_API_CALL releaseKernel(cl_kernel kernel);
// For a buffer argument, value points to the cl_mem handle and size is the size of that handle,
// not of the buffer.
cl_int CL_API_CALL setKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value);
cl_int CL_API_CALL getKernelInfo(cl_kernel kernel, cl_kernel_info param, size_t size, void* value,
                                 size_t* sizeRet);
cl_int CL_API_CALL getKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                          cl_kernel_work_group_info param, size_t size, void* value,
                                          size_t* sizeRet);
// dims tells how many elements the three size arrays hold. In OpenCL, globalOffset and localSize
// may be null.
cl_int CL_API_CALL enqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dims,
                                        const size_t* globalOffset, const size_t* globalSize,
                                        const size_t* localSize, cl_uint waitCount,
                                        const cl_event* waitList, cl_event* event);
// Has no queue parameter, so the events themselves must lead to the commands to wait for.
cl_int CL_API_CALL waitForEvents(cl_uint count, const cl_event* events);
cl_int CL_API_CALL getEventInfo(cl_event event, cl_event_info param, size_t size, void* value,
                                size_t* sizeRet);
cl_int CL_API_CALL retainEvent(cl_event event);
cl_int CL_API_CALL releaseEvent(cl_event event);
// Fills the per-platform slot, while extensionFunction below fills the older one that has no
// platform to go by. The caller casts the result to the right function type.
void* CL_API_CALL getExtensionFunctionAddressForPlatform(cl_platform_id platform,
                                                         const char* function);
// Follows the same count-then-fill pattern as getDeviceIDs, but is the loader's way to obtain the
// platforms whose objects carry the table.
cl_int CL_API_CALL icdGetPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count);
void* CL_API_CALL extensionFunction(const char* function);

} // namespace tp

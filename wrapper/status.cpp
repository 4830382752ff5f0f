// SPDX-License-Identifier: MIT
#include "tandril.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Turns formatted text and OpenCL status codes into the FException records that the library throws
// by pointer. Callers hand a failed status and a prefix naming the call to throwStatusError, which
// looks the status up in a fixed table and throws either its text or its number. Both constructors
// format through one helper into a fixed 4096-byte array inside the record.
void formatMessage(char (&message)[4096], const char* format, va_list args) TANDRIL_PRINTF(2, 0);

void formatMessage(char (&message)[4096], const char* format, va_list args) {
  // A text too long for the record is cut; vsnprintf never writes past the buffer.
  if (std::vsnprintf(message, sizeof message, format, args) < 0) {
    // After a formatting error the buffer's content is not reliable, so the message becomes empty.
    message[0] = '\0';
  }
}

struct StatusText {
  cl_int status;
  const char* text;
};

// Searched from the top by statusText; a status without a row is still reported, by number.
const StatusText kStatusTexts[] = {
    {CL_DEVICE_NOT_FOUND, "Device not found."},
    {CL_DEVICE_NOT_AVAILABLE, "Device not available."},
    {CL_MEM_OBJECT_ALLOCATION_FAILURE, "Failure while allocating memory for buffer."},
    {CL_OUT_OF_RESOURCES, "Out of resources."},
    {CL_OUT_OF_HOST_MEMORY, "The host is out of memory."},
    {CL_MISALIGNED_SUB_BUFFER_OFFSET, "Misaligned sub buffer offset."},
    {CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST,
     "The execution status is error for one or more of the events in the wait list."},
    {CL_INVALID_VALUE, "Invalid value."},
    {CL_INVALID_DEVICE_TYPE, "Invalid device type."},
    {CL_INVALID_PLATFORM, "Invalid platform."},
    {CL_INVALID_DEVICE, "Invalid device."},
    {CL_INVALID_CONTEXT, "Invalid context."},
    {CL_INVALID_QUEUE_PROPERTIES, "Invalid queue properties."},
    {CL_INVALID_COMMAND_QUEUE, "Invalid command queue."},
    {CL_INVALID_HOST_PTR, "Invalid host pointer."},
    {CL_INVALID_MEM_OBJECT, "Invalid mem object."},
    {CL_INVALID_PROGRAM, "Invalid program."},
    {CL_INVALID_PROGRAM_EXECUTABLE, "Invalid program executable."},
    {CL_INVALID_KERNEL_NAME, "Invalid kernel name."},
    {CL_INVALID_KERNEL_DEFINITION, "Invalid kernel definition."},
    {CL_INVALID_KERNEL, "Invalid kernel."},
    {CL_INVALID_ARG_INDEX, "Invalid argument index."},
    {CL_INVALID_ARG_VALUE, "Invalid argument value."},
    {CL_INVALID_EVENT_WAIT_LIST, "Invalid event wait list."},
    {CL_INVALID_EVENT, "Invalid event."},
    {CL_INVALID_OPERATION, "Invalid operation."},
    {CL_INVALID_BUFFER_SIZE, "Invalid buffer size."},
    {CL_INVALID_PROPERTY, "Invalid property."},
};

} // namespace

// Code 0 equals CL_SUCCESS, so it marks a failure that did not come from an OpenCL status.
FException::FException(const char* format, ...) : message(), code(0) {
  va_list args;
  va_start(args, format);
  formatMessage(message, format, args);
  va_end(args);
}

FException::FException(int64_t statusCode, const char* format, ...) : message(), code(statusCode) {
  va_list args;
  va_start(args, format);
  formatMessage(message, format, args);
  va_end(args);
}

// The result points to a string literal, so it stays valid and must not be freed. CL_SUCCESS has
// no row and gives nullptr as well.
const char* tandril::statusText(cl_int status) {
  for (const StatusText& row : kStatusTexts) {
    if (row.status == status) {
      return row.text;
    }
  }
  return nullptr;
}

// Does not return, so callers need no code after it. Prefix "clCreateBuffer: " with status -5
// gives "clCreateBuffer: Out of resources." and code -5; the unlisted -1001 after
// "clGetPlatformIDs: " gives "clGetPlatformIDs: Error code: -1001".
void throwStatusError(const char* prefix, cl_int status) {
  if (const char* text = tandril::statusText(status)) {
    throw new FException(static_cast<int64_t>(status), "%s%s", prefix, text);
  }
  // An unlisted status keeps its number in the code too, so a client can branch on it.
  throw new FException(static_cast<int64_t>(status), "%sError code: %d", prefix, status);
}

// SPDX-License-Identifier: MIT
// Platforms and devices: what the scenario declares, and nothing more.
#include "entries.h"

#include "common.h"

#include <CL/cl_ext.h>
#include <cstring>
#include <string>
#include <vector>

namespace tp {
namespace {

// A text of the scenario's platforms and devices, cut to the buffer where the scenario says so.
cl_int answerListedText(const std::string& text, size_t valueSize, void* value, size_t* sizeRet) {
  // The cut applies only when the text and its terminator don't fit. With a 4096-byte buffer, a
  // text of 4095 bytes takes the normal path below, while one of 4096 or more is cut, and only if
  // the scenario asks for it.
  if (value != nullptr && valueSize <= text.size() &&
      State::get().scenario.behaviour.longTextsCut) {
    // The size told is that of the whole text with its terminator, not of the bytes copied: a
    // 4099-byte text cut to 4096 still answers 4100.
    if (sizeRet != nullptr) {
      *sizeRet = text.size() + 1;
    }
    // Fills the buffer to its last byte and writes no terminator, so the caller has to bound its
    // own reading. The copy stays inside the text because valueSize is at most its length here.
    std::memcpy(value, text.data(), valueSize);
    return CL_SUCCESS;
  }
  // Size queries without a buffer, texts that fit, and long texts in a scenario without the cut
  // all come here; in the last case the query fails instead of shortening the text.
  return answerText(text, valueSize, value, sizeRet);
}

// Serves the report line only. The nullptr for an unlisted parameter makes paramName fall back to
// the number.
const char* platformParamName(cl_platform_info param) {
  switch (param) {
  case CL_PLATFORM_PROFILE:
    return "CL_PLATFORM_PROFILE";
  case CL_PLATFORM_VERSION:
    return "CL_PLATFORM_VERSION";
  case CL_PLATFORM_NAME:
    return "CL_PLATFORM_NAME";
  case CL_PLATFORM_VENDOR:
    return "CL_PLATFORM_VENDOR";
  case CL_PLATFORM_EXTENSIONS:
    return "CL_PLATFORM_EXTENSIONS";
  case CL_PLATFORM_ICD_SUFFIX_KHR:
    return "CL_PLATFORM_ICD_SUFFIX_KHR";
  default:
    return nullptr;
  }
}

// Names fewer parameters than getDeviceInfo answers; the others, such as CL_DRIVER_VERSION, appear
// in the report by number.
const char* deviceParamName(cl_device_info param) {
  switch (param) {
  case CL_DEVICE_NAME:
    return "CL_DEVICE_NAME";
  case CL_DEVICE_VENDOR:
    return "CL_DEVICE_VENDOR";
  case CL_DEVICE_VENDOR_ID:
    return "CL_DEVICE_VENDOR_ID";
  case CL_DEVICE_VERSION:
    return "CL_DEVICE_VERSION";
  case CL_DEVICE_TYPE:
    return "CL_DEVICE_TYPE";
  default:
    return nullptr;
  }
}

} // namespace

cl_int CL_API_CALL getPlatformInfo(cl_platform_id platform, cl_platform_info param, size_t size,
                                   void* value, size_t* sizeRet) {
  // The loader asks for these two while it loads the platform; the program never does.
  bool loaderQuery = param == CL_PLATFORM_EXTENSIONS || param == CL_PLATFORM_ICD_SUFFIX_KHR;
  // The call is set up before any check, so refused queries are reported too. Tests search this
  // text for pieces such as " size=4096 ", so its wording and spacing must stay in step with them.
  Call call(loaderQuery ? Call::Origin::Loader : Call::Origin::Program, "clGetPlatformInfo",
            "%s %s size=%zu value=%s size_ret=%s", name(platform).c_str(),
            paramName(platformParamName(param), param).c_str(), size,
            value != nullptr ? "buf" : "NULL", sizeRet != nullptr ? "ptr" : "NULL");
  // A fault from the scenario comes before the argument checks and leaves value and sizeRet
  // untouched.
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_platform_id p = use(call, platform, Kind::Platform);
  if (p == nullptr) {
    return call.status(CL_INVALID_PLATFORM);
  }
  // The handle carries only an index; the texts themselves stay in the scenario.
  const PlatformEntry& entry = State::get().scenario.platforms[p->index];
  switch (param) {
  case CL_PLATFORM_PROFILE:
    return call.status(answerText("FULL_PROFILE", size, value, sizeRet));
  // Version, name and vendor come from the scenario and may be cut. The profile, extensions and
  // suffix are fixed texts that go through answerText, so the cut never touches them.
  case CL_PLATFORM_VERSION:
    return call.status(answerListedText(entry.version, size, value, sizeRet));
  case CL_PLATFORM_NAME:
    return call.status(answerListedText(entry.name, size, value, sizeRet));
  case CL_PLATFORM_VENDOR:
    return call.status(answerListedText(entry.vendor, size, value, sizeRet));
  // An ICD loader looks for cl_khr_icd here before it accepts a platform, then asks for the
  // suffix.
  case CL_PLATFORM_EXTENSIONS:
    return call.status(answerText("cl_khr_icd", size, value, sizeRet));
  case CL_PLATFORM_ICD_SUFFIX_KHR:
    return call.status(answerText("TANDRILTP", size, value, sizeRet));
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

cl_int CL_API_CALL getDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint entries,
                                cl_device_id* devices, cl_uint* count) {
  Call call("clGetDeviceIDs", "%s type=0x%llx entries=%u devices=%s count=%s",
            name(platform).c_str(), static_cast<unsigned long long>(type), entries,
            devices != nullptr ? "buf" : "NULL", count != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_platform_id p = use(call, platform, Kind::Platform);
  if (p == nullptr) {
    return call.status(CL_INVALID_PLATFORM);
  }
  const cl_device_type known = CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU |
                               CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;
  // CL_DEVICE_TYPE_ALL has bits outside the known ones, so it needs its own comparison or it would
  // be refused.
  if (type != CL_DEVICE_TYPE_ALL && (type & ~known) != 0) {
    return call.status(CL_INVALID_DEVICE_TYPE);
  }
  // A buffer with room for nothing, or a call that asks for neither the devices nor their count,
  // is an error.
  if ((entries == 0 && devices != nullptr) || (devices == nullptr && count == nullptr)) {
    return call.status(CL_INVALID_VALUE);
  }
  std::vector<cl_device_id> matching;
  const std::vector<cl_device_id>& all = State::get().devices[p->index];
  for (cl_device_id device : all) {
    // Every device counts as an accelerator. With three devices, ACCELERATOR or ALL matches all
    // three, DEFAULT the first alone, and CPU or GPU none.
    if ((type & CL_DEVICE_TYPE_ACCELERATOR) != 0 || type == CL_DEVICE_TYPE_ALL ||
        ((type & CL_DEVICE_TYPE_DEFAULT) != 0 && device == all.front())) {
      matching.push_back(device);
    }
  }
  // A platform declared without devices ends here for each accepted type, with count left
  // unwritten.
  if (matching.empty()) {
    return call.status(CL_DEVICE_NOT_FOUND);
  }
  if (devices != nullptr) {
    // Bounded by both sizes: with 25 matches and 20 entries, 20 handles are written, and with 2
    // matches the remaining 18 slots keep their old contents.
    for (cl_uint i = 0; i < entries && i < matching.size(); ++i) {
      devices[i] = matching[i];
    }
  }
  // Tells all matches, not the handles written, so it can exceed entries (25 against 20). A caller
  // must clamp it before walking its buffer.
  if (count != nullptr) {
    *count = static_cast<cl_uint>(matching.size());
  }
  call.note("count=%zu", matching.size());
  return call.status(CL_SUCCESS);
}

cl_int CL_API_CALL getDeviceInfo(cl_device_id device, cl_device_info param, size_t size,
                                 void* value, size_t* sizeRet) {
  Call call("clGetDeviceInfo", "%s %s size=%zu value=%s size_ret=%s", name(device).c_str(),
            paramName(deviceParamName(param), param).c_str(), size,
            value != nullptr ? "buf" : "NULL", sizeRet != nullptr ? "ptr" : "NULL");
  if (const auto& fault = call.fault()) {
    return call.status(*fault);
  }
  cl_device_id d = use(call, device, Kind::Device);
  if (d == nullptr) {
    return call.status(CL_INVALID_DEVICE);
  }
  // The device's index counts within its own platform, so both indices are needed to find its
  // entry.
  const DeviceEntry& entry = State::get().scenario.platforms[d->platform->index].devices[d->index];
  auto text = [&](const std::string& s) {
    return call.status(answerText(s, size, value, sizeRet));
  };
  auto listedText = [&](const std::string& s) {
    return call.status(answerListedText(s, size, value, sizeRet));
  };
  // The argument type of these helpers sets the answer's size: cl_uint gives 4 bytes, cl_ulong 8.
  // A case must use the helper of the type the standard gives its parameter, or the caller's
  // variable is filled only in part or refused as too small.
  auto uintValue = [&](cl_uint v) { return call.status(answerValue(v, size, value, sizeRet)); };
  auto ulongValue = [&](cl_ulong v) { return call.status(answerValue(v, size, value, sizeRet)); };
  auto sizeValue = [&](size_t v) { return call.status(answerValue(v, size, value, sizeRet)); };
  auto boolValue = [&](cl_bool v) { return call.status(answerValue(v, size, value, sizeRet)); };
  switch (param) {
  case CL_DEVICE_NAME:
    return listedText(entry.name);
  case CL_DEVICE_VENDOR:
    return listedText(entry.vendor);
  case CL_DEVICE_VENDOR_ID:
    return uintValue(entry.vendorId);
  case CL_DEVICE_VERSION:
    return listedText(entry.version);
  case CL_DRIVER_VERSION:
    return text("1.0");
  case CL_DEVICE_OPENCL_C_VERSION:
    return text("OpenCL C 1.2");
  case CL_DEVICE_PROFILE:
    return text("FULL_PROFILE");
  case CL_DEVICE_EXTENSIONS:
  case CL_DEVICE_BUILT_IN_KERNELS:
    return text("");
  // Has to agree with getDeviceIDs, which matches devices as accelerators.
  case CL_DEVICE_TYPE:
    return call.status(
        answerValue(cl_device_type{CL_DEVICE_TYPE_ACCELERATOR}, size, value, sizeRet));
  case CL_DEVICE_PLATFORM:
    return call.status(answerValue(d->platform, size, value, sizeRet));
  case CL_DEVICE_AVAILABLE:
  case CL_DEVICE_COMPILER_AVAILABLE:
  case CL_DEVICE_LINKER_AVAILABLE:
  case CL_DEVICE_ENDIAN_LITTLE:
    return boolValue(CL_TRUE);
  case CL_DEVICE_ERROR_CORRECTION_SUPPORT:
  case CL_DEVICE_IMAGE_SUPPORT:
  case CL_DEVICE_HOST_UNIFIED_MEMORY:
    return boolValue(CL_FALSE);
  case CL_DEVICE_MAX_COMPUTE_UNITS:
    return uintValue(1);
  case CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS:
    return uintValue(3);
  // The array is passed by reference, so sizeof covers all three elements, 24 bytes where size_t
  // has 8. Their number must equal the dimensions answered above.
  case CL_DEVICE_MAX_WORK_ITEM_SIZES: {
    size_t sizes[3] = {kMaxWorkGroupSize, kMaxWorkGroupSize, kMaxWorkGroupSize};
    return call.status(answerValue(sizes, size, value, sizeRet));
  }
  case CL_DEVICE_MAX_WORK_GROUP_SIZE:
    return sizeValue(kMaxWorkGroupSize);
  case CL_DEVICE_MAX_CLOCK_FREQUENCY:
    return uintValue(1);
  case CL_DEVICE_ADDRESS_BITS:
    return uintValue(64);
  case CL_DEVICE_MEM_BASE_ADDR_ALIGN:
    return uintValue(1024);
  case CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE:
    return uintValue(128);
  case CL_DEVICE_MAX_MEM_ALLOC_SIZE:
    return ulongValue(kMaxAllocSize);
  // Four times the largest single allocation: 4 * 1048576 = 4194304 bytes.
  case CL_DEVICE_GLOBAL_MEM_SIZE:
    return ulongValue(kMaxAllocSize * 4);
  case CL_DEVICE_LOCAL_MEM_SIZE:
    return ulongValue(32768);
  case CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE:
    return ulongValue(65536);
  case CL_DEVICE_MAX_PARAMETER_SIZE:
    return sizeValue(1024);
  case CL_DEVICE_PROFILING_TIMER_RESOLUTION:
    return sizeValue(1);
  // The explicit type makes the answer a 64-bit field; the bare constants could be deduced as a
  // narrower integer.
  case CL_DEVICE_QUEUE_PROPERTIES:
    return call.status(
        answerValue(cl_command_queue_properties{CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE |
                                                CL_QUEUE_PROFILING_ENABLE},
                    size, value, sizeRet));
  case CL_DEVICE_EXECUTION_CAPABILITIES:
    return call.status(
        answerValue(cl_device_exec_capabilities{CL_EXEC_KERNEL}, size, value, sizeRet));
  case CL_DEVICE_PARENT_DEVICE:
    return call.status(answerValue(static_cast<cl_device_id>(nullptr), size, value, sizeRet));
  // Constant, in line with retainDevice and releaseDevice, which keep no count.
  case CL_DEVICE_REFERENCE_COUNT:
    return uintValue(1);
  // A parameter without a case is refused, so a new query from the program needs one here.
  default:
    return call.status(CL_INVALID_VALUE);
  }
}

cl_int CL_API_CALL retainDevice(cl_device_id device) {
  Call call("clRetainDevice", "%s", name(device).c_str());
  // Root devices have no reference count to keep.
  return call.status(use(call, device, Kind::Device) != nullptr ? CL_SUCCESS : CL_INVALID_DEVICE);
}

// Only checks the handle: the device stays usable after a release, and unlike the info queries no
// scenario fault is consulted.
cl_int CL_API_CALL releaseDevice(cl_device_id device) {
  Call call("clReleaseDevice", "%s", name(device).c_str());
  return call.status(use(call, device, Kind::Device) != nullptr ? CL_SUCCESS : CL_INVALID_DEVICE);
}

} // namespace tp

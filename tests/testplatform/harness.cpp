// SPDX-License-Identifier: MIT
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tp {
namespace {

// Texts travel through the scenario file with backslash escapes for what a line cannot hold.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test below.
    // As unsigned values they are copied unchanged, so UTF-8 text survives.
    auto byte = static_cast<unsigned char>(c);
    // A backslash already in the text is doubled, so that a name holding the four characters \x0a
    // stays distinct from one holding a real newline, which is written as \x0a.
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Four characters and the terminator: a tab becomes \x09.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // compare() stops at the end of a text shorter than the prefix and then reports a difference, so
  // short and empty lines need no length check.
  return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

const char* const kRunHead = "Selected: Platform 0, Device 0\n\nInput:  AAAAAAAAAA\n";
// Starts with the whole of kRunHead; a change to one has to be made in the other. In the output
// each A is raised by its position within a group of five, hence ABCDE twice.
const char* const kRunTail =
    "Selected: Platform 0, Device 0\n\nInput:  AAAAAAAAAA\nOutput: ABCDEABCDE\n";

// device(1, 2) is "Device 1.2" of "Vendor 1.2" with id 4096 + 100 + 2 = 4198. Ids are distinct
// only while index stays below 100: device(0, 100) and device(1, 0) both get 4196.
Device device(size_t platformIndex, size_t index) {
  std::string tag = std::to_string(platformIndex) + "." + std::to_string(index);
  return {"Device " + tag, "Vendor " + tag,
          static_cast<uint32_t>(0x1000 + (platformIndex * 100) + index)};
}

Platform platform(size_t index, size_t devices) {
  Platform out{"Platform " + std::to_string(index), "OpenCL 1.2 rev " + std::to_string(index), {}};
  for (size_t j = 0; j < devices; ++j) {
    out.devices.push_back(device(index, j));
  }
  return out;
}

// Order carries the structure: a device belongs to the platform written last before it. Names are
// escaped because a newline in one would start a new scenario line; `behaviour` is appended as it
// is, so the caller supplies its line ends and any escapes.
std::string scenario(const std::vector<Platform>& platforms, const std::string& behaviour) {
  std::string text;
  for (const Platform& p : platforms) {
    text += "platform\nname " + escape(p.name) + "\nversion " + escape(p.version) + "\n";
    for (const Device& d : p.devices) {
      text += "device\nname " + escape(d.name) + "\nvendor " + escape(d.vendor) + "\nvendor-id " +
              std::to_string(d.vendorId) + "\n";
    }
  }
  return text + behaviour;
}

std::vector<std::string> Report::callsOf(const std::string& function) const {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    // The added space makes the whole name match: without it, clEnqueueReadBuffer would also pick
    // up clEnqueueReadBufferRect.
    if (startsWith(call, function + " ")) {
      out.push_back(call);
    }
  }
  return out;
}

// Sorts the lines by their first word. A line with an unknown first word is not an issue and is
// kept only in `text`, so a new kind of problem line must be added to the list here before isClean
// can fail on it.
Report parseReport(const std::string& text) {
  Report report;
  report.text = text;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (startsWith(line, "call ")) {
      report.calls.push_back(line.substr(5));
    } else if (startsWith(line, "file ")) {
      report.files.push_back(line.substr(5));
    } else if (startsWith(line, "end ")) {
      report.complete = true;
    } else if (startsWith(line, "live ") || startsWith(line, "double-release ") ||
               startsWith(line, "use-after-release ") || startsWith(line, "unknown-handle ") ||
               startsWith(line, "wrong-kind ") || startsWith(line, "unsupported ") ||
               startsWith(line, "error ")) {
      // Kept whole, unlike calls and files, because the first word tells which problem it is.
      report.issues.push_back(line);
    }
  }
  return report;
}

::testing::AssertionResult isClean(const Report& report) {
  // Checked before the issues: a report cut short may list none and would otherwise pass. A
  // default Report, as left by a run that wrote no file, fails here too.
  if (!report.complete) {
    return ::testing::AssertionFailure() << "the lifetime report is missing or incomplete:\n"
                                         << report.text;
  }
  if (!report.issues.empty()) {
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "lifetime report:";
    for (const std::string& issue : report.issues) {
      failure << "\n  " << issue;
    }
    return failure;
  }
  return ::testing::AssertionSuccess();
}

Environment platformEnvironment(const std::string& scenarioPath, const std::string& reportPath,
                                bool layer) {
  return {
      {"OCL_ICD_VENDORS", TANDRIL_TP_VENDORS_DIR},
      // With two or more platforms the loader would otherwise enumerate devices to sort them.
      {"OCL_ICD_PLATFORM_SORT", "none"},
      {"OPENCL_LAYERS", layer ? std::optional<std::string>(TANDRIL_TP_LIBRARY) : std::nullopt},
      {"OPENCL_VENDOR_PATH", std::nullopt},
      {"OCL_ICD_ASSUME_ICD_EXTENSION", std::nullopt},
      {"OCL_ICD_DEFAULT_PLATFORM", std::nullopt},
      {"TANDRIL_TESTPLATFORM_SCENARIO", scenarioPath},
      {"TANDRIL_TESTPLATFORM_REPORT", reportPath},
  };
}

PlatformRun runDemoOn(const std::string& scenarioText, const RunOptions& options) {
  TempDir dir;
  if (options.kernel) {
    dir.writeFile("test_program.cl", projectKernel());
  }
  std::string scenarioPath = dir.writeFile("scenario.txt", scenarioText);
  std::string reportPath = dir.path() + "/report.txt";
  // Setting options.layer to false does not keep the layer out: a line such as "fault
  // clGetPlatformIDs 1 -1001" anywhere in the text turns it on.
  bool layer = options.layer || scenarioText.find("fault clGetPlatformIDs ") != std::string::npos ||
               scenarioText.find("exit clGetPlatformIDs ") != std::string::npos;
  Environment environment = platformEnvironment(scenarioPath, reportPath, layer);
  // Applied last, so an entry here replaces the harness's own value for the same variable, the
  // scenario and report paths included.
  for (const auto& [variable, value] : options.environment) {
    environment[variable] = value;
  }
  PlatformRun run;
  if (options.redirect.empty()) {
    run.result = runDemo(dir.path(), environment);
  } else {
    // The argument after the -c script becomes $0, so the program's path is quoted and never
    // parsed as shell text, while the redirection is. With exec the program takes the shell's
    // place, and its exit status or signal is what the run reports.
    run.result = runProgram("/bin/sh", dir.path(), environment,
                            {"-c", "exec \"$0\" " + options.redirect, TANDRIL_DEMO_PATH});
  }
  // Without a report file the Report stays at its defaults, incomplete, and the run's own result
  // is still returned. The file is read while `dir` is in scope.
  if (std::filesystem::exists(reportPath)) {
    run.report = parseReport(readFile(reportPath));
  }
  return run;
}

PlatformRun runDemoOn(const std::string& scenarioText, bool layer) {
  RunOptions options;
  options.layer = layer;
  return runDemoOn(scenarioText, options);
}

void expectRun(const PlatformRun& run, const std::string& out) {
  EXPECT_EQ(run.result.out, out);
  EXPECT_EQ(run.result.err, "");
  EXPECT_TRUE(run.result.exitedNormally);
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_TRUE(isClean(run.report));
}

std::string platformLine(size_t index, const Platform& listed) {
  return "Platform " + std::to_string(index) + ": " + listed.name + " [Version: " + listed.version +
         "]\n";
}

std::string deviceLine(size_t index, const Device& listed) {
  return " - Device " + std::to_string(index) + ": " + listed.name + " - " + listed.vendor +
         " (Vendor ID: " + std::to_string(listed.vendorId) + ")\n";
}

// Platforms past the tenth and devices past the twentieth are left out without a notice. Each
// platform's block ends in an empty line, also when it has no devices; no platforms at all give
// just "\n".
std::string listing(const std::vector<Platform>& platforms) {
  std::string text = "\n";
  for (size_t i = 0; i < platforms.size() && i < 10; ++i) {
    text += platformLine(i, platforms[i]);
    for (size_t j = 0; j < platforms[i].devices.size() && j < 20; ++j) {
      text += deviceLine(j, platforms[i].devices[j]);
    }
    text += "\n";
  }
  return text;
}

// Codes without a case of their own are given by number: -5 after "Tandril::startKernel: " reads
// "Out of resources.", while -54 reads "Error code: -54".
std::string statusMessage(const std::string& prefix, cl_int status) {
  switch (status) {
  case CL_DEVICE_NOT_FOUND:
    return prefix + "Device not found.";
  case CL_DEVICE_NOT_AVAILABLE:
    return prefix + "Device not available.";
  case CL_MEM_OBJECT_ALLOCATION_FAILURE:
    return prefix + "Failure while allocating memory for buffer.";
  case CL_OUT_OF_RESOURCES:
    return prefix + "Out of resources.";
  case CL_OUT_OF_HOST_MEMORY:
    return prefix + "The host is out of memory.";
  case CL_MISALIGNED_SUB_BUFFER_OFFSET:
    return prefix + "Misaligned sub buffer offset.";
  case CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST:
    return prefix + "The execution status is error for one or more of the events in the wait list.";
  case CL_INVALID_VALUE:
    return prefix + "Invalid value.";
  case CL_INVALID_DEVICE_TYPE:
    return prefix + "Invalid device type.";
  case CL_INVALID_PLATFORM:
    return prefix + "Invalid platform.";
  case CL_INVALID_DEVICE:
    return prefix + "Invalid device.";
  case CL_INVALID_CONTEXT:
    return prefix + "Invalid context.";
  case CL_INVALID_QUEUE_PROPERTIES:
    return prefix + "Invalid queue properties.";
  case CL_INVALID_COMMAND_QUEUE:
    return prefix + "Invalid command queue.";
  case CL_INVALID_HOST_PTR:
    return prefix + "Invalid host pointer.";
  case CL_INVALID_MEM_OBJECT:
    return prefix + "Invalid mem object.";
  case CL_INVALID_PROGRAM:
    return prefix + "Invalid program.";
  case CL_INVALID_PROGRAM_EXECUTABLE:
    return prefix + "Invalid program executable.";
  case CL_INVALID_KERNEL_NAME:
    return prefix + "Invalid kernel name.";
  case CL_INVALID_KERNEL_DEFINITION:
    return prefix + "Invalid kernel definition.";
  case CL_INVALID_KERNEL:
    return prefix + "Invalid kernel.";
  case CL_INVALID_ARG_INDEX:
    return prefix + "Invalid argument index.";
  case CL_INVALID_ARG_VALUE:
    return prefix + "Invalid argument value.";
  case CL_INVALID_EVENT_WAIT_LIST:
    return prefix + "Invalid event wait list.";
  case CL_INVALID_EVENT:
    return prefix + "Invalid event.";
  case CL_INVALID_OPERATION:
    return prefix + "Invalid operation.";
  case CL_INVALID_BUFFER_SIZE:
    return prefix + "Invalid buffer size.";
  case CL_INVALID_PROPERTY:
    return prefix + "Invalid property.";
  default:
    return prefix + "Error code: " + std::to_string(status);
  }
}

// The limit covers the heading as well: it takes 54 characters, so a log keeps at most its first
// 4041 and loses the rest.
std::string buildFailure(const std::string& log) {
  // The record holds 4095 characters of text.
  return ("Program build failed. File: 'test_program.cl'. Log: \n\n" + log).substr(0, 4095);
}

} // namespace tp

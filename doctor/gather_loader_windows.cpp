// SPDX-License-Identifier: MIT
// The loader section on Windows: the OpenCL.dll the probe actually loaded, what its version
// resource says it is, whether it is Wine's own, and what it does with each loader variable set.
#include "gather.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace doctor {
namespace {

std::string ownFolder() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.find_last_of("\\/"));
}

bool isFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string lower(std::string text) {
  for (char& c : text) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

// Every entry of a ';' list must be a file for the loader to load it.
std::string missingEntry(const std::string& list) {
  for (size_t start = 0; start < list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    std::string entry = list.substr(start, end - start);
    if (!entry.empty() && !isFile(entry)) {
      return entry;
    }
    start = end + 1;
  }
  return "";
}

// The Khronos loader on Windows reads OCL_ICD_FILENAMES and OPENCL_LAYERS, both ';' lists; the
// folders of .icd files are Linux's.
VariableFact judgeVariable(const std::string& name, const std::string& value) {
  VariableFact fact{name, value, "ignored by this loader: on Windows it reads the registry", false};
  if (name == "OCL_ICD_FILENAMES" || name == "OPENCL_LAYERS") {
    std::string missing = missingEntry(value);
    fact.malformed = value.empty() || !missing.empty();
    fact.effect = name == "OCL_ICD_FILENAMES"
                      ? "read: the driver libraries to load before the registry's, ';' separated"
                      : "read: the layers to load, ';' separated";
    if (!missing.empty()) {
      fact.effect = "malformed: " + missing + " is not a file";
    }
  }
  return fact;
}

void gatherVariables(LoaderFacts& loader) {
  static const char* const kNames[] = {
      "OCL_ICD_VENDORS",       "OPENCL_VENDOR_PATH",           "OCL_ICD_FILENAMES",
      "OCL_ICD_PLATFORM_SORT", "OCL_ICD_DEFAULT_PLATFORM",     "OPENCL_LAYERS",
      "OPENCL_LAYER_PATH",     "OCL_ICD_ASSUME_ICD_EXTENSION", "OCL_ICD_DEBUG",
      "OCL_ICD_ENABLE_TRACE"};
  bool khronos = loader.kind == LoaderKind::Khronos;
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
      continue;
    }
    VariableFact fact = judgeVariable(name, value);
    if (!loader.loaded) {
      fact = VariableFact{name, value, "not read: no loader is loaded", false};
    } else if (loader.wineOwn) {
      fact = VariableFact{name, value,
                          "not read by Wine's opencl.dll; the host's OpenCL loader it calls "
                          "reads its own variables",
                          false};
    } else if (!khronos) {
      fact = VariableFact{name, value, "not known: this loader is not the Khronos loader", false};
    }
    loader.variables.push_back(fact);
  }
}

} // namespace

std::string findProbe() {
  std::string folder = ownFolder();
  for (const std::string& candidate :
       {folder + "\\tandril-doctor-probe.exe",
        folder + "\\" TANDRIL_PROBE_FROM_BINARY "\\tandril-doctor-probe.exe"}) {
    if (isFile(candidate)) {
      return candidate;
    }
  }
  return "";
}

void gatherLoader(Facts& facts) {
  LoaderFacts& loader = facts.loader;
  loader.probePath = findProbe();
  if (!loader.probePath.empty()) {
    loader.run = runProgram(loader.probePath, {"loader"}, {}, facts.timeout);
    loader.path = loader.run.fact("path");
    loader.loaded = !loader.path.empty();
    // Windows does not start a program whose DLLs are missing: the probe's own end says so.
    if (!loader.loaded && loader.run.end == ChildEnd::Signalled) {
      loader.loadError = "the probe does not start: " + describeEnd(loader.run, facts.timeout);
    }
    loader.name = loader.run.fact("name");
    loader.version = loader.run.fact("version");
    loader.vendor = loader.run.fact("vendor");
    loader.openclVersion = loader.run.fact("opencl-version");
    loader.wine = loader.run.fact("wine");
    loader.kind =
        loader.vendor == "Khronos Group" || loader.name.find("Khronos") != std::string::npos
            ? LoaderKind::Khronos
            : LoaderKind::Unknown;
    std::string folder = loader.path.substr(0, loader.path.find_last_of("\\/"));
    loader.wineOwn = !loader.wine.empty() && loader.loaded &&
                     lower(folder) == lower(loader.run.fact("system-folder"));
  }
  gatherVariables(loader);
}

} // namespace doctor

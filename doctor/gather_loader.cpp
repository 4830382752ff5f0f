// SPDX-License-Identifier: MIT
// The loader section: which libOpenCL the probe maps, which loader that is, other copies on the
// search path, and what this loader does with each of its variables that is set.
#include "gather.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace doctor {
namespace {

std::string ownFolder() {
  char path[PATH_MAX] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return "";
  }
  std::string text(path, static_cast<size_t>(length));
  return text.substr(0, text.rfind('/'));
}

bool isRegularFile(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX] = {};
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

void addConfFolders(const std::string& file, int depth, std::vector<std::string>& out) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    line.resize(std::min(line.find('#'), line.size()));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.pop_back();
    }
    if (line.compare(0, 8, "include ") == 0 && depth < 4) {
      glob_t found{};
      if (glob(line.substr(8).c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
          addConfFolders(found.gl_pathv[i], depth + 1, out);
        }
      }
      globfree(&found);
    } else if (!line.empty() && line[0] == '/') {
      out.push_back(line);
    }
  }
}

// What ocl-icd 2.3.1 does with each variable, as measured (its manual, the names its library
// holds, and runs): the variables it does not know are ignored.
VariableFact judgeVariable(const std::string& name, const std::string& value) {
  VariableFact fact{name, value, "", false};
  if (name == "OCL_ICD_VENDORS") {
    struct stat info = {};
    bool exists = stat(value.c_str(), &info) == 0;
    bool icdFile = value.size() > 4 && value.compare(value.size() - 4, 4, ".icd") == 0;
    fact.effect = "read: the one driver library to load";
    if (exists && S_ISDIR(info.st_mode)) {
      fact.effect = "read: the folder of .icd files";
    } else if (icdFile) {
      fact.effect = "read: the one .icd file to load";
    }
    fact.malformed = value.empty() || (!exists && value.find('/') != std::string::npos);
  } else if (name == "OPENCL_VENDOR_PATH") {
    fact.effect = "read: the folder of .icd files, unless OCL_ICD_VENDORS is set";
  } else if (name == "OCL_ICD_PLATFORM_SORT") {
    fact.malformed = value != "devices" && value != "none";
    fact.effect = fact.malformed ? "malformed: neither devices nor none, so devices is used"
                                 : "read: the order of the platforms";
  } else if (name == "OCL_ICD_DEFAULT_PLATFORM") {
    fact.malformed = value.empty() || value.find_first_not_of("0123456789") != std::string::npos;
    fact.effect =
        fact.malformed ? "malformed: not a platform number" : "read: the default platform's number";
  } else if (name == "OPENCL_LAYERS") {
    fact.effect = "read: the layers to load";
  } else if (name == "OCL_ICD_ASSUME_ICD_EXTENSION") {
    fact.effect = "read: drivers are not asked for cl_khr_icd";
  } else if (name == "OCL_ICD_DEBUG") {
    fact.effect = "ignored by this loader: built without debug support";
  } else {
    fact.effect = "ignored by this loader";
  }
  return fact;
}

void gatherVariables(LoaderFacts& loader) {
  static const char* const kNames[] = {
      "OCL_ICD_VENDORS",       "OPENCL_VENDOR_PATH",           "OCL_ICD_FILENAMES",
      "OCL_ICD_PLATFORM_SORT", "OCL_ICD_DEFAULT_PLATFORM",     "OPENCL_LAYERS",
      "OPENCL_LAYER_PATH",     "OCL_ICD_ASSUME_ICD_EXTENSION", "OCL_ICD_DEBUG",
      "OCL_ICD_ENABLE_TRACE"};
  bool ocliCd = loader.vendor == "OCL Icd free software" || loader.name == "OpenCL ICD Loader";
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
      continue;
    }
    VariableFact fact = judgeVariable(name, value);
    if (!loader.loaded) {
      fact = VariableFact{name, value, "not read: no loader is loaded", false};
    } else if (!ocliCd) {
      fact = VariableFact{name, value, "not known: this loader is not ocl-icd", false};
    }
    loader.variables.push_back(fact);
  }
}

void gatherOthers(LoaderFacts& loader) {
  std::string mapped = realPath(loader.path);
  for (const std::string& folder : librarySearchPath()) {
    std::string candidate = folder + "/libOpenCL.so.1";
    if (!isRegularFile(candidate) || realPath(candidate) == mapped) {
      continue;
    }
    bool seen = false;
    for (const std::string& other : loader.others) {
      seen = seen || realPath(other) == realPath(candidate);
    }
    if (!seen) {
      loader.others.push_back(candidate);
    }
  }
}

// The dynamic loader's own line, when the probe could not start for want of the library.
std::string missingLibraryLine(const std::string& output) {
  size_t at = output.find("error while loading shared libraries");
  if (at == std::string::npos) {
    return "";
  }
  size_t end = output.find('\n', at);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

std::vector<std::string> librarySearchPath() {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
    std::string list = path;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      end = end == std::string::npos ? list.size() : end;
      if (end > start) {
        folders.push_back(list.substr(start, end - start));
      }
      start = end + 1;
    }
  }
  addConfFolders("/etc/ld.so.conf", 0, folders);
  for (const char* folder : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) {
    folders.emplace_back(folder);
  }
  return folders;
}

std::string findProbe() {
  std::string folder = ownFolder();
  for (const std::string& candidate :
       {folder + "/tandril-doctor-probe",
        folder + "/" TANDRIL_PROBE_FROM_BINARY "/tandril-doctor-probe"}) {
    if (isRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

void gatherLoader(Facts& facts) {
  LoaderFacts& loader = facts.loader;
  loader.probePath = findProbe();
  if (!loader.probePath.empty()) {
    // Asking ocl-icd who it is loads the drivers; in an empty vendors folder none of them can
    // crash or hang the answer.
    std::string empty = temporaryFolder() + "/tandril-doctor.XXXXXX";
    bool made = mkdtemp(empty.data()) != nullptr;
    loader.run = runProgram(loader.probePath, {"loader"},
                            {"OCL_ICD_VENDORS=" + (made ? empty : std::string("/nonexistent")),
                             "OPENCL_LAYERS", "OPENCL_VENDOR_PATH"},
                            facts.timeout);
    if (made) {
      rmdir(empty.c_str());
    }
    loader.loadError = missingLibraryLine(loader.run.output);
    loader.path = loader.run.fact("path");
    loader.loaded = !loader.path.empty();
    loader.name = loader.run.fact("name");
    loader.version = loader.run.fact("version");
    loader.vendor = loader.run.fact("vendor");
    loader.openclVersion = loader.run.fact("opencl-version");
  }
  gatherOthers(loader);
  gatherVariables(loader);
}

} // namespace doctor

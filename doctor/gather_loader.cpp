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

// Runs the probe to learn which OpenCL loader answers, then lists other copies of the library and
// judges the variables that are set. The order in gatherLoader matters: kindOf needs the name and
// vendor from the probe, gatherOthers the path, and gatherVariables both the kind and whether a
// loader was loaded at all. The kind also decides how gatherDrivers picks its vendors folder, so
// this section comes before the drivers.
std::string ownFolder() {
  char path[PATH_MAX] = {};
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return "";
  }
  // readlink writes no NUL, so the returned length bounds the text.
  std::string text(path, static_cast<size_t>(length));
  return text.substr(0, text.rfind('/'));
}

bool isRegularFile(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Falls back to the path as given when it cannot be resolved, so callers can compare the results
// without handling an error.
std::string realPath(const std::string& path) {
  char resolved[PATH_MAX] = {};
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Appends the folders that an ld.so.conf file names, in file order, going into each include where
// it stands. A file that cannot be opened adds nothing.
void addConfFolders(const std::string& file, int depth, std::vector<std::string>& out) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Cuts a comment off; without a '#', min turns npos into the full length. "/opt/lib # mine"
    // becomes "/opt/lib " and then loses its blank below.
    line.resize(std::min(line.find('#'), line.size()));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.pop_back();
    }
    // Files at depths 0 to 3 may include others. One at depth 4 is still read but its includes are
    // dropped, which ends a chain of files that include each other.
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

// What a loader does with a variable's value: the effect in the report's words, and whether
// the value is one the loader cannot use as its user meant.
struct Judgement {
  std::string effect;
  bool malformed = false;
};
using Judge = Judgement (*)(const std::string& value);

bool isFolder(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Judgement ignored(const std::string& /*value*/) {
  return {"ignored by this loader"};
}

// ocl-icd 2.3.1, as measured (its manual, the names its library holds, and runs).
Judgement oclIcdVendors(const std::string& value) {
  struct stat info = {};
  bool exists = stat(value.c_str(), &info) == 0;
  // The length must exceed 4, so a bare ".icd" with no name before it is taken for a library.
  bool icdFile = value.size() > 4 && value.compare(value.size() - 4, 4, ".icd") == 0;
  Judgement judgement{"read: the one driver library to load"};
  // The folder test comes first: a folder named x.icd is still read as a folder.
  if (exists && S_ISDIR(info.st_mode)) {
    judgement.effect = "read: the folder of .icd files";
  } else if (icdFile) {
    judgement.effect = "read: the one .icd file to load";
  }
  // A missing bare name is not malformed, since a library may be found on the search path and an
  // .icd file in the vendors folder. Only an empty value, or one with a slash and nothing there,
  // is: /opt/none.so is malformed, libfoo.so is not.
  judgement.malformed = value.empty() || (!exists && value.find('/') != std::string::npos);
  return judgement;
}
Judgement oclIcdVendorPath(const std::string& /*value*/) {
  return {"read: the folder of .icd files, unless OCL_ICD_VENDORS is set"};
}
Judgement oclIcdSort(const std::string& value) {
  if (value != "devices" && value != "none") {
    return {"malformed: neither devices nor none, so devices is used", true};
  }
  return {"read: the order of the platforms"};
}
Judgement oclIcdDefaultPlatform(const std::string& value) {
  // Digits only, so "-1" and " 1" are malformed. Whether a platform of that number exists is not
  // checked.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
    return {"malformed: not a platform number", true};
  }
  return {"read: the default platform's number"};
}
Judgement oclIcdLayers(const std::string& /*value*/) {
  return {"read: the layers to load"};
}
Judgement oclIcdAssume(const std::string& /*value*/) {
  return {"read: drivers are not asked for cl_khr_icd"};
}
Judgement oclIcdDebug(const std::string& /*value*/) {
  return {"ignored by this loader: built without debug support"};
}

// The Khronos loader 2025.07.22 (Debian's 0~20250722, which names itself 3.0.7), as measured:
// its library holds none of ocl-icd's own names, and runs.
Judgement khronosVendors(const std::string& value) {
  // An empty value lands here too, as stat fails on an empty path.
  if (!isFolder(value)) {
    return {"malformed: not a folder, so no .icd file is read", true};
  }
  return {"read: the folder of .icd files"};
}
Judgement khronosFilenames(const std::string& /*value*/) {
  return {"read: driver libraries, ':' separated, loaded before the folder's"};
}
Judgement khronosLayers(const std::string& /*value*/) {
  return {"read: the layer libraries to load, ':' separated"};
}
Judgement khronosLayerPath(const std::string& value) {
  if (!isFolder(value)) {
    return {"malformed: not a folder, so no layer is read from it", true};
  }
  return {"read: the folder of layer files, in place of /etc/OpenCL/layers"};
}
Judgement khronosTrace(const std::string& value) {
  if (value == "1" || value == "True" || value == "true") {
    return {"read: the loader traces its steps on standard error"};
  }
  return {"read: not 1, True or true, so the loader traces nothing"};
}

// Each variable a loader reads, and what each known loader does with it.
struct VariableRow {
  const char* name;
  // Neither judge may be null, as gatherVariables calls them without a check; a variable that a
  // loader does not read gets ignored.
  Judge oclIcd;
  Judge khronos;
};

// The facts are added in the order of these rows.
const VariableRow kVariables[] = {
    {"OCL_ICD_VENDORS", oclIcdVendors, khronosVendors},
    {"OPENCL_VENDOR_PATH", oclIcdVendorPath, ignored},
    {"OCL_ICD_FILENAMES", ignored, khronosFilenames},
    {"OCL_ICD_PLATFORM_SORT", oclIcdSort, ignored},
    {"OCL_ICD_DEFAULT_PLATFORM", oclIcdDefaultPlatform, ignored},
    {"OPENCL_LAYERS", oclIcdLayers, khronosLayers},
    {"OPENCL_LAYER_PATH", ignored, khronosLayerPath},
    {"OCL_ICD_ASSUME_ICD_EXTENSION", oclIcdAssume, ignored},
    {"OCL_ICD_DEBUG", oclIcdDebug, ignored},
    {"OCL_ICD_ENABLE_TRACE", ignored, khronosTrace},
};

LoaderKind kindOf(const LoaderFacts& loader) {
  // Either the vendor or the name is enough. The names must match whole: "Khronos OpenCL ICD
  // Loader" contains ocl-icd's "OpenCL ICD Loader", so a substring search would take the one for
  // the other.
  if (loader.vendor == "OCL Icd free software" || loader.name == "OpenCL ICD Loader") {
    return LoaderKind::OclIcd;
  }
  if (loader.vendor == "Khronos Group" || loader.name == "Khronos OpenCL ICD Loader") {
    return LoaderKind::Khronos;
  }
  return LoaderKind::Unknown;
}

void gatherVariables(LoaderFacts& loader) {
  for (const VariableRow& row : kVariables) {
    const char* value = std::getenv(row.name);
    // Only an unset variable is passed over; one set to nothing goes to its judge.
    if (value == nullptr) {
      continue;
    }
    // This first text stands when a loader is loaded but its kind is Unknown.
    Judgement judgement{"not known: this loader is neither ocl-icd nor the Khronos loader"};
    if (!loader.loaded) {
      judgement = Judgement{"not read: no loader is loaded"};
    } else if (loader.kind == LoaderKind::OclIcd) {
      judgement = row.oclIcd(value);
    } else if (loader.kind == LoaderKind::Khronos) {
      judgement = row.khronos(value);
    }
    loader.variables.push_back(
        VariableFact{row.name, value, judgement.effect, judgement.malformed});
  }
}

void gatherOthers(LoaderFacts& loader) {
  // Copies are compared by real path, since libOpenCL.so.1 is commonly a symbolic link and /lib
  // may be one to /usr/lib. With no loader mapped this is empty, and every copy found counts as
  // another.
  std::string mapped = realPath(loader.path);
  for (const std::string& folder : librarySearchPath()) {
    std::string candidate = folder + "/libOpenCL.so.1";
    if (!isRegularFile(candidate) || realPath(candidate) == mapped) {
      continue;
    }
    bool seen = false;
    for (const std::string& other : loader.others) {
      // Two spellings of one file give one entry, under the folder searched first.
      seen = seen || realPath(other) == realPath(candidate);
    }
    if (!seen) {
      loader.others.push_back(candidate);
    }
  }
}

// The dynamic loader's own line, when the probe could not start for want of the library.
std::string missingLibraryLine(const std::string& output) {
  // Starts at the message itself, leaving out the program name before it, and stops at the line's
  // end or the end of the output.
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
    // Empty entries are passed over: "/a::/b" gives /a and /b. After the last entry, start becomes
    // size + 1, which ends the loop.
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
  // The built-in folders come last, so a copy in a folder named by the variable or the
  // configuration is found before one here.
  for (const char* folder : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) {
    folders.emplace_back(folder);
  }
  return folders;
}

std::string findProbe() {
  std::string folder = ownFolder();
  // The program's own folder is tried first, so a build tree uses the probe built with it rather
  // than an installed one.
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
    // Asking the loader who it is loads the drivers and layers; with an empty vendors folder
    // and no other names of either, none of them can crash or hang the answer.
    std::string empty = temporaryFolder() + "/tandril-doctor.XXXXXX";
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so empty then holds the real
    // folder name that rmdir needs.
    bool made = mkdtemp(empty.data()) != nullptr;
    // Without a temporary folder, a path that does not exist serves the same end: it holds no .icd
    // file either.
    std::string folder = made ? empty : std::string("/nonexistent");
    loader.run = runProgram(loader.probePath, {"loader"},
                            {"OCL_ICD_VENDORS=" + folder, "OPENCL_LAYER_PATH=" + folder,
                             "OPENCL_LAYERS", "OPENCL_VENDOR_PATH", "OCL_ICD_FILENAMES"},
                            facts.timeout);
    if (made) {
      rmdir(empty.c_str());
    }
    loader.loadError = missingLibraryLine(loader.run.output);
    loader.path = loader.run.fact("path");
    // The path alone decides whether a loader counts as loaded; a probe that failed or was stopped
    // before reporting it leaves this false.
    loader.loaded = !loader.path.empty();
    loader.name = loader.run.fact("name");
    loader.version = loader.run.fact("version");
    loader.vendor = loader.run.fact("vendor");
    loader.openclVersion = loader.run.fact("opencl-version");
    loader.kind = kindOf(loader);
  }
  // Both steps run even without a probe: the copies on the search path are still listed, and each
  // variable that is set is reported as not read.
  gatherOthers(loader);
  gatherVariables(loader);
}

} // namespace doctor

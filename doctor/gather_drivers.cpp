// SPDX-License-Identifier: MIT
// The drivers section: every .icd file the loader would read, each checked as a file, then its
// library loaded and asked for its platforms in a forked child.
#include "gather.h"

#include "icd_platforms.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace doctor {
namespace {

// No .icd file is longer than a path; the loader reads only the first line.
constexpr size_t kIcdBound = 4096;

using ExtensionAddress = void*(CL_API_CALL*)(const char*);

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "a device file";
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads the first line of the file, or says why it names no library.
void readIcdFile(DriverFacts& driver) {
  struct stat info = {};
  if (stat(driver.icdPath.c_str(), &info) != 0) {
    driver.fileProblem = std::string("cannot be read: ") + std::strerror(errno);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    driver.fileProblem = kindOf(info.st_mode) + ", not a file";
    return;
  }
  int descriptor = open(driver.icdPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    driver.fileProblem = std::string("cannot be read: ") + std::strerror(errno);
    return;
  }
  std::string text(kIcdBound + 1, '\0');
  ssize_t got = read(descriptor, text.data(), text.size());
  close(descriptor);
  if (got < 0) {
    driver.fileProblem = std::string("cannot be read: ") + std::strerror(errno);
    return;
  }
  text.resize(static_cast<size_t>(got));
  if (text.size() > kIcdBound) {
    driver.fileProblem = "too long for an .icd file: " + std::to_string(info.st_size) + " bytes";
    return;
  }
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  bool binary = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t';
  });
  if (binary) {
    driver.fileProblem = "binary, not text";
  } else if (line.empty()) {
    driver.fileProblem = "empty: it names no library";
  } else {
    driver.library = line;
  }
}

// A library the dynamic loader would open must be a regular file: a FIFO would hang the
// opening process, a folder fails it. A missing one is left to dlopen's own words.
void checkLibraryPath(DriverFacts& driver) {
  std::string path = driver.library;
  if (path.find('/') == std::string::npos) {
    for (const std::string& folder : librarySearchPath()) {
      struct stat info = {};
      if (stat((folder + "/" + path).c_str(), &info) == 0) {
        path = folder + "/" + path;
        break;
      }
    }
    if (path.find('/') == std::string::npos) {
      return; // dlopen says it in its own words
    }
  }
  struct stat info = {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    driver.libraryProblem = path + " is " + kindOf(info.st_mode) + ", not a library";
  }
}

// In the child: everything here may crash or hang, and only the facts written so far count.
void probeLibrary(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    writeFact("dlerror", why != nullptr ? why : "");
    return;
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    writeFact("resolved", map->l_name);
  }
  auto getIds = reinterpret_cast<IcdGetPlatformIds>(dlsym(handle, "clIcdGetPlatformIDsKHR"));
  if (getIds != nullptr) {
    writeFact("entry", "exported");
  } else if (auto address = reinterpret_cast<ExtensionAddress>(
                 dlsym(handle, "clGetExtensionFunctionAddress"))) {
    getIds = reinterpret_cast<IcdGetPlatformIds>(address("clIcdGetPlatformIDsKHR"));
    if (getIds != nullptr) {
      writeFact("entry", "by clGetExtensionFunctionAddress");
    }
  }
  if (getIds == nullptr) {
    writeFact("entry", "");
    return;
  }
  writeFact("calling", "");
  askPlatforms(getIds);
}

void readLoadError(DriverFacts& driver) {
  const std::string& why = driver.loadError;
  driver.wrongClass = why.find("wrong ELF class") != std::string::npos ||
                      why.find("ELF file's machine") != std::string::npos;
  size_t colon = why.find(": cannot open shared object file");
  if (colon != std::string::npos && why.substr(0, colon) != driver.library) {
    driver.missingDependency = why.substr(0, colon);
  }
}

// An empty icdPath: a variable names the library itself.
void probeDriver(DriverFacts& driver, int timeout) {
  if (!driver.icdPath.empty()) {
    readIcdFile(driver);
  }
  if (!driver.fileProblem.empty()) {
    return;
  }
  checkLibraryPath(driver);
  if (!driver.libraryProblem.empty()) {
    return;
  }
  const std::string library = driver.library;
  driver.run = runForked([&library]() { probeLibrary(library); }, timeout);
  driver.probed = true;
  driver.loaded = !driver.run.has("dlerror") && driver.run.end != ChildEnd::NotStarted;
  driver.loadError = driver.run.fact("dlerror");
  driver.resolved = driver.run.fact("resolved");
  driver.entry = driver.run.fact("entry");
  driver.called = driver.run.has("calling");
  driver.icdStatus = std::atoll(driver.run.fact("status", "0").c_str());
  for (const auto& fact : driver.run.facts) {
    if (fact.first == "platform") {
      driver.platforms.push_back(fact.second);
    }
  }
  readLoadError(driver);
}

// The folder or file ocl-icd reads, as its manual says: OCL_ICD_VENDORS first (a folder, an
// .icd file, or a library), then OPENCL_VENDOR_PATH, then /etc/OpenCL/vendors. False where it
// reads the one file or library OCL_ICD_VENDORS names, and no folder.
bool chooseOclIcdFolder(VendorsFacts& vendors, std::vector<DriverFacts>& named) {
  const char* override = std::getenv("OCL_ICD_VENDORS");
  const char* vendorPath = std::getenv("OPENCL_VENDOR_PATH");
  vendors.folder =
      vendorPath != nullptr && *vendorPath != '\0' ? vendorPath : "/etc/OpenCL/vendors";
  vendors.source = vendorPath != nullptr && *vendorPath != '\0' ? "OPENCL_VENDOR_PATH" : "default";
  if (override == nullptr || *override == '\0') {
    return true;
  }
  vendors.source = "OCL_ICD_VENDORS";
  struct stat info = {};
  std::string value = override;
  DriverFacts driver;
  if (stat(value.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    vendors.folder = value;
    return true;
  }
  if (endsWith(value, ".icd")) {
    std::string inFolder = vendors.folder + "/" + value;
    driver.icdPath = value.find('/') == std::string::npos && access(inFolder.c_str(), F_OK) == 0
                         ? inFolder
                         : value;
  } else {
    driver.namedBy = "OCL_ICD_VENDORS";
    driver.library = value;
  }
  if (driver.icdPath.empty()) {
    vendors.folder.clear();
  }
  named.push_back(driver);
  return false;
}

// The Khronos loader's, as measured: each library of OCL_ICD_FILENAMES (':' separated), then
// the folder OCL_ICD_VENDORS names, set even if empty, or else /etc/OpenCL/vendors.
bool chooseKhronosFolder(VendorsFacts& vendors, std::vector<DriverFacts>& named) {
  if (const char* filenames = std::getenv("OCL_ICD_FILENAMES")) {
    std::string list = filenames;
    for (size_t start = 0; start <= list.size();) {
      size_t end = std::min(list.find(':', start), list.size());
      if (end > start) {
        DriverFacts driver;
        driver.namedBy = "OCL_ICD_FILENAMES";
        driver.library = list.substr(start, end - start);
        named.push_back(driver);
      }
      start = end + 1;
    }
  }
  const char* override = std::getenv("OCL_ICD_VENDORS");
  vendors.folder = override != nullptr ? override : "/etc/OpenCL/vendors";
  vendors.source = override != nullptr ? "OCL_ICD_VENDORS" : "default";
  return true;
}

} // namespace

void gatherDrivers(Facts& facts) {
  VendorsFacts& vendors = facts.vendors;
  std::vector<DriverFacts> named;
  bool readsFolder = facts.loader.kind == LoaderKind::Khronos ? chooseKhronosFolder(vendors, named)
                                                              : chooseOclIcdFolder(vendors, named);
  std::vector<std::string> files;
  DIR* folder = readsFolder ? opendir(vendors.folder.c_str()) : nullptr;
  if (readsFolder && folder == nullptr) {
    vendors.problem = std::strerror(errno);
  } else if (folder != nullptr) {
    // cppcheck-suppress readdirCalled ; one thread, one folder stream: readdir_r is deprecated
    while (const dirent* entry = readdir(folder)) {
      if (endsWith(entry->d_name, ".icd")) {
        files.push_back(vendors.folder + "/" + entry->d_name);
      }
    }
    closedir(folder);
    std::sort(files.begin(), files.end());
  }
  for (const std::string& file : files) {
    DriverFacts driver;
    driver.icdPath = file;
    named.push_back(driver);
  }
  for (DriverFacts& driver : named) {
    probeDriver(driver, facts.timeout);
    vendors.drivers.push_back(driver);
  }
}

} // namespace doctor

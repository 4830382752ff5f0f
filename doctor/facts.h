// SPDX-License-Identifier: MIT
// Everything the doctor learns about the installation. Gathering fills it; the causes table,
// the text report and the JSON report only read it.
#pragma once

#include "child.h"

#include <cstdint>
#include <string>
#include <vector>

namespace doctor {

// A loader variable set in the environment, and what the loader in use does with it.
struct VariableFact {
  std::string name;
  std::string value;
  std::string effect; // read, ignored by this loader, malformed: the words of the row
  bool malformed = false;
};

// The loaders the doctor knows how each variable is read by, told by their own answers.
enum class LoaderKind { Unknown, OclIcd, Khronos };

struct LoaderFacts {
  std::string probePath; // empty: the probe program is not there
  ChildResult run;
  bool loaded = false;
  std::string loadError; // the dynamic loader's words when it could not be loaded
  std::string path;      // the libOpenCL the probe process mapped
  std::string name;
  std::string version;
  std::string vendor;
  std::string openclVersion;
  LoaderKind kind = LoaderKind::Unknown;
  std::string wine;                // Wine's version, where ntdll says it (wine_get_version)
  bool wineOwn = false;            // the OpenCL.dll loaded is Wine's own, in the system folder
  std::vector<std::string> others; // other libOpenCL.so.1 files on the search path
  std::vector<VariableFact> variables;
};

struct DriverFacts {
  std::string icdPath;     // empty where a variable names the library itself
  std::string registry;    // on Windows: the key or variable that names the library
  std::string skipped;     // on Windows: why the loader skips the registry's value
  std::string namedBy;     // that variable: OCL_ICD_VENDORS (ocl-icd), OCL_ICD_FILENAMES (Khronos)
  std::string fileProblem; // why the .icd file names no library; empty when it does
  std::string library;     // its first line
  std::string libraryProblem; // a path that is no file to load (missing, folder, FIFO)
  bool probed = false;
  ChildResult run;
  bool loaded = false;
  std::string loadError;
  std::string missingDependency;
  bool notFound = false; // on Windows: error 126 for a library path that names no file
  bool wrongClass = false;
  std::string resolved;
  std::string entry; // "exported", "by clGetExtensionFunctionAddress", or empty: none
  bool called = false;
  int64_t icdStatus = 0;
  std::vector<std::string> platforms;
};

struct VendorsFacts {
  std::string folder;
  std::string source;  // the variable that chose it, or "default"
  std::string problem; // the folder cannot be read
  std::string unread;  // why the loader in use reads none of these (Wine's opencl.dll)
  std::vector<DriverFacts> drivers;
};

struct PlatformFacts {
  std::string line; // as tandril-demo prints it
  std::vector<std::string> devices;
  int64_t devicesCode = 0;
  std::string devicesMessage;
  std::vector<std::string> rusticlValues; // RUSTICL_ENABLE values that gave it devices
};

struct ListingFacts {
  bool ran = false;
  ChildResult run;
  bool failed = false; // getPlatforms threw
  int64_t code = 0;
  std::string message;
  std::vector<PlatformFacts> platforms;
};

struct ProofFacts {
  uint32_t platform = 0;
  uint32_t device = 0;
  ChildResult run;
  bool answered = false; // the probe said how the run went
  std::string output;
  int64_t code = 0;
  std::string message;
};

struct DeviceNode {
  std::string path;
  std::string group;
  std::string error; // why it cannot be opened; empty when it can
};

struct HostFacts {
  std::vector<DeviceNode> nodes;
  bool renderNode = false;
  std::string user;
  std::string groups;
  std::vector<std::string> enclosures; // container, WSL, Flatpak: what tells it
  std::string rusticlEnable;           // the variable's value; empty when unset
  bool rusticlEnableSet = false;
  std::string poclCache;
  std::string poclCacheProblem;
};

struct Facts {
  int timeout = 60;
  LoaderFacts loader;
  VendorsFacts vendors;
  ListingFacts listing;
  std::vector<ProofFacts> proofs;
  HostFacts host;
};

} // namespace doctor

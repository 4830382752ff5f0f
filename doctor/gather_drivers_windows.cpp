// SPDX-License-Identifier: MIT
// The drivers section on Windows: the libraries the Khronos loader reads from the registry (and
// OCL_ICD_FILENAMES), in this program's own 32- or 64-bit view, each probed by the probe program
// in a child: no driver is loaded into this process.
#include "gather.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace doctor {
namespace {

constexpr const char* kVendorsKey = R"(SOFTWARE\Khronos\OpenCL\Vendors)";
constexpr const char* kAdaptersKey =
    R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318})";

// Each value's name is a library; REG_DWORD data 0 enables it, anything else the loader skips.
void readVendors(VendorsFacts& vendors) {
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorsKey, 0, KEY_READ, &key);
  if (opened == ERROR_FILE_NOT_FOUND) {
    return;
  }
  if (opened != ERROR_SUCCESS) {
    vendors.problem = systemWords(static_cast<unsigned long>(opened));
    return;
  }
  for (DWORD index = 0;; ++index) {
    std::vector<char> name(32768);
    auto nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD data = 0;
    DWORD dataSize = sizeof data;
    LONG got = RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type,
                             reinterpret_cast<BYTE*>(&data), &dataSize);
    if (got == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (got != ERROR_SUCCESS && got != ERROR_MORE_DATA) {
      continue;
    }
    DriverFacts driver;
    driver.registry = std::string("HKLM\\") + kVendorsKey;
    driver.library.assign(name.data(), nameLength);
    if (type != REG_DWORD || got == ERROR_MORE_DATA) {
      driver.skipped = "its data is not a REG_DWORD";
    } else if (data != 0) {
      driver.skipped = "its data is " + std::to_string(data) + ", not 0";
    }
    vendors.drivers.push_back(driver);
  }
  RegCloseKey(key);
}

bool isWow64() {
  BOOL wow = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow) != 0 && wow != FALSE;
}

// A display adapter's driver names its OpenCL library in its own key; a 32-bit program on 64-bit
// Windows reads the Wow value.
void readAdapters(VendorsFacts& vendors) {
  HKEY adapters = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdaptersKey, 0, KEY_READ, &adapters) != ERROR_SUCCESS) {
    return;
  }
  const char* valueName = isWow64() ? "OpenCLDriverNameWow" : "OpenCLDriverName";
  for (DWORD index = 0;; ++index) {
    char subkey[256];
    DWORD subkeyLength = sizeof subkey;
    LONG got =
        RegEnumKeyExA(adapters, index, subkey, &subkeyLength, nullptr, nullptr, nullptr, nullptr);
    if (got == ERROR_NO_MORE_ITEMS) {
      break;
    }
    HKEY adapter = nullptr;
    if (got != ERROR_SUCCESS ||
        RegOpenKeyExA(adapters, subkey, 0, KEY_READ, &adapter) != ERROR_SUCCESS) {
      continue;
    }
    std::vector<char> data(32768);
    DWORD type = 0;
    auto size = static_cast<DWORD>(data.size() - 2);
    if (RegQueryValueExA(adapter, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_MULTI_SZ)) {
      // A REG_MULTI_SZ holds one name after another, each ended by its NUL.
      for (const char* entry = data.data(); *entry != '\0'; entry += std::strlen(entry) + 1) {
        DriverFacts driver;
        driver.registry = std::string("HKLM\\") + kAdaptersKey + "\\" + subkey + "\\" + valueName;
        driver.library = entry;
        vendors.drivers.push_back(driver);
        if (type == REG_SZ) {
          break;
        }
      }
    }
    RegCloseKey(adapter);
  }
  RegCloseKey(adapters);
}

void readFileNames(VendorsFacts& vendors) {
  const char* names = std::getenv("OCL_ICD_FILENAMES");
  std::string list = names != nullptr ? names : "";
  for (size_t start = 0; start < list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    if (end > start) {
      DriverFacts driver;
      driver.registry = "OCL_ICD_FILENAMES";
      driver.library = list.substr(start, end - start);
      vendors.drivers.push_back(driver);
    }
    start = end + 1;
  }
}

void readProbe(DriverFacts& driver) {
  driver.probed = true;
  const ChildResult& run = driver.run;
  // The probe names the library first: without that line it never ran its own code.
  bool ran = run.has("library");
  driver.loaded = ran && !run.has("load-error");
  driver.loadError = run.fact("load-error");
  driver.resolved = run.fact("resolved");
  driver.entry = run.fact("entry");
  driver.called = run.has("calling");
  driver.icdStatus = std::atoll(run.fact("status", "0").c_str());
  for (const auto& fact : run.facts) {
    if (fact.first == "platform") {
      driver.platforms.push_back(fact.second);
    }
  }
  // ERROR_BAD_EXE_FORMAT: a DLL for another machine or word size.
  std::string code = run.fact("load-error-code");
  driver.wrongClass = code == "193";
  // ERROR_MOD_NOT_FOUND is said both for the library and for a DLL it imports.
  if (code == "126" && driver.library.find_first_of("\\/") != std::string::npos) {
    if (GetFileAttributesA(driver.library.c_str()) == INVALID_FILE_ATTRIBUTES) {
      driver.notFound = true;
    } else {
      driver.missingDependency =
          run.fact("missing-import", "a DLL it imports, which the system does not name");
    }
  }
}

void probeDriver(DriverFacts& driver, const std::string& probe, int timeout) {
  if (!driver.skipped.empty()) {
    return;
  }
  DWORD attributes = GetFileAttributesA(driver.library.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    driver.libraryProblem = driver.library + " is a folder, not a library";
    return;
  }
  if (probe.empty()) {
    return;
  }
  driver.run = runProgram(probe, {"driver", driver.library}, {}, timeout);
  readProbe(driver);
}

} // namespace

void gatherDrivers(Facts& facts) {
  VendorsFacts& vendors = facts.vendors;
  vendors.folder = std::string("HKLM\\") + kVendorsKey;
  vendors.source = "default";
  if (facts.loader.wineOwn) {
    vendors.unread = "Wine's opencl.dll reads no registry key: it hands every call to the host's "
                     "OpenCL loader, whose drivers give the platforms below";
  }
  if (!facts.loader.wineOwn) {
    readFileNames(vendors);
  }
  readVendors(vendors);
  readAdapters(vendors);
  for (DriverFacts& driver : vendors.drivers) {
    probeDriver(driver, facts.loader.probePath, facts.timeout);
  }
}

} // namespace doctor

// SPDX-License-Identifier: MIT
// The probe's Windows modes: the OpenCL.dll this process loaded (and whether Wine's), and one
// driver library loaded in this process, which the doctor runs as a child.
#include "icd_platforms.h"

#include "child.h"
#include "probe.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace doctor {
namespace {

using ExtensionAddress = void*(CL_API_CALL*)(const char*);
using WineVersion = const char*(CDECL*)();

std::string moduleFile(HMODULE module) {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, length);
}

// The strings of a file's version resource, in its first language.
class VersionInfo {
public:
  explicit VersionInfo(const std::string& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
      return;
    }
    data.resize(size);
    if (GetFileVersionInfoA(path.c_str(), 0, size, data.data()) == 0) {
      data.clear();
      return;
    }
    struct Language {
      WORD language;
      WORD codePage;
    };
    Language* languages = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), R"(\VarFileInfo\Translation)",
                       reinterpret_cast<void**>(&languages), &length) != 0 &&
        length >= sizeof(Language)) {
      char start[64];
      std::snprintf(start, sizeof start, R"(\StringFileInfo\%04x%04x\)", languages->language,
                    languages->codePage);
      prefix = start;
    }
  }

  std::string text(const char* name) {
    if (data.empty() || prefix.empty()) {
      return "";
    }
    char* value = nullptr;
    UINT length = 0;
    std::string query = prefix + name;
    if (VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ==
            0 ||
        value == nullptr || length == 0) {
      return "";
    }
    return std::string(value, length - 1);
  }

private:
  std::vector<char> data;
  std::string prefix;
};

// ERROR_MOD_NOT_FOUND names no DLL: each one the library imports is looked for in turn, without
// its own imports, in the search order LoadLibrary used.
void findMissingImport(const char* library) {
  HMODULE image = LoadLibraryExA(library, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) {
    return;
  }
  // A module loaded as a resource is tagged in its low bits; the image starts at the rest.
  const auto* base = reinterpret_cast<const unsigned char*>( // NOLINT(performance-no-int-to-ptr)
      reinterpret_cast<uintptr_t>(image) & ~uintptr_t{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dos->e_magic == IMAGE_DOS_SIGNATURE && headers->Signature == IMAGE_NT_SIGNATURE &&
      imports.VirtualAddress != 0) {
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
      const char* name = reinterpret_cast<const char*>(base + entry->Name);
      HMODULE found = LoadLibraryExA(name, nullptr, DONT_RESOLVE_DLL_REFERENCES);
      if (found == nullptr) {
        writeFact("missing-import", name);
        break;
      }
      FreeLibrary(found);
    }
  }
  FreeLibrary(image);
}

} // namespace

int probeLoader() {
  HMODULE opencl = GetModuleHandleA("opencl.dll");
  if (opencl != nullptr) {
    std::string path = moduleFile(opencl);
    writeFact("path", path);
    auto info = reinterpret_cast<LoaderInfo>(
        reinterpret_cast<void*>(GetProcAddress(opencl, "clGetICDLoaderInfoOCLICD")));
    auto extension = reinterpret_cast<ExtensionAddress>(
        reinterpret_cast<void*>(GetProcAddress(opencl, "clGetExtensionFunctionAddress")));
    if (info == nullptr && extension != nullptr) {
      info = reinterpret_cast<LoaderInfo>(extension("clGetICDLoaderInfoOCLICD"));
    }
    if (info != nullptr) {
      writeLoaderFacts(info);
    } else {
      // Else what its file says of itself.
      VersionInfo version(path);
      writeFact("name", version.text("ProductName"));
      writeFact("version", version.text("FileVersion"));
      writeFact("vendor", version.text("CompanyName"));
    }
  }
  auto wineVersion = reinterpret_cast<WineVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  if (wineVersion != nullptr) {
    writeFact("wine", wineVersion());
  }
  char system[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryA(system, MAX_PATH);
  writeFact("system-folder", std::string(system, length));
  return 0;
}

// Everything here may crash or hang; only the facts written so far count.
int probeDriver(const char* library) {
  writeFact("library", library);
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) {
    DWORD code = GetLastError();
    writeFact("load-error-code", std::to_string(code));
    // The system's words may hold the file's place as %1.
    std::string words = systemWords(code);
    size_t insert = words.find("%1");
    if (insert != std::string::npos) {
      words.replace(insert, 2, library);
    }
    writeFact("load-error", words);
    if (code == ERROR_MOD_NOT_FOUND) {
      findMissingImport(library);
    }
    return 0;
  }
  writeFact("resolved", moduleFile(module));
  auto getIds = reinterpret_cast<IcdGetPlatformIds>(
      reinterpret_cast<void*>(GetProcAddress(module, "clIcdGetPlatformIDsKHR")));
  if (getIds != nullptr) {
    writeFact("entry", "exported");
  } else if (auto address = reinterpret_cast<ExtensionAddress>(reinterpret_cast<void*>(
                 GetProcAddress(module, "clGetExtensionFunctionAddress")))) {
    getIds = reinterpret_cast<IcdGetPlatformIds>(address("clIcdGetPlatformIDsKHR"));
    if (getIds != nullptr) {
      writeFact("entry", "by clGetExtensionFunctionAddress");
    }
  }
  if (getIds == nullptr) {
    writeFact("entry", "");
    return 0;
  }
  writeFact("calling", "");
  askPlatforms(getIds);
  return 0;
}

} // namespace doctor

// SPDX-License-Identifier: MIT
// The machine's facts on Windows: no device nodes nor groups to read; the user, and the
// variables the platforms' causes read.
#include "gather.h"

#include <windows.h>

#include <cstdlib>

namespace doctor {

void gatherHost(Facts& facts) {
  HostFacts& host = facts.host;
  char name[256] = {};
  DWORD length = sizeof name;
  host.user = GetUserNameA(name, &length) != 0 ? std::string(name) : std::string();
  const char* rusticl = std::getenv("RUSTICL_ENABLE");
  host.rusticlEnableSet = rusticl != nullptr;
  host.rusticlEnable = rusticl != nullptr ? rusticl : "";
}

} // namespace doctor

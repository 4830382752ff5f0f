// SPDX-License-Identifier: MIT
// A plugin that uses the library: loaded, used and unloaded by plugin_host.
#include "tandril.h"

#include <cstdio>
#include <memory>

// Runs the kernel over "AAAAAAAAAA" into result (size bytes, at least 11); false, with the
// failure's message in result, on failure.
extern "C" __attribute__((visibility("default"))) bool tandrilPluginRun(char* result, size_t size) {
  std::snprintf(result, size, "%s", "AAAAAAAAAA");
  try {
    Tandril tandril(0, 0);
    tandril.writeMemory(0, result, 10);
    tandril.startKernel(0, 10, 5);
    tandril.waitForAll();
    tandril.readMemory(0, result, 10);
    return true;
  } catch (FException* raw) {
    std::unique_ptr<FException> failure(raw);
    std::snprintf(result, size, "%s", failure->message);
    return false;
  }
}

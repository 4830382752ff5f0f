// SPDX-License-Identifier: MIT
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace doctor {

const char* const kUsageText =
    "usage: tandril-doctor [--json] [--timeout SECONDS] [--help]\n"
    "Checks the OpenCL installation: the loader, the drivers, the platforms and devices, and a\n"
    "kernel run on every device; says why a platform or device is missing.\n"
    "  --json               the same facts as one JSON document\n"
    "  --timeout SECONDS    each probe's limit, 1 to 86400 (default 60)\n"
    "  --help               this text\n"
    "Exit status: 0 every device passes, 1 the probe program is missing, 2 usage, 3 no loader,\n"
    "4 no driver that loads, 5 a probe crashed or hung, 6 no platform, 7 a platform without\n"
    "devices, 8 a kernel build failed, 9 a wrong result or a failed run; the first failed check\n"
    "in the report decides.\n";

namespace {

// Null stands for a missing value. The first character must be a digit because strtol itself would
// accept leading spaces and a sign. `out` changes only on success.
bool parseSeconds(const char* text, int& out) {
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // errno catches a number too large for long, and *end catches trailing text: "60s" stops at the
  // 's' and is refused.
  if (errno != 0 || *end != '\0' || value < 1 || value > 86400) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

} // namespace

// Parsing goes on after --help, so a bad option behind it still fails; of repeated timeouts the
// last one wins.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--json") == 0) {
      options.json = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(arg, "--timeout") == 0) {
      // Takes the next argument whatever it looks like: "--timeout --json" is refused with --json
      // as the bad value.
      const char* value = i + 1 < argc ? argv[++i] : nullptr;
      if (!parseSeconds(value, options.timeout)) {
        error = std::string("bad --timeout value: ") + (value != nullptr ? value : "(none)");
        return false;
      }
    } else if (std::strncmp(arg, "--timeout=", 10) == 0) {
      // 10 is the length of "--timeout=", so "--timeout=30" parses "30"; nothing after the sign is
      // refused.
      if (!parseSeconds(arg + 10, options.timeout)) {
        error = std::string("bad --timeout value: ") + (arg + 10);
        return false;
      }
    } else {
      error = std::string("unknown option: ") + arg;
      return false;
    }
  }
  return true;
}

} // namespace doctor

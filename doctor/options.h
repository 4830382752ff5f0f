// SPDX-License-Identifier: MIT
// The command line: --json, --timeout SECONDS, --help.
#pragma once

#include <string>

namespace doctor {

struct Options {
  bool json = false;
  bool help = false;
  // No healthy installation comes near it: PoCL's cold compile under qemu takes seconds.
  int timeout = 60;
};

// False with `error` set on a bad option or value.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsageText;

} // namespace doctor

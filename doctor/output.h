// SPDX-License-Identifier: MIT
// Writing the report: every write checked, each line flushed, so a section shows as it is known.
#pragma once

#include "tandril.h"

#include <string>

namespace doctor {

void printLine(const char* format, ...) TANDRIL_PRINTF(1, 2);
// The errno of the first failed write to standard output; 0 while everything arrived.
int outputError();

// Untrusted bytes (a driver's texts, a file's name) made safe for a terminal: control bytes as
// \xHH.
std::string printable(const std::string& text);

} // namespace doctor

// SPDX-License-Identifier: MIT
// The same facts as one JSON document (the manual page lists its fields).
#pragma once

#include "facts.h"

#include <string>

namespace doctor {

// A JSON string literal: control characters escaped, each byte that is not part of valid UTF-8
// written as U+FFFD.
std::string jsonString(const std::string& text);

std::string jsonReport(const Facts& facts);

} // namespace doctor

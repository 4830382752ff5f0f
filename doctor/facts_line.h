// SPDX-License-Identifier: MIT
// The one-line form in which a probe hands a fact to the report: a key, one blank, the value with
// its line feeds, control bytes and backslashes escaped, so that any bytes travel in one line.
#pragma once

#include <string>

namespace doctor {

std::string escapeValue(const std::string& value);
// Splits "key value" and unescapes the value; a line without a blank is a key with no value.
void parseFactLine(const std::string& line, std::string& key, std::string& value);

} // namespace doctor

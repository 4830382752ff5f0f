// SPDX-License-Identifier: MIT
// The one-line form in which a probe hands a fact to the report: a key, one blank, the value with
// its line feeds, control bytes and backslashes escaped, so that any bytes travel in one line.
#pragma once

#include <string>

namespace doctor {

std::string escapeValue(const std::string& value);
// Control bytes as \xHH, backslashes too where escapeBackslash says so (for text that is read
// back; a report's reader sees a backslash as it is).
std::string escapeControls(const std::string& text, bool escapeBackslash);
// Splits "key value" and unescapes the value; a line without a blank is a key with no value.
void parseFactLine(const std::string& line, std::string& key, std::string& value);

} // namespace doctor

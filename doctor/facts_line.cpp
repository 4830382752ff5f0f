// SPDX-License-Identifier: MIT
#include "facts_line.h"

#include <cstdio>

namespace doctor {
namespace {

// Escapes text so that it fits on one line, and undoes that escaping byte by byte. Hex digits are
// written and read in lower case only. escapeValue always doubles backslashes, which lets
// parseFactLine tell a literal backslash from the start of an escape.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  return -1;
}

} // namespace

std::string escapeValue(const std::string& value) {
  return escapeControls(value, true);
}

std::string escapeControls(const std::string& text, bool escapeBackslash) {
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte of 0x80 or above is negative and would pass the < 0x20 test, so
    // UTF-8 text would be escaped.
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\' && escapeBackslash) {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void parseFactLine(const std::string& line, std::string& key, std::string& value) {
  size_t blank = line.find(' ');
  key = line.substr(0, blank);
  value.clear();
  if (blank == std::string::npos) {
    return;
  }
  for (size_t i = blank + 1; i < line.size(); ++i) {
    // A lone backslash at the end of the line stays as it is.
    if (line[i] != '\\' || i + 1 >= line.size()) {
      value += line[i];
    } else if (line[i + 1] == 'x' && i + 3 < line.size() && hexValue(line[i + 2]) >= 0 &&
               hexValue(line[i + 3]) >= 0) {
      // \x41 gives 4 * 16 + 1 = 65, the letter A.
      value += static_cast<char>((hexValue(line[i + 2]) * 16) + hexValue(line[i + 3]));
      i += 3;
    } else {
      value += line[i + 1];
      ++i;
    }
  }
}

} // namespace doctor

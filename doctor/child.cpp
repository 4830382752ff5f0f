// SPDX-License-Identifier: MIT
// What a child's result means, on every system.
#include "child.h"

#include "facts_line.h"

#include <algorithm>

namespace doctor {

// Turns the text of the fact pipe into key and value pairs, kept in the order written with
// duplicates, which ChildResult then searches from the front, so the first of two equal keys wins.
void splitFacts(const std::string& text, ChildResult& result) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without its newline, as a child that died in mid-write leaves it, is still
    // parsed.
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string key;
    std::string value;
    parseFactLine(text.substr(start, end - start), key, value);
    if (!key.empty()) {
      result.facts.emplace_back(key, value);
    }
    start = end + 1;
  }
}

std::string ChildResult::fact(const std::string& key, const std::string& fallback) const {
  for (const auto& entry : facts) {
    if (entry.first == key) {
      return entry.second;
    }
  }
  return fallback;
}

bool ChildResult::has(const std::string& key) const {
  return std::any_of(facts.begin(), facts.end(),
                     [&key](const auto& entry) { return entry.first == key; });
}

} // namespace doctor

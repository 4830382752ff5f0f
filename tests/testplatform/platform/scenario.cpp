// SPDX-License-Identifier: MIT
#include "scenario.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace tp {
namespace {

// Accepts a decimal number only if it takes up the whole text and lies within low and high, both
// included. On failure out keeps its old value.
bool parseInteger(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) {
    return false;
  }
  // strtoll reports overflow through errno but does not clear it on success, so a value left by an
  // earlier call would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) {
    return false;
  }
  out = value;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Texts may carry line feeds and arbitrary bytes through backslash escapes.
bool unescape(const std::string& raw, std::string& out) {
  // Callers may pass a scenario field directly, so an old value must go first. On a bad escape,
  // out holds what was decoded up to that point.
  out.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the text has none and is
    // an error.
    if (++i == raw.size()) {
      return false;
    }
    switch (raw[i]) {
    case '\\':
      out += '\\';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'x': {
      // Exactly two hex digits are taken, and the length checks keep a short escape from reading
      // past the end. \x41 gives 4 * 16 + 1 = 65, the letter A; in \x414 the last 4 is ordinary
      // text.
      int high = i + 1 < raw.size() ? hexDigit(raw[i + 1]) : -1;
      int low = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return false;
      }
      out += static_cast<char>((high * 16) + low);
      // Skips the two digits; the loop's own increment then moves past the second one.
      i += 2;
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

bool parseHexBytes(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  // Blanks are dropped before pairing, so they may stand anywhere: "0 1ff" becomes 01 and ff.
  // Empty text is valid and gives no bytes.
  std::string digits;
  for (char c : text) {
    if (c != ' ') {
      digits += c;
    }
  }
  if (digits.size() % 2 != 0) {
    return false;
  }
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = hexDigit(digits[i]);
    int low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    out.push_back(static_cast<unsigned char>((high * 16) + low));
  }
  return true;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) {
    out.push_back(word);
  }
  return out;
}

// The text field of a platform or a device that key names: name, version, else vendor.
template <class Entry> std::string& textField(Entry& entry, const std::string& key) {
  if (key == "name") {
    return entry.name;
  }
  if (key == "version") {
    return entry.version;
  }
  return entry.vendor;
}

// Reads one line at a time; each method answers an error text, empty when the line is good.
class Parser {
public:
  Parser(bool platformsAllowed, Scenario& scenario)
      : allowPlatforms(platformsAllowed), out(scenario) {}

  // Settings such as icd or kernels are replaced when a key is repeated, while platform, device,
  // fault and exit lines each add an entry.
  std::string line(const std::string& key, const std::string& raw) {
    if (key == "platform" || key == "device") {
      return block(key, raw);
    }
    if (key == "name" || key == "version" || key == "vendor" || key == "vendor-id") {
      return text(key, raw);
    }
    if (key == "build" || key == "build-log" || key == "build-log-terminated" || key == "kernels") {
      return build(key, raw);
    }
    if (key == "launch" || key == "launch-result") {
      return launch(key, raw);
    }
    if (key == "long-texts") {
      if (raw != "fail" && raw != "cut") {
        return "long-texts must be 'fail' or 'cut'";
      }
      out.behaviour.longTextsCut = raw == "cut";
      return "";
    }
    if (key == "fault") {
      return fault(raw);
    }
    if (key == "exit") {
      return exitAt(raw);
    }
    if (key == "hold-file") {
      return holdFile(raw);
    }
    if (key == "icd") {
      return icd(raw);
    }
    return "unknown key '" + key + "'";
  }

  bool sawPlatform = false;

private:
  // The block opened last decides where text lines go, and the entry meant is the last one in its
  // list.
  enum class Block { None, Platform, Device };

  std::string block(const std::string& key, const std::string& raw) {
    if (!allowPlatforms) {
      return "platforms are fixed once the loader has seen them";
    }
    if (!raw.empty()) {
      return "'" + key + "' takes no value";
    }
    if (key == "platform") {
      out.platforms.emplace_back();
      sawPlatform = true;
      current = Block::Platform;
      return "";
    }
    if (out.platforms.empty()) {
      return "'device' before any 'platform'";
    }
    // A device joins the latest platform. From here on, name, version and vendor lines fill the
    // device, so a platform's own texts must come before its first device line.
    out.platforms.back().devices.emplace_back();
    current = Block::Device;
    return "";
  }

  std::string text(const std::string& key, const std::string& raw) {
    if (current == Block::None) {
      return "'" + key + "' outside a platform or device";
    }
    if (key == "vendor-id") {
      long long number = 0;
      if (current != Block::Device) {
        return "'vendor-id' outside a device";
      }
      // The upper limit is the largest cl_uint, so the cast below loses nothing.
      if (!parseInteger(raw, 0, 4294967295LL, number)) {
        return "vendor-id must be 0 to 4294967295";
      }
      out.platforms.back().devices.back().vendorId = static_cast<cl_uint>(number);
      return "";
    }
    // Decoded into a local first, so a bad escape leaves the entry's field as it was.
    std::string value;
    if (!unescape(raw, value)) {
      return "bad escape in text";
    }
    if (current == Block::Platform) {
      textField(out.platforms.back(), key) = value;
    } else {
      textField(out.platforms.back().devices.back(), key) = value;
    }
    return "";
  }

  std::string build(const std::string& key, const std::string& raw) {
    Behaviour& behaviour = out.behaviour;
    if (key == "kernels") {
      // Replaces the default list; an empty value therefore leaves no kernel names at all.
      behaviour.kernelNames = words(raw);
    } else if (key == "build-log") {
      if (!unescape(raw, behaviour.buildLog)) {
        return "bad escape in text";
      }
    } else if (key == "build-log-terminated") {
      if (raw != "yes" && raw != "no") {
        return "build-log-terminated must be 'yes' or 'no'";
      }
      behaviour.buildLogTerminated = raw == "yes";
    } else if (raw == "ok" || raw == "fail") {
      behaviour.buildSucceeds = raw == "ok";
    } else {
      return "build must be 'ok' or 'fail'";
    }
    return "";
  }

  std::string launch(const std::string& key, const std::string& raw) {
    Behaviour& behaviour = out.behaviour;
    if (key == "launch-result") {
      if (raw != "complete" && raw != "error") {
        return "launch-result must be 'complete' or 'error'";
      }
      behaviour.launchFails = raw == "error";
      return "";
    }
    std::vector<std::string> parts = words(raw);
    if (parts.size() == 1 && parts[0] == "add-local-id") {
      behaviour.launchAction = LaunchAction::AddLocalId;
      return "";
    }
    // The first-word test must come before the substr: it guarantees that find succeeds and lands
    // on that word. "bytes 01 ff" passes " 01 ff" on and yields 1 and 255; "bytes" alone yields an
    // empty list, which is accepted.
    if (parts.empty() || parts[0] != "bytes" ||
        !parseHexBytes(raw.substr(raw.find("bytes") + 5), behaviour.launchBytes)) {
      return "launch must be 'add-local-id' or 'bytes HEX'";
    }
    behaviour.launchAction = LaunchAction::WriteBytes;
    return "";
  }

  std::string fault(const std::string& raw) {
    std::vector<std::string> parts = words(raw);
    if (parts.size() != 3) {
      return "fault takes FUNCTION N[+] STATUS";
    }
    FaultRule rule;
    rule.function = parts[0];
    std::string call = parts[1];
    // A trailing plus is removed before the number is parsed: "3+" becomes call 3 with fromOn set.
    // A lone "+" leaves an empty text, which parseInteger refuses.
    if (!call.empty() && call.back() == '+') {
      rule.fromOn = true;
      call.pop_back();
    }
    long long number = 0;
    if (!parseInteger(call, 1, 1LL << 40, number)) {
      return "fault call number must be 1 or more";
    }
    rule.call = static_cast<uint64_t>(number);
    // The status keeps its default here, since the rule throws instead of returning one.
    if (parts[2] == "bad-alloc") {
      rule.throwsBadAlloc = true;
    } else if (!parseInteger(parts[2], INT32_MIN, INT32_MAX, number)) {
      return "fault status must be a 32-bit integer or 'bad-alloc'";
    } else {
      rule.status = static_cast<cl_int>(number);
    }
    out.behaviour.faults.push_back(rule);
    return "";
  }

  std::string exitAt(const std::string& raw) {
    std::vector<std::string> parts = words(raw);
    if (parts.size() != 3) {
      return "exit takes FUNCTION N STATUS";
    }
    ExitRule rule;
    rule.function = parts[0];
    long long number = 0;
    // There is no plus form here: "3+" fails because parseInteger allows nothing after the digits.
    if (!parseInteger(parts[1], 1, 1LL << 40, number)) {
      return "exit call number must be 1 or more";
    }
    rule.call = static_cast<uint64_t>(number);
    // A parent process sees only the low eight bits of an exit status, so a larger one would
    // arrive changed.
    if (!parseInteger(parts[2], 0, 255, number)) {
      return "exit status must be 0 to 255";
    }
    rule.status = static_cast<int>(number);
    out.behaviour.exits.push_back(rule);
    return "";
  }

  std::string holdFile(const std::string& raw) {
    if (!allowPlatforms) {
      return "the held file is set when the library is loaded";
    }
    if (raw.empty()) {
      return "hold-file takes a path";
    }
    // Stored verbatim, without unescape, so backslashes and blanks remain part of the path.
    out.heldFile = raw;
    return "";
  }

  std::string icd(const std::string& raw) {
    static const std::pair<const char*, IcdAction> kActions[] = {{"answer", IcdAction::Answer},
                                                                 {"none", IcdAction::None},
                                                                 {"crash", IcdAction::Crash},
                                                                 {"hang", IcdAction::Hang}};
    for (const auto& action : kActions) {
      if (raw == action.first) {
        out.behaviour.icd = action.second;
        return "";
      }
    }
    return "icd must be 'answer', 'none', 'crash' or 'hang'";
  }

  bool allowPlatforms;
  Scenario& out;
  Block current = Block::None;
};

} // namespace

Scenario defaultScenario() {
  Scenario scenario;
  scenario.platforms.emplace_back();
  scenario.platforms.back().devices.emplace_back();
  return scenario;
}

bool parseScenario(const std::string& text, bool allowPlatforms, Scenario& out,
                   std::string& error) {
  // Starts from the defaults, so nothing from an earlier scenario in out survives, its platforms
  // included.
  out = Scenario();
  Parser parser(allowPlatforms, out);
  std::istringstream in(text);
  std::string line;
  // Skipped lines are counted too, so the number in an error matches the line in the file.
  for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    size_t start = line.find_first_not_of(" \t");
    // A # starts a comment only as the first visible character; later in a line it belongs to the
    // key or value.
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    // Only a blank ends the key. "name  A" gives the value " A", with the second blank kept.
    // Without any blank, keyEnd is npos and the substr below runs to the end of the line.
    size_t keyEnd = line.find(' ', start);
    // The value is the rest of the line after one blank, kept verbatim: it may be empty or
    // start and end with blanks.
    std::string raw = keyEnd == std::string::npos ? std::string() : line.substr(keyEnd + 1);
    std::string why = parser.line(line.substr(start, keyEnd - start), raw);
    if (!why.empty()) {
      error = "scenario line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  // When platforms are not allowed, the list stays empty, and the caller must not take it for the
  // platforms in use.
  if (allowPlatforms && !parser.sawPlatform) {
    out.platforms = defaultScenario().platforms;
  }
  return true;
}

} // namespace tp

// SPDX-License-Identifier: MIT
#include "report_json.h"

#include "causes.h"
#include "verdict.h"

#include <cstdio>

namespace doctor {
namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 where none starts.
size_t utf8Length(const std::string& text, size_t at) {
  // Plain char may be signed, and a byte such as 0xe2 would then compare as negative and miss each
  // range below.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(at);
  size_t length = 0;
  if (first < 0x80) {
    length = 1;
  } else if (first >= 0xc2 && first <= 0xdf) {
    // Lead bytes 0xc0 and 0xc1 could only spell code points below 0x80 in two bytes, so they stay
    // at length 0, as do stray continuation bytes (0x80 to 0xbf) and bytes above 0xf4.
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
  }
  // A sequence cut off by the end of the text counts as invalid; this test also keeps the reads
  // below inside the string.
  if (length == 0 || at + length > text.size()) {
    return 0;
  }
  // Continuation bytes have 10 as their top bits: in c3 a9 the second byte masks to 0x80 and
  // passes, in c3 28 it masks to 0 and the sequence is refused.
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) {
      return 0;
    }
  }
  // The length and the continuation bits do not settle everything: e0 80 80 gets this far, and
  // only its second byte, below 0xa0, shows it to be overlong. For a single byte the 0 is a
  // filler, since no ASCII lead matches the tests.
  unsigned char second = length > 1 ? byte(at + 1) : 0;
  // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
  if ((first == 0xe0 && second < 0xa0) || (first == 0xed && second > 0x9f) ||
      (first == 0xf0 && second < 0x90) || (first == 0xf4 && second > 0x8f)) {
    return 0;
  }
  return length;
}

std::string quoted(const std::string& text) {
  return jsonString(text);
}

// Only the name is escaped here. The value is pasted in as it stands, so it must already be JSON:
// raw text has to go through quoted first.
std::string field(const char* name, const std::string& jsonValue) {
  return jsonString(name) + ":" + jsonValue;
}

std::string number(long long value) {
  return std::to_string(value);
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

// Joins members that field has already written, in the order given, with a comma before each but
// the first: two members give {"a":1,"b":2}, and none gives {}.
std::string object(const std::vector<std::string>& fields) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    out += (i > 0 ? "," : "") + fields[i];
  }
  return out + "}";
}

// The items must already be JSON. An empty list gives [], so a list field stays in the report even
// when nothing was found.
std::string array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i > 0 ? "," : "") + items[i];
  }
  return out + "]";
}

// For raw texts: each is escaped on its own before array joins them, so a comma or quote inside an
// item cannot split it.
std::string strings(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::string& item : items) {
    out.push_back(quoted(item));
  }
  return array(out);
}

// With no default case, a compiler that checks switches over enums can point out a missing mark.
// Until it gets a case, a new mark would read "failed".
const char* markName(Mark mark) {
  switch (mark) {
  case Mark::Ok:
    return "ok";
  case Mark::Warning:
    return "warning";
  case Mark::Failed:
    break;
  }
  return "failed";
}

const char* endName(ChildEnd end) {
  switch (end) {
  case ChildEnd::Exited:
    return "exited";
  case ChildEnd::Signalled:
    return "signal";
  case ChildEnd::TimedOut:
    return "timeout";
  case ChildEnd::NotStarted:
    break;
  }
  return "not-run";
}

// An unknown kind becomes an empty string, so the "kind" field is present either way.
const char* kindName(LoaderKind kind) {
  switch (kind) {
  case LoaderKind::OclIcd:
    return "ocl-icd";
  case LoaderKind::Khronos:
    return "khronos";
  case LoaderKind::Unknown:
    break;
  }
  return "";
}

// The code is written whatever the end is, "not-run" included, so read it together with "end".
std::string childJson(const ChildResult& run) {
  return object({field("end", quoted(endName(run.end))), field("code", number(run.code))});
}

// The index picks the driver, platform or proof within the scope, and it goes to both causesOf and
// evidence so that the two speak of the same element. Scopes that cover a whole section are called
// with 0. Where no cause fits, the result is [].
std::string causesJson(const Facts& facts, Scope scope, size_t index) {
  std::vector<std::string> out;
  for (const Cause* cause : causesOf(facts, scope, index)) {
    // The sentence and remedy are fixed texts of the cause, while the evidence is worked out from
    // these facts at the time of the call.
    out.push_back(
        object({field("id", quoted(cause->id)), field("sentence", quoted(cause->sentence)),
                field("evidence", quoted(cause->evidence(facts, index))),
                field("remedy", quoted(cause->remedy))}));
  }
  return array(out);
}

std::string loaderJson(const Facts& facts) {
  const LoaderFacts& loader = facts.loader;
  std::vector<std::string> variables;
  variables.reserve(loader.variables.size());
  for (const VariableFact& variable : loader.variables) {
    variables.push_back(
        object({field("name", quoted(variable.name)), field("value", quoted(variable.value)),
                field("effect", quoted(variable.effect)),
                field("malformed", boolean(variable.malformed))}));
  }
  // The mark comes from the same loaderOutcome that the text report uses, so the two reports
  // agree. The other fields are written whether or not the loader loaded.
  return object({field("mark", quoted(markName(loaderOutcome(facts).mark))),
                 field("probe", quoted(loader.probePath)), field("loaded", boolean(loader.loaded)),
                 field("error", quoted(loader.loadError)), field("path", quoted(loader.path)),
                 field("name", quoted(loader.name)), field("version", quoted(loader.version)),
                 field("vendor", quoted(loader.vendor)),
                 field("opencl_version", quoted(loader.openclVersion)),
                 field("kind", quoted(kindName(loader.kind))), field("wine", quoted(loader.wine)),
                 field("wine_own", boolean(loader.wineOwn)),
                 field("others", strings(loader.others)), field("variables", array(variables)),
                 field("causes", causesJson(facts, Scope::Loader, 0))});
}

// The index must be below the number of drivers, as nothing checks it here. It also selects the
// causes of this driver.
std::string driverJson(const Facts& facts, size_t index) {
  const DriverFacts& driver = facts.vendors.drivers[index];
  return object(
      {field("icd", quoted(driver.icdPath)), field("named_by", quoted(driver.namedBy)),
       field("registry", quoted(driver.registry)), field("skipped", quoted(driver.skipped)),
       field("file_problem", quoted(driver.fileProblem)), field("library", quoted(driver.library)),
       field("library_problem", quoted(driver.libraryProblem)),
       field("probe", childJson(driver.run)), field("loaded", boolean(driver.loaded)),
       field("load_error", quoted(driver.loadError)), field("resolved", quoted(driver.resolved)),
       field("entry", quoted(driver.entry)), field("icd_status", number(driver.icdStatus)),
       field("platforms", strings(driver.platforms)),
       field("causes", causesJson(facts, Scope::Driver, index))});
}

std::string driversJson(const Facts& facts) {
  std::vector<std::string> drivers;
  drivers.reserve(facts.vendors.drivers.size());
  for (size_t i = 0; i < facts.vendors.drivers.size(); ++i) {
    drivers.push_back(driverJson(facts, i));
  }
  // The mark and the causes here concern the drivers as a whole; the causes of a single driver
  // stand inside its own object.
  return object({field("mark", quoted(markName(driversOutcome(facts).mark))),
                 field("folder", quoted(facts.vendors.folder)),
                 field("source", quoted(facts.vendors.source)),
                 field("problem", quoted(facts.vendors.problem)),
                 field("unread", quoted(facts.vendors.unread)), field("drivers", array(drivers)),
                 field("causes", causesJson(facts, Scope::Drivers, 0))});
}

std::string platformsJson(const Facts& facts) {
  const ListingFacts& listing = facts.listing;
  std::vector<std::string> platforms;
  platforms.reserve(listing.platforms.size());
  for (size_t i = 0; i < listing.platforms.size(); ++i) {
    const PlatformFacts& platform = listing.platforms[i];
    // The index counts from 0 in listing order and matches the platform number in the text report.
    platforms.push_back(
        object({field("index", number(static_cast<long long>(i))),
                field("line", quoted(platform.line)), field("devices", strings(platform.devices)),
                field("devices_code", number(platform.devicesCode)),
                field("devices_message", quoted(platform.devicesMessage)),
                field("rusticl_values", strings(platform.rusticlValues)),
                field("causes", causesJson(facts, Scope::Platform, i))}));
  }
  // A listing that did not run still gives the whole object, with "ran" false telling it apart
  // from a run that found nothing.
  return object({field("mark", quoted(markName(listingOutcome(facts).mark))),
                 field("ran", boolean(listing.ran)), field("probe", childJson(listing.run)),
                 field("code", number(listing.code)), field("message", quoted(listing.message)),
                 field("platforms", array(platforms)),
                 field("causes", causesJson(facts, Scope::Listing, 0))});
}

// Unlike the other sections this is a bare array: each run has its own mark, and there is none for
// the runs together.
std::string proofsJson(const Facts& facts) {
  std::vector<std::string> proofs;
  proofs.reserve(facts.proofs.size());
  for (size_t i = 0; i < facts.proofs.size(); ++i) {
    const ProofFacts& proof = facts.proofs[i];
    proofs.push_back(
        object({field("mark", quoted(markName(proofOutcome(facts, i).mark))),
                field("platform", number(proof.platform)), field("device", number(proof.device)),
                field("probe", childJson(proof.run)), field("output", quoted(proof.output)),
                field("code", number(proof.code)), field("message", quoted(proof.message)),
                field("causes", causesJson(facts, Scope::Proof, i))}));
  }
  return array(proofs);
}

// The host has neither mark nor causes of its own, because no outcome is computed from it; it is
// background for the reader.
std::string hostJson(const Facts& facts) {
  const HostFacts& host = facts.host;
  std::vector<std::string> nodes;
  nodes.reserve(host.nodes.size());
  for (const DeviceNode& node : host.nodes) {
    nodes.push_back(object({field("path", quoted(node.path)), field("group", quoted(node.group)),
                            field("error", quoted(node.error))}));
  }
  return object({field("user", quoted(host.user)), field("groups", quoted(host.groups)),
                 field("device_nodes", array(nodes)), field("enclosures", strings(host.enclosures)),
                 field("pocl_cache", quoted(host.poclCache)),
                 field("pocl_cache_problem", quoted(host.poclCacheProblem))});
}

} // namespace

// Walks the text one UTF-8 sequence at a time. Each pass moves on by at least one byte, so the
// loop ends on malformed input too.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length = utf8Length(text, i);
    if (length == 0) {
      // Only one byte is skipped, so that reading picks up again at the next possible start: e2 9c
      // 41 gives two replacement escapes and then the letter A.
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Looking at the first byte is enough, since the bytes of a longer sequence are all 0x80 or
    // above and cannot be a quote or backslash.
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[i];
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out + "\"";
}

// Builds the whole document as one string without a line break at its end. Status, verdict and
// marks are each computed anew from the same unchanged facts, which keeps them consistent.
std::string jsonReport(const Facts& facts) {
  return object({field("status", number(verdictStatus(facts))),
                 field("verdict", quoted(verdictLine(facts))),
                 field("timeout", number(facts.timeout)), field("loader", loaderJson(facts)),
                 field("drivers", driversJson(facts)), field("platforms", platformsJson(facts)),
                 field("proofs", proofsJson(facts)), field("host", hostJson(facts))});
}

} // namespace doctor

// SPDX-License-Identifier: MIT
#include "report_text.h"

#include "causes.h"
#include "output.h"
#include "verdict.h"

namespace doctor {
namespace {

// Prints the facts for a person to read, one function per section, and leaves the order of the
// sections to the caller. Each section takes its mark from the outcome functions, prints the facts
// that explain it, and ends with the causes that causesOf finds for that scope. The functions keep
// no state between calls and compute what they need from Facts. Some conditions here repeat those
// of the outcome functions, so a change to one side needs the same change on the other, or a mark
// and its explanation drift apart.
const char* markText(Mark mark) {
  switch (mark) {
  case Mark::Ok:
    // Spelled as byte escapes, so the output does not depend on the encoding the compiler assumes
    // for this source.
    return "[\xe2\x9c\x93]";
  case Mark::Warning:
    return "[!]";
  case Mark::Failed:
    break;
  }
  return "[\xe2\x9c\x97]";
}

std::string baseName(const std::string& path) {
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is returned:
  // "a/b.icd" gives "b.icd", and "b.icd" stays as it is.
  return path.substr(path.rfind('/') + 1);
}

// Each cause's sentence, its evidence, and its remedy, at the given indent.
void printCauses(const std::vector<const Cause*>& causes, const Facts& facts, size_t index,
                 const char* indent) {
  for (const Cause* cause : causes) {
    // Evidence may be empty, and the colon before it is then left out as well.
    std::string evidence = cause->evidence(facts, index);
    printLine("%sCause: %s%s%s", indent, cause->sentence, evidence.empty() ? "" : ": ",
              printable(evidence).c_str());
    printLine("%sRemedy: %s", indent, cause->remedy);
  }
}

// Stands in for the causes where a check failed and causesOf found nothing, so the failure is not
// left without a word.
void printUnexplained(const char* indent) {
  printLine("%sCause: none that tandril-doctor knows fits the facts above", indent);
}

// A text of many lines (a compiler's log) under the facts, each line indented.
void printBlock(const std::string& text, const char* indent) {
  // Empty text prints nothing, and a newline at the very end adds no blank line: "a\nb\n" prints
  // two lines, and start then equals the size.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lands one past the
    // size, which ends the loop.
    end = end == std::string::npos ? text.size() : end;
    printLine("%s%s", indent, printable(text.substr(start, end - start)).c_str());
    start = end + 1;
  }
}

// Follows a driver from its file to its platforms and stops at the first stage that rules out the
// later ones, so the order of these tests matters.
void printDriverFacts(const DriverFacts& driver, int timeout) {
  if (!driver.fileProblem.empty()) {
    printLine("        the file is %s", printable(driver.fileProblem).c_str());
    return;
  }
  if (!driver.skipped.empty()) {
    printLine("        skipped by the loader: %s", printable(driver.skipped).c_str());
    return;
  }
  if (!driver.libraryProblem.empty()) {
    printLine("        not loaded: %s", printable(driver.libraryProblem).c_str());
    return;
  }
  // No return here: what the probe reported before it broke is still worth printing.
  if (childBroke(driver.run)) {
    printLine("        its probe ended by %s", describeEnd(driver.run, timeout).c_str());
  }
  // Without a load error there is nothing to add, for instance when the line above has already
  // told how the probe ended.
  if (!driver.loaded) {
    if (!driver.loadError.empty()) {
      printLine("        does not load: %s", printable(driver.loadError).c_str());
    }
    return;
  }
  printLine("        loads as %s", printable(driver.resolved).c_str());
  // Tells an answer that never came from an empty one: without "entry" nothing is printed, while
  // an empty entry prints as "none".
  if (!driver.run.has("entry")) {
    return;
  }
  printLine("        clIcdGetPlatformIDsKHR: %s",
            driver.entry.empty() ? "none" : driver.entry.c_str());
  // Two platforms A and B with status 0 print as "2 platforms: A, B (status 0)"; with no platform
  // the colon and names are left out.
  if (driver.run.has("count")) {
    std::string names;
    for (const std::string& name : driver.platforms) {
      names += (names.empty() ? "" : ", ") + printable(name);
    }
    printLine("        %zu platform%s%s%s (status %lld)", driver.platforms.size(),
              driver.platforms.size() == 1 ? "" : "s", names.empty() ? "" : ": ", names.c_str(),
              static_cast<long long>(driver.icdStatus));
  }
}

// For a platform whose device list is empty. The index must be valid in the listing, and it also
// selects the causes.
void printPlatformCauses(const Facts& facts, size_t index) {
  const PlatformFacts& platform = facts.listing.platforms[index];
  printLine("       no device: %s", printable(platform.devicesMessage).c_str());
  std::vector<const Cause*> causes = causesOf(facts, Scope::Platform, index);
  if (causes.empty()) {
    printUnexplained("       ");
  }
  printCauses(causes, facts, index, "       ");
}

} // namespace

void printHeading() {
  printLine("tandril-doctor: the OpenCL installation, checked");
  printLine("%s", "");
}

// The details depend on whether the loader loaded, but the other loaders, the variables and the
// causes are printed in both cases.
void printLoader(const Facts& facts) {
  const LoaderFacts& loader = facts.loader;
  Outcome outcome = loaderOutcome(facts);
  if (loader.loaded) {
    printLine("%s Loader: %s", markText(outcome.mark), printable(loader.path).c_str());
    // Either the name or the version is enough for this line. The branches after it explain why
    // both are missing.
    if (!loader.name.empty() || !loader.version.empty()) {
      // Windows' version resource has no OpenCL version.
      printLine("    %s %s (%s)%s%s", printable(loader.name).c_str(),
                printable(loader.version).c_str(), printable(loader.vendor).c_str(),
                loader.openclVersion.empty() ? "" : ", ", printable(loader.openclVersion).c_str());
    } else if (childBroke(loader.run)) {
      // Comes before the platform cases, since a probe that broke while asking proves nothing
      // about what the loader offers.
      printLine("    asking it who it is ended by %s",
                describeEnd(loader.run, facts.timeout).c_str());
    } else if (kWindows) {
      printLine("    its file has no version resource");
    } else {
      printLine("    not known: it has no clGetICDLoaderInfoOCLICD, which ocl-icd and the Khronos "
                "loader answer");
    }
    if (loader.wineOwn) {
      printLine("    Wine %s's own opencl.dll: it hands every call to the host's OpenCL loader "
                "and reads no registry key",
                printable(loader.wine).c_str());
    } else if (!loader.wine.empty()) {
      printLine("    under Wine %s", printable(loader.wine).c_str());
    }
  } else {
    printLine("%s Loader: none", markText(outcome.mark));
    // A load error is the better explanation, so how the probe ended is told only without one. If
    // there was no probe at all, neither line appears.
    if (!loader.loadError.empty()) {
      printLine("    %s", printable(loader.loadError).c_str());
    } else if (!loader.probePath.empty()) {
      printLine("    the probe ended by %s", describeEnd(loader.run, facts.timeout).c_str());
    }
  }
  // A single entry here is enough for loaderOutcome to turn a passing mark into a warning.
  for (const std::string& other : loader.others) {
    printLine("    also on the library search path: %s", printable(other).c_str());
  }
  for (const VariableFact& variable : loader.variables) {
    printLine("    %s=%s: %s", variable.name.c_str(), printable(variable.value).c_str(),
              variable.effect.c_str());
  }
  printCauses(causesOf(facts, Scope::Loader, 0), facts, 0, "    ");
}

void printDrivers(const Facts& facts) {
  const VendorsFacts& vendors = facts.vendors;
  size_t working = 0;
  // Counts with the same test that driversOutcome uses to decide that no driver gives a platform.
  for (const DriverFacts& driver : vendors.drivers) {
    working += driverGivesPlatforms(driver) ? 1 : 0;
  }
  // The source is named only when it is not the default.
  printLine("%s Drivers: %zu of %zu give platforms (%s%s%s)", markText(driversOutcome(facts).mark),
            working, vendors.drivers.size(), printable(vendors.folder).c_str(),
            vendors.source == "default" ? "" : ", from ",
            vendors.source == "default" ? "" : vendors.source.c_str());
  if (!vendors.problem.empty()) {
    printLine("    the %s cannot be read: %s", kWindows ? "key" : "folder",
              printable(vendors.problem).c_str());
  }
  if (!vendors.unread.empty()) {
    printLine("    %s", vendors.unread.c_str());
  }
  for (size_t i = 0; i < vendors.drivers.size(); ++i) {
    const DriverFacts& driver = vendors.drivers[i];
    // A driver named in the registry is shown by its library. Any other is shown by its .icd file
    // name, or by what named it where there is no such path.
    if (!driver.registry.empty()) {
      // A single driver is either failed or fine. The warning exists only for the section, so a
      // failed driver can stand under a [!].
      printLine("    %s %s", markText(driverFailed(driver) ? Mark::Failed : Mark::Ok),
                printable(driver.library).c_str());
      printLine("        named by %s", printable(driver.registry).c_str());
    } else {
      printLine("    %s %s%s%s", markText(driverFailed(driver) ? Mark::Failed : Mark::Ok),
                driver.icdPath.empty() ? driver.namedBy.c_str()
                                       : printable(baseName(driver.icdPath)).c_str(),
                driver.library.empty() ? "" : ": ", printable(driver.library).c_str());
    }
    printDriverFacts(driver, facts.timeout);
    printCauses(causesOf(facts, Scope::Driver, i), facts, i, "        ");
  }
  printCauses(causesOf(facts, Scope::Drivers, 0), facts, 0, "    ");
}

void printListing(const Facts& facts) {
  const ListingFacts& listing = facts.listing;
  Outcome outcome = listingOutcome(facts);
  // Returns before the causes: listingOutcome fails this case because of an earlier section, the
  // loader or the probe.
  if (!listing.ran) {
    printLine("%s Platforms: not listed without a loader and the probe", markText(outcome.mark));
    return;
  }
  size_t devices = 0;
  for (const PlatformFacts& platform : listing.platforms) {
    devices += platform.devices.size();
  }
  printLine("%s Platforms: %zu, devices: %zu", markText(outcome.mark), listing.platforms.size(),
            devices);
  // The same condition makes listingOutcome report a crash or hang. A listing that neither failed
  // nor reached "end" was cut short, and the platforms it gave until then are still printed below.
  if (childBroke(listing.run) || (!listing.failed && !listing.run.has("end"))) {
    printLine("    the listing ended by %s", describeEnd(listing.run, facts.timeout).c_str());
  }
  if (listing.failed) {
    printLine("    %s", printable(listing.message).c_str());
  }
  for (size_t p = 0; p < listing.platforms.size(); ++p) {
    const PlatformFacts& platform = listing.platforms[p];
    printLine("    Platform %zu: %s", p, printable(platform.line).c_str());
    for (size_t d = 0; d < platform.devices.size(); ++d) {
      printLine("     - Device %zu: %s", d, printable(platform.devices[d]).c_str());
    }
    if (platform.devices.empty()) {
      printPlatformCauses(facts, p);
    }
  }
  std::vector<const Cause*> causes = causesOf(facts, Scope::Listing, 0);
  // Only for a failure with no platform at all. A platform without devices also fails the listing,
  // but it has had its explanation above.
  if (causes.empty() && outcome.mark == Mark::Failed && listing.platforms.empty()) {
    printUnexplained("    ");
  }
  printCauses(causes, facts, 0, "    ");
}

void printProof(const Facts& facts, size_t index) {
  const ProofFacts& proof = facts.proofs[index];
  Outcome outcome = proofOutcome(facts, index);
  // An Ok mark means the output equalled exactly this text, so it can be printed as a literal.
  if (outcome.mark == Mark::Ok) {
    printLine("%s Platform %u, Device %u: ABCDEABCDE", markText(outcome.mark), proof.platform,
              proof.device);
    return;
  }
  printLine("%s Platform %u, Device %u: %s", markText(outcome.mark), proof.platform, proof.device,
            proof.run.has("output") ? printable(proof.output).c_str() : "no result");
  // Matches the first test in proofOutcome, so this line appears where the status is a crash or
  // hang.
  if (childBroke(proof.run) || !proof.answered) {
    printLine("    the run ended by %s", describeEnd(proof.run, facts.timeout).c_str());
  }
  // The expected text helps only beside an actual output; after "no result" there is nothing to
  // compare.
  if (proof.run.has("output")) {
    printLine("    expected ABCDEABCDE");
  }
  printBlock(proof.message, "    ");
  printCauses(causesOf(facts, Scope::Proof, index), facts, index, "    ");
}

// Expects the sections before it, as the blank line sets the verdict apart from them.
void printVerdict(const Facts& facts) {
  printLine("%s", "");
  printLine("Verdict: %s", verdictLine(facts).c_str());
}

} // namespace doctor

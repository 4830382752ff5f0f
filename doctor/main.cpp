// SPDX-License-Identifier: MIT
// tandril-doctor: checks the OpenCL installation section by section and says why a platform or
// device is missing. It links no OpenCL: every probe of the loader or a driver runs in a child.
#include "gather.h"
#include "options.h"
#include "output.h"
#include "report_json.h"
#include "report_text.h"
#include "verdict.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  doctor::Options options;
  std::string error;
  if (!doctor::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tandril-doctor: %s\n%s", error.c_str(), doctor::kUsageText);
    return doctor::kUsage;
  }
  if (options.help) {
    std::fputs(doctor::kUsageText, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  // A report piped into a reader that has gone ends with the write's error, not the signal.
#ifdef SIGPIPE // Windows has none: a failed write is the only sign there
  std::signal(SIGPIPE, SIG_IGN);
#endif
  bool text = !options.json;
  doctor::Facts facts;
  facts.timeout = options.timeout;
  if (text) {
    doctor::printHeading();
  }
  doctor::gatherLoader(facts);
  if (text) {
    doctor::printLoader(facts);
  }
  doctor::RunningChild listing = doctor::startListing(facts);
  doctor::gatherDrivers(facts);
  if (text) {
    doctor::printDrivers(facts);
  }
  doctor::gatherHost(facts);
  doctor::gatherListing(facts, listing);
  doctor::gatherRusticlValues(facts);
  if (text) {
    doctor::printListing(facts);
  }
  doctor::gatherProofs(facts, [&](size_t index) {
    if (text) {
      doctor::printProof(facts, index);
    }
  });
  if (text) {
    doctor::printVerdict(facts);
  } else {
    doctor::printLine("%s", doctor::jsonReport(facts).c_str());
  }
  if (doctor::outputError() != 0) {
    std::fprintf(stderr, "tandril-doctor: cannot write standard output: %s\n",
                 std::strerror(doctor::outputError()));
    return doctor::kDoctorFailed;
  }
  return doctor::verdictStatus(facts);
}

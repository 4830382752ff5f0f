// SPDX-License-Identifier: MIT
// The platforms and devices through the loader, and every device proven: each a run of the
// probe program in a child.
#include "gather.h"

#include <cstdlib>

namespace doctor {
namespace {

// Tried in this order, one per child run, as the value of RUSTICL_ENABLE.
constexpr const char* kRusticlCandidates[] = {"llvmpipe", "radeonsi", "iris", "panfrost", "asahi"};

// The order of the facts carries the structure: a device or devices-code line belongs to the last
// platform line before it, so platform, device, device, platform gives two devices and then none.
// Facts ahead of the first platform are skipped, which keeps back() off an empty vector.
void readListing(const ChildResult& run, ListingFacts& listing) {
  listing.failed = run.has("platforms-code");
  listing.code = std::atoll(run.fact("platforms-code", "0").c_str());
  listing.message = run.fact("platforms-message");
  for (const auto& fact : run.facts) {
    if (fact.first == "platform") {
      listing.platforms.emplace_back();
      listing.platforms.back().line = fact.second;
    } else if (listing.platforms.empty()) {
      continue;
    } else if (fact.first == "device") {
      listing.platforms.back().devices.push_back(fact.second);
    } else if (fact.first == "devices-code") {
      listing.platforms.back().devicesCode = std::atoll(fact.second.c_str());
    } else if (fact.first == "devices-message") {
      listing.platforms.back().devicesMessage = fact.second;
    }
  }
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

} // namespace

// Returns without waiting, so the caller can gather other facts while the child runs;
// gatherListing collects the result.
RunningChild startListing(const Facts& facts) {
  if (facts.loader.probePath.empty() || !facts.loader.loaded) {
    return RunningChild();
  }
  return startProgram(facts.loader.probePath, {"list"}, {}, facts.timeout);
}

void gatherListing(Facts& facts, RunningChild& listing) {
  // The same test as in startListing: when it holds, no child was started and there is nothing to
  // finish.
  if (facts.loader.probePath.empty() || !facts.loader.loaded) {
    return;
  }
  facts.listing.ran = true;
  facts.listing.run = finish(listing);
  readListing(facts.listing.run, facts.listing);
}

void gatherRusticlValues(Facts& facts) {
  if (facts.host.rusticlEnableSet && !facts.host.rusticlEnable.empty()) {
    return;
  }
  for (PlatformFacts& platform : facts.listing.platforms) {
    // Only a rusticl platform that listed no device is worth the trials, each of which costs a
    // whole probe run.
    if (!startsWith(platform.line, "rusticl ") || !platform.devices.empty()) {
      continue;
    }
    for (const char* value : kRusticlCandidates) {
      ListingFacts trial;
      trial.run = runProgram(facts.loader.probePath, {"list"},
                             {std::string("RUSTICL_ENABLE=") + value}, facts.timeout);
      readListing(trial.run, trial);
      for (const PlatformFacts& found : trial.platforms) {
        if (startsWith(found.line, "rusticl ") && !found.devices.empty()) {
          platform.rusticlValues.emplace_back(value);
        }
      }
    }
  }
}

// The indices are positions in the listing, handed to the probe as its PLATFORM and DEVICE
// arguments. `done` runs after the proof is stored, so its index is already valid in facts.proofs.
void gatherProofs(Facts& facts, const std::function<void(size_t)>& done) {
  const std::vector<PlatformFacts>& platforms = facts.listing.platforms;
  for (uint32_t p = 0; p < platforms.size(); ++p) {
    for (uint32_t d = 0; d < platforms[p].devices.size(); ++d) {
      ProofFacts proof;
      proof.platform = p;
      proof.device = d;
      proof.run = runProgram(facts.loader.probePath,
                             {"prove", std::to_string(p), std::to_string(d)}, {}, facts.timeout);
      proof.output = proof.run.fact("output");
      proof.code = std::atoll(proof.run.fact("run-code", "0").c_str());
      proof.message = proof.run.fact("run-message");
      // Stays false when the child ended before reporting either a result or a failure, as in a
      // crash.
      proof.answered = proof.run.has("output") || proof.run.has("run-code");
      facts.proofs.push_back(proof);
      done(facts.proofs.size() - 1);
    }
  }
}

} // namespace doctor

// SPDX-License-Identifier: MIT
// A fresh process whose first OpenCL contact is made by eight threads at once, as a client that
// opens one Tandril per thread does. Prints one summary line; a failure's message instead.
//   threads_client objects     each thread opens its own object and makes round trips on it
//   threads_client enumerate   each thread lists the platforms and the devices of platform 0
#include "tandril.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRoundTrips = 200;
constexpr int kListings = 20;
constexpr size_t kSize = 10;

std::mutex failuresLock;
std::vector<std::string> failures;

void noteFailure(const std::string& text) {
  std::lock_guard<std::mutex> hold(failuresLock);
  failures.push_back(text);
}

// Runs work; a record it throws becomes a noted failure, owned and freed here.
template <typename Work> bool attempt(Work work) {
  try {
    work();
    return true;
  } catch (FException* raw) {
    std::unique_ptr<FException> failure(raw);
    noteFailure(failure->message);
    return false;
  }
}

void roundTrips(int& done) {
  attempt([&] {
    Tandril tandril(0, 0);
    for (int trip = 0; trip < kRoundTrips; ++trip) {
      char data[kSize + 1] = "AAAAAAAAAA";
      tandril.writeMemory(0, data, kSize);
      tandril.startKernel(0, kSize, 5);
      tandril.waitForAll();
      tandril.readMemory(0, data, kSize);
      if (std::strcmp(data, "ABCDEABCDE") != 0) {
        noteFailure(std::string("wrong result: ") + data);
        return;
      }
      ++done;
    }
  });
}

void listings(std::vector<std::string>& seen) {
  attempt([&] {
    for (int listing = 0; listing < kListings; ++listing) {
      std::vector<std::string> lines = Tandril::getPlatforms();
      std::vector<std::string> devices = Tandril::getDevices(0);
      lines.insert(lines.end(), devices.begin(), devices.end());
      if (listing > 0 && lines != seen) {
        noteFailure("the listing changed between two calls");
        return;
      }
      seen = lines;
    }
  });
}

template <typename Work> void onThreads(Work work) {
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(work, i);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

int objects() {
  std::vector<int> done(kThreads, 0);
  onThreads([&](int i) { roundTrips(done[i]); });
  int total = 0;
  for (int count : done) {
    total += count;
  }
  std::printf("objects: %d of %d round trips\n", total, kThreads * kRoundTrips);
  return 0;
}

int enumerate() {
  std::vector<std::vector<std::string>> seen(kThreads);
  onThreads([&](int i) { listings(seen[i]); });
  int agreeing = 0;
  for (const std::vector<std::string>& lines : seen) {
    agreeing += !lines.empty() && lines == seen[0] ? 1 : 0;
  }
  std::printf("enumerate: %d of %d threads agree\n", agreeing, kThreads);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int status = 2;
  if (mode == "objects") {
    status = objects();
  } else if (mode == "enumerate") {
    status = enumerate();
  } else {
    std::fputs("usage: threads_client objects|enumerate\n", stderr);
  }
  for (const std::string& failure : failures) {
    std::printf("failure: %s\n", failure.c_str());
  }
  return status;
}

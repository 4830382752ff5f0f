// SPDX-License-Identifier: MIT
#include "pairs.h"

#include "direct.h"
#include "tandril.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSlot = 0;

bool anyFailure = false;

// Runs body, turning a failure into the benchmark's error so the run goes on with the others.
// The start time lets the results pair each repetition with its neighbour of the other variant.
template <typename Body> void guarded(benchmark::State& state, Body body) {
  state.counters["startedAt"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  try {
    body();
  } catch (FException* failure) {
    anyFailure = true;
    state.SkipWithError(failure->message);
    delete failure;
  } catch (const std::exception& failure) {
    anyFailure = true;
    state.SkipWithError(failure.what());
  }
}

struct Letters {
  Letters() { std::memset(bytes, 'A', sizeof bytes); }
  char bytes[kDataSize];
};

void wrapperRoundTrip(Tandril& tandril, char* data) {
  tandril.writeMemory(kSlot, data, kDataSize);
  tandril.startKernel(kSlot, kGlobalSize, kLocalSize);
  tandril.waitForAll();
  tandril.readMemory(kSlot, data, kDataSize);
}

// Each variant makes one round trip before the timing starts: the first launch on a new
// program loads the kernel's binary.
void benchRoundTripWrapper(benchmark::State& state) {
  guarded(state, [&state] {
    Tandril tandril(0, 0);
    Letters data;
    wrapperRoundTrip(tandril, data.bytes);
    for (auto _ : state) {
      wrapperRoundTrip(tandril, data.bytes);
    }
  });
}

void benchRoundTripDirect(benchmark::State& state) {
  guarded(state, [&state] {
    DirectDevice device;
    openDirect(device);
    try {
      Letters data;
      roundTripDirect(device, data.bytes);
      for (auto _ : state) {
        roundTripDirect(device, data.bytes);
      }
    } catch (...) {
      closeDirect(device);
      throw;
    }
    closeDirect(device);
  });
}

void benchConstructionWrapper(benchmark::State& state) {
  guarded(state, [&state] {
    for (auto _ : state) {
      auto* tandril = new Tandril(0, 0);
      benchmark::DoNotOptimize(tandril);
      delete tandril;
    }
  });
}

void benchConstructionDirect(benchmark::State& state) {
  guarded(state, [&state] {
    for (auto _ : state) {
      DirectDevice device;
      openDirect(device);
      closeDirect(device);
    }
  });
}

void benchListingWrapper(benchmark::State& state) {
  guarded(state, [&state] {
    for (auto _ : state) {
      std::vector<std::string> platforms = Tandril::getPlatforms();
      std::vector<std::string> devices = Tandril::getDevices(0);
      benchmark::DoNotOptimize(platforms.data());
      benchmark::DoNotOptimize(devices.data());
    }
  });
}

void benchListingDirect(benchmark::State& state) {
  guarded(state, [&state] {
    for (auto _ : state) {
      std::vector<std::string> platforms = listPlatformsDirect();
      std::vector<std::string> devices = listDevicesDirect(0);
      benchmark::DoNotOptimize(platforms.data());
      benchmark::DoNotOptimize(devices.data());
    }
  });
}

// The OpenCL work runs on the runtime's threads, so wall-clock time is what counts.
void add(const std::string& name, void (*run)(benchmark::State&)) {
  // Debian 12's Google Benchmark takes the name as a const char*, later ones as a std::string.
  // NOLINTNEXTLINE(readability-redundant-string-cstr)
  benchmark::RegisterBenchmark(name.c_str(), run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void pair(const std::string& name, void (*wrapper)(benchmark::State&),
          void (*direct)(benchmark::State&)) {
  add(name + "/wrapper", wrapper);
  add(name + "/direct", direct);
}

} // namespace

void registerPairs() {
  pair("roundTrip", benchRoundTripWrapper, benchRoundTripDirect);
  pair("construction", benchConstructionWrapper, benchConstructionDirect);
  pair("listing", benchListingWrapper, benchListingDirect);
}

bool anyBenchmarkFailed() {
  return anyFailure;
}

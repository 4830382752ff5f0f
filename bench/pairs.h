// SPDX-License-Identifier: MIT
// The benchmark pairs, each the wrapper against the same OpenCL calls made directly.
#pragma once

// Registers "<pair>/wrapper" and "<pair>/direct" for each pair with Google Benchmark.
void registerPairs();
// True once any benchmark has stopped on a failure (which it reports as its error).
bool anyBenchmarkFailed();

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Release benchmark, runs it beside its kernel and writes the results table to
# bench/RESULTS.md. With --quick every benchmark runs once, briefly, and the table goes to the
# build directory, so that CI proves the benchmark still works without touching the committed
# results. Nothing here judges the times.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
results=bench/RESULTS.md
json=$build/results.json
flags=()
# The benchmark's own default, given here too so that it is written as the library takes it.
minTime=0.05
case "${1:-}" in
  "") ;;
  --quick)
    flags=(--benchmark_repetitions=1)
    minTime=0.01
    results=$build/RESULTS.md
    ;;
  *)
    echo "usage: scripts/bench.sh [--quick]" >&2
    exit 2
    ;;
esac

# One "pair/variant startedAt time" line per repetition (aggregates left out); the benchmark
# reports its times in microseconds.
repetitions() {
  awk -F'"' '
    $2 == "name" { split($4, parts, "/"); name = parts[1] "/" parts[2] }
    $2 == "run_type" { type = $4 }
    $2 == "real_time" { time = $3 }
    $2 == "startedAt" && type == "iteration" {
      started = $3
      gsub(/[:, ]/, "", started)
      gsub(/[:, ]/, "", time)
      print name, started, time
    }
  ' "$json"
}

# Each repetition in time order, matched with the nearest earlier unmatched repetition of the
# other variant of its pair: "pair/paired measured-over-baseline". Neighbours share the machine's
# load of the moment, so their ratio is spared most of its swings.
neighbourRatios() {
  sort -k2,2g | awk '
    function isMeasured(variant) { return variant == "wrapper" || variant == "doctor" }
    {
      split($1, parts, "/")
      pair = parts[1]
      if (pair in waiting && waiting[pair] != parts[2]) {
        ratio = isMeasured(parts[2]) ? $3 / waitingTime[pair] : waitingTime[pair] / $3
        print pair "/paired", ratio
        delete waiting[pair]
      } else {
        waiting[pair] = parts[2]
        waitingTime[pair] = $3
      }
    }
  '
}

# For each key of "key value" lines: "key q1 median q3 low high", where low and high bound the
# median's 95 % confidence interval by the order statistics n/2 -/+ 0.98 sqrt(n), which assume
# nothing about the distribution.
summaries() {
  sort -k1,1 -k2,2g | awk '
    function quantile(p, at, low) {
      at = 1 + (count - 1) * p
      low = int(at)
      return values[low] + (at - low) * (values[low + 1] - values[low])
    }
    function ranked(rank) { return values[rank < 1 ? 1 : rank > count ? count : rank] }
    function flush(reach) {
      if (count == 0) return
      reach = 0.98 * sqrt(count)
      print key, quantile(0.25), quantile(0.5), quantile(0.75),
        ranked(int(count / 2 - reach)), ranked(int(count / 2 + reach + 2))
    }
    $1 != key { flush(); key = $1; count = 0 }
    { values[++count] = $2 }
    END { flush() }
  '
}

# The Markdown rows, one per pair, from the summaries of its two variants and "pair/paired". Each
# pair measures one variant (the wrapper, the doctor) against a baseline (the direct calls, the
# demo), and has its target: the wrapper costs at most 2 % more, the doctor's report at most
# twice the demo's run.
tableRows() {
  awk '
    function isMeasured(variant) { return variant == "wrapper" || variant == "doctor" }
    function shown(us) {
      if (us >= 1000) return sprintf("%.2f ms", us / 1000)
      if (us >= 1) return sprintf("%.1f µs", us)
      return sprintf("%.0f ns", us * 1000)
    }
    function spread(key) { return sprintf("%.1f %%", 100 * (q3[key] - q1[key]) / median[key]) }
    {
      split($1, parts, "/")
      if (!(parts[1] in seen)) { seen[parts[1]] = 1; order[++pairs] = parts[1] }
      if (parts[2] != "paired") {
        if (isMeasured(parts[2])) { subject[parts[1]] = $1 } else { baseline[parts[1]] = $1 }
      }
      q1[$1] = $2; median[$1] = $3; q3[$1] = $4; low[$1] = $5; high[$1] = $6
    }
    END {
      for (i = 1; i <= pairs; ++i) {
        w = subject[order[i]]; d = baseline[order[i]]; p = order[i] "/paired"
        split(w, parts, "/")
        target = parts[2] == "doctor" ? "2" : "1.02"
        printf "| %s | %s %s | %s %s | %.3f | %s | %.3f (%.3f–%.3f) | %s | %s |\n", order[i],
          parts[2], shown(median[w]), substr(d, length(order[i]) + 2), shown(median[d]),
          median[w] / median[d], target, median[p], low[p], high[p], spread(w), spread(d)
      }
    }
  '
}

contextValue() {
  awk -F'"' -v key="$1" '$2 == key { print $4; exit }' "$json"
}

# The repetitions of the benchmark $1 (its name's first two parts).
repetitionCount() {
  awk -F'"' -v name="$1" '
    $2 == "name" { split($4, parts, "/"); current = parts[1] "/" parts[2] }
    $2 == "repetitions" && current == name { gsub(/[:, ]/, "", $3); print $3; exit }
  ' "$json"
}

writeResults() {
  local cpu platform pocl rows
  cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  platform=$(contextValue opencl_platform)
  pocl=$(grep -o 'PoCL [^ ]*' <<<"$platform" || echo "$platform")
  rows=$({
    repetitions | awk '{ print $1, $3 }' | summaries
    repetitions | neighbourRatios | summaries
  } | tableRows)
  {
    echo "# Benchmark results"
    echo
    echo "From \`scripts/bench.sh\` on $(date -u +%Y-%m-%d): ${cpu:-unknown CPU}, $(nproc) cores," \
      "$pocl, device \"$(contextValue opencl_device)\"."
    echo "Repetitions: $(repetitionCount roundTrip/wrapper) of each benchmark in this process," \
      "$(repetitionCount coldRun/doctor) of each cold run, shuffled together; times are wall-clock" \
      "per iteration."
    echo "Each pair measures one variant against a baseline: the wrapper against the same OpenCL" \
      "calls made directly, in this process with PoCL's cache warm; \`tandril-doctor\`'s whole" \
      "report against \`tandril-demo\`'s run (coldRun), each a new process on an empty PoCL cache." \
      "Ratio: the measured median over the baseline's; it should stay at the target or below."
    echo "Neighbour ratio: the median, with its 95 % confidence interval, of measured over baseline" \
      "for repetitions paired with their nearest neighbour of the other variant, which cancels" \
      "most of the machine's swings in load. IQR: interquartile range of the repetitions over" \
      "their median."
    echo
    echo "| Pair | Measured median | Baseline median | Ratio | Target | Neighbour ratio | Measured IQR | Baseline IQR |"
    echo "|---|---|---|---|---|---|---|---|"
    echo "$rows"
  } >"$results"
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTANDRIL_BUILD_TESTS=OFF -DTANDRIL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tandril-bench >/dev/null

# Google Benchmark 1.8 and later take the time with its unit, and warn at a bare number; 1.7
# (Debian 12's) takes only the number. Each says which in its --help.
help=$("$build/tandril-bench" --help || true)
if [[ $help == *'<float>s'* ]]; then
  minTime+=s
fi
flags+=("--benchmark_min_time=$minTime")

# PoCL keeps its compiled programs in a cache of this run's own, not under the home directory.
export POCL_CACHE_DIR=$PWD/$build/pocl-cache
rm -rf "$POCL_CACHE_DIR"
mkdir -p "$POCL_CACHE_DIR"
(cd "$build" && ./tandril-bench --benchmark_out=results.json --benchmark_out_format=json \
  "${flags[@]}")

writeResults
cat "$results"

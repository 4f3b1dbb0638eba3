// Benchmarks of ours beside a peer: both run alternately, each timed on the steady
// clock; the counters are the min and median of our time over the peer's.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

template <class A, class B>
void AlternateRatio(benchmark::State& st, A ours, B theirs) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    theirs();
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count());
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  st.counters["ratio_min"] = ratios.front();
  st.counters["ratio_median"] = ratios[ratios.size() / 2];
}

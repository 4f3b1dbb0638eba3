// What the benchmarks print beside their figures.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// The one-minute load average, or -1 where it cannot be read.
inline double LoadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// One line: the min and median of the ratios r (peer time / ours).
inline void ReportRatios(const char* what, std::vector<double>& r) {
  if (r.empty()) return;
  std::sort(r.begin(), r.end());
  std::printf("%-34s ratio min %.2f median %.2f (peer time / ours, %zu rounds, load average %.1f)\n", what, r.front(),
              r[r.size() / 2], r.size(), LoadAverage());
}

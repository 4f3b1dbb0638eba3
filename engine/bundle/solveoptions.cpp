/*
 * Formats a finished run's SolveSummary as two strings, the outcome with its counts and the stage
 * times, and keeps nothing between calls.
 */
#include "bundle/solveoptions.h"

#include <cstdio>

namespace {

std::string Seconds(double s) {
  char b[48];
  std::snprintf(b, sizeof b, "%.3f s", s);
  return b;
}

}  // namespace

std::vector<std::string> SolveSummaryLines(const SolveSummary& s) {
  std::string head = kSolveSummaryHead;
  // A run that ended but left frames unsolved, or solved no tracker, is no
  // whole solve.
  const bool partly = s.framesUnsolved > 0 || (s.framesUsed > 0 && s.trackersUsed == 0);
  head += !s.solved ? "not solved" : partly ? "partly solved" : "solved";
  char b[320];
  // Without a pass there is no stop reason and no error pair to quote, so the line says only that
  // none ran.
  if (s.passes == 0) {
    head += ", no bundle pass ran";
  } else {
    std::snprintf(b, sizeof b, ", last pass %s, error %.4f -> %.4f hpix, %d iterations in %d passes",
                  OptimizeStopText(s.stopReason), s.initialCost, s.finalCost, s.iterations, s.passes);
    head += b;
  }
  std::snprintf(b, sizeof b, ", %d frames and %d trackers solved, %d frames unsolved, %d warnings.", s.framesUsed,
                s.trackersUsed, s.framesUnsolved, static_cast<int32_t>(s.warnings.size()));
  head += b;
  std::string times = std::string(kSolveSummaryHead) + "times:";
  // Stages a (1.5) and b (0.25) with a total of 2 read "times: a 1.500 s, b 0.250 s; total 2.000
  // s."
  for (size_t i = 0; i < s.stageTimes.size(); ++i)
    times += (i ? ", " : " ") + s.stageTimes[i].name + " " + Seconds(s.stageTimes[i].seconds);
  times += "; total " + Seconds(s.seconds) + ".";
  return {head, times};
}

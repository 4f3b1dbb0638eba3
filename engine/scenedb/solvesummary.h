// What one solve run hands back: its outcome in numbers, for the log, the
// Solver Output window, batch mode and scripts. The run fills it; the
// document keeps the last one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why an Optimize call ended.
enum OptimizeStop : int32_t {
  kStopConverged = 0,   // the gain and the gradient are both spent
  kStopIterLimit = 1,   // maxiters steps were taken
  kStopNoProgress = 2,  // no step gains while the gradient is far from zero
  kStopRequested = 3,   // the stop word or the time budget
  kStopFailed = 4,      // a bundle step failed or the layout could not be built
};

// The time one part of a run took.
struct SolveStageTime {
  std::string name;
  double seconds = 0.0;
};

struct SolveSummary {
  // Unweighted RMS error (hpix) of the first and the last bundle pass; -1
  // when no pass ran.
  double initialCost = -1.0, finalCost = -1.0;
  int32_t iterations = 0;  // bundle steps over the whole run
  int32_t passes = 0;      // Optimize calls
  int32_t stopReason = kStopConverged;  // of the last pass (OptimizeStop)
  bool solved = false;     // the run ended with the stop word 0
  std::vector<SolveStageTime> stageTimes;
  double seconds = 0.0;  // the whole run
  int32_t trackersUsed = 0, framesUsed = 0;  // solved at the end
  int32_t framesUnsolved = 0;                // frames of the solved objects left unsolved
  std::vector<std::string> warnings;         // the log's "***" lines
};


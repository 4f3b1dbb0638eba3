// What a solve is given and what it hands back. The caller fills the
// options (phases/ from the scene's solver settings and the preferences);
// nothing in the bundle or the solver reads either itself. The summary is
// the run's outcome in numbers, for the log and the windows that show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenedb/pathkey.h"
#include "scenedb/schema.h"

// Why an Optimize call ended.
enum OptimizeStop : int32_t {
  kStopConverged = 0,   // the gain and the gradient are both spent
  kStopIterLimit = 1,   // maxiters steps were taken
  kStopNoProgress = 2,  // no step gains while the gradient is far from zero
  kStopRequested = 3,   // the stop word or the time budget
  kStopFailed = 4,      // a bundle step failed or the layout could not be built
};
const char* OptimizeStopText(int32_t reason);

struct SolveOptions {
  // Bundle steps per pass; with stopOnIterations the run stops when a pass
  // uses them all.
  int32_t maxIterations = SCENE_MAXITERS_DEFAULT;
  int32_t stopOnIterations = 0;
  // A pass whose error (hpix) stays above this stops the run (0: never).
  double stopOnErrorHpix = 15.0;
  int32_t troubleMode = 0;
  // Objects keep the world size they were given.
  int32_t keepWorldSize = 0;
  // Key types of the path samples the solve writes anew (PathKeyTypes).
  int32_t newKeyTypes = PathKeyTypes(true, true);
  // Tracker columns per block of the reduced elimination (0: the dense
  // path) and the cutset text (empty or one character: the built-in one).
  int32_t reduceBlock = 48;
  std::string cutset;
  // The trackers a finished solve made far, zero-weighted or left unsolved
  // become the selection.
  int32_t selectAfterSolve = 1;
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
  std::vector<std::string> warnings;         // the log's "***" lines
};

// The summary as log lines, each starting with kSolveSummaryHead: how the
// run ended with the last pass's stop reason, the error before and after,
// steps, counts and warnings; then the time of each stage.
constexpr const char kSolveSummaryHead[] = "Solve summary: ";
std::vector<std::string> SolveSummaryLines(const SolveSummary& s);

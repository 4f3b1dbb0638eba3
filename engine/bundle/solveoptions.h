// What a solve is given and what it hands back. The caller fills the
// options (phases/ from the scene's solver settings and the preferences);
// nothing in the bundle or the solver reads either itself. The summary is
// the run's outcome in numbers, for the log and the windows that show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenedb/pathkey.h"
#include "scenedb/solvesummary.h"
#include "scenedb/schema.h"

const char* OptimizeStopText(int32_t reason);

struct SolveOptions {
  // Bundle steps per pass; with stopOnIterations the run stops when a pass
  // uses them all.
  int32_t maxIterations = SCENE_MAXITERS_DEFAULT;
  int32_t stopOnIterations = 0;
  // A pass whose error (hpix) stays above this stops the run (0: never).
  double stopOnErrorHpix = SCENE_STOPONHPIX_DEFAULT;
  int32_t troubleMode = 0;
  // Objects keep the world size they were given.
  int32_t keepWorldSize = 0;
  // Key types of the path samples the solve writes anew (PathKeyTypes).
  int32_t newKeyTypes = PathKeyTypes(true, true);
  // The column-block size of the reduced elimination where the cutset
  // suggests it (0: the dense path) and the cutset text (empty or one
  // character: the built-in one).
  int32_t reduceBlock = SOLVE_REDUCEBLOCK_DEFAULT;
  std::string cutset;
  // The trackers a finished solve made far, zero-weighted or left unsolved
  // become the selection.
  int32_t selectAfterSolve = 1;
};

// The summary as log lines, each starting with kSolveSummaryHead: how the
// run ended with the last pass's stop reason, the error before and after,
// steps, counts and warnings; then the time of each stage.
constexpr const char kSolveSummaryHead[] = "Solve summary: ";
std::vector<std::string> SolveSummaryLines(const SolveSummary& s);

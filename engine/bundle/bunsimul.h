// Timing run of the normal-matrix accumulation: M random R x 3P Jacobians summed
// as -J^T J into the lower triangle of a D x D matrix (D = 3P), either through
// per-worker copies combined in 512-element chunks (mode 0) or by output blocks of
// `mode` columns, each owned by one task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bundle/dblarena.h"
#include "numeric/matrix.h"
#include "numeric/strided.h"

// A matrix whose elements live in an arena; the arena outlives it.
class ArenaMatrix : public Matrix {
 public:
  void Bind(double* storage, int64_t r, int64_t c) { BindFixed(storage, r, c); }
};

class SimProblem {
 public:
  // Arguments must have passed CheckBunSimArgs.
  SimProblem(int32_t m, int32_t p, int32_t r, int32_t mode);
  ~SimProblem();
  SimProblem(const SimProblem&) = delete;
  SimProblem& operator=(const SimProblem&) = delete;

  int32_t nMat;
  int32_t nBuilt;
  int32_t nPts;
  int32_t rows;
  int32_t dim;
  int32_t mode;
  std::vector<double> times;  // seconds per trial, in trial order
  ThreadScratch out;
  std::vector<ArenaMatrix> jac1;
  std::vector<ArenaMatrix> jac2;
  std::unique_ptr<ThreadScratch[]> copies;  // mode 0: one per worker
  std::vector<uint8_t> used;                // mode 0: per-worker flags
  int32_t workers;                          // per-worker entries (1 without a pool)
  DoubleArena arena;                        // elements of both Jacobian sets
};

// Empty when the run may go ahead, else the refusal text: negative sizes, sizes
// past 32-bit counts, chunk or item counts past their limits, or memory beyond half
// of the machine's.
std::string CheckBunSimArgs(int64_t m, int64_t p, int64_t r, int64_t mode);

// One trial: clears the output and flags, accumulates; returns the seconds taken.
double RunSimTrial(SimProblem& sp);
// Seven trials; the shortest time in seconds.
double TimeSimProblem(SimProblem& sp);

// Builds, times and releases a problem; out is the result line or the refusal
// text. False when refused.
bool RunBunSim(int64_t m, int64_t p, int64_t r, int64_t mode, std::string& out);

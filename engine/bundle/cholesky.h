// Cholesky solvers of the reduced normal equations: the block-sparse parallel
// factorisation over a column-block grid, and the dense one with diagonal
// pivoting. Both read only the lower triangle of A (diagonal included).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/timers.h"
#include "numeric/matrix.h"

class ParallelTaskPool;

// CholSolve factorises over the pool from this many columns; below it the
// waits between the tiles' tasks cost more than they save.
constexpr int32_t kCholParallelColumns = 256;

// Buffers of the Cholesky solvers, kept from call to call; they only grow.
struct CholWorkspace {
  struct SortRec {
    double value = 0;
    int32_t index = 0;
  };

  int32_t capacity = 0;
  // capacity x capacity, not cleared: the factorisation writes its lower
  // triangle before it reads it, so a first call touches the pages only
  // there (and over the pool where the copy into it runs there).
  std::unique_ptr<double[]> factor;
  std::vector<int32_t> perm;    // perm[r]: index in A of the unknown at position r
  std::vector<double> solve;    // capacity
  std::vector<Matrix> scratch;  // one per worker, at least one
  std::vector<double> rowBuf;   // (2n + 128) per worker
  std::vector<SortRec> sortRecs;
  // The pooled dense factorisation's task order (four numbers a task), made
  // for tileOrderColumns columns and kept while the size stays.
  std::vector<int32_t> tileOrder;
  int32_t tileOrderColumns = 0;
  // The one-thread factorisation's packed tiles of a group of tile columns.
  std::vector<double> groupPacks;
  int32_t parallelColumns = kCholParallelColumns;  // CholSolve's pool from this size
  // CholSolve's factorisations from that size over the pool or on the
  // calling thread, whichever took less a cubed column lately.
  FasterForm pooling;

  // workers: the pool's worker count; the scratch table gets max(1, workers) entries.
  explicit CholWorkspace(int workers = 0);
  void Release();
  // Grows the scratch table to max(1, workers) entries.
  void EnsureWorkers(int workers);
};

// Factorises the s x s block at a (row stride) in place; buf holds s doubles.
// Returns the number of columns completed (s on success).
int32_t CholFactorBlock(double* a, int64_t stride, int32_t s, double* buf);

// Block-sparse factorisation over nblk column blocks start[0..nblk]; pattern is
// nblk x nblk, row-major, non-zero = block may be non-zero (fill-in is marked 1).
// Returns -1 on success, the global column of the first non-positive pivot, or
// 999999 when *stop was set at the start of a block column. pool null: serial.
int32_t FastCholFactor(double* a, int64_t stride, int64_t n, int32_t nblk, const int32_t* start,
                       uint8_t* pattern, std::vector<Matrix>& scratch, const int32_t* stop,
                       ParallelTaskPool* pool);
// Factorises A's lower triangle in place and solves A x = b. Results as above;
// x is written only on success.
int32_t FastCholSolve(Matrix& A, Matrix& x, const Matrix& b, int32_t nblk, const int32_t* start,
                      uint8_t* pattern, CholWorkspace& ws, const int32_t* stop,
                      ParallelTaskPool* pool);
int32_t FastCholSolve(Matrix& A, Matrix& x, const Matrix& b, int32_t nblk, const int32_t* start,
                      uint8_t* pattern, CholWorkspace& ws, const int32_t* stop);

// Dense solve with symmetric diagonal pivoting on a copy of A; A and b are never
// changed. Returns 0 on success, else n - c (c columns factorised; n + 1 when
// stopped). The diagonal is sorted once and the copy factorised in blocks of 48,
// in parallel with a pool of workers from ws.parallelColumns columns (the
// same sums as on one thread), unless lately that took longer than the
// calling thread alone: on a loaded machine a worker that loses its
// processor holds up the tiles that wait for it. With a pool a failure gives n; without,
// the failed factorisation is redone choosing the pivot afresh at every column,
// and the result counts the columns that one factorised.
int32_t CholSolve(const Matrix& A, Matrix& x, const Matrix& b, CholWorkspace& ws, const int32_t* stop,
                  ParallelTaskPool* pool);
int32_t CholSolve(const Matrix& A, Matrix& x, const Matrix& b, CholWorkspace& ws, const int32_t* stop);

// Lower triangle of P A P^T into f (row stride n), diagonal sorted largest first
// (ties in increasing index order); perm receives the order.
void PrePivot(double* f, const double* a, int64_t stride, int32_t n, int32_t* perm, CholWorkspace& ws,
              ParallelTaskPool* pool);
// n on success, 0 on failure, -1 when stopped.
int32_t CholFactorBlocked(double* f, int64_t stride, int32_t n, CholWorkspace& ws, const int32_t* stop,
                          ParallelTaskPool* pool);
// Serial factorisation choosing the largest remaining diagonal at every column;
// n on success, else the column at which no positive pivot was left.
int32_t CholFactorPivoted(double* f, int64_t stride, int32_t n, double* buf, int32_t* perm);
void CholSolvePermuted(const double* f, int64_t stride, int32_t n, const int32_t* perm, Matrix& x,
                       const Matrix& b, double* y);

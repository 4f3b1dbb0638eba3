// Running the hierarchy tools' parallel tasks on a chosen pool (null: the
// process-wide one, or inline without workers).
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/parallel.h"

namespace geoh {

inline void RunOn(ParallelTaskPool* pool, ParallelTask& task, int count, int quantum) {
  if (count <= 0) return;
  if (pool)
    pool->Run(task, 0, count, quantum);
  else
    RunParallel(task, 0, count, quantum);
}

// The number of per-worker scratch slots a task on the pool needs (at least one).
inline int32_t PoolWorkers(ParallelTaskPool* pool) {
  return std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
}

}  // namespace geoh

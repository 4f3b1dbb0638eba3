// Runs of doubles on 64-byte boundaries, carved from a few large blocks. Runs are
// never freed one by one: the owner rewinds the arena and lays out again over the
// same blocks, and the blocks go with the arena.
#pragma once

#include <cstdint>

#include "foundation/tab.h"

class DoubleArena {
 public:
  static constexpr int32_t kMinBlock = 262100;  // doubles in a new block, at least

  DoubleArena() = default;
  ~DoubleArena() { Release(); }
  DoubleArena(const DoubleArena&) = delete;
  DoubleArena& operator=(const DoubleArena&) = delete;

  // A run of at least n doubles (n >= 0), 64-byte aligned and spanning whole 64-byte
  // lines, not zeroed; valid until Rewind or Release. n = 0 returns the current
  // position (null on a fresh arena). Throws std::bad_alloc when memory runs out
  // and std::length_error for n < 0 or a run beyond a block's 32-bit capacity.
  double* Alloc(int32_t n);
  // Makes block 0 current again; earlier runs are no longer valid.
  void Rewind();
  // Deletes every block; the arena is then as new.
  void Release();

  // Inspection, for the owner's statistics and tests.
  int32_t BlockCount() const { return blockCount_; }
  int32_t BlockCapacity(int32_t i) const { return caps_[i]; }
  const double* BlockStart(int32_t i) const { return blocks_[i]; }
  int32_t CurrentBlock() const { return current_; }
  int32_t Left() const { return left_; }

 private:
  void Enter();
  void Replace(int64_t size);

  Tab<double*> blocks_;  // starts as allocated (8-byte aligned)
  Tab<int32_t> caps_;    // capacities as allocated, in doubles
  double* ptr_ = nullptr;
  int32_t left_ = 0;
  int32_t current_ = 0;
  int32_t blockCount_ = 0;
};

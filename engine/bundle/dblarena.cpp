/*
 * Hands out aligned runs of doubles by moving a pointer through a list of large blocks. Alloc goes
 * on to the next block, or adds one, when the current block is too short, and Rewind returns to
 * block 0 with the memory kept. Enter must follow each change of block, since it reloads the
 * pointer and the space left.
 */
#include "bundle/dblarena.h"

#include <memory>
#include <new>
#include <stdexcept>

namespace {

constexpr int64_t kMaxCap = INT32_MAX;

double* NewBlock(int64_t size) { return new double[static_cast<size_t>(size)]; }

}  // namespace

void DoubleArena::Enter() {
  ptr_ = blocks_[current_];
  left_ = caps_[current_];
  // Skips at most seven doubles, which is why block sizes are computed as b + 7.
  while ((reinterpret_cast<uintptr_t>(ptr_) & 63) != 0) {
    ++ptr_;
    --left_;
  }
}

void DoubleArena::Replace(int64_t size) {
  delete[] blocks_[current_];
  blocks_[current_] = nullptr;  // a failed allocation leaves an empty slot behind
  blocks_[current_] = NewBlock(size);
  caps_[current_] = static_cast<int32_t>(size);
}

double* DoubleArena::Alloc(int32_t n) {
  if (n < 0) throw std::length_error("DoubleArena: negative run length");
  const int64_t b = (static_cast<int64_t>(n) + 7) & ~int64_t{7};
  if (b + 7 > kMaxCap) throw std::length_error("DoubleArena: run too long for a block");
  if (left_ < b) {
    // On a fresh arena both counters are 0, so this step is skipped and block 0 is created.
    if (current_ < blockCount_) ++current_;
    if (current_ == blockCount_) {
      const int64_t size = b + 7 > kMinBlock ? b + 7 : kMinBlock;
      // After a failure the arena is fit only for release; no block is lost.
      std::unique_ptr<double[]> block(NewBlock(size));
      caps_.Append(static_cast<int32_t>(size));
      blocks_.Append(block.get());
      block.release();
      ++blockCount_;
    }
    Enter();
    if (left_ < b) {  // a block reused after a rewind that is too small
      Replace(b + 7);
      Enter();
    }
  }
  double* run = ptr_;
  ptr_ += b;
  left_ -= static_cast<int32_t>(b);
  return run;
}

void DoubleArena::Rewind() {
  current_ = 0;
  if (blockCount_ == 0) {
    ptr_ = nullptr;
    left_ = 0;
  } else {
    Enter();
  }
}

void DoubleArena::Release() {
  for (int32_t i = 0; i < blocks_.Count(); ++i) delete[] blocks_[i];
  blocks_ = Tab<double*>();
  caps_ = Tab<int32_t>();
  ptr_ = nullptr;
  left_ = 0;
  current_ = 0;
  blockCount_ = 0;
}

// Normal-equation block layout: frame blocks, tracker and L columns, and the
// matrices of the reduced system.
#include <cstdlib>
#include <new>

#include "bundle/crank.h"

PageMatrix::~PageMatrix() { Release(); }

void PageMatrix::Size(int64_t rows, int64_t cols) {
  if (rows < 0 || cols < 0) throw std::bad_alloc();
  int64_t n = 0;
  if (__builtin_mul_overflow(rows, cols, &n)) throw std::bad_alloc();
  if (n != count || (!raw_ && n > 0)) {
    if (static_cast<uint64_t>(n) > (SIZE_MAX - 4112) / 8) throw std::bad_alloc();
    Release();
    void* raw = std::malloc(static_cast<size_t>(n) * 8 + 4112);
    if (!raw) throw std::bad_alloc();
    raw_ = raw;
  }
  double* p = raw_ ? reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(raw_) + 4095) & ~uintptr_t{4095})
                   : nullptr;
  BindFixed(p, rows, cols);
}

void PageMatrix::Release() {
  std::free(raw_);
  raw_ = nullptr;
  BindFixed(nullptr, 0, 0);
}

void Crank::BuildLayout() {}
void Crank::FreeLayout() {}
int32_t Crank::NewBlock(int32_t) { return -1; }
void Crank::SetLastBlockSize(int32_t) {}
void Crank::AddBlockMember(int32_t, int32_t, int32_t) {}
int32_t Crank::AssignTrackerCols(CrankObj&, int32_t) { return 0; }
void Crank::SortTrackerCols(int32_t, std::vector<CrankTrk*>&) {}
void Crank::AssignLensCols() {}
void Crank::AllocBlocks() {}
void Crank::ReduceBundle() {}

// Products on rectangular pieces of larger row-major matrices, and the page-aligned
// matrix record of the reduced normal equations. The products are serial; the
// first argument is written, the others only read, and the caller guarantees
// matching sizes.
#pragma once

#include <cstdint>

class Matrix;

// Element (i, j) at p[i * stride + j]. Owns nothing.
struct StridedBlock {
  double* p = nullptr;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t stride = 0;

  StridedBlock() = default;
  StridedBlock(double* data, int64_t r, int64_t c, int64_t s) : p(data), rows(r), cols(c), stride(s) {}
  explicit StridedBlock(Matrix& m);
  double& operator()(int64_t i, int64_t j) const { return p[i * stride + j]; }
  // The r x c piece starting at (r0, c0).
  StridedBlock Sub(int64_t r0, int64_t c0, int64_t r, int64_t c) const {
    return StridedBlock(p + r0 * stride + c0, r, c, stride);
  }
};

// Column chunk of the accumulator forms.
constexpr int kStridedChunk = 96;

void MulStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);     // C = A B
void SubMulStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);  // C -= A B
void MulUpperStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& U);  // C = A U, U upper
void SubMulABtStrided(const StridedBlock& C, const StridedBlock& P, const StridedBlock& Q);  // C -= P Q^T
void AddMulAtBStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);  // C += A^T B
void AddMulAtB2Strided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);  // two rows
void SubMulAtBStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);   // C -= A^T B
// Lower triangle of C, diagonal included, -= A^T B; the strict upper triangle is
// not touched.
void SubMulAtBLowerStrided(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);
// The same in 96 x 96 blocks.
void SubMulAtBLowerBlocked(const StridedBlock& C, const StridedBlock& A, const StridedBlock& B);
// y -= A^T x; A is r x m, x has r elements at xStride, y m elements at yStride.
void SubMulAtVecStrided(double* y, int64_t yStride, const StridedBlock& A, const double* x, int64_t xStride);
// Upper triangle of X = (L^T)^-1, L lower triangular n x n (n = X's columns). X's
// lower triangle is not written, L's upper triangle not read.
void InvTransLowerStrided(const StridedBlock& X, const StridedBlock& L);

// A rows x cols matrix whose elements start on a 4096-byte boundary.
class ThreadScratch {
 public:
  double* data = nullptr;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t count = 0;

  ThreadScratch() = default;
  ~ThreadScratch() { Release(); }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  // Sets the shape; a different element count reallocates (contents then
  // undefined), the same count keeps allocation and contents. Throws
  // std::bad_alloc when the size cannot be had.
  void Size(int64_t r, int64_t c);
  void Release();
  StridedBlock View() { return StridedBlock(data, rows, cols, cols); }

 private:
  void* raw_ = nullptr;
};

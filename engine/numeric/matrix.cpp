/*
 * Stores dense row-major matrices and solves linear problems on them through one singular value
 * decomposition core. SvdCore works on column-major arrays, so callers with row-major data first
 * transpose it into scratch; least squares, pseudo-inverse, rank and null vector then read U, V
 * and the singular values from there. Thresholding goes through InvertValues, which overwrites
 * singular values with reciprocals, so anything that needs the originals must copy them first. The
 * core reports success as -1 and anything else as failure, and the solvers built on it turn
 * failure into their own result. Shape rules are asserted and then tested again in plain code, so
 * a call that gets past the assert still returns early.
 */
#include "numeric/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/crash.h"
#include "numeric/vecops.h"
#include "numeric/xform.h"

namespace {

// Heap scratch for the duration of one call, freed on every path.
class Scratch {
 public:
  // The count is raised to at least 1 because malloc(0) may return null, which would be mistaken
  // for running out of memory. The block is not initialised.
  explicit Scratch(int64_t cnt) {
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(cnt, 1)) * sizeof(double);
    p_ = static_cast<double*>(std::malloc(bytes));
    if (!p_) throw std::bad_alloc();
  }
  ~Scratch() { std::free(p_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  double* get() const { return p_; }

 private:
  double* p_ = nullptr;
};

// Limit per singular value, not for the whole decomposition.
constexpr int kMaxSweeps = 100;
// Differs from the success code -1, so callers that test for rc != -1 handle a cancelled run as a
// failed one.
constexpr int64_t kCancelled = 999999;
// Counted in elements: a 400 x 400 matrix reaches it, a 399 x 400 one does not and runs to its end
// even if the flag is set.
constexpr int64_t kPollSize = 160000;

// Magnitude of a with the sign of b; b equal to zero, negative zero included, counts as positive.
inline double Sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// dst (cols x rows, row-major) = transpose of src (rows x cols, row-major).
void Transpose(const double* src, int64_t rows, int64_t cols, double* dst) {
  // Working in 32 x 32 tiles keeps both the rows read and the rows written in cache, where a plain
  // double loop would stride through one side of a large matrix.
  constexpr int64_t B = 32;
  for (int64_t ib = 0; ib < rows; ib += B) {
    const int64_t ie = std::min(rows, ib + B);
    for (int64_t jb = 0; jb < cols; jb += B) {
      const int64_t je = std::min(cols, jb + B);
      for (int64_t i = ib; i < ie; ++i)
        for (int64_t j = jb; j < je; ++j) dst[j * rows + i] = src[i * cols + j];
    }
  }
}

bool AllFinite(const double* a, int64_t cnt) {
  double acc = 0.0;
  for (int64_t k = 0; k < cnt; ++k) acc += a[k] * 0.0;  // NaN for any NaN or infinity
  return acc == 0.0;
}

// Golub-Reinsch on column-major storage: a (m x n) becomes U, v (n x n) gets V,
// w the singular values. Scratch: rv1 (n), row (n), col (m).
int64_t SvdCore(double* a, double* v, int64_t m, int64_t n, double* w, double* rv1, double* row, double* col,
                const std::atomic<int>* cancel) {
  // No columns means nothing to decompose, which counts as success.
  if (n <= 0) return -1;
  // n - 1 is a valid index and so can't be confused with -1. Stopping here keeps NaN out of the
  // convergence tests below, where comparisons with it would never succeed.
  if (!AllFinite(a, m * n)) return n - 1;
  const bool poll = cancel != nullptr && m * n >= kPollSize;
  // Relaxed order is enough because the flag is the one thing read; no other data is handed over
  // with it.
  auto cancelled = [&]() { return poll && cancel->load(std::memory_order_relaxed) != 0; };
  auto A = [&](int64_t i, int64_t j) -> double& { return a[j * m + i]; };
  auto V = [&](int64_t i, int64_t j) -> double& { return v[j * n + i]; };

  double g = 0.0, scale = 0.0, anorm = 0.0;
  // l and g outlive each loop on purpose: both accumulation passes and the QR phase reuse them,
  // and the right-hand pass depends on the values left by its previous step.
  int64_t l = 0;

  // Householder reduction to bidiagonal form.
  for (int64_t i = 0; i < n; ++i) {
    if (cancelled()) return kCancelled;
    l = i + 1;
    // The superdiagonal element made by the row step of the previous pass. For i = 0 both factors
    // are still zero, which is why rv1[0] is zero.
    rv1[i] = scale * g;
    g = scale = 0.0;
    double s = 0.0;
    if (i < m) {
      double* ci = &A(0, i);
      // Dividing by the sum of magnitudes keeps the squares below from overflowing or vanishing. A
      // column that is already zero gives scale 0 and needs no reflection.
      for (int64_t k = i; k < m; ++k) scale += std::fabs(ci[k]);
      if (scale != 0.0) {
        for (int64_t k = i; k < m; ++k) ci[k] /= scale;
        s = AvxDotD(ci + i, ci + i, m - i);
        const double f = ci[i];
        // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. For a
        // column (3, 4): scale = 7, s = 25/49, g = -5/7, and w[i] becomes 7 * -5/7 = -5.
        g = -Sign(std::sqrt(s), f);
        const double h = f * g - s;
        ci[i] = f - g;
        for (int64_t j = l; j < n; ++j) {
          double* cj = &A(0, j);
          // h equals minus half the squared length of the reflection vector now held in ci, so
          // adding dot / h times that vector reflects column j.
          const double fj = AvxDotD(ci + i, cj + i, m - i) / h;
          AvxAxpyD(cj + i, fj, ci + i, m - i);
        }
        // Undoes the scaling so that the left-hand accumulation can combine this vector with the
        // unscaled w[i].
        AvxScaleD(ci + i, scale, m - i);
      }
    }
    // The diagonal element may be negative here; its sign is settled when the value converges.
    w[i] = scale * g;
    g = s = scale = 0.0;
    // The last column has nothing to its right, so it gets no row reflection.
    if (i < m && i != n - 1) {
      for (int64_t k = l; k < n; ++k) scale += std::fabs(A(i, k));
      if (scale != 0.0) {
        for (int64_t k = l; k < n; ++k) {
          A(i, k) /= scale;
          s += A(i, k) * A(i, k);
        }
        const double f = A(i, l);
        g = -Sign(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, l) = f - g;
        // The tail of rv1 serves as temporary space here. That is harmless because the next pass
        // stores the real rv1[l] first and later passes overwrite the rest.
        for (int64_t k = l; k < n; ++k) rv1[k] = A(i, k) / h;
        // Rows l..m-1: s_j = sum_k A(j,k) A(i,k); A(j,k) += s_j rv1[k], column by column.
        if (l < m) {
          std::fill(col + l, col + m, 0.0);
          for (int64_t k = l; k < n; ++k) AvxAxpyD(col + l, A(i, k), &A(l, k), m - l);
          for (int64_t k = l; k < n; ++k) AvxAxpyD(&A(l, k), rv1[k], col + l, m - l);
        }
        for (int64_t k = l; k < n; ++k) A(i, k) *= scale;
      }
    }
    // Largest diagonal plus superdiagonal magnitude, the yardstick for what counts as negligible
    // in the QR phase.
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }
  // Finite input can still overflow in the sums. With an infinite anorm the test |x| + anorm ==
  // anorm would hold for any finite x, and the sweeps would accept wrong values.
  if (!std::isfinite(anorm)) return n - 1;

  // Accumulation of the right-hand transformations.
  for (int64_t i = n - 1; i >= 0; --i) {
    if (cancelled()) return kCancelled;
    // The first pass, i = n - 1, skips this block and just sets the corner of V to 1; later passes
    // use g = rv1[l] as left by the one before.
    if (i < n - 1) {
      if (g != 0.0) {
        // Row i is strided in column-major storage, so it is copied once to let the dot products
        // below run over contiguous memory.
        for (int64_t k = l; k < n; ++k) row[k] = A(i, k);
        // Double division avoids a possible underflow.
        for (int64_t j = l; j < n; ++j) V(j, i) = (row[j] / row[l]) / g;
        for (int64_t j = l; j < n; ++j) {
          const double s = AvxDotD(row + l, &V(l, j), n - l);
          AvxAxpyD(&V(l, j), s, &V(l, i), n - l);
        }
      }
      // Row and column i outside the diagonal are cleared after the update, since V grows by one
      // row and column towards the top left with each pass.
      for (int64_t j = l; j < n; ++j) V(i, j) = V(j, i) = 0.0;
    }
    V(i, i) = 1.0;
    g = rv1[i];
    l = i;
  }

  // Accumulation of the left-hand transformations.
  for (int64_t i = std::min(m, n) - 1; i >= 0; --i) {
    if (cancelled()) return kCancelled;
    l = i + 1;
    // The diagonal element is read from w because A(i, i) holds part of the reflection vector.
    g = w[i];
    for (int64_t j = l; j < n; ++j) A(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int64_t j = l; j < n; ++j) {
        // The dot product may start at l because A(i, j) was just cleared; the update below starts
        // at i and fills that element in.
        const double s = AvxDotD(&A(l, i), &A(l, j), m - l);
        const double f = (s / A(i, i)) * g;
        AvxAxpyD(&A(i, j), f, &A(i, i), m - i);
      }
      AvxScaleD(&A(i, i), g, m - i);
    } else {
      // No reflection was made for this column, so after the increment below it starts out as a
      // unit vector.
      for (int64_t j = i; j < m; ++j) A(j, i) = 0.0;
    }
    ++A(i, i);
  }

  // Diagonalisation of the bidiagonal form: implicit-shift QR sweeps.
  for (int64_t k = n - 1; k >= 0; --k) {
    if (cancelled()) return kCancelled;
    for (int its = 0;; ++its) {
      bool flag = true;
      int64_t nm = 0;
      // Searches upwards for the start of the block that ends at k. A negligible rv1[l] separates
      // the block cleanly; a negligible w[l - 1] also splits it, but rv1[l] must then be rotated
      // away first. Negligible means lost to rounding when added to anorm, for example below about
      // 1.1e-16 when anorm is 1.
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (std::fabs(rv1[l]) + anorm == anorm) {
          flag = false;
          break;
        }
        if (l == 0) {  // rv1[0] is always zero; kept as a guard
          flag = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (flag) {
        // Cancellation of rv1[l].
        double c = 0.0, s = 1.0;
        // With c = 0 and s = 1 the first pass moves rv1[l] into f and sets it to zero; each
        // rotation against column nm then pushes the remainder one place down until it is
        // negligible or the block ends. U gets the same rotations so that the product is
        // preserved.
        for (int64_t i = l; i <= k; ++i) {
          const double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) + anorm == anorm) break;
          g = w[i];
          double h = Pythag(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          AvxRotD(&A(0, nm), &A(0, i), c, s, m);
        }
      }
      double z = w[k];
      // A block of one element is a finished singular value. Negating it together with its column
      // of V leaves U * diag(w) * V^T unchanged and makes w non-negative.
      if (l == k) {  // converged
        if (z < 0.0) {
          w[k] = -z;
          AvxScaleD(&V(0, k), -1.0, n);
        }
        break;
      }
      // Tested after convergence, so 100 full sweeps may run before k is returned as the index
      // that failed.
      if (its == kMaxSweeps) return k;
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = rv1[nm];
      double h = rv1[k];
      // Derives the shift from the lower end of the block, which speeds up convergence of w[k].
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Pythag(f, 1.0);
      // Pythag can return a negative value, but Sign uses its magnitude and the sign of f, so the
      // inner divisor is at least 1 in size.
      f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;
      double c = 1.0, s = 1.0;
      // Chases the bulge down the block with two rotations per step: the first acts on columns of
      // V, the second on columns of U. Both must stay paired with the changes to w and rv1.
      for (int64_t j = l; j <= nm; ++j) {
        const int64_t i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Pythag(f, h);
        rv1[j] = z;
        if (z != 0.0) {
          c = f / z;
          s = h / z;
        } else {
          c = 1.0;
          s = 0.0;
        }
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        AvxRotD(&V(0, j), &V(0, i), c, s, n);
        z = Pythag(f, h);
        w[j] = z;
        // When z is zero any rotation will do, so c and s keep their earlier values and the
        // division is avoided.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        AvxRotD(&A(0, j), &A(0, i), c, s, m);
      }
      // The first step of the chase wrote a value to rv1[l], which lies outside the block;
      // clearing it keeps the block separated. The remaining superdiagonal and diagonal go to
      // place k for the next convergence test.
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return -1;
}

// Decomposes a row-major m x n matrix into column-major U (ucol, m x n) and V
// (vcol, n x n) and w; returns the core's result.
int64_t DecomposeToColumns(const double* a, int64_t m, int64_t n, double* ucol, double* vcol, double* w,
                           const std::atomic<int>* cancel) {
  Transpose(a, m, n, ucol);
  // Split as rv1 (n), row (n) and col (m), in that order.
  Scratch scratch(2 * n + m);
  return SvdCore(ucol, vcol, m, n, w, scratch.get(), scratch.get() + n, scratch.get() + 2 * n, cancel);
}

// With t = -0.01 and a largest value of 50 the threshold is 0.5. A NaN t gives a NaN threshold,
// which no value exceeds, so InvertValues then zeroes them all.
double ResolveThreshold(double t, const double* w, int64_t n) {
  if (t >= 0.0) return t;
  double big = 0.0;
  for (int64_t j = 0; j < n; ++j) big = std::max(big, w[j]);
  return -t * big;
}

// Replaces each value by its reciprocal or 0; returns how many became 0.
int64_t InvertValues(double* w, int64_t n, double t) {
  // Must be resolved before the loop, because a relative threshold needs the largest value and the
  // loop overwrites w. For w = (4, 2, 0.01) and t = -0.01 the threshold is 0.04, w becomes (0.25,
  // 0.5, 0) and the result is 1.
  const double thr = ResolveThreshold(t, w, n);
  int64_t zeroed = 0;
  for (int64_t j = 0; j < n; ++j) {
    double inv = 0.0;
    if (w[j] > thr) inv = 1.0 / w[j];
    if (inv == 0.0 || !std::isfinite(inv)) {
      inv = 0.0;
      ++zeroed;
    }
    w[j] = inv;
  }
  return zeroed;
}

// x = V * diag(winv) * U^T * b with column-major U (m x n) and V (n x n).
void BackSubstitute(const double* ucol, const double* vcol, const double* winv, int64_t m, int64_t n,
                    const double* b, double* x, double* tmp) {
  // Forms the coordinates of b along the columns of U, scaled by the reciprocals. Directions with
  // a zeroed reciprocal are left out, which yields the solution of smallest norm.
  for (int64_t j = 0; j < n; ++j) tmp[j] = winv[j] != 0.0 ? AvxDotD(ucol + j * m, b, m) * winv[j] : 0.0;
  std::fill(x, x + n, 0.0);
  for (int64_t j = 0; j < n; ++j)
    if (tmp[j] != 0.0) AvxAxpyD(x, tmp[j], vcol + j * n, n);
}

// Least squares through a decomposition of the row-major matrix a.
int64_t SolveThroughSvd(const Matrix& A, Matrix& x, const Matrix& b, double t, Matrix* sv,
                        const std::atomic<int>* cancel, Matrix* x2 = nullptr, const Matrix* b2 = nullptr) {
  const int64_t m = A.m, n = A.n;
  // One block holds U, V, w and tmp back to back; the offsets below must add up to this size.
  Scratch block(m * n + n * n + 2 * n);
  double* ucol = block.get();
  double* vcol = ucol + m * n;
  double* w = vcol + n * n;
  double* tmp = w + n;
  int64_t rc;
  if (cancel) {
    // The cancellable routine works on column-major storage in place.
    Transpose(A.data, m, n, ucol);
    rc = SvdDecomposeCancellable(ucol, vcol, m, n, w, cancel);
  } else {
    rc = DecomposeToColumns(A.data, m, n, ucol, vcol, w, nullptr);
  }
  // Cancellation arrives here too. The caller gets zeros rather than a partial solution, and sv is
  // not written.
  if (rc != -1) {
    x.Zero();
    if (x2) x2->Zero();
    return -1;
  }
  // Has to happen before InvertValues replaces w by reciprocals.
  if (sv) {
    sv->Resize(n, 1);
    if (sv->m == n && sv->n == 1) std::memcpy(sv->data, w, sizeof(double) * n);  // a fixed form may refuse
  }
  const int64_t zeroed = InvertValues(w, n, t);
  BackSubstitute(ucol, vcol, w, m, n, b.data, x.data, tmp);
  if (x2) BackSubstitute(ucol, vcol, w, m, n, b2->data, x2->data, tmp);
  return zeroed;
}

}  // namespace

// ---------------------------------------------------------------------------

double Pythag(double a, double b) {
  // Factoring out the larger magnitude keeps the squared ratio at or below 1. Pythag(3, -4) takes
  // r = -0.75 and returns -4 * 1.25 = -5; two zeros return a without dividing.
  const double absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) {
    const double r = b / a;
    return a * std::sqrt(1.0 + r * r);
  }
  if (b != 0.0) {
    const double r = a / b;
    return b * std::sqrt(1.0 + r * r);
  }
  return a;
}

// On failure a and v keep their contents, since results are copied back just on success; w may
// already hold partial values.
int64_t SvdDecompose(double* a, double* v, int64_t m, int64_t n, double* w, double* work) {
  if (n <= 0) return -1;
  // The decomposition runs on column-major copies so that every inner loop is contiguous.
  Scratch block(m * n + n * n + n + m + (work ? 0 : n));
  double* ucol = block.get();
  double* vcol = ucol + m * n;
  double* row = vcol + n * n;
  double* col = row + n;
  double* rv1 = work ? work : col + m;
  Transpose(a, m, n, ucol);
  const int64_t rc = SvdCore(ucol, vcol, m, n, w, rv1, row, col, nullptr);
  if (rc != -1) return rc;
  // A column-major m x n array is laid out like a row-major n x m one, so the same routine
  // converts back with the dimensions swapped.
  Transpose(ucol, n, m, a);
  Transpose(vcol, n, n, v);
  return -1;
}

// Works directly in the caller's arrays, so a and v are overwritten even when the run fails or is
// cancelled.
int64_t SvdDecomposeCancellable(double* a, double* v, int64_t m, int64_t n, double* w,
                                const std::atomic<int>* cancel) {
  if (n <= 0) return -1;
  Scratch scratch(2 * n + m);
  return SvdCore(a, v, m, n, w, scratch.get(), scratch.get() + n, scratch.get() + 2 * n, cancel);
}

// ---- storage ---------------------------------------------------------------

Matrix::Matrix(int64_t rows, int64_t cols) { Resize(rows, cols); }

// The new object starts empty and not fixed, so copying a fixed-size matrix through this
// constructor gives an ordinary heap matrix.
Matrix::Matrix(const Matrix& o) { CopyFrom(o); }

// A heap source gives up its block and is left as an empty 0 x 0 matrix; a fixed source keeps its
// elements.
Matrix::Matrix(Matrix&& o) noexcept {
  if (o.fixed_) {
    CopyFrom(o);  // inline storage cannot be taken over
    return;
  }
  data = o.data;
  m = o.m;
  n = o.n;
  count = o.count;
  cap_ = o.cap_;
  o.data = nullptr;
  o.m = o.n = o.count = o.cap_ = 0;
}

Matrix& Matrix::operator=(const Matrix& o) {
  if (this != &o) CopyFrom(o);
  return *this;
}

Matrix& Matrix::operator=(Matrix&& o) noexcept {
  if (this == &o) return *this;
  // A fixed target must keep pointing at its inline storage, and a fixed source has no heap block
  // to give, so either case copies elements.
  if (fixed_ || o.fixed_) {
    CopyFrom(o);
    return *this;
  }
  std::free(data);
  data = o.data;
  m = o.m;
  n = o.n;
  count = o.count;
  cap_ = o.cap_;
  o.data = nullptr;
  o.m = o.n = o.count = o.cap_ = 0;
  return *this;
}

Matrix::~Matrix() {
  if (!fixed_) std::free(data);
}

void Matrix::CopyFrom(const Matrix& o) {
  Resize(o.m, o.n);
  // A fixed target of another shape refuses the resize; the check then leaves its elements as they
  // were instead of copying past its end.
  if (m == o.m && n == o.n && count > 0) std::memcpy(data, o.data, sizeof(double) * count);
}

// The storage stays owned by the caller, must hold rows * cols elements and must live as long as
// the matrix uses it. Its contents are not cleared.
void Matrix::BindFixed(double* storage, int64_t rows, int64_t cols) {
  if (!fixed_) std::free(data);
  data = storage;
  m = rows;
  n = cols;
  count = rows * cols;
  cap_ = count;
  fixed_ = true;
}

void Matrix::Resize(int64_t rows, int64_t cols) {
  ZV_ASSERT_TEXT(rows >= 0 && cols >= 0, "rows >= 0 && cols >= 0");
  if (rows < 0 || cols < 0) return;
  if (fixed_) {
    ZV_ASSERT_TEXT(rows == m && cols == n, "fixed-size matrix cannot be resized");
    return;
  }
  // Tested by division before multiplying, because rows * cols or the byte count could overflow;
  // cols > 0 guards the divisor.
  if (cols > 0 && rows > std::numeric_limits<int64_t>::max() / 8 / cols) throw std::bad_alloc();
  const int64_t cnt = rows * cols;
  if (cnt > cap_) {
    // The result goes to p first, so a failed realloc leaves data valid and still owned.
    double* p = static_cast<double*>(std::realloc(data, sizeof(double) * static_cast<size_t>(cnt)));
    if (!p) throw std::bad_alloc();
    // Clears just the added tail. Elements keep their flat position, not their (i, j): reshaping 2
    // x 3 to 3 x 2 turns (1, 0) at data[3] into (1, 1). Shrinking and growing again within the
    // capacity brings old values back.
    std::memset(p + cap_, 0, sizeof(double) * static_cast<size_t>(cnt - cap_));
    data = p;
    cap_ = cnt;
  }
  m = rows;
  n = cols;
  count = cnt;
}

void Matrix::Zero() {
  if (count > 0) std::memset(data, 0, sizeof(double) * count);
}

// ---- products and element operations --------------------------------------

void Matrix::Mul(const Matrix& A, const Matrix& B) {
  // The target's current size decides how much is computed: A may have extra rows, which are
  // ignored, and B is read as rows of width n.
  ZV_ASSERT_TEXT(A.m >= m && B.count >= A.n * n, "A.m >= m && B.count >= A.n * n");
  if (A.m < m || B.count < A.n * n) return;
  // The target is overwritten row by row while operands are still being read, so an operand that
  // is the target itself needs a temporary.
  if (this == &A || this == &B) {
    Matrix tmp(m, n);
    tmp.Mul(A, B);
    std::memcpy(data, tmp.data, sizeof(double) * count);
    return;
  }
  const int64_t inner = A.n;
  // Builds each result row as a sum of rows of B, which keeps access contiguous. Zero factors are
  // skipped, so a NaN or infinity in the matching row of B does not spread through them.
  for (int64_t i = 0; i < m; ++i) {
    double* ci = data + i * n;
    std::fill(ci, ci + n, 0.0);
    const double* ai = A.data + i * inner;
    for (int64_t k = 0; k < inner; ++k)
      if (ai[k] != 0.0) AvxAxpyD(ci, ai[k], B.data + k * n, n);
  }
}

void Matrix::SubMul(const Matrix& A, const Matrix& B) {
  ZV_ASSERT_TEXT(A.m >= m && B.count >= A.n * n, "A.m >= m && B.count >= A.n * n");
  if (A.m < m || B.count < A.n * n) return;
  if (this == &A || this == &B) {
    Matrix tmp(m, n);
    tmp.Mul(A, B);
    // The temporary holds the plain product, and subtraction starts once both operands have been
    // read.
    for (int64_t k = 0; k < count; ++k) data[k] -= tmp.data[k];
    return;
  }
  const int64_t inner = A.n;
  for (int64_t i = 0; i < m; ++i) {
    double* ci = data + i * n;
    const double* ai = A.data + i * inner;
    for (int64_t k = 0; k < inner; ++k)
      if (ai[k] != 0.0) AvxAxpyD(ci, -ai[k], B.data + k * n, n);
  }
}

void Matrix::MulABt(const Matrix& A, const Matrix& B) {
  ZV_ASSERT_TEXT(A.m >= m && B.m >= n && B.n == A.n, "A.m >= m && B.m >= n && B.n == A.n");
  if (A.m < m || B.m < n || B.n != A.n) return;
  if (this == &A || this == &B) {
    Matrix tmp(m, n);
    tmp.MulABt(A, B);
    std::memcpy(data, tmp.data, sizeof(double) * count);
    return;
  }
  const int64_t inner = A.n;
  // Both factors are read along their rows, so no explicit transpose is needed.
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) data[i * n + j] = AvxDotD(A.data + i * inner, B.data + j * inner, inner);
}

void Matrix::MulAtB(const Matrix& A, const Matrix& B) {
  ZV_ASSERT_TEXT(A.n >= m && B.n == n && B.m == A.m, "A.n >= m && B.n == n && B.m == A.m");
  if (A.n < m || B.n != n || B.m != A.m) return;
  if (this == &A || this == &B) {
    Matrix tmp(m, n);
    tmp.MulAtB(A, B);
    std::memcpy(data, tmp.data, sizeof(double) * count);
    return;
  }
  Zero();
  // Adds the outer product of row k of A and row k of B, which avoids walking down the columns of
  // A.
  for (int64_t k = 0; k < A.m; ++k) {
    const double* ak = A.data + k * A.n;
    const double* bk = B.data + k * n;
    for (int64_t i = 0; i < m; ++i)
      if (ak[i] != 0.0) AvxAxpyD(data + i * n, ak[i], bk, n);
  }
}

void Matrix::GetBlock(const Matrix& src, int64_t row, int64_t col) {
  // The block has the size of this matrix, which must be set beforehand: a 2 x 2 target at (1, 1)
  // just fits a 3 x 3 source.
  const bool ok = row >= 0 && col >= 0 && row + m <= src.m && col + n <= src.n;
  ZV_ASSERT_TEXT(ok, "row >= 0 && col >= 0 && row + m <= src.m && col + n <= src.n");
  if (!ok) return;
  if (n == 1) {
    for (int64_t i = 0; i < m; ++i) data[i] = src.data[(row + i) * src.n + col];
  } else {
    for (int64_t i = 0; i < m; ++i)
      std::memcpy(data + i * n, src.data + (row + i) * src.n + col, sizeof(double) * n);
  }
}

void Matrix::AddBlock(int64_t row, int64_t col, const Matrix& A) {
  const bool ok = row >= 0 && col >= 0 && row + A.m <= m && col + A.n <= n;
  ZV_ASSERT_TEXT(ok, "row >= 0 && col >= 0 && row + A.m <= m && col + A.n <= n");
  if (!ok) return;
  for (int64_t i = 0; i < A.m; ++i) {
    double* d = data + (row + i) * n + col;
    const double* s = A.data + i * A.n;
    for (int64_t j = 0; j < A.n; ++j) d[j] += s[j];
  }
}

void Matrix::SetIdentity() {
  Zero();
  const int64_t k = std::min(m, n);
  for (int64_t i = 0; i < k; ++i) data[i * n + i] = 1.0;
}

void Matrix::AddDiagonal(double v) {
  const int64_t k = std::min(m, n);
  for (int64_t i = 0; i < k; ++i) data[i * n + i] += v;
}

double Matrix::MaxAbs() const {
  double r = 0.0;
  // A NaN element loses the comparison inside std::max and is passed over; an empty matrix gives
  // 0.
  for (int64_t k = 0; k < count; ++k) r = std::max(r, std::fabs(data[k]));
  return r;
}

double Matrix::Dot(const Matrix& a, const Matrix& b) {
  ZV_ASSERT_TEXT(a.count >= a.m && b.count >= a.m, "a.count >= a.m && b.count >= a.m");
  if (a.count < a.m || b.count < a.m) return 0.0;
  // Uses the first a.m stored elements, which is the full dot product when both are column
  // vectors.
  return AvxDotD(a.data, b.data, a.m);
}

double Matrix::Distance(const Matrix& B) const {
  ZV_ASSERT_TEXT(B.count >= count, "B.count >= count");
  if (B.count < count) return 0.0;
  // Compares elements in storage order; the shapes are not required to match.
  double s = 0.0;
  for (int64_t k = 0; k < count; ++k) {
    const double d = data[k] - B.data[k];
    s += d * d;
  }
  return std::sqrt(s);
}

double Matrix::Norm() const { return std::sqrt(AvxDotD(data, data, count)); }

void Matrix::SetRotZYX(const Matrix& angles) {
  ZV_ASSERT_TEXT(m >= 3 && n >= 3 && angles.count >= 3, "m >= 3 && n >= 3 && angles.count >= 3");
  if (m < 3 || n < 3 || angles.count < 3) return;
  Transform t;
  t.RotFromAnglesZYX(Vector(angles.data[0], angles.data[1], angles.data[2]));
  // The indexes of t.m are swapped, which transposes the rotation. Elements outside the top-left 3
  // x 3 keep their values.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) data[i * n + j] = t.m[j][i];
}

void Invert3x3(Matrix& out, const Matrix& in) {
  const bool ok = in.m == 3 && in.n == 3 && out.m == 3 && out.n == 3;
  ZV_ASSERT_TEXT(ok, "in.m == 3 && in.n == 3 && out.m == 3 && out.n == 3");
  if (!ok) return;
  const double* a = in.data;
  // The adjugate is complete before out is written, so out and in may be the same matrix. For
  // diag(2, 4, 5) its diagonal is (20, 10, 8), det is 40 and the result is diag(0.5, 0.25, 0.2).
  double adj[9] = {
      a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
      a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
      a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3],
  };
  const double det = a[0] * adj[0] + a[1] * adj[3] + a[2] * adj[6];
  double f = det != 0.0 ? 1.0 / det : 0.0;
  if (!std::isfinite(f)) f = 0.0;  // a determinant so small its reciprocal overflows counts as zero
  for (int k = 0; k < 9; ++k) out.data[k] = adj[k] * f;
}

// ---- decompositions and solvers ---------------------------------------------

int64_t Matrix::Svd(Matrix& U, Matrix& V, Matrix& D) const {
  ZV_ASSERT_TEXT(m >= n, "m >= n");
  ZV_ASSERT_TEXT(U.m == m && U.n == n, "U.m == m && U.n == n");
  ZV_ASSERT_TEXT(V.m == n && V.n == n, "V.m == n && V.n == n");
  ZV_ASSERT_TEXT(D.m == n && D.n == 1, "D.m == n && D.n == 1");
  if (m < n || U.m != m || U.n != n || V.m != n || V.n != n || D.m != n || D.n != 1) return 0;
  // U doubles as the working copy, so this matrix stays intact unless it is passed as U itself.
  if (&U != this) std::memcpy(U.data, data, sizeof(double) * count);
  return SvdDecompose(U.data, V.data, m, n, D.data);
}

int64_t Matrix::SolveLeastSquares(Matrix& x, const Matrix& b, double t, Matrix* sv) const {
  ZV_ASSERT_TEXT(m >= n, "m >= n");
  ZV_ASSERT_TEXT(x.m == n && x.n == 1, "x.m == n && x.n == 1");
  ZV_ASSERT_TEXT(b.m == m && b.n == 1, "b.m == m && b.n == 1");
  // A shape mismatch returns before x is touched, unlike a failed decomposition, which zeroes it.
  if (m < n || x.m != n || x.n != 1 || b.m != m || b.n != 1) return -1;
  return SolveThroughSvd(*this, x, b, t, sv, nullptr);
}

int64_t Matrix::SolveLeastSquares(Matrix& x, const Matrix& b, Matrix& x2, const Matrix& b2, double t) const {
  ZV_ASSERT_TEXT(m >= n, "m >= n");
  ZV_ASSERT_TEXT(x.m == n && x.n == 1 && x2.m == n && x2.n == 1, "x.m == n && x.n == 1");
  ZV_ASSERT_TEXT(b.m == m && b.n == 1 && b2.m == m && b2.n == 1, "b.m == m && b.n == 1");
  if (m < n || x.m != n || x.n != 1 || b.m != m || b.n != 1 || x2.m != n || x2.n != 1 || b2.m != m || b2.n != 1)
    return -1;
  return SolveThroughSvd(*this, x, b, t, nullptr, nullptr, &x2, &b2);
}

int64_t Matrix::SolveLeastSquaresPlain(Matrix& x, const Matrix& b, double t) const {
  return SolveLeastSquares(x, b, t, nullptr);
}

int64_t Matrix::SolveSquare(Matrix& x, const Matrix& b, double t, Matrix* sv,
                            const std::atomic<int>* cancel) const {
  ZV_ASSERT_TEXT(m == n, "m == n");
  ZV_ASSERT_TEXT(x.m == n && x.n == 1, "x.m == n && x.n == 1");
  ZV_ASSERT_TEXT(b.m == m && b.n == 1, "b.m == m && b.n == 1");
  if (m != n || x.m != n || x.n != 1 || b.m != m || b.n != 1) return -1;
  // A flag that stays 0 stands in for a null one, so square systems take the cancellable route
  // either way.
  static const std::atomic<int> kNever{0};
  return SolveThroughSvd(*this, x, b, t, sv, cancel ? cancel : &kNever);
}

double Matrix::SolveHomogeneous(const Matrix& A, Matrix& x) {
  ZV_ASSERT_TEXT(A.m >= A.n, "m >= n");
  // Singular values are non-negative, so -1 can't be mistaken for a result.
  if (A.m < A.n || A.n == 0) return -1.0;
  const int64_t m = A.m, n = A.n;
  Scratch block(m * n + n * n + n);
  double* ucol = block.get();
  double* vcol = ucol + m * n;
  double* w = vcol + n * n;
  if (DecomposeToColumns(A.data, m, n, ucol, vcol, w, nullptr) != -1) return -1.0;
  // The core does not sort w, so the smallest value has to be searched for; on a tie the first one
  // wins.
  int64_t best = 0;
  for (int64_t j = 1; j < n; ++j)
    if (w[j] < w[best]) best = j;
  x.Resize(n, 1);
  if (x.m != n || x.n != 1) return -1.0;  // a fixed form that cannot take n values
  std::memcpy(x.data, vcol + best * n, sizeof(double) * n);
  return w[best];
}

int64_t Matrix::PseudoInverse(Matrix& res, double t) const {
  ZV_ASSERT_TEXT(res.m == n && res.n == m, "res.m == n && res.n == m");
  // Unlike the least-squares solvers, this accepts matrices with fewer rows than columns.
  if (res.m != n || res.n != m || n == 0) return -1;
  Scratch block(m * n + n * n + n);
  double* ucol = block.get();
  double* vcol = ucol + m * n;
  double* w = vcol + n * n;
  if (DecomposeToColumns(data, m, n, ucol, vcol, w, nullptr) != -1) return -1;
  const int64_t zeroed = InvertValues(w, n, t);
  // res row i = sum_j V(i,j) w+_j U(:,j)^T
  res.Zero();
  for (int64_t j = 0; j < n; ++j) {
    if (w[j] == 0.0) continue;
    const double* vj = vcol + j * n;
    const double* uj = ucol + j * m;
    for (int64_t i = 0; i < n; ++i) {
      const double f = vj[i] * w[j];
      if (f != 0.0) AvxAxpyD(res.data + i * m, f, uj, m);
    }
  }
  return zeroed;
}

int64_t Matrix::PseudoInverseSquare(const Matrix& src, double t) {
  const bool ok = m == n && src.m == src.n && m == src.m;
  ZV_ASSERT_TEXT(ok, "m == n && src.m == src.n && m == src.m");
  if (!ok) return -1;
  // Computing into a temporary lets src be this matrix and leaves the target unchanged on failure.
  Matrix res(n, n);
  const int64_t rc = src.PseudoInverse(res, t);
  if (rc < 0) return -1;
  std::memcpy(data, res.data, sizeof(double) * count);
  return rc;
}

int64_t Matrix::PseudoInverseParts(const Matrix& src, Matrix& U, Matrix& V, Matrix& D, Matrix& Dinv, double t) {
  const bool ok = m == n && src.m == src.n && m == src.m;
  ZV_ASSERT_TEXT(ok, "m == n && src.m == src.n && m == src.m");
  if (!ok) return -1;
  U.Resize(n, n);
  V.Resize(n, n);
  D.Resize(n, 1);
  Dinv.Resize(n, 1);
  // Fixed forms of another size refuse the resize (reported); write nothing then.
  if (U.count != count || V.count != count || D.count != n || Dinv.count != n) return -1;
  std::memcpy(U.data, src.data, sizeof(double) * count);
  if (SvdDecompose(U.data, V.data, n, n, D.data) != -1) {
    // A failed decomposition leaves the identity as the result, whereas the shape checks above
    // return without changing this matrix.
    SetIdentity();
    return -1;
  }
  // D keeps the singular values while Dinv is turned into their reciprocals.
  std::memcpy(Dinv.data, D.data, sizeof(double) * n);
  const int64_t zeroed = Dinv.InvertSingular(t);
  // Scales column j of V by Dinv[j], so V comes back as V * diag(Dinv) and no longer as the
  // orthogonal factor; MulABt then completes the product with U^T.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) V.data[i * n + j] *= Dinv.data[j];
  MulABt(V, U);
  return zeroed;
}

// Treats every stored element as a singular value, whatever the shape.
int64_t Matrix::InvertSingular(double t) { return InvertValues(data, count, t); }

int64_t Matrix::Rank(double t) const {
  ZV_ASSERT_TEXT(m >= n, "m >= n");
  if (m < n) return 0;
  if (n == 0) return 0;
  Scratch block(m * n + n * n + n);
  double* ucol = block.get();
  double* vcol = ucol + m * n;
  double* w = vcol + n * n;
  if (DecomposeToColumns(data, m, n, ucol, vcol, w, nullptr) != -1) return 0;
  // For singular values (3, 1, 1e-12) and t = 1e-9 one value is zeroed and the rank is 2.
  return n - InvertValues(w, n, t);
}

bool SolveSmallSystem(double* A, double* x, int32_t n) {
  for (int32_t c = 0; c < n; ++c) {
    int32_t p = c;
    for (int32_t r = c + 1; r < n; ++r)
      if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c])) p = r;
    // Written as a negated comparison so that a NaN pivot is rejected along with a zero one.
    if (!(std::fabs(A[p * n + c]) > 0.0)) return false;
    if (p != c) {
      for (int32_t k = 0; k < n; ++k) std::swap(A[p * n + k], A[c * n + k]);
      // The right-hand side must follow the row exchange. With rows (0, 2), (4, 2) and x = (4,
      // 10), the swap gives x = (10, 4), and back substitution yields x = (1.5, 2).
      std::swap(x[p], x[c]);
    }
    for (int32_t r = c + 1; r < n; ++r) {
      const double f = A[r * n + c] / A[c * n + c];
      for (int32_t k = c; k < n; ++k) A[r * n + k] -= f * A[c * n + k];
      x[r] -= f * x[c];
    }
  }
  // Runs from the last row up, since each unknown needs those after it. A false return here leaves
  // A and x partly overwritten.
  for (int32_t c = n - 1; c >= 0; --c) {
    for (int32_t k = c + 1; k < n; ++k) x[c] -= A[c * n + k] * x[k];
    x[c] /= A[c * n + c];
    if (!std::isfinite(x[c])) return false;
  }
  return true;
}

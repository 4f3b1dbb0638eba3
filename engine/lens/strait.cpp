/*
 * Measures how far the image points of straight edges stray from their planes under the current
 * lens. Points gather on the last line; FitLine turns them into rays, fits a plane and searches it
 * for the spot nearest each point, adding up squared distances. ErrorRms spreads the lines over
 * the worker pool, while LineErr fits a single line on the calling thread. Both take StraitWork
 * scratch by worker number, so GrowWork has to cover the pool before a parallel run starts.
 */
#include "lens/strait.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

#include "foundation/parallel.h"
#include "lens/groovy.h"
#include "numeric/matrix.h"

namespace {

void Normalise(double v[3]) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

// Fits the lines of one chunk with the worker's scratch.
class StraitRMSTask : public ParallelTask {
 public:
  explicit StraitRMSTask(Strait& s) : s_(s) {}
  void Run(int first, int count, int worker) override {
    StraitWork& w = *s_.work[static_cast<size_t>(worker)];
    // Each line writes only its own slots of lineErr and lineDof, and the scratch belongs to one
    // worker, so no lock is needed.
    for (int i = first; i < first + count; ++i)
      s_.lineErr.data()[i] = s_.FitLine(*s_.lines[static_cast<size_t>(i)], w, s_.lineDof.data()[i]);
  }

 private:
  Strait& s_;
};

}  // namespace

StraitAligned::~StraitAligned() { ::operator delete[](p_, std::align_val_t{64}); }

void StraitAligned::Grow(size_t n) {
  if (n <= n_) return;
  // Allocated before the old block is freed, so a throwing allocation leaves the object intact.
  // Old values are not carried over.
  double* q = static_cast<double*>(::operator new[](n * sizeof(double), std::align_val_t{64}));
  ::operator delete[](p_, std::align_val_t{64});
  p_ = q;
  n_ = n;
}

StraitClose::StraitClose(Strait* s) : solver(s) { Init(1); }

double StraitClose::Evaluate() {
  // e1 and e2 are perpendicular unit vectors in the plane, so q is a unit ray; angle 0 is the
  // point's own ray dropped onto the plane.
  const double c = std::cos(p[0]), s = std::sin(p[0]);
  const double q[3] = {c * e1[0] + s * e2[0], c * e1[1] + s * e2[1], c * e1[2] + s * e2[2]};
  const Point img = solver->RayPoint(q);
  const double dx = img.x - target.x, dy = (img.y - target.y) * solver->invAspect;
  return dx * dx + dy * dy;
}

// At least one scratch is made even without workers, because LineErr and the run without a pool
// use work[0].
Strait::Strait() { GrowWork(static_cast<size_t>(std::max(1, ParallelWorkerCount()))); }

Strait::~Strait() = default;

void Strait::GrowWork(size_t workers) {
  while (work.size() < workers) {
    auto w = std::make_unique<StraitWork>();
    w->close = std::make_unique<StraitClose>(this);
    work.push_back(std::move(w));
  }
}

ParallelTaskPool* Strait::Pool() const { return pool ? pool : ParallelPool(); }

void Strait::AddLine() {
  auto l = std::make_unique<StraitLine>();
  l->solver = this;
  lines.push_back(std::move(l));
}

bool Strait::AddPoint(double x, double y) {
  if (lines.empty()) return false;
  lines.back()->points.emplace_back(x, y);
  return true;
}

void Strait::CullLine() {
  if (!lines.empty() && lines.back()->points.size() <= 2) lines.pop_back();
}

void Strait::PointRay(const Point& p, double ray[3]) const { ImageToLensRay(p.x, p.y, ray); }

Point Strait::RayPoint(const double q[3]) const {
  double out[2];
  LensRayToImage(q, out, nullptr);
  return Point(out[0], out[1]);
}

double Strait::FitLine(const StraitLine& line, StraitWork& w, double& dof) {
  const size_t n = line.points.size();
  if (n <= 2 || !model) return 0.0;
  if (w.rays.size() < 3 * n) {
    w.rays.resize(3 * n);
    w.copy.resize(3 * n);
    w.rayList.resize(n);
  }
  for (size_t i = 0; i < n; ++i) {
    double* r = &w.rays[3 * i];
    PointRay(line.points[i], r);
    w.rayList[i] = Vector(r[0], r[1], r[2]);
  }
  // The scratch may be longer than this line needs, so only the first 3n values are current. The
  // copy is taken because the decomposition overwrites its input.
  std::copy(w.rays.begin(), w.rays.begin() + static_cast<std::ptrdiff_t>(3 * n), w.copy.begin());
  if (SvdDecompose(w.copy.data(), w.v, static_cast<int64_t>(n), 3, w.sv) != -1) return 0.0;
  // The normal is the column of the smallest singular value; without a finite
  // one below 1e30 the line has no plane and counts nothing.
  double least = 1e30;
  int best = -1;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(w.sv[k])) return 0.0;
    if (w.sv[k] < least) {
      least = w.sv[k];
      best = k;
    }
  }
  if (best < 0) return 0.0;
  // v is stored by rows, so column 2, for example, is v[2], v[5] and v[8].
  for (int i = 0; i < 3; ++i) w.normal[i] = w.v[3 * i + best];
  Normalise(w.normal);
  const double* N = w.normal;
  StraitClose& close = *w.close;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const Vector& r = w.rayList[i];
    // Taking out the part along N leaves the ray's direction within the plane. With N = (0, 0, 1)
    // and r = (0.6, 0, 0.8), nr is 0.8, e1 becomes (1, 0, 0) and e2 (0, -1, 0).
    const double nr = N[0] * r.x + N[1] * r.y + N[2] * r.z;
    close.e1[0] = r.x - nr * N[0];
    close.e1[1] = r.y - nr * N[1];
    close.e1[2] = r.z - nr * N[2];
    Normalise(close.e1);
    close.e2[0] = close.e1[1] * N[2] - close.e1[2] * N[1];
    close.e2[1] = close.e1[2] * N[0] - close.e1[0] * N[2];
    close.e2[2] = close.e1[0] * N[1] - close.e1[1] * N[0];
    Normalise(close.e2);
    close.target = line.points[i];
    // The scratch still holds the previous point's angle; each search starts afresh from the
    // projected ray.
    close.p[0] = 0.0;
    close.Minimize();
    sum += close.Evaluate();
  }
  // A plane through the camera has two free angles, so a line of 5 points adds 3. The early
  // returns leave dof untouched.
  dof += static_cast<double>(n) - 2.0;
  return sum;
}

double Strait::LineErr(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(lines.size())) return -1.0;
  double d = 0.0;
  // Borrows worker 0's scratch, so this must not overlap a running ErrorRms.
  const double e = FitLine(*lines[static_cast<size_t>(index)], *work[0], d);
  return d != 0.0 ? std::sqrt(e / d) : 0.0;
}

double Strait::ErrorRms() {
  const size_t n = lines.size();
  if (n == 0 || !model) return 0.0;
  lineErr.Grow(n);
  lineDof.Grow(n);
  std::fill(lineErr.data(), lineErr.data() + n, 0.0);
  // FitLine adds to its dof argument, and Grow leaves old or unset values behind, so the slots
  // must start at zero.
  std::fill(lineDof.data(), lineDof.data() + n, 0.0);
  StraitRMSTask task(*this);
  ParallelTaskPool* p = Pool();
  if (p) {
    // Done before the run: growing the vector while workers index it could move its storage.
    GrowWork(static_cast<size_t>(p->Workers()));
    p->Run(task, 0, static_cast<int>(n), 1);
  } else {
    task.Run(0, static_cast<int>(n), 0);
  }
  const double e = HalvingSum(lineErr.data(), static_cast<int64_t>(n));
  const double d = HalvingSum(lineDof.data(), static_cast<int64_t>(n));
  if (d == 0.0) return 0.0;
  // Distances are in half image widths: an RMS of 0.01 on an image 1920 wide gives 9.6 pixels.
  return std::sqrt(e / d) * (imageWidth * 0.5);
}

// True means the call was taken, even when it only reported an error; an unknown name or argument
// count gives false.
bool Strait::CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                      int32_t line, KdvHold& result) {
  const std::string_view n(name ? name : "");
  if (n == "AddPoint" && argc == 1 && args[0] && std::string_view(args[0]->TypeName()) == "Point") {
    double x = 0.0, y = 0.0;
    KdvPointOf(args[0], x, y);
    AddPoint(x, y);
    return true;
  }
  if (n == "AddLine" && argc == 0) {
    AddLine();
    return true;
  }
  if (n == "CullLine" && argc == 0) {
    CullLine();
    return true;
  }
  if (n == "LineErr" && argc == 1) {
    if (!model) {
      KdvRuntimeError(interp, line, "No lens type: call SetLensType first");
      return true;
    }
    // Not a number, or past any line count, is outside the lines.
    const double r = std::nearbyint(args[0] ? args[0]->ToDouble() : 0.0);
    const int64_t i = r >= 0.0 && r < 9.0e15 ? static_cast<int64_t>(r) : -1;
    result = NewDoubleThing(interp, LineErr(i), line);
    return true;
  }
  return false;
}

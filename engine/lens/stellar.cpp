/*
 * Solves the rotation of a camera that turns on the spot, from 2D trackers. Setup chooses a target
 * frame and divides the frames up to it into hops; ErrorRms solves one rotation per hop in
 * parallel and answers the rms error; ChainPath multiplies the hop rotations into frame
 * orientations, which WritePath and SaveDirections then read. When goes360 is set, the target
 * frame is taken to see the start of the shot again: FindLoop and Match find and pair it, and
 * CloseJourney adds the error of closing the loop. Workers share the solver, but each uses its own
 * StellarWork.
 */
#include "lens/stellar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/parallel.h"
#include "lens/groovy.h"

namespace {

// The product is built in a local array, so out may be the same array as a or b; CloseJourney and
// ChainPath multiply in place this way.
void Mul3(const double* a, const double* b, double* out) {  // out = a * b, row-major 3x3
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  std::memcpy(out, r, sizeof r);
}

// Solves entries of the solve list. Every hop is its own object and the scratch is picked by
// worker number, so hops can run side by side.
class HopTask : public ParallelTask {
 public:
  explicit HopTask(Stellar& s) : s_(s) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      StellarHop& h = *s_.SolveList()[static_cast<size_t>(i)];
      h.err = s_.SolveHop(s_.work[static_cast<size_t>(worker)], h.f0, h.f1, h.rotation, false, h.count);
    }
  }

 private:
  Stellar& s_;
};

// Closes whole journeys. It reads the hop rotations, so HopTask has to be finished before it
// starts.
class JourneyTask : public ParallelTask {
 public:
  explicit JourneyTask(Stellar& s) : s_(s) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i)
      s_.CloseJourney(*s_.journeys[static_cast<size_t>(i)], s_.work[static_cast<size_t>(worker)]);
  }

 private:
  Stellar& s_;
};

// Best frame one worker has seen so far, with that worker's own blip map to draw candidates into;
// frame -1 means none yet.
struct LoopBest {
  int32_t frame = -1;
  double diff = 1e10;
  std::unique_ptr<StellarLoopMap> map;
};

// Compares candidate frames with the reference map. The reference is only read, and results go to
// the worker's own slot; FindLoop merges the slots afterwards.
class LoopTask : public ParallelTask {
 public:
  LoopTask(Stellar& s, StellarLoopMap& ref, int32_t first, std::vector<LoopBest>& best)
      : s_(s), ref_(ref), first_(first), best_(best) {}
  void Run(int first, int count, int worker) override {
    LoopBest& b = best_[static_cast<size_t>(worker)];
    for (int i = first; i < first + count; ++i) {
      // Task indices start at 0 for the first candidate: with first_ = 50, index 3 is frame 53.
      const int32_t f = first_ + i;
      b.map->Fill(f);
      const double d = b.map->Difference(ref_);
      // Equal differences go to the earlier frame, whichever worker saw it.
      if (d < b.diff || (d == b.diff && b.frame >= 0 && f < b.frame)) {
        b.diff = d;
        b.frame = f;
      }
    }
  }

 private:
  Stellar& s_;
  StellarLoopMap& ref_;
  int32_t first_;
  std::vector<LoopBest>& best_;
};

}  // namespace

// ---- trackers, scratch, maps ------------------------------------------------

void StellarTracker::RemoveRolling(double fraction) {
  GroovyTracker g;
  g.frames = frames;
  // The arrays are lent to the helper by swapping, which avoids copying them; the second pair of
  // swaps must follow the call, or the tracker is left without its data.
  g.valid.swap(valid);
  g.pos.swap(pos);
  g.RemoveRolling(fraction);
  g.valid.swap(valid);
  g.pos.swap(pos);
}

// The matrices get at least three rows even for fewer trackers, while capacity keeps the number
// asked for. The ray buffers hold three doubles a row, so SolveHop must stop at capacity rows.
StellarWork::StellarWork(int32_t rows)
    : capacity(rows),
      a(std::max(rows, 3), 3),
      bx(std::max(rows, 3), 1),
      by(std::max(rows, 3), 1),
      bz(std::max(rows, 3), 1),
      x(3, 1),
      y(3, 1),
      z(3, 1),
      d(3, 1),
      rays0(3 * static_cast<size_t>(std::max(rows, 0))),
      rays1(3 * static_cast<size_t>(std::max(rows, 0))) {}

// The buffers come from std::aligned_alloc, so they must go back through std::free and not delete.
void StellarLoopMap::Free::operator()(void* p) const { std::free(p); }

// Both sizes are raised to at least 2, because Fill spreads a blip over a cell and its right and
// lower neighbours.
StellarLoopMap::StellarLoopMap(Stellar& s, int32_t c, int32_t r)
    : solver(s), cols(std::max(c, 2)), rows(std::max(r, 2)) {
  // Rows are padded to a multiple of 16 floats, which is 64 bytes, so every row starts aligned: 50
  // columns give a stride of 64.
  stride = (cols + 15) / 16 * 16;
  lastCol = cols - 1;
  lastRow = rows - 1;
  const size_t cells = static_cast<size_t>(stride) * rows;
  // The byte count is rounded up to a multiple of 64, as aligned_alloc expects for this alignment.
  grid_.reset(static_cast<float*>(std::aligned_alloc(64, (cells * sizeof(float) + 63) / 64 * 64)));
  colSums_.reset(static_cast<double*>(std::aligned_alloc(64, (stride * sizeof(double) + 63) / 64 * 64)));
  std::memset(grid_.get(), 0, cells * sizeof(float));
}

// Draws the blips of frame f, counted from the start of the shot, into the grid with bilinear
// weights, so a small shift of a blip changes the map gradually.
void StellarLoopMap::Fill(int32_t f) {
  float* g = grid_.get();
  // Cleared before the early returns, so a reused map never keeps the blips of the previous frame.
  std::memset(g, 0, static_cast<size_t>(stride) * rows * sizeof(float));
  StellarScene* scene = solver.Scene();
  if (!scene) return;
  const float* uv = nullptr;
  int32_t step = 0;
  const int32_t n = scene->Blips(solver.firstFrame + f, uv, step);
  if (n <= 0 || !uv) return;
  // The step between blips is in bytes and may skip other data; memcpy reads the floats without
  // assuming their alignment.
  const char* p = reinterpret_cast<const char*>(uv);
  for (int32_t i = 0; i < n; ++i, p += step) {
    float u, v;
    std::memcpy(&u, p, sizeof u);
    std::memcpy(&v, p + sizeof u, sizeof v);
    // A NaN or infinity would pass into the weights, or into the conversion to an integer cell,
    // which is undefined for such values.
    if (!std::isfinite(u) || !std::isfinite(v)) continue;
    // Finds the lower cell and the fraction towards the next one. With 5 columns, u = 0.25 gives x
    // = 0.625 * 4 = 2.5, so c = 2 and fx = 0.5. Positions beyond an edge are clamped to it: at u =
    // 1, c = 3 and fx = 1 put the whole weight in column 4 and keep c + 1 inside the row.
    auto cell = [](double x, int32_t last, int32_t count, int32_t& c, float& fx) {
      if (x < 0.0) {
        c = 0;
        fx = 0.0f;
      } else if (x >= last) {
        c = count - 2;
        fx = 1.0f;
      } else {
        c = static_cast<int32_t>(std::floor(x));
        fx = static_cast<float>(x - c);
      }
    };
    int32_t c, r;
    float fx, fy;
    cell((u * 0.5 + 0.5) * lastCol, lastCol, cols, c, fx);
    cell((v * 0.5 + 0.5) * lastRow, lastRow, rows, r, fy);
    float* row0 = g + static_cast<size_t>(r) * stride + c;
    float* row1 = row0 + stride;
    // The four weights add up to 1, so each finite blip counts the same wherever it falls.
    row0[0] += (1.0f - fx) * (1.0f - fy);
    row0[1] += fx * (1.0f - fy);
    row1[0] += (1.0f - fx) * fy;
    row1[1] += fx * fy;
  }
}

// Sum of absolute cell differences, gathered by column first. The column sums are scratch of this
// map, so two threads must not call it on the same object; o is only read and must have the same
// number of columns and rows.
double StellarLoopMap::Difference(const StellarLoopMap& o) {
  double* sums = colSums_.get();
  std::fill(sums, sums + stride, 0.0);
  const float* a = grid_.get();
  const float* b = o.grid_.get();
  for (int32_t r = 0; r < rows; ++r) {
    const float* ar = a + static_cast<size_t>(r) * stride;
    const float* br = b + static_cast<size_t>(r) * o.stride;
    for (int32_t k = 0; k < cols; ++k) sums[k] += std::fabs(ar[k] - br[k]);
  }
  double d = 0.0;
  for (int32_t k = 0; k < cols; ++k) d += sums[k];
  return d;
}

// ---- the solver -------------------------------------------------------------

Stellar::Stellar(int32_t frames, int32_t first, StellarScene* scene, ParallelTaskPool* pool)
    : frameCount(std::max(frames, 0)), scene_(scene), pool_(pool) {
  // Frames inside the solver count from 0; firstFrame is added wherever the scene is asked or told
  // about a frame.
  firstFrame = first;
  trackerCount = scene ? std::max(scene->TrackerCount(), 0) : 0;
  for (int32_t i = 0; i < trackerCount; ++i) {
    auto t = std::make_unique<StellarTracker>();
    t->solver = this;
    t->tracker = scene->TrackerRow(i);
    t->frames = frameCount;
    t->valid.assign(static_cast<size_t>(frameCount), 0);
    t->pos.assign(2 * static_cast<size_t>(frameCount), 0.0);
    t->link = scene->TrackerLink(i);
    for (int32_t j = 0; j < frameCount; ++j) {
      double x, y;
      if (scene->TrackedAt(i, firstFrame + j, x, y)) {
        t->valid[j] = 1;
        t->pos[2 * static_cast<size_t>(j)] = x;
        t->pos[2 * static_cast<size_t>(j) + 1] = y;
      }
    }
    trackers.push_back(std::move(t));
  }
  // Needs the complete tracker list, since a link may name a tracker that comes later.
  PairLinkedTrackers();
  EnsureWork();
  hasOrientation.assign(static_cast<size_t>(frameCount), 0);
  orientation.assign(static_cast<size_t>(frameCount), Transform());
  // Quarter turn about the x axis. It is applied only when results go out in WritePath and
  // WriteTrackers; the stored orientations and directions stay unturned.
  const double c = std::cos(1.5707963267948966), s = std::sin(1.5707963267948966);
  sceneTurn.m[1][1] = c;
  sceneTurn.m[1][2] = s;
  sceneTurn.m[2][1] = -s;
  sceneTurn.m[2][2] = c;
}

Stellar::~Stellar() = default;

int32_t Stellar::Workers() const {
  return pool_ ? pool_->Workers() : std::max(ParallelWorkerCount(), 1);
}

// Only ever adds scratch. ErrorRms calls it again before starting tasks, because the list must not
// grow while workers hold references into it, and the worker count may have risen.
void Stellar::EnsureWork() {
  while (static_cast<int32_t>(work.size()) < Workers()) work.emplace_back(trackerCount);
}

// Hands out indices one at a time. Without any worker threads the task runs inline as worker 0,
// which is why Workers answers at least 1 in that case.
void Stellar::RunTask(ParallelTask& task, int32_t count) const {
  if (count <= 0) return;
  if (pool_)
    pool_->Run(task, 0, count, 1);
  else if (ParallelWorkerCount() > 0)
    RunParallel(task, 0, count, 1);
  else
    task.Run(0, count, 0);
}

// Turns links, which name tracker rows, into partner indices on both sides, then guesses the
// target frame as the one where the partners lie closest to where their trackers were in frame 0.
void Stellar::PairLinkedTrackers() {
  bool paired = false;
  for (auto& t : trackers) {
    if (t->link < 0) continue;
    for (int32_t k = 0; k < trackerCount; ++k)
      if (trackers[k]->tracker == t->link) {
        t->partner = k;
        trackers[k]->partner = static_cast<int32_t>(&t - trackers.data());
        paired = true;
      }
  }
  if (!paired) return;
  double best = 1e10;
  // Searches only the second half of the shot, where a full turn may come round to the start.
  for (int32_t f = frameCount / 2; f < frameCount; ++f) {
    double sum = 0.0;
    int32_t terms = 0;
    for (const auto& t : trackers) {
      if (t->partner < 0 || !t->ValidAt(0)) continue;
      const StellarTracker& p = *trackers[t->partner];
      if (!p.ValidAt(f)) continue;
      sum += std::hypot(t->X(0) - p.X(f), t->Y(0) - p.Y(f));
      ++terms;
    }
    // A frame without any usable pair has sum 0 and would win without the terms test. The strict
    // comparison keeps the earliest of equal frames.
    if (terms > 0 && sum < best) {
      best = sum;
      targetframe = f;
    }
  }
}

void Stellar::GetTrackers(std::vector<int32_t>& out) const {
  out.clear();
  out.reserve(trackers.size());
  for (const auto& t : trackers) out.push_back(t->tracker);
}

void Stellar::Ray(double x, double y, double out[3]) const { ImageToLensRay(x, y, out); }

// ---- journeys -----------------------------------------------------------------

void Stellar::Setup() {
  // The order matters here: Match needs a target frame, and BuildJourney ends its hops at it. A
  // failure adds to message and returns before any journey is built.
  if (goes360) {
    if (targetframe < 0) {
      targetframe = FindLoop();
      if (targetframe < 0) {
        message += "Blips are required!";
        return;
      }
    }
    if (targetframe >= frameCount) {
      message += "The target frame is outside the shot. ";
      return;
    }
    if (Match(targetframe, 0) < 3) {
      message += "Not enough links. ";
      return;
    }
  } else {
    // Without a loop the path simply runs to the last frame.
    targetframe = frameCount - 1;
  }
  BuildJourney();
  if (!journeys.empty()) {
    // A maxalternate of 5 gives h = 2 and the shifts -2, -1, 1 and 2; 4 gives the same. The
    // reference stays valid while journeys grows, because the vector holds pointers and the
    // journey itself does not move.
    const int32_t h = maxalternate >> 1;
    const StellarJourney& first = *journeys.front();
    for (int32_t s = -h; s <= h; ++s)
      if (s != 0) AddAlternateJourney(first, s);
  }
  // A flat list of the hops of all journeys, so HopTask can reach each by one index.
  solveList_.clear();
  for (const auto& j : journeys)
    for (const auto& h : j->hops) {
      hops.push_back(h.get());
      solveList_.push_back(h.get());
    }
}

// Builds hops greedily: each reaches as far as enough of the trackers seen at its start are still
// seen. If the target lies outside the shot, as with no frames at all, a journey without hops is
// stored.
void Stellar::BuildJourney() {
  auto j = std::make_unique<StellarJourney>();
  const int32_t T = targetframe;
  if (T >= 0 && T < frameCount) {
    int32_t start = 0;
    for (;;) {
      int32_t v = 0;
      for (const auto& t : trackers) v += t->valid[start];
      // With 20 trackers at the start and rolloff 0.7, k is 14, so the hop ends just before the
      // first frame that shares only 13.
      const int32_t k = QyRoundInt(v * rolloff);
      int32_t e = start;
      if (start + 1 <= T) {
        // A hop advances by at least one frame even when too few trackers are shared; otherwise
        // the loop would never reach T.
        e = start + 1;
        for (int32_t f = start + 1; f <= T; ++f) {
          int32_t shared = 0;
          for (const auto& t : trackers) shared += t->valid[start] && t->valid[f];
          if (shared < k) break;
          e = f;
        }
      }
      auto h = std::make_unique<StellarHop>();
      h->f0 = start;
      h->f1 = e;
      j->hops.push_back(std::move(h));
      if (e == T) break;
      start = e;
    }
    const size_t n = j->hops.size();
    if (n >= 2) {
      StellarHop& P = *j->hops[n - 2];
      StellarHop& L = *j->hops[n - 1];
      // The last hop may be a short remainder, so the boundary moves back to the middle of the
      // last two: 0 to 40 and 40 to 44 become 0 to 22 and 22 to 44. It never moves forward.
      const int32_t sum = P.f0 + L.f1;
      const int32_t m = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
      if (L.f1 - P.f0 > 2 && m < P.f1) {
        P.f1 = m;
        L.f0 = m;
      }
    }
  }
  journeys.push_back(std::move(j));
}

// Copies a journey with its inner boundaries moved by s while both ends stay put: 0-22-44 with s =
// 1 becomes 0-23-44. Answers false and adds nothing if a boundary would leave the range.
bool Stellar::AddAlternateJourney(const StellarJourney& src, int32_t s) {
  const size_t n = src.hops.size();
  // Every moved boundary must stay inside the journey's frames.
  for (size_t i = 0; i + 1 < n; ++i) {
    // Added in 64 bits so that a large shift cannot overflow before the test.
    const int64_t b = static_cast<int64_t>(src.hops[i]->f1) + s;
    if (b < 0 || b > targetframe || b >= frameCount) return false;
  }
  auto j = std::make_unique<StellarJourney>();
  for (size_t i = 0; i < n; ++i) {
    auto h = std::make_unique<StellarHop>();
    h->f0 = i == 0 ? src.hops[i]->f0 : src.hops[i]->f0 + s;
    h->f1 = i + 1 == n ? src.hops[i]->f1 : src.hops[i]->f1 + s;
    j->hops.push_back(std::move(h));
  }
  journeys.push_back(std::move(j));
  return true;
}

// Finds the rotation that carries the lens rays of frame a onto those of frame b, by a
// least-squares 3x3 fit followed by an SVD. Answers the sum of squared ray differences and sets
// count to the trackers used; on failure it answers 4.0 and leaves m and count as they were.
double Stellar::SolveHop(StellarWork& w, int32_t a, int32_t b, Matrix& m, bool usePartner,
                         double& count) const {
  if (!model || a < 0 || b < 0 || a >= frameCount || b >= frameCount) return 4.0;
  int32_t rows = 0;
  for (const auto& r : trackers) {
    const StellarTracker* s = r.get();
    // With usePartner the second ray comes from the paired tracker, so a point tracked twice can
    // link the end of a loop to its start.
    if (usePartner && r->partner >= 0) s = trackers[static_cast<size_t>(r->partner)].get();
    if (!r->ValidAt(a) || !s->ValidAt(b) || rows >= w.capacity) continue;
    Ray(r->X(a), r->Y(a), &w.rays0[3 * static_cast<size_t>(rows)]);
    Ray(s->X(b), s->Y(b), &w.rays1[3 * static_cast<size_t>(rows)]);
    ++rows;
  }
  // Each axis has three unknowns, so fewer than three rays cannot settle them.
  if (rows < 3) return 4.0;
  w.a.Resize(rows, 3);
  w.bx.Resize(rows, 1);
  w.by.Resize(rows, 1);
  w.bz.Resize(rows, 1);
  for (int32_t i = 0; i < rows; ++i) {
    const double* d0 = &w.rays0[3 * static_cast<size_t>(i)];
    const double* d1 = &w.rays1[3 * static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) w.a(i, k) = d0[k];
    w.bx[i] = d1[0];
    w.by[i] = d1[1];
    w.bz[i] = d1[2];
  }
  // One fit for each coordinate of the second ray; each solution becomes one row of n.
  if (w.a.SolveLeastSquaresPlain(w.x, w.bx, -1e-6) < 0 || w.a.SolveLeastSquaresPlain(w.y, w.by, -1e-6) < 0 ||
      w.a.SolveLeastSquaresPlain(w.z, w.bz, -1e-6) < 0)
    return 4.0;
  for (int k = 0; k < 3; ++k) {
    w.n(0, k) = w.x[k];
    w.n(1, k) = w.y[k];
    w.n(2, k) = w.z[k];
  }
  // A result of -1 is the success case here. The fit n may also scale or shear; multiplying U by V
  // transposed leaves out the singular values and gives the closest orthogonal matrix, so a fit of
  // 1.02 times a rotation yields the rotation itself.
  if (w.n.Svd(w.u, w.v, w.d) != -1) return 4.0;
  Matrix3x3 r;
  r.MulABt(w.u, w.v);
  // Checked before m is written, so a bad result does not reach the caller's matrix.
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(r[k])) return 4.0;
  for (int k = 0; k < 9; ++k) m[k] = r[k];
  // The error is measured with the final r, not with the looser fit n.
  double sum = 0.0;
  for (int32_t i = 0; i < rows; ++i) {
    const double* d0 = &w.rays0[3 * static_cast<size_t>(i)];
    const double* d1 = &w.rays1[3 * static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      const double e = d1[k] - (r[3 * k] * d0[0] + r[3 * k + 1] * d0[1] + r[3 * k + 2] * d0[2]);
      sum += e * e;
    }
  }
  count = rows;
  return sum;
}

// Follows the hops from frame 0 to the target, then the closing rotation back to frame 0, and
// charges whatever turn is left over.
void Stellar::CloseJourney(StellarJourney& j, StellarWork& w) const {
  double c[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Later hops multiply from the left, so c carries rays of frame 0 to the target frame.
  for (const auto& h : j.hops) Mul3(h->rotation.data, c, c);
  j.closure.SetIdentity();
  // This assigns the error instead of adding to it, so it must run before ErrorRms adds the hop
  // errors. The identity set above remains if the solve fails.
  j.err = SolveHop(w, targetframe, 0, j.closure, true, j.count);
  double x[9];
  Mul3(j.closure.data, c, x);
  // For a closed loop x is the identity and all three angles are 0. A leftover turn of 0.1 radians
  // about one axis costs weight360 * 0.01.
  const double a0 = std::atan2(-x[5], x[8]);
  const double a1 = std::atan2(x[2], std::sqrt(x[0] * x[0] + x[1] * x[1]));
  const double a2 = std::atan2(-x[1], x[0]);
  j.err += weight360 * (a0 * a0 + a1 * a1 + a2 * a2);
  j.count += 1.0;
}

// Solves all hops with the current lens, closes the loops if there are any, and pools the errors
// of all journeys into one rms value. Without frames, hops or a lens model it answers 0.
double Stellar::ErrorRms() {
  if (frameCount == 0 || journeys.empty() || hops.empty() || !model) return 0.0;
  EnsureWork();
  for (auto& j : journeys) {
    j->err = 0.0;
    j->count = 0.0;
  }
  HopTask hopTask(*this);
  RunTask(hopTask, static_cast<int32_t>(solveList_.size()));
  if (goes360) {
    JourneyTask closeTask(*this);
    RunTask(closeTask, static_cast<int32_t>(journeys.size()));
  }
  double e = 0.0, n = 0.0;
  // Summed on the calling thread in a fixed order, so the total does not depend on how the hops
  // were shared out.
  for (auto& j : journeys) {
    for (const auto& h : j->hops) {
      j->err += h->err;
      j->count += h->count;
    }
    e += j->err;
    n += j->count;
  }
  // For small errors the ray difference is an angle in radians; dividing by 2 pi makes it a
  // fraction of a full turn. An rms of 0.01 at width 2000 gives about 3.18.
  return imageWidth * std::sqrt(e / n) * 0.15915494309189535;
}

// ---- results --------------------------------------------------------------------

void Stellar::SetFrameOrientation(int32_t f, const Matrix& r) {
  if (f < 0 || f >= frameCount) return;
  Transform& o = orientation[static_cast<size_t>(f)];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) o.m[i][k] = r[3 * i + k];
  Transform a;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) a.m[i][k] = aim[3 * i + k];
  // The aim turns the whole path at once; it is multiplied in here, so the hop rotations stay free
  // of it.
  o = a * o;
  hasOrientation[static_cast<size_t>(f)] = 1;
}

// Multiplies the hop rotations up from the identity at frame 0 and stores an orientation at each
// hop end. Alternate journeys add frames between: 0-22-44 and 0-23-44 give 0, 22, 23 and 44, where
// frame 44 keeps the value of the journey stored last.
void Stellar::ChainPath() {
  Matrix3x3 id;
  id.SetIdentity();
  SetFrameOrientation(0, id);
  for (const auto& j : journeys) {
    Matrix3x3 c;
    c.SetIdentity();
    for (const auto& h : j->hops) {
      Mul3(h->rotation.data, c.data, c.data);
      SetFrameOrientation(h->f1, c);
    }
  }
}

void Stellar::WritePath() {
  if (!scene_) return;
  double p[3] = {0, 0, 0};
  // One position serves the whole path, since only rotation is solved.
  scene_->SeedPosition(firstFrame, p);
  std::vector<int32_t> frames;
  std::vector<Transform> poses;
  for (int32_t i = 0; i < frameCount; ++i) {
    // Frames between hop ends have no orientation of their own and are left out; frames and poses
    // stay parallel lists.
    if (!hasOrientation[static_cast<size_t>(i)]) continue;
    Transform& o = orientation[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) o.m[3][k] = p[k];
    frames.push_back(firstFrame + i);
    poses.push_back(o * sceneTurn);
  }
  scene_->WritePath(frames, poses);
}

// Averages the direction of each tracker over the frames that have both a track and an
// orientation, so ChainPath must have run before.
void Stellar::SaveDirections() {
  if (!model) return;
  for (auto& t : trackers) {
    double w[3] = {0, 0, 0};
    int32_t n = 0;
    for (int32_t l = 0; l < frameCount; ++l) {
      if (!t->valid[l] || !hasOrientation[static_cast<size_t>(l)]) continue;
      double r[3];
      ImageToRay(t->X(l), t->Y(l), r);
      const Transform& o = orientation[static_cast<size_t>(l)];
      // Multiplying the ray as a row applies the transpose of the orientation, which undoes the
      // camera's turn and brings rays of different frames into one common space.
      for (int k = 0; k < 3; ++k) w[k] += r[0] * o.m[0][k] + r[1] * o.m[1][k] + r[2] * o.m[2][k];
      ++n;
    }
    if (n == 0) continue;
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Rays that cancel out exactly leave length 0; the sum is then kept as it is to avoid dividing
    // by zero.
    for (int k = 0; k < 3; ++k) t->dir[k] = len != 0.0 ? w[k] / len : w[k];
    t->hasDir = 1;
  }
}

void Stellar::WriteTrackers() {
  if (!scene_) return;
  // A turning camera gives directions but no distances, so the points go on a sphere: with a world
  // size of 1000 they lie 500 from the origin.
  const double r = scene_->WorldSize() * 0.5;
  for (const auto& t : trackers) {
    if (!t->hasDir) continue;
    const Vector p = RotateVector(Vector(t->dir[0] * r, t->dir[1] * r, t->dir[2] * r), sceneTurn);
    const double q[3] = {p.x, p.y, p.z};
    scene_->WriteFarTracker(t->tracker, q);
  }
}

// Changes which tracker frames are valid, so it belongs before Setup, which sizes the hops by
// those flags.
void Stellar::RemoveRolling(double fraction) {
  for (auto& t : trackers) t->RemoveRolling(fraction);
}

// ---- the loop closure -------------------------------------------------------------

int32_t Stellar::FindLoop() {
  // Two cells each way are the least a map can have, and frame 0 needs blips to serve as the
  // reference; otherwise there is no answer and the result is -1.
  if (frameCount <= 0 || !scene_ || mapgx < 2 || mapgy < 2) return -1;
  const float* uv = nullptr;
  int32_t step = 0;
  if (scene_->Blips(firstFrame, uv, step) <= 0) return -1;
  StellarLoopMap ref(*this, mapgx, mapgy);
  ref.Fill(0);
  const int32_t workers = Workers();
  std::vector<LoopBest> best(static_cast<size_t>(workers));
  for (auto& b : best) b.map = std::make_unique<StellarLoopMap>(*this, mapgx, mapgy);
  // Frames close to the start resemble frame 0 without any loop, so only the second half is
  // compared.
  const int32_t first = frameCount / 2;
  LoopTask task(*this, ref, first, best);
  RunTask(task, frameCount - first);
  int32_t frame = -1;
  double diff = 1e10;
  // Uses the same tie rule as LoopTask, so the answer does not depend on which worker saw which
  // frame.
  for (const auto& b : best)
    if (b.frame >= 0 && (b.diff < diff || (b.diff == diff && b.frame < frame))) {
      diff = b.diff;
      frame = b.frame;
    }
  return frame;
}

// Lists the trackers seen in frame f, with positions mapped through affine when one is given. The
// list is sorted by v, which the sliding window in MatchPass relies on; the stable sort keeps
// tracker order for equal v.
StellarMatchList StellarMatchList::Build(const Stellar& s, int32_t f, const StellarAffine* affine,
                                         double range) {
  StellarMatchList l;
  l.frame = f;
  l.range = range;
  for (int32_t i = 0; i < s.trackerCount; ++i) {
    const StellarTracker& t = *s.trackers[static_cast<size_t>(i)];
    if (!t.ValidAt(f)) continue;
    Item it{t.X(f), t.Y(f), i};
    if (affine) affine->Map(t.X(f), t.Y(f), it.u, it.v);
    l.items.push_back(it);
  }
  std::stable_sort(l.items.begin(), l.items.end(), [](const Item& a, const Item& b) { return a.v < b.v; });
  return l;
}

// Fits the map from positions in frame a to the positions in r, using trackers seen in both frames
// or joined by matchPartner. Too few points or a failed solve leave the default map.
StellarAffine Stellar::FitAffine(int32_t a, const StellarMatchList& r) const {
  StellarAffine out;
  std::vector<double> xs, ys, us, vs;
  for (const auto& it : r.items) {
    const StellarTracker& t = *trackers[static_cast<size_t>(it.index)];
    const StellarTracker* q = nullptr;
    if (t.ValidAt(a))
      q = &t;
    else if (t.matchPartner >= 0 && trackers[static_cast<size_t>(t.matchPartner)]->ValidAt(a))
      q = trackers[static_cast<size_t>(t.matchPartner)].get();
    if (!q) continue;
    xs.push_back(q->X(a));
    ys.push_back(q->Y(a));
    us.push_back(it.u);
    vs.push_back(it.v);
  }
  const size_t n = xs.size();
  // One pair can only fix an offset: (0.2, 0.1) going to (0.5, 0.1) sets a[2] to 0.3. Two pairs
  // are too few for six unknowns.
  if (n == 1) {
    out.a[2] = us[0] - xs[0];
    out.a[5] = vs[0] - ys[0];
    return out;
  }
  if (n < 3) return out;
  Matrix A(static_cast<int64_t>(2 * n), 6), b(static_cast<int64_t>(2 * n), 1), x(6, 1);
  for (size_t i = 0; i < n; ++i) {
    // Every pair fills two rows, one for u with unknowns 0 to 2 and one for v with 3 to 5. The
    // cells not set here have to be zero.
    const int64_t r0 = static_cast<int64_t>(2 * i);
    A(r0, 0) = xs[i];
    A(r0, 1) = ys[i];
    A(r0, 2) = 1.0;
    A(r0 + 1, 3) = xs[i];
    A(r0 + 1, 4) = ys[i];
    A(r0 + 1, 5) = 1.0;
    b[r0] = us[i];
    b[r0 + 1] = vs[i];
  }
  if (A.SolveLeastSquaresPlain(x, b, -1e-6) != 0) return out;
  for (int k = 0; k < 6; ++k) out.a[k] = x[k];
  return out;
}

// Pairs trackers of frame a with nearby ones in r, closest first choice, and lets a better
// candidate take over an existing pair. The links count on the returned list covers the pairs made
// in this pass.
StellarMatchList Stellar::MatchPass(int32_t a, StellarMatchList& r, const StellarAffine* affine) {
  StellarMatchList p = StellarMatchList::Build(*this, a, affine, vmatchrng);
  r.lo = r.hi = 0;
  if (p.items.empty()) {
    p.links = 0;
    return p;
  }
  // Where each tracker of P lies after the alignment, for take-overs.
  std::vector<double> mapped(2 * trackers.size(), 0.0);
  for (const auto& it : p.items) {
    StellarTracker& t = *trackers[static_cast<size_t>(it.index)];
    mapped[2 * static_cast<size_t>(it.index)] = it.u;
    mapped[2 * static_cast<size_t>(it.index) + 1] = it.v;
    // A tracker seen in both frames already joins them by itself; -2 keeps it out of the search on
    // both sides.
    if (t.ValidAt(r.frame)) t.matchPartner = -2;
  }
  int32_t links = 0;
  const int32_t rn = static_cast<int32_t>(r.items.size());
  for (const auto& it : p.items) {
    StellarTracker& pt = *trackers[static_cast<size_t>(it.index)];
    if (pt.matchPartner == -2) continue;
    // Both lists are sorted by v, so lo and hi only move forward. The window holds the items of r
    // with v within h of this one.
    const double u = it.u, v = it.v, h = r.range;
    while (r.lo < rn && r.items[static_cast<size_t>(r.lo)].v < v - h) ++r.lo;
    if (r.hi < r.lo) r.hi = r.lo;
    while (r.hi < rn && r.items[static_cast<size_t>(r.hi)].v <= v + h) ++r.hi;
    int32_t best = -1;
    double bestD = 0.0, bestU = 0.0, bestV = 0.0;
    for (int32_t k = r.lo; k < r.hi; ++k) {
      const auto& c = r.items[static_cast<size_t>(k)];
      if (trackers[static_cast<size_t>(c.index)]->matchPartner == -2) continue;
      const double du = std::fabs(u - c.u), dv = std::fabs(v - c.v);
      // The window limits v only, so the u distance is tested here as well.
      if (du > umatchrng || dv > vmatchrng) continue;
      if (best < 0 || du + dv < bestD) {
        best = c.index;
        bestD = du + dv;
        bestU = c.u;
        bestV = c.v;
      }
    }
    if (best < 0) continue;
    StellarTracker& c = *trackers[static_cast<size_t>(best)];
    if (c.matchPartner < 0) {
      pt.matchPartner = best;
      c.matchPartner = it.index;
      ++links;
    } else {
      const int32_t oi = c.matchPartner;
      StellarTracker& o = *trackers[static_cast<size_t>(oi)];
      const double ou = mapped[2 * static_cast<size_t>(oi)], ov = mapped[2 * static_cast<size_t>(oi) + 1];
      // Compares the new distance with that of the current partner: 0.02 against 0.05 takes the
      // pair over, and so does a tie. The old partner is released and not searched again, and
      // links stays the same because one pair replaces another.
      if (bestD <= std::fabs(bestV - ov) + std::fabs(bestU - ou)) {
        o.matchPartner = -1;
        c.matchPartner = -1;
        pt.matchPartner = best;
        c.matchPartner = it.index;
      }
    }
  }
  p.links = links;
  return p;
}

// Pairs trackers of frame a with those of frame b in up to two passes, the last one after an
// affine alignment, and answers the links made in that last pass.
int32_t Stellar::Match(int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= frameCount || b >= frameCount) return 0;
  StellarMatchList r = StellarMatchList::Build(*this, b, nullptr, vmatchrng);
  int32_t shared = 0;
  for (const auto& t : trackers) {
    if (!t->ValidAt(a)) continue;
    if (t->ValidAt(b) ||
        (t->matchPartner >= 0 && trackers[static_cast<size_t>(t->matchPartner)]->ValidAt(b)))
      ++shared;
  }
  StellarAffine aff;
  if (shared > 0) {
    aff = FitAffine(a, r);
  } else {
    // No tracker joins the frames yet, so a first pass without alignment finds rough pairs just
    // for the fit. They are then reset to the known partners, so wrong guesses do not survive.
    MatchPass(a, r, nullptr);
    aff = FitAffine(a, r);
    for (auto& t : trackers) t->matchPartner = t->partner;
  }
  // The members keep the final ranges afterwards, so a later call starts its first pass with them.
  // The list r was built with the earlier range and needs the new one too.
  umatchrng = umatchrngfin;
  vmatchrng = vmatchrngfin;
  r.range = vmatchrng;
  StellarMatchList p = MatchPass(a, r, &aff);
  // Tells the scene about new pairs only, so it must read partner before the next loop overwrites
  // it.
  for (auto& t : trackers) {
    if (t->matchPartner >= 0 && t->ValidAt(a) && t->partner < 0 && scene_)
      scene_->SetLink(t->tracker, trackers[static_cast<size_t>(t->matchPartner)]->tracker);
  }
  for (auto& t : trackers) t->partner = t->matchPartner;
  return p.links;
}

// ---- script interface ---------------------------------------------------------------

namespace {
// Name and member pointer, so that GetAttr and SetAttr work from the same tables and a new setting
// needs one entry.
struct IntAttr {
  const char* name;
  int32_t Stellar::*field;
};
struct DoubleAttr {
  const char* name;
  double Stellar::*field;
};
const IntAttr kIntAttrs[] = {{"goes360", &Stellar::goes360},         {"mapgx", &Stellar::mapgx},
                             {"mapgy", &Stellar::mapgy},             {"maxalternate", &Stellar::maxalternate},
                             {"targetframe", &Stellar::targetframe}};
const DoubleAttr kDoubleAttrs[] = {{"rolloff", &Stellar::rolloff},           {"umatchrng", &Stellar::umatchrng},
                                   {"vmatchrng", &Stellar::vmatchrng},       {"umatchrngfin", &Stellar::umatchrngfin},
                                   {"vmatchrngfin", &Stellar::vmatchrngfin}, {"weight360", &Stellar::weight360}};
}  // namespace

// Integer settings are answered as doubles too; names not in the tables go to the base class.
KdvHold Stellar::GetAttr(KdvInterp* interp, const char* name, int32_t line) {
  const std::string_view n(name ? name : "");
  for (const auto& a : kIntAttrs)
    if (n == a.name) return NewDoubleThing(interp, this->*a.field, line);
  for (const auto& a : kDoubleAttrs)
    if (n == a.name) return NewDoubleThing(interp, this->*a.field, line);
  return QyLensSolver::GetAttr(interp, name, line);
}

// Answers 1 when the value was stored and 0 for a map size below 2. Values of another type than
// Double, and unknown names, are passed to the base class.
int32_t Stellar::SetAttr(const char* name, KdvRef* value) {
  const std::string_view n(name ? name : "");
  if (value && std::string_view(value->TypeName()) == "Double") {
    const double v = value->ToDouble();
    for (const auto& a : kIntAttrs)
      if (n == a.name) {
        const int32_t i = QyRoundInt(v);
        // The blip maps spread each blip over two columns and two rows.
        if ((n == "mapgx" || n == "mapgy") && i < 2) return 0;
        this->*a.field = i;
        return 1;
      }
    for (const auto& a : kDoubleAttrs)
      if (n == a.name) {
        this->*a.field = v;
        return 1;
      }
  }
  return QyLensSolver::SetAttr(name, value);
}

bool Stellar::CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                       int32_t line, KdvHold& result) {
  return CallStellar(interp, name, args, argc, line, result);
}

// Runs a method by name and argument count, and answers false if no pair fits. Methods without an
// answer leave result untouched.
bool Stellar::CallStellar(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                          int32_t line, KdvHold& result) {
  const std::string_view n(name ? name : "");
  // An argument that is null counts as 0.
  auto num = [&](int32_t i) { return args[i] ? args[i]->ToDouble() : 0.0; };
  if (n == "Setup" && argc == 0) {
    Setup();
    // The script gets the text of message, where Setup reports what stopped it.
    result = NewStringThing(interp, message.c_str(), line);
    return true;
  }
  if (n == "RemoveRolling" && argc == 1) {
    RemoveRolling(num(0));
    return true;
  }
  if (n == "SavePath" && argc == 0) {
    // WritePath sends only frames that have an orientation, so the chain comes first.
    ChainPath();
    WritePath();
    return true;
  }
  if (n == "SaveTrk" && argc == 0) {
    // Uses the orientations stored by ChainPath, so SavePath has to be called before this; without
    // them no tracker gets a direction.
    SaveDirections();
    WriteTrackers();
    return true;
  }
  if (n == "FindLoop" && argc == 0) {
    result = NewDoubleThing(interp, FindLoop(), line);
    return true;
  }
  if (n == "Match" && argc == 2) {
    result = NewDoubleThing(interp, Match(QyRoundInt(num(0)), QyRoundInt(num(1))), line);
    return true;
  }
  return false;
}

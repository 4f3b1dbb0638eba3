/*
 * Flags trackers whose motion disagrees with the epipolar geometry of the others. Run samples the
 * shot on a grid of frames and pairs frames that share enough trackers; random groups of k
 * trackers, the kernels, each fit a fundamental matrix that votes on trackers outside the group.
 * Generate queues this work in jobs_, kernels_ and cumulus_, which are linked by index; Flush
 * evaluates it, on the pool if that has workers, adds the outcome to tracks_ and empties all
 * three. A 360 shot repeats the passes for six cube faces. Options must be set before Run, which
 * works once per object.
 */
#include "tracking/erratic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"

#include "numeric/matrix.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoM31 = 1.0 / 2147483648.0;
// Bounds that keep the counts within 32 bits and the kernel fit determined.
constexpr int32_t kMinKernel = 9, kMaxKernel = 64;
constexpr int32_t kMaxKernels = 100000;

// One call adds at most 511 characters, as vsnprintf cuts longer text. The separate declaration
// carries the attribute that lets the compiler check the arguments against the format.
void Append(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& s, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s += buf;
}

int32_t RoundEven(double v) {
  if (!(v == v)) return 0;
  if (v >= INT_MAX) return INT_MAX;
  if (v <= INT_MIN) return INT_MIN;
  return static_cast<int32_t>(std::nearbyint(v));
}

double Percent(double num, double den) { return den != 0 ? 100.0 * num / den : 0.0; }

}  // namespace

// The generator starts from a fixed seed and is drawn from on the calling thread alone, so the
// same input and options select the same kernels whatever the number of workers.
ErraticDetector::ErraticDetector(SceneDoc& doc, int32_t object)
    : pool(ParallelPool()), doc_(doc), object_(object), rng_(static_cast<int32_t>(0xC01DDEA1u)) {
  shot_ = ObjAttrInt(doc, object, OBJ_SHOT, 0);
  first = ObjShotInt(doc, object, SHOT_START, 0);
  last = ObjShotInt(doc, object, SHOT_END, 0);
  width_ = CurrentMap3DHooks().ShotImageWidth(doc, shot_);
  vr_ = ObjShotInt(doc, object, SHOT_360VR, 0) & 1;
  const double aspect = ObjShotDouble(doc, object, SHOT_ASPECT, 1.0);
  invAspect_ = vr_ || aspect == 0 ? 1.0 : 1.0 / aspect;
}

// Run empties both lists before it returns, also after a failed check.
ErraticDetector::~ErraticDetector() {
  ZV_ASSERT_TEXT(jobs_.empty(), "joblist.Count() == 0");
  ZV_ASSERT_TEXT(cumulus_.empty(), "cumulus.Count() == 0");
}

// A value comes before its letter: "$12;k" sets k to 12. It stays in force until the next '$', so
// "$5;01" sets both first and last to 5. Unknown letters are skipped. Ranges are not checked here;
// Clamp does that for the grid and kernel settings when Run starts.
void ErraticDetector::SetOptions(const char* text) {
  if (!text) return;
  std::string value;
  for (const char* p = text; *p; ++p) {
    if (*p == '$') {
      const char* semi = std::strchr(p + 1, ';');
      if (!semi) return;  // a value without its ';' ends the options
      value.assign(p + 1, semi);
      p = semi;
      continue;
    }
    const char* v = value.c_str();
    switch (*p) {
      case '0': first = std::atoi(v); break;
      case '1': last = std::atoi(v); break;
      case 's': step = std::atoi(v); break;
      case 'd': drop = std::atoi(v); break;
      case 'k': k = std::atoi(v); break;
      case 'K': K = std::atoi(v); break;
      case 'b': badShare = std::atof(v) / 100.0; break;
      case 'r': accuracy = std::atof(v); break;
      case 'h': hit = std::atof(v); break;
      case 'o': repeat = std::atof(v); break;
      case 'v': faceFov = std::atof(v); break;
      case 'S': jobsPerWorker = std::atof(v); break;
      case 'D': debug = std::atoi(v); break;
      default: break;
    }
  }
}

// Keeps the text of the first failure. A non-empty failure_ ends the loops in Run and suppresses
// the list of bad trackers.
bool ErraticDetector::Check(bool cond, const char* text) {
  if (!cond && failure_.empty()) failure_ = text;
  return cond;
}

double ErraticDetector::Next() { return rng_.Next() * kTwoM31; }

// Multiplies and divides in turn over the smaller of m and n - m, so the intermediate values stay
// small: C(5,2) goes 1, 4, 10.
int32_t ErraticDetector::Binomial(int32_t n, int32_t m) {
  if (n < m || m < 0) return 0;
  const int32_t mm = std::min(m, n - m);
  double r = 1.0;
  for (int32_t i = 1; i <= mm; ++i) r = r * (n - mm + i) / i;
  r = std::nearbyint(r);
  // A count that reaches this limit still works in Generate: the ranks drawn there lie below it,
  // so a capped count compares as too large, just as the true one would. The note is written once.
  if (r > INT32_MAX) {
    if (notes_.find("Kernel combinations") == std::string::npos)
      Append(notes_, "Kernel combinations beyond 32 bits taken as %d.\n", INT32_MAX);
    return INT32_MAX;
  }
  return static_cast<int32_t>(r);
}

void ErraticDetector::Clamp() {
  // Evaluate divides by k - 8, so k must be at least 9.
  if (k < kMinKernel || k > kMaxKernel) {
    const int32_t v = std::clamp(k, kMinKernel, kMaxKernel);
    Append(notes_, "Trackers per kernel (k) %d set to %d.\n", k, v);
    k = v;
  }
  if (K < 1 || K > kMaxKernels) {
    const int32_t v = std::clamp(K, 1, kMaxKernels);
    Append(notes_, "Kernels per set (K) %d set to %d.\n", K, v);
    K = v;
  }
  // Derive and Gather divide by step.
  if (step < 1) {
    Append(notes_, "Grid step (s) %d set to 1.\n", step);
    step = 1;
  }
  if (drop < 0) {
    Append(notes_, "Dropped frames (d) %d set to 0.\n", drop);
    drop = 0;
  }
  // Frames outside the shot hold no records; the grid stays within it.
  const int32_t s0 = ObjShotInt(doc_, object_, SHOT_START, 0), s1 = ObjShotInt(doc_, object_, SHOT_END, 0);
  if (first < s0) {
    Append(notes_, "First frame (0) %d set to the shot's start %d.\n", first, s0);
    first = s0;
  }
  if (last > s1) {
    Append(notes_, "Last frame (1) %d set to the shot's end %d.\n", last, s1);
    last = s1;
  }
  if (last < first) {
    Append(notes_, "Last frame (1) %d before the first (0) %d: set to %d.\n", last, first, first);
    last = first;
  }
}

void ErraticDetector::Derive() {
  // minPool is the smallest pool above k that offers K different kernels. With k = 12 and K = 50,
  // 13 trackers give 13 kernels and 14 give 91, so it is 14. One more tracker is required in
  // common so that at least one is left to test.
  minPool = k + 1;
  while (Binomial(minPool, k) < K) ++minPool;
  required = minPool + 1;
  int32_t n = k;
  while (Binomial(n, k) < K) ++n;
  // keep is the chance that K independent draws out of c kernels are all different. The pool size
  // grows until the chance of a repeat falls below repeat, or to k + 10 at most. For k = 12, K =
  // 50 and a repeat of 0.01 this stops at 20 trackers, where c = 125970 and the chance is about
  // 0.0097.
  while (n < k + 10) {
    const double c = Binomial(n, k);
    double keep = 1.0;
    for (int32_t j = 0; j < K; ++j) keep *= (c - j) / c;
    if (1.0 - keep < repeat) break;
    ++n;
  }
  randomFrom = n;
  const int32_t workers = pool ? pool->Workers() : 0;
  // Without workers this is 0, and Run then flushes after every grid position.
  batch = RoundEven(jobsPerWorker * workers);
  faceTan = std::tan(faceFov * kPi / 180.0 / 2.0);
  // At least one vote is needed whatever the share: K = 50 with a share of 0.2 gives 10, while a
  // share of 0 still gives 1.
  badThreshold = std::max(1, RoundEven(K * badShare));
  TrkAxs& axs = Trk(doc_);
  ntrk = axs.NTrkInObj(object_);
  ngrid = (last - first) / step + 1;
}

// Fills the grid entries of one tracker, after leaving out its first and last drop usable frames.
// With first 0, usable frames 10 to 50, drop 2 and step 5, a is 12 and b is 48, so the grid runs
// from position 3 (frame 15) to 9 (frame 45). A tracker with drop or fewer usable frames gets no
// entries.
void ErraticDetector::Gather(int32_t pos) {
  TrkAxs& axs = Trk(doc_);
  const int32_t t = tracks_[static_cast<size_t>(pos)].tracker;
  if (t < 0 || t >= axs.TNTracker()) return;
  const int32_t n = last - first + 1;
  std::vector<uint8_t> ok(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t fl = axs.GetTrkFlags(t, first + i);
    ok[static_cast<size_t>(i)] = (fl & (TRK_VALID | TRK_ENABLED)) == (TRK_VALID | TRK_ENABLED);
  }
  int32_t a = 0, seen = 0;
  for (; a < n; ++a)
    if (ok[a]) {
      if (seen == drop) break;
      ++seen;
    }
  int32_t b = n - 1;
  seen = 0;
  for (; b >= 0; --b)
    if (ok[b]) {
      if (seen == drop) break;
      ++seen;
    }
  if (a >= n || b < 0) return;
  int32_t gs = (a + step - 1) / step;
  while (gs * step < n && !ok[static_cast<size_t>(gs * step)]) ++gs;
  if (gs * step >= n) return;
  int32_t ge = b / step;
  while (ge >= gs && !ok[static_cast<size_t>(ge * step)]) --ge;
  if (!Check(ge < ngrid, "end_grid < erra->ngrid")) return;
  for (int32_t g = gs; g <= ge; ++g) {
    if (!ok[static_cast<size_t>(g * step)]) continue;
    // Entries lie row by row, one row of ntrk trackers per grid position. points_ holds two
    // numbers per entry and dirs_ three.
    const size_t e = static_cast<size_t>(g) * ntrk + pos;
    const Point p = axs.GetTrkPos(t, first + g * step, false);
    valid_[e] = 1;
    if (vr_) {
      points_[2 * e] = p.x, points_[2 * e + 1] = p.y;
      // The position is read as longitude and latitude, with x = 1 at half a turn and y = 1 at a
      // quarter: (0, 0) looks along (0, 0, -1) and (0.5, 0) along (1, 0, 0).
      const double lam = p.x * kPi, phi = p.y * kPi / 2;
      dirs_[3 * e] = std::sin(lam) * std::cos(phi);
      dirs_[3 * e + 1] = -std::sin(phi);
      dirs_[3 * e + 2] = -std::cos(lam) * std::cos(phi);
    } else {
      points_[2 * e] = p.x, points_[2 * e + 1] = p.y * invAspect_;
    }
  }
}

// Rebuilds valid_ and points_ for one cube face by rotating the stored directions and projecting
// them onto a plane in front of the view. badPairs is left alone, so the findings add up over the
// faces.
void ErraticDetector::ProjectFace(int32_t face) {
  static const double angles[6][3] = {{0, 0, 0},      {0, kPi / 2, 0},  {0, kPi, 0},
                                      {0, 3 * kPi / 2, 0}, {kPi / 2, 0, 0}, {-kPi / 2, 0, 0}};
  Transform R;
  R.RotFromAnglesXYZ(Vector(angles[face][0], angles[face][1], angles[face][2]));
  std::fill(valid_.begin(), valid_.end(), 0);
  std::fill(points_.begin(), points_.end(), 0.0);
  // ProcessGrid passes over trackers whose partner is already far enough, so partners left from
  // the previous face would suppress pairs on this one.
  for (Track& tr : tracks_) tr.partner = tr.partnerStart = -1;
  for (size_t e = 0; e < savedValid_.size(); ++e) {
    if (!savedValid_[e]) continue;
    const Vector d = RotateVector(Vector(dirs_[3 * e], dirs_[3 * e + 1], dirs_[3 * e + 2]), R);
    // Rejects directions behind the face or nearly sideways to it, which also keeps the division
    // by d.z away from zero.
    if (!(d.z < -0.1)) continue;
    const double x = -d.x / d.z, y = -d.y / d.z;
    if (std::fabs(x) > faceTan || std::fabs(y) > faceTan) continue;
    valid_[e] = 1;
    points_[2 * e] = x, points_[2 * e + 1] = y;
  }
}

void ErraticDetector::Common(int32_t g, int32_t i, std::vector<int32_t>& out) const {
  out.clear();
  const uint8_t* a = valid_.data() + static_cast<size_t>(g) * ntrk;
  const uint8_t* b = valid_.data() + static_cast<size_t>(i) * ntrk;
  for (int32_t p = 0; p < ntrk; ++p)
    if (a[p] && b[p]) out.push_back(p);
}

// Walks forward from g while enough trackers stay in common, and moves each tracker's partner to
// the farthest position reached, since a long baseline shows an error best. A tracker seen at 1, 2
// and 3 from g = 0 ends up counted at 3 alone, so partnerCount_[c] tells how many trackers the
// pair (g, c) has to test.
bool ErraticDetector::ProcessGrid(int32_t g) {
  std::fill(partnerCount_.begin(), partnerCount_.end(), 0);
  int32_t i = g + 1;
  for (; i < ngrid; ++i) {
    Common(g, i, common_);
    if (static_cast<int32_t>(common_.size()) < required) break;
    for (int32_t p : common_) {
      Track& tr = tracks_[static_cast<size_t>(p)];
      // The tracker was already paired this far, from g or from an earlier start, so it gets a new
      // pair only when it reaches further.
      if (tr.partner >= i) continue;
      if (tr.partnerStart == g) --partnerCount_[static_cast<size_t>(tr.partner)];
      ++partnerCount_[static_cast<size_t>(i)];
      tr.partnerStart = g;
      tr.partner = i;
    }
  }
  travelSum_ += i - g;
  ++travelCount_;
  for (int32_t c = g + 1; c < i; ++c) {
    if (partnerCount_[static_cast<size_t>(c)] == 0) continue;
    Common(g, c, common_);
    if (static_cast<int32_t>(common_.size()) < required) continue;
    const std::vector<int32_t> common = common_;
    pairs.emplace_back(g, c);
    if (!TestPair(g, c, common, partnerCount_[static_cast<size_t>(c)])) return false;
  }
  return true;
}

// Splits the common trackers into those to be tested on this pair and the others, which supply the
// kernels. A tracker is never judged by a kernel that contains it.
bool ErraticDetector::TestPair(int32_t g, int32_t c, const std::vector<int32_t>& common, int32_t tstcnt) {
  eval_.clear();
  others_.clear();
  for (int32_t p : common) {
    const Track& tr = tracks_[static_cast<size_t>(p)];
    (tr.partnerStart == g && tr.partner == c ? eval_ : others_).push_back(p);
  }
  const int32_t ne = static_cast<int32_t>(eval_.size()), no = static_cast<int32_t>(others_.size());
  if (!Check(ne == tstcnt, "eval.Count() == tstcnt")) return false;
  if (no >= minPool) {
    Generate(g, c, others_, eval_);
    return true;
  }
  // With too few others, the tested trackers take turns in filling the pool. For minPool 14, 10
  // others and 7 to test, left is 3: the chunks hold 3, 3 and 1 trackers and the pools 14, 14 and
  // 16. Since at least minPool + 1 trackers are in common, left is at least 1.
  const int32_t left = ne - (minPool - no);
  if (!Check(left > 0, "left > 0")) return false;
  for (int32_t start = 0; start < ne; start += left) {
    const int32_t end = std::min(start + left, ne);
    chunk_.assign(eval_.begin() + start, eval_.begin() + end);
    chunkPool_ = others_;
    for (int32_t j = 0; j < ne; ++j)
      if (j < start || j >= end) chunkPool_.push_back(eval_[static_cast<size_t>(j)]);
    Generate(g, c, chunkPool_, chunk_);
  }
  return true;
}

// Queues K kernels drawn from pool. The tested trackers get one shared run of entries in cumulus_,
// where the votes of all K jobs come together.
void ErraticDetector::Generate(int32_t g, int32_t c, const std::vector<int32_t>& pool,
                               const std::vector<int32_t>& tested) {
  const int32_t entryFirst = static_cast<int32_t>(cumulus_.size());
  for (int32_t p : tested) cumulus_.emplace_back(p, g, c);
  const int32_t entryCount = static_cast<int32_t>(tested.size());
  const int32_t n = static_cast<int32_t>(pool.size());
  // Records the current end of kernels_ as the start of the kernel, so it has to be called before
  // the members are added. An index stays valid when the vector reallocates.
  auto addJob = [&]() {
    jobs_.push_back(Job{g, c, static_cast<int32_t>(kernels_.size()), entryFirst, entryCount});
  };
  // In a small pool repeats would be likely, so K different ranks are drawn from all possible
  // kernels. The pool holds at least minPool trackers, so there are enough ranks.
  if (n < randomFrom) {
    const int64_t total = Binomial(n, k);
    chosen_.clear();
    for (int32_t j = 0; j < K; ++j) {
      const int64_t cj = total - j;
      int64_t r = static_cast<int64_t>(std::floor(static_cast<double>(cj) * Next()));
      r = std::min(r, cj - 1);
      size_t at = 0;
      // r counts among the ranks still free, and stepping over each chosen rank turns it into a
      // real one while chosen_ stays sorted: with 2 and 5 taken, a draw of 4 becomes 5 and then 6.
      for (; at < chosen_.size(); ++at) {
        if (chosen_[at] <= r)
          ++r;
        else
          break;
      }
      chosen_.insert(chosen_.begin() + static_cast<std::ptrdiff_t>(at), r);
    }
    for (int64_t m : chosen_) {
      addJob();
      const size_t base = kernels_.size();
      kernels_.resize(base + static_cast<size_t>(k));
      // Turns a rank into its combination by taking, for i from k down to 1, the largest v with
      // C(v, i) no greater than the rest. With two members out of four, rank 4 takes v = 3 (C = 3,
      // rest 1) and then v = 1, giving positions 1 and 3.
      int64_t rest = m;
      int32_t v = n - 1;
      for (int32_t i = k; i >= 1; --i) {
        while (v >= i && Binomial(v, i) > rest) --v;
        if (v < i - 1) v = i - 1;
        kernels_[base + static_cast<size_t>(i - 1)] = pool[static_cast<size_t>(v)];
        rest -= Binomial(v, i);
        --v;
      }
    }
  } else {
    // In a larger pool the kernels are drawn independently and may, rarely, repeat. Erasing each
    // pick from the copy keeps the k members of one kernel distinct.
    for (int32_t j = 0; j < K; ++j) {
      addJob();
      draw_ = pool;
      for (int32_t i = 0; i < k; ++i) {
        const int32_t rem = static_cast<int32_t>(draw_.size());
        int32_t idx = static_cast<int32_t>(std::floor(Next() * rem));
        idx = std::min(idx, rem - 1);
        kernels_.push_back(draw_[static_cast<size_t>(idx)]);
        draw_.erase(draw_.begin() + idx);
      }
    }
  }
}

// Runs on several threads at once: it reads the shared arrays and writes nothing shared but atomic
// counters.
void ErraticDetector::Evaluate(const Job& job) {
  const size_t ga = static_cast<size_t>(job.a) * ntrk, gb = static_cast<size_t>(job.b) * ntrk;
  double A[81] = {};
  const int32_t* ker = kernels_.data() + job.kernel;
  for (int32_t i = 0; i < k; ++i) {
    const size_t p = static_cast<size_t>(ker[i]);
    const double xa = points_[2 * (ga + p)], ya = points_[2 * (ga + p) + 1];
    const double xb = points_[2 * (gb + p)], yb = points_[2 * (gb + p) + 1];
    // One equation of the epipolar constraint per tracker. Summing the products of the rows gives
    // the 9 by 9 normal matrix, whose homogeneous solution holds the nine matrix elements in the
    // order of this row.
    const double row[9] = {xa * xb, xa * yb, xa, ya * xb, ya * yb, ya, xb, yb, 1};
    for (int r = 0; r < 9; ++r)
      for (int s = 0; s < 9; ++s) A[r * 9 + s] += row[r] * row[s];
  }
  Matrix M(9, 9), f(9, 1);
  for (int i = 0; i < 81; ++i) M.data[i] = A[i];
  if (Matrix::SolveHomogeneous(M, f) < 0) {
    batchBad_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The algebraic error of the constraint, in the same element order as row. It is not a distance
  // to the epipolar line.
  auto residual = [&](size_t p) {
    const double xa = points_[2 * (ga + p)], ya = points_[2 * (ga + p) + 1];
    const double xb = points_[2 * (gb + p)], yb = points_[2 * (gb + p) + 1];
    const double* F = f.data;
    return (xa * F[0] + ya * F[3] + F[6]) * xb + (xa * F[1] + ya * F[4] + F[7]) * yb + (xa * F[2] + ya * F[5] + F[8]);
  };
  double ss = 0;
  for (int32_t i = 0; i < k; ++i) {
    const double e = residual(static_cast<size_t>(ker[i]));
    ss += e * e;
  }
  const double half = width_ / 2.0;
  // Eight unknowns are fitted, hence k - 8. A kernel that does not fit its own members well enough
  // says nothing about others, so it counts as bad and casts no votes. The negated test also
  // rejects NaN.
  if (!(std::sqrt(ss / (k - 8)) * half < accuracy)) {
    batchBad_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (int32_t j = 0; j < job.entryCount; ++j) {
    Entry& en = cumulus_[static_cast<size_t>(job.entryFirst + j)];
    if (std::fabs(residual(static_cast<size_t>(en.position))) * half >= hit)
      en.votes.fetch_add(1, std::memory_order_relaxed);
  }
}

void ErraticTask::Run(int first, int count, int worker) {
  (void)worker;
  for (int i = first; i < first + count; ++i) det_.Evaluate(det_.jobs_[static_cast<size_t>(i)]);
}

// Evaluates the queued jobs and folds in the votes once all of them are done, which is why relaxed
// counters are enough in Evaluate. The three lists are cleared together because their indices
// refer to one another.
void ErraticDetector::Flush() {
  batchBad_.store(0);
  const int32_t n = static_cast<int32_t>(jobs_.size());
  if (n > 0) {
    ErraticTask task(*this);
    if (pool && pool->Workers() > 0)
      pool->Run(task, 0, n, 1);
    else
      task.Run(0, n, 0);
  }
  const int32_t bad = batchBad_.load();
  badKernels += bad;
  goodKernels += n - bad;
  for (const Entry& e : cumulus_) {
    const int32_t v = e.votes.load();
    if (v == 0) continue;
    // An entry gets at most one vote from each of its K jobs, so its count fits the K + 1 bins.
    // Entries without a vote are left out of the histogram.
    if (v < static_cast<int32_t>(histogram.size())) ++histogram[static_cast<size_t>(v)];
    if (v >= badThreshold) ++tracks_[static_cast<size_t>(e.position)].badPairs;
  }
  jobs_.clear();
  kernels_.clear();
  cumulus_.clear();
}

// Appends the bad trackers to result without clearing it and returns how many were added. Clamp
// has to come before Derive, and both before the arrays are sized, as these depend on K, ngrid and
// ntrk.
int32_t ErraticDetector::Run(std::vector<int32_t>& result, std::string& report) {
  report.clear();
  if (ran_) {
    report = "The detector has run already.\n";
    return 0;
  }
  ran_ = true;
  Clamp();
  Derive();
  histogram.assign(static_cast<size_t>(K) + 1, 0);
  TrkAxs& axs = Trk(doc_);
  tracks_.clear();
  for (int32_t p = 0; p < ntrk; ++p) tracks_.push_back(Track{axs.NthObjTrk(object_, p), p});
  const size_t entries = static_cast<size_t>(ngrid) * ntrk;
  valid_.assign(entries, 0);
  points_.assign(2 * entries, 0.0);
  if (vr_) dirs_.assign(3 * entries, 0.0);
  partnerCount_.assign(static_cast<size_t>(ngrid), 0);
  for (int32_t p = 0; p < ntrk && failure_.empty(); ++p) Gather(p);

  auto grids = [&]() {
    for (int32_t g = 0; g < ngrid && failure_.empty(); ++g) {
      if (!ProcessGrid(g)) break;
      if (static_cast<int32_t>(jobs_.size()) >= batch) Flush();
    }
    // Flushes what is left below the batch size. On a 360 shot this must happen before the next
    // face, because the queued jobs read points_, which ProjectFace overwrites.
    if (failure_.empty()) Flush();
  };
  if (failure_.empty()) {
    if (vr_) {
      // ProjectFace rewrites valid_, so the validity found by Gather is kept aside as the source
      // for all six faces.
      savedValid_ = valid_;
      for (int32_t face = 0; face < 6 && failure_.empty(); ++face) {
        ProjectFace(face);
        grids();
      }
    } else {
      grids();
    }
  }
  // After a failed check, queued work may remain that was not flushed.
  jobs_.clear();
  kernels_.clear();
  cumulus_.clear();

  // A single pair with enough votes marks a tracker as bad. After a failed check none are listed,
  // and the report ends with the reason.
  int32_t count = 0;
  if (failure_.empty())
    for (const Track& tr : tracks_)
      if (tr.badPairs) {
        result.push_back(tr.tracker);
        ++count;
      }
  Append(report, "%d bad trackers out of %d:  %.1lf%%\n", count, ntrk, Percent(count, ntrk));
  // Travel is summed in grid positions and multiplied by step to give frames.
  Append(report, "Required %d trackers in common between frames.\nAverage travel %.1lf frames.\n", required,
         static_cast<double>(travelSum_) * step / static_cast<double>(travelCount_ ? travelCount_ : 1));
  if (debug) Append(report, "Random selections over %d trackers in common\n", randomFrom);
  Append(report, "%lld/%lld bad kernels: %.1lf%% (to adjust 'Accuracy')\n", static_cast<long long>(badKernels),
         static_cast<long long>(goodKernels + badKernels),
         Percent(static_cast<double>(badKernels), static_cast<double>(goodKernels + badKernels)));
  Append(report, "Histogram for adjusting 'Bad kernels %%' (%.0f%% => %d):\n", 100.0 * badShare, badThreshold);
  // A star marks the vote counts that reach the threshold, so the effect of another share can be
  // read off the histogram.
  for (int32_t i = 0; i <= K; ++i)
    if (histogram[static_cast<size_t>(i)])
      Append(report, "Bad Histogram[%d%s]: %d\n", i, i >= badThreshold ? "*" : "", histogram[static_cast<size_t>(i)]);
  report += notes_;
  if (!failure_.empty()) Append(report, "Stopped: internal check failed (%s).\n", failure_.c_str());
  return count;
}

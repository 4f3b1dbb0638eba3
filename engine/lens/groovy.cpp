/*
 * Fits tracked points to their known grid positions one frame at a time and turns the remaining
 * distances into error figures. CollectTrackers copies the scene into tracker records and trims
 * the frame range; it has to run before the fits, which read those records and the arrays it
 * sizes. Fit does the work for the error methods and leaves each residual in the tracker's err
 * until a later frame overwrites it. Scripts reach the same steps by name through CallMore.
 */
#include "lens/groovy.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "numeric/matrix.h"
#include "numeric/vecops.h"

// Splits at the first x, so "Grid12x-3" gives 12 and -3. The first number must fill its part, but
// text after the second is ignored: "Grid3x4b" gives 4. The outputs can be overwritten even when
// the result is false.
bool ParseGridName(const std::string& name, double& gx, double& gy) {
  // Decimal numbers only: a column 0 must not read "0x..." as hexadecimal.
  if (name.compare(0, 4, "Grid") != 0) return false;
  const char* s = name.c_str() + 4;
  const char* x = std::strchr(s, 'x');
  if (!x || x == s) return false;
  const std::string first(s, x);
  auto decimal = [](const char* p, const char* end, double& out, const char** stop) {
    for (const char* q = p; q < end; ++q)
      if (!(std::isdigit(static_cast<unsigned char>(*q)) || std::strchr("+-.eE \t", *q))) {
        end = q;
        break;
      }
    const std::string part(p, end);
    char* e = nullptr;
    out = std::strtod(part.c_str(), &e);
    if (e == part.c_str()) return false;
    if (stop) *stop = p + (e - part.c_str());
    return true;
  };
  const char* stop = nullptr;
  if (!decimal(first.c_str(), first.c_str() + first.size(), gx, &stop)) return false;
  if (*stop != '\0') return false;
  const char* rest = x + 1;
  return decimal(rest, rest + std::strlen(rest), gy, nullptr);
}

// Folds the upper part onto the lower until one value is left: with 5 values v[4] goes onto v[0],
// then v[2..3] onto v[0..1], then v[1] onto v[0]. Rounding errors grow more slowly than in a
// running sum.
double HalvingSum(double* v, int64_t n) {
  if (n <= 0) return 0.0;
  if (n == 1) return v[0];
  if (n == 2) {
    v[0] += v[1];
    return v[0];
  }
  int64_t h = 2;
  while (h * 2 < n) h *= 2;
  for (; h >= 1; h /= 2) {
    AvxAddD(v, v + h, n - h);
    n = h;
  }
  return v[0];
}

// Takes the motion per frame from a neighbouring frame and moves the point back along it in
// proportion to its y. With fraction 0.5, y 0.8 and dy 0.4, k is 0.25 and y becomes 0.8 / 1.1,
// about 0.727. A second call works on the corrected positions.
void GroovyTracker::RemoveRolling(double fraction) {
  std::vector<float> fx(static_cast<size_t>(frames)), fy(static_cast<size_t>(frames));
  for (int32_t j = 0; j < frames; ++j) {
    fx[j] = static_cast<float>(pos[2 * j]);
    fy[j] = static_cast<float>(pos[2 * j + 1]);
  }
  // Motions come from these untouched copies; fx and fy would mix in neighbours already corrected.
  const std::vector<float> ox = fx, oy = fy;
  const float k = static_cast<float>(fraction * 0.5);
  for (int32_t j = 0; j < frames; ++j) {
    if (!valid[j]) continue;
    const bool prev = j > 0 && valid[j - 1], next = j + 1 < frames && valid[j + 1];
    float dx = 0.0f, dy = 0.0f;
    // Points with negative y prefer the step from the previous frame, others the step to the next.
    // Each falls back to the other, and with no tracked neighbour the point stays put.
    const bool useBack = oy[j] < 0.0f ? prev : (prev && !next);
    if (useBack) {
      dx = ox[j] - ox[j - 1];
      dy = oy[j] - oy[j - 1];
    } else if (next) {
      dx = ox[j + 1] - ox[j];
      dy = oy[j + 1] - oy[j];
    }
    const float r = 1.0f / (dy * k + 1.0f);
    const float yk = oy[j] * k;
    const float sx = dx * r, sy = dy * r;
    fx[j] = ox[j] - sx * yk;
    fy[j] = oy[j] - sy * yk;
  }
  for (int32_t j = 0; j < frames; ++j) {
    pos[2 * j] = fx[j];
    pos[2 * j + 1] = fy[j];
  }
}

Groovy::Groovy(int32_t frames, GroovyScene* scene) : frameCount(std::max(frames, 0)), scene_(scene) {
  framePoints.assign(static_cast<size_t>(frameCount), 0);
  frameSse.assign(static_cast<size_t>(frameCount), 0.0);
  frameN.assign(static_cast<size_t>(frameCount), 0.0);
}

Groovy::~Groovy() = default;

// Every scene tracker gets a record, even an excluded one, so indices here match the scene's.
// frameCount can only shrink here, so frames dropped by one call stay dropped in the next.
void Groovy::CollectTrackers() {
  // A second call replaces the set: counts start again over the frames kept.
  trackers.clear();
  std::fill(framePoints.begin(), framePoints.end(), 0);
  planar = 1;
  const int32_t count = scene_ ? scene_->TrackerCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const GroovyTrackerInfo info = scene_->Tracker(i);
    auto t = std::make_unique<GroovyTracker>();
    t->solver = this;
    t->tracker = info.tracker;
    t->id = info.id;
    t->name = info.name;
    // With all three axes locked the seed is the grid position; otherwise the name supplies the
    // first two coordinates and z stays 0.
    if ((info.axisLock & 7) == 7) {
      for (int k = 0; k < 3; ++k) t->grid[k] = info.seed[k];
    } else if (!ParseGridName(info.name, t->grid[0], t->grid[1])) {
      t->grid[0] = t->grid[1] = 0.0;
      t->excluded = 1;
    }
    if (t->grid[2] != 0.0) planar = 0;
    t->frames = frameCount;
    t->valid.assign(static_cast<size_t>(std::max(frameCount, 0)), 0);
    t->pos.assign(2 * static_cast<size_t>(std::max(frameCount, 0)), 0.0);
    if (t->frames <= 0) t->excluded = 1;
    bool any = false;
    for (int32_t j = 0; j < t->frames; ++j) {
      double x, y;
      if (scene_->TrackedAt(i, firstFrame + j, x, y)) {
        t->valid[j] = 1;
        t->pos[2 * j] = x;
        t->pos[2 * j + 1] = y;
        ++framePoints[j];
        any = true;
      }
    }
    if (!any) t->excluded = 1;
    trackers.push_back(std::move(t));
  }
  // Only the tail is cut: with mintrackers 10 and counts 12, 4, 11, 3, frameCount becomes 3 and
  // the weak second frame remains, to be skipped by ErrorRms and SetErrors.
  int32_t last = -1;
  for (int32_t j = 0; j < frameCount; ++j)
    if (framePoints[j] >= mintrackers) last = j;
  frameCount = last + 1;
  framePoints.resize(static_cast<size_t>(frameCount));
  frameSse.assign(static_cast<size_t>(frameCount), 0.0);
  frameN.assign(static_cast<size_t>(frameCount), 0.0);
  trackerSq.assign(trackers.size(), 0.0);
}

void Groovy::GetTrackers(std::vector<int32_t>& out) const {
  out.clear();
  for (const auto& t : trackers) out.push_back(t->tracker);
}

void Groovy::GetTrackerIds(std::vector<int64_t>& out) const {
  out.clear();
  for (const auto& t : trackers) out.push_back(t->id);
}

// Solves a homogeneous linear system that makes each transformed grid point parallel to its lens
// ray, then measures the distances back in the image. Without a model, enough rows or a
// decomposition it returns 0 and leaves n unchanged, which tells no fit from a perfect one.
double Groovy::Fit(int32_t j, double& n, bool projection) {
  if (!model || j < 0 || j >= frameCount) return 0.0;
  const int64_t cols = projection ? 12 : 9;
  int64_t rows = 0;
  design_.clear();
  for (const auto& t : trackers) {
    if (t->excluded || j >= t->frames || !t->valid[j]) continue;
    double q[3];
    ImageToLensRay(t->pos[2 * j], t->pos[2 * j + 1], q);
    if (q[2] == 0.0) continue;
    // The rows state v0 + a * v2 = 0 and v1 + b * v2 = 0; a ray (0.5, 0.2, -1) gives a = 0.5 and b
    // = 0.2.
    const double a = -q[0] / q[2], b = -q[1] / q[2];
    const double gx = t->grid[0], gy = t->grid[1], gz = t->grid[2];
    if (projection) {
      const double r1[12] = {gx, gy, gz, 1, 0, 0, 0, 0, a * gx, a * gy, a * gz, a};
      const double r2[12] = {0, 0, 0, 0, gx, gy, gz, 1, b * gx, b * gy, b * gz, b};
      design_.insert(design_.end(), r1, r1 + 12);
      design_.insert(design_.end(), r2, r2 + 12);
    } else {
      const double r1[9] = {gx, gy, 1, 0, 0, 0, a * gx, a * gy, a};
      const double r2[9] = {0, 0, 0, gx, gy, 1, b * gx, b * gy, b};
      design_.insert(design_.end(), r1, r1 + 9);
      design_.insert(design_.end(), r2, r2 + 9);
    }
    rows += 2;
  }
  // At two rows each, nine unknowns need 5 trackers and twelve need 6. Passing mintrackers does
  // not ensure this, as excluded trackers are left out above.
  if (rows < cols) return 0.0;
  work_ = design_;
  if (v_.size() < static_cast<size_t>(cols * cols)) v_.resize(static_cast<size_t>(cols * cols));
  if (w_.size() < static_cast<size_t>(cols)) w_.resize(static_cast<size_t>(cols));
  if (SvdDecompose(work_.data(), v_.data(), rows, cols, w_.data()) != -1) return 0.0;
  // The unit vector with the least residual is the column of v_ for the smallest singular value,
  // searched for here so that their order does not matter.
  int64_t best = 0;
  for (int64_t k = 1; k < cols; ++k)
    if (w_[k] < w_[best]) best = k;
  double h[12];
  for (int64_t i = 0; i < cols; ++i) h[i] = v_[i * cols + best];
  // The solution's sign is arbitrary. This choice gives the grid origin a z of zero or less; the
  // opposite one would turn every ray around.
  if (h[cols - 1] > 0.0)
    for (int64_t i = 0; i < cols; ++i) h[i] = -h[i];
  int64_t used = 0;
  for (const auto& t : trackers) {
    if (t->excluded || j >= t->frames || !t->valid[j]) continue;
    const double gx = t->grid[0], gy = t->grid[1], gz = t->grid[2];
    double v[3];
    for (int r = 0; r < 3; ++r)
      v[r] = projection ? h[4 * r] * gx + h[4 * r + 1] * gy + h[4 * r + 2] * gz + h[4 * r + 3]
                        : h[3 * r] * gx + h[3 * r + 1] * gy + h[3 * r + 2];
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0)
      for (double& c : v) c /= len;
    double fg[2];
    LensRayToImage(v, fg, nullptr);
    const double dx = fg[0] - t->pos[2 * j];
    // invAspect brings y to the scale of x: at 16:9 a dy of 0.01 counts as 0.005625.
    const double dy = (fg[1] - t->pos[2 * j + 1]) * invAspect;
    t->err = dx * dx + dy * dy;
    // Packed without gaps for HalvingSum, which overwrites it; err keeps the value per tracker.
    trackerSq[static_cast<size_t>(used++)] = t->err;
  }
  n += static_cast<double>(used);
  return HalvingSum(trackerSq.data(), used);
}

double Groovy::FitHomography(int32_t j, double& n) { return Fit(j, n, false); }
double Groovy::FitProjection(int32_t j, double& n) { return Fit(j, n, true); }

// Pools all residuals, so frames with more trackers weigh more. The last factor converts
// half-widths to pixels: 0.001 at width 1920 gives 0.96.
double Groovy::ErrorRms() {
  if (frameCount == 0 || !model) return 0.0;
  std::fill(frameSse.begin(), frameSse.end(), 0.0);
  std::fill(frameN.begin(), frameN.end(), 0.0);
  for (int32_t j = 0; j < frameCount; ++j)
    if (framePoints[j] >= mintrackers) frameSse[j] = Fit(j, frameN[j], !planar);
  const double sum = HalvingSum(frameSse.data(), frameCount);
  const double count = HalvingSum(frameN.data(), frameCount);
  if (count == 0.0) return 0.0;
  return std::sqrt(sum / count) * (imageWidth * 0.5);
}

double Groovy::FrameErr(int32_t j) {
  if (j < 0 || j >= frameCount) return 0.0;
  double n = 0.0;
  const double sum = Fit(j, n, !planar);
  return n > 0.0 ? std::sqrt(sum / n) : 0.0;
}

// Repeats the fits because err holds just one frame, and gathers it per tracker before the next.
// Trackers without a residual get no write.
void Groovy::SetErrors() {
  std::vector<double> sum(trackers.size(), 0.0), cnt(trackers.size(), 0.0);
  for (int32_t j = 0; j < frameCount; ++j) {
    if (framePoints[j] < mintrackers) continue;
    // Fit raises the count only on success; without this comparison, err from an earlier frame
    // would be added again.
    double before = frameN[j];
    Fit(j, frameN[j], !planar);
    if (frameN[j] == before) continue;  // no fit: no errors of this frame
    for (size_t i = 0; i < trackers.size(); ++i) {
      const GroovyTracker& t = *trackers[i];
      if (t.excluded || !t.valid[j]) continue;
      sum[i] += t.err;
      cnt[i] += 1.0;
    }
  }
  if (!scene_) return;
  for (size_t i = 0; i < trackers.size(); ++i)
    if (cnt[i] != 0.0) scene_->SetTrackerError(trackers[i]->tracker, std::sqrt(sum[i] / cnt[i]));
}

void Groovy::SaveTrk() {
  if (!scene_) return;
  for (const auto& t : trackers)
    if (!t->excluded) scene_->SaveSolved(t->tracker, t->grid);
}

KdvHold Groovy::GetAttr(KdvInterp* interp, const char* name, int32_t line) {
  const std::string_view n(name ? name : "");
  if (n == "gridaspadj") return NewDoubleThing(interp, gridaspadj, line);
  if (n == "mintrackers") return NewDoubleThing(interp, mintrackers, line);
  return QyLensSolver::GetAttr(interp, name, line);
}

int32_t Groovy::SetAttr(const char* name, KdvRef* value) {
  const std::string_view n(name ? name : "");
  if (value && std::string_view(value->TypeName()) == "Double") {
    if (n == "gridaspadj") {
      gridaspadj = value->ToDouble();
      return 1;
    }
    if (n == "mintrackers") {
      // Clamped because converting an out-of-range double to int32_t is undefined; NaN becomes 0.
      // A new value counts in ErrorRms at once but trims frames only at the next CollectTrackers.
      const double r = std::nearbyint(value->ToDouble());
      mintrackers = std::isnan(r) ? 0 : r < -2147483648.0 ? INT32_MIN
                                        : r > 2147483647.0 ? INT32_MAX
                                                           : static_cast<int32_t>(r);
      return 1;
    }
  }
  return QyLensSolver::SetAttr(name, value);
}

bool Groovy::CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                      int32_t line, KdvHold& result) {
  const std::string_view n(name ? name : "");
  auto num = [&](int32_t i) { return args[i] ? args[i]->ToDouble() : 0.0; };
  if (n == "RemoveRolling" && argc == 1) {
    for (auto& t : trackers) t->RemoveRolling(num(0));
    return true;
  }
  if (n == "SavePath" && argc == 0) return true;
  // Rebuilds the set from the scene, which also discards the effect of an earlier RemoveRolling.
  if (n == "GetTrackers" && argc == 0) {
    CollectTrackers();
    return true;
  }
  if (n == "SaveTrk" && argc == 0) {
    SaveTrk();
    return true;
  }
  if ((n == "SetErrors" && argc == 0) || (n == "FrameErr" && argc == 1)) {
    // Without a model the fits return 0, which a script could take for a perfect result.
    if (!model) {
      KdvRuntimeError(interp, line, "No lens type: call SetLensType first");
      return true;
    }
    if (n == "SetErrors") {
      SetErrors();
    } else {
      const double f = std::nearbyint(num(0));
      const int32_t j = f >= 0.0 && f < 2147483647.0 ? static_cast<int32_t>(f) : -1;
      result = NewDoubleThing(interp, FrameErr(j), line);
    }
    return true;
  }
  return false;
}

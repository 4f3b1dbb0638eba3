// Solution fuzz and seed scaling.
#include "solver/fuzz.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bundle/crank.h"
#include "bundle/poseform.h"
#include "foundation/rrand48.h"
#include "scenedb/objattr.h"

namespace {

constexpr int32_t kFuzzSeed = 0x0F0220F5;
// One sequence serves the point, path and rotation shakes, so the order of calls and the number of
// draws taken determine the numbers that follow.
RRand48 gFuzz(kFuzzSeed);
int64_t gDraws = 0;

// v * 100 degrees in radians per unit of a rotation fuzz value.
constexpr double kRotationUnit = 1.7453292519943295;

bool Held(const CrankObj& o, int32_t f) { return !o.holdFrame.empty() && o.holdFrame[f]; }

}  // namespace

// Maps 0 to 2^31 linearly onto -1 to 1; a raw value of 2^30 gives 0.
double FuzzDraw() {
  ++gDraws;
  return gFuzz.Next() * (2.0 / 2147483648.0) - 1.0;
}

void SeedFuzzRandom(int32_t seed) { gFuzz.Seed(seed); }
int64_t FuzzDrawCount() { return gDraws; }

// Moves the free axes by up to v * wldSize: with v = 0.01 and a world size of 100, up to 1 unit. A
// locked axis takes no draw, so changing a lock shifts the later random numbers.
void CrankObj::PointFuzz(double v) {
  if (v == 0.0) return;
  const double amp = v * wldSize;
  for (auto& tp : trks) {
    CrankTrk& t = *tp;
    if (!t.solvable || t.link) continue;
    const int32_t lock = t.trkLock & 7;
    if (!(lock & 1)) t.trkPos.x += FuzzDraw() * amp;
    if (!(lock & 2)) t.trkPos.y += FuzzDraw() * amp;
    if (!(lock & 4)) t.trkPos.z += FuzzDraw() * amp;
    // Far trackers are brought back to distance wldSize, so the shake changes just their
    // direction.
    if (t.isFar) {
      const double len = t.trkPos.Length();
      if (len != 0.0) t.trkPos = t.trkPos * (wldSize / len);
    }
  }
}

void CrankObj::PathFuzz(double v) {
  if (v == 0.0 || isTripod) return;
  const double amp = v * wldSize;
  const bool locks = crank && crank->constrain && !pathLock.empty() && !pathZap.empty();
  for (int32_t f = 0; f < nframe; ++f) {
    if (!camValid[f] || Held(*this, f)) continue;
    const int32_t mask = locks ? pathZap[f] : 0;
    double* p = &pathPos[3 * static_cast<size_t>(f)];
    for (int k = 0; k < 3; ++k)
      if (!(mask & (1 << k))) p[k] += FuzzDraw() * amp;
  }
}

void CrankObj::RotationFuzz(double v) {
  if (v == 0.0) return;
  const double amp = v * kRotationUnit;
  const bool locks = crank && crank->constrain && !rotateLock.empty() && !pathZap.empty();
  for (int32_t f = 0; f < nframe; ++f) {
    if (!camValid[f] || Held(*this, f)) continue;
    // Bits 8, 16 and 32 hold the three angles, above the position bits 1, 2 and 4 used by
    // PathFuzz. Without path locks, zeroRoll or anglePath still holds the third angle.
    const int32_t mask = locks ? pathZap[f] : (zeroRoll || anglePath) ? 32 : 0;
    double d[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k)
      if (!(mask & (8 << k))) d[k] = FuzzDraw() * amp;
    Vector a;
    if (HasAngles()) {
      a = Angles(f);
    } else {
      double R[3][3];
      GetRot(f, R);
      a = AnglesFromRot(R, is_object);
    }
    a.x += d[0], a.y += d[1], a.z += d[2];
    // Stored angles and matrix are both written from the same a, so they stay in agreement.
    if (HasAngles()) SetAngles(f, a);
    double R[3][3];
    RotFromAngles(a, is_object, R);
    SetRot(f, R);
  }
}

// Returns true without scaling for the two modes tested first, and false when no usable size can
// be found.
bool CrankObj::ScaleSeedToSceneSize() {
  if (mode == SOLVE_SEED_POINTS || mode == SOLVE_REFINE) return true;
  if (trks.empty()) return false;
  std::vector<Vector> pts;
  for (auto& tp : trks)
    if (tp->solvable && !tp->isFar && !tp->link) pts.push_back(tp->trkPos);
  const size_t n = pts.size();
  if (n < 2) return false;
  Vector lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (const Vector& p : pts) {
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  const Vector ext = hi - lo;
  int axis = -1;
  if (ext.z > ext.x && ext.z > ext.y)
    axis = 2;
  else if (ext.y > ext.x)
    axis = 1;
  else if (ext.x > 0.0)
    axis = 0;
  if (axis < 0) return false;
  auto comp = [axis](const Vector& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
  std::stable_sort(pts.begin(), pts.end(), [&](const Vector& a, const Vector& b) { return comp(a) < comp(b); });
  // Measures between the 20 and 80 percent points so that outliers do not set the size. Ten points
  // give indices 2 and 7; three points give 1 and 1, which is refused.
  const size_t ia = static_cast<size_t>(std::ceil(0.2 * n));
  const size_t ib = static_cast<size_t>(std::floor(0.8 * (n - 1)));
  if (ia == ib || ia >= n || ib >= n) return false;
  const double m = (pts[ia] - pts[ib]).Length();
  if (!(m > 0.0)) return false;
  double far = 0.0;
  for (int32_t f = 0; f < nframe; ++f)
    if (camValid[f]) far = std::max(far, Pos(f).Length());
  if (far == 0.0) far = m;
  // The smaller factor satisfies both limits: with wldSize 100, m = 2 and far = 10 the choices are
  // 30 and 8, so s = 8.
  const double s = std::min(0.6 * wldSize / m, 0.8 * wldSize / far);
  if (!std::isfinite(s) || s <= 0.0) return false;
  const Transform I;
  ApplySimilarity(s, I);
  // The stereo partner takes the same factor to keep the pair's relative scale.
  if (mode == SOLVE_STEREO && crank && partner >= 0 && partner < crank->nobj && crank->obj[partner])
    crank->obj[partner]->ApplySimilarity(s, I);
  return true;
}

/*
 * Collects the constraints of an object, or of both eyes of a stereo pair, as points with fixed
 * axes, and derives from them which similarity motions stay free. The constructor fills the lists
 * through AddObject; CheckFreedom then gives the tracker points trial coordinates, makes linked
 * and locked points agree, and takes the rank of the motion equations on the fixed coordinates.
 * Constraints refer to points by index, so the order of the point list must not change once
 * constraints exist. The trial generator is shared by all instances, and each check advances it.
 */
#include "bundle/coordcons.h"

#include <algorithm>

#include "bundle/crank.h"
#include "foundation/rrand48.h"
#include "numeric/matrix.h"
#include "scenedb/objattr.h"

namespace {

// Trial positions: any uniform generator makes the rank test generic.
RRand48 gTrial(0x0C00C0DE);

double Uniform() { return gTrial.Next() * (2.0 / 2147483648.0) - 1.0; }

double& Coord(CoordPoint& p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }
double Coord(const CoordPoint& p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }
double Coord(const Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

bool Observed(const CrankTrk& t, int32_t f) { return f >= 0 && f < t.nkeys && t.keys[f].w > 0.0f; }

CrankObj* Obj(Crank& c, int32_t o) {
  return o >= 0 && o < static_cast<int32_t>(c.obj.size()) ? c.obj[o].get() : nullptr;
}

// Growth steps of the two lists.
template <class T>
void Grow(std::vector<T>& v, size_t small, size_t above) {
  // Acts only when the vector is full. With 16 and 45 an empty list reserves 16, then 32, 48 and
  // 48 + 18 = 66. Growing moves the elements, so references to them do not survive an insertion.
  if (v.size() < v.capacity()) return;
  v.reserve(v.size() + (v.size() > above ? v.size() * 3 / 8 : small));
}

}  // namespace

void SeedCoordConstraintRandom(int32_t seed) { gTrial.Seed(seed); }

CoordConstraints::CoordConstraints(Crank& c, int32_t o, int32_t f0, int32_t f1) : crank(c) {
  CrankObj* ob = Obj(c, o);
  if (!ob) return;
  tripod = ob->isTripod != 0;
  sceneSize = ob->wldSize;
  if (f1 < 0) f1 = f0;
  CrankObj* L = nullptr;
  CrankObj* R = nullptr;
  if (c.StereoDominance(o) == 1) {
    L = ob->stereo == CRSTEREO_LEFT ? ob : Obj(c, ob->partner);
    R = ob->stereo == CRSTEREO_LEFT ? Obj(c, ob->partner) : ob;
  }
  // If either eye cannot be found, the object is treated as a single one.
  if (!L || !R) {
    AddObject(o, f0, f1, -1);
    return;
  }
  // Each eye excludes the other, so that a link between the two is not taken for a lock to an
  // outside object.
  AddObject(L->objIdx, f0, f1, R->objIdx);
  AddObject(R->objIdx, f0, f1, L->objIdx);
  const CrankLens* lens = L->cam;
  const int32_t iod = lens ? lens->stereoMode[0] : -1;
  const int32_t n = std::min(L->nframe, R->nframe);
  auto both = [&](int32_t i) { return i >= 0 && i < n && L->camValid[i] && R->camValid[i]; };
  auto keyed = [&](int32_t i) {
    return lens && i >= 0 && i < static_cast<int32_t>(lens->stereoFlags.size()) && (lens->stereoFlags[i] & 1);
  };
  // A known distance needs one frame on which both cameras are valid; when everything counts as
  // solved (f0 = -1) no frame is looked at.
  if (iod == STEREO_KNOWN) {
    bool any = f0 == -1;
    for (int32_t i = 0; i < n && !any; ++i) any = both(i);
    stereoDistances = any ? 1 : 0;
  } else if (iod == STEREO_VARYING) {
    if (f0 == -1) {
      for (int32_t i = 0; i < L->nframe; ++i)
        if (keyed(i)) {
          stereoDistances = 1;
          break;
        }
    } else if (f0 == -2) {
      // Only whether the count is above zero matters to CheckFreedom.
      for (int32_t i = 0; i < n; ++i) stereoDistances += both(i) && keyed(i);
    } else {
      stereoDistances = both(f0) && keyed(f0);
      if (f1 != f0) stereoDistances += both(f1) && keyed(f1);
    }
  }
}

int32_t CoordConstraints::PointSlot(const CrankTrk* tracker, bool far) {
  // Path-lock points carry a null tracker and so never match here. The far flag of the first
  // request for a tracker stands.
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].tracker == tracker) return static_cast<int32_t>(i);
  Grow(points, 16, 45);
  CoordPoint p;
  p.tracker = tracker;
  p.far = far;
  points.push_back(p);
  return static_cast<int32_t>(points.size()) - 1;
}

void CoordConstraints::AddConstraint(const CoordConstraint& c) {
  Grow(constraints, 12, 34);
  constraints.push_back(c);
}

void CoordConstraints::AddObject(int32_t oi, int32_t f0, int32_t f1, int32_t excluded) {
  CrankObj* ob = Obj(crank, oi);
  if (!ob) return;
  CrankObj& o = *ob;
  if (f1 < 0) f1 = f0;
  const bool on = crank.constrain != 0;
  const bool indirect = o.mode == SOLVE_INDIRECT;
  auto usable = [&](const CrankTrk& t) {
    // For f0 = -2 Observed is false, which leaves just the solvable trackers.
    if (!(f0 == -1 || t.solvable || Observed(t, f0))) return false;
    return f1 == f0 || t.solvable || Observed(t, f1);
  };
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    if (!usable(t)) continue;
    const int32_t lock = t.trkLockAsked;
    // The mask drops bit 8 for the axis tests, while the stored constraint keeps it, since
    // CheckFreedom reads it to use zero in place of the lock position.
    const int32_t d = lock & 7;
    const CrankTrk* partner = t.link;
    if (d != 0 && !partner && (on || indirect)) {
      CoordConstraint c;
      c.bits = lock;
      c.point = PointSlot(&t, t.isFar);
      c.lockPos = t.seedPos;
      c.partner = CC_ABSOLUTE;
      AddConstraint(c);
    }
    if (!partner) continue;
    // A link on all three axes already settles the whole offset, so a distance is added only when
    // some axis is open.
    if (t.linkObj == oi && t.linkDist > 0.0 && d != 7 && on && usable(*partner)) {
      CoordConstraint c;
      c.bits = CC_DISTANCE;
      c.point = PointSlot(&t, t.isFar);
      c.partner = PointSlot(partner, partner->isFar);
      c.distance = t.linkDist;
      AddConstraint(c);
    }
    if (!(on || indirect) || d == 0) continue;
    if (t.linkObj == oi && usable(*partner)) {
      CoordConstraint c;
      c.bits = lock;
      c.point = PointSlot(&t, t.isFar);
      c.partner = PointSlot(partner, partner->isFar);
      // A link to another object fixes all three axes, whichever were asked for. Outside the f0 =
      // -1 case the partner itself must be solvable.
      AddConstraint(c);
    } else if (t.linkObj >= 0 && t.linkObj != oi && t.linkObj != excluded && (f0 == -1 || partner->solvable)) {
      CoordConstraint c;
      c.bits = 7;
      c.point = PointSlot(&t, t.isFar);
      c.partner = CC_OTHER_OBJECT;
      AddConstraint(c);
    }
  }
  // The right eye's counts stand in a stereo pair.
  rotLocks[0] = rotLocks[1] = rotLocks[2] = 0;
  auto taken = [&](int32_t i) { return f0 == -1 || o.camValid[i] || i == f0 || i == f1; };
  if (on && o.HasPathLocks()) {
    for (int32_t i = 0; i < o.nframe; ++i) {
      if (!taken(i)) continue;
      // Bits 0-2 fix position axes and bits 3-5 the angles: 41 = 1 + 8 + 32 locks X and the first
      // and third angles.
      const int32_t b = o.pathIsLocked[i];
      if (b == 0) continue;
      if ((b & 7) && !o.pathLock.empty()) {
        Grow(points, 16, 45);
        CoordPoint p;
        p.x = o.pathLock[3 * static_cast<size_t>(i)];
        p.y = o.pathLock[3 * static_cast<size_t>(i) + 1];
        p.z = o.pathLock[3 * static_cast<size_t>(i) + 2];
        p.fixedBits = b & 7;
        points.push_back(p);
      }
      for (int k = 0; k < 3; ++k)
        if (b & (8 << k)) ++rotLocks[k];
    }
  }
  if (o.zeroRoll)
    for (int32_t i = 0; i < o.nframe; ++i)
      if (taken(i)) ++rotLocks[2];
}

int32_t CoordConstraints::CheckFreedom(int32_t* detail) {
  if (detail) *detail = 0;
  // Path-lock points are skipped, as their coordinates and bits come from AddObject and are not
  // rebuilt here.
  for (CoordPoint& p : points) {
    if (!p.tracker) continue;
    p.x = Uniform() * sceneSize;
    p.y = Uniform() * sceneSize;
    p.z = Uniform() * sceneSize;
    p.fixedBits = p.linkBits = 0;
    p.linkIndex = -1;
  }
  int32_t distances = 0;
  for (size_t ci = 0; ci < constraints.size(); ++ci) {
    const CoordConstraint& c = constraints[ci];
    CoordPoint& p = points[c.point];
    // This test must precede the axis masks: CC_DISTANCE is -2, and -2 & 7 = 6 would read as locks
    // on Y and Z.
    if (c.bits == CC_DISTANCE) {
      ++distances;
    } else if (c.partner == CC_ABSOLUTE) {
      p.fixedBits |= c.bits & 7;
      for (int k = 0; k < 3; ++k)
        if (c.bits & (1 << k)) Coord(p, k) = (c.bits & 8) ? 0.0 : Coord(c.lockPos, k);
    } else if (c.partner == CC_OTHER_OBJECT) {
      p.fixedBits |= c.bits & 7;
    } else {
      p.linkIndex = static_cast<int32_t>(ci);
    }
  }
  // A relative lock takes its partner's coordinates, along the chain of links.
  for (const CoordConstraint& c : constraints) {
    if (c.bits == CC_DISTANCE || c.partner < 0) continue;
    CoordPoint& a = points[c.point];
    a.fixedBits |= c.bits & 7;
    int32_t flags = c.bits & 7;
    int32_t q = c.partner;
    // The step limit ends walks caught in a loop that does not pass through the starting point.
    for (size_t steps = 0; steps <= constraints.size(); ++steps) {
      // The chain has come back to its start: the surviving axes are marked, so that walks of
      // other points stop following them here.
      if (q == c.point) {
        a.linkBits = flags;
        break;
      }
      const CoordPoint& pq = points[q];
      for (int k = 0; k < 3; ++k)
        if (flags & (1 << k)) Coord(a, k) = Coord(pq, k);
      if (pq.linkIndex < 0) break;
      const CoordConstraint& next = constraints[pq.linkIndex];
      // Only axes locked by every link so far are carried on. If A follows B on X and Y (3) and B
      // follows C on X (1), A takes both from B, then 3 & 1 = 1 leaves X to be taken from C.
      flags &= ~pq.linkBits & next.bits & 7;
      if (!flags) break;
      q = next.partner;
    }
  }
  for (const CoordConstraint& c : constraints) {
    if (c.bits != CC_DISTANCE || c.partner < 0) continue;
    CoordPoint& a = points[c.point];
    CoordPoint& b = points[c.partner];
    int32_t set = 0;
    for (int k = 0; k < 3; ++k) set += ((a.fixedBits >> k) & 1) + ((b.fixedBits >> k) & 1);
    // Five of six fixed axes mean one point is complete and the other lacks a single axis, which
    // the distance then settles. With bits 7 and 3, the open point's Z becomes the other's Z plus
    // the distance. This needs the fixed bits completed by the link pass above.
    if (set != 5) continue;
    CoordPoint& open = (a.fixedBits & 7) == 7 ? b : a;
    const CoordPoint& other = &open == &a ? b : a;
    for (int k = 0; k < 3; ++k)
      if (!(open.fixedBits & (1 << k))) Coord(open, k) = Coord(other, k) + c.distance;
    open.fixedBits = 7;
  }
  // Centre the fixed coordinates of the near points.
  for (int k = 0; k < 3; ++k) {
    double sum = 0.0;
    int32_t n = 0;
    for (CoordPoint& p : points)
      if (!p.far && (p.fixedBits & (1 << k))) sum += Coord(p, k), ++n;
    // Besides skipping needless work, this avoids dividing by zero. Equal coordinates stay equal
    // after the shift, so the spread test below is unaffected.
    if (n == 0) continue;
    const double mean = sum / n;
    for (CoordPoint& p : points)
      if (!p.far && (p.fixedBits & (1 << k))) Coord(p, k) -= mean;
  }
  // Rows of the infinitesimal motion (rotation, translation) on each fixed
  // coordinate; far points constrain the rotation only.
  const int64_t rows = 3 * static_cast<int64_t>(points.size()) + (tripod ? 3 : 0);
  int32_t dof;
  if (rows < 6) {
    // Too few rows for a rank of six: each row is counted as one removed degree, so a single point
    // without tripod mode leaves 3.
    dof = 6 - static_cast<int32_t>(rows);
  } else {
    Matrix A(rows, 6);
    int64_t r = 0;
    for (const CoordPoint& p : points) {
      // Row k is component k of w x p for a small rotation w; with the 1 in column 3 + k it gives
      // the speed of that coordinate. For X this is z wy - y wz + tx.
      const double cross[3][3] = {{0, p.z, -p.y}, {-p.z, 0, p.x}, {p.y, -p.x, 0}};
      for (int k = 0; k < 3; ++k, ++r) {
        if (!(p.fixedBits & (1 << k))) continue;
        for (int j = 0; j < 3; ++j) A(r, j) = cross[k][j];
        if (!p.far) A(r, 3 + k) = 1.0;
      }
    }
    // Tripod mode rules out all translation, hence one unit row per translation axis.
    if (tripod)
      for (int k = 0; k < 3; ++k, ++r) A(r, 3 + k) = 1.0;
    dof = 6 - static_cast<int32_t>(A.Rank(-1e-6));
  }
  int32_t all = 0, full = 0, spread = 0;
  for (const CoordPoint& p : points) {
    if (p.far) continue;
    all |= p.fixedBits;
    full += (p.fixedBits & 7) == 7;
  }
  // Counts the axes on which near points are fixed at two or more different values. Exact
  // comparison works because linked points hold copies of the same number and so add no spread.
  for (int k = 0; k < 3; ++k) {
    bool have = false, differ = false;
    double first = 0.0;
    for (const CoordPoint& p : points) {
      if (p.far || !(p.fixedBits & (1 << k))) continue;
      const double v = Coord(p, k);
      if (!have)
        first = v, have = true;
      else if (v != first)
        differ = true;
    }
    spread += differ;
  }
  // Each angle counts at most twice, and the sum is limited to 3 and to the degrees left. Counts
  // of 5, 1 and 0 give 2 + 1 + 0 = 3; with dof = 2 only 2 are used and none remains.
  int32_t locked = std::min(rotLocks[0], 2) + std::min(rotLocks[1], 2) + std::min(rotLocks[2], 2);
  locked = std::min({locked, 3, dof});
  const int32_t remaining = dof - locked;
  int32_t result;
  // Position is settled once every axis is fixed by some near point, not necessarily the same one.
  if ((all & 7) == 7) {
    result = FREE_SCALE | FREE_ROTATION;
  } else {
    result = FREE_SCALE | FREE_ROTATION | FREE_POSITION;
    if (all != 0 && detail) *detail = 4;
  }
  // A partial rotation overwrites the 4 that a partial position may have put into *detail.
  if (remaining == 0)
    result &= ~FREE_ROTATION;
  else if (remaining < 3 && detail)
    *detail = 2;
  // Scale needs a length: two fully fixed points, differing fixed values with no rotation left, a
  // link or stereo distance, or tripod mode.
  if (full >= 2 || (spread > 0 && remaining == 0) || distances > 0 || tripod || stereoDistances > 0)
    result &= ~FREE_SCALE;
  return result;
}

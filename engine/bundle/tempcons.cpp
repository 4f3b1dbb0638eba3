/*
 * Picks a few solved trackers of an object, stores them as soft equations against the motions its
 * own constraints leave free, and adds these and the other constraint terms to the normal
 * equations. MakeTempConstraints gets the free motions as bits (4 position, 2 rotation, 1 scale)
 * and has a normal or a tripod builder fill the object's temp set with tracker indexes and
 * reference values. On an accumulating pass AssembleConstraints turns that set into rows through
 * TempConstraintRows. The indexes point into trks, so the set has to be rebuilt when a tracker it
 * uses goes away. A separate rule converts or drops trackers that run too far from the centre.
 */
#include "bundle/tempcons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bundle/cnsterms.h"
#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/pathterms.h"
#include "scenedb/objattr.h"

namespace {

double Comp(const Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
Vector Axis(int k) { return Vector(k == 0, k == 1, k == 2); }

// The rows of the temporary set go to the normal equations at the trackers' columns.
void NormalRow(Crank& c, CrankObj& o, int32_t t1, const Vector& J1, int32_t t2, const Vector& J2, double v) {
  // A tracker without a column has no unknowns in the normal equations, so its half of the row is
  // left out. The swap puts the surviving half first, and a row with no column on either side adds
  // nothing.
  int32_t c1 = t1 >= 0 ? o.trks[t1]->trkCol : -1;
  int32_t c2 = t2 >= 0 ? o.trks[t2]->trkCol : -1;
  Vector g1 = J1, g2 = J2;
  if (c1 < 0) std::swap(c1, c2), std::swap(g1, g2);
  if (c1 < 0) return;
  AddConstraintRow(c, c1, g1, c2 == c1 ? -1 : c2, g2, v);
}

}  // namespace

bool TempConstraintSet::Uses(int32_t k) const {
  // Empty slots hold -1, so a negative k would otherwise match them.
  if (k < 0) return false;
  for (int32_t r : {dirA, dirB, planeP, planeQ, pin1, pin2, distA, distB, scaleA, scaleB})
    if (r == k) return true;
  return false;
}

void AddConstraintRow(Crank& crank, int32_t c1, const Vector& J1, int32_t c2, const Vector& J2, double value) {
  const Matrix3x1 a(J1.x, J1.y, J1.z), b(J2.x, J2.y, J2.z);
  AddTrackerTermToNormals(crank, c1, a, c2, b, value);
}

bool CrankObj::UsesTempTracker(const CrankTrk* t) const {
  for (int32_t k = 0; k < ntrks; ++k)
    if (trks[k].get() == t) return temp.Uses(k);
  return false;
}

void CrankObj::ClearTempConstraints() {
  // The weight has to survive the reset, because the fresh set would bring back the default of 1.
  // heldFrame is reset as well, so a builder that wants a held frame must set it after this call.
  const double w = temp.weight;
  temp = TempConstraintSet();
  temp.weight = w;
  tempFlags = 0;
  heldFrame = -1;
}

void MakeTempConstraints(Crank& crank, CrankObj& o, int32_t reuse) {
  if (o.nCamValid == 0 || ModeIgnored(o.mode)) return;
  // Only the dominant eye of a stereo pair.
  if (crank.StereoDominance(o.objIdx) == -1) return;
  int32_t flags;
  if (reuse) {
    // Read before the clear, which zeroes tempFlags.
    flags = o.tempFlags;
    o.ClearTempConstraints();
  } else {
    CoordConstraints cc(crank, o.objIdx, -2, -1);
    flags = cc.CheckFreedom();
    // The stored bits act as a cache key: while the same motions are free, the set and its
    // reference positions stay as they were, so the solution is not re-anchored on each call.
    if (flags == o.tempFlags) return;
  }
  if (flags == 0)
    o.ClearTempConstraints();
  else if (o.isTripod)
    o.MakeTripodTempConstraints(flags);
  else
    o.MakeNormalTempConstraints(flags);
}

void CrankObj::MakeNormalTempConstraints(int32_t flags) {
  if (flags == 0) {
    tempFlags = 0;
    return;
  }
  // Bit 4 needs one tracker to pin, bit 1 a pair to measure, and bit 2 a third tracker off the
  // line of the pair. So 4 takes one tracker, 1 and 5 take two, and 2, 3, 6 and 7 take three.
  const int32_t need = flags == 4 ? 1 : (flags == 1 || flags == 5) ? 2 : 3;
  int32_t a = -1, b = -1, c = -1;
  // On failure the new bits are not stored, so tempFlags still differs from them and a later
  // MakeTempConstraints call tries again.
  if (!PickConstraintTrackers(need, &a, &b, &c)) {
    crank->Printf("Couldn't create needed temporary constraints");
    return;
  }
  ClearTempConstraints();
  const Vector A = trks[a]->trkPos;
  const Vector B = b >= 0 ? trks[b]->trkPos : Vector();
  const Vector C = c >= 0 ? trks[c]->trkPos : Vector();
  const Vector D = B - A, E = C - A;
  if (flags & 4) temp.pin1 = a, temp.pin1Pos = A;
  if (flags == 4) {
    tempFlags = 4;
    return;
  }
  // Seven free motions meet seven equations: three pin A, three pin B, which settles scale and two
  // rotations, and the plane keeps C from turning about the line AB.
  if (flags == 7 && glitchMode == 0) {
    temp.pin2 = b, temp.pin2Pos = B;
    temp.planeP = c, temp.planeQ = -1;
    temp.planeN = Cross(D, E).Normalized();
    temp.planeC = Dot(temp.planeN, A);
    tempFlags = 7;
    return;
  }
  // Here a held frame takes the place of the pin. The -2 asks AssembleConstraints to fill in the
  // first solved frame, and of the tracker terms only the distance pair remains, to keep the
  // scale.
  if (flags == 7) {
    heldFrame = -2;
    temp.pin1 = -1, temp.pin1Pos = Vector();
  }
  if (flags == 1 || flags == 5 || flags == 7) {
    temp.distA = a, temp.distB = b;
  } else {
    const Vector u = D.Normalized();
    // The helper axis must not be parallel to u, or the cross product would vanish. If |u.z| is
    // below 0.5, z is far enough away; otherwise |u.x| is at most about 0.87, so x is. For u = (0,
    // 0, 1) this gives k1 = (0, 1, 0).
    const Vector k1 = std::fabs(u.z) < 0.5 ? Cross(u, Vector(0, 0, 1)).Normalized() : Cross(u, Vector(1, 0, 0)).Normalized();
    temp.dirA = a, temp.dirB = b;
    temp.k1 = k1;
    temp.k2 = Cross(u, k1).Normalized();
    // k1 and k2 stop B from swinging around A, which leaves one rotation, about the line AB.
    // Keeping C in the plane of the three trackers stops that one.
    temp.planeP = a, temp.planeQ = c;
    temp.planeN = Cross(D, E).Normalized();
    if (flags & 1) {
      // The length is measured along the fixed direction u, which keeps this equation linear in
      // the positions. Without bit 1 the method returns below with distance still 0.
      temp.scaleA = a, temp.scaleB = b, temp.scaleU = u;
    } else {
      tempFlags = flags;
      return;
    }
  }
  temp.distance = D.Length();
  tempFlags = flags;
}

// Works on far trackers, which it treats as directions from the origin, so there is no scale to
// hold and bit 1 is masked out of the stored flags. If it is the only bit, no tracker is picked
// and tempFlags becomes 0, which keeps AssembleConstraints from adding rows.
void CrankObj::MakeTripodTempConstraints(int32_t flags) {
  if (flags & 6) {
    const int32_t count = (flags & 2) ? 2 : 1;
    int32_t a = -1, b = -1;
    if (!PickFarConstraintTrackers(count, &a, &b)) {
      crank->Printf("Couldn't create needed temporary constraints");
      return;
    }
    ClearTempConstraints();
    const Vector A = trks[a]->trkPos;
    const Vector B = b >= 0 ? trks[b]->trkPos : Vector();
    // N is perpendicular to both directions, so the plane through the origin with this normal
    // contains A and B and its constant is 0. With A pinned, B staying in that plane prevents a
    // turn about A.
    const Vector N = Cross(B, A).Normalized();
    if (flags & 4) {
      temp.pin1 = a, temp.pin1Pos = A;
      if (flags & 2) temp.planeP = b, temp.planeQ = -1, temp.planeN = N, temp.planeC = 0.0;
    } else {
      temp.planeP = a, temp.planeQ = b, temp.planeN = N;
    }
  }
  tempFlags = flags & ~1;
}

// Walks the solved frames in order and lists a tracker at the first one where it has a positive
// weight, so trackers seen early come first and the list stops at 200. Held frames and those
// flagged in noSeedFrame contribute nothing.
std::vector<int32_t> CrankObj::CollectConstraintCandidates() const {
  std::vector<int32_t> list;
  std::vector<uint8_t> listed(ntrks, 0);
  int32_t first = 0;
  while (first < nframe && !camValid[first]) ++first;
  for (int32_t f = first; f < nframe && list.size() < 200; ++f) {
    if (!camValid[f] || (!holdFrame.empty() && holdFrame[f]) || (!noSeedFrame.empty() && noSeedFrame[f])) continue;
    for (int32_t k = 0; k < ntrks && list.size() < 200; ++k) {
      const CrankTrk& t = *trks[k];
      if (listed[k] || !t.solvable || t.isFar || f >= t.nkeys || !(t.keys[f].w > 0.0f)) continue;
      listed[k] = 1;
      list.push_back(k);
    }
  }
  return list;
}

// Drops trackers with unusually few or many weighted keys. Both bounds are inclusive, so equal
// counts all stay and the list cannot become empty. With 12 candidates the bounds are the sorted
// counts at indexes 3 and 9.
void CrankObj::TrimConstraintCandidates(std::vector<int32_t>& list) const {
  const size_t n = list.size();
  if (n < 10) return;
  std::vector<int32_t> count(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (const TrkKey& k : trks[list[i]]->keys) count[i] += k.w != 0.0f;
  std::vector<int32_t> sorted = count;
  std::sort(sorted.begin(), sorted.end());
  const int32_t lower = sorted[n / 4], upper = sorted[3 * n / 4];
  std::vector<int32_t> kept;
  for (size_t i = 0; i < n; ++i)
    if (count[i] >= lower && count[i] <= upper) kept.push_back(list[i]);
  list.swap(kept);
}

// kind is the number of trackers wanted, 0 to 3. The outputs count only when the result is true:
// if no third tracker is found, a and b are already set although the call fails.
bool CrankObj::PickConstraintTrackers(int32_t kind, int32_t* a, int32_t* b, int32_t* c) {
  *a = *b = *c = -1;
  if (kind == 0) return true;
  if (ntrks == 0) {
    crank->Printf("%s: Couldn't make constraints because there aren't any trackers", text.c_str());
    return false;
  }
  std::vector<int32_t> cand = CollectConstraintCandidates();
  TrimConstraintCandidates(cand);
  const size_t n = cand.size();
  auto pos = [&](int32_t k) { return trks[k]->trkPos; };
  Vector lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (int32_t k : cand) {
    const Vector p = pos(k);
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  if (kind == 1) {
    if (n == 0) return false;
    // The middle value is taken for each axis separately, so a few badly misplaced trackers cannot
    // drag the reference point away as they would a mean. The unlinked candidate closest to it
    // wins.
    Vector m;
    for (int ax = 0; ax < 3; ++ax) {
      std::vector<double> v;
      for (int32_t k : cand) v.push_back(Comp(pos(k), ax));
      std::sort(v.begin(), v.end());
      (ax == 0 ? m.x : ax == 1 ? m.y : m.z) = v[n / 2];
    }
    double best = 1e300;
    for (int32_t k : cand) {
      if (trks[k]->link) continue;
      const double d = (pos(k) - m).Length();
      if (d < best) best = d, *a = k;
    }
    return *a >= 0;
  }
  // The pair is sought along the axis with the largest spread. An empty list gets zero extent and
  // so ends in the same failure branch as trackers that all coincide.
  const Vector ext = n ? hi - lo : Vector();
  int axis = -1;
  if (ext.z > ext.x && ext.z > ext.y)
    axis = 2;
  else if (ext.y > ext.x)
    axis = 1;
  else if (ext.x > 0.0)
    axis = 0;
  if (axis < 0) {
    if (n) {
      crank->Printf("%s: all the solved trackers are at the same location?", text.c_str());
    } else {
      crank->Printf("%s: No trackers with solved 3-D positions; all are unsolved, far, or linked.", text.c_str());
      crank->Printf("%s: Are you doing a 3D solve, but all trackers are Far? That won't work.", text.c_str());
    }
    return false;
  }
  std::stable_sort(cand.begin(), cand.end(), [&](int32_t x, int32_t y) { return Comp(pos(x), axis) < Comp(pos(y), axis); });
  const double h = Comp(pos(cand[n / 2]), axis);
  // The extremes are trimmed before the pair is taken from the ends: 10 candidates lose 2, 100
  // lose 40. Each step drops the end farther from the middle value h, so with ends at 0 and 50 and
  // h = 5 the 50 goes first.
  const size_t g = n <= 50 ? n / 5 : (2 * n) / 5;
  size_t first = 0, last = n;  // remaining [first, last)
  for (size_t i = 0; i < g && last - first > 0; ++i) {
    const double top = Comp(pos(cand[last - 1]), axis), bottom = Comp(pos(cand[first]), axis);
    if (top - h > h - bottom)
      --last;
    else
      ++first;
  }
  if (last - first < 2 || cand[first] == cand[last - 1]) {
    crank->Printf("%s: there aren't two distinct trackers", text.c_str());
    return false;
  }
  *a = cand[first];
  *b = cand[last - 1];
  if (pos(*a) == pos(*b)) {
    crank->Printf("%s: trackers at same location A", text.c_str());
    *a = *b = -1;
    return false;
  }
  if (kind == 3) {
    const Vector A = pos(*a), B = pos(*b);
    const double d = (A - B).Length();
    std::vector<std::pair<double, int32_t>> scored;
    for (size_t i = first; i < last; ++i) {
      const int32_t k = cand[i];
      if (k == *a || k == *b || trks[k]->link) continue;
      const Vector C = pos(k);
      // Heron's formula gives the area, and twice the area over the longest side is the triangle's
      // height, which tells how far C is from being in line. Sides 3, 4 and 5 give s = 6, area 6
      // and height 2.4. The max keeps rounding from putting a negative number under the root.
      const double sa = (C - B).Length(), sb = (C - A).Length();
      const double s = 0.5 * (sa + sb + d);
      const double area = std::sqrt(std::max(0.0, s * (s - sa) * (s - sb) * (s - d)));
      const double m = std::max({sa, sb, d});
      scored.emplace_back(m > 0.0 ? 2.0 * area / m : 0.0, k);
    }
    if (scored.empty()) return false;
    // Takes the candidate three quarters of the way up the sorted heights, index 6 of 8, since the
    // tallest triangle may owe its height to a misplaced tracker.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    *c = scored[3 * scored.size() / 4].second;
  }
  return true;
}

bool CrankObj::PickFarConstraintTrackers(int32_t count, int32_t* a, int32_t* b) {
  *a = *b = -1;
  if (count == 0) return true;
  if (ntrks == 0) {
    crank->Printf("%s: Couldn't make constraints because there aren't any trackers", text.c_str());
    return false;
  }
  std::vector<std::pair<int32_t, int32_t>> cand;  // (observed frames, tracker)
  for (int32_t k = 0; k < ntrks; ++k) {
    const CrankTrk& t = *trks[k];
    if (!t.solvable || !t.isFar) continue;
    int32_t seen = 0;
    for (const TrkKey& key : t.keys) seen += key.w != 0.0f;
    if (seen > 0) cand.emplace_back(seen, k);
  }
  if (static_cast<int32_t>(cand.size()) < count) return false;
  std::stable_sort(cand.begin(), cand.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  *a = cand.back().second;
  if (count < 2) return true;
  const size_t n = cand.size();
  // The first tracker is the one seen in the most frames. The second comes from the longest-seen
  // third, indexes 6 to 8 of 9, or from all when there are fewer than 6. The smallest absolute
  // cosine wins, because two nearly parallel directions fix a rotation poorly.
  const size_t start = n < 6 ? 0 : (2 * n) / 3;
  const Vector ua = trks[*a]->trkPos.Normalized();
  double best = 1.0;
  for (size_t i = start; i < n; ++i) {
    const CrankTrk& t = *trks[cand[i].second];
    if (!t.solvable || !t.isFar || t.link) continue;
    const double d = std::fabs(Dot(t.trkPos.Normalized(), ua));
    if (d < best) best = d, *b = cand[i].second;
  }
  if (*b < 0) {
    *a = -1;
    return false;
  }
  return true;
}

void CrankObj::TempConstraintTerms(Crank& c, bool apply, double x) {
  TempRowSink sink = [&](int32_t t1, const Vector& J1, int32_t t2, const Vector& J2, double v) {
    if (apply) NormalRow(c, *this, t1, J1, t2, J2, v);
  };
  TempConstraintRows(*this, x, sink);
}

void TempConstraintRows(const CrankObj& o, double x, const TempRowSink& row) {
  const TempConstraintSet& s = o.temp;
  const double w = s.weight;
  auto P = [&](int32_t k) { return o.trks[k]->trkPos; };
  auto ok = [&](int32_t k) { return k >= 0 && k < o.ntrks; };
  if (ok(s.dirA) && ok(s.dirB))
    for (const Vector& k : {s.k1, s.k2}) {
      const double r = Dot(k, P(s.dirB) - P(s.dirA));
      row(s.dirA, k * -w, s.dirB, k * w, -w * x * r);
    }
  if (ok(s.planeP)) {
    if (ok(s.planeQ)) {
      const double r = Dot(s.planeN, P(s.planeQ) - P(s.planeP));
      row(s.planeP, s.planeN * -w, s.planeQ, s.planeN * w, -w * x * r);
    } else {
      // The right-hand side is minus the present error times x, so the solved update removes it.
      // With N = (0, 0, 1), c = 3, P at z = 5, w = 1 and x = 0.1 the row asks for -0.2 in z, which
      // is -2 in a scene of size 10.
      const double r = Dot(s.planeN, P(s.planeP)) - s.planeC;
      row(s.planeP, s.planeN * w, -1, Vector(), -w * x * r);
    }
  }
  for (int pin = 0; pin < 2; ++pin) {
    const int32_t t = pin ? s.pin2 : s.pin1;
    if (!ok(t)) continue;
    const Vector target = pin ? s.pin2Pos : s.pin1Pos;
    for (int k = 0; k < 3; ++k) row(t, Axis(k) * w, -1, Vector(), w * x * (Comp(target, k) - Comp(P(t), k)));
  }
  if (ok(s.distA) && ok(s.distB) && s.distance > 0.0) {
    // This error is relative, so neither the weight nor x enters the row: a stored distance of 10
    // that has grown to 12 gives -0.2. Coincident trackers have no direction to move along and are
    // skipped.
    const Vector d = P(s.distA) - P(s.distB);
    const double L = d.Length();
    if (L > 0.0) {
      // The linearisation of (d0 - |A - B|) / d0 in scene-size units.
      const Vector J = d * (o.wldSize / (s.distance * L));
      row(s.distA, J, s.distB, -J, (s.distance - L) / s.distance);
    }
  }
  if (ok(s.scaleA) && ok(s.scaleB)) {
    const double r = Dot(s.scaleU, P(s.scaleB) - P(s.scaleA));
    row(s.scaleA, s.scaleU * -w, s.scaleB, s.scaleU * w, w * x * (s.distance - r));
  }
}

void AssembleConstraints(Crank& c, CrankObj& o, double* err, double* wsum) {
  if (!o.active || o.mode == SOLVE_DISABLED || o.mode == SOLVE_MOCAP) return;
  // err alone selects the mode, and wsum must be valid whenever err is, since both are written at
  // the end. An evaluating pass leaves heldFrame at -2 and the matrices untouched.
  const bool accumulate = !err;
  const double h = o.wldSize != 0.0 ? 1.0 / o.wldSize : 1.0;
  double S = 0.0, W = 0.0;
  if (accumulate) {
    if (o.heldFrame == -2)
      for (int32_t f = 0; f < o.nframe; ++f)
        if (o.camValid[f]) {
          o.heldFrame = f;
          break;
        }
    if (o.tempFlags) o.TempConstraintTerms(c, true, h);
  }
  // The path distance, at the second frame's position.
  const int32_t F1 = o.pathDistFrame[0], F2 = o.pathDistFrame[1];
  if (F1 >= 0 && F2 >= 0 && F1 < o.nframe && F2 < o.nframe && o.camValid[F1] && o.camValid[F2]) {
    const CnsTerm t = PathDistanceTerm(o.Pos(F1), o.Pos(F2), o.pathDistTarget, h, o.nframe);
    S += t.r * t.r;
    W += t.w;
    // The derivative goes to the second frame only. If that frame is held, its position unknowns
    // are in matD at holdCol; otherwise they start 3 columns into the frame's part of its own
    // block.
    const int32_t hold = o.holdCol.empty() ? -1 : o.holdCol[F2];
    const double g[3] = {t.g1.x, t.g1.y, t.g1.z};
    if (accumulate && hold >= 0) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) c.matD(hold + i, hold + j) += g[i] * g[j];
        c.rhsD[hold + i] += g[i] * t.r;
      }
    } else if (accumulate && !o.oBlk.empty() && o.oBlk[F2] >= 0 && !o.isTripod) {
      const int32_t b = o.oBlk[F2], col = o.oCol[F2] + 3;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) c.blkB[b](col + i, col + j) += g[i] * g[j];
        c.blkG[b](col + i, 0) += g[i] * t.r;
      }
    }
  }
  // Tracker locks, distances, links and far trackers.
  std::vector<CnsTrk> all(c.trk.size());
  // The vector mirrors c.trk row by row, null rows included. It is sized once and partners are
  // linked in a second pass, because they point into it and would dangle if it grew.
  for (size_t r = 0; r < c.trk.size(); ++r) {
    const CrankTrk* t = c.trk[r];
    if (!t) continue;
    CnsTrk& k = all[r];
    k.active = t->solvable != 0;
    k.far = t->isFar != 0;
    k.lockBits = t->trkLockAsked & 7;
    k.P = t->trkPos;
    k.S = t->seedPos;
    k.partnerObj = t->link ? t->linkObj : -1;
    k.targetDist = t->linkDist;
    k.col = t->trkCol;
  }
  for (size_t r = 0; r < c.trk.size(); ++r)
    if (c.trk[r] && c.trk[r]->link && c.trk[r]->link->trkRow >= 0 &&
        c.trk[r]->link->trkRow < static_cast<int32_t>(all.size()))
      all[r].partner = &all[c.trk[r]->link->trkRow];
  std::vector<CnsTerm> terms;
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    if (t.trkRow < 0 || t.trkRow >= static_cast<int32_t>(all.size())) continue;
    const CnsTrk& k = all[t.trkRow];
    if (k.active) {
      terms.clear();
      TrackerConstraintTerms(k, o.objIdx, h, c.constrain != 0, o.mode == SOLVE_INDIRECT, terms);
      for (const CnsTerm& term : terms) {
        S += term.r * term.r;
        W += term.w;
        if (!accumulate || term.col1 < 0) continue;
        const Matrix3x1 g1(term.g1.x, term.g1.y, term.g1.z), g2(term.g2.x, term.g2.y, term.g2.z);
        AddTrackerTermToNormals(c, term.col1, g1, term.col2 == term.col1 ? -1 : term.col2, g2, term.r);
      }
    }
    // Runs after the tracker's own terms are in, and for inactive trackers too. The bound keeps
    // its three diagonal entries inside the matrix.
    if (accumulate && k.col >= 0 && k.col + 2 < c.matD.n) RegularizeTrackerDiagonal(c.matD.data, c.matD.n, k);
  }
  if (!accumulate) {
    *err += S;
    *wsum += W;
  }
}

bool CatchDistantTracker(CrankObj& o, CrankTrk& t, const Vector& centre, double limit) {
  const double D = (t.trkPos - centre).Length();
  if (!(D > limit) || (t.trkLockAsked & 7) || t.link || o.is_object != POSE_CAMERA || t.farExempt) return false;
  if (o.noFarConvert == 0) {
    // The tracker becomes a direction from the centre with the length of the world size: at D =
    // 500 and a size of 100 the offset is multiplied by 0.2.
    t.trkPos = (t.trkPos - centre) * (o.wldSize / D);
    t.isFar = 1;
    for (auto& k : t.keys) k.w *= 0.25f;
    return true;
  }
  if (o.noFarConvert == 2 || o.noFarConvert == 3) {
    t.solvable = 0;
    t.trkDropped = 1;
    return true;
  }
  // A setting such as 1 allows neither conversion nor dropping, so the tracker stays as it is and
  // counts as not caught.
  return false;
}

/*
 * Finds a starting solution for a camera that only rotates, by matching view rays between two
 * frames. SeedTripod gathers the trackers seen in both, and for each candidate field of view
 * InitTripodRotation guesses a rotation that FarMet refines, with EvalTripodPair as the cost. The
 * cheapest result supplies tracker positions, focal values and the two frames' rotations in the
 * TripodRecord. Panoramic shots go to SeedTripod360, which needs one frame and no search.
 * AddTripodGapFillers works on the same record, duplicating trackers where a single one links
 * neighbouring frames.
 */
#include "bundle/tripod.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

constexpr double kNoScore = 1e30;

Vector Unit(const Vector& v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector comes back unchanged instead of as NaNs.
  return l > 0 ? Vector(v.x / l, v.y / l, v.z / l) : v;
}

// Unit view ray of an image position at focal factor f.
Vector Ray(double u, double v, double f, double asp) { return Unit(Vector(u / f, -v / (f * asp), -1.0)); }

// Rows: a, the unit normal of a and b, and their cross product.
void Triad(const Vector& a, const Vector& b, Vector t[3]) {
  // a and b must not be parallel, or the normal is zero and the rows form no basis.
  // InitTripodRotation tests for this before calling.
  t[0] = Unit(a);
  t[1] = Unit(Cross(a, b));
  t[2] = Cross(t[0], t[1]);
}

Transform RotationOf(const TripodParms& parms) {
  Transform R;
  R.RotFromAnglesZXY(parms.ang);
  return R;
}

std::string FrameText(const TripodRecord& rec, int32_t f) { return std::to_string(rec.firstFrameNumber + f); }

}  // namespace

// Can be called repeatedly: entries already there keep their values and only new ones get
// defaults. AddTripodGapFillers depends on this after it has added trackers.
void TripodRecord::Prepare() {
  const size_t nt = trkName.size(), nf = static_cast<size_t>(nFrames);
  if (relZoom.size() < nf) relZoom.resize(nf, 1.0);
  if (lockFlags.size() < nf) lockFlags.resize(nf, 0);
  trkPos.resize(nt);
  trkSolvedFrom.resize(nt, -1);
  camValid.resize(nf, 0);
  camRot.resize(nf);
}

void TripodRecord::Print(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 511 characters.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  log.emplace_back(buf);
}

// Turns B's ray back into frame A, averages it with A's and places the point at about distance D:
// two agreeing unit rays add up to length 2, times D / 2. The point is then projected into both
// frames and compared with the observations. Each call overwrites pair.pts, so they belong to the
// parameters evaluated last.
double EvalTripodPair(TripodPair& pair, const TripodParms& parms) {
  const int32_t n = pair.Count();
  pair.pts.resize(static_cast<size_t>(n));
  if (n == 0) return 0.0;
  const Transform R = RotationOf(parms);
  const Transform Rinv = Transform::Inverse(R);
  const double F = parms.F, Fb = parms.F * parms.zoom, asp = pair.asp;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const Vector ra = Ray(pair.ua[i], pair.va[i], F, asp);
    const Vector rb = RotateVector(Ray(pair.ub[i], pair.vb[i], Fb, asp), Rinv);
    const Vector P = (ra + rb) * (pair.D / 2);
    pair.pts[i] = P;
    // Frame A, camera at rest; a zero depth takes 0 as its reciprocal.
    const double ia = P.z != 0 ? 1.0 / P.z : 0.0;
    const double ru = pair.ua[i] - F * P.x * -ia;
    const double rv = (pair.va[i] - F * asp * P.y * ia) * pair.invAsp;
    const Vector Q = RotateVector(P, R);
    const double depth = -Q.z;
    const double ib = depth != 0 ? 1.0 / depth : 0.0;
    const double su = pair.ub[i] - Fb * Q.x * ib;
    const double sv = (pair.vb[i] + Fb * asp * Q.y * ib) * pair.invAsp;
    sum += ru * ru + rv * rv + su * su + sv * sv;
  }
  // The sum holds two image errors per tracker, one for each frame, so the mean is over 2n.
  // Vertical errors were multiplied by invAsp to bring them to the horizontal scale.
  return std::sqrt(sum * 0.5 / n);
}

void InitTripodRotation(TripodPair& pair, TripodParms& parms) {
  const int32_t n = pair.Count();
  if (n == 0) {
    // Above kNoScore, so SeedTripod skips this candidate without running the minimiser.
    parms.score = 2e30;
    return;
  }
  // The leftmost and rightmost trackers of frame A serve as the base, since a wide separation
  // makes the guessed rotation less sensitive to errors in the image positions.
  int32_t lo = 0, hi = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (pair.ua[i] < pair.ua[lo]) lo = i;
    if (pair.ua[i] > pair.ua[hi]) hi = i;
  }
  if (pair.zoom) {
    const double da = std::hypot(pair.ua[hi] - pair.ua[lo], (pair.va[hi] - pair.va[lo]) * pair.invAsp);
    const double db = std::hypot(pair.ub[hi] - pair.ub[lo], (pair.vb[hi] - pair.vb[lo]) * pair.invAsp);
    // The change in their separation estimates the zoom: 0.4 in A and 0.6 in B give 1.5. If either
    // separation is zero, the caller's value stays.
    if (da > 0 && db > 0) parms.zoom = std::clamp(db / da, 0.5, 2.0);
  }
  const double F = parms.F, Fb = parms.F * parms.zoom;
  const Vector a1 = Ray(pair.ua[lo], pair.va[lo], F, pair.asp), a2 = Ray(pair.ua[hi], pair.va[hi], F, pair.asp);
  const Vector b1 = Ray(pair.ub[lo], pair.vb[lo], Fb, pair.asp), b2 = Ray(pair.ub[hi], pair.vb[hi], Fb, pair.asp);
  parms.ang = Vector(0, 0, 0);
  // With one tracker, or rays that coincide, no rotation can be derived and the search starts from
  // zero angles.
  if (lo != hi && Dot(Cross(a1, a2), Cross(a1, a2)) > 0 && Dot(Cross(b1, b2), Cross(b1, b2)) > 0) {
    Vector ta[3], tb[3];
    // The triads carry a1 exactly onto b1, but a2 only into the plane of b1 and b2, because the
    // angle between the rays can differ under a wrong focal value.
    Triad(a1, a2, ta);
    Triad(b1, b2, tb);
    // Row-vector rotation carrying triad A onto triad B: R = TA^T TB.
    Transform R;
    for (int i = 0; i < 3; ++i) {
      const double ai[3] = {ta[0].x, ta[1].x, ta[2].x};
      const double aj[3] = {ta[0].y, ta[1].y, ta[2].y};
      const double ak[3] = {ta[0].z, ta[1].z, ta[2].z};
      const double* row = i == 0 ? ai : i == 1 ? aj : ak;
      const Vector r = tb[0] * row[0] + tb[1] * row[1] + tb[2] * row[2];
      R.SetRow(i, r);
    }
    parms.ang = AnglesZXY(R);
  }
  parms.score = EvalTripodPair(pair, parms);
}

double FarMet::Evaluate() { return EvalTripodPair(pair_, Parms()); }

TripodParms FarMet::Parms() const {
  TripodParms t;
  t.ang = Vector(p[0], p[1], p[2]);
  t.F = F_;
  // p[3] is a parameter only when zoom is being solved; otherwise the fixed ratio is used and the
  // search has just the three angles.
  t.zoom = zoom_ ? p[3] : ratio_;
  return t;
}

// Returns full angles in degrees, which SeedTripod converts back to a focal factor; a focal of 1
// corresponds to 90 degrees. A known or estimated focal gives a single candidate, and a nonzero
// effort tries eleven angles instead of five.
std::vector<double> TripodFovCandidates(const TripodRecord& rec, bool knownAtA, double focalA) {
  if (rec.lensMode == TRIPOD_LENS_KNOWN || knownAtA) return {2 * std::atan(1 / focalA) * 180 / M_PI};
  if (rec.lensMode == TRIPOD_LENS_ESTIMATE) return {2 * std::atan(1 / rec.estimateFocal) * 180 / M_PI};
  if (rec.effort != 0) return {2.5, 5, 10, 15, 20, 30, 40, 50, 60, 80, 90};
  return {10, 25, 30, 40, 65};
}

bool SeedTripod(TripodRecord& rec) {
  rec.Prepare();
  const char* nm = rec.name.c_str();
  const int32_t nt = rec.Trackers();
  if (nt == 0) {
    rec.Print("%s: No trackers, please fix or set its solving mode to Disabled", nm);
    return false;
  }
  rec.Print("%s: Beginning tripod estimation", nm);
  if (rec.is360) return SeedTripod360(rec);
  int32_t a = -1, b = -1;
  if (!rec.choosePair || !rec.choosePair(a, b) || a < 0 || b < 0 || a >= rec.nFrames || b >= rec.nFrames || a == b) {
    rec.Print("%s: Can't locate satisfactory starting frames", nm);
    return false;
  }
  rec.Print("%s: Using frames %s and %s for starters", nm, FrameText(rec, a).c_str(), FrameText(rec, b).c_str());
  const bool hasKnown = !rec.knownFocal.empty();
  bool kA = hasKnown && rec.knownFocal[a] > 0, kB = hasKnown && rec.knownFocal[b] > 0;
  if (hasKnown) {
    if (!kA && kB) {  // the reference frame is the one with a known value
      std::swap(a, b);
      std::swap(kA, kB);
    }
    if (kA) rec.relZoom[a] = rec.knownFocal[a] / rec.baseFocal;
    if (kB) rec.relZoom[b] = rec.knownFocal[b] / rec.baseFocal;
  }
  TripodPair pair;
  pair.a = a;
  pair.b = b;
  pair.asp = rec.aspect;
  pair.invAsp = 1.0 / rec.aspect;
  pair.D = rec.worldSize;
  pair.zoom = rec.lensMode == TRIPOD_LENS_ZOOM && !(kA && kB);
  const double focalA = rec.relZoom[a] * rec.baseFocal;
  double ratio = 1.0;
  if (rec.lensMode == TRIPOD_LENS_KNOWN || kA) ratio = kB ? 1.0 : rec.relZoom[b] / rec.relZoom[a];
  const double focalB = kB ? focalA : rec.relZoom[b] * rec.baseFocal;
  for (int32_t t = 0; t < nt; ++t) {
    // A tracker must be seen in both frames to take part. The arrays grow together, and pair.trk
    // leads from a pair index back to the tracker when the points are stored.
    if (rec.obsW[rec.At(t, a)] == 0 || rec.obsW[rec.At(t, b)] == 0) continue;
    double ua = rec.obsU[rec.At(t, a)], va = rec.obsV[rec.At(t, a)];
    double ub = rec.obsU[rec.At(t, b)], vb = rec.obsV[rec.At(t, b)];
    if (rec.undistort) {
      rec.undistort(focalA, ua, va);
      rec.undistort(focalB, ub, vb);
    }
    pair.ua.push_back(ua);
    pair.va.push_back(va);
    pair.ub.push_back(ub);
    pair.vb.push_back(vb);
    pair.trk.push_back(t);
  }
  TripodParms best;
  best.score = kNoScore;
  for (double fov : TripodFovCandidates(rec, kA, focalA)) {
    TripodParms cand;
    cand.F = 1.0 / std::tan(fov * M_PI / 360.0);
    cand.zoom = ratio;
    InitTripodRotation(pair, cand);
    if (cand.score > kNoScore) continue;
    FarMet met(pair, pair.zoom, cand.F, cand.zoom);
    met.Init(pair.zoom ? 4 : 3);
    met.p[0] = cand.ang.x;
    met.p[1] = cand.ang.y;
    met.p[2] = cand.ang.z;
    if (pair.zoom) met.p[3] = cand.zoom;
    met.Minimize();  // a stalled search is finished too: its point and cost stand
    cand = met.Parms();
    cand.score = met.cost;
    if (cand.score < best.score) best = cand;
  }
  if (!(best.score < kNoScore)) {
    rec.Print("%s: Can't locate satisfactory initial configuration", nm);
    rec.Print("Are there enough trackers?");
    return false;
  }
  // pts still hold the last candidate's final evaluation, which need not be the best one, so they
  // are recomputed before being copied to the trackers.
  best.score = EvalTripodPair(pair, best);
  for (int32_t i = 0; i < pair.Count(); ++i) {
    rec.trkPos[pair.trk[i]] = pair.pts[i];
    rec.trkSolvedFrom[pair.trk[i]] = a;
  }
  if (best.score < 0) {
    rec.Print("%s: Aborted estimation", nm);
  } else {
    rec.Print("%s: Completed point estimation, best fom %lg", nm, best.score);
  }
  // When the focal value came from the search, it becomes the new base and the reference frame
  // gets relative zoom 1. This must come before frame b's zoom is set, which is a multiple of
  // frame a's.
  if (rec.lensMode == TRIPOD_LENS_FIXED || rec.lensMode == TRIPOD_LENS_ESTIMATE ||
      (rec.lensMode == TRIPOD_LENS_ZOOM && !kA)) {
    rec.baseFocal = best.F;
    rec.relZoom[a] = 1.0;
  }
  if (pair.zoom) rec.relZoom[b] = rec.relZoom[a] * best.zoom;
  // Frame a defines the world axes, so the tracker positions found in its camera frame need no
  // conversion. Only this frame is marked valid here.
  rec.camRot[a] = Transform();
  rec.camValid[a] = 1;
  rec.keyA = a;
  rec.keyB = b;
  // The rotation found for frame B, for the solver to start from.
  rec.camRot[b] = RotationOf(best);
  return true;
}

bool SeedTripod360(TripodRecord& rec) {
  rec.Prepare();
  const char* nm = rec.name.c_str();
  const int32_t nt = rec.Trackers();
  int32_t start = -1;
  double bestSum = 0.0;
  for (int32_t f = 0; f < rec.nFrames; ++f) {
    double s = 0.0;
    for (int32_t t = 0; t < nt; ++t) s += rec.obsW[rec.At(t, f)];
    // The frame with the largest total weight wins, the earliest one on a tie. If no frame has a
    // positive total, start stays -1 and the seeding fails.
    if (s > bestSum) {
      bestSum = s;
      start = f;
    }
  }
  if (start < 0) {
    rec.Print("%s: No valid trackers? Can't solve.", nm);
    return false;
  }
  rec.Print("%s: Using frame %s for starting", nm, FrameText(rec, start).c_str());
  rec.keyA = start;
  rec.keyB = start + 1 < rec.nFrames ? start + 1 : start - 1;
  const double D = rec.worldSize;
  for (int32_t t = 0; t < nt; ++t) {
    rec.trkSolvedFrom[t] = start;
    if (rec.obsW[rec.At(t, start)] == 0) continue;
    // Image positions from -1 to 1 map linearly to a pan of -180 to 180 degrees and a tilt of -90
    // to 90. The centre (0, 0) looks along -z, and u = 0.5 gives a pan of 90 degrees, along +x.
    const double pan = (rec.obsU[rec.At(t, start)] + 1) * M_PI - M_PI;
    const double tilt = (rec.obsV[rec.At(t, start)] + 1) * M_PI / 2 - M_PI / 2;
    rec.trkPos[t] = Vector(std::cos(tilt) * std::sin(pan), -std::sin(tilt), -std::cos(pan) * std::cos(tilt)) * D;
  }
  // Corresponds to a field of view of 45 degrees.
  rec.baseFocal = 1.0 / std::tan(M_PI / 8);
  rec.relZoom[start] = 1.0;
  rec.camRot[start] = Transform();
  rec.camValid[start] = 1;
  return true;
}

int32_t AddTripodGapFillers(TripodRecord& rec) {
  rec.Prepare();
  const char* nm = rec.name.c_str();
  const int32_t nt = rec.Trackers();
  std::vector<int32_t> links(static_cast<size_t>(std::max(0, rec.nFrames - 1)), 0);
  for (int32_t f = 0; f + 1 < rec.nFrames; ++f)
    for (int32_t t = 0; t < nt; ++t)
      if (rec.obsW[rec.At(t, f)] > 0 && rec.obsW[rec.At(t, f + 1)] > 0) ++links[f];
  std::vector<int32_t> copyOf;
  for (int32_t f = 0; f + 1 < rec.nFrames; ++f) {
    // Each run of frame pairs linked by exactly one tracker yields one copy, of the tracker that
    // links the run's first pair. Link counts 3, 1, 1, 4, 1 therefore add two copies. Pairs with
    // no link at all get none.
    if (links[f] != 1) continue;
    for (int32_t t = 0; t < nt; ++t) {
      if (rec.obsW[rec.At(t, f)] > 0 && rec.obsW[rec.At(t, f + 1)] > 0) {
        copyOf.push_back(t);
        break;
      }
    }
    while (f + 1 < rec.nFrames - 1 && links[f + 1] == 1) ++f;  // the rest of the run
  }
  const int32_t added = static_cast<int32_t>(copyOf.size());
  if (added == 0) return 0;
  // Append copies with all their observations.
  const size_t nf = static_cast<size_t>(rec.nFrames);
  for (int32_t t : copyOf) {
    rec.trkName.push_back(rec.trkName[t] + "Filler");
    for (std::vector<double>* v : {&rec.obsU, &rec.obsV, &rec.obsW}) {
      const size_t from = static_cast<size_t>(t) * nf;
      // The row is copied out first because a vector cannot insert a range of its own elements.
      // Appending at the end leaves the existing tracker indexes valid.
      const std::vector<double> row(v->begin() + static_cast<std::ptrdiff_t>(from),
                                    v->begin() + static_cast<std::ptrdiff_t>(from + nf));
      v->insert(v->end(), row.begin(), row.end());
    }
  }
  // Gives the copies their position and solved-from entries.
  rec.Prepare();
  rec.Print("%s: Adding %d temporary gap-filling trackers", nm, added);
  // Only this branch changes the solve, by locking the roll; the branches below just log advice.
  if (!rec.pathIsLocked && !rec.pathLock && !rec.rotateLock) {
    rec.rollLocked = true;
    rec.Print("*** %s: Roll angle now locked to zero to prevent roll glitches, due to insufficient trackers.", nm);
    rec.Print("    To eliminate the need for this, add additional trackers.");
  } else if ((!rec.pathIsLocked && (rec.pathLock || rec.rotateLock)) || (rec.pathIsLocked && !rec.constraintsOn)) {
    rec.Print("*** %s: Recommend you enable constraints (with a valid roll constraint), due to insufficient trackers.", nm);
  } else if (rec.pathIsLocked && rec.constraintsOn) {
    bool roll = false;
    // A single frame with bit 0x20 in its lock flags is enough to suppress the advice.
    for (uint16_t fl : rec.lockFlags) roll = roll || (fl & 0x20) != 0;
    if (!roll) rec.Print("*** %s: Recommend you lock the roll angle, due to insufficient trackers.", nm);
  }
  if (rec.lensMode != TRIPOD_LENS_KNOWN) rec.Print("*** %s: Strongly recommend you use Known lens mode!!!", nm);
  if (rec.tripodFuzz != 0) rec.Print("*** %s: Recommend you set Tripod Fuzz to zero.", nm);
  return added;
}

/*
 * Fits one object's solved points and path to its coordinate constraints with a single rotation,
 * scale and shift, then rewrites the scene data with them. Crank::PreAlign drives it: Collect
 * turns locks, links and path locks into records in PreAlignCtx, ClosedForm or the fixed grid
 * supplies start rotations, PreAlignTask refines each start through RunOptimAlign, and Apply
 * carries the winner over. The context has to be complete before the search begins, because the
 * workers share it by const reference and keep their results in slots of their own. Rotations act
 * on row vectors, so a product applies its left factor first.
 */
#include "bundle/prealign.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/poseform.h"
#include "foundation/crash.h"
#include "numeric/eigensym.h"
#include "numeric/matrix.h"
#include "numeric/vec3.h"
#include "scenedb/objattr.h"

namespace {

// Equals the default err of AlignResult, so a start that breaks a polarity hint ranks no better by
// error than an empty slot. Callers test with thresholds below it, such as 1.188e30 and 1e20.
constexpr double kFail = 1.2e30;
constexpr double kDeg = M_PI / 180.0;
constexpr double kPolishRange = 1e-3;

// Adds 128 places when the vector is full, or three eighths of its size above 343 entries. The two
// rules meet there: 344 * 3 / 8 = 129.
template <class T>
void Grow(std::vector<T>& v) {
  if (v.size() < v.capacity()) return;
  v.reserve(v.size() + (v.size() > 343 ? v.size() * 3 / 8 : 128));
}

CrankObj* Obj(Crank& c, int32_t o) { return o >= 0 && o < c.nobj ? c.obj[o].get() : nullptr; }

// Rotation part of a*b (3x3 products of the rotation rows).
void Mul3(const double a[3][3], const double b[4][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// The diagonal is enough for a rotation, since unit rows with ones on the diagonal leave nothing
// for the other terms. A cosine of 0.999999999 allows a turn of about 4.5e-5 radians.
bool IsIdentity(const Transform& t) {
  return t.m[0][0] >= 0.999999999 && t.m[1][1] >= 0.999999999 && t.m[2][2] >= 0.999999999 &&
         std::fabs(t.m[3][0]) < 1e-9 && std::fabs(t.m[3][1]) < 1e-9 && std::fabs(t.m[3][2]) < 1e-9;
}

double Comp(const Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Orthonormal frame (rows) of a point pair, first axis along the pair.
Transform PairFrame(const Vector& p1, const Vector& p2) {
  // The two points must differ, or there is no direction to normalise; ClosedForm checks this
  // before calling.
  const Vector u = Vec3Unit(p2 - p1);
  // The helper axis is picked so that the cross product cannot vanish. Z is used only if u.y
  // outweighs u.z, so u is not along Z; otherwise Y is used, and u cannot be along Y. For u = (1,
  // 0, 0) the test fails and Y is taken.
  const Vector v = std::fabs(u.y) > std::fabs(u.z) ? Vec3Unit(Cross(u, Vector(0, 0, 1))) : Vec3Unit(Cross(u, Vector(0, 1, 0)));
  Transform f;
  f.SetRow(0, u);
  f.SetRow(1, v);
  f.SetRow(2, Cross(u, v));
  return f;
}

}  // namespace

// ---- Collection --------------------------------------------------------------

void PreAlignCtx::Collect(int32_t o) {
  CrankObj* ob = Obj(crank, o);
  cns.clear(), oris.clear(), hints.clear();
  srcCentroid = dstCentroid = Vector();
  scaleGuess = 0.0;
  hintBits = 0;
  if (!ob) return;
  rotOnly = ob->isTripod ? 1 : 0;
  inWorld = ob->is_object == OBJ_IN_WLD ? 1 : 0;
  // A missing size becomes 1 so that the division below is defined. Point residuals are multiplied
  // by invWldSize, which makes them independent of the scene's units.
  wldSize = ob->wldSize > 0.0 ? ob->wldSize : 1.0;
  invWldSize = 1.0 / wldSize;
  sizeRatio = ob->wldSizeAsked > 0.0 ? wldSize / ob->wldSizeAsked : 1.0;
  CoordConstraints cc(crank, o, -1);
  // The bits are 1 for size, 2 for orientation and 4 for position, the same values as
  // ALIGN_NO_SIZE, ALIGN_NO_ROTATION and ALIGN_NO_POSITION. PreAlign relies on this when it uses
  // them directly as fit flags.
  missing = cc.CheckFreedom();

  // Only the dominant eye collects for the pair. Each call names the other eye, so links running
  // between the two are not taken as links to a foreign object.
  CrankObj* partner = ob->stereo && crank.StereoDominance(o) == 1 ? Obj(crank, ob->partner) : nullptr;
  if (partner) {
    CollectObject(o, partner->objIdx);
    CollectObject(partner->objIdx, o);
    CrankObj* left = ob->stereo == CRSTEREO_LEFT ? ob : partner;
    const CrankLens* L = left->cam;
    const int32_t mode = L ? L->stereoMode[0] : -1;
    if (mode == STEREO_KNOWN || mode == STEREO_VARYING) {
      // The frame count is cut to the shortest of the three sources, so the loop can index the
      // lens distances without a further test.
      const int32_t n = std::min({ob->nframe, partner->nframe, static_cast<int32_t>(L->iodLockTo.size())});
      for (int32_t f = 0; f < n; ++f) {
        if (!ob->camValid[f] || !partner->camValid[f]) continue;
        if (mode == STEREO_VARYING && !(f < static_cast<int32_t>(L->stereoFlags.size()) && (L->stereoFlags[f] & 1)))
          continue;
        AlignCns c;
        c.a = ob->Pos(f);
        c.b = partner->Pos(f);
        c.dist = L->iodLockTo[f];
        c.axes = ALIGN_DISTANCE;
        c.twoPts = 1;
        Grow(cns);
        cns.push_back(c);
      }
    }
  } else {
    CollectObject(o, -1);
  }

  // The fit turns the points about srcCentroid, which keeps rotation and shift from pulling
  // against each other. Sources are averaged as points but targets per axis, as a lock may cover
  // only some axes: x locks at 4 and 6 give 5 for x, and an axis with no lock stays 0.
  if (!rotOnly && !inWorld) {
    Vector sum;
    int64_t n = 0;
    double dsum[3] = {0, 0, 0};
    int64_t dn[3] = {0, 0, 0};
    for (const AlignCns& c : cns) {
      if (c.far || c.objInWld) continue;
      sum += c.a, ++n;
      if (c.twoPts) {
        sum += c.b, ++n;
      } else if (c.axes > 0) {
        for (int k = 0; k < 3; ++k)
          if (c.axes & (1 << k)) dsum[k] += Comp(c.b, k), ++dn[k];
      }
    }
    if (n) srcCentroid = sum / static_cast<double>(n);
    dstCentroid = Vector(dn[0] ? dsum[0] / dn[0] : 0.0, dn[1] ? dsum[1] / dn[1] : 0.0, dn[2] ? dsum[2] / dn[2] : 0.0);
  }
  // Far points stand for directions, so they are put at the distance wldSize. A target locked on
  // only some axes is no full direction and keeps its values.
  for (AlignCns& c : cns)
    if (c.far && !c.objInWld) {
      c.a = Vec3Unit(c.a) * wldSize;
      if (c.twoPts || c.axes == 7) c.b = Vec3Unit(c.b) * wldSize;
    }
}

void PreAlignCtx::CollectObject(int32_t o, int32_t other) {
  CrankObj* ob = Obj(crank, o);
  if (!ob) return;
  const bool on = crank.constrain != 0;
  const bool indirect = ob->mode == SOLVE_INDIRECT;
  for (auto& tp : ob->trks) {
    CrankTrk* t = tp.get();
    if (!t || !t->solvable) continue;
    const int32_t lock = t->trkLockAsked & 7;
    // A hint on an unlinked point limits the sign of its own coordinates. On a point linked within
    // the object, the block further down attaches the hint to the difference of the two points
    // instead.
    if (t->polar && !t->link && on) {
      hintBits |= t->polar;
      AlignHint h;
      h.pos = t->trkPos, h.far = t->isFar, h.hint = t->polar;
      Grow(hints);
      hints.push_back(h);
    }
    if (lock && !t->link && (on || indirect)) {
      AlignCns c;
      c.a = t->trkPos, c.b = t->seedPos, c.axes = lock, c.far = t->isFar;
      Grow(cns);
      cns.push_back(c);
    }
    // A distance applies only between two points of this object, and not where all three axes are
    // already locked.
    if (t->link && t->linkObj == o && t->linkDist > 0.0 && lock != 7 && on && t->link->solvable) {
      AlignCns c;
      c.a = t->trkPos, c.b = t->link->trkPos, c.dist = t->linkDist, c.axes = ALIGN_DISTANCE, c.twoPts = 1;
      c.far = t->isFar;
      Grow(cns);
      cns.push_back(c);
    }
    // A link inside the object compares two points that both move with the fit, on the locked axes
    // only. With no lock the record adds no residual, but still carries its hint and counts in the
    // centroid. A link to another object treats that point as a fixed target on all three axes.
    if (t->link && t->linkObj >= 0 && t->linkObj != other && (on || indirect) && t->link->solvable) {
      AlignCns c;
      c.a = t->trkPos, c.b = t->link->trkPos, c.far = t->isFar;
      if (t->linkObj == o) {
        c.axes = lock, c.twoPts = 1, c.hint = t->polar;
        hintBits |= t->polar;
      } else {
        c.axes = 7;
      }
      Grow(cns);
      cns.push_back(c);
    }
  }

  if (ob->HasPathLocks() && on) {
    const CrankObj* camRec = ob->cam ? ob->cam->camRec : nullptr;
    const bool world = ob->is_object == OBJ_IN_WLD && camRec;
    for (int32_t f = 0; f < ob->nframe; ++f) {
      if (!ob->camValid[f]) continue;
      // Bits 0 to 2 lock the position axes and bits 3 to 5 the three angles.
      const int32_t bits = ob->pathIsLocked[f];
      const bool havePos = !ob->pathLock.empty(), haveRot = !ob->rotateLock.empty();
      if (!world) {
        if ((bits & 7) && havePos) {
          AlignCns c;
          c.a = ob->Pos(f), c.b = Vector::FromArray(&ob->pathLock[3 * f]), c.axes = bits & 7;
          Grow(cns);
          cns.push_back(c);
        }
        if ((bits & 0x38) && haveRot) {
          AlignOri r;
          for (int k = 0; k < 9; ++k) r.rot[k / 3][k % 3] = ob->Rot(f)[k];
          r.target = Vector::FromArray(&ob->rotateLock[3 * f]);
          r.axes = bits & 0x38;
          Grow(oris);
          oris.push_back(r);
        }
        continue;
      }
      // M = (camera rotation)^T * (object rotation).
      const double* K = camRec->Rot(f);
      const double* O = ob->Rot(f);
      double M[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = K[0 + i] * O[0 + j] + K[3 + i] * O[3 + j] + K[6 + i] * O[6 + j];
      const Vector op = ob->Pos(f);
      if ((bits & 7) && havePos) {
        // Each locked axis gives one scalar equation, and the record holds its coefficients rather
        // than points: a is row j of M, b.x is that row times the object position, b.y is camera
        // minus lock. With M the identity, object x 2, camera x 10 and lock x 7, a is (1, 0, 0)
        // and b is (2, 3, 0). Error then gets 2 - 3 = -1 at scale 1 with no shift.
        const Vector d = camRec->Pos(f) - Vector::FromArray(&ob->pathLock[3 * f]);
        for (int j = 0; j < 3; ++j) {
          if (!(bits & (1 << j))) continue;
          AlignCns c;
          c.a = Vector(M[j][0], M[j][1], M[j][2]);
          c.b = Vector(M[j][0] * op.x + M[j][1] * op.y + M[j][2] * op.z, Comp(d, j), 0.0);
          c.objInWld = 1;
          Grow(cns);
          cns.push_back(c);
        }
      }
      if ((bits & 0x38) && haveRot) {
        AlignOri r;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) r.rot[i][j] = M[i][j];
        r.target = Vector::FromArray(&ob->rotateLock[3 * f]);
        r.axes = bits & 0x38;
        r.angleForm = 1;
        Grow(oris);
        oris.push_back(r);
      }
    }
  }
  // Asks for a zero third angle at each valid frame, whatever the constrain switch says, as the
  // target keeps its default.
  if (ob->anglePath)
    for (int32_t f = 0; f < ob->nframe; ++f) {
      if (!ob->camValid[f]) continue;
      AlignOri r;
      for (int k = 0; k < 9; ++k) r.rot[k / 3][k % 3] = ob->Rot(f)[k];
      r.axes = 0x20;
      Grow(oris);
      oris.push_back(r);
    }
}

int32_t PreAlignCtx::Apply(int32_t o, double s, const Transform& T) {
  CrankObj* ob = Obj(crank, o);
  if (!ob) return 0;
  // Partners and objects linked to this one have to move by the same similarity, or their relation
  // to it would break.
  for (int32_t j = 0; j < crank.nobj; ++j) {
    CrankObj* x = Obj(crank, j);
    if (!x || j == o) continue;
    if (x->partner == o || crank.LinkedObject(j) == o) {
      // The size is scaled only if no constraint sets it. This comes before ApplySimilarity, which
      // places far points at the distance wldSize.
      if (missing & 1) x->wldSize *= s;
      x->ApplySimilarity(s, T);
    }
  }
  if (ob->stereo && ob->partner >= 0) {
    CrankObj* left = ob->stereo == CRSTEREO_LEFT ? ob : Obj(crank, ob->partner);
    // A fixed eye distance is a length too, and is held once, on the left eye's lens.
    if (left && left->cam && left->cam->stereoMode[0] == STEREO_FIXED) left->cam->stereoFixed[0] *= s;
  }
  if (missing & 1) ob->wldSize *= s;
  ob->ApplySimilarity(s, T);
  return 1;
}

void CrankObj::ApplySimilarity(double s, const Transform& T) {
  const Vector origin = T.Origin();
  for (auto& tp : trks) {
    CrankTrk* t = tp.get();
    if (!t || !t->solvable) continue;
    if (t->isFar)
      t->trkPos = Vec3Unit(RotateVector(t->trkPos, T)) * wldSize;
    else
      t->trkPos = RotateVector(t->trkPos, T) * s + origin;
    // Locked coordinates are set to their exact targets after the move, so the remaining fit error
    // does not stay in them. Points with a link are left as transformed.
    const int32_t lock = t->trkLock & 7;
    if (lock && t->linkObj < 0) {
      if (lock & 1) t->trkPos.x = t->seedPos.x;
      if (lock & 2) t->trkPos.y = t->seedPos.y;
      if (lock & 4) t->trkPos.z = t->seedPos.z;
    }
  }
  for (int32_t f = 0; f < nframe; ++f) {
    if (!camValid[f]) continue;
    const Vector p = Pos(f);
    // A tripod's position is scaled but neither rotated nor shifted.
    SetPos(f, isTripod ? p * s : RotateVector(p, T) * s + origin);
    double* r = Rot(f);
    const double a[3][3] = {{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}};
    double out[3][3];
    // The similarity multiplies on the right because the stored rows are vectors in scene space.
    // Angles are refreshed only after the new rotation is written, since they derive from it.
    Mul3(a, T.m, out);
    for (int k = 0; k < 9; ++k) r[k] = out[k / 3][k % 3];
    if (HasAngles()) RefreshAngles(f);
  }
  // The lens values that are lengths belong to the camera and move with it once.
  if (cam && cam->camRec == this && cam->mainParm) {
    CrankLensParm& m = *cam->mainParm;
    for (auto& k : m.keys) k.value *= s, k.saved *= s;
    for (auto& k : m.perFrame) k.value *= s, k.saved *= s;
  }
}

// ---- Closed-form starts -------------------------------------------------------

bool HornFit(const std::vector<Vector>& pts, const std::vector<Vector>& ref, Vector* ptsCentroid, Transform* rot,
             double* scale, Vector* refCentroid) {
  const size_t np = pts.size();
  ZV_ASSERT_TEXT(np == ref.size() && np >= 3, "np == reflst.Count() && np >= 3");
  if (np != ref.size() || np < 3) return false;
  Vector ca, cb;
  for (size_t i = 0; i < np; ++i) ca += pts[i], cb += ref[i];
  ca = ca / static_cast<double>(np);
  cb = cb / static_cast<double>(np);
  double s = 1.0;
  if (scale) {
    double sa = 0.0, sb = 0.0;
    for (size_t i = 0; i < np; ++i) {
      const Vector a = pts[i] - ca, b = ref[i] - cb;
      sa += Dot(a, a), sb += Dot(b, b);
    }
    // Written as a negation so that NaN fails as well as points that all coincide.
    if (!(sa > 0.0)) return false;
    // The scale is the ratio of the two spreads about their centroids and needs no rotation:
    // squared sums of 4 and 16 give a scale of 2.
    s = std::sqrt(sb / sa);
  }
  double S[3][3] = {};
  for (size_t i = 0; i < np; ++i) {
    const Vector a = (pts[i] - ca) * s, b = ref[i] - cb;
    const double av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) S[r][c] += av[r] * bv[c];
  }
  const double xx = S[0][0], xy = S[0][1], xz = S[0][2], yx = S[1][0], yy = S[1][1], yz = S[1][2], zx = S[2][0],
               zy = S[2][1], zz = S[2][2];
  // The unit quaternion that best turns pts onto ref is the eigenvector of this symmetric matrix
  // with the largest eigenvalue.
  Matrix N(4, 4), d, V;
  const double n[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                          {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                          {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                          {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) N(i, j) = n[i][j];
  if (!EigenSymmetric(N, d, V)) return false;
  int best = -1;
  // The trace of N is zero, so its largest eigenvalue is not negative and beats -1. If the
  // eigenvalues are NaN, no comparison succeeds and best stays -1.
  double top = -1.0;
  for (int i = 0; i < 4; ++i)
    if (d[i] > top) top = d[i], best = i;
  if (best < 0) return false;
  const double q0 = V(0, best), q1 = V(1, best), q2 = V(2, best), q3 = V(3, best);
  const double R[3][3] = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
                          {2 * (q2 * q1 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                          {2 * (q3 * q1 - q0 * q2), 2 * (q3 * q2 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
  Transform t;
  // R is built for column vectors, so it is transposed for the row vectors that Transform
  // multiplies.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
  // Outputs are written only here, so a failed fit leaves the caller's values untouched.
  if (ptsCentroid) *ptsCentroid = ca;
  if (refCentroid) *refCentroid = cb;
  if (rot) *rot = t;
  if (scale) *scale = s;
  return true;
}

// Only near points locked on all axes decide the case. Three or more give one start from the
// closed fit, two give 72 starts, and fewer return false so that the caller adds the grid. The
// centroids and scale guess may be replaced in each case.
bool PreAlignCtx::ClosedForm(std::vector<Vector>& candidates, Transform& T0) {
  std::vector<Vector> A, B;
  double L = 0.0;
  int32_t c = 0;
  for (const AlignCns& r : cns) {
    if (r.objInWld || r.far) continue;
    if (!r.twoPts && (r.axes == 7 || r.axes == 15)) A.push_back(r.a), B.push_back(r.b);
    if (r.twoPts && r.axes == ALIGN_DISTANCE) {
      // Ratios are averaged as logarithms, so doubling and halving cancel. Ratios 2 and 8 give a
      // guess of 4, their geometric mean.
      const double len = (r.a - r.b).Length();
      if (len > 0.0 && r.dist > 0.0) L += std::log(r.dist / len), ++c;
    }
  }
  if (A.size() >= 3) {
    // Any nonzero value turns off the upright test in PreAlignTask, which would otherwise discard
    // this single start if it pointed down.
    hintBits = -1;
    candidates.push_back(Vector());
    Vector ca, cb;
    Transform rot;
    double s = 0.0;
    if (!HornFit(A, B, &ca, &rot, &s, &cb)) return false;
    T0 = rot, scaleGuess = s, srcCentroid = ca, dstCentroid = cb;
    return true;
  }
  if (A.size() == 2 && (A[1] - A[0]).Length() != 0.0 && (B[1] - B[0]).Length() != 0.0) {
    const Transform fa = PairFrame(A[0], A[1]), fb = PairFrame(B[0], B[1]);
    // Takes the direction of the source pair to that of the target pair. A pair leaves one turn
    // open, so the starts step through 36 angles of 10 degrees, each with a third angle of 0 and
    // of pi.
    T0 = Transform::Inverse(fa) * fb;
    for (int k = 0; k < 36; ++k) {
      candidates.push_back(Vector(10.0 * k * kDeg, 0.0, 0.0));
      candidates.push_back(Vector(10.0 * k * kDeg, 0.0, M_PI));
    }
    srcCentroid = (A[0] + A[1]) * 0.5;
    dstCentroid = (B[0] + B[1]) * 0.5;
    const double r = (B[1] - B[0]).Length() / (A[1] - A[0]).Length();
    // The pair's own ratio counts as one more sample beside the c distance ratios.
    scaleGuess = c ? std::exp((std::log(r) + L) / (c + 1)) : r;
    return true;
  }
  // With a single full lock, that point and its target replace the averaged centroids. The scale
  // guess stays 0 if there is no distance either, which PreAlign and Run treat as unknown.
  if (!A.empty()) srcCentroid = A[0], dstCentroid = B[0];
  if (c > 0) scaleGuess = std::exp(L / c);
  return false;
}

void AddAlignCandidates(std::vector<Vector>& out) {
  // The grid gives 12 * 9 * 12 = 1296 starts, and the two loops after it add 16 and 8, for 1320.
  // Its first and third angles are never multiples of 90 degrees, so the added ones supply the
  // quarter turns.
  for (int a = -165; a <= 165; a += 30)
    for (int b = -80; b <= 80; b += 20)
      for (int c = -165; c <= 165; c += 30) out.push_back(Vector(a * kDeg, b * kDeg, c * kDeg));
  for (int a = 0; a < 360; a += 90)
    for (int b = 0; b < 360; b += 90) out.push_back(Vector(b * kDeg, 0.0, a * kDeg));
  for (int a = -90; a <= 90; a += 180)
    for (int b = 0; b < 360; b += 90) out.push_back(Vector(0.0, a * kDeg, b * kDeg));
}

// ---- Error measures --------------------------------------------------------------

Vector PreAlignCtx::Map(const Vector& p, bool far, const Transform& R, double s, const Vector& t) const {
  // Directions take only the rotation; scale and shift mean nothing for them.
  if (far) return RotateVector(p, R);
  return (RotateVector(p - srcCentroid, R) + R.Origin()) * s + dstCentroid + t;
}

void PreAlignCtx::OriResiduals(const Transform& R, double* sum, int64_t* count) const {
  for (const AlignOri& o : oris) {
    double q[3][3];
    Mul3(o.rot, R.m, q);
    Vector ang;
    if (o.angleForm == 1) {
      // h is the cosine of the first angle. Near zero the other two angles turn about the same
      // axis, so the third is set to 0 and the second takes the whole turn.
      const double h = std::sqrt(q[0][1] * q[0][1] + q[1][1] * q[1][1]);
      ang = h < 1e-8 ? Vector(std::atan2(q[2][1], 0.0), std::atan2(q[1][0], q[0][0]), 0.0)
                     : Vector(std::atan2(q[2][1], h), std::atan2(-q[0][1], q[1][1]), std::atan2(-q[2][0], q[2][2]));
    } else {
      Transform qc;
      for (int i = 0; i < 3; ++i) {
        // C rows (1,0,0), (0,0,-1), (0,1,0).
        qc.m[i][0] = q[i][0];
        qc.m[i][1] = q[i][2];
        qc.m[i][2] = -q[i][1];
      }
      ang = AnglesZXY(qc);
    }
    // Angle residuals stay in radians beside point residuals in units of wldSize, so 0.01 radian
    // weighs as much as 1 percent of the scene size.
    for (int k = 0; k < 3; ++k)
      if (o.axes & (0x08 << k)) {
        const double r = Comp(ang, k) - Comp(o.target, k);
        *sum += r * r, ++*count;
      }
  }
}

namespace {

// The residuals of one point constraint between its mapped points a and b.
void AddPointResiduals(const AlignCns& c, const Vector& a, const Vector& b, double invWldSize, double* sum,
                       int64_t* n) {
  // This test has to come first: ALIGN_DISTANCE is -2, whose low bits would read as locks on y and
  // z. Points 5 apart with a distance of 4 and a size of 100 give 0.01.
  if (c.axes == ALIGN_DISTANCE) {
    const double r = ((a - b).Length() - c.dist) * invWldSize;
    *sum += r * r, ++*n;
    return;
  }
  const Vector d = (a - b) * invWldSize;
  for (int k = 0; k < 3; ++k)
    if (c.axes & (1 << k)) *sum += Comp(d, k) * Comp(d, k), ++*n;
}

}  // namespace

double PreAlignCtx::Error(const Transform& R, double s, const Vector& t) const {
  double sum = 0.0;
  int64_t n = 0;
  const Vector shift = dstCentroid + t;
  for (const AlignCns& c : cns) {
    if (c.objInWld) {
      // Multiplying the shift by the rows of R equals rotating the coefficient row instead, so the
      // stored record can stay unchanged.
      const Vector Rv(Dot(R.Row(0), shift), Dot(R.Row(1), shift), Dot(R.Row(2), shift));
      const double r = (Dot(c.a, Rv) + s * c.b.x - c.b.y) * invWldSize;
      sum += r * r, ++n;
      continue;
    }
    AddPointResiduals(c, Map(c.a, c.far, R, s, t), c.twoPts ? Map(c.b, c.far, R, s, t) : c.b, invWldSize, &sum, &n);
  }
  OriResiduals(R, &sum, &n);
  // With no residuals at all the error is 0, so any pose counts as a perfect fit.
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// For tripods, where only the rotation is fitted: centroids, scale and shift are left out.
double PreAlignCtx::RotError(const Transform& R) const {
  double sum = 0.0;
  int64_t n = 0;
  for (const AlignCns& c : cns) {
    ZV_ASSERT_TEXT(!c.objInWld, "!spc->objInWld");
    if (c.objInWld) continue;
    AddPointResiduals(c, RotateVector(c.a, R), c.twoPts ? RotateVector(c.b, R) : c.b, invWldSize, &sum, &n);
  }
  OriResiduals(R, &sum, &n);
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

bool PreAlignCtx::PolarityOk(const Transform& R, double s, const Vector& t) const {
  auto ok = [](const Vector& v, int32_t bits) {
    for (int k = 0; k < 3; ++k) {
      const double x = Comp(v, k);
      // Zero satisfies either sign, and there is no tolerance. If both bits of an axis are set,
      // only the >= 0 test is made.
      if (bits & (1 << k)) {
        if (x < 0) return false;
      } else if (bits & (0x10 << k)) {
        if (x > 0) return false;
      }
    }
    return true;
  };
  for (const AlignCns& c : cns) {
    if (c.objInWld || !c.hint) continue;
    const Vector a = Map(c.a, c.far, R, s, t);
    const Vector v = c.twoPts ? a - Map(c.b, c.far, R, s, t) : a;
    if (!ok(v, c.hint)) return false;
  }
  for (const AlignHint& h : hints)
    if (!ok(Map(h.pos, h.far, R, s, t), h.hint)) return false;
  return true;
}

// ---- Refinement -------------------------------------------------------------------

OptimAlign::OptimAlign(const PreAlignCtx& c, const Transform& T, double s, int32_t f, const Vector& t)
    : ctx(c), start(T), s0(s), t0(t), flags(f) {
  // Fitted parts are packed without gaps and -1 marks an absent one. Without size the rotation is
  // at 0, the shift at 3 and count is 6; without rotation the shift is at 0, the scale at 3 and
  // count is 4.
  if (!(flags & ALIGN_NO_ROTATION)) rotAt = count, count += 3;
  if (!(flags & ALIGN_NO_POSITION)) transAt = count, count += 3;
  if (!(flags & ALIGN_NO_SIZE)) scaleAt = count, count += 1;
}

double OptimAlign::LowerBound(int i) { return -UpperBound(i); }

int OptimAlign::DerivKind(int) { return (flags & ALIGN_POLISH) ? 2 : 1; }

// Gradients scale with the parameter ranges: the polish's test scales with them.
double OptimAlign::GradTol() { return (flags & ALIGN_POLISH) ? VarMet::GradTol() * kPolishRange : VarMet::GradTol(); }

double OptimAlign::UpperBound(int i) {
  // The bounds only scale the parameters; the polish works on a narrow scale so
  // that its derivative steps and step tolerances are fine in scene units.
  const double k = (flags & ALIGN_POLISH) ? kPolishRange : 1.0;
  // Rotation, if present, starts at index 0, so no lower test is needed. The last case is the
  // logarithm of the scale.
  if (rotAt >= 0 && i < rotAt + 3) return k * M_PI / 4;
  if (transAt >= 0 && i >= transAt && i < transAt + 3) return k * ctx.wldSize;
  return k * 10.0;
}

// Parameters are offsets from the start pose, so all zeros return it unchanged. The scale goes
// through exp, which keeps a positive s0 positive for any finite step.
void OptimAlign::Current(Transform* R, double* s, Vector* t) const {
  *R = start;
  if (rotAt >= 0) {
    Transform a;
    a.RotFromAnglesXYZ(Vector(p[rotAt], p[rotAt + 1], p[rotAt + 2]));
    *R = start * a;
  }
  *t = transAt >= 0 ? t0 + Vector(p[transAt], p[transAt + 1], p[transAt + 2]) : t0;
  *s = scaleAt >= 0 ? std::exp(p[scaleAt]) * s0 : s0;
}

double OptimAlign::Evaluate() {
  Transform R;
  double s;
  Vector t;
  Current(&R, &s, &t);
  return ctx.rotOnly ? ctx.RotError(R) : ctx.Error(R, s, t);
}

double RunOptimAlign(const PreAlignCtx& ctx, Transform& T, double& scale, Vector& trans, int32_t flags) {
  const Vector t0 = (flags & ALIGN_POLISH) ? trans : Vector();
  OptimAlign m(ctx, T, scale, flags, t0);
  Transform R = T;
  double s = scale;
  Vector t = t0;
  double err;
  if (m.count > 0) {
    m.Init(m.count);
    // Zeroed after Init so that the search starts from the pose passed in.
    for (int i = 0; i < m.count; ++i) m.p[i] = 0.0;
    m.Minimize();
    m.Current(&R, &s, &t);
    err = ctx.rotOnly ? ctx.RotError(R) : ctx.Error(R, s, t);
  } else {
    err = ctx.rotOnly ? ctx.RotError(R) : ctx.Error(R, s, t);
  }
  // Only fitted parts are written back, and this happens even if the hint test below fails. A
  // caller must check the return value before using them.
  if (!(flags & ALIGN_NO_ROTATION)) T = R;
  if (!(flags & ALIGN_NO_POSITION)) trans = t;
  if (!(flags & ALIGN_NO_SIZE)) scale = s;
  if (!ctx.PolarityOk(R, s, t)) return kFail;
  return err;
}

// ---- Search ------------------------------------------------------------------------

PreAlignTask::PreAlignTask(const PreAlignCtx& c, const std::vector<Vector>& candidates, const Transform& t0,
                           double scale, int32_t f, const Vector& u, int32_t slots)
    : ctx(c), cands(candidates), up(u), T0(t0), identity(IsIdentity(t0)), startScale(scale), flags(f),
      hintBits(c.hintBits) {
  // At least one slot is needed: Run subtracts 1 from the slot count and Best reads slot 0.
  slots = std::max(slots, 1);
  results.assign(slots, AlignResult());
  if (hintBits == 0) results2.assign(slots, AlignResult());
}

namespace {
// Ties go to the lower candidate index, so the winner does not depend on which worker finished
// first. A result with a real index also beats an empty slot of equal error.
bool Better(const AlignResult& a, const AlignResult& b) {
  return a.err < b.err || (a.err == b.err && a.index >= 0 && (b.index < 0 || a.index < b.index));
}
}  // namespace

void PreAlignTask::Run(int first, int count, int worker) {
  AlignResult best, best2;
  for (int i = first; i < first + count; ++i) {
    Transform Rc;
    Rc.RotFromAnglesXYZ(cands[i]);
    if (!identity) Rc = Rc * T0;
    // Without hints nothing tells up from down, so starts whose third axis points away from up are
    // skipped.
    const double up22 = Dot(Rc.Row(2), up);
    if (hintBits == 0 && up22 < 0.0) continue;
    Transform R = Rc;
    double s = startScale;
    Vector t;
    // With a scale guess, a first fit at that fixed size improves the rotation. Only the rotation
    // is kept, and only if no hint is broken; the full fit then starts with a zero shift.
    if (startScale != 0.0 && !(flags & ALIGN_NO_SIZE)) {
      Transform R1 = Rc;
      double s1 = startScale;
      Vector t1;
      if (RunOptimAlign(ctx, R1, s1, t1, flags | ALIGN_NO_SIZE) < kFail) R = R1;
    }
    // The fit multiplies its start scale, so it could never leave 0.
    if (s == 0.0) s = 1.0;
    AlignResult r;
    r.err = RunOptimAlign(ctx, R, s, t, flags);
    if (!(s > 0.0)) continue;
    r.xf = R, r.scale = s, r.trans = t, r.index = i;
    // A fit can tip an upright start over. best2 keeps such results as a reserve, while best takes
    // only those still upright.
    if (hintBits == 0) {
      if (Better(r, best2)) best2 = r;
      if (Dot(R.Row(2), up) >= 0.0 && Better(r, best)) best = r;
    } else if (Better(r, best)) {
      best = r;
    }
  }
  const size_t w = std::min(static_cast<size_t>(std::max(worker, 0)), results.size() - 1);
  // Merged rather than assigned, because a worker may run several chunks into the same slot.
  if (Better(best, results[w])) results[w] = best;
  if (!results2.empty() && Better(best2, results2[w])) results2[w] = best2;
}

void PreAlignTask::Execute(ParallelTaskPool* pool) {
  const int n = static_cast<int>(cands.size());
  const int workers = pool ? pool->Workers() : 0;
  // 1320 starts on 4 workers go out in chunks of 1320 / 256 = 5. Without a pool, or with a single
  // start, the caller runs them all into slot 0.
  if (pool && workers > 0 && n > 1) {
    // Starts differ widely in cost (some are skipped at once): small chunks
    // keep the workers finishing together.
    pool->Run(*this, 0, n, Quantum(n, workers));
  } else {
    Run(0, n, 0);
  }
}

void PreAlignTask::Best(Transform* R, double* s, Vector* t, double* err) const {
  const AlignResult* b = &results[0];
  for (const AlignResult& r : results)
    if (Better(r, *b)) b = &r;
  // The limit lies just under 1.2e30, so it is passed when no upright result exists. The reserve
  // list is then used, if there is one.
  if (b->err > 1.188e30 && !results2.empty()) {
    b = &results2[0];
    for (const AlignResult& r : results2)
      if (Better(r, *b)) b = &r;
  }
  *R = b->xf, *s = b->scale, *t = b->trans, *err = b->err;
}

// ---- The call -----------------------------------------------------------------------

int32_t Crank::PreAlign(int32_t objRow) {
  const auto t0 = std::chrono::steady_clock::now();
  spinalValue = 0.0;
  CrankObj* ob = Obj(*this, objRow);
  if (!ob) return 0;
  // The work moves to the dominant eye, as Collect gathers both eyes only for that one.
  if (ob->stereo && ob->partner >= 0 && StereoDominance(objRow) != 1 && Obj(*this, ob->partner)) {
    objRow = ob->partner;
    ob = obj[objRow].get();
  }
  const std::string objName = scene.objects.ObjName(objRow);
  const char* name = objName.c_str();
  PreAlignCtx ctx(*this);
  ctx.Collect(objRow);
  if (constrain) {
    if ((ctx.missing & 4) && !ctx.rotOnly)
      Printf("%s: Please set up position (origin) constraints. Camera position used temporarily.", name);
    if (ctx.missing & 2) Printf("%s: Please set up orientation constraints. Camera orientation used temporarily.", name);
    if (ctx.missing & 1) Printf("%s: Please set up a size (scale) constraint. Using a semi-arbitrary size.", name);
  }
  int32_t flags = ctx.missing;
  if (ctx.rotOnly) flags |= ALIGN_NO_SIZE | ALIGN_NO_POSITION;
  // Nothing is left to fit, so only a size more than 10 percent off is corrected. A size of 150
  // where 100 was asked has a ratio of 1.5 and is scaled by 1 / 1.5.
  if ((flags & 7) == 7) {
    if (std::fabs(ctx.sizeRatio - 1.0) > 0.1) ctx.Apply(objRow, 1.0 / ctx.sizeRatio, Transform());
    preAlignError = 0.0;
    return 1;
  }
  Transform T0;
  std::vector<Vector> cands;
  if (!ctx.ClosedForm(cands, T0)) AddAlignCandidates(cands);
  if (flags & ALIGN_NO_ROTATION) cands.assign(1, Vector());
  double startScale;
  if ((flags & ALIGN_NO_SIZE) && !ctx.rotOnly) {
    // With no size constraint and no guess, the scale that restores the asked size is used and
    // stays fixed.
    if (ctx.scaleGuess == 0.0) ctx.scaleGuess = 1.0 / ctx.sizeRatio;
    startScale = ctx.scaleGuess;
  } else {
    startScale = ctx.scaleGuess;
  }
  PreAlignTask task(ctx, cands, T0, startScale, flags, Vector(0, 0, 1), pool ? pool->Workers() : 1);
  task.Execute(pool);
  Transform R;
  double s, e;
  Vector t;
  task.Best(&R, &s, &t, &e);
  // No start met the hints. The object is returned unmoved.
  if (e > 1e20) {
    Printf("%s: *** Alignment failed, polarity hints probably conflict!", name);
    return 0;
  }
  {
    // The search's forward differences leave the fit about half a derivative
    // step off an exact fit; central differences from there close the gap.
    Transform R2 = R;
    double s2 = s;
    Vector t2 = t;
    const double e2 = RunOptimAlign(ctx, R2, s2, t2, flags | ALIGN_POLISH);
    // The polish is kept only if it lowers the error. A broken hint returns 1.2e30 and so is
    // refused here too.
    if (e2 < e && s2 > 0.0) R = R2, s = s2, t = t2, e = e2;
  }
  Transform T = R;
  // Folds the turn about srcCentroid into one origin for the form s * (p * R) + origin. With
  // source centroid x 1, target centroid x 5, scale 2 and no turn or shift, the origin is 5 - 2 =
  // 3, and x = 1 maps to 2 + 3 = 5.
  T.SetRow(3, ctx.dstCentroid + t - RotateVector(ctx.srcCentroid, R) * s);
  const int32_t r = ctx.Apply(objRow, s, T);
  preAlignError = spinalValue = e;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  Printf("%s: Pre-alignment error %lg (%.1lf msec)", name, e, ms);
  return r;
}

/*
 * Derives a rotation for each frame of a shot from the movement of its camera object's trackers
 * and stores the result as the shot's gyro path. GyroSolve gathers a StabFrame per frame, pairs it
 * with a reference frame through StabPairs, and takes the relative rotation from
 * StabPairs::Rotation or, for spherical shots, from VRAlign. The reference is kept while the
 * tracker set stays the same, so error does not build up with each frame. Pairing merges two
 * lists, so trackers must be sorted and unique. Angle vectors hold pan, tilt and roll in x, y and
 * z.
 */
#include "tracking/gyro.h"

#include <algorithm>
#include <cmath>

#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Aspect(const SceneDb& db, int32_t shot) {
  // An unusable aspect becomes 1, because Gather divides by this value.
  const double a = ShotRow(db, shot).SrcAspect();
  return a > 0 && std::isfinite(a) ? a : 1.0;
}

// Pan and tilt of a mean direction.
Vector DirectionAngles(const Vector& m) {
  // A direction along -Z gives pan 0 and tilt 0, and one along -X gives a pan of 90 degrees. Roll
  // cannot be read from a single direction, so it stays 0.
  return Vector(std::atan2(-m.x, -m.z), std::atan2(m.y, std::sqrt(m.x * m.x + m.z * m.z)), 0.0);
}

}  // namespace

bool ObjectExists(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

void UnwrapPanRoll(std::vector<Vector>& a, int32_t from, int32_t to) {
  double offPan = 0, offRoll = 0;
  // Jumps are measured between raw values, so these hold the angles from before any offset. Pan
  // going from 3.1 to -3.1 drops by 6.2, which adds a full turn and stores about 3.18. Tilt is
  // left alone.
  double prevPan = a[from].x, prevRoll = a[from].z;
  for (int32_t j = from + 1; j <= to; ++j) {
    const double pan = a[j].x, roll = a[j].z;
    if (pan - prevPan < -kPi) offPan += 2 * kPi;
    if (pan - prevPan > kPi) offPan -= 2 * kPi;
    if (roll - prevRoll < -kPi) offRoll += 2 * kPi;
    if (roll - prevRoll > kPi) offRoll -= 2 * kPi;
    prevPan = pan, prevRoll = roll;
    a[j].x = pan + offPan;
    a[j].z = roll + offRoll;
  }
}

Vector AnglesZXYNormalized(const Transform& t) {
  Transform r = t;
  const double len = r.Row(0).Length();
  // Uniform scale is divided out before the angles are read, judged by the length of the first
  // row.
  if (std::fabs(len - 1.0) > 1e-10 && len > 0)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] /= len;
  const Vector a = AnglesZXY(r);  // about X, Y, Z
  // Pan turns about Y and tilt about X, hence the swap; TrackRotation swaps them back.
  return Vector(a.y, a.x, a.z);
}

Transform TrackRotation(const Vector& v) {
  Transform t;
  t.RotFromAnglesZXY(Vector(v.y, v.x, v.z));
  return t;
}

Transform RotProduct(const Transform& a, const Transform& b) {
  Transform r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

namespace gyro {

Vector VRDirection(double u, double v) {
  // u from -1 to 1 covers the full circle and v from -1 to 1 runs from top to bottom. The centre
  // gives (0, 0, -1), and u = 0.5 gives (1, 0, 0).
  const double lam = u * kPi, phi = v * kPi / 2;
  return Vector(std::cos(phi) * std::sin(lam), -std::sin(phi), -std::cos(lam) * std::cos(phi));
}

void StabFrame::Gather(SceneDoc& doc, ShotCacheTable& shots, int32_t shot, int32_t frame,
                       const std::vector<int32_t>& list) {
  trackers.clear();
  positions.clear();
  weights.clear();
  fov = GetShotGyroFixFov(doc, shot, frame);
  aspect = Aspect(doc, shot);
  invAspect = 1.0 / aspect;
  width = ShotImageWidth(shots, shot);
  height = ShotImageHeight(shots, shot);
  if (list.empty()) return;
  TrkAxs& trk = Trk(doc);
  // The first tracker's object decides for the whole list whether solved positions are used.
  int32_t o = TrackerRow(doc, list[0]).Int(TRACKER_OBJ, 0);
  const bool solved = ObjectExists(doc, o) && ObjHasPath(doc, o, false);
  Map3DUV map(doc);
  if (solved) map.Prepare(Transform(), frame, o);
  for (int32_t t : list) {
    Point p;
    bool have = false;
    Vector w;
    if (solved && trk.GetTrkSolvedWorld(t, frame, w)) {
      bool front = false;
      Point uv;
      // A solved point may lie somewhat outside the picture, up to 1.3. Behind the camera or
      // farther out, the tracked 2D position is used instead, if there is one.
      if (map.ProjectNdc(w, uv, &front) && front && std::fabs(uv.x) < 1.3 && std::fabs(uv.y) < 1.3) {
        p = uv;
        have = true;
      }
    }
    if (!have) {
      double fom = 0;
      if (trk.GetTrkFrame(t, frame, p, fom, false) & TRK_VALID) have = true;
    }
    if (!have) continue;
    trackers.push_back(t);
    // Both coordinates are stored in units of half the image width: at aspect 2, v = 0.5 becomes
    // 0.25. Spherical code multiplies by the aspect again to recover v.
    positions.emplace_back(p.x, p.y * invAspect);
    weights.push_back(trk.GetTrkWeight(t, frame));
  }
}

Vector StabFrame::MeanAngles(bool vr360) const {
  Vector sum;
  // This is the focal length in half widths, 1 for a field of view of 90 degrees.
  const double g = 1.0 / std::tan(fov / 2);
  for (size_t i = 0; i < trackers.size(); ++i) {
    const Point& p = positions[i];
    const Vector d = vr360 ? VRDirection(p.x, p.y * aspect) : Vector(p.x, -p.y, -g).Normalized();
    sum += d * weights[i];
  }
  return DirectionAngles(sum.Normalized());
}

int StabPairs::Match(const StabFrame& a, const StabFrame& b) {
  trackers.clear();
  first.clear();
  second.clear();
  weights.clear();
  size_t i = 0, j = 0;
  // Both lists must ascend, as this is a merge. Trackers {1, 3, 5} against {1, 4, 5} pair up 1 and
  // 5 and answer 0.
  while (i < a.trackers.size() && j < b.trackers.size()) {
    if (a.trackers[i] == b.trackers[j]) {
      trackers.push_back(a.trackers[i]);
      first.push_back(a.positions[i]);
      second.push_back(b.positions[j]);
      weights.push_back(a.weights[i]);
      ++i, ++j;
    } else if (a.trackers[i] < b.trackers[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  fovA = a.fov;
  fovB = b.fov;
  aspect = a.aspect;
  invAspect = a.invAspect;
  width = a.width;
  height = a.height;
  // The answer is 1 only when neither frame has a tracker the other lacks; two empty frames count
  // as complete.
  return trackers.size() == a.trackers.size() && trackers.size() == b.trackers.size() ? 1 : 0;
}

Transform StabPairs::Rotation() const {
  const size_t n = trackers.size();
  if (n == 0) return Transform();
  const double gA = 1.0 / std::tan(fovA / 2), gB = 1.0 / std::tan(fovB / 2);
  std::vector<Vector> a(n), b(n);
  Vector sa, sb;
  for (size_t k = 0; k < n; ++k) {
    a[k] = Vector(first[k].x, -first[k].y, -gA).Normalized();
    b[k] = Vector(second[k].x, -second[k].y, -gB).Normalized();
    sa += a[k] * weights[k];
    sb += b[k] * weights[k];
  }
  // Turning each bundle's mean direction onto the view axis removes pan and tilt, so that only a
  // roll about that axis remains to be found.
  const Transform RA = TrackRotation(DirectionAngles(sa.Normalized()));
  const Transform RB = TrackRotation(DirectionAngles(sb.Normalized()));
  const Transform iA = Transform::Inverse(RA), iB = Transform::Inverse(RB);
  double c = 1, s = 0;
  if (n >= 2) {
    double C = 0, S = 0;
    auto plane = [](const Vector& v) {
      // A direction without depth cannot be projected, so it becomes the origin and adds nothing
      // to the sums.
      const double f = v.z != 0 ? -1.0 / v.z : 0.0;
      return Point(v.x * f, v.y * f);
    };
    for (size_t k = 0; k < n; ++k) {
      const Point p = plane(RotateVector(a[k], iA)), q = plane(RotateVector(b[k], iB));
      const double w2 = weights[k] * weights[k];
      // C and S are weighted sums of dot and cross products, whose ratio gives the roll. A single
      // p = (1, 0) with q = (0, 1) at weight 1 gives C = 0 and S = 1, a quarter turn.
      C += w2 * (p.x * q.x + p.y * q.y);
      S += w2 * (p.x * q.y - p.y * q.x);
    }
    const double len = std::sqrt(C * C + S * S);
    if (len > 0) c = C / len, s = S / len;
  }
  Transform Z;
  Z.m[0][0] = c, Z.m[0][1] = s;
  Z.m[1][0] = -s, Z.m[1][1] = c;
  // Read from left to right, this takes A's mean direction to the axis, applies the roll and moves
  // on to B's mean direction.
  return RotProduct(RotProduct(iA, Z), RB);
}

VRAlign::VRAlign(const StabPairs& pairs, int32_t width, int32_t height) : width_(width), height_(height) {
  for (size_t k = 0; k < pairs.trackers.size(); ++k) {
    const Vector d = VRDirection(pairs.first[k].x, pairs.first[k].y * pairs.aspect);
    const Vector e = VRDirection(pairs.second[k].x, pairs.second[k].y * pairs.aspect);
    // The helper axis must not be parallel to e, or the cross product would vanish. S and the
    // vector stored in t_ then span the plane across e.
    const Vector H = std::fabs(e.x) > 0.5 ? Vector(0, 1, 0) : Vector(1, 0, 0);
    const Vector S = Cross(e, H).Normalized();
    d_.push_back(d);
    s_.push_back(S);
    t_.push_back(Cross(e, S).Normalized());
  }
}

void VRAlign::Evaluate() {
  const Transform R = TrackRotation(Vector(p(0, 0), p(1, 0), n > 2 ? p(2, 0) : 0.0));
  for (size_t k = 0; k < d_.size(); ++k) {
    const Vector q = RotateVector(d_[k], R);
    // Both residuals are zero when the rotated direction points along its partner.
    r(2 * static_cast<int64_t>(k), 0) = Dot(q, s_[k]);
    r(2 * static_cast<int64_t>(k) + 1, 0) = Dot(q, t_[k]);
  }
}

Transform VRAlign::Fit() {
  const int pairs = static_cast<int>(d_.size());
  if (pairs == 0) return Transform();
  // One pair yields two residuals, enough for pan and tilt only; roll is solved from two pairs on.
  Init(pairs >= 2 ? 3 : 2, 2 * pairs);
  Solve();
  return TrackRotation(Vector(p(0, 0), p(1, 0), n > 2 ? p(2, 0) : 0.0));
}

}  // namespace gyro

void ImportShotStabFov(SceneDoc& doc, int32_t shot) {
  const int32_t c = ShotCameraObject(doc, shot);
  if (c < 0) return;
  UnkeyShotGyroFixFov(doc, shot, 0, 8);
  const bool solved = ObjectRow(doc, c).FovCount() > 0;
  const int32_t mode = ObjAttrInt(doc, c, OBJ_LENSMODE, 0);
  const int32_t s = ShotRow(doc, shot).Start(), e = ShotRow(doc, shot).End();
  auto sample = [&](int32_t f, double& v) {
    return solved ? GetObjFovHistKey(doc, c, f, v) : GetObjFovSeedKey(doc, c, f, v);
  };
  double v = 0;
  // In these modes a solved camera gets a key on each frame with a usable value. Otherwise only
  // the start frame and the frames answering 2 are keyed.
  if (solved && (mode == 0 || mode == 2)) {
    for (int32_t f = s; f <= e; ++f) {
      const int32_t valid = sample(f, v);
      if (valid == 1 || valid == 2) KeyShotGyroFixFov(doc, shot, f, v);
    }
    return;
  }
  const int32_t first = sample(s, v);
  if (first == 1 || first == 2) KeyShotGyroFixFov(doc, shot, s, v);
  for (int32_t f = s; f <= e; ++f)
    if (sample(f, v) == 2) KeyShotGyroFixFov(doc, shot, f, v);
}

void GyroSolve(SceneDoc& doc, int32_t shot) {
  const int32_t c = ShotCameraObject(doc, shot);
  if (c < 0 || !ObjectExists(doc, c)) return;  // a damaged file: the tracks stay as they were
  ShotCacheTable& shots = DocShotCacheTable(doc);
  // The field of view has to be imported before the first Gather, which reads it for each frame.
  if (ObjHasPath(doc, c, false)) ImportShotStabFov(doc, shot);

  TrkAxs& trk = Trk(doc);
  std::vector<int32_t> own;
  for (int32_t i = 0; i < trk.NTrkInObj(c); ++i) own.push_back(trk.NthObjTrk(c, i));
  // All trackers of the camera object are locked, including those outside the selection.
  for (int32_t t : own)
    if (!TrackerRow(doc, t).Locked()) TrackerEdit(doc, t).SetLocked(true);

  trk.MarkSelectionStale();
  std::vector<int32_t> list;
  for (int32_t i = 0; i < trk.NSelected(); ++i) list.push_back(trk.NthSelected(i));
  const bool selected = !list.empty();
  if (!selected) list = own;
  // StabPairs::Match depends on this order and on each tracker appearing once.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());

  ClearShotGyroPath(doc, 0, shot);
  ClearShotGyroPath(doc, 1, shot);
  const int32_t s = ShotRow(doc, shot).Start(), end = ShotRow(doc, shot).End();
  if (s < 0 || end < s) return;
  // The list is indexed by shot frame, so a shot from 10 to 20 needs 21 entries and the first ten
  // keep their default.
  std::vector<Vector> angles(static_cast<size_t>(end) + 1);
  const bool vr = ShotRow(doc, shot).Spherical();

  gyro::StabFrame ref, prev, cur;
  ref.Gather(doc, shots, shot, s, list);
  // With a selection the path starts at the trackers' mean direction; without one it starts
  // unrotated, and later frames are relative to the start.
  angles[s] = selected ? ref.MeanAngles(vr) : Vector();
  Transform current = TrackRotation(angles[s]), refRot = current;
  int32_t refFrame = s;
  prev = ref;
  gyro::StabPairs pairs;
  for (int32_t j = s + 1; j <= end; ++j) {
    cur.Gather(doc, shots, shot, j, list);
    int complete = pairs.Match(ref, cur);
    // When the tracker set changes, the previous frame becomes the reference and is matched again.
    // If a tracker of reference 10 is lost at frame 15, frame 14 takes over.
    if (!complete && refFrame != j - 1) {
      ref = prev;
      refRot = current;
      refFrame = j - 1;
      complete = pairs.Match(ref, cur);
    }
    // Without a common tracker the last rotation is held.
    if (!pairs.trackers.empty()) {
      const Transform rel = vr ? gyro::VRAlign(pairs, pairs.width, pairs.height).Fit() : pairs.Rotation();
      current = RotProduct(refRot, rel);
    }
    angles[j] = AnglesZXYNormalized(current);
    // If even the previous frame differs, this frame becomes the reference, after its own rotation
    // is known, so that following frames compare with the new set.
    if (!complete) {
      ref = cur;
      refRot = current;
      refFrame = j;
    }
    prev = cur;
  }
  // Unwrapping comes before storing, so that crossing 180 degrees does not leave a full-turn jump
  // in the path.
  UnwrapPanRoll(angles, s, end);
  Tab<Vector> path;
  for (const Vector& a : angles) path.Append(a);
  SetShotGyroPath(doc, 0, shot, path, s, end);
  RefilterShotGyro(doc, shot);
}

/*
 * Converts between the camera poses of a stereo pair and six geometry channels: interocular
 * distance, direction, elevation, vergence, tilt and roll. Poses are measured into channel values,
 * keyed channels may replace some of them, and new poses are built from the mix. Modes, keys and
 * dominance are read from the pair's left shot, whichever eye's shot was passed in. The range
 * functions start at frame 0 at the earliest, include the last frame and return how many frames
 * they handled.
 */
#include "tracking/stereogeom.h"

#include <algorithm>
#include <cmath>

#include "bundle/stereogeom.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/shotstereo.h"
#include "scenedb/typedrows.h"

int32_t StereoGeometryAt(SceneDoc& doc, int32_t o, int32_t frame, StereoGeometry& out) {
  // The output is reset before the first exit, so on a 0 return it holds default geometry. Only
  // solved poses count here, with no fallback to seed poses.
  out = StereoGeometry();
  if (StereoPartnerObject(doc, o) < 0) return 0;
  const int32_t left = LeftEyeObject(doc, o), right = RightEyeObject(doc, o);
  if (left < 0 || right < 0) return 0;
  const int32_t dominance = ObjShotInt(doc, left, SHOT_STDOMIN, 1);
  KeyedTransform l, r;
  if (!GetObjTransform(doc, left, frame, l, HEX_SOLVE) || !l.valid) return 0;
  if (!GetObjTransform(doc, right, frame, r, HEX_SOLVE) || !r.valid) return 0;
  StereoFromPoses(dominance, l.xf, r.xf, out);
  return 1;
}

namespace {

// The solved sample keeps its valid word and key types; a frame without one
// gets a key.
void StoreSolvedPose(SceneDoc& doc, int32_t o, int32_t f, const Transform& t) {
  KeyedTransform old;
  GetObjTransform(doc, o, f, old, HEX_SOLVE);
  KeyedTransform k;
  k.xf = t;
  k.valid = old.valid != SAMPLE_INVALID ? old.valid : SAMPLE_KEY;
  k.keytypes = old.valid != SAMPLE_INVALID ? old.keytypes : 0;
  SetObjTransform(doc, o, f, k, HEX_SOLVE);
}

}  // namespace

// A negative direction stores the left camera, a positive one the right, and 0 both. Results go to
// the solved path even where the input pose came from the seed path.
int32_t SetStereoCamsViaStereo(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, int32_t direction,
                               int32_t channels) {
  if (shot < 0 || shot >= TableRows(doc, A_SHOT) || !IsMatchedStereoPair(doc, shot)) return 0;
  const int32_t cam = ShotCameraObject(doc, shot);
  if (cam < 0) return 0;
  const int32_t left = LeftEyeObject(doc, cam), right = RightEyeObject(doc, cam);
  if (left < 0 || right < 0) return 0;
  const int32_t geo = StereoLeftShot(doc, shot);  // the pair's geometry lives on its left shot
  const int32_t dominance = ShotRow(doc, geo).Int(SHOT_STDOMIN, 1);
  const bool leftDominant = StereoSideSign(dominance) < 0;
  int32_t written = 0;
  for (int32_t f = std::max(first, 0); f <= last; ++f) {
    KeyedTransform kl, kr;
    // Both eyes need a valid pose to measure the geometry; a frame lacking either is skipped and
    // not counted.
    if (!GetObjTransform(doc, left, f, kl, HEX_SOLVE_ELSE_SEED) || !kl.valid) continue;
    if (!GetObjTransform(doc, right, f, kr, HEX_SOLVE_ELSE_SEED) || !kr.valid) continue;
    const Transform& L = kl.xf;
    const Transform& R = kr.xf;
    StereoGeometry g;
    StereoFromPoses(dominance, L, R, g);
    // The order of these pointers must match the channel numbers used for the modes and keys. The
    // two other six-entry arrays below follow the same order.
    double* v[6] = {&g.iod, &g.direction, &g.elevation, &g.vergence, &g.tilt, &g.roll};
    for (int32_t ch = 0; ch < 6; ++ch) {
      const int32_t mode = ShotRow(doc, geo).Int(SHOT_STMODE0 + ch, 0);
      // Negative channels selects all six, 0 those with a nonzero mode, and a positive value those
      // with mode 1. A selected channel without keys keeps its measured value.
      const bool take = channels < 0 || (channels == 0 ? mode != 0 : mode == 1);
      if (take && ShotRow(doc, geo).HasStereoKeys(ch)) *v[ch] = StereoValueAt(doc, ch, geo, f);
    }
    Transform newL, newR;
    StereoPlacePair(dominance, leftDominant, direction, g, L, R, newL, newR);
    if (direction <= 0) StoreSolvedPose(doc, left, f, newL);
    if (direction >= 0) StoreSolvedPose(doc, right, f, newR);
    ++written;
  }
  return written;
}

namespace {

// Bit 0 of write stores the key on the seed path, bit 1 on the solved path, so 3 stores both.
void WriteKey(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t write) {
  KeyedTransform k;
  k.xf = t;
  k.valid = SAMPLE_KEY;
  k.keytypes = PATH_KEY_LINEAR_ALL;
  if (write & 1) SetObjTransform(doc, o, f, k, HEX_SEED);
  if (write & 2) SetObjTransform(doc, o, f, k, HEX_SOLVE);
}

}  // namespace

int32_t ApplyStereoGeometry(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, int32_t side, int32_t write,
                            int32_t select) {
  if (shot < 0 || shot >= TableRows(doc, A_SHOT) || !IsMatchedStereoPair(doc, shot) || !(write & 3)) return 0;
  const int32_t cam = ShotCameraObject(doc, shot);
  if (cam < 0) return 0;
  const int32_t left = LeftEyeObject(doc, cam), right = RightEyeObject(doc, cam);
  if (left < 0 || right < 0) return 0;
  const int32_t L = StereoLeftShot(doc, shot);
  const int32_t dominance = ShotRow(doc, L).Int(SHOT_STDOMIN, 1);
  const bool leftDominant = StereoSideSign(dominance) < 0;
  const int32_t D = leftDominant ? left : right, S = leftDominant ? right : left;
  // Turns left/right into dominant/secondary: s above 0 moves the secondary camera, below 0 the
  // dominant one. With the right eye dominant, side 1 gives s = -1, which moves D, again the right
  // camera. The sign of side therefore names the same eye under either dominance.
  const int32_t s = leftDominant ? side : -side;
  int32_t written = 0;
  for (int32_t f = std::max(first, 0); f <= last; ++f) {
    StereoGeometry actual;
    KeyedTransform kd, ks;
    const bool hasD = GetObjTransform(doc, D, f, kd, HEX_SOLVE_ELSE_SEED) && kd.valid;
    const bool hasS = GetObjTransform(doc, S, f, ks, HEX_SOLVE_ELSE_SEED) && ks.valid;
    // When the solved poses alone give no geometry, it is measured from poses that may come from
    // the seed path. The poses are put back into left, right order for the call.
    if (!StereoGeometryAt(doc, left, f, actual) && hasD && hasS)
      StereoFromPoses(dominance, leftDominant ? kd.xf : ks.xf, leftDominant ? ks.xf : kd.xf, actual);
    StereoGeometry target = actual;
    double* v[6] = {&target.iod, &target.direction, &target.elevation, &target.vergence, &target.tilt, &target.roll};
    for (int32_t ch = 0; ch < 6; ++ch) {
      const int32_t mode = ShotRow(doc, L).Int(SHOT_STMODE0 + ch, 0);
      const bool take = select < 0 || (select == 0 ? mode != 0 : mode == 1);
      if (take && ShotRow(doc, L).HasStereoKeys(ch)) *v[ch] = StereoValueAt(doc, ch, L, f);
    }
    // Only the camera that stays put needs a pose when one eye moves; moving both needs both
    // poses.
    if ((s >= 0 && !hasD) || (s <= 0 && !hasS)) continue;
    if (s > 0) {
      Transform rel;
      StereoRelXform(dominance, target, rel);
      WriteKey(doc, S, f, rel * kd.xf, write);
    } else if (s < 0) {
      // The relative transform leads from the dominant pose to the secondary one, so its inverse
      // places the dominant camera from the secondary.
      Transform rel;
      StereoRelXform(dominance, target, rel);
      WriteKey(doc, D, f, Transform::Inverse(rel) * ks.xf, write);
    } else {
      Transform relA, relT, nd, ns;
      // Moving both cameras takes the relation as it is and as it should be; the secondary's
      // present pose is implied by the first one and the dominant pose.
      StereoRelXform(dominance, actual, relA);
      StereoRelXform(dominance, target, relT);
      StereoMoveBoth(relA, relT, kd.xf, nd, ns);
      WriteKey(doc, S, f, ns, write);
      WriteKey(doc, D, f, nd, write);
    }
    ++written;
  }
  // Runs after the loop, once all keys are in place, and only for the paths and cameras that were
  // written.
  if (written > 0)
    for (const bool seed : {true, false}) {
      if (!(write & (seed ? 1 : 2))) continue;
      if (s >= 0) FillObjPathFromKeys(doc, S, seed, true);
      if (s <= 0) FillObjPathFromKeys(doc, D, seed, true);
    }
  return written;
}

int32_t StereoGetValues(SceneDoc& doc, int32_t first, int32_t last) {
  const int32_t shot = doc.activeShot;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT) || !IsMatchedStereoPair(doc, shot)) return 0;
  const int32_t L = StereoLeftShot(doc, shot);
  int32_t keyed = 0;
  for (int32_t f = std::max(first, 0); f <= last; ++f) {
    StereoGeometry g;
    StereoGeometryAt(doc, doc.activeObject, f, g);
    const double v[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
    // Only channels with a nonzero mode receive a key; the others keep what they have.
    for (int32_t ch = 0; ch < 6; ++ch)
      if (ShotRow(doc, L).Int(SHOT_STMODE0 + ch, 0) != 0) KeyStereoValue(doc, ch, L, f, v[ch]);
    ++keyed;
  }
  return keyed;
}

int32_t StereoLiveUpdate(SceneDoc& doc, int32_t live, int32_t write) {
  if (live < 1 || live > 3) return 0;
  // Live values 1, 2 and 3 become side -1, 0 and 1: left camera, both, right camera. The last
  // argument limits the update to channels with a nonzero mode.
  return ApplyStereoGeometry(doc, doc.activeShot, doc.currentFrame, doc.currentFrame, live - 2, write, 0);
}

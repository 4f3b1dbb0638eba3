/*
 * Looks up both eyes of a stereo pair, reads their solved poses at one frame and converts them
 * into stereo geometry.
 */
#include "solver/stereogeom.h"

#include "bundle/stereogeom.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/pathkey.h"
#include "scenedb/shotattr.h"

int32_t StereoGeometryAt(SceneDoc& doc, int32_t o, int32_t frame, StereoGeometry& out) {
  // Cleared first, so each early return leaves default geometry in out, not a previous caller's
  // values.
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

/*
 * Makes a hierarchy object in one pass: a new row is tied to the shot's camera, optionally linked
 * under a parent, filled with default pose attributes, coloured, and keyed at the starting frame.
 * The order matters, because the default lists and limits are laid down first and the camera-sized
 * limits and zero keys then go on top of them. The colour wheel is an atomic counter shared by all
 * callers, so concurrent creations still take successive hues.
 */
#include "scene/geohnew.h"

#include <atomic>

#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

std::atomic<int32_t> gHue{64};

constexpr int32_t kGeoHMeshVerts = OBJ_GEOHMESH + 1;  // the recorded mesh's vertex count
constexpr int32_t kGeoHMeshFaces = OBJ_GEOHMESH + 2;  // and its face count

int32_t Rgb(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

int32_t ListLen(const SceneDoc& doc, int32_t t, int32_t r, int32_t a) {
  return doc.GetSafeType(t, r, a) == DT_LIS ? doc.GetCount(t, r, a) : 0;
}

// A mesh row that does not exist is recorded as id 0 with zero counts, which clears any earlier
// record.
void RecordGeoHMesh(SceneDoc& doc, int32_t o, int32_t mesh) {
  const bool have = mesh >= 0 && mesh < doc.GetSafeCount(A_MESH) && doc.GetSafeType(A_MESH, mesh) == DT_NOD;
  const int64_t id =
      have && doc.GetSafeType(A_MESH, mesh, MESH_RUID) == DT_LONGID ? doc.GetLongId(A_MESH, mesh, MESH_RUID) : 0;
  doc.SetValue(DT_LONGID, &id, 8, A_OBJECT, o, OBJ_GEOHMESH);
  doc.SetInt(have ? ListLen(doc, A_MESH, mesh, MESH_VTX) : 0, A_OBJECT, o, kGeoHMeshVerts);
  doc.SetInt(have ? ListLen(doc, A_MESH, mesh, MESH_FACE) : 0, A_OBJECT, o, kGeoHMeshFaces);
}

// The pose-channel group (limits, key and lock lists) with its defaults where
// the row lacks it: the headless attribute hooks make only the tree part.
void FillGeoHChannelGroup(SceneDoc& doc, int32_t o) {
  const double kLim[6] = {100, 100, 100, 2.0943951023931953, 8.726646259971648, 8.726646259971648};
  for (int32_t c = 0; c < 6; ++c) {
    // Only attributes of a missing or different type are written, so values the row already has
    // survive.
    if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHMIN + c) != DT_DBL) doc.SetDouble(-kLim[c], A_OBJECT, o, OBJ_GEOHMIN + c);
    if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHMAX + c) != DT_DBL) doc.SetDouble(kLim[c], A_OBJECT, o, OBJ_GEOHMAX + c);
  }
  for (int32_t c = 0; c < 7; ++c) {
    if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHCHAN + c) != DT_LIS) {
      // The list default reads 0 for the six pose channels and 100 for channel 6, the distance.
      const GenKey k{{c < 6 ? 0.0 : 100.0, 0.0, 0.0}, -1, 1};
      doc.MakeList(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_GEOHCHAN + c);
    }
    if (doc.GetSafeType(A_OBJECT, o, OBJ_GEOHLOCKS + c) != DT_LIS) {
      const int32_t none = -1;
      doc.MakeList(DT_ENAKEY, &none, 4, A_OBJECT, o, OBJ_GEOHLOCKS + c);
    }
  }
}

}  // namespace

int32_t NextGeoHColor() {
  int32_t h = gHue.load(), next;
  // 241 and 576 share no factor, so all 576 hues come up before one repeats. From 64 the first
  // result is 305, in the middle third: red 63, green 142, blue 176.
  do next = (h + 241) % 576;
  while (!gHue.compare_exchange_weak(h, next));
  if (next < 192) return Rgb(255 - next, next + 63, 63);
  if (next < 384) return Rgb(63, 255 - (next - 192), next - 192 + 63);
  return Rgb(next - 384 + 63, 63, 255 - (next - 384));
}

int32_t CreateGeoHObj(SceneDoc& doc, int32_t shot, int32_t frame, int32_t parent, int32_t mesh) {
  const int32_t cam = ShotCameraObject(doc, shot);
  // Tested before NewObject, so a shot without a camera leaves no stray row behind.
  if (cam < 0) return -1;
  const int32_t o = NewObject(doc, true);
  doc.SetInt(shot, A_OBJECT, o, OBJ_SHOT);
  doc.SetInt(cam, A_OBJECT, o, OBJ_PARENT);
  if (parent >= 0 && parent < doc.GetSafeCount(A_OBJECT) && parent != o && !IsCamera(doc, parent))
    CurrentObjectHooks().SetGeoHParent(doc, o, parent);
  doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, o, OBJ_SOLVEMD);
  FillGeoHChannelGroup(doc, o);
  doc.SetInt(NextGeoHColor(), A_OBJECT, o, OBJ_COLOR);
  if (mesh >= 0) RecordGeoHMesh(doc, o, mesh);
  // Replaces the default translation limits of 100 with the camera's world size; the rotation
  // limits stay as filled in.
  const double s = ObjAttrDouble(doc, cam, OBJ_WLDSZ, 1.0);
  for (int32_t k = 0; k < 3; ++k) {
    doc.SetDouble(-s, A_OBJECT, o, OBJ_GEOHMIN + k);
    doc.SetDouble(s, A_OBJECT, o, OBJ_GEOHMAX + k);
  }
  // Stops before channel 6: the distance gets no key and keeps its default.
  for (int32_t k = 0; k < 6; ++k) {
    GenKeyCurve c(&doc, 1, A_OBJECT, o, OBJ_GEOHCHAN + k);
    c.SetKey1(frame, 0.0);
  }
  SetGeoHKeyFrame(doc, o, frame, true);
  return o;
}

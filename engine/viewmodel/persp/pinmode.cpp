/*
 * Turns presses and drags in a locked perspective view into pins on a mesh, and carries out the
 * toolbar buttons for pin options and GeoH painting. A press takes a stored pin or finds the mesh
 * point under the cursor, opens an undo step and makes the first Drag call; later drags roll back
 * and write the pin afresh, and the release accepts the step. The mode's fields carry the stroke
 * between these calls, so ButtonDown must come first. The buttons do all their work at the press.
 */
#include "viewmodel/persp/pinmode.h"

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/uihooks.h"
#include "geoh/geohops.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "mesh/pinfit.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"

namespace {

bool Shift(int32_t keys) { return (keys & PMK_SHIFT) != 0; }
bool Ctrl(int32_t keys) { return (keys & PMK_CONTROL) != 0; }

void RedrawAll(Perspect& v) {
  if (v.doc) CurrentPerspNavHooks().RedrawAll(*v.doc);
}

// Dereferences the view's document, so the caller must have tested it. The shot is read from the
// root camera of the locked object; -1 stands for no camera or no shot.
int32_t ShotOfLock(const Perspect& v) {
  const int32_t cam = v.RootCamera(v.lockObj);
  return cam >= 0 ? ObjAttrInt(*v.doc, cam, OBJ_SHOT, -1) : -1;
}

Vector WorldRay(const Perspect& v, int32_t x, int32_t y) {
  const Point c = v.PixelRay(x, y);
  const Transform& X = v.viewXform;
  // The third axis is subtracted because the view looks along its negative direction. The vector
  // is not normalised here, so Drag must scale this same vector by the hit's t to reach the
  // surface.
  return X.Row(0) * c.x + X.Row(1) * c.y - X.Row(2);
}

// The pin's stored point and image position (a pin past either list: false).
bool StoredPin(const SceneDoc& d, int32_t m, int32_t e, Vector& p, Point& uv) {
  if (e < 0 || e >= zv::NMeshPins(d, m)) return false;
  const MeshRow row(d, m);
  // Image positions have a count of their own, so an index that passes the pin test can still lie
  // past the end of this list.
  if (e >= row.ListCount(MESH_PINUV)) return false;
  p = row.PinPos(e);
  uv = row.PinUv(e);
  return true;
}

// The face corner nearest a world point at the frame.
Vector NearestCorner(const SceneDoc& d, int32_t m, int32_t face, int32_t frame, const Vector& p) {
  const MeshFace f = zv::GetMeshFace(d, m, face);
  // Starting from the point itself means that a face without a usable corner returns p unchanged.
  Vector best = p;
  double dist = 1e300;
  for (const int32_t c : f.v) {
    if (c < 0 || c >= zv::NMeshVtx(d, m)) continue;
    const Vector q = zv::GetMeshVtxWorld(d, m, c, frame);
    if ((q - p).Length() < dist) dist = (q - p).Length(), best = q;
  }
  return best;
}

void Fit(SceneDoc& d, int32_t m) { zv::RunPin(d, m, DefaultPathKeyTypes()); }

}  // namespace

Point PerspPinUV(const Perspect& v, int32_t x, int32_t y, double aspect) {
  // A view without a size counts as one pixel, which keeps the divisions below defined.
  const double W = v.width > 0 ? v.width : 1, H = v.height > 0 ? v.height : 1;
  // Pixel centres map to -1..1, then zoom and pan are undone. The last factor turns half view
  // heights into half image heights for an image as wide as the view. With W = 200, H = 100,
  // aspect 1.5, zoom 1 and no pan it is 0.75, so y = 99 gives 0.99 * 0.75 = 0.7425.
  return Point((2 * (x + 0.5) / W - 1) / v.zoom + v.panOffset.x,
               ((2 * (y + 0.5) / H - 1) / v.zoom - v.panOffset.y) * (H * aspect / W));
}

Vector PinataPMode::ToMesh(Perspect& v, const Vector& world) const {
  // The world transform is undone first and the scale second, the reverse of scaling a mesh point
  // and then placing it in the world.
  const Vector q = world * Transform::Inverse(zv::GetMeshWTrans(*v.doc, mesh, pinFrame));
  const Vector s = zv::GetMeshScale(*v.doc, mesh);
  return Vector(q.x / (s.x != 0 ? s.x : 1), q.y / (s.y != 0 ? s.y : 1), q.z / (s.z != 0 ? s.z : 1));
}

int32_t PinataPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  forms = StrokeForms::Installed();
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  if (v.lockObj < 0) {
    UiMessageBox("Pin Mesh", "Perspective window must be locked to a camera or object", UIB_OK);
    return 0;
  }
  const int32_t shot = ShotOfLock(v);
  aspect = shot >= 0 ? ShotRow(d, shot).Aspect(1) : 1;
  pinFrame = v.ViewFrame();
  if (!picked || picked->Kind() != TK_MESH || (v.hitFace < 0 && v.hitPin < 0) || shot < 0) {
    forms.Pointer().Beep();
    return 0;
  }
  mesh = picked->Index();
  grabOffset = Point(0, 0), grabOffsetSet = 0, sliding = 0;
  lastX = x, lastY = y;
  // A pin under the cursor takes precedence over the face behind it; a new pin starts only when no
  // pin was hit.
  if (v.hitPin < 0) {
    Vector P;
    if (!zv::MeshFaceHitPoint(d, mesh, v.hitFace, pinFrame, -1, v.viewXform.Origin(), WorldRay(v, x, y), nullptr,
                              Ctrl(keys), P)) {
      forms.Pointer().Beep();
      return 0;
    }
    pinPos = ToMesh(v, P);
    pinIndex = -1;
  } else {
    const int32_t e = v.hitPin;
    Point uv;
    if (!StoredPin(d, mesh, e, pinPos, uv)) {
      forms.Pointer().Beep();
      return 0;
    }
    // Sliding keeps the image position, saved in pinUV, and changes the surface point. The mark
    // must precede Drag, which rolls back before it writes.
    if (Shift(keys)) {
      sliding = 1, pinIndex = e, pinUV = uv;
      PModeBegin(v.doc, undo);
      PModeMark(v.doc, undo);
      Drag(v, x, y, keys, alt);
      return 2;
    }
    // Deletion is finished at the press. The refit lies inside the same undo step as the removal,
    // so undoing restores both together.
    if (Ctrl(keys)) {
      PModeBegin(v.doc, undo);
      zv::DeleteMeshPins(d, mesh, e);
      Fit(d, mesh);
      PModeAccept(v.doc, undo, "Delete pin");
      forms.RedrawAll(v);
      return 0;
    }
    pinIndex = e;
  }
  PModeBegin(v.doc, undo);
  MeshThing current(d, mesh);
  SetCurrentThing(d, &current);
  const int64_t shotId = ShotRow(d, shot).Ruid();
  const int64_t pinShot = MeshRow(d, mesh).PinShot();
  const int32_t frame = MeshRow(d, mesh).PinFrame();
  // A mesh's pins all belong to one shot and frame. With pins made at frame 10, a press at frame
  // 25 moves the mesh to frame 25 and deletes them all. A pin that was grabbed then becomes a new
  // one at the same surface point, since pinPos is already read and pinIndex turns to -1.
  if (pinShot != shotId || frame != pinFrame) {
    zv::SetMeshPinShot(d, mesh, shot);
    zv::SetMeshPinFrame(d, mesh, pinFrame);
    zv::DeleteMeshPins(d, mesh, -1);
    pinIndex = -1;
  }
  // Marked after the changes above, because each drag begins with a rollback that must not take
  // them back.
  PModeMark(v.doc, undo);
  Drag(v, x, y, keys, alt);
  return 2;
}

int32_t PinataPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc || mesh < 0 || mesh >= TableRows(*v.doc, A_MESH)) return 0;
  SceneDoc& d = *v.doc;
  if (sliding) {
    Vector normal;
    int32_t face = -1;
    const Vector O = v.viewXform.Origin(), dir = WorldRay(v, x, y);
    const double t = zv::IntersectMesh(d, mesh, v.ViewFrame(), -1, O, dir, &normal, &face);
    // A ray that misses the mesh leaves the last slide in place, as nothing has been rolled back
    // yet.
    if (t < 0) return 2;
    Vector P = O + dir * t;
    if (Ctrl(keys) && face >= 0) P = NearestCorner(d, mesh, face, v.ViewFrame(), P);
    pinPos = ToMesh(v, P);
    PModeRollback(v.doc, undo);
    zv::SetMeshPin(d, mesh, pinIndex, pinPos, pinUV);
    return 2;
  }
  Point uv = PerspPinUV(v, x, y, aspect);
  uv = Point(uv.x + grabOffset.x, uv.y + grabOffset.y);
  PModeRollback(v.doc, undo);
  // Counted after the rollback, which has removed the new pin of the previous drag. The count is
  // therefore the same index each time, and one stroke adds one pin.
  const int32_t index = pinIndex >= 0 ? pinIndex : zv::NMeshPins(d, mesh);
  Vector stored;
  Point storedUV;
  // The first drag of an existing pin records how far the press was from it, so the pin does not
  // jump to the cursor. A pin at u = 0.30 pressed at 0.28 gives an offset of 0.02; a later cursor
  // at 0.40 puts it at 0.42.
  if (pinIndex >= 0 && !grabOffsetSet && StoredPin(d, mesh, pinIndex, stored, storedUV)) {
    grabOffset = Point(storedUV.x - uv.x, storedUV.y - uv.y);
    grabOffsetSet = 1;
    uv = storedUV;
  }
  zv::SetMeshPin(d, mesh, index, pinPos, uv);
  Fit(d, mesh);
  return 2;
}

int32_t PinataPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  // Drag runs no fit while sliding, so it runs once here, before the accept, to be part of the
  // same undo step.
  if (sliding && v.doc && mesh >= 0) Fit(*v.doc, mesh);
  PModeAccept(v.doc, undo, sliding ? "Slide pin on surface" : "Pin Mesh");
  forms.RedrawAll(v);
  return 1;
}

void PinataPMode::Cancel(Perspect& v) {
  PModeAbandon(v.doc, undo);
  // The cached mesh may come from the abandoned pins, so it is dropped, provided that the row
  // still exists after the abandon.
  if (v.doc && mesh >= 0 && mesh < TableRows(*v.doc, A_MESH)) DropMeshCache(*v.doc, mesh);
  forms.RedrawAll(v);
}

// ---------------------------------------------------------------- buttons

int32_t PinParamFlags(int32_t id, int32_t f, const char** name) {
  const char* n = nullptr;
  switch (id) {
    case IDM_PERSP_PINFOVMD: f ^= zv::kPinFov, n = "Toggle pin FOV"; break;
    case IDM_PERSP_PINSCLXMD: f ^= zv::kPinScaleX, n = "Toggle pin scale width"; break;
    case IDM_PERSP_PINSCLYMD: f ^= zv::kPinScaleY, n = "Toggle pin scale depth"; break;
    case IDM_PERSP_PINSCLZMD: f ^= zv::kPinScaleZ, n = "Toggle pin scale height"; break;
    case IDM_PERSP_PINCAMMD:
      // Steps through three states: neither flag, then object, then scene, then neither again. The
      // scene flag is tested first, so having both set also leads to neither.
      if (f & zv::kPinMoveScene) f &= ~(zv::kPinMoveScene | zv::kPinMoveObject);
      else if (f & zv::kPinMoveObject) f = (f & ~zv::kPinMoveObject) | zv::kPinMoveScene;
      else f |= zv::kPinMoveObject;
      n = "Change pin mode";
      break;
    default: break;
  }
  if (name) *name = n;
  return f;
}

int32_t PinParamPMode::ButtonDown(Perspect& v, Thing*, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  std::unique_ptr<Thing> cur(CurrentThing(d));
  if (!cur || cur->Kind() != TK_MESH || cur->Index() < 0 || cur->Index() >= TableRows(d, A_MESH)) return 0;
  const int32_t m = cur->Index();
  int32_t undo = 0;
  if (commandId == IDM_PERSP_PINJMPMD) {
    const int32_t frame = MeshRow(d, m).PinFrame();
    // The frame changes before the fit, and a negative pin frame leaves the current one alone.
    if (frame >= 0) SetCurrentFrame(d, frame);
    PModeBegin(v.doc, undo);
    Fit(d, m);
    PModeAccept(v.doc, undo, "Re-pin");
  } else {
    const int32_t f = MeshRow(d, m).Int(MESH_PINFLAGS, 0);
    const char* name = nullptr;
    const int32_t g = PinParamFlags(commandId, f, &name);
    // A null name marks an id that is no pin option, and then no undo step is opened.
    if (name) {
      PModeBegin(v.doc, undo);
      MeshEdit(d, m).SetPinFlags(g);
      PModeAccept(v.doc, undo, name);
    }
  }
  RedrawAll(v);
  return 0;
}

namespace {

// obj, then (recurse) every object its children list names, each once.
void ResetPainting(SceneDoc& d, int32_t obj, bool recurse, std::vector<uint8_t>& seen) {
  // The seen mark ends loops in the child lists and spares a shared child a second reset. Rows
  // outside the table are dropped here, so the recursion passes its lookup result unchecked.
  if (obj < 0 || obj >= TableRows(d, A_OBJECT) || seen[static_cast<size_t>(obj)]) return;
  seen[static_cast<size_t>(obj)] = 1;
  ResetGeoHWeights(d, obj);
  if (!recurse || ObjectRow(d, obj).Type(OBJ_CHILDREN) != DT_LIS) return;
  const int32_t n = ObjectRow(d, obj).ChildCount();
  for (int32_t i = 0; i < n; ++i) {
    const RUID id = ObjectRow(d, obj).Child(i);
    if (id != 0) ResetPainting(d, FindRowByRuid(d, id, A_OBJECT, OBJ_RUID), true, seen);
  }
}

// The one mesh of the nearest object up from obj (itself first) that lists
// exactly one; -1 when none up to the root.
int32_t PaintedMesh(const SceneDoc& d, int32_t obj) {
  std::vector<uint8_t> seen(static_cast<size_t>(TableRows(d, A_OBJECT)), 0);
  while (obj >= 0 && obj < TableRows(d, A_OBJECT) && !seen[static_cast<size_t>(obj)]) {
    seen[static_cast<size_t>(obj)] = 1;
    // An object with no mesh or several is passed over for its parent, but a single entry with id
    // 0 ends the search at -1.
    if (ObjectRow(d, obj).ListCount(OBJ_MESHES) == 1) {
      const RUID id = ObjectRow(d, obj).Mesh(0);
      return id != 0 ? FindRowByRuid(d, id, A_MESH, MESH_RUID) : -1;
    }
    const RUID up = ObjectRow(d, obj).LongId(OBJ_PARENTRUID);
    obj = up != 0 ? FindRowByRuid(d, up, A_OBJECT, OBJ_RUID) : -1;
  }
  return -1;
}

}  // namespace

int32_t JeoParamPMode::ButtonDown(Perspect& v, Thing*, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc || commandId != IDM_PERSP_JEOCLRPAINT) return 0;
  SceneDoc& d = *v.doc;
  std::unique_ptr<Thing> cur(CurrentThing(d));
  int32_t o = -1;
  if (!cur || (cur->Kind() != TK_CAMERA && cur->Kind() != TK_MOVOBJ) || !cur->ObjectIndex(&o) || o < 0 || o >= TableRows(d, A_OBJECT)) return 0;
  const bool geoh = ObjectRow(d, o).SolveMode() == SOLVE_GEOHTRACK;
  const bool children = ObjectRow(d, o).ListCount(OBJ_CHILDREN) > 0;
  if (!geoh && !children) return 0;
  const int32_t answer =
      UiMessageBox("GeoH Mesh", "Remove GeoH vertex painting from all the object's children too (YES), or just the object (NO)?",
                   UIB_YESNOCANCEL | UII_QUESTION);
  int32_t undo = 0;
  if (answer == UIA_YES || answer == UIA_NO) {
    PModeBegin(v.doc, undo);
    std::vector<uint8_t> seen(static_cast<size_t>(TableRows(d, A_OBJECT)), 0);
    ResetPainting(d, o, answer == UIA_YES, seen);
    const int32_t m = PaintedMesh(d, o);
    // Weights are rebuilt once, after all the resets and within their undo step.
    if (m >= 0) RebuildGeoHWeights(d, m);
    PModeAccept(v.doc, undo, "Clear GeoH weight painting");
  }
  if (ObjectRow(d, o).DontTrackCount() > 0 &&
      UiMessageBox("GeoH Mesh", "Remove do-not-track vertex list from the object?", UIB_YESNO | UII_QUESTION) == UIA_YES) {
    // A step of its own, so the vertex list and the painting can be undone separately.
    PModeBegin(v.doc, undo);
    InitGeoHDontTrack(d, o);
    PModeAccept(v.doc, undo, "Clear do-not-track vertices");
  }
  RedrawAll(v);
  return 0;
}

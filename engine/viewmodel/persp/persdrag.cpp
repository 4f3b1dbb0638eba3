// Handle drags of the perspective view: each step reads the item as it was
// at the press (the caller has undone the step before), finds where the
// press and current rays come nearest the handle's axis, and writes the
// moved or turned placement back through the item's own accessors.
#include "viewmodel/persp/persdrag.h"

#include <cmath>
#include <memory>

#include "mesh/meshaxs.h"
#include "numeric/vec3.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The tests run from the outside in: the index is compared with the table's count before the row's
// own cell is looked at, so stale or negative rows are refused, not read.
bool RowOf(const SceneDoc& d, int32_t table, int32_t r) {
  return r >= 0 && d.GetSafeType(table) == DT_NOD && r < d.GetCount(table) && d.GetSafeType(table, r) == DT_NOD;
}

Transform Translation(const Vector& o) {
  Transform t;
  t.SetRow(3, o);
  return t;
}
Transform NoOrigin(const Transform& t) {
  Transform r = t;
  r.SetRow(3, Vector());
  return r;
}
Transform WithOrigin(const Transform& t, const Vector& o) {
  Transform r = t;
  r.SetRow(3, o);
  return r;
}

bool Finite(const Transform& t) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(t.m[r][c])) return false;
  return true;
}

enum class Item { None, MeshHandle, Mesh, GeoH, Object, Light, Extra, Tracker, Flex };

// What a drag step moves: the kind, its row, T and the handle frame F.
struct DragTarget {
  // None doubles as the failure result: both drag functions return at once on it, so ReadTarget
  // can give up at any point by leaving it unset.
  Item kind = Item::None;
  int32_t row = -1;
  bool local = false;
  bool directional = false;
  Transform T, F;
  std::unique_ptr<Thing> item;
};

// Resolves the dragged handle for one step. A handle id that carries a mesh row names that mesh;
// otherwise the document's current item is asked what it is, and the first matching kind wins. T
// is the item's world placement at the frame, F the frame whose rows are the handle's axes.
DragTarget ReadTarget(Perspect& v, int32_t frame) {
  DragTarget g;
  if (!v.doc) return g;
  SceneDoc& d = *v.doc;
  const int32_t meshRow = PerspHandleMeshRow(v.dragHandle);
  if (meshRow >= 0) {
    if (!RowOf(d, A_MESH, meshRow)) return g;
    MeshThing t(d, meshRow);
    g.local = v.HandleBoxOf(frame, &t).local;
    // A current mesh that is not selected moves alone.
    g.kind = zv::IsMeshSelected(d, meshRow) ? Item::MeshHandle : Item::Mesh, g.row = meshRow;
    g.T = zv::GetMeshWTrans(d, meshRow, frame);
  } else {
    g.item.reset(CurrentThing(d));
    if (!g.item) return g;
    const PerspHandleBox box = v.HandleBoxOf(frame, g.item.get());
    if (!box.valid) return g;
    g.local = box.local;
    int32_t row = -1;
    if (g.item->MeshIndex(&row) && RowOf(d, A_MESH, row)) {
      g.kind = Item::Mesh, g.row = row;
      g.T = zv::GetMeshWTrans(d, row, frame);
    } else if (g.item->ObjectIndex(&row) && RowOf(d, A_OBJECT, row)) {
      // Kept apart from Object because neither drag writes a placement for a GeoH object.
      const bool geoh = ObjectRow(d, row).SolveMode() == SOLVE_GEOHTRACK;
      g.kind = geoh ? Item::GeoH : Item::Object, g.row = row;
      KeyedTransform k;
      GetObjTransform(d, row, frame, k, 3);
      g.T = k.xf;
    } else if (g.item->Kind() == TK_LIGHT) {
      g.kind = Item::Light, g.row = g.item->LightIndex();
      g.directional = d.GetSafeType(A_LITE, g.row, LITE_KIND) == DT_INT && d.GetInt(A_LITE, g.row, LITE_KIND) == 1;
      g.T = box.T;
    } else if (g.item->Kind() == TK_EXTRA) {
      g.kind = Item::Extra, g.row = g.item->Index();
      g.T = box.T;
    } else if (g.item->Kind() == TK_TRACKER) {
      g.kind = Item::Tracker;
      g.item->GetWorldTransform(frame, g.T);
    } else if (g.item->FlexIndex() >= 0) {
      g.kind = Item::Flex;
      g.item->GetWorldTransform(frame, g.T);
    } else {
      return g;
    }
  }
  // A local handle follows the item's own axes, any other the axes of the view's grid. Only the
  // directions of F are used by the drags; the pivot is the origin of T.
  if (g.local) {
    g.F = g.T;
  } else {
    v.GridXform(g.F);
  }
  // A NaN or infinity here would be written into the scene by the store calls, so the whole step
  // is dropped.
  if (!Finite(g.T) || !Finite(g.F)) g.kind = Item::None;
  return g;
}

// t0 and t1 of the press and current points on the axis through P0.
bool AxisParameters(const Perspect& v, const Vector& P0, const Vector& A, int32_t x1, int32_t y1, double& t0,
                    double& t1) {
  // Both rays start at the same camera and are measured on the same line, so only t1 - t0 matters.
  // Gripping a handle away from its origin therefore does not make the item jump.
  const Vector C = v.viewXform.Origin();
  return PerspAxisParameter(P0, A, C, PerspMouseRay(v, v.pressX, v.pressY), t0) &&
         PerspAxisParameter(P0, A, C, PerspMouseRay(v, x1, y1), t1);
}

void StoreMesh(SceneDoc& d, int32_t m, int32_t frame, const Transform& W) {
  // With pivot editing on, the mesh's placement changes through the call that keeps its shape;
  // otherwise the mesh moves with its placement.
  if (UiState(d).edit_pivots) zv::SetMeshTransKeepShape(d, m, frame, W);
  else zv::SetMeshWTrans(d, m, frame, W);
}

// The selected meshes, each through f (its press placement to its new one).
template <class F>
void EachSelectedMesh(SceneDoc& d, F&& f) {
  // The count is read once, so f must not change the selection.
  const int32_t n = zv::NMeshSelected(d);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t m = zv::NthSelectedMesh(d, i);
    if (RowOf(d, A_MESH, m)) f(m);
  }
}

void StoreObject(SceneDoc& d, int32_t o, int32_t frame, const Transform& Tn) {
  const ObjectRow r(d, o);
  // Without both path lists nothing is written, neither key nor path.
  if (r.Type(OBJ_PATHSEED) != DT_LIS || r.Type(OBJ_PATHHIST) != DT_LIS) return;
  KeyedTransform k;
  k.xf = Tn;
  k.valid = SAMPLE_KEY;
  k.keytypes = DefaultPathKeyTypes();
  SetObjTransform(d, o, frame, k, 3);
  // Runs after the key is set, since the path is filled from the keys and would otherwise still
  // show the old placement.
  FillObjPathFromKeys(d, o, ObjUsesSeedPath(d, o), true);
}

}  // namespace

Vector PerspMouseRay(const Perspect& v, int32_t x, int32_t y) {
  const Point c = v.PixelRay(x, y);
  // In camera space the view looks along -Z, so the pixel's point lies at z = -1. The rows of
  // viewXform then turn the direction into world space; the origin is left out because a direction
  // has no position.
  const Vector d = Vec3Unit(Vector(c.x, c.y, -1));
  const Transform& X = v.viewXform;
  return X.Row(0) * d.x + X.Row(1) * d.y + X.Row(2) * d.z;
}

bool PerspAxisParameter(const Vector& P0, const Vector& A, const Vector& C, const Vector& D, double& t) {
  const double n = Dot(A, D);
  // Follows from requiring the line joining the two nearest points to be square to both A and D.
  // The value is minus the squared sine of their angle, hence 0 when parallel. Example: P0 = 0, A
  // = X, C = (0, 0, 10), D = (0.6, 0, -0.8) give n = 0.6, den = -0.64 and t = -4.8 / -0.64 = 7.5.
  const double den = n * n - 1;
  if (!(std::fabs(den) > 1e-12)) return false;
  const Vector w = P0 - C;
  t = (Dot(A, w) - Dot(D, w) * n) / den;
  return std::isfinite(t);
}

// The low two bits of the offset from kHandleIdBase hold the axis, the next 22 the mesh row plus
// one. Offset 26 is axis 2 of row 5 (26 >> 2 = 6); offsets 0 to 2 give row -1, the current item.
int32_t PerspHandleAxis(int32_t handle) { return (handle - kHandleIdBase) & 3; }
int32_t PerspHandleMeshRow(int32_t handle) { return (((handle - kHandleIdBase) >> 2) & 0x3FFFFF) - 1; }

void Perspect::DragMoveHandle(int32_t x1, int32_t y1) {
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  DragTarget g = ReadTarget(*this, frame);
  if (g.kind == Item::None) return;
  const Vector A = Vec3Unit(g.F.Row(PerspHandleAxis(dragHandle)));
  const Vector P0 = g.T.Origin();
  double t0 = 0, t1 = 0;
  if (!AxisParameters(*this, P0, A, x1, y1, t0, t1)) return;
  // Back at the press point: the item as it was, with no key written.
  if (t1 == t0) return;
  // A has unit length, so the parameter difference is a world distance.
  const Vector delta = A * (t1 - t0);
  const Transform Tn = WithOrigin(g.T, P0 + delta);
  switch (g.kind) {
    case Item::MeshHandle:
      // Each mesh is shifted by the same delta from its own origin, so the selection keeps its
      // arrangement; Tn belongs to the gripped mesh alone.
      EachSelectedMesh(d, [&](int32_t m) {
        const Transform W = zv::GetMeshWTrans(d, m, frame);
        StoreMesh(d, m, frame, WithOrigin(W, W.Origin() + delta));
      });
      break;
    case Item::Mesh:
      StoreMesh(d, g.row, frame, Tn);
      break;
    case Item::GeoH:
      // Pivot and pose keys of a geometric hierarchy come with its tracker.
      break;
    case Item::Object:
      if (UiState(d).affect_whole)
        forms.things->MoveObjectScene(d, g.row, frame, 1.0, Translation(delta), 0, UiState(d).whole_affects_meshes);
      else
        StoreObject(d, g.row, frame, Tn);
      break;
    case Item::Light:
      // A directional light's position is written relative to the camera's origin, other lights'
      // as a world point. The row is tested here because ReadTarget takes a light's index
      // unchecked.
      if (RowOf(d, A_LITE, g.row))
        d.SetVector(Tn.Origin() - (g.directional ? viewXform.Origin() : Vector()), A_LITE, g.row, LITE_POS);
      break;
    case Item::Extra:
    case Item::Tracker:
    case Item::Flex:
      g.item->SetWorldTransform(frame, Tn);
      break;
    case Item::None:
      break;
  }
}

void Perspect::DragRotateHandle(int32_t x1, int32_t y1) {
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  DragTarget g = ReadTarget(*this, frame);
  if (g.kind == Item::None || g.kind == Item::Tracker || g.kind == Item::Light || g.kind == Item::Extra) return;
  const int32_t axis = PerspHandleAxis(dragHandle);
  const Vector A = Vec3Unit(g.F.Row(axis));
  const Vector P0 = g.T.Origin();
  double t0 = 0, t1 = 0;
  if (!AxisParameters(*this, P0, A, x1, y1, t0, t1) || t1 == t0) return;
  const double r = (viewXform.Origin() - P0).Length();
  // The width of the view at the pivot's distance, which stands for one full turn. At r = 10 and a
  // 90 degree fov it is 20, so 5 units along the axis turn the item by a quarter. Dividing by it
  // makes the feel independent of distance.
  const double span = 2 * r * std::tan(fov / 2);
  if (!(span > 0)) return;
  const double theta = (t1 - t0) * kTwoPi / span;
  Vector angles;
  (axis == 0 ? angles.x : axis == 1 ? angles.y : angles.z) = theta;
  Transform V;
  V.RotFromAnglesXYZ(angles);
  const Transform F0 = NoOrigin(g.F), F0i = Transform::Inverse(F0);
  // Points are row vectors, so the leftmost factor acts first. Locally V turns the item in its own
  // axes before T places it; otherwise the orientation goes into the grid's axes, is turned there
  // and comes back, with the origin put back at P0.
  const Transform Tn = g.local ? V * g.T : WithOrigin(NoOrigin(g.T) * F0i * V * F0, P0);
  const Transform Ti = Transform::Inverse(g.T);
  const Transform Q = Translation(P0), Qi = Translation(-P0);
  // The same turn as a world change for any mesh W, about the gripped item's pivot, so the other
  // selected meshes swing around it. For W = g.T both forms reduce to Tn.
  auto turned = [&](const Transform& W) { return g.local ? W * Ti * V * g.T : W * Qi * F0i * V * F0 * Q; };
  switch (g.kind) {
    case Item::MeshHandle:
      EachSelectedMesh(d, [&](int32_t m) { StoreMesh(d, m, frame, turned(zv::GetMeshWTrans(d, m, frame))); });
      break;
    case Item::Mesh:
      StoreMesh(d, g.row, frame, turned(g.T));
      break;
    case Item::GeoH:
      break;
    case Item::Object:
      if (UiState(d).affect_whole)
        forms.things->MoveObjectScene(d, g.row, frame, 1.0, Ti * Tn, 0, UiState(d).whole_affects_meshes);
      else
        StoreObject(d, g.row, frame, Tn);
      break;
    case Item::Flex:
      g.item->SetWorldTransform(frame, Tn);
      break;
    default:
      break;
  }
}

void PerspHandleDragStep(Perspect& v, int32_t state, int32_t x, int32_t y, int32_t keys) {
  (void)keys;
  // Any other state is ignored.
  if (state == 3) v.DragMoveHandle(x, y);
  else if (state == 4) v.DragRotateHandle(x, y);
}

void InstallPerspHandleDrags() {
  PerspHandleDrag d;
  d.drag = PerspHandleDragStep;
  SetPerspHandleDrag(d);
}

/*
 * Builds the strokes a viewport draws for trackers, extra points, objects, paths and pivots, and
 * tests the mouse against that same geometry, so what is drawn and what is picked stay in step.
 * World points go through the view matrix with a parallel projection, and VptScreenToWorld takes
 * pixels back the other way. A drag runs from VptDragBegin through repeated VptDragStep calls to
 * VptDragEnd or VptDragCancel, with its state in VptDrag and one undo group open in between. The
 * remaining code answers the context menu, fits and zooms the view, and carries out lasso
 * selections and special press picks. Shared state sits in the scene document, its UI state and
 * the replaceable hierarchy hooks.
 */
#include "viewmodel/persp/vptgeom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "foundation/crash.h"
#include "mesh/meshaxs.h"
#include "numeric/cuspline.h"
#include "planar/zplnaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/ruid.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "render/objmarker.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/persp/trktools.h"
#include "viewmodel/camera/flexovl.h"
#include "viewmodel/persp/panelhooks.h"
#include "viewmodel/camera/meshpick.h"
#include "viewmodel/base/perglyph.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/vucache.h"

using namespace thingrows;

namespace {

using Owned = std::unique_ptr<Thing>;

bool IsFiniteV(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int32_t TInt(const SceneDoc& doc, int32_t t, int32_t attr, int32_t dflt) { return TrackerRow(doc, t).Int(attr, dflt); }
int32_t OInt(const SceneDoc& doc, int32_t o, int32_t attr, int32_t dflt) { return ObjectRow(doc, o).Int(attr, dflt); }

// A camera is an object row that names itself as its parent. A row without the attribute reads -1,
// which matches no real row, so it counts as a moving object.
bool IsCameraRow(const SceneDoc& doc, int32_t o) { return OInt(doc, o, OBJ_PARENT, -1) == o; }

// Checks the stored type before reading, so an absent or differently typed attribute yields 0,
// which ObjectByRuid takes to mean no object. A negative i reads the plain attribute; otherwise i
// is the list element.
int64_t LongId(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t i = -1) {
  int64_t v = 0;
  if (i < 0) {
    if (doc.GetSafeType(table, row, attr) == DT_LONGID) doc.GetValue(DT_LONGID, &v, 8, table, row, attr);
  } else if (doc.GetSafeType(table, row, attr, i) == DT_LONGID) {
    doc.GetValue(DT_LONGID, &v, 8, table, row, attr, i);
  }
  return v;
}

// Id 0 is turned away before the search, so an unset reference can't match a row that also lacks
// an id.
int32_t ObjectByRuid(const SceneDoc& doc, int64_t id) {
  if (id == 0) return -1;
  return FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID);
}

// Rows of the object's children that resolve; unresolved ones are skipped.
std::vector<int32_t> ChildRows(const SceneDoc& doc, int32_t o) {
  std::vector<int32_t> out;
  const int32_t n = ObjectRow(doc, o).ListCount(OBJ_CHILDREN);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = ObjectByRuid(doc, LongId(doc, A_OBJECT, o, OBJ_CHILDREN, i));
    if (c >= 0) out.push_back(c);
  }
  return out;
}

// A width of 0 is meaningful: VptTrackerRuns then draws the strokes of the X in both directions.
int32_t TrackerWidth(int32_t highDpi) {
  return highDpi ? PrefInt(PREF_thicker_2x, 2) : PrefInt(PREF_thicker, 1);
}

// PrefPen names a preference colour by its entry and leaves the colour field 0. ColorPen does the
// reverse: entry -1 marks a literal colour, cut to its low 24 bits.
VptPen PrefPen(int32_t entry, int32_t width) { return VptPen{entry, 0, width}; }
VptPen ColorPen(uint32_t color, int32_t width) { return VptPen{-1, color & 0xFFFFFF, width}; }

// The tracker's own colour pen by the 0x818283 rule (no flash, no selection).
VptPen TrackerColorPen(const SceneDoc& doc, int32_t t) {
  // A missing colour reads as kThingPrefColor, so such a tracker falls through to the preference
  // colours below just like one that stores that value.
  const int32_t attr = UiState(doc).TestTaffyFlag(VPT_TAFFY_ALTCOLOR) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  const uint32_t c = static_cast<uint32_t>(TInt(doc, t, attr, static_cast<int32_t>(kThingPrefColor)));
  if (c != kThingPrefColor) return ColorPen(c, -1);
  // The order settles overlaps: a tracker with TRACKER_ISZWT set that is also not exportable gets
  // the ZWT pen, and one that is not exportable and has a blip gets the unexported pen.
  if (TInt(doc, t, TRACKER_ISZWT, 0)) return PrefPen(PREFCOLOR_ZWT_TRACKERS, -1);
  if (TInt(doc, t, TRACKER_EXPORTABLE, 1) == 0) return PrefPen(PREFCOLOR_3D_UNEXPORTED_TRACKERS, -1);
  if (TInt(doc, t, TRACKER_BLIP, -1) >= 0) return PrefPen(PREFCOLOR_AUTO_TRACKERS, -1);
  return PrefPen(PREFCOLOR_3D_TRACKERS, -1);
}

// Phase -1 means no flash is running, so the list is not searched and may hold old entries.
bool Flashing(const SceneDoc& doc, int32_t t) {
  return UiState(doc).flash_phase != -1 && std::find(UiState(doc).flash_list.begin(), UiState(doc).flash_list.end(), t) != UiState(doc).flash_list.end();
}

// Seeds appear for the active object's trackers alone. Being a seed is enough, and so is any of
// the three low axis-lock bits. VptSceneExtent repeats this condition, so change both together.
bool SeedShown(const SceneDoc& doc, int32_t t) {
  return UiState(doc).TestViewFlag(VPT_VIEW_SEEDS) && TInt(doc, t, TRACKER_OBJ, -1) == doc.activeObject &&
         (TInt(doc, t, TRACKER_ISSEED, 0) != 0 || (TInt(doc, t, TRACKER_AXLOCK, 0) & 0x7) != 0);
}

// Leaves p untouched on failure. A non-finite position is refused before projection, so no stroke
// or hit test is built from it.
bool SolvedScreen(const VptContext& v, int32_t t, int32_t frame, PickPoint& p) {
  Vector w;
  if (!Trk(*v.doc).GetTrkSolvedWorld(t, frame, w) || !IsFiniteV(w)) return false;
  p = VptProject(v, w);
  return true;
}

// A 3-D planar tracker's rectangle on screen as the closed loop of corners
// centre + (+-width/2) X + (+-height/2) Y: (-,-), (+,-), (+,+), (-,+), (-,-);
// the anchor is the midpoint of (+,-) and (-,+). False without a 3-D pose.
bool PlanarLoop(const VptContext& v, int32_t t, int32_t frame, std::vector<VptSeg>& segs, PickPoint* anchor) {
  SceneDoc& doc = *v.doc;
  if (!(TInt(doc, t, TRACKER_PLNFLAGS, 0) & PLN_3D)) return false;
  Transform pose;
  double w = 0, h = 0;
  if (!GetPln3DPose(Trk(doc), t, frame, 0, &pose, nullptr, &w, &h)) return false;
  const Vector X = pose.Row(0), Y = pose.Row(1), c = pose.Origin();
  // The sign tables walk round the rectangle. With w = 4 and h = 2, k = 1 gives the centre + 2 X -
  // 1 Y and k = 3 gives the centre - 2 X + 1 Y.
  static const double kSx[4] = {-1, 1, 1, -1}, kSy[4] = {-1, -1, 1, 1};
  PickPoint q[4];
  for (int k = 0; k < 4; ++k) {
    const Vector corner = c + X * (kSx[k] * w / 2) + Y * (kSy[k] * h / 2);
    if (!IsFiniteV(corner)) return false;
    q[k] = VptProject(v, corner);
  }
  // Segments are appended after all four corners have passed the finite test, so a false return
  // leaves segs and anchor as they were. The modulo joins corner 3 back to corner 0.
  for (int k = 0; k < 4; ++k) segs.push_back({q[k], q[(k + 1) % 4]});
  if (anchor) *anchor = PickPoint{(q[1].x + q[3].x) / 2, (q[1].y + q[3].y) / 2};
  return true;
}

bool SeedScreen(const VptContext& v, int32_t t, int32_t frame, PickPoint& p) {
  Vector w;
  if (!Trk(*v.doc).GetTrkSeedWorld(t, frame, w) || !IsFiniteV(w)) return false;
  p = VptProject(v, w);
  return true;
}

void Square(PickPoint c, int32_t s, std::vector<VptSeg>& out) {
  const PickPoint a{c.x - s, c.y - s}, b{c.x + s, c.y - s}, d{c.x + s, c.y + s}, e{c.x - s, c.y + s};
  out.push_back({a, b});
  out.push_back({b, d});
  out.push_back({d, e});
  out.push_back({e, a});
}

bool HitSegs(const std::vector<VptSeg>& segs, int32_t x, int32_t y) {
  for (const VptSeg& s : segs)
    if (PickNearSegment(s.a, s.b, PickPoint{x, y})) return true;
  return false;
}

void ProjectEdges(const VptContext& v, const std::vector<Vector>& edges, std::vector<VptSeg>& out) {
  // Points are taken two at a time as separate edges, not as a connected line. Writing the test as
  // i + 1 < size keeps an empty list from wrapping the unsigned size below zero, and drops an
  // unpaired last point.
  for (size_t i = 0; i + 1 < edges.size(); i += 2) out.push_back({VptProject(v, edges[i]), VptProject(v, edges[i + 1])});
}

Vector WorldOrigin(const Thing& t, int32_t frame) {
  Transform w;
  t.GetWorldTransform(frame, w);
  return w.Origin();
}

// Gives -1 both for no item and for an item that reports no object, so callers can compare the
// result with a row directly.
int32_t ObjectOf(const Thing* t) {
  if (!t) return -1;
  int32_t o = -1;
  const int32_t* p = t->ObjectIndex(&o);
  return p ? *p : -1;
}

std::vector<int32_t> SelMeshes(const SceneDoc& doc) { return thingmesh::Selected(doc); }

// ---------------------------------------------------------------- shapes

// The camera icon is the solid glyph's model; its drawn edges are the
// creases: an edge between two triangles that are not coplanar, or on one
// triangle only. Each edge is flagged once, on its first triangle.
struct CameraIcon {
  Vector verts[glyph::kCameraVertexCount];
  int32_t tris[glyph::kCameraTriangleCount][4];
  CameraIcon() {
    const glyph::Model m = glyph::CameraModel();
    for (int32_t i = 0; i < m.vertexCount; ++i)
      verts[i] = Vector(m.vertices[i][0], m.vertices[i][1], m.vertices[i][2]);
    float normals[glyph::kCameraTriangleCount][3];
    for (int32_t t = 0; t < m.triangleCount; ++t) glyph::TriangleNormal(m, t, normals[t]);
    // Tests the edge in both directions, because two triangles sharing an edge may walk it in
    // opposite order.
    auto has = [&](int32_t t, int32_t a, int32_t b) {
      const uint16_t* q = m.triangles[t];
      for (int32_t e = 0; e < 3; ++e)
        if ((q[e] == a && q[(e + 1) % 3] == b) || (q[e] == b && q[(e + 1) % 3] == a)) return true;
      return false;
    };
    for (int32_t t = 0; t < m.triangleCount; ++t) {
      const uint16_t* q = m.triangles[t];
      tris[t][0] = 0;
      for (int32_t e = 0; e < 3; ++e) {
        const int32_t a = q[e], b = q[(e + 1) % 3];
        // An edge starts out as a crease, so one with no neighbour stays drawn. A sharing triangle
        // with a lower index means the edge was already dealt with there, which keeps it from
        // being flagged twice.
        bool earlier = false, crease = true;
        for (int32_t u = 0; u < m.triangleCount; ++u) {
          if (u == t || !has(u, a, b)) continue;
          if (u < t) earlier = true;
          const float d = normals[t][0] * normals[u][0] + normals[t][1] * normals[u][1] + normals[t][2] * normals[u][2];
          // For unit normals the dot product is the cosine of the angle between the faces, so
          // edges between faces within about 0.8 degrees of each other are dropped.
          if (d > 0.9999f) crease = false;
        }
        // Bit e stands for the edge from corner e to the next one. Edges 0 and 2 flagged give 1 +
        // 4 = 5, the mask ShapeEdges reads.
        if (crease && !earlier) tris[t][0] |= 1 << e;
      }
      tris[t][1] = q[0], tris[t][2] = q[1], tris[t][3] = q[2];
    }
  }
};

const Vector kOctVerts[7] = {{0, 0, 0.5}, {0, 0, -0.5}, {0.5, 0, 0}, {-0.5, 0, 0}, {0, 0.5, 0}, {0, -0.5, 0}, {0, 0, 0}};
// Top faces draw their spoke and equator edge, bottom faces their spoke,
// then the six half-axes from the centre.
const int32_t kOctTris[14][4] = {{3, 0, 2, 4}, {3, 0, 4, 3}, {3, 0, 3, 5}, {3, 0, 5, 2}, {1, 1, 2, 4},
                                 {1, 1, 4, 3}, {1, 1, 3, 5}, {1, 1, 5, 2}, {1, 6, 0, 0}, {1, 6, 1, 1},
                                 {1, 6, 2, 2}, {1, 6, 3, 3}, {1, 6, 4, 4}, {1, 6, 5, 5}};

// Over the camera view's bone points: base, the ring +x, +y, -x, -y, tip.
const int32_t kBoneTris[8][4] = {{3, 0, 1, 2}, {3, 0, 2, 3}, {3, 0, 3, 4}, {3, 0, 4, 1},
                                 {1, 5, 1, 1}, {1, 5, 2, 2}, {1, 5, 3, 3}, {1, 5, 4, 4}};

// g_hier points at this default until SetVptHierHooks replaces it, so it can be used without a
// null test.
VptHierHooks g_defaultHier;
VptHierHooks* g_hier = &g_defaultHier;

}  // namespace

// ---------------------------------------------------------------- projection

Transform VptViewAxes(const SceneDoc& doc, int32_t kind, const char** name) {
  // The three vectors are where world X, Y and Z land in view space, with view x to the right and
  // view y up. In "Left", world Y becomes (-1, 0, 0) and runs leftward, while world Z becomes (0,
  // 1, 0) and points up.
  static const struct {
    const char* name;
    Vector x, y, z;
  } kKinds[6] = {
      {"Top", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {"Bottom", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {"Left", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {"Right", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"Front", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {"Back", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
  };
  Transform v;
  // Clears the whole matrix, so a kind outside 1 to 6 returns zeros, and name is left unwritten.
  for (auto& row : v.m) row[0] = row[1] = row[2] = 0.0;
  if (kind < 1 || kind > 6) return v;
  const auto& k = kKinds[kind - 1];
  if (name) *name = k.name;
  v.SetRow(0, k.x);
  v.SetRow(1, k.y);
  v.SetRow(2, k.z);
  // In object coordinates the view follows the active object at the current frame. Points are row
  // vectors multiplied from the left, so the inverse object transform has to stand before the view
  // axes: world to object first, then object to view.
  if (UiState(doc).tool_cosys == 1 && RowExists(doc, A_OBJECT, doc.activeObject)) {
    KeyedTransform a;
    GetObjTransform(doc, doc.activeObject, doc.currentFrame, a, 3);
    v = Transform::Inverse(a.xf) * v;
  }
  return v;
}

PickPoint VptProject(const VptContext& v, const Vector& world) {
  // Sets up a mapper for each call with an identity transform, so the argument must already be in
  // world space. The result is in whole pixels; VptLassoSelect does its own arithmetic to keep
  // fractions.
  Map3DVpt m(v.state);
  int32_t cam = -1;
  m.Prepare(Transform(), 0, cam);
  Pixel px;
  m.Project(world, px);
  return PickPoint{px.x, px.y};
}

// Undoes the projection: pixels from the window's middle, divided by the scale, are added to the
// view centre. With width 800, scale 2 and centerX 10, x = 500 gives (500 - 400) / 2 + 10 = 60.
// Screen y grows downward, hence the minus sign. depth is a view-space z, and the scale must not
// be 0.
Vector VptScreenToWorld(const ViewportMapState& s, double x, double y, double depth) {
  const double vx = s.centerX + (x - s.width / 2) / s.scale;
  const double vy = s.centerY - (y - s.height / 2) / s.scale;
  return Vector(vx, vy, depth) * Transform::Inverse(s.view);
}

// ---------------------------------------------------------------- shapes

const VptShape& CameraIconGeometry() {
  // The shape holds pointers into the icon's arrays, so the icon is a static too and is built
  // before it, on the first call.
  static const CameraIcon icon;
  static const VptShape shape{icon.verts, glyph::kCameraVertexCount, icon.tris, glyph::kCameraTriangleCount};
  return shape;
}

const VptShape& ObjectSymbolGeometry() {
  static const VptShape shape{kOctVerts, 7, kOctTris, 14};
  return shape;
}

const VptShape& BoneGeometry() {
  static const VptShape shape{kBoneMarkerPoints, 6, kBoneTris, 8};
  return shape;
}

// Appends two points for each flagged edge, the layout ProjectEdges expects. The scale k is
// applied in the model's own space before the pose, so it enlarges the shape about its origin and
// leaves its placement alone.
void ShapeEdges(const VptShape& shape, double k, const Transform& pose, std::vector<Vector>& out) {
  for (int32_t i = 0; i < shape.ntris; ++i) {
    const int32_t* t = shape.tris[i];
    const int32_t a = t[1], b = t[2], c = t[3];
    const int32_t pairs[3][2] = {{a, b}, {b, c}, {c, a}};
    for (int32_t e = 0; e < 3; ++e) {
      if (!(t[0] & (1 << e))) continue;
      out.push_back((shape.verts[pairs[e][0]] * k) * pose);
      out.push_back((shape.verts[pairs[e][1]] * k) * pose);
    }
  }
}

// Builds a frame at o whose z axis points to c. The points must differ, since a zero direction
// can't be normalized; VptObjectShapes handles that case separately.
Transform VptBoneFrame(const Vector& o, const Vector& c, const Vector& X, const Vector& Y) {
  const Vector z = (c - o).Normalized();
  Vector x, y;
  // Crosses z with whichever of X and Y is further from parallel to it, so the product can't
  // vanish. If the bone runs along Y, the dot products are 1 and 0, the second branch is taken and
  // x comes out as X again.
  if (std::fabs(Dot(z, Y)) <= std::fabs(Dot(z, X))) {
    x = Cross(Y, z).Normalized();
    y = Cross(z, x).Normalized();
  } else {
    y = Cross(z, X).Normalized();
    x = Cross(y, z).Normalized();
  }
  Transform t;
  t.SetRow(0, x);
  t.SetRow(1, y);
  t.SetRow(2, z);
  t.SetRow(3, o);
  return t;
}

// ---------------------------------------------------------------- trackers

bool VptTrackerShown(const SceneDoc& doc, int32_t t) {
  // The row test comes first, so a stale tracker index is simply hidden. A tracker without the
  // shown attribute counts as shown.
  if (!RowExists(doc, A_TRACKER, t) || !TInt(doc, t, TRACKER_SHOWN, 1)) return false;
  if (UiState(doc).TestTaffyFlag(VPT_TAFFY_ONLY_SELECTED) && !TInt(doc, t, TRACKER_ISSEL, 0)) return false;
  if (UiState(doc).TestViewFlag(VPT_VIEW_ONLY_ACTIVE) && TInt(doc, t, TRACKER_OBJ, -1) != doc.activeObject) return false;
  return true;
}

VptPen VptTrackerPen(const SceneDoc& doc, int32_t t) {
  // Flashing outranks selection, selection outranks belonging to another object, and the tracker's
  // own colour comes last. A selected tracker therefore still blinks.
  if (Flashing(doc, t)) return PrefPen(UiState(doc).flash_phase == 0 ? PREFCOLOR_FLASH_OFF : PREFCOLOR_FLASH_ON, -1);
  if (TInt(doc, t, TRACKER_ISSEL, 0)) return PrefPen(PREFCOLOR_3D_SELECTED_TRACKERS, -1);
  if (TInt(doc, t, TRACKER_OBJ, -1) != doc.activeObject) return PrefPen(PREFCOLOR_3D_OTHER_TRACKERS, 0);
  return TrackerColorPen(doc, t);
}

// With bothWays each diagonal is also retraced from its far end, so both ends serve as starting
// points. VptTrackerRuns asks for this when the tracker width is 0.
void VptXStrokes(PickPoint c, int32_t s, bool bothWays, std::vector<VptSeg>& out) {
  const PickPoint a{c.x - s, c.y - s}, b{c.x + s, c.y + s}, d{c.x + s, c.y - s}, e{c.x - s, c.y + s};
  out.push_back({a, b});
  if (bothWays) out.push_back({b, a});
  out.push_back({d, e});
  if (bothWays) out.push_back({e, d});
}

void VptPlusStrokes(PickPoint c, int32_t s, std::vector<VptSeg>& out) {
  const PickPoint l{c.x - s, c.y}, r{c.x + s, c.y}, t{c.x, c.y - s}, b{c.x, c.y + s};
  out.push_back({l, r});
  out.push_back({r, l});
  out.push_back({t, b});
  out.push_back({b, t});
}

void VptTrackerRuns(const VptContext& v, int32_t t, int32_t frame, std::vector<VptRun>& runs, PickPoint* anchor,
                    bool* hasAnchor) {
  SceneDoc& doc = *v.doc;
  // Cleared before the early return, so a hidden tracker can't leave the caller with an old value.
  // The anchor itself is written only where hasAnchor becomes true, and must not be read
  // otherwise.
  if (hasAnchor) *hasAnchor = false;
  if (!VptTrackerShown(doc, t)) return;
  const int32_t s = v.MarkHalf();
  const bool bothWays = TrackerWidth(v.highDpi) == 0;
  PickPoint p;
  if (UiState(doc).TestViewFlag(VPT_VIEW_POINTS)) {
    VptRun loop{VptTrackerPen(doc, t), {}};
    // The rectangle doesn't replace the solved mark: if the tracker also has a solved position,
    // the block below draws it as well and its anchor overwrites this one.
    if (PlanarLoop(v, t, frame, loop.segs, anchor)) {
      if (hasAnchor) *hasAnchor = true;
      runs.push_back(std::move(loop));
    }
  }
  if (UiState(doc).TestViewFlag(VPT_VIEW_POINTS) && SolvedScreen(v, t, frame, p)) {
    VptRun run{VptTrackerPen(doc, t), {}};
    if (UiState(doc).TestTaffyFlag(VPT_TAFFY_DOTS)) {
      // A dot is a one-pixel vertical segment, anchored at the point itself. The X is anchored at
      // its bottom edge, s pixels below the centre.
      run.segs.push_back({p, PickPoint{p.x, p.y + 1}});
      if (anchor) *anchor = p;
    } else {
      VptXStrokes(p, s, bothWays, run.segs);
      if (anchor) *anchor = PickPoint{p.x, p.y + s};
    }
    if (hasAnchor) *hasAnchor = true;
    runs.push_back(std::move(run));
    const int32_t link = TInt(doc, t, TRACKER_LINK, -1);
    PickPoint q;
    // The link line needs a solved position at both ends, since it joins their projected points.
    if (link >= 0 && RowExists(doc, A_TRACKER, link) && TInt(doc, link, TRACKER_ISSOLVED, 0) &&
        SolvedScreen(v, link, frame, q)) {
      const double dx = q.x - p.x, dy = q.y - p.y;
      // Compares the squared length, so ends within one pixel draw nothing: an offset of (1, 0)
      // gives 1 and is skipped, while (1, 1) gives 2 and is drawn.
      if (dx * dx + dy * dy > 1.0) runs.push_back({PrefPen(PREFCOLOR_LINKED_TARGET, 0), {{p, q}}});
    }
  }
  // The seed mark sets no anchor. A tracker visible just by its seed comes back with runs but with
  // hasAnchor false.
  if (SeedShown(doc, t) && SeedScreen(v, t, frame, p)) {
    VptRun run{PrefPen(TInt(doc, t, TRACKER_ISSEL, 0) ? PREFCOLOR_3D_SELECTED_TRACKERS : PREFCOLOR_3D_SEEDS, -1), {}};
    VptPlusStrokes(p, s, run.segs);
    runs.push_back(std::move(run));
  }
}

bool VptTrackerLabelShown(const SceneDoc& doc, int32_t t) {
  // The names flag is the master switch; without it the three narrower flags have no effect. In
  // the last case a tracker without a blip, which reads -1, qualifies.
  if (!UiState(doc).TestTaffyFlag(VPT_TAFFY_NAMES)) return false;
  if (UiState(doc).TestTaffyFlag(VPT_TAFFY_ALL_NAMES)) return true;
  if (UiState(doc).TestTaffyFlag(VPT_TAFFY_SELECTED_NAMES) && TInt(doc, t, TRACKER_ISSEL, 0)) return true;
  return UiState(doc).TestTaffyFlag(VPT_TAFFY_SUPERVISED_NAMES) && TInt(doc, t, TRACKER_BLIP, -1) < 0;
}

// Differs from VptTrackerPen in ignoring the flash, so a label keeps its colour while its tracker
// blinks.
VptPen VptTrackerLabelPen(const SceneDoc& doc, int32_t t) {
  if (TInt(doc, t, TRACKER_ISSEL, 0)) return PrefPen(PREFCOLOR_3D_SELECTED_TRACKERS, -1);
  if (TInt(doc, t, TRACKER_OBJ, -1) != doc.activeObject) return PrefPen(PREFCOLOR_3D_OTHER_TRACKERS, -1);
  return TrackerColorPen(doc, t);
}

namespace {

// The three tracker layers: other objects' trackers in row order (more than
// one object), the active object's unselected ones in list order, the
// selected ones in the selected-tracker list's order.
void TrackerLayers(SceneDoc& doc, std::vector<int32_t>& other, std::vector<int32_t>& own, std::vector<int32_t>& sel) {
  other.clear(), own.clear(), sel.clear();
  const int32_t n = TableRows(doc, A_TRACKER);
  const int32_t act = doc.activeObject;
  // With a single object there is no other layer to collect, so the scan over the whole tracker
  // table is skipped.
  if (TableRows(doc, A_OBJECT) > 1)
    for (int32_t t = 0; t < n; ++t)
      if (TInt(doc, t, TRACKER_OBJ, -1) != act) other.push_back(t);
  const int32_t k = ObjectRow(doc, act).ListCount(OBJ_TRACKERS);
  for (int32_t i = 0; i < k; ++i) {
    const int32_t t = ListInt(doc, A_OBJECT, act, OBJ_TRACKERS, i, -1);
    // Selected trackers are left out here because the last layer supplies them. The row test drops
    // list entries that no longer name a tracker.
    if (RowExists(doc, A_TRACKER, t) && !TInt(doc, t, TRACKER_ISSEL, 0)) own.push_back(t);
  }
  TrkAxs& axs = Trk(doc);
  // The selection cache must be rebuilt before the count and the entries are read, or the layer
  // could reflect an earlier selection.
  axs.RebuildSelCache();
  const int32_t ns = axs.NSelected();
  for (int32_t i = 0; i < ns; ++i) sel.push_back(axs.NthSelected(i));
}

}  // namespace

// The result runs from bottom to top: what comes last is painted over the rest. VptHitTrackers
// visits the same layers in the reverse order, so a selected tracker wins the click.
void VptTrackerDrawOrder(SceneDoc& doc, std::vector<int32_t>& out) {
  std::vector<int32_t> other, own, sel;
  TrackerLayers(doc, other, own, sel);
  out = other;
  out.insert(out.end(), own.begin(), own.end());
  out.insert(out.end(), sel.begin(), sel.end());
}

void VptFlashOutlines(const VptContext& v, int32_t frame, std::vector<PickRect>& out) {
  out.clear();
  const SceneDoc& doc = *v.doc;
  if (UiState(doc).flash_phase == -1) return;
  // The half size is 20 pixels when highDpi is 0 and 40 when it is 1, so the outline keeps its
  // proportion to the marks.
  const int32_t r = 20 << v.highDpi;
  for (int32_t t : UiState(doc).flash_list) {
    PickPoint p;
    if (!RowExists(doc, A_TRACKER, t) || !SolvedScreen(v, t, frame, p)) continue;
    out.push_back(PickRect{p.x - r, p.y - r, p.x + r, p.y + r});
  }
}

// Returns 1 for a hit on the solved mark or the planar rectangle, 2 for the seed mark and 0 for a
// miss. Anything hidden by the display settings can't be hit.
int32_t VptHitTracker(const VptContext& v, int32_t t, int32_t frame, int32_t x, int32_t y) {
  SceneDoc& doc = *v.doc;
  if (!VptTrackerShown(doc, t)) return 0;
  const int32_t s = v.MarkHalf();
  PickPoint p;
  std::vector<VptSeg> loop;
  if (UiState(doc).TestViewFlag(VPT_VIEW_POINTS) && PlanarLoop(v, t, frame, loop, nullptr)) {
    // The rectangle's edges stand for the tracker; its solved X is not tested.
    if (HitSegs(loop, x, y)) return 1;
  } else if (UiState(doc).TestViewFlag(VPT_VIEW_POINTS) && SolvedScreen(v, t, frame, p)) {
    if (UiState(doc).TestTaffyFlag(VPT_TAFFY_DOTS)) {
      // A dot has no strokes worth aiming at, so a square around it is tested instead, with both
      // offsets strictly below PickRadius.
      if (std::abs(x - p.x) < PickRadius && std::abs(y - p.y) < PickRadius) return 1;
    } else {
      std::vector<VptSeg> segs;
      VptXStrokes(p, s, false, segs);
      if (HitSegs(segs, x, y)) return 1;
    }
  }
  // Reached after a miss on the solved mark or rectangle too, so the seed of a planar tracker can
  // still be picked.
  if (SeedShown(doc, t) && SeedScreen(v, t, frame, p)) {
    std::vector<VptSeg> segs;
    VptPlusStrokes(p, s, segs);
    if (HitSegs(segs, x, y)) return 2;
  }
  return 0;
}

// The first hit ends the search; within one layer that is the earliest in list order. A miss sets
// tracker to -1, so the output is written in both cases.
int32_t VptHitTrackers(const VptContext& v, int32_t frame, int32_t x, int32_t y, int32_t& tracker) {
  // The drawing layers from the top down.
  std::vector<int32_t> other, own, sel;
  TrackerLayers(*v.doc, other, own, sel);
  for (const std::vector<int32_t>* list : {&sel, &own, &other})
    for (int32_t t : *list)
      if (const int32_t r = VptHitTracker(v, t, frame, x, y)) {
        tracker = t;
        return r;
      }
  tracker = -1;
  return 0;
}

// ---------------------------------------------------------------- extra points

void VptExtraRuns(const VptContext& v, int32_t e, std::vector<VptRun>& runs) {
  SceneDoc& doc = *v.doc;
  if (!RowExists(doc, A_EXTRA, e) || !TableRow(doc, A_EXTRA, e).Int(EXTRA_SHOW, 1)) return;
  // CurrentThing hands over an object that the caller must delete, which is why it is wrapped in a
  // unique_ptr; it may be null.
  const Owned cur(CurrentThing(doc));
  const bool current = cur && cur->Kind() == TK_EXTRA && cur->Index() == e;
  VptRun run{current ? PrefPen(PREFCOLOR_SELECTED_MESH, -1)
                     : ColorPen(static_cast<uint32_t>(TableRow(doc, A_EXTRA, e).Int(EXTRA_COLOR, 0)), -1),
             {}};
  VptXStrokes(VptProject(v, TableRow(doc, A_EXTRA, e).Vec(EXTRA_POS)), v.MarkHalf(), true, run.segs);
  runs.push_back(std::move(run));
}

bool VptHitExtraPoint(const VptContext& v, int32_t e, int32_t x, int32_t y) {
  const SceneDoc& doc = *v.doc;
  if (!RowExists(doc, A_EXTRA, e) || !TableRow(doc, A_EXTRA, e).Int(EXTRA_SHOW, 1)) return false;
  std::vector<VptSeg> segs;
  VptXStrokes(VptProject(v, TableRow(doc, A_EXTRA, e).Vec(EXTRA_POS)), v.MarkHalf(), true, segs);
  return HitSegs(segs, x, y);
}

// ---------------------------------------------------------------- objects

Transform VptObjectPose(const SceneDoc& doc, int32_t o, int32_t frame) {
  // While pivots are edited, a moving object is shown and picked at its pivot. If the hook has no
  // pivot for it, the ordinary object transform below is used. Cameras skip the hook.
  if (UiState(doc).edit_pivots && !IsCameraRow(doc, o)) {
    Transform t;
    if (g_hier->GetPivotWorld(const_cast<SceneDoc&>(doc), o, frame, t)) return t;
  }
  KeyedTransform k;
  GetObjTransform(doc, o, frame, k, 3);
  return k.xf;
}

void VptObjectShapes(const VptContext& v, int32_t o, int32_t frame, std::vector<VptPlacedShape>& out) {
  out.clear();
  const SceneDoc& doc = *v.doc;
  if (!RowExists(doc, A_OBJECT, o)) return;
  const double W = v.state.width, zoom = v.Zoom();
  const Transform pose = VptObjectPose(doc, o, frame);
  if (IsCameraRow(doc, o)) {
    // Dividing by the zoom gives a world size that covers a fixed share of the window. With width
    // 1000, scale 0.07 and zoom 2 the size is 35 units, which the zoom turns back into 70 pixels.
    out.push_back({&CameraIconGeometry(), W * PrefDouble(PREF_camScale, 0.07) / zoom, pose, -1});
    return;
  }
  const Vector origin = pose.Origin();
  double c = W * PrefDouble(PREF_objScale, 0.03) / zoom;
  const std::vector<int32_t> kids = ChildRows(doc, o);
  if (kids.empty()) {
    out.push_back({&ObjectSymbolGeometry(), c, pose, -1});
    return;
  }
  std::vector<Vector> kidOrigins;
  for (int32_t k : kids) kidOrigins.push_back(VptObjectPose(doc, k, frame).Origin());
  const int32_t parent = ObjectByRuid(doc, LongId(doc, A_OBJECT, o, OBJ_PARENTRUID));
  if (parent >= 0) {
    // c is now the size of the symbol used for a child that sits exactly on this object: a fifth
    // of the distance to the parent, or without a parent the mean distance to the children. Two
    // children at distances 0 and 4 give 2; if the mean is 0, the window-based size stays.
    c = 0.2 * (VptObjectPose(doc, parent, frame).Origin() - origin).Length();
  } else {
    double sum = 0.0;
    for (const Vector& k : kidOrigins) sum += (k - origin).Length();
    const double mean = sum / static_cast<double>(kidOrigins.size());
    if (mean != 0.0) c = mean;
  }
  for (size_t i = 0; i < kids.size(); ++i) {
    const double d = (kidOrigins[i] - origin).Length();
    // A bone needs a direction, which a child at the same origin can't give, so the symbol stands
    // in for it. Otherwise the bone is scaled by the distance d, and both kinds carry the child's
    // row for VptHitObject to report.
    if (d == 0.0)
      out.push_back({&ObjectSymbolGeometry(), c, pose, kids[i]});
    else
      out.push_back({&BoneGeometry(), d, VptBoneFrame(origin, kidOrigins[i], pose.Row(0), pose.Row(1)), kids[i]});
  }
}

// Shares VptObjectShapes with VptHitObject, so the drawn edges are the ones that can be picked.
// With nothing current, ObjectOf gives -1 and the object keeps its own colour.
void VptObjectRuns(const VptContext& v, int32_t o, int32_t frame, std::vector<VptRun>& runs) {
  SceneDoc& doc = *v.doc;
  if (!RowExists(doc, A_OBJECT, o)) return;
  const Owned cur(CurrentThing(doc));
  const VptPen pen = ObjectOf(cur.get()) == o
                         ? PrefPen(PREFCOLOR_SELECTED_CAMOBJ, 0)
                         : ColorPen(static_cast<uint32_t>(OInt(doc, o, OBJ_COLOR, 0)), 0);
  std::vector<VptPlacedShape> shapes;
  VptObjectShapes(v, o, frame, shapes);
  VptRun run{pen, {}};
  for (const VptPlacedShape& s : shapes) {
    std::vector<Vector> edges;
    ShapeEdges(*s.shape, s.scale, s.pose, edges);
    ProjectEdges(v, edges, run.segs);
  }
  runs.push_back(std::move(run));
  if (IsCameraRow(doc, o)) {
    const ObjThing camera(doc, o, 0);
    VptPivotRuns(v, camera, shapes.empty() ? Vector() : shapes[0].pose.Origin(), runs);
  }
}

bool VptHitObject(const VptContext& v, int32_t o, int32_t frame, int32_t x, int32_t y, int32_t& hitChild) {
  if (o < 0) {
    ImminentCrash("o.Ok()");
    return false;
  }
  // For a camera row hitChild is left as the caller set it, so callers should set it to -1
  // beforehand, as VptPickThing does. For other objects it is reset here and filled in when the
  // shape that was hit belongs to a child.
  if (!IsCameraRow(*v.doc, o)) hitChild = -1;
  std::vector<VptPlacedShape> shapes;
  VptObjectShapes(v, o, frame, shapes);
  for (const VptPlacedShape& s : shapes) {
    std::vector<Vector> edges;
    std::vector<VptSeg> segs;
    ShapeEdges(*s.shape, s.scale, s.pose, edges);
    ProjectEdges(v, edges, segs);
    if (HitSegs(segs, x, y)) {
      if (s.child >= 0) hitChild = s.child;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- paths

void VptObjectPathRuns(const VptContext& v, int32_t o, std::vector<VptRun>& runs) {
  SceneDoc& doc = *v.doc;
  const int32_t mode = UiState(doc).show_path;
  if (mode <= 0 || mode > 3 || !RowExists(doc, A_OBJECT, o)) return;
  const Owned cur(CurrentThing(doc));
  // A path counts as selected only if the current item is itself a camera or moving object. A
  // current tracker doesn't stand for the object it belongs to.
  const int32_t sel =
      cur && (cur->Kind() == TK_CAMERA || cur->Kind() == TK_MOVOBJ) ? ObjectOf(cur.get()) : -1;
  if (mode == 1 && !OInt(doc, o, OBJ_SHOW, 1)) return;
  // Mode 1 draws the objects that are shown, mode 2 just the selected one, and mode 3 adds those
  // that have the selected one as an ancestor. Modes 2 and 3 don't look at OBJ_SHOW.
  if (mode >= 2 && o != sel && !(mode == 3 && sel >= 0 && g_hier->IsAncestor(doc, sel, o))) return;
  std::vector<Vector> verts, keys;
  if (!PerspObjectPath(doc, o, o == sel ? 2 : 1, sel, verts, keys)) return;
  VptRun line{UiState(doc).show_obj_color_path ? ColorPen(static_cast<uint32_t>(OInt(doc, o, OBJ_COLOR, 0)), 0)
                                      : PrefPen(PREFCOLOR_PERSP_PATHS, 0),
              {}};
  // Starting at 1 joins each vertex to the one before it; a path with fewer than two vertices adds
  // no segments.
  for (size_t i = 1; i < verts.size(); ++i)
    line.segs.push_back({VptProject(v, verts[i - 1]), VptProject(v, verts[i])});
  runs.push_back(std::move(line));
  if (!UiState(doc).show_seed_keys || !ObjUsesSeedPath(doc, o) || keys.empty()) return;
  VptRun cross{PrefPen(PREFCOLOR_PERSP_PATH_KEYS, 0), {}};
  for (const Vector& k : keys) {
    const PickPoint p = VptProject(v, k);
    // The strokes begin one pixel before the key's centre and end two pixels after it. For a key
    // at (10, 10) they are (9, 9)-(12, 12) and (9, 11)-(12, 8).
    cross.segs.push_back({{p.x - 1, p.y - 1}, {p.x + 2, p.y + 2}});
    cross.segs.push_back({{p.x - 1, p.y + 1}, {p.x + 2, p.y - 2}});
  }
  runs.push_back(std::move(cross));
}

// ---------------------------------------------------------------- pivots

bool VptPivotShown(SceneDoc& doc, const Thing& item, VptPen* pen) {
  const Owned cur(CurrentThing(doc));
  const bool current = cur && cur->SameAs(item);
  // The current item shows its pivot while the lock is on and the tool is rotate or scale, unless
  // a mesh is being created. Separately, pivot editing shows the pivot of each mesh, current or
  // not. pen may be null and is written only on a true return.
  if (current && UiState(doc).should_lock && !(UiState(doc).create_msh_mode && UiState(doc).create_type >= 0) &&
      (UiState(doc).tool_type == CM_ROTATION || UiState(doc).tool_type == CM_SIZE)) {
    if (pen) *pen = PrefPen(PREFCOLOR_3D_PIVOT, 0);
    return true;
  }
  if (item.Kind() == TK_MESH && UiState(doc).edit_pivots) {
    if (pen) *pen = current ? PrefPen(PREFCOLOR_3D_PIVOT, 0) : ColorPen(item.GetColor(), 0);
    return true;
  }
  return false;
}

void VptPivotRuns(const VptContext& v, const Thing& item, const Vector& world, std::vector<VptRun>& runs) {
  VptRun run;
  if (!VptPivotShown(*v.doc, item, &run.pen)) return;
  Square(VptProject(v, world), v.MarkHalf(), run.segs);
  runs.push_back(std::move(run));
}

bool VptHitPivot(const VptContext& v, const Thing* item, int32_t frame, int32_t x, int32_t y) {
  // Where no pivot is shown the answer is true, meaning the pivot puts no limit on the grab.
  // VptPivotPoint relies on this to use the item's origin.
  if (!item || !VptPivotShown(*v.doc, *item, nullptr)) return true;
  const PickPoint p = VptProject(v, WorldOrigin(*item, frame));
  const int32_t s = v.MarkHalf();
  // The low edges are included and the high ones are not: with s = 4 and p.x = 100, x from 96 to
  // 103 hits.
  return p.x - s <= x && x < p.x + s && p.y - s <= y && y < p.y + s;
}

// ---------------------------------------------------------------- picking

Thing* VptPickThing(const VptContext& v, int32_t frame, int32_t x, int32_t y, int32_t* hitChild) {
  // The order of the tests is the picking priority: trackers, extra points, shown objects, then
  // meshes. The returned item is newly allocated and belongs to the caller; null means nothing was
  // hit. hitChild is written only when an object is hit.
  SceneDoc& doc = *v.doc;
  int32_t t = -1;
  if (VptHitTrackers(v, frame, x, y, t)) return new TrackerThing(doc, t);
  const int32_t ne = TableRows(doc, A_EXTRA);
  for (int32_t e = 0; e < ne; ++e)
    if (VptHitExtraPoint(v, e, x, y)) return new ExtraThing(doc, e);
  const int32_t no = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < no; ++o) {
    if (!RowExists(doc, A_OBJECT, o) || !OInt(doc, o, OBJ_SHOW, 1)) continue;
    int32_t child = -1;
    if (VptHitObject(v, o, frame, x, y, child)) {
      if (hitChild) *hitChild = child;
      return new ObjThing(doc, o, IsCameraRow(doc, o) ? 0 : 1);
    }
  }
  // Outside pivot editing a mesh is picked through HitTestMeshes, with a mapper prepared for this
  // frame. In pivot editing just the pivot squares count, so a click on a mesh's surface picks
  // nothing.
  if (!UiState(doc).edit_pivots) {
    Map3DVpt mapper(v.state);
    int32_t cam = -1;
    mapper.Prepare(Transform(), frame, cam);
    int32_t m = -1;
    if (HitTestMeshes(doc, frame, Pixel{x, y}, m, nullptr, &mapper) && m >= 0) return new MeshThing(doc, m);
    return nullptr;
  }
  const int32_t nm = TableRows(doc, A_MESH);
  // Pass 0 looks at selected meshes and pass 1 at the rest, so where squares overlap the selected
  // mesh wins. Pivot editing makes VptPivotShown true for any mesh, so VptHitPivot can't return
  // its no-pivot answer here.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t m = 0; m < nm; ++m) {
      if (!RowExists(doc, A_MESH, m) || !MeshRow(doc, m).Shown()) continue;
      if (zv::IsMeshSelected(doc, m) != (pass == 0)) continue;
      const MeshThing mesh(doc, m);
      if (VptHitPivot(v, &mesh, frame, x, y)) return new MeshThing(doc, m);
    }
  return nullptr;
}

bool VptTipText(const VptContext& v, int32_t frame, int32_t x, int32_t y, std::string& text, char& tipKind) {
  // Written before the pick, so the caller gets a kind even when nothing is found. text is changed
  // only when there is an item. For trackers the kind is 'V' without a blip and 'W' with one.
  tipKind = 'I';
  const Owned item(VptPickThing(v, frame, x, y, nullptr));
  if (!item) return false;
  Str name;
  item->GetName(name);
  text = name.Text();
  if (item->Kind() == TK_TRACKER) tipKind = TInt(*v.doc, item->Index(), TRACKER_BLIP, -1) < 0 ? 'V' : 'W';
  return true;
}

// ---------------------------------------------------------------- drags

VptHierHooks& CurrentVptHierHooks() { return *g_hier; }
bool VptIsAncestor(const SceneDoc& doc, int32_t ancestor, int32_t o) {
  if (ancestor < 0 || !RowExists(doc, A_OBJECT, o)) return false;
  const int32_t n = TableRows(doc, A_OBJECT);
  int32_t cur = o;
  // The walk takes at most as many steps as there are object rows, so parent ids that form a loop
  // can't hang it. It moves up before comparing, so an object isn't its own ancestor in a proper
  // tree.
  for (int32_t i = 0; i < n && cur >= 0; ++i) {
    cur = ObjectByRuid(doc, LongId(doc, A_OBJECT, cur, OBJ_PARENTRUID));
    if (cur == ancestor) return true;
  }
  return false;
}

// Keeps the pointer without taking ownership, so the hooks must outlive their use here. Null
// restores the defaults.
void SetVptHierHooks(VptHierHooks* hooks) { g_hier = hooks ? hooks : &g_defaultHier; }

VptDrag::VptDrag() = default;
VptDrag::~VptDrag() = default;

// Dragging upward gives a positive angle. When Ctrl changes, the angle so far becomes the new base
// and y the new start, so nothing jumps: 20 pixels at the normal rate and then 10 at the fine one
// add up to 20 * kVptRotateRate + 10 * kVptFineRotateRate.
double VptRotateAngle(VptDrag& d, int32_t y, bool ctrl) {
  const double rate = d.fineMode ? kVptFineRotateRate : kVptRotateRate;
  const double angle = (d.pressY - y) * rate + d.dragAccum;
  if (ctrl != d.fineMode) {
    d.dragAccum = angle;
    d.pressY = y;
    d.fineMode = ctrl;
  }
  return angle;
}

double VptScaleFactor(VptDrag& d, int32_t y, bool ctrl) {
  const double pixels = d.fineMode ? kVptFineScalePixels : kVptScalePixels;
  // The drag is exponential: kVptScalePixels upward multiplies by 10 and the same distance
  // downward divides by 10. dragAccum is a factor here and has to start at 1, which VptDragBegin
  // sees to.
  double f = std::pow(10.0, (d.pressY - y) / pixels) * d.dragAccum;
  // A very long drag can overflow, or shrink the factor to 0 or a denormal. The last usable factor
  // is then repeated, so the object can't collapse to nothing or blow up to infinity.
  if (!std::isfinite(f) || std::fabs(f) < DBL_MIN)
    f = d.lastScale;
  else
    d.lastScale = f;
  if (ctrl != d.fineMode) {
    d.dragAccum = f;
    d.pressY = y;
    d.fineMode = ctrl;
  }
  return f;
}

Transform VptRotationAbout(const Transform& view, double angle, const Vector& c) {
  Transform R;
  const double cs = std::cos(angle), sn = std::sin(angle);
  R.SetRow(0, Vector(cs, sn, 0));
  R.SetRow(1, Vector(-sn, cs, 0));
  // Drops the view's translation so that only its orientation takes part. The product then goes to
  // view axes, turns about the viewing direction and comes back, which makes the rotation happen
  // in the plane of the screen.
  Transform axes = view;
  axes.SetRow(3, Vector());
  Transform M = axes * R * Transform::Inverse(axes);
  M.SetRow(3, Vector());
  // Chooses the shift so that c stays put: its rotated image plus (c - rotated image) is c again.
  // The origin row has to be cleared first.
  M.SetRow(3, c - RotateVector(c, M));
  return M;
}

// Returns just the shift that belongs to the scale; the factor travels separately. With c.x = 10
// and f = 2 the shift is -10, so 10 * 2 - 10 = 10 and the centre stays in place.
Transform VptScaleAbout(double f, const Vector& c) {
  Transform M;
  M.SetRow(3, c * (1.0 - f));
  return M;
}

bool VptMoveReversed(const SceneDoc& doc, int32_t o) {
  if (!RowExists(doc, A_OBJECT, o)) return false;
  const bool cosysActive = UiState(doc).tool_cosys == 1 && o == doc.activeObject;
  if (IsCameraRow(doc, o)) return cosysActive;
  const bool whole = ObjectRow(doc, o).PathCount() > 0 && UiState(doc).affect_whole &&
                     OInt(doc, o, OBJ_SOLVEMD, 0) != SOLVE_GEOHTRACK;
  // Unequal works as an exclusive or: either condition alone reverses the move, and both together
  // cancel out. The second one needs a path, the whole-path option, and a solving mode other than
  // SOLVE_GEOHTRACK.
  return cosysActive != whole;
}

Vector VptPivotPoint(const VptContext& v, const VptDrag& d, const Thing* item, int32_t frame) {
  SceneDoc& doc = *v.doc;
  Vector c;
  if (item) {
    c = WorldOrigin(*item, frame);
    // The item's origin is the centre if the press landed on its pivot square, or if it shows no
    // pivot at all.
    if (VptHitPivot(v, item, frame, d.grabX, d.grabY)) return c;
  } else {
    const std::vector<int32_t> meshes = SelMeshes(doc);
    if (!meshes.empty()) {
      for (int32_t m : meshes) c += zv::GetMeshWTrans(doc, m, frame).Origin();
      c = c / static_cast<double>(meshes.size());
    }
  }
  // Uses the original grab position, as pressY shifts when Ctrl changes. Grabbing anything but a
  // mesh turns the drag about that thing's origin. Otherwise the pressed point is the centre,
  // placed at the view depth of c, which is the item's origin or the mean of the selected meshes'
  // origins.
  const Owned q(VptPickThing(v, frame, d.grabX, d.grabY, nullptr));
  if (q && q->Kind() != TK_MESH) return WorldOrigin(*q, frame);
  return VptScreenToWorld(v.state, d.grabX, d.grabY, (c * v.state.view).z);
}

namespace {

// Returns the item's table, or -1 for kinds that have none, and its permanent id, or 0. Seeds live
// in the tracker table, so a seed and its tracker share one id.
int32_t ItemRuid(const SceneDoc& doc, const Thing& t, int64_t& id) {
  int32_t table = -1;
  switch (t.Kind()) {
    case TK_TRACKER:
    case TK_SEED: table = A_TRACKER; break;
    case TK_EXTRA: table = A_EXTRA; break;
    case TK_MESH: table = A_MESH; break;
    case TK_CAMERA:
    case TK_MOVOBJ: table = A_OBJECT; break;
    default: break;
  }
  id = 0;
  if (table < 0) return -1;
  const int32_t attr = RuidAttribute(table);
  if (attr >= 0) id = LongId(doc, table, t.Index(), attr);
  return table;
}

}  // namespace

void VptDragBegin(const VptContext& v, VptDrag& d, int32_t x, int32_t y, bool ctrl) {
  SceneDoc& doc = *v.doc;
  const int32_t frame = doc.currentFrame;
  // Both pairs start out equal but serve different ends: pressY is moved whenever Ctrl toggles,
  // while grabX and grabY keep the spot where the drag began.
  d.pressX = d.grabX = x;
  d.pressY = d.grabY = y;
  d.grabChild = -1;
  d.grabThing.reset(VptPickThing(v, frame, x, y, &d.grabChild));
  d.fineMode = ctrl;
  // Scaling accumulates by multiplication and so starts at 1; rotation accumulates by addition and
  // starts at 0.
  d.dragAccum = UiState(doc).tool_type == CM_SIZE ? 1.0 : 0.0;
  d.lastScale = 1.0;
  const Owned cur(CurrentThing(doc));
  // Records which item the drag is for, so VptDragStep can notice if another one becomes current.
  d.itemKind = cur ? cur->Kind() : -1;
  d.itemIndex = cur ? cur->Index() : -1;
  d.itemRuid = 0;
  if (cur) ItemRuid(doc, *cur, d.itemRuid);
  // The group opens first and the mark goes inside it. Steps roll back to the mark, while the
  // group as a whole is accepted by VptDragEnd or abandoned by VptDragCancel, so one of them must
  // follow.
  doc.BeginUndo();
  doc.MarkSubUndo();
  d.active = true;
}

VptStepResult VptDragStep(const VptContext& v, VptDrag& d, int32_t x, int32_t y, bool ctrl, int32_t* cursor) {
  SceneDoc& doc = *v.doc;
  if (!d.active) return VPT_STEP_NONE;
  const Owned T(CurrentThing(doc));
  if (d.itemKind >= 0) {
    int64_t id = 0;
    // The permanent id is compared as well as kind and index, since a row number can come to mean
    // another item after a deletion. The undo group stays open here; closing it is left to the
    // caller.
    if (!T || T->Kind() != d.itemKind || T->Index() != d.itemIndex || (ItemRuid(doc, *T, id), id != d.itemRuid))
      return VPT_STEP_ABANDON;
  }
  const std::vector<int32_t> meshes = SelMeshes(doc);
  if (!T && meshes.empty()) return VPT_STEP_NONE;
  const int32_t tool = UiState(doc).tool_type;
  if (tool < CM_POSITION || tool > CM_SIZE) return VPT_STEP_NONE;
  // SpinalBegin waits for the first step that really moves something, so a click without a drag
  // doesn't trigger it. The new mark after it keeps its changes out of the rollback below. Scaling
  // doesn't use it.
  if (!d.spinal && tool != CM_SIZE) {
    CurrentLockControlsHooks().SpinalBegin(doc, tool == CM_POSITION ? kVptSpinalMove : kVptSpinalRotate);
    doc.MarkSubUndo();
    d.spinal = true;
  }
  // Returns to the state at the mark before applying the movement since the press. Steps therefore
  // don't add up, and rounding can't build up over a long drag.
  doc.RollbackSubUndo();
  const int32_t frame = doc.currentFrame;
  Transform M;
  double s = 1.0;
  if (tool == CM_POSITION) {
    // Both points are taken at the same depth, so the difference lies in the plane of the screen
    // and moves nothing toward or away from the viewer.
    Vector dv = VptScreenToWorld(v.state, x, y, 0.0) - VptScreenToWorld(v.state, d.pressX, d.pressY, 0.0);
    const int32_t o = ObjectOf(T.get());
    if (o >= 0 && VptMoveReversed(doc, o)) dv = -dv;
    M.SetRow(3, dv);
  } else {
    // Without selected meshes the current item gives the centre. With them it is the thing
    // grabbed, and if the press hit nothing the null item makes VptPivotPoint start from the
    // meshes' mean origin.
    const Vector c = VptPivotPoint(v, d, meshes.empty() ? T.get() : d.grabThing.get(), frame);
    if (tool == CM_ROTATION) {
      M = VptRotationAbout(v.state.view, VptRotateAngle(d, y, ctrl), c);
    } else {
      s = VptScaleFactor(d, y, ctrl);
      M = VptScaleAbout(s, c);
    }
  }
  const int32_t o = ObjectOf(T.get());
  // Objects in this solving mode are changed through the hierarchy hooks instead of directly, and
  // TrackFrame runs after the change so that it works on the new pose.
  if (o >= 0 && OInt(doc, o, OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK) {
    if (tool != CM_SIZE) {
      Transform pivot;
      if (UiState(doc).edit_pivots && g_hier->GetPivotWorld(doc, o, frame, pivot)) {
        g_hier->MovePivot(doc, o, frame, pivot * M, UiState(doc).lock_children != 0);
      } else if (!UiState(doc).edit_pivots) {
        g_hier->SetKeyFrame(doc, o, frame);
        KeyedTransform k;
        GetObjTransform(doc, o, frame, k, 3);
        g_hier->SetPoseKeys(doc, o, frame, k.xf * M, UiState(doc).adjust_rig != 0);
      }
      g_hier->TrackFrame(doc, o, frame);
    } else if (UiState(doc).edit_pivots && d.grabChild >= 0) {
      g_hier->Scale(doc, d.grabChild, s);
      g_hier->TrackFrame(doc, d.grabChild, frame);
    } else {
      g_hier->Scale(doc, o, s);
      g_hier->TrackFrame(doc, o, frame);
    }
  } else if (meshes.empty()) {
    // T can't be null here: the early return above has dealt with no current item and no selected
    // meshes.
    T->TransformBy(frame, s, M);
  } else {
    for (int32_t m : meshes) {
      if (!RowExists(doc, A_MESH, m)) continue;
      if (tool == CM_SIZE) {
        MeshThing(doc, m).TransformBy(frame, s, M);
        continue;
      }
      // World transform first, then the drag's matrix, so M acts in world space. In pivot editing
      // the transform moves but the shape stays where it is.
      const Transform W = zv::GetMeshWTrans(doc, m, frame) * M;
      if (UiState(doc).edit_pivots)
        zv::SetMeshTransKeepShape(doc, m, frame, W);
      else
        zv::SetMeshWTrans(doc, m, frame, W);
    }
  }
  if (cursor) *cursor = tool == CM_POSITION ? VPT_CURSOR_MOVE : tool == CM_ROTATION ? VPT_CURSOR_ROTATE : VPT_CURSOR_SCALE;
  if (d.spinal) CurrentLockControlsHooks().SpinalDrag(doc);
  return VPT_STEP_DONE;
}

const char* VptDragLabel(int32_t toolType) {
  switch (toolType) {
    case CM_POSITION: return "3D Move";
    case CM_ROTATION: return "3D Rotate";
    case CM_SIZE: return "3D Scale";
    default: return nullptr;
  }
}

// The undo step is named after the tool active at the release. A tool without a label makes the
// drag count as cancelled and returns false. Clearing active makes a second call do nothing.
bool VptDragEnd(SceneDoc& doc, VptDrag& d) {
  if (!d.active) return false;
  d.active = false;
  d.grabThing.reset();
  const char* label = VptDragLabel(UiState(doc).tool_type);
  if (!label) {
    doc.AbandonUndo();
    if (std::exchange(d.spinal, false)) CurrentLockControlsHooks().SpinalAbort(doc);
    return false;
  }
  // SpinalRelease runs before the group is accepted, so any change it makes to the scene belongs
  // to the same undo step. The exchange clears the flag along with the test.
  if (std::exchange(d.spinal, false)) CurrentLockControlsHooks().SpinalRelease(doc);
  doc.AcceptUndo(label);
  return true;
}

void VptDragCancel(SceneDoc& doc, VptDrag& d) {
  if (!d.active) return;
  d.active = false;
  d.grabThing.reset();
  // The scene is put back before SpinalAbort runs, the same order VptDragEnd uses for a tool
  // without a label.
  doc.AbandonUndo();
  if (std::exchange(d.spinal, false)) CurrentLockControlsHooks().SpinalAbort(doc);
}

// ---------------------------------------------------------------- creation

bool VptCreationOn(const SceneDoc& doc) { return UiState(doc).create_msh_mode != 0 && UiState(doc).create_type >= 0; }

Transform VptCreator::PlaceAt(int32_t x, int32_t y) {
  // The inverse view's axes make the new item lie square to the viewer. Its origin is the pixel's
  // point at view depth 0.
  Transform xf = Transform::Inverse(v_.state.view);
  xf.SetRow(3, VptScreenToWorld(v_.state, x, y, 0.0));
  return xf;
}

bool VptCreator::PointAt(int32_t x, int32_t y, Vector& out) {
  out = VptScreenToWorld(v_.state, x, y, 0.0);
  return true;
}

double VptCreator::ScaleAt(int32_t x, int32_t y) {
  (void)x, (void)y;
  // The projection is parallel, so the zoom is the same at any pixel and the position doesn't
  // matter.
  return v_.Zoom();
}

// ---------------------------------------------------------------- context menu

void VptMenuStates(SceneDoc& doc, std::vector<VptMenuState>& out) {
  out.clear();
  const bool create = UiState(doc).create_msh_mode != 0;
  auto mark = [&](int32_t id, bool on) { out.push_back({id, on, false}); };
  // The three tools are unchecked while create mode is on, so at most one of the four entries
  // carries a mark.
  mark(VPT_MENU_MOVE, UiState(doc).tool_type == 0 && !create);
  mark(VPT_MENU_ROTATE, UiState(doc).tool_type == 1 && !create);
  mark(VPT_MENU_SCALE, UiState(doc).tool_type == 2 && !create);
  mark(VPT_MENU_CREATE, create);
  mark(VPT_MENU_OBJ_COORDS, UiState(doc).tool_cosys == 1);
  mark(VPT_MENU_WHOLE, UiState(doc).affect_whole != 0);
  mark(VPT_MENU_WHOLE_MESHES, UiState(doc).whole_affects_meshes != 0);
  mark(IDM_EDIT_PIVOTS, UiState(doc).edit_pivots != 0);
  mark(IDM_EDIT_LOCKCHILDREN, UiState(doc).lock_children != 0);
  mark(IDM_EDIT_ADJUSTRIG, UiState(doc).adjust_rig != 0);
  mark(VPT_MENU_LOCK, UiState(doc).should_lock != 0);
  mark(IDM_VIEW_SHOWPTS, UiState(doc).TestViewFlag(0x4));
  mark(IDM_VIEW_SHOWSEEDS, UiState(doc).TestViewFlag(0x8));
  mark(IDM_VIEW_TKNAMINVPT, UiState(doc).TestTaffyFlag(0x8));
  mark(IDM_VIEW_DOTS3D, UiState(doc).TestTaffyFlag(0x40));
  mark(VPT_MENU_SPACING, UiState(doc).show_viewport_spacing != 0);
  // Counts on the four path commands having consecutive ids in the order of show_path's values 0
  // to 3.
  for (int32_t i = 0; i < 4; ++i) mark(IDM_VIEW_NOPATH + i, UiState(doc).show_path == i);
  mark(IDM_VIEW_SHOWSEEDKEYS, UiState(doc).show_seed_keys != 0);
  mark(IDM_VIEW_OBJCOLORPATH, UiState(doc).show_obj_color_path != 0);
  const Owned cur(CurrentThing(doc));
  const bool mesh = cur && cur->Kind() == TK_MESH && RowExists(doc, A_MESH, cur->Index());
  // Row -1 is never read: each lookup below first tests mesh. The third field of these entries is
  // set when there is no current mesh.
  const int32_t m = mesh ? cur->Index() : -1;
  const int32_t shadow = mesh ? MeshRow(doc, m).ShadowBits() : 0;
  Str file;
  if (mesh) Text(doc, A_MESH, m, MESH_FILENAME, file);
  out.push_back({VPT_MENU_SHOW_MESH, mesh && MeshRow(doc, m).Shown(), !mesh});
  out.push_back({VPT_MENU_CAST, mesh && (shadow & 2) != 0, !mesh});
  out.push_back({VPT_MENU_CATCH, mesh && (shadow & 1) != 0, !mesh});
  out.push_back({VPT_MENU_DELETE, false, !mesh});
  // Reloading also needs a file name, so a mesh without one gets the same state as no mesh.
  out.push_back({VPT_MENU_RELOAD, false, !mesh || file.Len() == 0});
}

// 0 means the entry has no control command. VptOnCommand takes any other value as one, so a
// command mapped here must have a nonzero id.
int32_t VptControlCommandFor(int32_t command) {
  switch (command) {
    case VPT_MENU_MOVE: return CMD_MOVE;
    case VPT_MENU_ROTATE: return CMD_ROTATE;
    case VPT_MENU_SCALE: return CMD_SCALE;
    case VPT_MENU_CREATE: return CMD_CREATE;
    case VPT_MENU_LOCK: return CMD_LOCK;
    case VPT_MENU_SHOW_MESH: return CMD_SHOW;
    case VPT_MENU_WHOLE: return CMD_WHOLE;
    case VPT_MENU_CAST: return CMD_CAST_SHADOWS;
    case VPT_MENU_CATCH: return CMD_CATCH_SHADOWS;
    case VPT_MENU_OBJ_COORDS: return CMD_COSYS;
    case VPT_MENU_DELETE: return CMD_DELETE;
    case VPT_MENU_RELOAD: return CMD_RELOAD_MESH;
    default: return 0;
  }
}

VptCommandResult VptOnCommand(VptContext& v, int32_t command) {
  SceneDoc& doc = *v.doc;
  if (const int32_t id = VptControlCommandFor(command)) {
    DoControlCommand(doc, id, 0);
    return VPT_CMD_DONE;
  }
  switch (command) {
    case VPT_MENU_ZOOM_FILL: {
      // Writes the new centre and scale straight into the context's state, so the caller has just
      // to redraw.
      VptZoomToFill(VptSceneExtent(v, doc.currentFrame), v.state.width, v.state.height, v.state.centerX,
                    v.state.centerY, v.state.scale);
      return VPT_CMD_REDRAW;
    }
    case VPT_MENU_WHOLE_MESHES: UiState(doc).whole_affects_meshes = !UiState(doc).whole_affects_meshes; return VPT_CMD_DONE;
    case VPT_MENU_SPACING: UiState(doc).show_viewport_spacing = !UiState(doc).show_viewport_spacing; return VPT_CMD_REDRAW_ALL;
    default: return VPT_CMD_FORWARD;
  }
}

void VptBox::Add(const Vector& p) {
  // Skips non-finite points, so one bad position can't spoil the extent of the whole scene. The
  // first accepted point sets both corners, which spares lo and hi any special starting value.
  if (!IsFiniteV(p)) return;
  if (empty) {
    lo = hi = p;
    empty = false;
    return;
  }
  lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

VptBox VptSceneExtent(const VptContext& v, int32_t frame) {
  SceneDoc& doc = *v.doc;
  // The box is gathered in view space, so its x and y match the window's axes and VptZoomToFill
  // can use them directly.
  VptBox b;
  const Transform& view = v.state.view;
  // Meshes: the 8 corners of the scaled box.
  const int32_t nm = TableRows(doc, A_MESH);
  for (int32_t m = 0; m < nm; ++m) {
    if (!RowExists(doc, A_MESH, m) || !MeshRow(doc, m).Shown()) continue;
    Vector lo, hi;
    zv::GetMeshBBox(doc, m, lo, hi);
    // An inverted box means the mesh has no extent, and its corners would be nonsense.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) continue;
    // The box is in unscaled mesh coordinates, so each corner is multiplied by the scale before
    // the world transform. Bits 0, 1 and 2 of c choose between the low and high x, y and z.
    const Vector s = MeshRow(doc, m).Scale();
    const Transform w = zv::GetMeshWTrans(doc, m, frame) * view;
    for (int c = 0; c < 8; ++c)
      b.Add(Vector((c & 1 ? hi.x : lo.x) * s.x, (c & 2 ? hi.y : lo.y) * s.y, (c & 4 ? hi.z : lo.z) * s.z) * w);
  }
  // Trackers through the display filter: solved and seed positions as the view shows them.
  TrkAxs& axs = Trk(doc);
  const bool solved = UiState(doc).TestViewFlag(VPT_VIEW_POINTS), seeds = UiState(doc).TestViewFlag(VPT_VIEW_SEEDS);
  const int32_t nt = TableRows(doc, A_TRACKER);
  for (int32_t t = 0; t < nt; ++t) {
    if (!VptTrackerShown(doc, t)) continue;
    Vector w;
    if (solved && axs.GetTrkSolvedWorld(t, frame, w)) b.Add(w * view);
    if (seeds && TInt(doc, t, TRACKER_OBJ, -1) == doc.activeObject &&
        (TInt(doc, t, TRACKER_ISSEED, 0) || (TInt(doc, t, TRACKER_AXLOCK, 0) & 7)) && axs.GetTrkSeedWorld(t, frame, w))
      b.Add(w * view);
  }
  // Extra points, shown or not.
  const int32_t ne = TableRows(doc, A_EXTRA);
  for (int32_t e = 0; e < ne; ++e)
    if (RowExists(doc, A_EXTRA, e) && doc.GetSafeType(A_EXTRA, e, EXTRA_POS) == DT_VEC)
      b.Add(TableRow(doc, A_EXTRA, e).Vec(EXTRA_POS) * view);
  // Shown lights at the frame.
  const int32_t nl = TableRows(doc, A_LITE);
  for (int32_t l = 0; l < nl; ++l) {
    if (!RowExists(doc, A_LITE, l) || !LiteRow(doc, l).Int(LITE_SHOWN, 1)) continue;
    // The item index is packed, with the light's row in the upper 16 bits and the lower 16 bits
    // all set.
    LightThing light(doc, l << 16 | 0xFFFF);
    Transform x;
    light.GetLocalTransform(frame, x);
    b.Add(x.Origin() * view);
  }
  // Shown objects along every frame of their shot.
  const int32_t no = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < no; ++o) {
    if (!RowExists(doc, A_OBJECT, o) || !OInt(doc, o, OBJ_SHOW, 1)) continue;
    // A missing end falls back to the start, so such a shot contributes one frame. The loop
    // includes the end frame.
    const int32_t s0 = ObjShotInt(doc, o, SHOT_START, 0), s1 = ObjShotInt(doc, o, SHOT_END, s0);
    for (int32_t f = s0; f <= s1; ++f) {
      KeyedTransform k;
      GetObjTransform(doc, o, f, k, 3);
      b.Add(k.xf.Origin() * view);
    }
  }
  // Shown flexes: their curve samples and end handles.
  if (UiState(doc).TestViewFlag(VPT_VIEW_FLEXES)) {
    constexpr int32_t kFlexShown = 1, kFlexStart = 8, kFlexEnd = 10;
    const int32_t nf = TableRows(doc, A_FLEX);
    for (int32_t fx = 0; fx < nf; ++fx) {
      if (!RowExists(doc, A_FLEX, fx) || !TableRow(doc, A_FLEX, fx).Int(kFlexShown, 1)) continue;
      PerspFlexSpline sp;
      if (CurrentPerspFlexSource().FlexPoints(doc, fx, frame, sp) && CuSplineArraysUsable(sp)) {
        // Takes 24 samples for each control point, at l / n: three points give 72 samples, from 0
        // to 71/72.
        const int32_t c = static_cast<int32_t>(sp.x.size()), n = 24 * c;
        for (int32_t l = 0; l < n; ++l)
          b.Add(CuSplineEval3(sp.x.data(), sp.y.data(), sp.y2.data(), c, double(l) / n) * view);
      }
      Transform ft;
      CurrentThingHooks().GetFlexTrans(doc, fx, frame, ft);
      for (int end = 0; end < 2; ++end) {
        const int32_t at = end == 0 ? kFlexStart : kFlexEnd;
        // End handles are stored in the flex's own space, so they pass through its transform
        // before the view. They count even if the curve itself was unusable.
        if (TableRow(doc, A_FLEX, fx).Int(end == 0 ? FLEX_HASSTART : FLEX_HASEND, 0) &&
            doc.GetSafeType(A_FLEX, fx, at) == DT_VEC)
          b.Add(TableRow(doc, A_FLEX, fx).Vec(at) * ft * view);
      }
    }
  }
  return b;
}

void VptZoomToFill(VptBox b, int32_t cliW, int32_t cliH, double& centerX, double& centerY, double& zoom) {
  // An empty scene is fitted around the origin. A box with no width and no height gets the origin
  // added too, which gives it some size unless it lies on the origin itself.
  if (b.empty) b.Add(Vector());
  if (b.lo.x == b.hi.x && b.lo.y == b.hi.y) b.Add(Vector());
  centerX = (b.lo.x + b.hi.x) / 2;
  centerY = (b.lo.y + b.hi.y) / 2;
  const double w = std::max(cliW, 1), h = std::max(cliH, 1);
  // The tighter direction decides the scale. A 20 by 10 box in an 800 by 400 window gives t =
  // 0.025 and zoom 36, so the box covers 720 pixels, or 90 percent of the width. If the size is
  // still 0, the same window gives t = 1000 / 400 = 2.5 and zoom 0.36.
  double t = std::max((b.hi.x - b.lo.x) / w, (b.hi.y - b.lo.y) / h);
  if (t == 0.0) t = 1000.0 / std::min(w, h);
  zoom = 0.9 / t;
}

void VptZoomAt(ViewportMapState& s, int32_t delta, int32_t x, int32_t y) {
  // A pointer outside the window zooms about the middle instead.
  if (x < 0 || x >= s.width) x = s.width >> 1;
  if (y < 0 || y >= s.height) y = s.height >> 1;
  // Written as a negated comparison so that NaN is rejected along with 0 and negative scales; the
  // arithmetic below divides by the scale.
  if (!(s.scale > 0) || !std::isfinite(s.scale)) return;
  // The point under the pointer must be found before the scale changes. The centre is then moved
  // so that the point projects to the same pixel again.
  const Vector p = VptScreenToWorld(s, x, y, 0);
  // A delta of 120 multiplies the scale by about the square root of 2, so 240 roughly doubles it
  // and -240 roughly halves it.
  s.scale *= std::exp(std::log(double(1.4142135381698608)) * delta / 120.0);
  const Vector q = p * s.view;
  const double cx = s.centerX, cy = s.centerY;
  s.centerX = cx + ((q.x - cx) * s.scale + (s.width >> 1) - x) / s.scale;
  s.centerY = cy - ((cy - q.y) * s.scale + (s.height >> 1) - y) / s.scale;
}

// Stores the zoom relative to the window's width, so a view reopened at another size shows the
// same span. Zoom 2 at 800 pixels is stored as 0.0025 and comes back as 1 at 400 pixels; both show
// 400 units across.
double VptSiScale(double zoom, int32_t cliW) { return zoom / (cliW < 2 ? 1 : cliW); }

double VptZoomOfSiScale(double siscale, int32_t cliW) {
  if (!std::isfinite(siscale) || siscale <= 0) return 1.0;
  const double z = siscale * (cliW < 2 ? 1 : cliW);
  return std::isfinite(z) && z > 0 ? z : 1.0;
}

void VptSaveViewState(VucEntry& e, const ViewportMapState& s) {
  e.SetDouble("siscale", VptSiScale(s.scale, s.width));
  e.SetPoint("ori", Point(s.centerX, s.centerY));
}

// s.width must already hold the window's current width, since the stored scale is relative to it.
// Centre and scale are restored independently: a missing or non-finite centre leaves the old one,
// and a missing scale gives 1. The result tells whether a scale was stored.
bool VptRestoreViewState(const VucEntry& e, ViewportMapState& s) {
  Point o;
  if (e.GetPoint("ori", o, Point(0, 0)) && std::isfinite(o.x) && std::isfinite(o.y)) s.centerX = o.x, s.centerY = o.y;
  double z = 0;
  const bool has = e.GetDouble("siscale", z, 0.0);
  s.scale = has ? VptZoomOfSiScale(z, s.width) : 1.0;
  return has;
}

std::string VptStatusText(const VptContext& v, double x, double y) {
  SceneDoc& doc = *v.doc;
  const Vector p = VptScreenToWorld(v.state, x, y, 0);
  int32_t axes = SceneRow(doc).Int(SCENE_AXES, 0);
  if (axes < 0 || axes > 2) axes = 0;
  // Turns the internal coordinates into the scene's axis setting, with values outside 0 to 2
  // treated as 0. The point (1, 2, 3) reads (1, 3, -2) under setting 1 and (1, 3, 2) under setting
  // 2.
  const Vector u = axes == 1 ? Vector(p.x, p.z, -p.y) : axes == 2 ? Vector(p.x, p.z, p.y) : p;
  Str sel;
  DescribeSelection(doc, sel);
  char text[512];
  // snprintf stops at the buffer's size, so a long selection description is cut off rather than
  // written past the end.
  std::snprintf(text, sizeof text, "X: %10.3lf\tY: %10.3lf\tZ: %10.3lf\t%s: %s", u.x, u.y, u.z,
                UiState(doc).should_lock ? "Lock" : "Sel", sel.Text());
  return text;
}

int32_t VptLassoSelect(const VptContext& v, const std::vector<Point>& polygon, bool select, int32_t frame) {
  SceneDoc& doc = *v.doc;
  const LassoPolygon lasso(polygon);
  // An unusable polygon changes no selection and returns 0.
  if (!lasso.Usable()) return 0;
  const ViewportMapState& s = v.state;
  // Projects by the same formula that VptScreenToWorld inverts, but without rounding to pixels, so
  // the lasso's edge is tested exactly.
  auto inside = [&](const Vector& w) {
    const Vector q = w * s.view;
    return lasso.Inside((q.x - s.centerX) * s.scale + (s.width >> 1), (s.centerY - q.y) * s.scale + (s.height >> 1));
  };
  int32_t n = 0;
  // The lasso works on meshes or on trackers, not on both in one call. The count includes items
  // that already had the requested state.
  if (UiState(doc).lasso_meshes) {
    const int32_t nm = TableRows(doc, A_MESH);
    for (int32_t m = 0; m < nm; ++m) {
      if (!RowExists(doc, A_MESH, m) || !MeshRow(doc, m).Shown()) continue;
      Vector lo, hi;
      zv::GetMeshBBox(doc, m, lo, hi);
      const Vector sc = MeshRow(doc, m).Scale();
      // A mesh is judged by the centre of its scaled bounding box, so catching a corner of it
      // isn't enough.
      const Vector c((lo.x + hi.x) / 2 * sc.x, (lo.y + hi.y) / 2 * sc.y, (lo.z + hi.z) / 2 * sc.z);
      if (inside(c * zv::GetMeshWTrans(doc, m, frame))) thingmesh::Select(doc, m, select), ++n;
    }
    return n;
  }
  TrkAxs& axs = Trk(doc);
  const int32_t o = doc.activeObject;
  const int32_t count = ObjectRow(doc, o).ListCount(OBJ_TRACKERS);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t t = ListInt(doc, A_OBJECT, o, OBJ_TRACKERS, i, -1);
    // Goes through the active object's list alone and tests TRACKER_SHOWN without the other
    // filters of VptTrackerShown. Trackers are tested by solved position; one with just a seed
    // isn't caught.
    if (!RowExists(doc, A_TRACKER, t) || !TInt(doc, t, TRACKER_SHOWN, 1)) continue;
    Vector w;
    if (axs.GetTrkSolvedWorld(t, frame, w) && inside(w)) axs.SetTrkSelected(t, select), ++n;
  }
  return n;
}

// ---------------------------------------------------------------- the press's pick modes

VptPressRoute VptRoutePress(const VptPressModes& m) {
  // The order is the priority: a pending flex-end pick beats the coordinate tool, which beats the
  // ray pick, and so on down to the ordinary tool. Alt leads to linking only while the coordinate
  // panel is open.
  if (m.flexEndPick == kFlexPickStart || m.flexEndPick == kFlexPickEnd) return VPT_PRESS_FLEX_END;
  if (m.coordToolStep != 0) return VPT_PRESS_COORD_TOOL;
  if (m.rayPickMode != 0) return VPT_PRESS_LIGHT_RAY;
  if (m.alt && m.coordPanelOpen) return VPT_PRESS_LINK;
  if (m.creating) return VPT_PRESS_CREATE;
  return VPT_PRESS_TOOL;
}

VptPickOutcome VptPressPick(SceneDoc& doc, VptPressRoute route, const Thing* hit, int32_t keys) {
  VptPickOutcome r;
  int32_t t = -1;
  // t stays -1 when nothing was hit or the item has no tracker, and the tracker-based routes below
  // then give up.
  if (hit) hit->TrackerIndex(&t);
  switch (route) {
    case VPT_PRESS_FLEX_END:
      // Returning before BeginUndo leaves no empty undo step behind, and the untouched outcome
      // tells the caller that nothing changed. The other routes check their input in the same
      // place.
      if (!hit || CurrentFlex(doc) < 0) return r;
      doc.BeginUndo();
      SetFlexEndFromThing(doc, hit);
      doc.AcceptUndo("Set start/end of flex");
      r.changed = true, r.label = "Set start/end of flex";
      return r;
    case VPT_PRESS_COORD_TOOL:
      // The tool keeps its own undo steps.
      if (t < 0) return r;
      CoordSysToolClick(doc, t);
      r.changed = true;
      return r;
    case VPT_PRESS_LIGHT_RAY:
      if (t < 0) return r;
      doc.BeginUndo();
      PickLightRayTracker(doc, t);
      doc.AcceptUndo("Set ray to tracker");
      r.changed = true, r.label = "Set ray to tracker";
      return r;
    case VPT_PRESS_LINK: {
      if (t < 0) return r;
      doc.BeginUndo();
      // LinkSelTrkTo gets its own copy, so flash reports the tracker that was clicked whatever the
      // call does with target.
      int32_t target = t;
      LinkSelTrkTo(doc, target, keys);
      doc.AcceptUndo("Set linked tracker");
      r.changed = true, r.label = "Set linked tracker", r.flash = t;
      return r;
    }
    default: return r;
  }
}

// The perspective view's items as vertex lists: selection handles, object
// glyphs, extra-point crosses, lights, flexes, the triad, the lasso outline,
// the place flag, mesh pins and the backdrop's visible part.
#include "viewmodel/persp/persitems.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/errlog.h"
#include "mesh/meshaxs.h"
#include "numeric/cuspline.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/geohdraw.h"
#include "viewmodel/base/perglyph.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

constexpr uint32_t kViewFlexes = 0x2000;
// Attribute indexes within a flex row, as the reads below use them: the shown flag, the seed and
// way point lists, and the start and end points.
constexpr int32_t kFlexShown = 1, kFlexSeeds = 3, kFlexWays = 4, kFlexStart = 8, kFlexEnd = 10;

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Row(const SceneDoc& d, int32_t table, int32_t r) {
  // The table itself is tested before its count, and the row after the range check, so callers may
  // pass -1 or an index from a stale selection.
  return r >= 0 && d.GetSafeType(table) == DT_NOD && r < d.GetCount(table) && d.GetSafeType(table, r) == DT_NOD;
}
bool VecOf(const SceneDoc& d, int32_t table, int32_t r, int32_t a, Vector& out) {
  // out keeps its former value when the cell holds no vector, so callers must test the result.
  if (d.GetSafeType(table, r, a) != DT_VEC) return false;
  d.GetValue(DT_VEC, &out, sizeof out, table, r, a);
  return true;
}
bool ListVec(const SceneDoc& d, int32_t table, int32_t r, int32_t a, int32_t i, Vector& out) {
  if (d.GetSafeType(table, r, a, i) != DT_VEC) return false;
  d.GetValue(DT_VEC, &out, sizeof out, table, r, a, i);
  return true;
}
int32_t ListInt(const SceneDoc& d, int32_t table, int32_t r, int32_t a, int32_t i, int32_t dflt) {
  return d.GetSafeType(table, r, a, i) == DT_INT ? d.GetInt(table, r, a, i) : dflt;
}

bool FiniteXform(const Transform& t) {
  for (int i = 0; i < 4; ++i)
    if (!Finite(t.Row(i))) return false;
  return true;
}

void Push(std::vector<float>& out, const Vector& v) {
  out.push_back(static_cast<float>(v.x));
  out.push_back(static_cast<float>(v.y));
  out.push_back(static_cast<float>(v.z));
}

Vector Comp(const Vector& v, int axis, double value) {
  Vector r = v;
  (axis == 0 ? r.x : axis == 1 ? r.y : r.z) = value;
  return r;
}
double At(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

Transform Rotation(const Transform& t) {
  // Only the origin is cleared; any scale in the axis rows stays.
  Transform r = t;
  r.SetRow(3, Vector(0, 0, 0));
  return r;
}

Transform Translation(const Vector& o) {
  Transform t;
  t.SetRow(3, o);
  return t;
}

Transform ObjPoseAt(const SceneDoc& d, int32_t o, int32_t frame) {
  KeyedTransform k;
  GetObjTransform(d, o, frame, k, 3);
  return k.xf;
}

// The light's placement at the frame (its solved or stored position).
Vector LightPosAt(SceneDoc& d, int32_t l, int32_t frame) {
  // The item's id carries the light's row in its upper 16 bits: row 2 gives 0x2FFFF.
  LightThing t(d, l << 16 | 0xFFFF);
  Transform x;
  t.GetLocalTransform(frame, x);
  return x.Origin();
}

// A light kind the view knows: 1 moves with the viewer; anything else but 0
// is logged once and taken as a point light.
int32_t LightKind(const SceneDoc& d, int32_t l) {
  const int32_t kind = LiteRow(d, l).Int(LITE_KIND, 0);
  if (kind == 0 || kind == 1) return kind;
  static bool logged = false;
  // One flag serves all lights, so a second light with a bad kind goes unlogged. It is set only
  // once a log exists, so the message is not lost before then.
  if (!logged && AppErrorLog) {
    logged = true;
    AppErrorLog->AddQuiet(
        ("Light " + std::to_string(l) + " has an unknown kind " + std::to_string(kind) + "; drawn as a point light.")
            .c_str());
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- handle maths

void PerspGridAlignBox(PerspHandleBox& b, const Transform& grid) {
  // Goes from the box's axes to world axes and on to the grid's. Origins are left out because lo
  // and hi are measured from the box's own origin.
  const Transform toGrid = Rotation(b.T) * Transform::Inverse(Rotation(grid));
  Vector lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (int k = 0; k < 8; ++k) {
    const Vector c((k & 1) ? b.hi.x : b.lo.x, (k & 2) ? b.hi.y : b.lo.y, (k & 4) ? b.hi.z : b.lo.z);
    const Vector g = RotateVector(c, toGrid);
    // Refits an upright box around the eight turned corners, so it can grow: a square of -1..1
    // turned by 45 degrees becomes about -1.414..1.414.
    lo = Vector(std::min(lo.x, g.x), std::min(lo.y, g.y), std::min(lo.z, g.z));
    hi = Vector(std::max(hi.x, g.x), std::max(hi.y, g.y), std::max(hi.z, g.z));
  }
  b.lo = lo, b.hi = hi;
  // The origin is saved before the rotation overwrites it, so the handles stay in place and just
  // change direction.
  const Vector o = b.T.Origin();
  b.T = Rotation(grid);
  b.T.SetRow(3, o);
}

Vector PerspHandleCrossing(const Vector& lo, const Vector& hi, bool editPivots) {
  // The arrows cross at the item's origin if the box contains it, otherwise at the box's centre: a
  // box from 2 to 6 in x, with 0 inside its y and z ranges, crosses at x = 4. While pivots are
  // edited the origin is kept, since that is the point being moved.
  const bool outside = lo.x > 0 || hi.x < 0 || lo.y > 0 || hi.y < 0 || lo.z > 0 || hi.z < 0;
  if (outside && !editPivots) return (lo + hi) * 0.5;
  return Vector(0, 0, 0);
}

double PerspHandleConeSize(double fov, double dist, double headSize, double zoom) {
  // The view is 2 tan(fov / 2) dist across at that distance, and headSize is a percentage of it,
  // so cones look equally big near and far. A 90 degree view at distance 10 with headSize 2.5
  // gives 0.5. Zooming in by 2 halves that, while a zoom below 1 does not enlarge it.
  double s = std::tan(0.5 * fov) * 2 * dist * headSize * 0.01;
  if (zoom > 1) s /= zoom;
  return s;
}

bool PerspHandleArrowGeometry(const Vector& start, const Vector& end, const Vector& eye, double s,
                              PerspHandleArrow& out) {
  const Vector d = end - start;
  const double len = d.Length();
  // The negated tests also turn away NaN. A zero length has no direction and would spoil the
  // division below.
  if (!(len > 0) || !(s > 0) || !std::isfinite(s) || !Finite(d)) return false;
  const Vector u = d / len;
  // r1 is at right angles to both the arrow and the line of sight to its head; with r2 it spans
  // the plane of the cones' rims. eye must be in the same space as start and end.
  Vector r1 = Cross(end - eye, u);
  const double l1 = r1.Length();
  // Looking straight along the arrow: the rim has no direction.
  if (!(l1 > 0) || !std::isfinite(l1)) return false;
  const double rad = 0.35 * s;
  r1 = r1 * (rad / l1);
  Vector r2 = Cross(u, r1);
  r2 = r2 * (rad / r2.Length());
  // The shaft starts one cone length before start, at the base of the tail cone, and ends at the
  // base of the head cone.
  out.shaft[0] = start - u * s;
  out.shaft[1] = end;
  out.coneVerts.clear();
  out.coneNormals.clear();
  // Two cones of 15 segments, each with two triangles of three vertices: 540 floats per list.
  out.coneVerts.reserve(2 * 15 * 6 * 3);
  out.coneNormals.reserve(2 * 15 * 6 * 3);
  auto cone = [&](const Vector& base, const Vector& apex) {
    for (int k = 0; k < 15; ++k) {
      // Fifteen steps of 24 degrees close the circle.
      const double a0 = k * 24 * M_PI / 180, a1 = (k + 1) * 24 * M_PI / 180;
      const Vector e0 = r1 * std::cos(a0) + r2 * std::sin(a0);
      const Vector e1 = r1 * std::cos(a1) + r2 * std::sin(a1);
      const Vector n0 = e0 / rad, n1 = e1 / rad;
      // The side triangle. Its normals point straight out from the axis and ignore the cone's
      // taper; the apex borrows the segment's first one.
      Push(out.coneVerts, apex), Push(out.coneNormals, n0);
      Push(out.coneVerts, base + e0), Push(out.coneNormals, n0);
      Push(out.coneVerts, base + e1), Push(out.coneNormals, n1);
      // The base triangle, facing back along the arrow.
      Push(out.coneVerts, base), Push(out.coneNormals, -u);
      Push(out.coneVerts, base + e0), Push(out.coneNormals, -u);
      Push(out.coneVerts, base + e1), Push(out.coneNormals, -u);
    }
  };
  cone(end, end + u * s);
  // The tail cone points the same way as the head and has its tip at start.
  cone(start - u * s, start);
  return true;
}

void PerspHandleColors(int32_t sceneAxes, bool stereo, float out[3][3]) {
  // Each colour's main channel is b + i = 1 either way; in stereo the other two rise to 0.6, so
  // red becomes (1, 0.6, 0.6) and both eyes see something of it.
  const float b = stereo ? 0.6f : 0.0f, i = stereo ? 0.4f : 1.0f;
  const float x[3] = {b + i, b, b}, green[3] = {b, b + i, b}, blue[3] = {b, b, b + i};
  // With a nonzero axis setting, Y and Z trade their green and blue.
  const float* y = sceneAxes == 0 ? green : blue;
  const float* z = sceneAxes == 0 ? blue : green;
  for (int k = 0; k < 3; ++k) out[0][k] = x[k], out[1][k] = y[k], out[2][k] = z[k];
}

// ---------------------------------------------------------------- handles

PerspHandleBox Perspect::HandleBoxOf(int32_t frame, const Thing* item) {
  // The box stays invalid unless one of the branches below can place the item, and the caller then
  // draws nothing. lo and hi are measured in the axes of T from its origin.
  PerspHandleBox b;
  if (!item || !doc) return b;
  SceneDoc& d = *doc;
  b.local = UiState(d).local_handles != 0;
  int32_t row = -1;
  if (item->MeshIndex(&row) && Row(d, A_MESH, row)) {
    MeshXformAt(row, frame, b.T);
    Vector lo, hi;
    zv::GetMeshBBox(d, row, lo, hi);
    const Vector s = zv::GetMeshScale(d, row);
    b.lo = CompMul(lo, s), b.hi = CompMul(hi, s);
    // A mirrored axis turns the box over.
    b.lo = Vector(std::min(b.lo.x, b.hi.x), std::min(b.lo.y, b.hi.y), std::min(b.lo.z, b.hi.z));
    // Worked out from the unscaled box again, because b.lo was just overwritten. Bounds of 1 and 3
    // with scale -2 become -2 and -6: b.lo is then -6, and this line must still find -2.
    b.hi = Vector(std::max(lo.x * s.x, hi.x * s.x), std::max(lo.y * s.y, hi.y * s.y), std::max(lo.z * s.z, hi.z * s.z));
    // Four ids per mesh leave room for the three axis numbers added later, so the handles of
    // several selected meshes stay distinct.
    b.idBase = kMeshHandleIdBase + 4 * row;
    b.valid = true;
  } else if (item->ObjectIndex(&row) && Row(d, A_OBJECT, row)) {
    // The path-relative frame and the geometric-hierarchy pivot come with
    // their subsystems; until then both take the object's pose.
    b.T = ObjPoseAt(d, row, frame);
    if (UiState(d).path_handles) b.local = true;
    else if (ObjectRow(d, row).SolveMode() == SOLVE_GEOHTRACK && !UiState(d).adjust_rig) b.local = true;
    const double h = 0.5 * ScenePCamSiz(d, worldSize);
    b.lo = Vector(-h, -h, -h), b.hi = Vector(h, h, h);
    b.valid = true;
  } else if (item->Kind() == TK_LIGHT) {
    const int32_t l = item->LightIndex();
    if (!Row(d, A_LITE, l)) return b;
    Vector o = LightPosAt(d, l, frame);
    // Such a light is stored relative to the viewer; LightItems adds the same offset, so handles
    // and disc coincide.
    if (LightKind(d, l) == 1) o = o + viewXform.Origin();
    b.T = Translation(o);
    const double h = 1.5 * ScenePLitSiz(d, worldSize);
    b.lo = Vector(-h, -h, -h), b.hi = Vector(h, h, h);
    b.valid = true;
  } else if (item->Kind() == TK_TRACKER) {
    // A tracker gets handles only if it may be moved and spinal_mode is on.
    if (!item->Can(TA_MOVE) || UiState(d).spinal_mode == 0) return b;
    item->GetWorldTransform(frame, b.T);
    const double h = 2.5 * ScenePTrkSiz(d, worldSize);
    b.lo = Vector(-h, -h, -h), b.hi = Vector(h, h, h);
    b.valid = true;
  } else if (item->Kind() == TK_EXTRA) {
    Vector p;
    if (!VecOf(d, A_EXTRA, item->Index(), EXTRA_POS, p)) return b;
    b.T = Translation(p);
    const double h = 2.5 * ScenePTrkSiz(d, worldSize);
    b.lo = Vector(-h, -h, -h), b.hi = Vector(h, h, h);
    b.valid = true;
  } else if (item->FlexIndex() >= 0) {
    const int32_t f = item->FlexIndex(), p = item->PartIndex();
    if (!Row(d, A_FLEX, f)) return b;
    Vector o;
    bool have = false;
    // The part number picks the point: -1 is the whole flex and takes the mean of its way points,
    // or of its seeds when it has none; -2 is the start, -3 the end, and other numbers index the
    // seeds.
    if (p == -1) {
      const int32_t list = TableRow(d, A_FLEX, f).ListCount(kFlexWays) > 0 ? kFlexWays : kFlexSeeds;
      const int32_t n = TableRow(d, A_FLEX, f).ListCount(list);
      Vector sum;
      for (int32_t i = 0; i < n; ++i) {
        Vector q;
        if (ListVec(d, A_FLEX, f, list, i, q)) sum += q;
      }
      if (n > 0) o = sum / n, have = true;
    } else if (p == -2) {
      have = VecOf(d, A_FLEX, f, kFlexStart, o);
    } else if (p == -3) {
      have = VecOf(d, A_FLEX, f, kFlexEnd, o);
    } else {
      have = ListVec(d, A_FLEX, f, kFlexSeeds, p, o);
    }
    if (!have) return b;
    Transform ft;
    forms.things->GetFlexTrans(d, f, frame, ft);
    // Flex points are stored in the flex's own space, so its placement at the frame is applied
    // last.
    b.T = Translation(o * ft);
    const double h = 0.5 * ScenePCamSiz(d, worldSize);
    b.lo = Vector(-h, -h, -h), b.hi = Vector(h, h, h);
    b.valid = true;
  }
  return b;
}

PerspHandles Perspect::SelectionHandles(int32_t frame, const Thing* item) {
  PerspHandles out;
  if (!doc) return out;
  PerspHandleBox b = HandleBoxOf(frame, item);
  // A non-finite placement would spread into each vertex, so it is turned away here.
  if (!b.valid || !FiniteXform(b.T)) return out;
  // Items that are not handled locally show arrows along the grid's axes; the box has to be
  // realigned before it is measured below.
  if (!b.local) {
    Transform grid;
    GridXform(grid);
    PerspGridAlignBox(b, grid);
  }
  const Vector half = (b.hi - b.lo) * 0.5;
  // The overhang comes from the largest half-size and is the same on all axes, so even a flat box
  // gets arrows that stand clear of it. With a largest side of -1..3 it is 0.6, and that arrow
  // runs from -1.6 to 3.6.
  const double o = 0.3 * std::max({half.x, half.y, half.z});
  const Vector c = PerspHandleCrossing(b.lo, b.hi, UiState(*doc).edit_pivots != 0);
  const double dist = (viewXform.Origin() - b.T.Origin()).Length();
  const double s = PerspHandleConeSize(fov, dist, PrefDouble(PREF_headSize, 2.5), zoom);
  // The arrows are built in the box's own space, so the eye is taken there as well.
  const Vector eye = viewXform.Origin() * Transform::Inverse(b.T);
  float colors[3][3];
  PerspHandleColors(SceneAxes(*doc), stereoEye != 0, colors);
  out.T = b.T, out.lo = b.lo, out.hi = b.hi, out.crossing = c, out.coneSize = s;
  for (int a = 0; a < 3; ++a) {
    PerspHandleArrow arrow;
    // An arrow seen end-on has no geometry and is dropped; the other axes still appear.
    if (!PerspHandleArrowGeometry(Comp(c, a, At(b.lo, a) - o), Comp(c, a, At(b.hi, a) + o), eye, s, arrow)) continue;
    std::memcpy(arrow.color, colors[a], sizeof arrow.color);
    arrow.id = b.idBase + a;
    out.arrows.push_back(std::move(arrow));
  }
  out.valid = !out.arrows.empty();
  if (select_mode && out.valid) {
    const Transform saved = pickXform;
    // The vertices are in box space, so the box's placement is put in front of the pick transform
    // for these calls and removed afterwards. Leaving it in place would shift later picks.
    pickXform = b.T * saved;
    for (const PerspHandleArrow& a : out.arrows) {
      markVerts.clear();
      markItems.clear();
      Push(markVerts, a.shaft[0]);
      Push(markVerts, a.shaft[1]);
      markVerts.insert(markVerts.end(), a.coneVerts.begin(), a.coneVerts.end());
      markItems.assign(markVerts.size() / 3, a.id);
      // The first two vertices are the shaft, tested as a line; the cones' triangles follow from
      // vertex 2. Both report the arrow's id.
      PickPrims(1, 0, 2, -1, a.id, 0);
      PickPrims(4, 2, static_cast<int32_t>(a.coneVerts.size() / 3), -1, a.id, 0);
    }
    pickXform = saved;
  }
  return out;
}

// ---------------------------------------------------------------- glyphs

bool Perspect::ObjectGlyph(int32_t frame, int32_t object, PerspGlyph& out) {
  out = PerspGlyph();
  if (!doc || !Row(*doc, A_OBJECT, object)) return false;
  SceneDoc& d = *doc;
  out.pose = ObjPoseAt(d, object, frame);
  // An object that is its own parent is a camera. That settles the pick kind, the size and the
  // model below.
  const bool camera = GetObjParent(d, object) == object;
  out.kind = camera ? 6 : 7;
  out.size = camera ? ScenePCamSiz(d, worldSize) : ScenePObjSiz(d, worldSize);
  if (!FiniteXform(out.pose) || !(out.size > 0)) return false;
  // The viewer inside the glyph sees nothing of it.
  if ((out.pose.Origin() - viewXform.Origin()).Length() < out.size) return false;
  const glyph::Model m = camera ? glyph::CameraModel() : glyph::ObjectModel();
  markVerts.clear();
  markItems.clear();
  markVerts.reserve(9 * static_cast<size_t>(m.triangleCount));
  out.normals.resize(3 * static_cast<size_t>(m.triangleCount));
  for (int32_t t = 0; t < m.triangleCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const float* v = m.vertices[m.triangles[t][k]];
      // The scale is worked into the vertices, while the placement is kept apart in out.pose; for
      // picking it is joined to pickXform below.
      for (int c = 0; c < 3; ++c) markVerts.push_back(static_cast<float>(v[c] * out.size));
    }
    glyph::TriangleNormal(m, t, &out.normals[3 * static_cast<size_t>(t)]);
  }
  markItems.assign(markVerts.size() / 3, object);
  if (select_mode) {
    const Transform saved = pickXform;
    // Picking has to place the model itself and then put the shared transform back for the next
    // item.
    pickXform = out.pose * saved;
    PickPrims(4, 0, static_cast<int32_t>(markVerts.size() / 3), out.kind, object, 0);
    pickXform = saved;
  } else {
    // Colours matter only for drawing: the current object takes the selection colour, others their
    // own.
    std::unique_ptr<Thing> cur(CurrentThing(d));
    int32_t row = -1;
    const bool current = cur && cur->ObjectIndex(&row) && row == object;
    out.color = current ? static_cast<uint32_t>(PrefColor(PREFCOLOR_SELECTED_CAMOBJ))
                        : static_cast<uint32_t>(ObjectRow(d, object).Int(OBJ_COLOR, 0xFFFFFF));
  }
  out.valid = true;
  return true;
}

// ---------------------------------------------------------------- extra points

void Perspect::AddExtraCross(int32_t row, int32_t current) {
  if (!doc || !Row(*doc, A_EXTRA, row)) return;
  SceneDoc& d = *doc;
  if (RowRead(d, A_EXTRA, row).Int(EXTRA_SHOW, 1) == 0) return;
  Vector q;
  if (!VecOf(d, A_EXTRA, row, EXTRA_POS, q) || !Finite(q)) return;
  // The value stored with each vertex has two uses: the row when picking, so a hit names its
  // point, and the colour when drawing.
  const int32_t value = select_mode ? row
                        : row == current ? PrefColor(PREFCOLOR_SELECTED_MESH)
                                         : RowRead(d, A_EXTRA, row).Int(EXTRA_COLOR, 0xFFFFFF);
  const double a = ScenePTrkSiz(d, worldSize);
  // The cross is built from the view's own axes, so it faces the viewer from any side. The four
  // vertices are its two diagonals.
  const Vector X = viewXform.Row(0), Y = viewXform.Row(1);
  AddMarkVertex(q + (X + Y) * a, value);
  AddMarkVertex(q - (X + Y) * a, value);
  AddMarkVertex(q + (X - Y) * a, value);
  AddMarkVertex(q - (X - Y) * a, value);
}

void Perspect::ExtraPoints() {
  markVerts.clear();
  markItems.clear();
  if (!doc) return;
  int32_t current = -1;
  if (!select_mode) {
    std::unique_ptr<Thing> cur(CurrentThing(*doc));
    if (cur && cur->Kind() == TK_EXTRA) current = cur->Index();
  }
  const int32_t n = TableRows(*doc, A_EXTRA);
  for (int32_t e = 0; e < n; ++e) AddExtraCross(e, current);
  if (!select_mode) return;
  // Hidden or unusable rows add no vertices, so a row's place in the list cannot be worked out
  // from its number. Runs of equal values are found instead, and each is picked as one item.
  const size_t count = markItems.size();
  for (size_t i = 0; i < count;) {
    size_t j = i + 1;
    while (j < count && markItems[j] == markItems[i]) ++j;
    PickPrims(1, static_cast<int32_t>(i), static_cast<int32_t>(j - i), 3, markItems[i], 0);
    i = j;
  }
}

// ---------------------------------------------------------------- lights

bool Perspect::LightItems(int32_t light, int32_t frame, PerspLightItems& out) {
  out = PerspLightItems();
  if (!doc || !Row(*doc, A_LITE, light)) return false;
  SceneDoc& d = *doc;
  if (LiteRow(d, light).Int(LITE_SHOWN, 1) == 0) return false;
  Vector C = LightPosAt(d, light, frame);
  if (LightKind(d, light) == 1) C = C + viewXform.Origin();
  if (!Finite(C)) return false;
  out.center = C;
  const double r = ScenePLitSiz(d, worldSize);
  const Vector X = viewXform.Row(0), Y = viewXform.Row(1);
  // -2 means that no part of this light is current, -1 is the disc itself, and numbers from 0 are
  // rays.
  int32_t curPart = -2;
  if (!select_mode) {
    std::unique_ptr<Thing> cur(CurrentThing(d));
    if (cur && cur->Kind() == TK_LIGHT && cur->LightIndex() == light) curPart = cur->PartIndex();
  }
  // Points on a circle about C that faces the viewer.
  auto rim = [&](double deg) {
    const double a = deg * M_PI / 180;
    return C + (X * std::cos(a) + Y * std::sin(a)) * r;
  };
  markVerts.clear();
  markItems.clear();
  if (select_mode) {
    // Picking needs separate triangles: 36 of them, joining the previous rim point, the next one
    // and the centre, make the 108 vertices passed below.
    for (int i = 0; i < 36; ++i) {
      Push(markVerts, rim(((i + 35) % 36) * 10.0));
      Push(markVerts, rim(i * 10.0));
      Push(markVerts, C);
    }
    markItems.assign(markVerts.size() / 3, light);
    PickPrims(4, 0, 108, 8, light, -1);
  } else {
    out.discColor = static_cast<uint32_t>(PrefColor(curPart == -1 ? PREFCOLOR_SELECTED_RAY : PREFCOLOR_RAY));
    Push(out.disc, C);
    // A fan around C. It needs 37 rim points, as the last one repeats the first to close the disc.
    for (int i = 0; i <= 36; ++i) Push(out.disc, rim((i + 0.5) * 10));
  }
  const int32_t rays = LiteRow(d, light).ListCount(LITE_RAYSRC);
  TrkAxs& axs = Trk(d);
  for (int32_t i = 0; i < rays; ++i) {
    const int32_t s = ListInt(d, A_LITE, light, LITE_RAYSRC, i, -1);
    const int32_t t = ListInt(d, A_LITE, light, LITE_RAYDST, i, -1);
    // A ray needs both its trackers, present and solved. Skipped rays still count in i, so the
    // part number in a hit or a selection remains the index in the stored list.
    if (!Row(d, A_TRACKER, s) || !Row(d, A_TRACKER, t)) continue;
    if (!TrackerRow(d, s).SolvedState() || !TrackerRow(d, t).SolvedState()) continue;
    Vector S, T;
    if (!axs.GetTrkSolvedWorld(s, frame, S) || !axs.GetTrkSolvedWorld(t, frame, T)) continue;
    if (select_mode) {
      markVerts.clear();
      // Two segments meeting at the source tracker, from the light to S and on to T; a hit on
      // either reports ray i.
      Push(markVerts, C), Push(markVerts, S), Push(markVerts, S), Push(markVerts, T);
      markItems.assign(4, light);
      PickPrims(1, 0, 4, 8, light, i);
    } else {
      Push(out.rays, C), Push(out.rays, S), Push(out.rays, S), Push(out.rays, T);
      const uint32_t c = static_cast<uint32_t>(PrefColor(curPart == i ? PREFCOLOR_SELECTED_RAY : PREFCOLOR_RAY));
      // One colour per segment, hence twice per ray.
      out.rayColors.push_back(c), out.rayColors.push_back(c);
    }
  }
  out.valid = true;
  return true;
}

// ---------------------------------------------------------------- flexes

PerspHit PerspFlexPickResolve(const PerspHit& saved, const PerspHit& curve, const PerspHit& control,
                              const PerspHit& endPoint) {
  // A depth of 1e10 or more stands for no hit.
  auto has = [](const PerspHit& h) { return h.depth < 1e10; };
  // End points come before control points, and those before the curve; ties go to the flex over
  // the earlier hit. The curve is not compared with the squares, which sit on or near it and would
  // otherwise be hard to catch: an end point at depth 5 wins over the curve at 4.9, provided no
  // control point or earlier hit is nearer than 5.
  if (has(endPoint) && endPoint.depth <= control.depth && endPoint.depth <= saved.depth) return endPoint;
  if (has(control) && control.depth <= saved.depth) return control;
  if (has(curve) && curve.depth <= saved.depth) return curve;
  return saved;
}

void Perspect::AddFlexSquare(const Vector& p, const Vector& U, const Vector& R, double factor, int32_t flex,
                             int32_t elem, uint32_t color, std::vector<float>* quads) {
  const double a = factor;
  // U and R already carry the point size, so factor is a plain multiple of it. The corners run
  // around the square, which the two triangles and the quad rely on.
  const Vector c[4] = {p + (R + U) * a, p + (U - R) * a, p - (R + U) * a, p + (R - U) * a};
  if (select_mode) {
    // The square is added behind whatever markVerts holds, picked at once and cut off again,
    // leaving the earlier contents as they were.
    const size_t first = markVerts.size() / 3;
    for (int k : {0, 1, 2, 2, 3, 0}) AddMarkVertex(c[k], flex);
    PickPrims(4, static_cast<int32_t>(first), 6, 9, flex, elem);
    markVerts.resize(3 * first);
    markItems.resize(first);
  } else if (quads) {
    for (const Vector& v : c) Push(*quads, v);
    (void)color;
  }
}

// The flex's start and end points, carried by its placement; selElem is the
// current point of the current flex (-1 none).
void Perspect::FlexEndSquares(int32_t f, int32_t frame, int32_t selElem, const Vector& U, const Vector& R,
                              PerspFlexDraw& draw) {
  // The caller must have checked doc. The negative element numbers below are the same ones
  // HandleBoxOf reads as start and end.
  SceneDoc& d = *doc;
  Transform ft;
  forms.things->GetFlexTrans(d, f, frame, ft);
  for (int end = 0; end < 2; ++end) {
    const int32_t flag = end == 0 ? FLEX_HASSTART : FLEX_HASEND;
    const int32_t elem = end == 0 ? -2 : -3;
    Vector p;
    // An end point needs both its flag and a stored vector; the other end is still tried if one is
    // absent.
    if (!RowRead(d, A_FLEX, f).Int(flag, 0) || !VecOf(d, A_FLEX, f, end == 0 ? kFlexStart : kFlexEnd, p)) continue;
    const bool sel = selElem == elem;
    const uint32_t col = static_cast<uint32_t>(PrefColor(sel ? PREFCOLOR_FLEX_POINT_SELECTED : PREFCOLOR_FLEX_POINT));
    AddFlexSquare(p * ft, U, R, sel ? 2 : 1, f, elem, col, &draw.squares);
    draw.squareColors.push_back(col);
  }
}

void Perspect::FlexItems(int32_t frame, std::vector<PerspFlexDraw>& out) {
  out.clear();
  if (!doc || !UiState(*doc).TestViewFlag(kViewFlexes)) return;
  SceneDoc& d = *doc;
  int32_t curFlex = -1, curElem = -1;
  {
    std::unique_ptr<Thing> cur(CurrentThing(d));
    if (cur && cur->FlexIndex() >= 0) curFlex = cur->FlexIndex(), curElem = cur->PartIndex();
  }
  const double k = ScenePKeySiz(d, worldSize);
  // The view's axes at key size, so all squares of this pass face the viewer and differ only by
  // their factor.
  const Vector R = viewXform.Row(0) * k, U = viewXform.Row(1) * k;
  const int32_t n = TableRows(d, A_FLEX);
  for (int32_t f = 0; f < n; ++f) {
    if (!Row(d, A_FLEX, f) || RowRead(d, A_FLEX, f).Int(kFlexShown, 1) == 0) continue;
    const bool current = f == curFlex;
    PerspFlexDraw draw;
    draw.flex = f;
    PerspFlexSpline sp;
    const bool curveOk = CurrentPerspFlexSource().FlexPoints(d, f, frame, sp) && CuSplineArraysUsable(sp);
    // An unusable curve counts as having no points: the curve and control squares are skipped, but
    // the end squares below are still handled.
    const int32_t c = curveOk ? static_cast<int32_t>(sp.x.size()) : 0;
    PerspHit saved;
    if (select_mode) {
      // The best hit so far is put aside and cleared, so the curve, control and end picks of this
      // flex each start afresh. PerspFlexPickResolve then ranks them against it by its own rules
      // rather than by depth alone.
      saved = PerspHit{hitKind, hitRow, hitElem, hitDepth};
      hitKind = 0, hitRow = 0, hitElem = 0, hitDepth = 1e10;
    }
    // Returns the hit of the group just picked and clears the state for the next one, so it must
    // be called once after each group.
    auto take = [&]() {
      PerspHit h{hitKind, hitRow, hitElem, hitDepth};
      hitKind = 0, hitRow = 0, hitElem = 0, hitDepth = 1e10;
      return h;
    };
    // The curve.
    markVerts.clear();
    markItems.clear();
    if (c > 0) {
      // Four control points give 96 steps and thus 97 vertices, with the curve's parameter running
      // from 0 to 1.
      const int32_t steps = 24 * c;
      for (int32_t j = 0; j <= steps; ++j)
        AddMarkVertex(CuSplineEval3(sp.x.data(), sp.y.data(), sp.y2.data(), c, double(j) / steps), f);
      if (select_mode) {
        PickPrims(3, 0, steps + 1, 9, f, -1);
      } else {
        // A flex without a colour of its own reads as kThingPrefColor and takes the preference
        // colour; being current overrides both.
        const int32_t own = RowRead(d, A_FLEX, f).Int(FLEX_COLOR, static_cast<int32_t>(kThingPrefColor));
        draw.curveColor = static_cast<uint32_t>(current ? PrefColor(PREFCOLOR_FLEX_3D_SELECTED)
                                                : own == static_cast<int32_t>(kThingPrefColor) ? PrefColor(PREFCOLOR_FLEX_3D_CURVE)
                                                                                                : own);
        draw.curve = markVerts;
      }
    }
    const PerspHit curveHit = select_mode ? take() : PerspHit();
    // Control points of the current flex without way points.
    markVerts.clear();
    markItems.clear();
    if (current && TableRow(d, A_FLEX, f).ListCount(kFlexWays) == 0) {
      for (int32_t j = 0; j < c; ++j) {
        const bool sel = j == curElem;
        const uint32_t col = static_cast<uint32_t>(PrefColor(sel ? PREFCOLOR_FLEX_POINT_SELECTED : PREFCOLOR_FLEX_POINT));
        AddFlexSquare(sp.y[static_cast<size_t>(j)], U, R, sel ? 2 : 1, f, j, col, &draw.squares);
        draw.squareColors.push_back(col);
      }
    }
    const PerspHit controlHit = select_mode ? take() : PerspHit();
    // Runs for each shown flex, current or not, so end points can be picked without first
    // selecting their flex.
    FlexEndSquares(f, frame, current ? curElem : -1, U, R, draw);
    if (select_mode) {
      const PerspHit endHit = take();
      const PerspHit best = PerspFlexPickResolve(saved, curveHit, controlHit, endHit);
      // The winner goes back into the shared hit state, where it meets the next flex as the saved
      // hit. In this mode nothing is added to out.
      hitKind = best.kind, hitRow = best.row, hitElem = best.elem, hitDepth = best.depth;
    } else {
      out.push_back(std::move(draw));
    }
  }
  markVerts.clear();
  markItems.clear();
}

// ---------------------------------------------------------------- triad, lasso, flag

Vector Perspect::PixelToWorld(double x, double y) const {
  // On a high density display x and y count half as many units as width and height, hence the
  // factor 2.
  const double t = std::tan(0.5 * fov), s = highDpi ? 2 : 1;
  const double W = width, H = height;
  // Undoes the projection step by step: pixel to -1..1, then zoom, then pan, then the field of
  // view.
  const double u = (((s * x + 0.5) * 2 / W - 1) / zoom + panOffset.x) * t;
  // y counts upward from the bottom edge: y = 0 gives about -t divided by the aspect when zoom is
  // 1 and pan is 0.
  const double v = -(((H - s * y + 0.5) * 2 / H - 1) / zoom - panOffset.y) * t / (W / H * pixelAspect);
  // The view looks along its -Z, so Row(2) is subtracted. Four near distances out, the point is in
  // front of the near clip.
  return viewXform.Origin() + (viewXform.Row(0) * u + viewXform.Row(1) * v - viewXform.Row(2)) * (4 * nearClip);
}

Vector Perspect::ToOverlayDepth(const Vector& p) const {
  Vector q = p * Transform::Inverse(viewXform);
  const double z = std::fabs(q.z);
  // A point level with the eye has no place on the screen and is returned as it is.
  if (!(z > 0)) return p;
  // Scaling all three coordinates slides the point along its line of sight, so its place on the
  // screen stays while it comes in front of the scene. With a near distance of 1, a point 11 deep
  // is scaled by 0.1 to depth 1.1.
  q = q * (1.1 * nearClip / z);
  return q * viewXform;
}

void PerspTriadDirections(int32_t sceneAxes, Vector out[3]) {
  out[0] = Vector(1, 0, 0);
  // Setting 1 shows Y along world Z and Z along world -Y, which is right-handed; setting 2 has Z
  // along +Y and is left-handed.
  if (sceneAxes == 1) out[1] = Vector(0, 0, 1), out[2] = Vector(0, -1, 0);
  else if (sceneAxes == 2) out[1] = Vector(0, 0, 1), out[2] = Vector(0, 1, 0);
  else out[1] = Vector(0, 1, 0), out[2] = Vector(0, 0, 1);
}

void Perspect::AxisTriad(PerspTriad& out) const {
  out.corner = PixelToWorld(32, 32);
  // Both points are 28 units from the corner, one downward and one to the left. The shorter world
  // distance becomes the axis length, so an axis pointing either way fits between the corner and
  // the window's edge.
  const Vector A = PixelToWorld(32, 4), B = PixelToWorld(4, 32);
  out.length = std::min((out.corner - B).Length(), (out.corner - A).Length());
  PerspTriadDirections(doc ? SceneAxes(*doc) : 0, out.dirs);
  // In stereo the green axis becomes an even grey of 0.7.
  const float g = stereoEye ? 0.7f : 0.0f;
  const float c[3][3] = {{1, 0, 0}, {g, stereoEye ? 0.7f : 1.0f, g}, {0, 0, 1}};
  std::memcpy(out.colors, c, sizeof c);
}

std::vector<PerspLassoVertex> PerspLassoStrip(const std::vector<Point>& points, double f, double dash) {
  std::vector<PerspLassoVertex> out;
  if (points.size() < 2 || !(dash > 0) || !std::isfinite(dash)) return out;
  auto emit = [&](const Point& p, int32_t white) {
    // With z = -f and x and y multiplied by f, the divide by depth gives back p whatever f is.
    out.push_back(PerspLassoVertex{static_cast<float>(p.x * f), static_cast<float>(p.y * f), static_cast<float>(-f),
                                   white});
  };
  int32_t white = 1;
  double phase = 0;  // length of the current dash drawn so far
  emit(points[0], white);
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    // The last point joins the first, so the outline closes itself and the caller need not repeat
    // a point.
    const Point a = points[i], b = points[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    double along = 0;
    // A very long segment against tiny dashes would emit without bound.
    if (len / dash > 1e6) return {};
    // Steps to each place where the current dash is used up. The first step is shorter by what
    // earlier segments already drew, so dashes run on evenly around corners.
    while (len - along >= dash - phase && len > 0) {
      along += dash - phase;
      phase = 0;
      const Point q = a + (b - a) * (along / len);
      // The same place is emitted in both colours, which makes the change sharp instead of
      // blending along the strip.
      emit(q, white);
      white = !white;
      emit(q, white);
    }
    // With a dash of 4, a segment of 6 changes once at 4 and leaves 2, so the next segment changes
    // after 2.
    phase += len - along;
    emit(b, white);
  }
  return out;
}

bool PerspPlaceFlagGeometry(const Vector& P, const Vector& N, const Transform& view, double fov, double width,
                            PerspPlaceFlag& out) {
  const Vector O = view.Origin(), Z = view.Row(2);
  // Depth of P in front of the eye, positive along -Z.
  const double e = -Dot(P - O, Z);
  // Makes the pole about 64 pixels long at that depth before zoom. With a 90 degree field, depth
  // 10 and width 1280 it is about 0.707. A point at or behind the eye gives no positive length and
  // is refused below.
  const double m = std::sin(0.5 * fov) * 2 * e * 64 / width;
  if (!(m > 0) || !std::isfinite(m) || !Finite(N)) return false;
  out.P = P;
  out.F = P + N * m;
  // The flag itself is the triangle F, G, H, on an extension of the pole by 35 percent.
  out.G = out.F + (out.F - P) * 0.35;
  // At right angles to both the normal and the line of sight, so the flag is seen broadside.
  // Looking straight along the normal leaves no such direction.
  const Vector side = Cross(out.F - O, N);
  const double sl = side.Length();
  if (!(sl > 0) || !std::isfinite(sl)) return false;
  out.H = (out.F + out.G) * 0.5 + side * (1.25 * (out.G - out.F).Length() / sl);
  return Finite(out.H);
}

// ---------------------------------------------------------------- pins

bool Perspect::PinItems(int32_t frame, std::vector<float>& lines) {
  markVerts.clear();
  markItems.clear();
  lines.clear();
  if (!doc || lockObj < 0 || !Row(*doc, A_OBJECT, lockObj)) return false;
  // Pins show only in the view mode of this class, and only when the view is locked to an object.
  if (std::strcmp(PerspectModeClass(PerspectModeRow(mode)), "PinataPMode") != 0) return false;
  SceneDoc& d = *doc;
  const int32_t K = RootCamera(lockObj);
  if (K < 0) return false;
  const int32_t kshot = GetObjShot(d, K);
  const double t = std::tan(0.5 * fov);
  // At overlay depth this is 7.5 pixels at the current zoom, so the markers keep their size on the
  // screen.
  const double g = 15 * 1.1 * nearClip / (width * (1 / t) * zoom);
  const Vector O = viewXform.Origin();
  const int32_t meshes = TableRows(d, A_MESH);
  const int32_t shots = TableRows(d, A_SHOT);
  for (int32_t m = 0; m < meshes; ++m) {
    if (!Row(d, A_MESH, m) || !zv::IsMeshSelected(d, m)) continue;
    // A pin needs both a position and an image point, so the shorter list sets the count.
    const int32_t np = std::min(MeshRow(d, m).PinCount(), MeshRow(d, m).ListCount(MESH_PINUV));
    // Pins belong to one frame and one shot; on others the mesh is passed over.
    if (np <= 0 || MeshRow(d, m).PinFrame() != frame) continue;
    if (MeshRow(d, m).Type(MESH_PINSHOT) != DT_LONGID) continue;
    const int64_t ruid = MeshRow(d, m).PinShot();
    int32_t shot = -1;
    // The shot is stored by its id, not by its row, so the table is searched for it.
    for (int32_t s = 0; s < shots && shot < 0; ++s)
      if (ShotRow(d, s).HasRuid() && ShotRow(d, s).Ruid() == ruid) shot = s;
    if (shot < 0 || shot != kshot) continue;
    const double aspect = ShotRow(d, shot).Aspect(0);
    if (!(aspect > 0)) continue;
    KeyedTransform kp;
    GetObjTransform(d, K, frame, kp, 2);
    const Vector Xk = kp.xf.Row(0), Yk = kp.xf.Row(1);
    const Transform M = zv::GetMeshWTrans(d, m, frame);
    const Vector scale = zv::GetMeshScale(d, m);
    for (int32_t i = 0; i < np; ++i) {
      Vector pos;
      Point uv;
      if (!ListVec(d, A_MESH, m, MESH_PINPOS, i, pos) || !MeshRow(d, m).List(MESH_PINUV, DT_POINT, sizeof(Point))) continue;
      uv = MeshRow(d, m).PinUv(i);
      // Where the pinned mesh point now lies in the world.
      const Vector Q = CompMul(pos, scale) * M;
      const double dist = (Q - O).Length();
      const Vector R = ToOverlayDepth(Q);
      // The direction in which the camera sees the pin's image point. Image y runs downward, hence
      // the minus, and the vertical range is divided by the shot's aspect.
      const Vector dir = RotateVector(Vector(uv.x * t, -uv.y * t / aspect, -1).Normalized(), kp.xf);
      // Placed as far from the eye as the mesh point and then brought to overlay depth. The line
      // from V to R thus shows how far the mesh is from meeting its pin.
      const Vector V = ToOverlayDepth(O + dir * dist);
      if (!Finite(R) || !Finite(V)) continue;
      const size_t first = markVerts.size() / 3;
      // Four slim triangles with their tips toward the centre: two beside the mesh point R along
      // the camera's X, two at the pin V along its Y. Each runs from 1 to 3.5 times g, which
      // leaves the exact spot open.
      const Vector tri[12] = {R + Xk * g,        R + Xk * (3.5 * g) + Yk * (0.75 * g), R + Xk * (3.5 * g) - Yk * (0.75 * g),
                              R - Xk * g,        R - Xk * (3.5 * g) + Yk * (0.75 * g), R - Xk * (3.5 * g) - Yk * (0.75 * g),
                              V - Yk * g,        V - Yk * (3.5 * g) + Xk * (0.75 * g), V - Yk * (3.5 * g) - Xk * (0.75 * g),
                              V + Yk * g,        V + Yk * (3.5 * g) + Xk * (0.75 * g), V + Yk * (3.5 * g) - Xk * (0.75 * g)};
      for (const Vector& v : tri) AddMarkVertex(v, m);
      if (select_mode) {
        // For picking, the joining line goes behind the 12 triangle vertices, so one buffer serves
        // both calls. The buffer is emptied after each pin.
        AddMarkVertex(V, m);
        AddMarkVertex(R, m);
        PickPrims(4, static_cast<int32_t>(first), 12, -3, m, i);
        PickPrims(1, static_cast<int32_t>(first) + 12, 2, -3, m, i);
        markVerts.clear();
        markItems.clear();
      } else {
        Push(lines, V);
        Push(lines, R);
      }
    }
  }
  // After picking both lists are empty, so true means there is something to draw.
  return !markVerts.empty() || !lines.empty();
}

// ---------------------------------------------------------------- backdrop

PerspBackdropCut PerspBackdropCutOf(int32_t W, int32_t H, double pixelAspect, double zoom, double panX, double panY,
                                    double shotAspect, int32_t w, int32_t h) {
  PerspBackdropCut c;
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0 || !(shotAspect > 0) || !(zoom > 0) || !(pixelAspect > 0) ||
      !std::isfinite(shotAspect) || !std::isfinite(zoom) || !std::isfinite(panX) || !std::isfinite(panY))
    return c;
  // The image fills the window's width at zoom 1, and hd is its height in window pixels. Below, x
  // covers -1..1 and y covers E..T in window units.
  const double hd = W * pixelAspect / shotAspect;
  // The window shows 1 / zoom on each side of the pan, and the overlap with the image is what has
  // to be drawn. No overlap leaves draw false.
  const double A = std::max(-1.0, panX - 1 / zoom), B = std::min(1.0, panX + 1 / zoom);
  if (A >= B) return c;
  const double E = -hd / H, T = hd / H;
  const double lo = std::max(E, panY - 1 / zoom), hi = std::min(T, panY + 1 / zoom);
  if (lo >= hi) return c;
  // Rounding slack: a pixel edge that falls exactly on the window's edge
  // computes a hair past it and would lose a whole visible row or column.
  constexpr double kSlack = 1e-9;
  // Rounded up to the first image pixel that lies wholly inside the window; the counts below are
  // rounded down and held within the image.
  c.c0 = static_cast<int32_t>(std::ceil((A + 1) / 2 * w - kSlack));
  c.r0 = static_cast<int32_t>(std::ceil((lo - E) / (T - E) * h - kSlack));
  c.n = std::min(static_cast<int32_t>(std::floor((B - A) * w / 2 + kSlack)), w - c.c0);
  c.m = std::min(static_cast<int32_t>(std::floor((hi - lo) * h / (T - E) + kSlack)), h - c.r0);
  if (c.n <= 0 || c.m <= 0 || c.c0 < 0 || c.r0 < 0) return c;
  // Window pixels per image pixel. A 500 wide image in a 1000 wide window at zoom 2 without pan
  // starts at column 125, draws 250 columns and has zoomX 4, which fills the window exactly.
  c.zoomX = double(W) / w * zoom;
  c.zoomY = hd / h * zoom;
  // The left edge of that first pixel as a window coordinate of -1..1; in the example just given
  // it is -1. It makes up for the part of a pixel lost in rounding.
  c.rasterX = ((double(c.c0) / w * 2 - 1) - (panX - 1 / zoom)) / (2 / zoom) * 2 - 1;
  c.rasterY = ((double(c.r0) / h * (T - E) + E) - (panY - 1 / zoom)) / (2 / zoom) * 2 - 1;
  c.draw = true;
  return c;
}

PerspBackdropCut Perspect::BackdropCut(int32_t w, int32_t h) const {
  // Only a view locked to an object with a root camera has a backdrop; otherwise the default cut
  // is returned, as for unusable sizes.
  if (!doc || lockObj < 0) return PerspBackdropCut();
  const int32_t K = RootCamera(lockObj);
  if (K < 0) return PerspBackdropCut();
  const double aspect = ShotRow(*doc, GetObjShot(*doc, K)).Aspect(0);
  return PerspBackdropCutOf(width, height, pixelAspect, zoom, panOffset.x, panOffset.y, aspect, w, h);
}

// ---------------------------------------------------------------- the picking order

bool Perspect::GeoHBoneItems(int32_t frame, int32_t object, std::vector<float>& lines, uint32_t& color) {
  if (!doc || !showBones || !IsGeoHPanelOpen(doc)) return false;
  SceneDoc& d = *doc;
  GeoHBonesLines(d, object, frame, UiState(d).edit_pivots != 0, worldSize, lines);
  if (lines.empty()) return false;
  const bool current = forms.track->CurrentThingObject(d) == object;
  color = static_cast<uint32_t>(current ? PrefColor(PREFCOLOR_SELECTED_CAMOBJ) : ObjectRow(d, object).Int(OBJ_COLOR, 0));
  // True tells the caller to draw the lines. When picking, the work is finished here and the
  // result is false, which does not mean that nothing was hit.
  if (!select_mode) return true;
  // The lines are added at the end for the pick and removed again, so vertices already collected
  // survive.
  const int32_t first = static_cast<int32_t>(markVerts.size() / 3);
  markVerts.insert(markVerts.end(), lines.begin(), lines.end());
  PickPrims(1, first, static_cast<int32_t>(lines.size() / 3), 7, object, 0);
  markVerts.resize(3 * static_cast<size_t>(first));
  return false;
}

bool Perspect::GeoHPivotItems(int32_t frame, int32_t object, Transform& joint, Vector axes[3]) {
  if (!doc || !GeoHPivotAxes(SceneRow(*doc).Int(SCENE_AXES, 0), axes)) return false;
  joint = GeoHJointTransform(*doc, object, frame, UiState(*doc).edit_pivots != 0);
  const double t = GeoHPivotSize(viewXform.Origin(), joint.Origin(), fov, zoom);
  // Scaled by a size that depends on the eye's distance, the field of view and the zoom, before
  // either drawing or picking uses the axes.
  for (int k = 0; k < 3; ++k) axes[k] = axes[k] * t;
  if (!select_mode) return true;
  const int32_t first = static_cast<int32_t>(markVerts.size() / 3);
  for (int k = 0; k < 3; ++k)
    for (double s : {-1.0, 1.0}) {
      // Both ends of each axis, carried into the world by the joint, give the six vertices picked
      // as single points.
      const Vector p = (axes[k] * s) * joint;
      markVerts.insert(markVerts.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
  PickPrims(0, first, 6, 7, object, 0);
  markVerts.resize(3 * static_cast<size_t>(first));
  return false;
}

void Perspect::PickItemsBeforeMeshes(int32_t frame, int32_t root) {
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t nobj = TableRows(d, A_OBJECT);
  for (int32_t o = 0; o < nobj; ++o) {
    // The root passed in is left out, as are hidden objects.
    if (o == root || !Row(d, A_OBJECT, o) || ObjectRow(d, o).Int(OBJ_SHOW, 1) == 0) continue;
    // Geometric-hierarchy objects pick through their bones while the panel is open.
    if (ObjectRow(d, o).SolveMode() == SOLVE_GEOHTRACK) {
      std::vector<float> lines;
      uint32_t color = 0;
      GeoHBoneItems(frame, o, lines, color);
      // Only the current object's pivot can be picked, and only while its bones are shown.
      if (forms.track->CurrentThingObject(d) == o) {
        Transform joint;
        Vector axes[3];
        if (IsGeoHPanelOpen(doc) && showBones) GeoHPivotItems(frame, o, joint, axes);
      }
      continue;
    }
    // The glyph is thrown away; the call matters for the pick it makes while select_mode is on.
    PerspGlyph g;
    ObjectGlyph(frame, o, g);
  }
  std::vector<float> lines;
  PinItems(frame, lines);
}

void Perspect::PickHandles(int32_t frame, int32_t noMeshes) {
  if (!doc || !showHandles) return;
  SceneDoc& d = *doc;
  // Selected meshes take precedence over the current item, which gets handles only when the list
  // is empty.
  const int32_t selected = d.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS && d.GetCount(A_SCENE, SCENE_SELMESH) > 0 ? 1 : 0;
  if (selected) {
    // With meshes left out, a mesh selection ends the matter here; it does not fall back to the
    // current item.
    if (noMeshes) return;
    const int32_t n = TableRows(d, A_MESH);
    for (int32_t m = 0; m < n; ++m) {
      if (!Row(d, A_MESH, m) || !zv::IsMeshSelected(d, m) || !MeshRow(d, m).Shown()) continue;
      MeshThing t(d, m);
      // Each visible selected mesh gets its own set, and idBase tells them apart in the hit.
      SelectionHandles(frame, &t);
    }
    return;
  }
  std::unique_ptr<Thing> cur(CurrentThing(d));
  if (cur) SelectionHandles(frame, cur.get());
}

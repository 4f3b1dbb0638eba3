/*
 * Turns GeoH trees into plain float arrays for the drawing side, in two independent halves. The
 * colour half works on one buffer of three floats a vertex whose size, set by the caller, is taken
 * as the mesh's vertex count; the accumulating, ramp and dimming functions change it in place, and
 * packing to bytes comes last because it clamps. The glyph half appends line segments of six
 * floats each, and GeoHBonesLines chooses between bone and joint glyphs for one object and its
 * children.
 */
#include "viewmodel/persp/geohdraw.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "geoh/geohops.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/geohslots.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

bool IsObj(const SceneDoc& doc, int32_t o) { return o >= 0 && o < TableRows(doc, A_OBJECT); }

// Red sits in the low byte: 0x0080FF gives red 255/255 = 1, green 128/255 = 0.50 and blue 0.
void Unpack(int32_t c, float rgb[3]) {
  rgb[0] = (c & 255) / 255.0f, rgb[1] = ((c >> 8) & 255) / 255.0f, rgb[2] = ((c >> 16) & 255) / 255.0f;
}

// The joint's listed vertices inside the mesh with their weights; a weight
// list of another length counts as none.
template <typename Fn>
void EachWeight(const SceneDoc& doc, int32_t joint, int32_t nv, Fn fn) {
  const int32_t n = GeoHVertexCount(doc, joint), nw = GeoHWeightCount(doc, joint);
  const bool weights = nw > 0 && nw == n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = GeoHVertexAt(doc, joint, i);
    // The callbacks index the colour buffer with v unchecked, so an index outside the mesh has to
    // be dropped here.
    if (v < 0 || v >= nv) continue;
    float w = 1.0f;
    if (weights) w = ObjectRow(doc, joint).GeoHWeight(i);
    fn(v, w, weights);
  }
}

void Accum(const SceneDoc& doc, int32_t mesh, int32_t obj, int32_t selected, std::vector<float>& colors,
           std::unordered_set<int32_t>& met) {
  // An object met before is skipped, which ends a cyclic tree and keeps a joint reached by two
  // paths from adding its partial weights twice.
  if (!met.insert(obj).second) return;
  const int32_t nv = static_cast<int32_t>(colors.size() / 3);
  if (IsGeoHMeshValid(doc, obj, mesh)) {
    float rgb[3];
    Unpack(obj == selected ? PrefColor(PREFCOLOR_SELECTED_MESH) : ObjectRow(doc, obj).Int(OBJ_COLOR, 0), rgb);
    EachWeight(doc, obj, nv, [&](int32_t v, float w, bool weights) {
      float* c = &colors[3 * static_cast<size_t>(v)];
      // A full weight overwrites whatever was summed before it, while a partial one adds. From 0.2
      // with a joint channel of 1, weight 0.5 gives 0.7 and weight 1 gives 1. Children run after
      // their parent, so a child's full weight covers the parent's colour.
      for (int k = 0; k < 3; ++k) c[k] = !weights || w == 1.0f ? rgb[k] : c[k] + w * rgb[k];
    });
  }
  // An object whose own tables do not fit the mesh still passes the walk on to its children, but a
  // child bound to another mesh ends its branch, with everything below it.
  for (int32_t c : GeoHChildren(doc, obj))
    if (IsGeoHObject(doc, c) && GetGeoHMesh(doc, c) == mesh) Accum(doc, mesh, c, selected, colors, met);
}

// Every edge is written on its own, so an edge shared by two triangles appears twice: 8 triangles
// make 24 segments, or 144 floats.
void AddTriangles(const Vector* pts, const int (*tri)[3], int count, std::vector<float>& lines) {
  for (int t = 0; t < count; ++t)
    for (int e = 0; e < 3; ++e) {
      const Vector& a = pts[tri[t][e]];
      const Vector& b = pts[tri[t][(e + 1) % 3]];
      lines.insert(lines.end(), {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z),
                                 static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z)});
    }
}

}  // namespace

int32_t GeoHMeshRootOf(const SceneDoc& doc, int32_t mesh) {
  // The parent is read as a row index only when the cell really holds an integer; anything else
  // counts as no parent.
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH) || MeshRow(doc, mesh).Type(MESH_PARENT) != DT_INT) return -1;
  const int32_t root = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  if (!IsObj(doc, root)) return -1;
  return IsGeoHObject(doc, root) || !GeoHChildren(doc, root).empty() ? root : -1;
}

bool GeoHJointDrivesMesh(const SceneDoc& doc, int32_t joint, int32_t mesh) {
  return IsObj(doc, joint) && (IsGeoHObject(doc, joint) || !GeoHChildren(doc, joint).empty()) &&
         GetGeoHMesh(doc, joint) == mesh && IsGeoHMeshValid(doc, joint, mesh);
}

void AccumGeoHColors(const SceneDoc& doc, int32_t mesh, int32_t obj, int32_t selected, std::vector<float>& colors) {
  std::unordered_set<int32_t> met;
  if (IsObj(doc, obj)) Accum(doc, mesh, obj, selected, colors, met);
}

void GeoHRampColor(double w, bool rgb, float out[3]) {
  auto set = [&](double r, double g, double b) {
    out[0] = static_cast<float>(r), out[1] = static_cast<float>(g), out[2] = static_cast<float>(b);
  };
  // Grey levels pass w through unclamped; the limit to 0..1 comes in PackGeoHColors.
  if (!rgb) return set(w, w, w);
  // The bands meet at 0.25, 0.5 and 0.75, so the ramp runs without a jump up to full weight, where
  // red steps from 0.8 to 1. Weight 0.6 falls in the 0.5 band: red 0.8 * 4 * 0.1 = 0.32, green
  // 0.7, blue 0.
  if (w >= 1) return set(1, 0, 0);
  if (w >= 0.75) return set(0.8, 0.7 * (1 - 4 * (w - 0.75)), 0);
  if (w >= 0.5) return set(0.8 * 4 * (w - 0.5), 0.7, 0);
  if (w >= 0.25) return set(0, 0.7, 0.8 * (1 - 4 * (w - 0.25)));
  set(0, 0.7 * 4 * w, 0.8);
}

void GeoHWeightRamp(const SceneDoc& doc, int32_t mesh, int32_t joint, bool rgb, std::vector<float>& colors) {
  const int32_t nv = static_cast<int32_t>(colors.size() / 3);
  // Vertices the joint does not list keep this background. In colour it is blue 0.5, darker than
  // the 0.8 of a listed vertex with weight 0, so the two can be told apart; in grey both are
  // black. A joint that does not fit the mesh leaves the whole mesh in the background colour.
  for (int32_t v = 0; v < nv; ++v)
    colors[3 * static_cast<size_t>(v)] = 0, colors[3 * static_cast<size_t>(v) + 1] = 0,
                              colors[3 * static_cast<size_t>(v) + 2] = rgb ? 0.5f : 0.0f;
  if (!IsObj(doc, joint) || !IsGeoHMeshValid(doc, joint, mesh)) return;
  EachWeight(doc, joint, nv, [&](int32_t v, float w, bool) { GeoHRampColor(w, rgb, &colors[3 * static_cast<size_t>(v)]); });
}

void DimGeoHDontTrack(const SceneDoc& doc, int32_t root, std::vector<float>& colors) {
  if (!IsObj(doc, root)) return;
  const int32_t nv = static_cast<int32_t>(colors.size() / 3), n = ObjectRow(doc, root).GeoHCount(GeoHList::DontTrack);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = ObjectRow(doc, root).DontTrack(i);
    if (v >= 0 && v < nv)
      for (int k = 0; k < 3; ++k) colors[3 * static_cast<size_t>(v) + k] *= 0.35f;
  }
}

int32_t PackGeoHColors(const std::vector<float>& colors, const std::vector<uint8_t>& shown, double opacity,
                       std::vector<uint8_t>& out) {
  const size_t nv = colors.size() / 3;
  const int32_t k = opacity < 1 ? 4 : 3;
  // Opacity 0.5 gives 127.5, which the default rounding to even makes 128.
  const auto alpha = static_cast<uint8_t>(std::clamp(std::nearbyint(opacity * 255.0), 0.0, 255.0));
  out.assign(nv * k, 0);
  for (size_t v = 0; v < nv; ++v) {
    // Skipping leaves the zeros from assign, alpha included. A shown list shorter than the mesh
    // hides nothing beyond its end.
    if (v < shown.size() && !shown[v]) continue;
    // The clamp is needed because partial weights of several joints are summed and can pass 1,
    // which would not fit a byte.
    for (int c = 0; c < 3; ++c)
      out[v * k + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(colors[3 * v + c] * 255.0f), 0.0f, 255.0f));
    if (k == 4) out[v * k + 3] = alpha;
  }
  return k;
}

// The glyph is a stretched octahedron: base at the joint, tip at oc, and a ring of four points at
// 0.3 of the length, 0.1 of the length off the axis. A bone 10 long has its ring 3 along and 1
// out. A bone of zero length has no direction and adds nothing.
void GeoHBoneLines(const Transform& p, const Vector& oc, std::vector<float>& lines) {
  const Vector o = p.Origin(), d = oc - o;
  const double len = d.Length();
  if (len == 0) return;
  const Vector z = d / len, X = p.Row(0), Y = p.Row(1);
  // The less parallel of the joint's X and Y is crossed with the bone direction, which keeps the
  // product away from zero when the bone runs along one of them.
  const Vector r = std::abs(Dot(z, Y)) > std::abs(Dot(z, X)) ? X : Y;
  const Vector x = Cross(z, r).Normalized(), y = Cross(x, z).Normalized();
  const double local[6][3] = {{0, 0, 0}, {0.1, 0, 0.3}, {0, 0.1, 0.3}, {-0.1, 0, 0.3}, {0, -0.1, 0.3}, {0, 0, 1}};
  Vector pts[6];
  for (int i = 0; i < 6; ++i) pts[i] = o + (x * local[i][0] + y * local[i][1] + z * local[i][2]) * len;
  static const int kTri[8][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1},
                                 {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}};
  AddTriangles(pts, kTri, 8, lines);
}

void GeoHJointLines(const Transform& p, double s, std::vector<float>& lines) {
  const double local[7][3] = {{0, 0, 0.5}, {0.5, 0, 0}, {0, 0.5, 0}, {-0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}, {0, 0, 0}};
  Vector pts[7];
  // Points are row vectors multiplied from the left, so p's rows are the axes. Size s is the full
  // width, since the tips lie s/2 from the centre, which is point 6.
  for (int i = 0; i < 7; ++i) pts[i] = Vector(local[i][0] * s, local[i][1] * s, local[i][2] * s) * p;
  static const int kTri[16][3] = {{0, 6, 1}, {0, 1, 2}, {0, 2, 6}, {1, 6, 2}, {0, 4, 6}, {0, 3, 4},
                                  {0, 6, 3}, {4, 3, 6}, {1, 6, 4}, {1, 4, 5}, {4, 6, 5}, {1, 5, 6},
                                  {6, 2, 3}, {6, 3, 5}, {6, 5, 2}, {3, 2, 5}};
  AddTriangles(pts, kTri, 16, lines);
}

Transform GeoHJointTransform(const SceneDoc& doc, int32_t obj, int32_t frame, bool editPivots) {
  if (editPivots) return GetGeoHPivotWorld(doc, obj, frame);
  KeyedTransform k;
  GetObjTransform(doc, obj, frame, k, 3);
  return k.xf;
}

void GeoHBonesLines(const SceneDoc& doc, int32_t obj, int32_t frame, bool editPivots, double worldSize,
                    std::vector<float>& lines) {
  // Unlike the glyph functions it calls, this one replaces the contents of lines, even when it
  // then draws nothing.
  lines.clear();
  if (!IsObj(doc, obj)) return;
  std::vector<int32_t> children;
  for (int32_t c : GeoHChildren(doc, obj))
    if (c != obj && IsObj(doc, c)) children.push_back(c);
  if (children.empty() && !IsGeoHObject(doc, obj)) return;
  const Transform p = GeoHJointTransform(doc, obj, frame, editPivots);
  const Vector o = p.Origin();
  double s = ScenePObjSiz(doc, worldSize);
  std::vector<Vector> ends;
  for (int32_t c : children) ends.push_back(GeoHJointTransform(doc, c, frame, editPivots).Origin());
  // With children, s is used just for those sitting exactly on the joint. At a root it is the mean
  // distance to the children, so distances 4 and 0 give 2; below a parent it is a fifth of the
  // distance to that parent. A sum of 0 keeps the scene's size, as does an object without
  // children.
  if (!ends.empty()) {
    const int32_t parent = GetGeoHParent(doc, obj);
    if (parent < 0 || !IsObj(doc, parent)) {
      double sum = 0;
      for (const Vector& e : ends) sum += (e - o).Length();
      if (sum != 0) s = sum / static_cast<double>(ends.size());
    } else {
      s = 0.2 * (GeoHJointTransform(doc, parent, frame, editPivots).Origin() - o).Length();
    }
  }
  if (ends.empty()) return GeoHJointLines(p, s, lines);
  for (const Vector& e : ends) {
    if ((e - o).Length() != 0)
      GeoHBoneLines(p, e, lines);
    else
      GeoHJointLines(p, s, lines);
  }
}

bool GeoHPivotAxes(int32_t sceneAxes, Vector axes[3]) {
  // The X axis is written even for an unknown convention; the other two are then left as they
  // were, so the result has to be tested before the array is used.
  axes[0] = Vector(1, 0, 0);
  switch (sceneAxes) {
    case 0: axes[1] = Vector(0, 1, 0), axes[2] = Vector(0, 0, 1); return true;
    case 1: axes[1] = Vector(0, 0, 1), axes[2] = Vector(0, -1, 0); return true;
    case 2: axes[1] = Vector(0, 0, 1), axes[2] = Vector(0, 1, 0); return true;
    default: return false;
  }
}

double GeoHPivotSize(const Vector& eye, const Vector& o, double fovRadians, double zoom) {
  // Growing with distance and shrinking with zoom keeps the glyph's size on screen steady. At
  // distance 100, a 90 degree view and zoom 1 it is 0.05 * 100 / 1 = 5.
  return 0.05 * (eye - o).Length() / (1.0 / std::tan(fovRadians / 2) * zoom);
}

void DrawAxisArrowhead(const Vector& a, double s, const Vector& b, std::vector<float>& lines) {
  const Vector p = a * s;
  for (double side : {1.0, -1.0}) {
    // The barbs have a fixed size that does not scale with s. For a = X, b = Y and s = 1 they run
    // from (0.9, 0.1, 0) and (0.9, -0.1, 0) to (1, 0, 0).
    const Vector q = p - a * 0.1 + b * (0.1 * side);
    lines.insert(lines.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                               static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
}

namespace {
// One set for the whole process, keyed by address and never dereferenced. An entry stays until the
// panel is reported closed, so that has to happen before the document's address can be reused.
std::unordered_set<const SceneDoc*>& OpenPanels() {
  static std::unordered_set<const SceneDoc*> open;
  return open;
}
}  // namespace

void SetGeoHPanelOpen(const SceneDoc* doc, bool open) {
  if (open)
    OpenPanels().insert(doc);
  else
    OpenPanels().erase(doc);
}

bool IsGeoHPanelOpen(const SceneDoc* doc) { return OpenPanels().count(doc) != 0; }

// Native helper of the GeoHTrack panel's test, built against the engine library:
//   zvgeohpanel tree IN OUT   reads the scene IN and adds a GeoH root under
//                             the camera with a child and a grandchild named
//                             "Root", "Child", "Grand", the child the
//                             current item, and a 6 x 6 vertex grid 40 units
//                             wide in the XZ plane driven by them: the root
//                             blue on every vertex, the child red on the top
//                             half, the grandchild green at 0.5 on the top
//                             row, vertex 0 not tracked; saves OUT
//   zvgeohpanel show FILE F   prints, for "Child" at frame F: the lock of
//                             channel 0, whether F is a key frame, whether
//                             "Root" has a key frame at F, the done lock of
//                             "Grand", channel 0's value at F
//   zvgeohpanel locks FILE    prints the scene's direction (1 backwards),
//                             then "Child"'s channel 0 lock at frames 0-9
//                             ("0111..."), then the current object's name
//   zvgeohpanel points FILE F prints "v x y z" for each grid vertex and
//                             "bone OBJ x0 y0 z0 x1 y1 z1" for each bone
//                             segment drawn for OBJ at F (world units)
//   zvgeohpanel weights FILE  prints "Child"'s map file name ("-" for none)
//                             and channel, then its "vertex weight" pairs
//   zvgeohpanel ramp IN OUT   a root and "Child" beside the same grid, the
//                             child's weights 0.5 and 0.625 on the upper
//                             half, the child current (see Ramp)
//   zvgeohpanel current FILE  prints the current item's name ("-"), 1 when
//                             the grid is selected, the grid's opacity
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <vector>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "geoh/geohops.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewmodel/persp/geohdraw.h"

namespace {

int32_t Find(const SceneDoc& doc, const char* name) {
  for (int32_t o = 0; o < doc.GetCount(A_OBJECT); ++o) {
    Str s;
    doc.GetString(s, A_OBJECT, o, OBJ_NAME);
    if (std::strcmp(s.Text(), name) == 0) return o;
  }
  return -1;
}

constexpr int32_t kSide = 6;

// A kSide x kSide vertex grid 40 units wide in the XZ plane, texture
// coordinates over the unit square, both sides shown, under root.
int32_t Grid(SceneDoc& doc, int32_t root) {
  const int32_t mesh = zv::NewMesh(doc);
  doc.SetString("Grid", A_MESH, mesh, MESH_NAME);
  constexpr int32_t n = kSide;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) zv::SetMeshVtx(doc, mesh, j * n + i, Vector(-20 + 8.0 * i, 0, -20 + 8.0 * j));
  int32_t f = 0;
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int32_t i = 0; i + 1 < n; ++i) {
      const int32_t a = j * n + i;
      zv::SetMeshFace(doc, mesh, f++, MeshFace{7, {a, a + 1, a + n + 1}});
      zv::SetMeshFace(doc, mesh, f++, MeshFace{7, {a, a + n + 1, a + n}});
    }
  // Texture coordinates spread the grid over the unit square.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) zv::SetMeshTexCo(doc, mesh, j * n + i, Point(i / 5.0, j / 5.0));
  zv::UpdateVtxs(doc, mesh);
  doc.SetInt(1, A_MESH, mesh, MESH_BACKF);
  zv::SetMeshParent(doc, mesh, root);
  return mesh;
}

// A GeoH object named a under parent (-1: a root) and its child named b.
bool NamedPair(SceneDoc& doc, int32_t parent, const char* a, const char* b, int32_t& first, int32_t& second) {
  first = CreateGeoHObj(doc, doc.activeShot, 0, parent, -1, false);
  second = first >= 0 ? CreateGeoHObj(doc, doc.activeShot, 0, first, -1, false) : -1;
  if (second < 0) return false;
  doc.SetString(a, A_OBJECT, first, OBJ_NAME);
  doc.SetString(b, A_OBJECT, second, OBJ_NAME);
  return true;
}

// Poses on every frame, as tracking the still pivots gives them.
void StillPoses(SceneDoc& doc, std::initializer_list<int32_t> objs) {
  for (int32_t f = 0; f < 10; ++f)
    for (int32_t o : objs) SetObjBestTransform(doc, o, f, GetGeoHPivotWorld(doc, o, f), SAMPLE_VALID);
}

int Tree(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  int32_t root = -1, child = -1, arm = -1, hand = -1;
  if (!NamedPair(doc, -1, "Root", "Child", root, child)) return 3;
  const int32_t grand = CreateGeoHObj(doc, doc.activeShot, 0, child, -1, false);
  if (grand < 0) return 3;
  doc.SetString("Grand", A_OBJECT, grand, OBJ_NAME);
  // A second tree beside the grid, with no mesh, whose bones show apart
  // from the grid: "Arm" at (28, 0, 10) and its child "Hand" 20 below it.
  if (!NamedPair(doc, -1, "Arm", "Hand", arm, hand)) return 3;
  Transform p;
  p.SetRow(3, Vector(28, 0, 10));
  SetGeoHPivot(doc, arm, p);
  p.SetRow(3, Vector(0, 0, -20));
  SetGeoHPivot(doc, hand, p);
  StillPoses(doc, {arm, hand});
  doc.SetInt(0x00FFFF, A_OBJECT, arm, OBJ_COLOR);   // yellow
  doc.SetInt(0xFFFF00, A_OBJECT, hand, OBJ_COLOR);  // cyan
  for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(doc, child, c, 0, false);
  constexpr int32_t n = kSide;
  const int32_t mesh = Grid(doc, root);
  doc.SetInt(0xFF0000, A_OBJECT, root, OBJ_COLOR);   // blue
  doc.SetInt(0x0000FF, A_OBJECT, child, OBJ_COLOR);  // red
  doc.SetInt(0x00FF00, A_OBJECT, grand, OBJ_COLOR);  // green
  std::vector<uint8_t> all(n * n, 1), top(n * n, 0), row(n * n, 0);
  std::vector<float> one(n * n, 1.0f), half(n * n, 0.5f);
  for (int32_t v = n * n / 2; v < n * n; ++v) top[static_cast<size_t>(v)] = 1;
  for (int32_t v = n * (n - 1); v < n * n; ++v) row[static_cast<size_t>(v)] = 1;
  InitGeoHWeights(doc, root, mesh, all.data(), one.data());
  InitGeoHWeights(doc, child, mesh, top.data(), one.data());
  InitGeoHWeights(doc, grand, mesh, row.data(), half.data());
  SetGeoHDontTrackAt(doc, root, 0, 0);
  doc.SetInt(7, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(child, A_SCENE, SCENE_SELECTEDTHING);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

// The ramp scene: "Root" at the origin drives the grid, "Child" at
// (30, 0, 0) beside it holds the upper half at weights 0.5 (even vertices)
// and 0.625 (odd), the lower half off its list; the child is current.
int Ramp(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  int32_t root = -1, child = -1;
  if (!NamedPair(doc, -1, "Root", "Child", root, child)) return 3;
  Transform p;
  p.SetRow(3, Vector(30, 0, 0));
  SetGeoHPivot(doc, child, p);
  StillPoses(doc, {root, child});
  doc.SetInt(0xFF0000, A_OBJECT, root, OBJ_COLOR);
  doc.SetInt(0x0000FF, A_OBJECT, child, OBJ_COLOR);
  const int32_t mesh = Grid(doc, root);
  constexpr int32_t n = kSide;
  std::vector<uint8_t> all(n * n, 1), top(n * n, 0);
  std::vector<float> one(n * n, 1.0f), w(n * n, 0.0f);
  for (int32_t v = n * n / 2; v < n * n; ++v) top[static_cast<size_t>(v)] = 1, w[static_cast<size_t>(v)] = v % 2 ? 0.625f : 0.5f;
  InitGeoHWeights(doc, root, mesh, all.data(), one.data());
  InitGeoHWeights(doc, child, mesh, top.data(), w.data());
  doc.SetInt(7, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(child, A_SCENE, SCENE_SELECTEDTHING);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

// The current item's name ("-" for none), whether the grid is selected,
// and the grid's opacity.
int Current(const char* file) {
  SceneDoc doc;
  if (!ReadScene(doc, file)) return 2;
  const int32_t kind = doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), thing = doc.GetInt(A_SCENE, SCENE_SELECTEDTHING);
  Str name = Str::FromCStr("-");
  if (kind == 7 && thing >= 0 && thing < doc.GetCount(A_OBJECT)) doc.GetString(name, A_OBJECT, thing, OBJ_NAME);
  if (kind == 4 && thing >= 0 && thing < zv::NMesh(doc)) doc.GetString(name, A_MESH, thing, MESH_NAME);
  const bool mesh = zv::NMesh(doc) > 0;
  const double opacity = mesh && doc.GetSafeType(A_MESH, 0, MESH_OPACITY) == DT_DBL ? doc.GetDouble(A_MESH, 0, MESH_OPACITY) : 1.0;
  std::printf("%s %d %.3f\n", name.Text(), mesh && zv::IsMeshSelected(doc, 0) ? 1 : 0, opacity);
  return 0;
}

int Show(const char* file, int32_t f) {
  SceneDoc doc;
  if (!ReadScene(doc, file)) return 2;
  const int32_t root = Find(doc, "Root"), child = Find(doc, "Child"), grand = Find(doc, "Grand");
  if (root < 0 || child < 0 || grand < 0) return 3;
  std::printf("%d %d %d %d %.6f\n", IsGeoHChannelLocked(doc, child, 0, f) ? 1 : 0,
              FindGeoHKeyFrame(doc, child, f) >= 0 ? 1 : 0, FindGeoHKeyFrame(doc, root, f) >= 0 ? 1 : 0,
              IsGeoHObjectLocked(doc, grand) ? 1 : 0, GetGeoHChannel(doc, child, 0, f));
  return 0;
}

int Locks(const char* file) {
  SceneDoc doc;
  if (!ReadScene(doc, file)) return 2;
  const int32_t child = Find(doc, "Child");
  if (child < 0) return 3;
  std::string states;
  for (int32_t f = 0; f < 10; ++f) states += IsGeoHChannelLocked(doc, child, 0, f) ? '1' : '0';
  Str name = Str::FromCStr("-");
  const int32_t cur = doc.GetInt(A_SCENE, SCENE_SELECTEDKIND) == 7 ? doc.GetInt(A_SCENE, SCENE_SELECTEDTHING) : -1;
  if (cur >= 0) doc.GetString(name, A_OBJECT, cur, OBJ_NAME);
  std::printf("%d %s %s\n", doc.GetInt(A_SCENE, SCENE_GEOHBWD) != 0 ? 1 : 0, states.c_str(), name.Text());
  return 0;
}

int Points(const char* file, int32_t f) {
  SceneDoc doc;
  if (!ReadScene(doc, file)) return 2;
  int32_t mesh = -1;
  for (int32_t m = 0; m < zv::NMesh(doc); ++m) mesh = m;
  if (mesh < 0) return 3;
  for (int32_t v = 0; v < zv::NMeshVtx(doc, mesh); ++v) {
    const Vector p = zv::GetMeshVtxWorld(doc, mesh, v, f);
    std::printf("v %.9g %.9g %.9g\n", p.x, p.y, p.z);
  }
  for (const char* name : {"Root", "Child", "Grand", "Arm", "Hand"}) {
    std::vector<float> lines;
    GeoHBonesLines(doc, Find(doc, name), f, false, 100.0, lines);
    for (size_t i = 0; i + 5 < lines.size(); i += 6)
      std::printf("bone %s %.9g %.9g %.9g %.9g %.9g %.9g\n", name, lines[i], lines[i + 1], lines[i + 2], lines[i + 3],
                  lines[i + 4], lines[i + 5]);
  }
  return 0;
}

int Weights(const char* file) {
  SceneDoc doc;
  if (!ReadScene(doc, file)) return 2;
  const int32_t child = Find(doc, "Child");
  if (child < 0) return 3;
  Str map = Str::FromCStr("-");
  if (doc.GetSafeType(A_OBJECT, child, OBJ_GEOHMAPFILE) == DT_STR) doc.GetString(map, A_OBJECT, child, OBJ_GEOHMAPFILE);
  if (map.Text()[0] == 0) map.Assign("-");
  std::printf("%s %d\n", map.Text(), doc.GetInt(A_OBJECT, child, OBJ_GEOHMAPCHAN));
  const int32_t n = GeoHVertexCount(doc, child);
  for (int32_t i = 0; i < n && i < GeoHWeightCount(doc, child); ++i) {
    float w = 0;
    doc.GetValue(DT_FLOAT, &w, 4, A_OBJECT, child, OBJ_GEOHWEIGHTS, i);
    std::printf("%d %.6f\n", GeoHVertexAt(doc, child, i), w);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "tree") == 0) return Tree(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "show") == 0) return Show(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "locks") == 0) return Locks(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "points") == 0) return Points(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "weights") == 0) return Weights(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "ramp") == 0) return Ramp(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "current") == 0) return Current(argv[2]);
  std::fprintf(stderr, "usage: zvgeohpanel tree IN OUT | show FILE F | locks FILE | points FILE F | weights FILE | ramp IN OUT | current FILE\n");
  return 64;
}

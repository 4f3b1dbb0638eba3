// Native helper of the perspective shadow test, built against the engine library:
//   zvpershado scene PATH MESHES CASE
// writes a scene in front of the default free camera (at (0, -100, 10)
// looking along +Y) and, in MESHES, per mesh "mesh ROW NAME BITS LEVEL NV"
// with NV lines "x y z" (world), per light "light KIND SHOWN X Y Z", and
// "shadowcolor C". Cases:
//   catcher  a "Ground" plane that catches under a "Box" that casts, one
//            shown directional light
//   ground   the box alone (no catcher), the same light
//   self     the ground alone, catching and casting
//   two      two catching planes side by side, the box, two shown lights
//   hidden   the ground and the box under two hidden lights
//   level0, level1   the catcher case with the box's shadow level 0 or 1
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/lights.h"

namespace {

constexpr int32_t kShadowColor = 0x00203040;

struct Mesh {
  const char* name;
  int32_t backf;  // the box culls its back faces: its flattened shadow covers the ground once
  int32_t bits;
  double level;
  int32_t color;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
};

Mesh Plane(const char* name, double x0, double x1, double y0, double y1, int32_t bits) {
  Mesh m{name, 1, bits, 0.75, 0x00A0A0A0, {}, {}};
  const int n = 8;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.v.emplace_back(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * j / n, 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      m.f.push_back(MeshFace{3, {a, b, d}});
      m.f.push_back(MeshFace{6, {a, d, c}});
    }
  return m;
}

Mesh Box(const Vector& c, double h, double level) {
  Mesh m{"Box", 0, 2, level, 0x004080C0, {}, {}};
  for (int i = 0; i < 8; ++i) m.v.push_back(c + Vector((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h));
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& s : q) {
    m.f.push_back(MeshFace{3, {s[0], s[1], s[2]}});
    m.f.push_back(MeshFace{6, {s[0], s[2], s[3]}});
  }
  return m;
}

struct Light {
  int32_t kind, shown;
  Vector pos;
};

int Scene(const char* path, const char* meshesPath, const std::string& which) {
  std::vector<Mesh> meshes;
  std::vector<Light> lights;
  const Vector box(0, -55, 5);
  const Light sun{1, 1, Vector(-40, 30, 100)};
  if (which == "catcher" || which == "level0" || which == "level1" || which == "hidden") {
    meshes.push_back(Plane("Ground", -30, 30, -80, -20, 1));
    meshes.push_back(Box(box, 3, which == "level0" ? 0.0 : which == "level1" ? 1.0 : 0.75));
    if (which == "hidden") lights = {{1, 0, sun.pos}, {0, 0, Vector(10, -40, 40)}};
    else lights = {sun};
  } else if (which == "ground") {
    meshes.push_back(Box(box, 3, 0.75));
    lights = {sun};
  } else if (which == "self") {
    meshes.push_back(Plane("Ground", -30, 30, -80, -20, 3));
    lights = {sun};
  } else if (which == "two") {
    meshes.push_back(Plane("Left", -30, 0, -80, -20, 1));
    meshes.push_back(Plane("Right", 0, 30, -80, -20, 1));
    meshes.push_back(Box(box, 3, 0.75));
    lights = {sun, {1, 1, Vector(40, 20, 100)}};
  } else {
    return 2;
  }
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  FILE* out = std::fopen(meshesPath, "wb");
  if (!out) return 1;
  for (const Mesh& m : meshes) {
    const int32_t r = zv::NewMesh(doc);
    doc.SetString(m.name, A_MESH, r, MESH_NAME);
    for (size_t i = 0; i < m.v.size(); ++i) zv::SetMeshVtx(doc, r, static_cast<int32_t>(i), m.v[i]);
    for (size_t i = 0; i < m.f.size(); ++i) zv::SetMeshFace(doc, r, static_cast<int32_t>(i), m.f[i]);
    zv::UpdateVtxs(doc, r);
    doc.SetInt(-1, A_MESH, r, MESH_PARENT);
    doc.SetInt(m.backf, A_MESH, r, MESH_BACKF);
    doc.SetInt(m.color, A_MESH, r, MESH_COLOR);
    doc.SetInt(m.bits, A_MESH, r, MESH_SHADOW);
    doc.SetDouble(m.level, A_MESH, r, MESH_SHADOWLEVEL);
    zv::SetMeshShown(doc, r, true);
    std::fprintf(out, "mesh %d %s %d %.17g %zu\n", r, m.name, m.bits, m.level, m.v.size());
    for (const Vector& p : m.v) std::fprintf(out, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
  }
  LiteAxs la(doc);
  for (const Light& l : lights) {
    const int32_t r = la.NewLight();
    doc.SetInt(l.kind, A_LITE, r, LITE_KIND);
    doc.SetInt(2, A_LITE, r, LITE_TIMODE);
    doc.SetVector(l.pos, A_LITE, r, LITE_POS);
    doc.SetInt(l.shown, A_LITE, r, LITE_SHOWN);
    doc.SetInt(1, A_LITE, r, LITE_SHADOWS);
    std::fprintf(out, "light %d %d %.17g %.17g %.17g\n", l.kind, l.shown, l.pos.x, l.pos.y, l.pos.z);
  }
  doc.SetInt(kShadowColor, A_SCENE, SCENE_SHADOWCOLOR);
  std::fprintf(out, "shadowcolor %d\n", kShadowColor);
  std::fclose(out);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: zvpershado scene PATH MESHES CASE\n");
  return 2;
}

// Native helper of the perspective mesh test, built against the engine library:
//   zvperspmesh scene PATH MESHES [SELECT]
// writes a scene without lights in front of the default free camera (at
// (0, -100, 10) looking along +Y): a turned "Lit box" (mesh 0, culled back
// faces), a "Glass box" at opacity 0.5 standing on a "Ground" plane whose
// centre is nearer the eye than the glass box (meshes 1 and 2), a magenta
// "Back box" behind the lit box with back faces shown (mesh 3) and a wavy
// "Dense" sheet of 200 978 triangles to the right (mesh 4), and below the lit
// box over the ground a red "Far glass" box at opacity 0.6 (mesh 5) partly
// behind a blue "Near glass" box at opacity 0.4 (mesh 6). With SELECT the
// lit box is selected. MESHES gets, per mesh, "mesh ROW NAME COLOUR OPACITY
// BACKF NV NF", NV lines "x y z" (world) and NF lines "flags a b c".
//   zvperspmesh sheet PATH N ARRAYS
// writes a scene holding one lit wavy sheet of N x N vertices with vertex
// normals, 2 (N - 1)^2 triangles, facing the default free camera; ARRAYS gets
// the binary arrays for the peer renderer: int32 N, then N*N float32 x y z,
// N*N float32 normals, 2 (N - 1)^2 x 3 uint32 indexes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/meshrow.h"
#include "scene/newscene.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

struct Mesh {
  const char* name;
  const char* tag;
  int32_t color;
  double opacity;
  int32_t backf;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
};

// A box of half sizes h turned by angles (radians, XYZ) about its centre c;
// each side split on a hidden diagonal, wound outward.
Mesh Box(const char* name, int32_t color, const Vector& h, const Vector& ang, const Vector& c) {
  Mesh m{name, "", color, 1.0, 0, {}, {}};
  Transform t;
  t.RotFromAnglesXYZ(ang);
  t.SetRow(3, c);
  for (int i = 0; i < 8; ++i)
    m.v.push_back(Vector((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z) * t);
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& s : q) {
    m.f.push_back(MeshFace{3, {s[0], s[1], s[2]}});
    m.f.push_back(MeshFace{6, {s[0], s[2], s[3]}});
  }
  return m;
}

int Scene(const char* path, const char* meshesPath, bool select) {
  constexpr double kDeg = std::numbers::pi / 180;
  std::vector<Mesh> meshes;
  meshes.push_back(Box("Lit box", 0x00C08040, Vector(8, 8, 8), Vector(20 * kDeg, 10 * kDeg, 35 * kDeg), Vector(-12, 0, 12)));
  meshes.back().tag = "lit";
  Mesh glass = Box("Glass box", 0x0030E0F0, Vector(3, 3, 3), Vector(0, 0, 15 * kDeg), Vector(14, -40, 3));
  glass.tag = "glass";
  glass.opacity = 0.5;
  meshes.push_back(glass);
  Mesh ground{"Ground", "ground", 0x00608060, 1.0, 1, {Vector(-40, -98, 0), Vector(40, -98, 0), Vector(40, 10, 0), Vector(-40, 10, 0)},
              {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}}};
  meshes.push_back(ground);
  Mesh back = Box("Back box", 0x00FF00FF, Vector(7, 7, 7), Vector(0, 0, 25 * kDeg), Vector(-3, 30, 20));
  back.tag = "back";
  back.backf = 1;
  meshes.push_back(back);
  Mesh dense{"Dense", "dense", 0x00A0A0A0, 1.0, 1, {}, {}};
  const int32_t n = 318;  // 317 x 317 cells, two triangles each
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const double x = 34 + 16.0 * j / (n - 1), z = 2 + 30.0 * i / (n - 1);
      dense.v.push_back(Vector(x, 35 + 1.5 * std::sin(x) * std::cos(z / 3), z));
    }
  for (int32_t i = 0; i + 1 < n; ++i)
    for (int32_t j = 0; j + 1 < n; ++j) {
      const int32_t a = i * n + j;
      dense.f.push_back(MeshFace{3, {a, a + 1, a + n + 1}});
      dense.f.push_back(MeshFace{6, {a, a + n + 1, a + n}});
    }
  meshes.push_back(dense);
  Mesh far = Box("Far glass", 0x002020F0, Vector(2.5, 2.5, 2.5), Vector(0, 0, 20 * kDeg), Vector(2.25, -55, 2.6));
  far.tag = "farglass";
  far.opacity = 0.6;
  meshes.push_back(far);
  Mesh nearer = Box("Near glass", 0x00F02020, Vector(1.5, 1.5, 1.5), Vector(0, 0, -25 * kDeg), Vector(2.24, -72, 5.8));
  nearer.tag = "nearglass";
  nearer.opacity = 0.4;
  meshes.push_back(nearer);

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
    doc.SetDouble(m.opacity, A_MESH, r, MESH_OPACITY);
    zv::SetMeshShown(doc, r, true);
    std::fprintf(out, "mesh %d %s %d %.17g %d %zu %zu\n", r, m.tag, m.color, m.opacity, m.backf, m.v.size(), m.f.size());
    for (const Vector& p : m.v) std::fprintf(out, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
    for (const MeshFace& e : m.f) std::fprintf(out, "%d %d %d %d\n", e.flg, e.v[0], e.v[1], e.v[2]);
    if (select && r == 0) zv::SelectMesh(doc, r, true);
  }
  std::fclose(out);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Sheet(const char* path, int32_t n, const char* arrays) {
  if (n < 2 || n > 4000) return 2;
  std::vector<float> pos, nor;
  std::vector<uint32_t> idx;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const double x = -30 + 60.0 * j / (n - 1), z = -15 + 50.0 * i / (n - 1);
      const double y = 2 * std::sin(x / 4) * std::cos(z / 5);
      // Normal of the surface y(x, z): (-dy/dx, 1, -dy/dz), turned to face -Y (the camera).
      const double dx = 0.5 * std::cos(x / 4) * std::cos(z / 5), dz = -0.4 * std::sin(x / 4) * std::sin(z / 5);
      const double l = std::sqrt(dx * dx + 1 + dz * dz);
      pos.insert(pos.end(), {float(x), float(y), float(z)});
      nor.insert(nor.end(), {float(dx / l), float(-1 / l), float(dz / l)});
    }
  for (int32_t i = 0; i + 1 < n; ++i)
    for (int32_t j = 0; j + 1 < n; ++j) {
      const uint32_t a = uint32_t(i * n + j);
      idx.insert(idx.end(), {a, a + uint32_t(n) + 1, a + 1, a, a + uint32_t(n), a + uint32_t(n) + 1});
    }
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  const int32_t r = zv::NewMesh(doc);
  doc.SetString("Sheet", A_MESH, r, MESH_NAME);
  for (int32_t v = 0; v < n * n; ++v) {
    zv::SetMeshVtx(doc, r, v, Vector(pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]));
    zv::SetMeshNormal(doc, r, v, Vector(nor[3 * v], nor[3 * v + 1], nor[3 * v + 2]));
  }
  for (size_t f = 0; f < idx.size() / 3; ++f)
    zv::SetMeshFace(doc, r, static_cast<int32_t>(f),
                    MeshFace{7, {int32_t(idx[3 * f]), int32_t(idx[3 * f + 1]), int32_t(idx[3 * f + 2])}});
  zv::UpdateVtxs(doc, r);
  doc.SetInt(-1, A_MESH, r, MESH_PARENT);
  doc.SetInt(1, A_MESH, r, MESH_BACKF);
  doc.SetInt(0x0080C0A0, A_MESH, r, MESH_COLOR);
  zv::SetMeshShown(doc, r, true);
  doc.AcceptUndo("setup");
  FILE* out = std::fopen(arrays, "wb");
  if (!out) return 1;
  std::fwrite(&n, 4, 1, out);
  std::fwrite(pos.data(), 4, pos.size(), out);
  std::fwrite(nor.data(), 4, nor.size(), out);
  std::fwrite(idx.data(), 4, idx.size(), out);
  std::fclose(out);
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3], argc == 5);
  if (argc == 5 && std::strcmp(argv[1], "sheet") == 0) return Sheet(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: zvperspmesh scene PATH MESHES [select] | zvperspmesh sheet PATH N ARRAYS\n");
  return 2;
}

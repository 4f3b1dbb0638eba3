// A scene for mesh tests: a new scene with factory preferences in a temporary
// user folder, locked-item complaints counted, the mesh hooks installed, and
// helpers for meshes, object poses and the bytes of the scene as saved.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "mesh/meshaxs.h"
#include "prefs/testkit.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/meshforms.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace meshtest {

class CountingDocHooks : public DocHooks {
 public:
  void ComplainLocked() override { ++complaints; }
  int32_t complaints = 0;
};

class MeshScene {
 public:
  MeshScene() {
    savedUser_ = UserFolder;
    UserFolder = dir.Path().c_str();
    ForgetMachineToken();
    prevDoc_ = SetDocHooks(&hooks);
    InstallMeshForms();
    int32_t cam = -1;
    NewScene(doc, &cam);
    camera = cam;
    doc.changed = 0;
  }
  ~MeshScene() {
    UninstallMeshForms();
    SetDocHooks(prevDoc_);
    ForgetMachineToken();
    UserFolder = savedUser_;
  }
  MeshScene(const MeshScene&) = delete;
  MeshScene& operator=(const MeshScene&) = delete;

  void Fill(const std::function<void()>& f) { Unrecorded(doc, f); }

  // A mesh of the given vertices and triangles, made without undo.
  int32_t AddMesh(const std::vector<Vector>& v, const std::vector<MeshFace>& f, const char* name = "Mesh") {
    int32_t m = -1;
    Fill([&] {
      m = zv::NewMesh(doc);
      doc.SetString(name, A_MESH, m, MESH_NAME);
      for (size_t i = 0; i < v.size(); ++i) zv::SetMeshVtx(doc, m, static_cast<int32_t>(i), v[i]);
      for (size_t i = 0; i < f.size(); ++i) zv::SetMeshFace(doc, m, static_cast<int32_t>(i), f[i]);
      zv::UpdateVtxs(doc, m);
    });
    return m;
  }
  int32_t AddMoving() {
    int32_t o = -1;
    Fill([&] {
      o = NewObject(doc, true);
      doc.SetInt(camera, A_OBJECT, o, OBJ_PARENT);
    });
    return o;
  }
  // Seed pose of object o at frame f: position and tilt, pan, roll (radians).
  void SetPose(int32_t o, int32_t f, const Vector& pos, const Vector& ang) {
    HexKey k{};
    k.x = pos.x, k.y = pos.y, k.z = pos.z;
    k.tilt = ang.x, k.pan = ang.y, k.roll = ang.z;
    k.valid = 2;
    Fill([&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHSEED, f); });
  }
  Transform Pose(int32_t o, int32_t f) {
    KeyedTransform k;
    GetObjTransform(doc, o, f, k, 2);
    return k.xf;
  }
  // The scene file's bytes as written now.
  std::string Bytes() {
    const std::string path = dir.File("bytes.zvj");
    WriteScene(doc, path.c_str());
    return ReadBytes(path);
  }

  TempDir dir;
  CountingDocHooks hooks;
  SceneDoc doc;
  int32_t camera = 0;

 private:
  ScopedPrefs prefs_;
  const char* savedUser_;
  DocHooks* prevDoc_ = nullptr;
};

// A transform with rows from angles (radians) in XYZ order and an origin.
inline Transform MakeXf(const Vector& ang, const Vector& origin) {
  Transform t;
  t.RotFromAnglesXYZ(ang);
  t.SetRow(3, origin);
  return t;
}

inline double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

// A 2 x 2 x 2 box centred at the origin, 8 vertices and 12 triangles.
inline void Box(std::vector<Vector>& v, std::vector<MeshFace>& f) {
  v.clear();
  for (int i = 0; i < 8; ++i) v.emplace_back(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
  const int q[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  f.clear();
  for (const auto& s : q) {
    f.push_back(MeshFace{3, {s[0], s[1], s[2]}});
    f.push_back(MeshFace{6, {s[0], s[2], s[3]}});
  }
}

// A height field of n x n cells over [-10, 10]^2 and a soup of random
// triangles above it.
inline void Terrain(int n, int soup, uint64_t seed, std::vector<Vector>& v, std::vector<MeshFace>& f) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  v.clear();
  f.clear();
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) v.emplace_back(-10 + 20.0 * i / n, -10 + 20.0 * j / n, u(rng));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      f.push_back(MeshFace{3, {a, b, d}});
      f.push_back(MeshFace{6, {a, d, c}});
    }
  for (int k = 0; k < soup; ++k) {
    const Vector c(8 * u(rng), 8 * u(rng), 4 + 3 * u(rng));
    const int base = static_cast<int>(v.size());
    for (int e = 0; e < 3; ++e) v.push_back(c + Vector(2 * u(rng), 2 * u(rng), u(rng)));
    f.push_back(MeshFace{7, {base, base + 1, base + 2}});
  }
}

struct Ray {
  Vector o, d;
};

// Rays from above the mesh's world box towards points below it; a few miss.
inline std::vector<Ray> Rays(int count, uint64_t seed, const Transform& W, const Vector& scale) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Ray> out;
  for (int i = 0; i < count; ++i) {
    const Vector from(11 * u(rng), 11 * u(rng), 20 + 5 * u(rng));
    const Vector to(11 * u(rng), 11 * u(rng), -5);
    const Vector a = CompMul(from, scale) * W, b = CompMul(to, scale) * W;
    out.push_back({a, (b - a) * (0.5 + 0.5 * std::fabs(u(rng)))});
  }
  return out;
}

// The mesh's vertices, and its faces as {flags, v0, v1, v2}.
inline std::vector<Vector> MeshVertices(const SceneDoc& doc, int32_t m) {
  std::vector<Vector> out;
  for (int32_t i = 0; i < zv::NMeshVtx(doc, m); ++i) out.push_back(zv::GetMeshVtx(doc, m, i));
  return out;
}
inline std::vector<std::array<int32_t, 4>> MeshFaces(const SceneDoc& doc, int32_t m) {
  std::vector<std::array<int32_t, 4>> out;
  for (int32_t i = 0; i < zv::NMeshFace(doc, m); ++i) {
    const MeshFace f = zv::GetMeshFace(doc, m, i);
    out.push_back({f.flg, f.v[0], f.v[1], f.v[2]});
  }
  return out;
}

}  // namespace meshtest

// A scene of meshes for the re-projection tests: meshes added from vertex
// and face lists, shown, with the mesh layer's hooks installed.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "scene/vssettings.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "support/meshforms.h"
#include "support/trkscene.h"

namespace rptest {

// Settings of a time mode from the source object to the viewing object.
inline VSSettings WarpSettings(const SceneDoc& doc, int32_t src, int32_t view, int32_t mode) {
  VSSettings s;
  s.Reset();
  s.sourceMode = mode;
  s.sourceCamera = doc.GetLongId(A_OBJECT, src, OBJ_RUID);
  s.viewCamera = doc.GetLongId(A_OBJECT, view, OBJ_RUID);
  return s;
}

struct MeshScene {
  explicit MeshScene(int32_t frames = 3) : ts(frames) { InstallMeshForms(); }
  ~MeshScene() { UninstallMeshForms(); }
  MeshScene(const MeshScene&) = delete;
  MeshScene& operator=(const MeshScene&) = delete;
  int32_t Add(const std::vector<Vector>& v, const std::vector<MeshFace>& f) {
    int32_t m = -1;
    ts.Fill([&] {
      m = zv::NewMesh(doc);
      for (size_t i = 0; i < v.size(); ++i) zv::SetMeshVtx(doc, m, int32_t(i), v[i]);
      for (size_t i = 0; i < f.size(); ++i) zv::SetMeshFace(doc, m, int32_t(i), f[i]);
      doc.SetInt(1, A_MESH, m, MESH_SHOW);
      zv::UpdateVtxs(doc, m);
    });
    return m;
  }
  TrkScene ts;
  SceneDoc& doc = ts.doc;
};

// A closed star-shaped blob: a latitude-longitude sphere with random radii,
// its positions held to float so that every reader sees the same values.
inline void Blob(std::mt19937& rng, const Vector& c, double r, int lat, int lon, std::vector<Vector>& v,
          std::vector<MeshFace>& f, bool ring = false) {
  std::uniform_real_distribution<double> jitter(0.75, 1.25);
  const double pi = 3.14159265358979323846;
  const int32_t base = int32_t(v.size());
  auto at = [&](int i, int j) { return base + i * lon + (j % lon); };
  for (int i = 0; i < lat; ++i)
    for (int j = 0; j < lon; ++j) {
      const double a = 2 * pi * j / lon, s = jitter(rng) * r;
      Vector p;
      if (ring) {  // a torus about the view axis: the hole faces the camera
        const double b = 2 * pi * i / lat, R = 3 * r;
        p = Vector((R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a), r * std::sin(b));
      } else {
        const double b = pi * (i + 0.5) / lat;
        p = Vector(s * std::sin(b) * std::cos(a), s * std::sin(b) * std::sin(a), s * std::cos(b));
      }
      const FVector q(p + c);
      v.push_back(Vector(q.x, q.y, q.z));
    }
  const int rows = ring ? lat : lat - 1;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < lon; ++j) {
      const int i1 = (i + 1) % lat;
      f.push_back(MeshFace{7, {at(i, j), at(i1, j), at(i1, j + 1)}});
      f.push_back(MeshFace{7, {at(i, j), at(i1, j + 1), at(i, j + 1)}});
    }
  if (!ring) {  // the two caps as fans around their first ring vertex, turned as the band
    for (int j = 1; j + 1 < lon; ++j) {
      f.push_back(MeshFace{7, {at(0, 0), at(0, j), at(0, j + 1)}});
      f.push_back(MeshFace{7, {at(lat - 1, 0), at(lat - 1, j + 1), at(lat - 1, j)}});
    }
  }
}

// The mesh's vertices as the contour edges see them: the mesh cache's
// positions through the mesh's world transform and toCamera, held to float.
inline std::vector<Vector> CameraVertices(SceneDoc& doc, int32_t m, const Transform& toCamera) {
  std::vector<Vector> out;
  GMCache* gc = GetMeshCache(doc, m, 0);
  if (!gc || !gc->Update(false)) return out;
  const Transform t = zv::GetMeshWTrans(doc, m, 0) * toCamera;
  for (int32_t i = 0; i < gc->vertexCount; ++i) {
    const int64_t k = 3 * int64_t(i);
    const Vector p = gc->posF ? Vector(gc->posF[k], gc->posF[k + 1], gc->posF[k + 2])
                              : Vector(gc->posD[k], gc->posD[k + 1], gc->posD[k + 2]);
    const FVector q(p * t);
    out.push_back(Vector(q.x, q.y, q.z));
  }
  return out;
}

}  // namespace rptest

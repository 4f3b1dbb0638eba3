// Generated meshes and trackers for the mesh and tracker export tests: a
// curved grid whose positions, normals and texture coordinates follow
// formulas, placed by a known transform, and the scene's own world values.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "exportkit.h"
#include "mesh/meshaxs.h"
#include "scenedb/rowattr.h"
#include "support/meshforms.h"
#include "tracking/trkaxs.h"

namespace exporttest {

// Grid of cols x rows vertices: vertex (i, j) = i + cols * j.
struct Grid {
  int cols = 4, rows = 3;
  int Count() const { return cols * rows; }
  static Vector Pos(int i, int j) { return Vector(0.5 * i - 0.7, 0.4 * j + 0.1, 0.05 * i * i - 0.08 * j + 0.3); }
  static Vector Nrm(int i, int j) {
    const Vector n(std::sin(0.3 * i + 0.1), std::cos(0.2 * j), 1.0 + 0.1 * i);
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return Vector(n.x / l, n.y / l, n.z / l);
  }
  static Point Uv(int i, int j) { return Point(0.11 + 0.23 * i, 0.07 + 0.29 * j); }
  // Two triangles a cell, (p00, p10, p11) and (p11, p01, p00), sharing a hidden diagonal.
  std::vector<MeshFace> Faces() const {
    std::vector<MeshFace> f;
    for (int j = 0; j + 1 < rows; ++j)
      for (int i = 0; i + 1 < cols; ++i) {
        const int p00 = i + cols * j, p10 = p00 + 1, p01 = p00 + cols, p11 = p01 + 1;
        MeshFace a, b;
        a.flg = 3, a.v[0] = p00, a.v[1] = p10, a.v[2] = p11;
        b.flg = 3, b.v[0] = p11, b.v[1] = p01, b.v[2] = p00;
        f.push_back(a), f.push_back(b);
      }
    return f;
  }
};

inline Transform MeshXf() {
  Transform t;
  const double a = 0.4, b = -0.3;
  t.SetRow(0, Vector(std::cos(a), std::sin(a), 0));
  t.SetRow(1, Vector(-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)));
  t.SetRow(2, Vector(std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b)));
  t.SetRow(3, Vector(1.5, -2.0, 0.75));
  return t;
}

// A grid mesh with normals and texture coordinates (each optional).
inline int32_t AddGrid(Scene& sc, const char* name, const Grid& g, bool normals, bool uvs, const Vector& scale,
                       int32_t parent = -1) {
  int32_t m = -1;
  sc.s.Edit([&] {
    SceneDoc& d = sc.doc;
    m = zv::NewMesh(d);
    d.SetString(name, A_MESH, m, MESH_NAME);
    for (int j = 0; j < g.rows; ++j)
      for (int i = 0; i < g.cols; ++i) {
        const int v = i + g.cols * j;
        zv::SetMeshVtx(d, m, v, Grid::Pos(i, j));
        if (normals) zv::SetMeshNormal(d, m, v, Grid::Nrm(i, j));
        if (uvs) zv::SetMeshTexCo(d, m, v, Grid::Uv(i, j));
      }
    const auto faces = g.Faces();
    for (size_t k = 0; k < faces.size(); ++k) zv::SetMeshFace(d, m, int32_t(k), faces[k]);
    zv::SetMeshScale(d, m, scale);
    zv::SetMeshTrans(d, m, MeshXf());
    if (parent >= 0) zv::SetMeshParent(d, m, parent);
  });
  return m;
}

// World position of grid vertex v (internal coordinates, no parent).
inline Vector GridWorld(const Grid& g, int v, const Vector& scale) {
  return CompMul(Grid::Pos(v % g.cols, v / g.cols), scale) * MeshXf();
}

// A solved tracker of object o at a fixed position (object coordinates).
inline int32_t AddTracker(Scene& sc, int32_t o, const char* name, const Vector& p, int32_t shown = 1) {
  int32_t t = -1;
  sc.s.Edit([&] {
    TrkAxs& trk = Trk(sc.doc);
    trk.CreateTrk(t, o);
    sc.doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    sc.doc.SetValue(DT_VEC, &p, sizeof p, A_TRACKER, t, TRACKER_SOLVE);
    sc.doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
    sc.doc.SetInt(shown, A_TRACKER, t, TRACKER_SHOWN);
  });
  return t;
}

// A stand-in moving-object writer: a null node named as the object with its
// transform, its trackers and its meshes.
inline void TestObjectWriter(FbxExportJob& job, int32_t o, zv::fbx::FbxNode* parent) {
  Str name;
  job.document->GetString(name, A_OBJECT, o, OBJ_NAME);
  zv::fbx::FbxNode* node = zv::fbx::FbxNode::Create(job.scene, name.Text());
  node->SetNodeAttribute(zv::fbx::FbxNull::Create(job.scene, name.Text()));
  FbxExportXformCurves(job, o, node);
  FbxExportTrackers(job, o, node, job.activeCamera);
  for (int32_t m = 0; m < int32_t(job.meshNodes.size()); ++m)
    if (job.document->GetInt(A_MESH, m, MESH_PARENT) == o) job.ExportMesh(m, node, job.activeCamera);
  parent->AddChild(node);
  job.objectNodes[size_t(o)] = node;
}
// The mesh forms of the scene hooks (mesh world transforms for the anamorphic warp).
struct MeshHooksScope {
  MeshHooksScope() { InstallMeshForms(); }
  ~MeshHooksScope() { UninstallMeshForms(); }
};
// A stand-in object writer for one scope; the program's own comes back after it.
struct ObjectWriterScope {
  decltype(FbxExportWriters::object) previous = FbxWriters().object;
  ObjectWriterScope() { FbxWriters().object = TestObjectWriter; }
  ~ObjectWriterScope() { FbxWriters().object = previous; }
};

}  // namespace exporttest

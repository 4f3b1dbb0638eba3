// A scene of meshes for the re-projection tests: meshes added from vertex
// and face lists, shown, with the mesh layer's hooks installed.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshhooks.h"
#include "scenedb/rowattr.h"
#include "support/trkscene.h"

namespace rptest {

struct MeshScene {
  explicit MeshScene(int32_t frames = 3) : ts(frames) { zv::InstallMeshHooks(); }
  ~MeshScene() { zv::UninstallMeshHooks(); }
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

}  // namespace rptest

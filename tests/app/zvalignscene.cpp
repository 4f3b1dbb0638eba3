// Native helper of the link-alignment test, built against the engine library:
// writes a scene with a mesh whose five vertices are linked to solved camera
// trackers placed by a known similarity (rotation of 90 degrees about Z,
// scale 2, then (1, 2, 3)), the mesh set as the edit mesh; or checks a saved
// scene: the mesh's world transform against that similarity and against
// Eigen's umeyama fit of the vertices onto the trackers.
//   zvalignscene write PATH
//   zvalignscene check PATH      prints "ok ..." or what differs; exit 0 when within 1e-9
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"

namespace {

const Vector kVerts[5] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 1, 1)};

Vector Target(const Vector& p) { return Vector(-2 * p.y + 1, 2 * p.x + 2, 2 * p.z + 3); }

int Write(const char* path) {
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  ++doc.suppress;
  const int32_t m = zv::NewMesh(doc);
  doc.SetString("Linked", A_MESH, m, MESH_NAME);
  for (int i = 0; i < 5; ++i) zv::SetMeshVtx(doc, m, i, kVerts[i]);
  zv::UpdateVtxs(doc, m);
  for (int i = 0; i < 5; ++i) {
    int32_t t = -1;
    Trk(doc).CreateTrk(t, camera);
    doc.SetVector(Target(kVerts[i]), A_TRACKER, t, TRACKER_SOLVE);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
    zv::SetMeshVLink(doc, m, i, t);
  }
  doc.SetInt(m, A_SCENE, SCENE_MEDIT);
  --doc.suppress;
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Check(const char* path) {
  SceneDoc doc;
  if (ReadScene(doc, path) != 1) {
    std::fprintf(stderr, "zvalignscene: cannot read %s\n", path);
    return 2;
  }
  if (zv::NMesh(doc) < 1) return 2;
  // Eigen's closed form from the mesh's own vertices (times its scale: the
  // fit moves the scaled mesh) onto the trackers' solved positions.
  Eigen::Matrix3Xd A(3, 5), B(3, 5);
  for (int i = 0; i < 5; ++i) {
    const Vector v = zv::GetMeshVtx(doc, 0, i);
    const Vector t = Target(kVerts[i]);
    A.col(i) << v.x, v.y, v.z;
    B.col(i) << t.x, t.y, t.z;
  }
  const Eigen::Matrix4d U = Eigen::umeyama(A, B, true);
  const Vector s = zv::GetMeshScale(doc, 0);
  double worst = 0;
  for (int i = 0; i < 5; ++i) {
    const Vector v = zv::GetMeshVtx(doc, 0, i);
    const Vector w = zv::GetMeshVtxWorld(doc, 0, i, 0);
    const Eigen::Vector4d u = U * Eigen::Vector4d(v.x, v.y, v.z, 1);
    const Vector formula = Target(kVerts[i]);
    worst = std::max(worst, (w - formula).Length());
    worst = std::max(worst, (w - Vector(u.x(), u.y(), u.z())).Length());
  }
  const double uscale = std::cbrt(U.block<3, 3>(0, 0).determinant());
  std::printf("%s misfit %.3g scale %.12g %.12g %.12g umeyama scale %.12g\n", worst < 1e-9 ? "ok" : "differs", worst,
              s.x, s.y, s.z, uscale);
  return worst < 1e-9 && std::fabs(s.x - uscale) < 1e-9 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
  std::fprintf(stderr, "usage: zvalignscene write|check PATH\n");
  return 2;
}

// Native helper of the viewport mesh test, built against the engine library:
//   zvvptmesh add IN OUT   reads the scene IN, adds the mesh "Plate": two
//       squares side by side in the world plane z = Z0 (six vertices, four
//       triangles wound counter-clockwise seen from +z, their diagonals not
//       shown) in 0x00C8A064, back faces hidden, vertex dots off; makes it
//       the mesh being edited with vertices 0 and 4 selected, big vertex
//       dots of 5 pixels; saves OUT and
//       prints "v X Y Z" for each vertex and "sel I" for each selected one.
#include <cstdio>
#include <cstring>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

int Add(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  // Inside the items' box seen from the top, clear of the items themselves.
  const double x[3] = {-4.5, -2.25, 0.0}, y[2] = {0.75, 4.25}, z0 = 0.5;
  const Vector v[6] = {{x[0], y[0], z0}, {x[1], y[0], z0}, {x[2], y[0], z0},
                       {x[0], y[1], z0}, {x[1], y[1], z0}, {x[2], y[1], z0}};
  const int32_t m = zv::NewMesh(doc);
  doc.SetString("Plate", A_MESH, m, MESH_NAME);
  for (int i = 0; i < 6; ++i) zv::SetMeshVtx(doc, m, i, v[i]);
  // Edge bits: 1 = i0-i1, 2 = i1-i2, 4 = i2-i0; the diagonal i0-i2 hidden.
  zv::SetMeshFace(doc, m, 0, MeshFace{3, {0, 1, 4}});
  zv::SetMeshFace(doc, m, 1, MeshFace{6, {0, 4, 3}});
  zv::SetMeshFace(doc, m, 2, MeshFace{3, {1, 2, 5}});
  zv::SetMeshFace(doc, m, 3, MeshFace{6, {1, 5, 4}});
  zv::UpdateVtxs(doc, m);
  doc.SetInt(-1, A_MESH, m, MESH_PARENT);
  doc.SetInt(0, A_MESH, m, MESH_BACKF);
  doc.SetInt(0, A_MESH, m, MESH_SHOWVTX);
  doc.SetInt(0x00C8A064, A_MESH, m, MESH_COLOR);
  zv::SetMeshShown(doc, m, true);
  const int32_t sel[2] = {0, 4};
  for (int32_t s : sel) zv::SelectMeshVtx(doc, m, s, true);
  doc.SetInt(m, A_SCENE, SCENE_MEDIT);
  // Big dots of 5 pixels: drawn with a pen 6 wide.
  doc.SetDouble(5.0, A_SCENE, SCENE_BIGVTXSIZ);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;
  for (const Vector& p : v) std::printf("v %.17g %.17g %.17g\n", p.x, p.y, p.z);
  for (int32_t s : sel) std::printf("sel %d\n", s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvvptmesh add IN OUT\n");
  return 2;
}

// Native helper of the camera-view mesh test, built against the engine library:
//   zvcammesh add IN OUT   reads the scene IN (a camera on a shot), gives the
//                          camera a 50-degree field of view on every frame and
//                          adds a cube of half size 1 turned 30 degrees about
//                          the camera's Y axis and 20 about its X axis, 6 units
//                          ahead, in green (0x0000FF00), its faces split into
//                          two triangles whose diagonal edge is hidden; saves
//                          it as OUT and prints "fov F", "aspect A" and one
//                          "v X Y Z" line per corner in camera space
//                          (looking down -Z, Y up).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

int Add(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  constexpr double kPi = std::numbers::pi;
  const double fov = 50.0 * kPi / 180.0;
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    const FOVKey k{fov, 1, 1};
    doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, camera, OBJ_FOVSEED, f);
  }
  KeyedTransform pose;
  GetObjTransform(doc, camera, 0, pose, 2);
  // The cube in camera space.
  const double a = 30.0 * kPi / 180.0, b = 20.0 * kPi / 180.0;
  Vector local[8], world[8];
  for (int i = 0; i < 8; ++i) {
    const double x = (i & 1) ? 1 : -1, y = (i & 2) ? 1 : -1, z = (i & 4) ? 1 : -1;
    // About Y, then about X, then 6 ahead.
    const double x1 = x * std::cos(a) + z * std::sin(a), z1 = -x * std::sin(a) + z * std::cos(a);
    const double y2 = y * std::cos(b) - z1 * std::sin(b), z2 = y * std::sin(b) + z1 * std::cos(b);
    local[i] = Vector(x1, y2, z2 - 6.0);
    world[i] = local[i] * pose.xf;
  }
  const int32_t m = zv::NewMesh(doc);
  doc.SetString("Cube", A_MESH, m, MESH_NAME);
  for (int i = 0; i < 8; ++i) zv::SetMeshVtx(doc, m, i, world[i]);
  // Each side a, b, c, d in order round it: (a b c) and (a c d), the diagonal a-c hidden.
  const int32_t sides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  int32_t f = 0;
  for (const auto& s : sides) {
    zv::SetMeshFace(doc, m, f++, MeshFace{3, {s[0], s[1], s[2]}});
    zv::SetMeshFace(doc, m, f++, MeshFace{6, {s[0], s[2], s[3]}});
  }
  zv::UpdateVtxs(doc, m);
  doc.SetInt(-1, A_MESH, m, MESH_PARENT);
  doc.SetInt(1, A_MESH, m, MESH_BACKF);
  doc.SetInt(0x0000FF00, A_MESH, m, MESH_COLOR);
  zv::SetMeshShown(doc, m, true);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;
  const double aspect = doc.GetSafeType(A_SHOT, shot, SHOT_ASPECT) == DT_DBL ? doc.GetDouble(A_SHOT, shot, SHOT_ASPECT) : 0;
  std::printf("fov %.17g\naspect %.17g\n", fov, aspect);
  for (const Vector& v : local) std::printf("v %.17g %.17g %.17g\n", v.x, v.y, v.z);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvcammesh add IN OUT\n");
  return 2;
}

// Native helper of the GDI mesh painter test, built against the engine library:
//   zvmeshdraw add IN OUT [back]   reads the scene IN (a camera on a shot), gives the
//                           camera a 50-degree field of view, adds a cube of
//                           half size 1 turned about the camera's Y and X axes
//                           6 units ahead in 0x00C8A064 (back faces hidden),
//                           a square to its left whose front turns away from
//                           the camera in 0x0000C0FF (its back faces drawn
//                           with "back"), an enabled directional
//                           light, an enabled point light and a disabled one;
//                           saves OUT and prints "fov F", "aspect A", the
//                           corners ("c X Y Z" cube, "s X Y Z" square, in
//                           camera space, looking down -Z, Y up) and the
//                           enabled lights in camera space ("dir X Y Z" or
//                           "point X Y Z").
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

void Light(SceneDoc& doc, int32_t kind, const Vector& p, int32_t shown) {
  if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
  const int32_t i = doc.GetCount(A_LITE);
  doc.MakeNode(A_LITE, i);
  doc.SetInt(kind, A_LITE, i, LITE_KIND);
  doc.SetVector(p, A_LITE, i, LITE_POS);
  doc.SetInt(0xFFFFFF, A_LITE, i, LITE_COLOR);
  doc.SetInt(shown, A_LITE, i, LITE_SHOWN);
  doc.SetInt(1, A_LITE, i, LITE_EXPORTABLE);
  for (int32_t a = LITE_ILLUMR; a <= LITE_ILLUMB; ++a) doc.SetInt(0, A_LITE, i, a);
  doc.SetLongId(0, A_LITE, i, LITE_ILLUMSHOT);
  doc.SetInt(1, A_LITE, i, LITE_SHADOWS);
}

int32_t Mesh(SceneDoc& doc, const char* name, const Vector* world, int32_t n, const int32_t (*sides)[4], int32_t ns,
             int32_t color) {
  const int32_t m = zv::NewMesh(doc);
  doc.SetString(name, A_MESH, m, MESH_NAME);
  for (int i = 0; i < n; ++i) zv::SetMeshVtx(doc, m, i, world[i]);
  int32_t f = 0;
  for (int k = 0; k < ns; ++k) {
    const int32_t* s = sides[k];
    zv::SetMeshFace(doc, m, f++, MeshFace{3, {s[0], s[1], s[2]}});
    zv::SetMeshFace(doc, m, f++, MeshFace{6, {s[0], s[2], s[3]}});
  }
  zv::UpdateVtxs(doc, m);
  doc.SetInt(-1, A_MESH, m, MESH_PARENT);
  doc.SetInt(0, A_MESH, m, MESH_BACKF);
  doc.SetInt(color, A_MESH, m, MESH_COLOR);
  zv::SetMeshShown(doc, m, true);
  return m;
}

int Add(const char* in, const char* out, bool backShown) {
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
  const double a = 35.0 * kPi / 180.0, b = 25.0 * kPi / 180.0;
  Vector cube[8], cw[8];
  for (int i = 0; i < 8; ++i) {
    const double x = (i & 1) ? 1 : -1, y = (i & 2) ? 1 : -1, z = (i & 4) ? 1 : -1;
    const double x1 = x * std::cos(a) + z * std::sin(a), z1 = -x * std::sin(a) + z * std::cos(a);
    const double y2 = y * std::cos(b) - z1 * std::sin(b), z2 = y * std::sin(b) + z1 * std::cos(b);
    cube[i] = Vector(x1 + 0.6, y2, z2 - 6.0);
    cw[i] = cube[i] * pose.xf;
  }
  // Counter-clockwise seen from outside the cube.
  const int32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  Mesh(doc, "Cube", cw, 8, sides, 6, 0x00C8A064);
  // The square: wound clockwise as the camera sees it, so its front faces away.
  Vector sq[4] = {{-2.6, -0.5, -6}, {-2.6, 0.5, -6}, {-1.6, 0.5, -6}, {-1.6, -0.5, -6}}, sw[4];
  for (int i = 0; i < 4; ++i) sw[i] = sq[i] * pose.xf;
  const int32_t one[1][4] = {{0, 1, 2, 3}};
  const int32_t square = Mesh(doc, "Square", sw, 4, one, 1, 0x0000C0FF);
  doc.SetInt(backShown ? 1 : 0, A_MESH, square, MESH_BACKF);
  // Lights in camera space, stored in the world.
  const Vector dirCam(0.3, 0.8, 0.5), pointCam(-4, 1, 1), offCam(0, -5, -3);
  Light(doc, 1, RotateVector(dirCam, pose.xf), 1);
  Light(doc, 0, pointCam * pose.xf, 1);
  Light(doc, 0, offCam * pose.xf, 0);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;
  const double aspect = doc.GetSafeType(A_SHOT, shot, SHOT_ASPECT) == DT_DBL ? doc.GetDouble(A_SHOT, shot, SHOT_ASPECT) : 0;
  std::printf("fov %.17g\naspect %.17g\n", fov, aspect);
  for (const Vector& v : cube) std::printf("c %.17g %.17g %.17g\n", v.x, v.y, v.z);
  for (const Vector& v : sq) std::printf("s %.17g %.17g %.17g\n", v.x, v.y, v.z);
  std::printf("dir %.17g %.17g %.17g\npoint %.17g %.17g %.17g\n", dirCam.x, dirCam.y, dirCam.z, pointCam.x, pointCam.y,
              pointCam.z);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "add") == 0)
    return Add(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "back") == 0);
  std::fprintf(stderr, "usage: zvmeshdraw add IN OUT [back]\n");
  return 2;
}

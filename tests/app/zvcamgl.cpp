// Native helper of the OpenGL camera view test and benchmark, built against
// the engine library:
//   zvcamgl meshes IN OUT   reads the scene IN (a camera on a shot), gives the
//                           camera a 50-degree field of view on every frame and
//                           adds an opaque green box (half size 1, 8 ahead,
//                           turned 30 degrees about Y) and, 5 ahead, a red
//                           plane at opacity 0.5 facing the camera over the
//                           right half of the view (camera-space x 0 to 4, y
//                           -2 to 2); saves it as OUT
//   zvcamgl many IN OUT N   adds N supervised trackers on a grid, valid on
//                           every frame, every seventh selected; saves OUT
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kPi = std::numbers::pi;

int32_t AddMesh(SceneDoc& doc, const char* name, const Vector* world, int32_t nv, const int32_t (*tri)[3],
                int32_t nf, int32_t colour, double opacity) {
  const int32_t m = zv::NewMesh(doc);
  doc.SetString(name, A_MESH, m, MESH_NAME);
  for (int32_t i = 0; i < nv; ++i) zv::SetMeshVtx(doc, m, i, world[i]);
  for (int32_t f = 0; f < nf; ++f) zv::SetMeshFace(doc, m, f, MeshFace{7, {tri[f][0], tri[f][1], tri[f][2]}});
  zv::UpdateVtxs(doc, m);
  doc.SetInt(-1, A_MESH, m, MESH_PARENT);
  doc.SetInt(1, A_MESH, m, MESH_BACKF);
  doc.SetInt(colour, A_MESH, m, MESH_COLOR);
  doc.SetDouble(opacity, A_MESH, m, MESH_OPACITY);
  zv::SetMeshShown(doc, m, true);
  return m;
}

int Meshes(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    const FOVKey k{50.0 * kPi / 180.0, 1, 1};
    doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, camera, OBJ_FOVSEED, f);
  }
  KeyedTransform pose;
  GetObjTransform(doc, camera, 0, pose, 2);
  const double a = 30.0 * kPi / 180.0;
  Vector box[8];
  for (int i = 0; i < 8; ++i) {
    const double x = (i & 1) ? 1 : -1, y = (i & 2) ? 1 : -1, z = (i & 4) ? 1 : -1;
    box[i] = Vector(x * std::cos(a) + z * std::sin(a), y, -x * std::sin(a) + z * std::cos(a) - 8.0) * pose.xf;
  }
  const int32_t sides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  int32_t tris[12][3];
  for (int s = 0; s < 6; ++s) {
    tris[2 * s][0] = sides[s][0], tris[2 * s][1] = sides[s][1], tris[2 * s][2] = sides[s][2];
    tris[2 * s + 1][0] = sides[s][0], tris[2 * s + 1][1] = sides[s][2], tris[2 * s + 1][2] = sides[s][3];
  }
  AddMesh(doc, "Box", box, 8, tris, 12, 0x0000FF00, 1.0);
  const Vector plane[4] = {Vector(0, -2, -5) * pose.xf, Vector(4, -2, -5) * pose.xf, Vector(4, 2, -5) * pose.xf,
                           Vector(0, 2, -5) * pose.xf};
  const int32_t ptris[2][3] = {{0, 1, 2}, {0, 2, 3}};
  AddMesh(doc, "Plane", plane, 4, ptris, 2, 0x000000FF, 0.5);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Many(const char* in, const char* out, int32_t n) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  const int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(double(n))));
  for (int32_t i = 0; i < n; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    char name[32];
    std::snprintf(name, sizeof name, "T%d", i);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(0x818283, A_TRACKER, t, TRACKER_COLOR);
    axs.SetTrkEnabled(t, 0, true);
    const double u = -0.95 + 1.9 * (i % side) / side, v = -0.95 + 1.9 * (i / side) / side;
    for (int32_t f = 0; f < frames; ++f)
      axs.SetTrkFrame(t, f, TRK_VALID | (f == 0 ? TRK_KEY : 0u), Point(u + 0.001 * f, v), 1.0, true);
    axs.SetTrkSizeUV(t, 0, Point(0.01, 0.01));
    doc.SetInt(i % 7 == 0 ? 1 : 0, A_TRACKER, t, TRACKER_ISSEL);
    doc.SetInt(i % 2, A_TRACKER, t, TRACKER_DONE);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "meshes") == 0) return Meshes(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "many") == 0) return Many(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: zvcamgl meshes IN OUT | zvcamgl many IN OUT N\n");
  return 2;
}

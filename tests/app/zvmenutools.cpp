// Native helper of the menu-tools test, built against the engine library:
// turns a scene saved on an image sequence into a small solved shot. The
// camera slides along x at 20 units from a field of points (30 on the ground,
// 10 on a wall behind) and pans slightly; its path and field of view are its
// solve, the trackers are tracked where the points project and solved at
// them. A moving object holds trackers named as five of the camera's, and a
// shown 40 x 40 ground plane mesh lies at z = 0.
//   zvmenutools IN.zvj OUT.zvj   (prints the tracker count)
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "commands/menucmd.h"
#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "scene/actobj.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"

namespace {

constexpr double kFov = 50.0 * M_PI / 180.0;

// The camera at frame f: at (x, -20, 3) looking along +y, panned a little.
Transform CameraAt(int32_t f, int32_t frames) {
  const double x = -3 + 6.0 * f / std::max(1, frames - 1), pan = 0.04 * (f - frames / 2) / frames;
  Transform t;
  const double c = std::cos(pan), s = std::sin(pan);
  t.SetRow(0, Vector(c, s, 0));    // right
  t.SetRow(1, Vector(0, 0, 1));    // up
  t.SetRow(2, Vector(s, -c, 0));   // backwards: it looks along (-s, c, 0)
  t.SetRow(3, Vector(x, -20, 3));
  return t;
}

bool Project(const Transform& cam, const Vector& p, double aspect, Point& uv) {
  const Vector d(p.x - cam.m[3][0], p.y - cam.m[3][1], p.z - cam.m[3][2]);
  auto dot = [&](int r) { return d.x * cam.m[r][0] + d.y * cam.m[r][1] + d.z * cam.m[r][2]; };
  const double x = dot(0), y = dot(1), z = dot(2);
  if (z >= -0.5) return false;
  const double k = std::tan(kFov / 2);
  uv = Point(x / -z / k, -(y / -z) * aspect / k);
  return std::fabs(uv.x) < 0.98 && std::fabs(uv.y) < 0.98;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zvmenutools IN.zvj OUT.zvj\n");
    return 2;
  }
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  doc.Teardown();
  if (ReadScene(doc, argv[1]) != 1) {
    std::fprintf(stderr, "zvmenutools: cannot read %s\n", argv[1]);
    return 1;
  }
  RefreshActiveObject(doc);
  const int32_t cam = doc.activeObject, shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) - doc.GetInt(A_SHOT, shot, SHOT_START) + 1;
  const double aspect = doc.GetSafeType(A_SHOT, shot, SHOT_ASPECT) == DT_DBL ? doc.GetDouble(A_SHOT, shot, SHOT_ASPECT)
                                                                              : 16.0 / 9.0;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(0, 1);
  TrkAxs& axs = Trk(doc);
  int32_t count = 0;
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    SetObjSolvedTransform(doc, cam, f, CameraAt(f, frames), 1, 0);
    SetObjFovHist(doc, cam, f, kFov, 1);
  }
  for (int32_t i = 0; i < 40; ++i) {
    const Vector p = i < 30 ? Vector(-9 + 18 * U(rng), -6 + 12 * U(rng), 0) : Vector(-9 + 18 * U(rng), 8, 0.5 + 5 * U(rng));
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    char name[16];
    std::snprintf(name, sizeof name, "P%02d", i + 1);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) {
      Point uv;
      if (Project(CameraAt(f, frames), p, aspect, uv)) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv, 0.95, true);
    }
    axs.SetTrkSolved(t, p, 1);
    ++count;
  }
  doc.AcceptUndo("menu tools scene");
  const int32_t moving = AddMovingObject(doc, false);  // its own step
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  for (int32_t i = 0; i < 5; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, moving);
    char name[16];
    std::snprintf(name, sizeof name, "P%02d", i + 1);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
  }
  const int32_t mesh = zv::NewMesh(doc);
  zv::RegenerateMesh(doc, mesh, zv::PRIM_PLANE, true);
  zv::SetMeshScale(doc, mesh, Vector(40, 40, 40));
  zv::SetMeshShown(doc, mesh, true);
  doc.AcceptUndo("menu tools scene");
  if (WriteScene(doc, argv[2]) != 1) {
    std::fprintf(stderr, "zvmenutools: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%d\n", count);
  return 0;
}

// Native helper of the menu-tools test, built against the engine library:
// turns a scene saved on an image sequence into a small solved shot. The
// camera slides along x at 20 units from a field of points (30 on the ground,
// 10 on a wall behind) and pans slightly; its path and field of view are its
// solve, the trackers are tracked where the points project and solved at
// them; three on the ground (P26 to P28) jump off their point half-way. A
// moving object holds trackers named as five of the camera's, and a shown
// 40 x 40 ground plane mesh lies at z = 0. Then prints the rows the test
// checks: trackers (object, link, seed, selection, position at frame 0),
// objects (camera, render camera, shot), how many ground trackers have seeds
// on their points, and how far a render camera's path is from the solve.
//   zvmenutools make IN.zvj OUT.zvj   (prints the tracker count)
//   zvmenutools rows SCENE.zvj
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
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

// The points, in tracker order.
std::vector<Vector> Points() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(0, 1);
  std::vector<Vector> out;
  for (int32_t i = 0; i < 40; ++i) {
    const double x = -9 + 18 * U(rng), b = U(rng);
    out.push_back(i < 30 ? Vector(x, -6 + 12 * b, 0) : Vector(x, 8, 0.5 + 5 * b));
  }
  return out;
}

std::string Name(SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  if (row < 0 || doc.GetSafeType(table, row, attr) != DT_STR) return "-";
  Str s;
  doc.GetString(s, table, row, attr);
  return s.Text();
}

int Rows(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<Vector> pts = Points();
  int32_t onMesh = 0;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    const int32_t o = axs.GetTrkObj(t), link = doc.GetInt(A_TRACKER, t, TRACKER_LINK);
    Vector seed;
    doc.GetValue(DT_VEC, &seed, 24, A_TRACKER, t, TRACKER_SEED);
    Point uv;
    double fom = 0;
    const bool at0 = (axs.GetTrkFrame(t, 0, uv, fom, false) & TRK_VALID) != 0;
    const std::string name = Name(doc, A_TRACKER, t, TRACKER_NAME);
    std::printf("tracker %s obj=%s link=%s isseed=%d seed=%.4f,%.4f,%.4f sel=%d key0=", name.c_str(),
                Name(doc, A_OBJECT, o, OBJ_NAME).c_str(), Name(doc, A_TRACKER, link, TRACKER_NAME).c_str(),
                doc.GetInt(A_TRACKER, t, TRACKER_ISSEED), seed.x, seed.y, seed.z, axs.IsTrkSelected(t) ? 1 : 0);
    if (at0)
      std::printf("%.4f,%.4f\n", uv.x, uv.y);
    else
      std::printf("-\n");
    int n = 0;
    if (o == 0 && std::sscanf(name.c_str(), "P%d", &n) == 1 && n >= 1 && n <= 30 &&
        doc.GetInt(A_TRACKER, t, TRACKER_ISSEED) == 1) {
      const Vector& p = pts[static_cast<size_t>(n - 1)];
      if (std::fabs(seed.x - p.x) < 1e-3 && std::fabs(seed.y - p.y) < 1e-3 && std::fabs(seed.z - p.z) < 1e-3) ++onMesh;
    }
  }
  const int32_t frames = doc.GetInt(A_SHOT, 0, SHOT_END) - doc.GetInt(A_SHOT, 0, SHOT_START) + 1;
  for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) {
    const int32_t s = doc.GetInt(A_OBJECT, o, OBJ_SHOT);
    std::printf("object %s camera=%d render=%d shot=%s\n", Name(doc, A_OBJECT, o, OBJ_NAME).c_str(), IsCamera(doc, o) ? 1 : 0,
                IsRenderCamera(doc, o) ? 1 : 0, Name(doc, A_SHOT, s, SHOT_NAME).c_str());
    if (!IsRenderCamera(doc, o)) continue;
    double worst = 0;
    for (int32_t f = 0; f < frames; ++f) {
      Transform want, got;
      GetObjSolvedTransform(doc, 0, f, want);
      GetObjSeedTransform(doc, o, f, got);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(want.m[r][c] - got.m[r][c]));
    }
    std::printf("render-path %s %d frames, largest difference %.6f\n", Name(doc, A_OBJECT, o, OBJ_NAME).c_str(), frames,
                worst);
  }
  std::printf("ground trackers on their points: %d\n", onMesh);
  return 0;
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
  const bool make = argc == 4 && std::strcmp(argv[1], "make") == 0;
  if (!make && !(argc == 3 && std::strcmp(argv[1], "rows") == 0)) {
    std::fprintf(stderr, "usage: zvmenutools make IN.zvj OUT.zvj | rows SCENE.zvj\n");
    return 2;
  }
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  doc.Teardown();
  if (ReadScene(doc, argv[2]) != 1) {
    std::fprintf(stderr, "zvmenutools: cannot read %s\n", argv[2]);
    return 1;
  }
  RefreshActiveObject(doc);
  if (!make) return Rows(doc);
  const int32_t cam = doc.activeObject, shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) - doc.GetInt(A_SHOT, shot, SHOT_START) + 1;
  const double aspect = doc.GetSafeType(A_SHOT, shot, SHOT_ASPECT) == DT_DBL ? doc.GetDouble(A_SHOT, shot, SHOT_ASPECT)
                                                                              : 16.0 / 9.0;
  const std::vector<Vector> pts = Points();
  TrkAxs& axs = Trk(doc);
  int32_t count = 0;
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    SetObjSolvedTransform(doc, cam, f, CameraAt(f, frames), 1, 0);
    SetObjFovHist(doc, cam, f, kFov, 1);
  }
  for (int32_t i = 0; i < 40; ++i) {
    const Vector& p = pts[static_cast<size_t>(i)];
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    char name[16];
    std::snprintf(name, sizeof name, "P%02d", i + 1);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) {
      Point uv;
      if (!Project(CameraAt(f, frames), p, aspect, uv)) continue;
      if (i >= 25 && i < 28 && f >= frames / 2) uv.y += 0.1;
      axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv, 0.95, true);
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
  if (WriteScene(doc, argv[3]) != 1) {
    std::fprintf(stderr, "zvmenutools: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%d\n", count);
  return 0;
}

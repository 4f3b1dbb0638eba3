// Native helper of the solver panel test, built against the engine library.
//   zvsolverpanel make PATH FRAMES   a scene of one camera on a shot of that many
//                                    frames, on a tripod, with two far trackers
//   zvsolverpanel tracked PATH FRAMES a camera sliding past 40 tracked points
//   zvsolverpanel colors             the factory colours 0, 88, 89, 93 and 94
//   zvsolverpanel read PATH          prints "name value" lines of the camera's
//                                    solver values, lock words and filter settings
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objaxs.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

int Make(const char* path, int32_t frames) {
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  ++doc.suppress;
  doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
  doc.SetInt(2, A_OBJECT, camera, OBJ_SOLVEMD);
  SetActiveObject(doc, camera);
  for (int k = 0; k < 2; ++k) {
    int32_t t = -1;
    Trk(doc).CreateTrk(t, camera);
    Trk(doc).SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) Trk(doc).SetTrkFrame(t, f, TRK_VALID, Point(0.1 * k, 0.2), 0, true);
    doc.SetInt(1, A_TRACKER, t, TRACKER_WANTFAR);
  }
  --doc.suppress;
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

double Num(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2) {
  switch (db.GetSafeType(a0, a1, a2)) {
    case DT_INT: return db.GetInt(a0, a1, a2);
    case DT_DBL: return db.GetDouble(a0, a1, a2);
    default: return 0;
  }
}

int Read(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t o = 0;
  struct Row {
    const char* name;
    int32_t attr;
  } rows[] = {{"solvemd", OBJ_SOLVEMD},   {"effort", OBJ_EFFORT},       {"startf", OBJ_STARTF},
              {"endf", OBJ_ENDF},         {"autobeg", OBJ_AUTOBEG},     {"wldsz", OBJ_WLDSZ},
              {"filtctl", OBJ_FILTCTL},   {"pntjiggle", OBJ_PNTJIGGLE}, {"scnerr", OBJ_SCNERR},
              {"independent", OBJ_INDEPENDENT}};
  for (const Row& r : rows) std::printf("%s %.12g\n", r.name, Num(doc, A_OBJECT, o, r.attr));
  std::printf("framestep %.12g\n", Num(doc, A_SHOT, 0, SHOT_FRAMESTEP));
  std::printf("constrain %.12g\n", Num(doc, A_SCENE, SCENE_CONSTRAIN, -1));
  for (int32_t t = 0; t < 2; ++t) std::printf("far%d %.12g\n", t, Num(doc, A_TRACKER, t, TRACKER_WANTFAR));
  const int32_t frames = doc.GetInt(A_SHOT, 0, SHOT_FRAMECNT);
  std::printf("locks");
  for (int32_t f = 0; f < frames; ++f) std::printf(" %x", GetObjAxisLockAt(doc, o, f));
  std::printf("\n");
  std::printf("filtfrq %d\n", doc.GetSafeCount(A_OBJECT, o, OBJ_FILTFRQ));
  return 0;
}

// A camera sliding sideways past 40 points, seen through a 45-degree lens on a
// square image: every point's projection, with a little noise, as a tracked
// record on every frame.
int Tracked(const char* path, int32_t frames) {
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  ++doc.suppress;
  doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
  doc.SetDouble(1.0, A_SHOT, 0, SHOT_ASPECT);
  SetActiveObject(doc, camera);
  const double focal = 1.0 / std::tan(M_PI / 8);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int k = 0; k < 40; ++k) {
    const double X = 12 + 24 * (next() - 0.5), Y = 18 * (next() - 0.5), Z = 40 + 25 * next();
    int32_t t = -1;
    Trk(doc).CreateTrk(t, camera);
    Trk(doc).SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) {
      const double cx = f * 1.0;  // the camera's sideways slide
      // A little noise, so the solve's error is not zero.
      const double u = focal * (X - cx) / Z + 0.002 * (next() - 0.5), v = focal * Y / Z + 0.002 * (next() - 0.5);
      Trk(doc).SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(u, v), 0.9, true);
    }
  }
  --doc.suppress;
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

// The factory colours the panels use, as "cN RRGGBB".
int Colors() {
  for (int32_t i : {0, 88, 89, 93, 94}) {
    const PrefColorDef* d = FindPrefColorDef(i);
    if (!d) return 1;
    std::printf("c%d %02X%02X%02X\n", i, ColorRed(d->color), ColorGreen(d->color), ColorBlue(d->color));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "colors") == 0) return Colors();
  if (argc == 4 && std::strcmp(argv[1], "tracked") == 0) return Tracked(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: zvsolverpanel make PATH FRAMES | zvsolverpanel read PATH\n");
  return 2;
}

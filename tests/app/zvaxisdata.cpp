// Native helper of the constrained points view test, built against the
// engine library:
//   zvaxisdata scene PATH   a new scene whose camera has trackers Tracker1 to
//                           Tracker6 and Tracker10, each locked in X at a seed
//                           of 0 and solved off it (errors below), Tracker4
//                           zero-weighted, Tracker1 selected, and Tracker7
//                           without constraints
//   zvaxisdata read PATH    prints "sel" and "peg" lines: the selected and the
//                           pegged trackers of a saved scene, in list order
#include <cstdio>
#include <cstring>
#include <string>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"

namespace {

struct Row {
  const char* name;
  double error;  // solved X off the seed
  int32_t lock;
  int32_t zwt, selected;
};
const Row kRows[] = {
    {"Tracker1", 0.1, 1, 0, 1}, {"Tracker2", 0.7, 1, 0, 0}, {"Tracker3", 0.3, 1, 0, 0},
    {"Tracker4", 0.5, 1, 1, 0}, {"Tracker5", 0.2, 1, 0, 0}, {"Tracker6", 0.6, 1, 0, 0},
    {"Tracker10", 0.4, 1, 0, 0}, {"Tracker7", 0.0, 0, 0, 0},
};

int Scene(const char* path) {
  static PrepShotHooks shotHooks;  // new shots as the program makes them
  SetShotHooks(&shotHooks);
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  doc.BeginUndo();
  SetActiveObject(doc, camera);
  const int32_t none = -1;
  doc.MakeList(DT_INT, &none, 4, A_OBJECT, camera, OBJ_TRACKERS);
  int32_t t = 0;
  for (const Row& r : kRows) {
    int32_t made = 0;
    Trk(doc).CreateTrk(made, camera);  // every list a tracker has, as the program makes them
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(camera, A_TRACKER, t, TRACKER_OBJ);
    doc.SetInt(r.selected, A_TRACKER, t, TRACKER_ISSEL);
    doc.SetInt(r.lock, A_TRACKER, t, TRACKER_AXLOCK);
    doc.SetInt(r.zwt, A_TRACKER, t, TRACKER_ISZWT);
    doc.SetVector(Vector(0, 0, 5), A_TRACKER, t, TRACKER_SEED);
    doc.SetVector(Vector(r.error, 1, 5), A_TRACKER, t, TRACKER_SOLVE);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
    doc.SetInt(t, A_OBJECT, camera, OBJ_TRACKERS, t);
    ++t;
  }
  doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);  // no current item
  doc.SetInt(-1, A_SCENE, SCENE_SELECTEDTHING);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Read(const char* path) {
  SceneDb db;
  if (!ReadScene(db, path)) return 2;
  std::string sel = "sel", peg = "peg";
  const int32_t n = db.GetSafeType(A_TRACKER) == DT_NOD ? db.GetCount(A_TRACKER) : 0;
  for (int32_t t = 0; t < n; ++t) {
    if (db.GetSafeType(A_TRACKER, t, TRACKER_NAME) != DT_STR) continue;
    Str name;
    db.GetString(name, A_TRACKER, t, TRACKER_NAME);
    auto flag = [&](int32_t attr) {
      return db.GetSafeType(A_TRACKER, t, attr) == DT_INT ? db.GetInt(A_TRACKER, t, attr) : 0;
    };
    if (flag(TRACKER_ISSEL)) sel += std::string(" ") + name.Text();
    if (flag(TRACKER_AXLOCK) & 0x10) peg += std::string(" ") + name.Text();
  }
  std::printf("%s\n%s\n", sel.c_str(), peg.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2]);
  std::fprintf(stderr, "usage: zvaxisdata scene PATH | zvaxisdata read PATH\n");
  return 2;
}

// Native helper of the strips test, built against the engine library:
//   zvstripdata prefs USERFOLDER ID VALUE   the user folder's preference file with
//                                            one integer preference changed
//   zvstripdata scene PATH                   a new scene with trackers Tracker2,
//                                            Tracker10 and Tracker1 (all selected) on
//                                            the camera, a moving object and a mesh
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/folders.h"
#include "prefs/prefs.h"
#include "scene/newshot.h"
#include "scene/shotprep.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "mesh/meshaxs.h"
#include "tracking/trkaxs.h"

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "prefs") == 0) {
    UserFolder = argv[2];
    LoadPrefsFile();
    SetPrefInt(std::atoi(argv[3]), std::atoi(argv[4]));
    return SavePrefsFile() ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "scene") == 0) {
    static PrepShotHooks shotHooks;  // new shots as the program makes them
    SetShotHooks(&shotHooks);
    SceneDoc doc;
    int32_t camera = 0;
    NewScene(doc, &camera);
    doc.BeginUndo();
    const int32_t moving = NewObject(doc, true);
    SetObjName(doc, moving, "Moving1");
    SetActiveObject(doc, camera);
    const int32_t none = -1;
    doc.MakeList(DT_INT, &none, 4, A_OBJECT, camera, OBJ_TRACKERS);
    int32_t t = 0;
    for (const char* name : {"Tracker2", "Tracker10", "Tracker1"}) {
      int32_t made = 0;
      Trk(doc).CreateTrk(made, camera);  // every list a tracker has, as the program makes them
      doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
      doc.SetInt(camera, A_TRACKER, t, TRACKER_OBJ);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
      doc.SetInt(t, A_OBJECT, camera, OBJ_TRACKERS, t);
      ++t;
    }
    const int32_t mesh = zv::NewMesh(doc);
    doc.SetString("floor", A_MESH, mesh, MESH_NAME);
    doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);  // no current item
    doc.SetInt(-1, A_SCENE, SCENE_SELECTEDTHING);
    doc.AcceptUndo("setup");
    doc.file_name.Assign(argv[2]);
    return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: zvstripdata prefs USERFOLDER ID VALUE | zvstripdata scene PATH\n");
  return 2;
}

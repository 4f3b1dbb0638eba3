// Native helper of the user-interface smoke test, built against the engine
// library: writes a new scene file, optionally with a shot of that many frames
// and a preference file in the user folder that numbers the first frame 1.
//   zvscene PATH [FRAMES [USER_FOLDER]]
#include <cstdio>
#include <cstdlib>

#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: zvscene PATH [FRAMES [USER_FOLDER]]\n");
    return 2;
  }
  if (argc == 4) {
    UserFolder = argv[3];
    SetPrefsFilePath();
    InitPrefs(0);
    SetPrefInt(PREF_first1, 1);
    if (!SavePrefsFile()) return 1;
  }
  // New shots as the program makes them.
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  if (argc >= 3) {
    const int32_t frames = std::atoi(argv[2]);
    ++doc.suppress;
    doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
    --doc.suppress;
  }
  // The camera made active as the program does: the play range is its shot's.
  ++doc.suppress;
  SetActiveObject(doc, camera);
  --doc.suppress;
  doc.file_name.Assign(argv[1]);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

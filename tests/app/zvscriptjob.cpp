// Native helper of the script-menus test, built against the engine library:
// writes a preference file whose batch folders are IN and OUT and whose export
// folder is EXPORT, four PNG frames into SRC and a Solve job IN/JOB.zvj whose
// scene exports with "Text Export"; then runs that exporter on the same scene
// without windows into HEADLESS, with the script folder SCRIPTS.
//   zvscriptjob USER_FOLDER IN OUT EXPORT SRC JOB SCRIPTS HEADLESS
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "imageio/movout.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scripting/scriptrun.h"
#include "shell/batch.h"

namespace {

struct Ask final : DocHooks {
  std::string file;
  bool AskFileName(SceneDoc&, bool, Str& path, const char*, const char*, const char*) override {
    path.Assign(file.c_str());
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: zvscriptjob USER_FOLDER IN OUT EXPORT SRC JOB SCRIPTS HEADLESS\n");
    return 2;
  }
  UserFolder = argv[1];
  SetPrefsFilePath();
  InitPrefs(0);
  ++AppPrefs->suppress;
  AppPrefs->SetString(argv[2], PREF_FOLDER, PREF_FOLDER_BATCHIN);
  AppPrefs->SetString(argv[3], PREF_FOLDER, PREF_FOLDER_BATCHOUT);
  AppPrefs->SetString(argv[4], PREF_FOLDER, PREF_FOLDER_EXPORT);
  --AppPrefs->suppress;
  if (!SavePrefsFile()) return 1;

  const int w = 64, h = 48;
  for (int f = 1; f <= 4; ++f) {
    ImgBuffer* img = NewGeneric24(w, h);
    std::vector<uint8_t> row(3 * w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        row[3 * x] = uint8_t(x * 3 + f * 20);
        row[3 * x + 1] = uint8_t(y * 4 + f * 10);
        row[3 * x + 2] = uint8_t((x ^ y) * 2 + f);
      }
      img->PutRow8(0, y, w, row.data());
    }
    char name[4096];
    std::snprintf(name, sizeof name, "%s/src.%04d.png", argv[5], f);
    const bool ok = SaveImageFile(name, img, "", 1.0);
    img->Release();
    if (!ok) return 1;
  }

  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  ++doc.suppress;
  const std::string first = std::string(argv[5]) + "/src.0001.png";
  doc.SetString(first.c_str(), A_SHOT, 0, SHOT_NAME);
  doc.SetInt(w, A_SHOT, 0, SHOT_IMGWIDTH);
  doc.SetInt(h, A_SHOT, 0, SHOT_IMGHEIGHT);
  doc.SetInt(4, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(3, A_SHOT, 0, SHOT_END);
  doc.SetInt(BATCH_SOLVE, A_SHOT, 0, SHOT_RENDER_READY);
  doc.SetString("Text Export", A_SCENE, SCENE_EXPTYPE);
  --doc.suppress;
  const std::string job = std::string(argv[2]) + "/" + argv[6] + ".zvj";
  if (!WriteScene(doc, job.c_str())) return 1;

  // The same scene's export without windows.
  ScriptPathList.Append(strdup(argv[7]));
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  static Ask ask;
  ask.file = argv[8];
  SetDocHooks(&ask);
  return ExportCommand(doc, "Text Export") ? 0 : 1;
}

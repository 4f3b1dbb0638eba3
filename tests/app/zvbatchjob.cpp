// Native helper of the batch test, built against the engine library: writes a
// preference file whose batch folders are IN and OUT (no burn-in of saved
// sequences), four numbered PNG frames
// into SRC, and a render job IN/JOB.zvj for a shot over them whose processed
// sequence goes to RENDER (the first file's name). With EXPORT and EXPORTER the
// job is a Solve job with nothing to solve whose scene's exporter EXPORTER
// writes into the export folder EXPORT.
//   zvbatchjob USER_FOLDER IN OUT SRC RENDER JOB [EXPORT EXPORTER]
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "imageio/movout.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/batch.h"

int main(int argc, char** argv) {
  if (argc != 7 && argc != 9) {
    std::fprintf(stderr, "usage: zvbatchjob USER_FOLDER IN OUT SRC RENDER JOB [EXPORT EXPORTER]\n");
    return 2;
  }
  UserFolder = argv[1];
  SetPrefsFilePath();
  InitPrefs(0);
  ++AppPrefs->suppress;
  AppPrefs->SetString(argv[2], PREF_FOLDER, PREF_FOLDER_BATCHIN);
  AppPrefs->SetString(argv[3], PREF_FOLDER, PREF_FOLDER_BATCHOUT);
  const bool exportJob = argc == 9;
  if (exportJob) AppPrefs->SetString(argv[7], PREF_FOLDER, PREF_FOLDER_EXPORT);
  --AppPrefs->suppress;
  SetPrefInt(PREF_burnSaveSeq, 0);  // the written frames must equal their sources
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
    std::snprintf(name, sizeof name, "%s/src.%04d.png", argv[4], f);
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
  const std::string first = std::string(argv[4]) + "/src.0001.png";
  doc.SetString(first.c_str(), A_SHOT, 0, SHOT_NAME);
  doc.SetInt(w, A_SHOT, 0, SHOT_IMGWIDTH);
  doc.SetInt(h, A_SHOT, 0, SHOT_IMGHEIGHT);
  doc.SetInt(4, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(3, A_SHOT, 0, SHOT_END);
  doc.SetInt(1, A_SHOT, 0, SHOT_RENDER_READY);
  doc.SetString(argv[5], A_SHOT, 0, SHOT_RENDER_FILE);
  doc.SetString("imp: 1,0,0,<>", A_SHOT, 0, SHOT_RENDER_SET);
  doc.SetString("none", A_SHOT, 0, SHOT_RENDER_COMPR);
  if (exportJob) {
    doc.SetInt(BATCH_SOLVE, A_SHOT, 0, SHOT_RENDER_READY);
    doc.SetString("", A_SHOT, 0, SHOT_RENDER_FILE);
    for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) doc.SetInt(SOLVE_DISABLED, A_OBJECT, o, OBJ_SOLVEMD);
    doc.SetString(argv[8], A_SCENE, SCENE_EXPTYPE);
  }
  --doc.suppress;
  const std::string job = std::string(argv[2]) + "/" + argv[6] + ".zvj";
  return WriteScene(doc, job.c_str()) ? 0 : 1;
}

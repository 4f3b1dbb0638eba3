// Native helper of the Lens panel test, built against the engine library:
//   zvlenspanel dump PATH    prints the camera's lens of the scene PATH:
//                            "fov DEG" (the seed field of view at frame 0, in
//                            degrees), "model N", "calc N" (OBJ_CALCLD),
//                            "distort X", "platew MM", "refasp A"
//   zvlenspanel colour N     prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

namespace {

int Dump(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t c = 0, shot = doc.GetInt(A_OBJECT, c, OBJ_SHOT);
  double fov = 0;
  GetObjFovSeedKey(doc, c, 0, fov);
  std::printf("fov %.6f\n", fov * 180.0 / 3.14159265358979323846);
  std::printf("model %d\n", GetObjAdvLensType(doc, c));
  std::printf("calc %d\n", GetObjCalcFlags(doc, c));
  std::printf("distort %.6f\n", GetObjDistort(doc, c));
  std::printf("platew %.6f\n", doc.GetDouble(A_SHOT, shot, SHOT_PLATEW));
  std::printf("refasp %.6f\n", doc.GetDouble(A_SHOT, shot, SHOT_REFASP));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvlenspanel dump PATH | zvlenspanel colour N\n");
  return 2;
}

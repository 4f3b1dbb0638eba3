// Native helper of the spinal editing window test, built against the engine library:
//   zvspinal refine IN OUT   reads the scene IN, turns the solver's Constrain on and
//                            every object's solver mode to Refine, saves OUT
//   zvspinal colour N        prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

namespace {

int Refine(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  doc.SetInt(1, A_SCENE, SCENE_CONSTRAIN);
  for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) doc.SetInt(SOLVE_REFINE, A_OBJECT, o, OBJ_SOLVEMD);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "refine") == 0) return Refine(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvspinal refine IN OUT | zvspinal colour N\n");
  return 2;
}

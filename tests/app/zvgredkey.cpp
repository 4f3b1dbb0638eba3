// Native helper of the graph editor test, built against the engine library:
//   zvgredkey add IN OUT    reads the scene IN and gives its first tracker
//                           size keys at frames 10 (0.02, 0.02) and 20
//                           (0.06, 0.06); saves OUT
//   zvgredkey size PATH     prints the first tracker's size keys: "FRAME U V"
//   zvgredkey colour N      prints the factory colour N as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    doc.BeginUndo();
    GenKeyCurve(&doc, 2, A_TRACKER, 0, TRACKER_SIZE).SetKey2(10, 0.02, 0.02);
    GenKeyCurve(&doc, 2, A_TRACKER, 0, TRACKER_SIZE).SetKey2(20, 0.06, 0.06);
    doc.AcceptUndo("Add keys");
    doc.file_name.Assign(argv[3]);
    return SaveScene(doc, SAVE_NORMAL) ? 0 : 3;
  }
  if (argc == 3 && std::strcmp(argv[1], "size") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    GenKeyCurve c(&doc, 2, A_TRACKER, 0, TRACKER_SIZE);
    for (int32_t i = 0; i < c.nkeys; ++i) {
      double v[2] = {0, 0};
      c.Eval2(c.keys[i].frame, v);
      std::printf("%d %.9g %.9g\n", c.keys[i].frame, v[0], v[1]);
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const uint32_t c = static_cast<uint32_t>(PrefColor(std::atoi(argv[2])));
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvgredkey add IN OUT | size PATH | colour N\n");
  return 2;
}

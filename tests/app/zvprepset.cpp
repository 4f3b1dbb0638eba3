// Native helper of the PrepSet manager test, built against the engine library:
//   zvprepset scene OUT.zvj PLATE1 PLATE2 W H FRAMES
//                          writes a scene of two shots (cameras Camera01 and
//                          Camera02) on the two first frames; shot 0 carries a
//                          blur key of 2.5 and a hue of 30 degrees at frame 0
//   zvprepset dump PATH    prints per shot "shot S BLUR HUE" at frame 0 and per
//                          prepset row "prepset SHOT ACTIVE GROUPS NAME" (GROUPS: the
//                          affected-group bits 0-5)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

void Frames(SceneDoc& doc, int32_t s, const char* first, int32_t w, int32_t h, int32_t n) {
  doc.SetString(first, A_SHOT, s, SHOT_NAME);
  doc.SetInt(w, A_SHOT, s, SHOT_IMGWIDTH);
  doc.SetInt(h, A_SHOT, s, SHOT_IMGHEIGHT);
  doc.SetInt(n, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(n - 1, A_SHOT, s, SHOT_END);
  doc.SetDouble(static_cast<double>(w) / h, A_SHOT, s, SHOT_ASPECT);
}

int Scene(char** argv) {
  static PrepShotHooks hooks;
  SetShotHooks(&hooks);
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  ++doc.suppress;
  const int32_t w = std::atoi(argv[5]), h = std::atoi(argv[6]), n = std::atoi(argv[7]);
  const int32_t second = NewCamera(doc);
  Frames(doc, 0, argv[3], w, h, n);
  Frames(doc, doc.GetInt(A_OBJECT, second, OBJ_SHOT), argv[4], w, h, n);
  KeyShotPreBlur(doc, 0, 0, 2.5);
  KeyShotPreHue(doc, 0, 0, 30);
  --doc.suppress;
  return WriteScene(doc, argv[2]) ? 0 : 1;
}

int Dump(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  for (int32_t s = 0; s < doc.GetSafeCount(A_SHOT); ++s)
    std::printf("shot %d %.6f %.6f\n", s, GetShotPreBlur(doc, s, 0), GetShotPreHue(doc, s, 0));
  for (int32_t r = 0; r < doc.GetSafeCount(A_PREPSET); ++r) {
    if (doc.GetSafeType(A_PREPSET, r, PREPSET_SHOT) != DT_INT) continue;
    Str name;
    if (doc.GetSafeType(A_PREPSET, r, PREPSET_NAME) == DT_STR) doc.GetString(name, A_PREPSET, r, PREPSET_NAME);
    auto i = [&](int32_t a) { return doc.GetSafeType(A_PREPSET, r, a) == DT_INT ? doc.GetInt(A_PREPSET, r, a) : 0; };
    std::printf("prepset %d %d %d %s\n", i(PREPSET_SHOT), i(PREPSET_ACTIVE), i(PREPSET_AFFECTS) & 0x3F,
                name.Text() ? name.Text() : "");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "scene") == 0) return Scene(argv);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  std::fprintf(stderr, "usage: zvprepset scene OUT PLATE1 PLATE2 W H FRAMES | dump PATH\n");
  return 2;
}

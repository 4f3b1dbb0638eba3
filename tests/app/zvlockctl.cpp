// Native helper of the lock controls test, built against the engine library.
//   zvlockctl make PATH FRAMES   a scene of one camera with a zooming lens on a
//                                shot of that many frames, a seed path and a seed
//                                field of view of 45 degrees, in Refine mode, Y up
//   zvlockctl read PATH          prints "name value" lines of the camera at frame 0:
//                                the eight lock weights and their key counts, the
//                                distance constraint, the seed field of view and
//                                its valid flag, the lock words
//   zvlockctl colors             the factory colours 0, 88, 89 and 121
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/colors.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

int Make(const char* path, int32_t frames) {
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  ++doc.suppress;
  doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
  doc.SetInt(2, A_OBJECT, camera, OBJ_LENSMODE);
  doc.SetInt(1, A_OBJECT, camera, OBJ_SOLVEMD);  // Refine: spinal editing takes it
  doc.SetInt(1, A_SCENE, SCENE_AXES);            // Y up: user (x, z, -y)
  SetActiveObject(doc, camera);
  for (int32_t f = 0; f < frames; ++f) {
    HexKey k;
    k.x = f, k.y = -10, k.z = 2, k.valid = f == 0 ? SAMPLE_KEY : SAMPLE_VALID, k.keytypes = 0;
    SetObjPathKey(doc, camera, f, k, HEX_SEED);
    SetObjFovSeed(doc, camera, f, 45.0 * 3.14159265358979323846 / 180, f == 0 ? SAMPLE_KEY : SAMPLE_VALID);
  }
  --doc.suppress;
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Read(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t o = 0;
  for (int32_t k = 0; k < OKA_COUNT; ++k) {
    std::printf("wei%d %.6f\n", k, GetObjKeyedAttr(doc, k, o, 0));
    std::printf("weikeys%d %d\n", k, doc.GetSafeType(A_OBJECT, o, ObjKeyedAttrId(k)) == DT_LIS ? doc.GetSafeCount(A_OBJECT, o, ObjKeyedAttrId(k)) : 0);
  }
  std::printf("distcns %.6f\n", GetObjDistCns(doc, o, 0));
  double fov = 0;
  const int32_t valid = GetObjFovSeedKey(doc, o, 0, fov);
  std::printf("seedfov %.6f\n", fov * 180 / 3.14159265358979323846);
  std::printf("seedfovvalid %d\n", valid);
  HexKey s;
  GetObjPathKey(doc, o, 0, s, HEX_SEED);
  std::printf("seedx %.6f\nseedvalid %d\nseedkt %x\n", s.x, s.valid, s.keytypes);
  std::printf("locks");
  for (int32_t f = 0; f < doc.GetInt(A_SHOT, 0, SHOT_FRAMECNT); ++f) std::printf(" %x", GetObjAxisLockAt(doc, o, f));
  std::printf("\n");
  return 0;
}

int Colors() {
  for (int32_t i : {0, 88, 89, 121}) {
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
  std::fprintf(stderr, "usage: zvlockctl make PATH FRAMES | read PATH | colors\n");
  return 1;
}

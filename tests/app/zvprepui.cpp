// Native helper of the Image Preprocessor test, built against the engine library:
//   zvprepui dump PATH     prints for shot 0 at frame 0 "roi CX CY W H", "blur V KEY"
//                          (KEY 1 when a blur key lies at frame 0, else 0) and, per
//                          checkline of its camera, "ckl X0 Y0 X1 Y1", then "mode M"
//                          (the stabiliser's mode word)
//   zvprepui colour N      prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

int Dump(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  double r[4];
  GetShotRoiAt(doc, 0, 0, &r[0], &r[1], &r[2], &r[3]);
  std::printf("roi %.6f %.6f %.6f %.6f\n", r[0], r[1], r[2], r[3]);
  std::printf("blur %.6f %d\n", GetShotPreBlur(doc, 0, 0), FindShotPreBlurKey(doc, 0, 0) >= 0 ? 1 : 0);
  const int32_t cam = ShotCameraObject(doc, 0);
  const int32_t n = cam >= 0 ? doc.GetSafeCount(A_OBJECT, cam, OBJ_CKLINE) / 2 : 0;
  for (int32_t k = 0; k < n; ++k) {
    const Point a = GetObjCkline(doc, cam, k, 0), b = GetObjCkline(doc, cam, k, 1);
    std::printf("ckl %.6f %.6f %.6f %.6f\n", a.x, a.y, b.x, b.y);
  }
  std::printf("mode %d\n", GetShotGyroMode(doc, 0));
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
  std::fprintf(stderr, "usage: zvprepui dump PATH | colour N\n");
  return 2;
}

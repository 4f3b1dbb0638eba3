// Native helper of the Roto panel test, built against the engine library:
//   zvroto dump PATH     prints the first shot's spline order "order S...", then
//                        per spline S "spline S tracks N obj O name NAME" and
//                        per track T its absolute position at frame 0,
//                        "pt S T X Y" (shot coordinates)
//   zvroto colour N      prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

int Dump(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  RotoAxs roto(doc);
  std::printf("order");
  if (doc.GetSafeType(A_SHOT, 0, SHOT_SPLINES) == DT_LIS)
    for (int32_t i = 0; i < doc.GetCount(A_SHOT, 0, SHOT_SPLINES); ++i)
      std::printf(" %d", doc.GetInt(A_SHOT, 0, SHOT_SPLINES, i));
  std::printf("\n");
  for (int32_t s = 0; s < roto.GetSplineCount(); ++s) {
    Str name;
    if (doc.GetSafeType(A_SPLINE, s, SPLINE_NAME) == DT_STR) doc.GetString(name, A_SPLINE, s, SPLINE_NAME);
    const int32_t obj = doc.GetSafeType(A_SPLINE, s, SPLINE_OBJ) == DT_INT ? doc.GetInt(A_SPLINE, s, SPLINE_OBJ) : -1;
    std::printf("spline %d tracks %d obj %d name %s\n", s, roto.SplineTrackCount(s), obj, name.Text());
    for (int32_t t = 0; t < roto.SplineTrackCount(s); ++t) {
      const Point p = roto.GetSplineTrackPos(s, t, 0);
      std::printf("pt %d %d %.9f %.9f\n", s, t, p.x, p.y);
    }
  }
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
  std::fprintf(stderr, "usage: zvroto dump PATH | zvroto colour N\n");
  return 2;
}

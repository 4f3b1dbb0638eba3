// Native helper of the Flex panel test, built against the engine library:
//   zvflex dump PATH     prints per curve C "curve C cps N cam O flex F" and
//                        per control point J its position at frame 0 and
//                        whether it is keyed there, "cp C J X Y K"
//   zvflex colour N      prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

int Dump(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  FlexAxs fx(doc);
  for (int32_t c = 0; c < fx.CurveCount(); ++c) {
    const int32_t flex = doc.GetSafeType(A_CURVE, c, CURVE_FLEX) == DT_INT ? doc.GetInt(A_CURVE, c, CURVE_FLEX) : -1;
    std::printf("curve %d cps %d cam %d flex %d\n", c, fx.CurvePointCount(c), fx.CurveObject(c), flex);
    for (int32_t j = 0; j < fx.CurvePointCount(c); ++j) {
      const Point p = fx.GetCurvePoint(c, j, 0);
      std::printf("cp %d %d %.9f %.9f %d\n", c, j, p.x, p.y, fx.IsCurveKey(c, j, 0) ? 1 : 0);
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
  std::fprintf(stderr, "usage: zvflex dump PATH | zvflex colour N\n");
  return 2;
}

// Native helper of the Roto panel test, built against the engine library:
//   zvroto dump PATH     prints the first shot's spline order "order S...", then
//                        per spline S "spline S tracks N obj O name NAME" and
//                        per track T its absolute position at frame 0,
//                        "pt S T X Y" (shot coordinates)
//   zvroto colour N      prints the factory colour N of the colour table as RRGGBB
//   zvroto overlay PATH W H GREY ALPHA R X Y ...
//                        the camera's roto overlay at frame 0 over a W x H
//                        picture of grey level GREY at strength ALPHA (0..1,
//                        "-" the overlay opacity preference's factory value):
//                        per image pixel (X, Y) "RRGGBB U", U 1 when every
//                        pixel within R of it has that colour
//   zvroto matte PATH W H R X Y ...
//                        the camera's roto matte at frame 0 the same way:
//                        "V U" with V 0 or 255
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cmath>
#include <vector>

#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/rotoalpha.h"
#include "scene/objects.h"
#include "shots/trkimage.h"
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

// Prints, per point of argv, the value at it and whether its neighbourhood
// of radius r shares it; value(x, y) is clamped to the picture by the caller.
template <class Value>
void PrintPoints(int argc, char** argv, int32_t w, int32_t h, int32_t r, Value value) {
  for (int i = 0; i + 1 < argc; i += 2) {
    const int32_t x = std::atoi(argv[i]), y = std::atoi(argv[i + 1]);
    const uint32_t v = value(x, y);
    int uniform = 1;
    for (int32_t dy = -r; dy <= r; ++dy)
      for (int32_t dx = -r; dx <= r; ++dx) {
        const int32_t u = x + dx, t = y + dy;
        if (u < 0 || t < 0 || u >= w || t >= h || value(u, t) != v) uniform = 0;
      }
    std::printf(value.hex ? "%06X %d\n" : "%u %d\n", v, uniform);
  }
}

struct DibValue {
  const uint8_t* bits;
  int32_t w, h, row;
  bool hex = true;
  uint32_t operator()(int32_t x, int32_t y) const {  // RRGGBB of a bottom-up 24-bit row
    const uint8_t* p = bits + int64_t(h - 1 - y) * row + 3 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

int Overlay(const char* path, int32_t w, int32_t h, int grey, double alpha, int32_t r, int argc, char** argv) {
  SceneDoc doc;
  if (!ReadScene(doc, path) || w <= 0 || h <= 0) return 2;
  DibHeader hd{};
  hd.size = 40, hd.width = w, hd.height = h, hd.planes = 1, hd.bitCount = 24;
  const int32_t row = static_cast<int32_t>(DibRowBytes24(w));
  std::vector<uint8_t> src(size_t(row) * h, static_cast<uint8_t>(grey));
  DibRecord out = RenderRotoOverlay(doc, ShotCameraObject(doc, 0), 0, static_cast<int32_t>(std::lround(alpha * 256)),
                                    hd, src.data());
  if (!out.bits) return 3;
  PrintPoints(argc, argv, w, h, r, DibValue{out.bits, w, h, out.rowBytes});
  FreeDIBBits(&out);
  return 0;
}

struct MatteValue {
  const uint8_t* mask;
  int32_t w;
  bool hex = false;
  uint32_t operator()(int32_t x, int32_t y) const { return mask[int64_t(y) * w + x]; }
};

int Matte(const char* path, int32_t w, int32_t h, int32_t r, int argc, char** argv) {
  SceneDoc doc;
  if (!ReadScene(doc, path) || w <= 0 || h <= 0) return 2;
  ImgBuffer* img = NewGeneric24(w, h);
  if (!img) return 3;
  RenderRotoAlpha(doc, ShotCameraObject(doc, 0), 0, img, false);
  if (img->MaskPlane()) PrintPoints(argc, argv, w, h, r, MatteValue{img->MaskPlane(), w});
  const bool ok = img->MaskPlane() != nullptr;
  img->Release();
  return ok ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  if (argc >= 8 && std::strcmp(argv[1], "overlay") == 0)
    return Overlay(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                   std::strcmp(argv[6], "-") == 0 ? PrefDouble(PREF_rotoOverlayAlpha) : std::atof(argv[6]),
                   std::atoi(argv[7]), argc - 8, argv + 8);
  if (argc >= 6 && std::strcmp(argv[1], "matte") == 0)
    return Matte(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argc - 6, argv + 6);
  std::fprintf(stderr, "usage: zvroto dump PATH | colour N | overlay PATH W H GREY ALPHA R X Y ... | matte PATH W H R X Y ...\n");
  return 2;
}

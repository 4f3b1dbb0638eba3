// Native helper of the Image Preprocessor test, built against the engine library:
//   zvprepui dump PATH     prints for shot 0 at frame 0 "roi CX CY W H", "blur V KEY"
//                          (KEY 1 when a blur key lies at frame 0, else 0) and, per
//                          checkline of its camera, "ckl X0 Y0 X1 Y1", then "mode M"
//                          (the stabiliser's mode word)
//                          and "lens TYPE DISTORT NAME" (the preprocessor's lens model,
//                          its Classic distortion at frame 0 and the lens preset's path)
//   zvprepui colour N      prints the factory colour N of the colour table as RRGGBB
//   zvprepui parm M I      prints the name of parameter I of lens model M
//   zvprepui frame PATH OUT.ppm   writes frame 0 of shot 0 as the preprocessor gives it
//   zvprepui seed PATH OUT  adds to shot 0 two trackers tracked at frame 0, the
//                          first (-0.5, 0.25) selected, the second (0.6, -0.4), a
//                          stabiliser with a reference track (no motion yet) and the
//                          ROI (0.1, -0.05, 0.7, 0.6) at frame 0, and writes OUT
//   zvprepui poi PATH      prints the stabiliser's point of interest at frame 0
//                          (Final-plane point) as "poi X Y"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/image.h"
#include "lens/lensparms.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/fetchbuild.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/gyro.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include <utility>
#include <vector>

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
  std::printf("roibits %a %a %a %a\n", r[0], r[1], r[2], r[3]);
  std::printf("motion %.9f %.9f\n", GetShotGyroFixMotU(doc, 0, 0), GetShotGyroFixMotV(doc, 0, 0));
  Str name;
  if (doc.GetSafeType(A_SHOT, 0, SHOT_PRELENSNAME) == DT_STR) doc.GetString(name, A_SHOT, 0, SHOT_PRELENSNAME);
  const int32_t type = doc.GetSafeType(A_SHOT, 0, SHOT_PRELENSTYPE) == DT_INT ? doc.GetInt(A_SHOT, 0, SHOT_PRELENSTYPE) : 1;
  std::printf("lens %d %.6f %s\n", type, GetShotPreDistort(doc, 0, 0), name.Text() ? name.Text() : "");
  return 0;
}

int Frame(const char* path, const char* out) {
  static PrepShotHooks hooks;
  SetShotHooks(&hooks);
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  RebuildShotCaches(doc);
  ShotCacheRef cache = DocShotCacheTable(doc).At(0);
  if (!cache) return 3;
  ImgBuffer* raw = ReadShotFrameRaw(*cache, 0);
  if (!raw) return 4;
  ImgBuffer* img = PreprocessShotImage(doc, 0, 0, raw, 0);
  raw->Release();
  if (!img) return 5;
  const int32_t w = img->Wid(), h = img->Hei();
  FILE* f = std::fopen(out, "wb");
  if (!f) return 6;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    img->GetRow8(0, y, w, row.data());  // blue, green, red
    for (int32_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    std::fwrite(row.data(), 1, row.size(), f);
  }
  img->Release();
  return std::fclose(f) == 0 ? 0 : 7;
}

int Seed(const char* path, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t cam = ShotCameraObject(doc, 0);
  if (cam < 0) return 3;
  ++doc.suppress;
  TrkAxs& axs = Trk(doc);
  const Point at[2] = {Point(-0.5, 0.25), Point(0.6, -0.4)};
  for (int32_t i = 0; i < 2; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkFrame(t, 0, TRK_VALID, at[i], 1, false);
    axs.SetTrkSelected(t, i == 0);
  }
  InitShotStabParams(doc, 0, true);
  Tab<Vector> path10;
  const int32_t last = doc.GetInt(A_SHOT, 0, SHOT_END);
  for (int32_t f = 0; f <= last; ++f) path10.Append(Vector());
  SetShotGyroPath(doc, 1, 0, path10, 0, last);
  SetShotRoiKey(doc, 0, 0, 0.1, -0.05, 0.7, 0.6);
  --doc.suppress;
  return WriteScene(doc, out) ? 0 : 4;
}

int Poi(const char* path) {
  static PrepShotHooks hooks;
  SetShotHooks(&hooks);
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  RebuildShotCaches(doc);
  const Point p = StabCenterPoint(doc, 0, 0);
  std::printf("poi %.9f %.9f\n", p.x, p.y);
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
  if (argc == 4 && std::strcmp(argv[1], "parm") == 0) {
    const char* n = LensParmName(std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("%s\n", n ? n : "");
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "frame") == 0) return Frame(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "seed") == 0) return Seed(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "poi") == 0) return Poi(argv[2]);
  std::fprintf(stderr, "usage: zvprepui dump PATH | colour N | parm M I | frame PATH OUT.ppm | seed PATH OUT | poi PATH\n");
  return 2;
}

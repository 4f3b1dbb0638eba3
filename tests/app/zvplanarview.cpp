// Native helper of the camera-view planar test, built against the engine library:
//   zvplanarview dump PATH   prints per planar tracker T "planar T sel S keys N flags F",
//                            its corner keys at frame 0 as "key T C U V" and its
//                            in-plane mask points as "mask T I S T FLAGS"
//   zvplanarview cells PATH  prints the image points "U V" at frame 0 of tracker 0's plane
//                            points in the middle of its first and last grid cells, in the
//                            order (first, first), (last, first), (last, last), (first, last)
//   zvplanarview colour N    prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "planar/zplnaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"

namespace {

int Dump(const char* path) {
  InstallTrackingHooks();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    if (axs.GetTrkType(t) != 4) continue;
    std::printf("planar %d sel %d keys %d flags %d\n", t, axs.IsTrkSelected(t) ? 1 : 0,
                doc.GetSafeCount(A_TRACKER, t, TRACKER_PLNKEY),
                doc.GetSafeType(A_TRACKER, t, TRACKER_PLNFLAGS) == DT_INT ? doc.GetInt(A_TRACKER, t, TRACKER_PLNFLAGS)
                                                                          : -1);
    for (int32_t i = 0; i < PlnMaskCount(axs, t); ++i) {
      const Point p = GetPlnMaskPoint(axs, t, i);
      std::printf("mask %d %d %.9f %.9f %d\n", t, i, p.x, p.y, GetPlnMaskFlags(axs, t, i));
    }
    if (!IsPlnKeyed(axs, t, 0)) continue;
    for (int32_t c = 0; c < 4; ++c) {
      const Point p = GetPlnKey(axs, t, c, 0);
      std::printf("key %d %d %.9f %.9f\n", t, c, p.x, p.y);
    }
  }
  return 0;
}

int Cells(const char* path) {
  InstallTrackingHooks();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  Vector c[4];
  bool is3D = false;
  GetPlnCorners(axs, 0, 0, c, &is3D, nullptr);
  auto count = [&](int32_t attr) {
    return doc.GetSafeType(A_TRACKER, 0, attr) == DT_INT ? doc.GetInt(A_TRACKER, 0, attr) : 0;
  };
  const double a = 0.5 / (count(TRACKER_PLNOPTA) + 1), b = 0.5 / (count(TRACKER_PLNOPTB) + 1);
  const Point st[4] = {{a, b}, {1 - a, b}, {1 - a, 1 - b}, {a, 1 - b}};
  for (const Point& q : st) {
    const Point p = PlnPlanePoint(c, is3D, q);
    std::printf("%.9f %.9f\n", p.x, p.y);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "cells") == 0) return Cells(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvplanarview dump PATH | zvplanarview cells PATH | zvplanarview colour N\n");
  return 2;
}

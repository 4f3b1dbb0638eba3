// Native helper of the camera-view planar test, built against the engine library:
//   zvplanarview dump PATH   prints per planar tracker T "planar T sel S keys N flags F",
//                            its corner keys at frame 0 as "key T C U V" and its
//                            in-plane mask points as "mask T I S T FLAGS"
//   zvplanarview cells PATH  prints the image points "U V" at frame 0 of tracker 0's plane
//                            points in the middle of its first and last grid cells, in the
//                            order (first, first), (last, first), (last, last), (first, last)
//   zvplanarview colour N    prints the factory colour N of the colour table as RRGGBB
//   zvplanarview at PATH T F prints tracker T's state at frame F: "valid V keyed K",
//                            its corners "corner C U V", its search region "search C U V"
//                            with "searchkeyed S", its in-plane mask points "mask I U V"
//                            (image positions), its nominal centre "centre U V" and,
//                            where valid, its tracked position "pos U V"; the scene's
//                            current frame "current N"
//   zvplanarview pin PATH T F U V  prints the image position of plane point (U, V)
//   zvplanarview pose PATH T F     prints "pose R apex U V fov F aspect A": PlnPoseFromCorners'
//                            result on the keyed corners, the pose's apex marker, field of
//                            view (radians) and rectangle aspect
//   zvplanarview posev PATH T F    prints "posev CX CY RX RY RZ SIZE ASPECT TANFOV": the pose's
//                            values from the keyed corners
//   zvplanarview turn PATH1 PATH2 T F  prints "turn X Y Z": the angles (radians) of the
//                            rotation taking the pose at F in PATH1 to the one in PATH2
//   zvplanarview corner3d PATH T F K U V REFIT  prints the four corners after corner K
//                            of the corners at F is moved to (U, V) by the 3-D corner rule
//   zvplanarview mixed IN OUT      makes "P1" a "2D TRS" and "P10" a "3D Perspective"
//                            planar tracker keyed at frame 0 and tracked still over the
//                            later frames (the Coordinates panel helper's scene), P10
//                            selected alone; saves OUT
//   zvplanarview select IN T OUT   selects tracker T alone; saves OUT
//   zvplanarview flat PATH T F W H COLOUR PLATE OUT  writes the region of tracker T at F
//                            flattened to W x H (the shot's images read from PLATE) with
//                            the in-plane masks applied: a text line "W H NCHAN WHITE GAIN
//                            BRIGHTNESS LIGHT DARK" then, row by row, each channel's W floats
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "planar/zcornerpin.h"
#include "planar/zmaskgen.h"
#include "planar/zpimage.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "planar/zplntrack.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/hooktable.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"

namespace {

// The scene at path with the tracker layer's cache fresh; null when it cannot be read.
TrkAxs* Load(SceneDoc& doc, const char* path) {
  InstallTrackingForms();
  if (!ReadScene(doc, path)) return nullptr;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  return &axs;
}

double TrkNum(SceneDoc& doc, int32_t t, int32_t attr, double fallback) {
  return doc.GetSafeType(A_TRACKER, t, attr) == DT_DBL ? doc.GetDouble(A_TRACKER, t, attr) : fallback;
}

void Keys(TrkAxs& axs, int32_t t, int32_t f, Point* k) {
  for (int32_t c = 0; c < 4; ++c) k[c] = GetPlnKey(axs, t, c, f);
}

int At(const char* path, int32_t t, int32_t f) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
  if (t < 0 || t >= axs.TNTracker() || axs.GetTrkType(t) != 4) return 3;
  Vector hom[4];
  Point pos[4];
  bool is3D = false;
  GetPlnCorners(axs, t, f, hom, &is3D, pos);
  std::printf("valid %d keyed %d\n", (axs.GetTrkFlags(t, f) & TRK_VALID) ? 1 : 0, IsPlnKeyed(axs, t, f) ? 1 : 0);
  for (int32_t c = 0; c < 4; ++c) std::printf("corner %d %.9f %.9f\n", c, pos[c].x, pos[c].y);
  Point sc[4];
  if (GetPlnSearchCorners(axs, t, f, sc)) {
    std::printf("searchkeyed %d\n", IsPlnSearchKeyed(axs, t, f) ? 1 : 0);
    for (int32_t c = 0; c < 4; ++c) std::printf("search %d %.9f %.9f\n", c, sc[c].x, sc[c].y);
  }
  for (int32_t i = 0; i < PlnMaskCount(axs, t); ++i) {
    const Point p = PlnPlanePoint(hom, is3D, GetPlnMaskPoint(axs, t, i));
    std::printf("mask %d %.9f %.9f\n", i, p.x, p.y);
  }
  const Point c = GetPlnCenter(axs, t);
  std::printf("centre %.9f %.9f\n", c.x, c.y);
  std::printf("current %d\n", doc.GetInt(A_SCENE, SCENE_CURFRAME));
  if (axs.GetTrkFlags(t, f) & TRK_VALID) {
    const Point p = axs.GetTrkPos(t, f, true);
    std::printf("pos %.9f %.9f\n", p.x, p.y);
  }
  return 0;
}

int Pin(const char* path, int32_t t, int32_t f, double u, double v) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
  Vector hom[4];
  bool is3D = false;
  GetPlnCorners(axs, t, f, hom, &is3D, nullptr);
  double c[12], uv[2] = {u, v}, out[2];
  CornerArray(hom, c);
  PlnPinPoint(out, uv, c, is3D ? 1 : 0);
  std::printf("%.9f %.9f\n", out[0], out[1]);
  return 0;
}

int Pose(const char* path, int32_t t, int32_t f) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
  Point k[4];
  Keys(axs, t, f, k);
  PlnPose pose;
  const double aspect = axs.GetTrkShotAspect(t);
  const int32_t r = PlnPoseFromCorners(k, aspect, &pose);
  const Point a = PlnPoseApex(pose, aspect);
  std::printf("pose %d apex %.9f %.9f fov %.9f aspect %.9f\n", r, a.x, a.y, 2.0 * std::atan(pose.v[PLNPOSE_TANFOV]),
              pose.v[PLNPOSE_ASPECT]);
  return 0;
}

bool PoseOf(const char* path, int32_t t, int32_t f, PlnPose* pose) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return false;
  Point k[4];
  Keys(*axsp, t, f, k);
  return PlnPoseFromCorners(k, axsp->GetTrkShotAspect(t), pose) != 0;
}

int PoseValues(const char* path, int32_t t, int32_t f) {
  PlnPose p;
  if (!PoseOf(path, t, f, &p)) return 2;
  std::printf("posev");
  for (double x : p.v) std::printf(" %.12g", x);
  std::printf("\n");
  return 0;
}

int Turn(const char* a, const char* b, int32_t t, int32_t f) {
  PlnPose p, q;
  if (!PoseOf(a, t, f, &p) || !PoseOf(b, t, f, &q)) return 2;
  Transform r, s;
  r.RotFromAnglesXYZ(Vector(p.v[PLNPOSE_RX], p.v[PLNPOSE_RY], p.v[PLNPOSE_RZ]));
  s.RotFromAnglesXYZ(Vector(q.v[PLNPOSE_RX], q.v[PLNPOSE_RY], q.v[PLNPOSE_RZ]));
  // s is the turn applied before r.
  const Vector e = AnglesXYZ(s * Transform::Inverse(r));
  std::printf("turn %.12g %.12g %.12g\n", e.x, e.y, e.z);
  return 0;
}

int Corner3D(const char* path, int32_t t, int32_t f, int32_t k, double u, double v, bool refit) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
  Point q[4];
  GetPlnCorners(axs, t, f, nullptr, nullptr, q);
  const double aspect = axs.GetTrkShotAspect(t);
  double fov = 0.0, rectAspect = 0.0;
  GetPlnFovAspect(axs, t, f, aspect, &fov, &rectAspect);
  if (!MovePlnCorner3D(q, k, Point(u, v), refit, fov, rectAspect, aspect)) return std::printf("failed\n"), 0;
  for (int32_t c = 0; c < 4; ++c) std::printf("corner %d %.9f %.9f\n", c, q[c].x, q[c].y);
  return 0;
}

// The flags of a tracked frame.
constexpr uint32_t kTrackedFlags = 7;

int Mixed(const char* in, const char* out) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, in);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
  doc.BeginUndo();
  int made = 0;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    const std::string n = name.Text();
    doc.SetInt(n == "P10" ? 1 : 0, A_TRACKER, t, TRACKER_ISSEL);
    if (n != "P1" && n != "P10") continue;
    const bool is3D = n == "P10";
    doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
    SetPlnFlags(axs, t, is3D ? PLN_3D : PLN_SCALE | PLN_ROTATE);
    // A slanted quad for the 3-D tracker (a rectangle seen at an angle), a turned one
    // for the 2-D tracker.
    const Point k3[4] = {Point(-0.30, -0.35), Point(0.35, -0.30), Point(-0.40, 0.40), Point(0.45, 0.35)};
    const Point k2[4] = {Point(-0.80, -0.60), Point(-0.45, -0.65), Point(-0.75, -0.20), Point(-0.40, -0.25)};
    for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, is3D ? k3[k] : k2[k]);
    SetPlnRefFrame(axs, t, 0);
    TrackPlnFrame(axs, t, 0, nullptr);  // the key frame's stored corners
    // The later frames tracked where the key frame is (a still region).
    Vector hom[4];
    GetPlnCorners(axs, t, 0, hom, nullptr, nullptr);
    const Point pos = axs.GetTrkPos(t, 0, true);
    const int32_t frames = doc.GetInt(A_SHOT, 0, SHOT_FRAMECNT);
    for (int32_t f = 1; f < frames; ++f) {
      axs.SetTrkFrame(t, f, kTrackedFlags, pos, 0.0, false);
      SetPlnCorners(axs, t, f, hom);
    }
    ++made;
  }
  doc.AcceptUndo("setup");
  if (made != 2) return 3;
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Select(const char* in, int32_t t, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t i = 0; i < axs.TNTracker(); ++i) doc.SetInt(i == t ? 1 : 0, A_TRACKER, i, TRACKER_ISSEL);
  doc.AcceptUndo("select");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Flat(char** a) {
  InstallBatchHookTable();
  SceneDoc doc;
  if (!ReadScene(doc, a[0])) return 2;
  const int32_t t = std::atoi(a[1]), f = std::atoi(a[2]), W = std::atoi(a[3]), H = std::atoi(a[4]);
  const bool colour = std::atoi(a[5]) != 0;
  ++doc.suppress;
  doc.SetString(a[6], A_SHOT, 0, SHOT_NAME);
  --doc.suppress;
  // Frames read in place, one at a time.
  FetcherSettings fs;
  fs.workerCount = 1, fs.framesInFlight = 1, fs.readOneFrame = 0;
  doc.shot_caches = std::make_unique<ShotCacheTable>(&doc, fs);
  DocShotCacheTable(doc).ReloadAllShots();
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  std::unique_ptr<ZPImage> F(BuildPlnPatch(axs, t, f, W, H, colour));
  if (!F) return std::fprintf(stderr, "no flattened region\n"), 4;
  PlnBBox box;
  std::unique_ptr<ZPImage> M(RenderPlnMasks(axs, t, F->wid, F->hei, &box));
  if (M && (M->wid != F->wid || M->hei != F->hei)) return std::fprintf(stderr, "mask of another size\n"), 5;
  FILE* out = std::fopen(a[7], "wb");
  if (!out) return 1;
  std::fprintf(out, "%d %d %d %.9g %.17g %.17g %d %d\n", F->wid, F->hei, F->nchan, F->whiteval,
               TrkNum(doc, t, TRACKER_GAIN, 1.0), TrkNum(doc, t, TRACKER_BRITE, 0.0), PrefColor(293), PrefColor(292));
  for (int32_t y = 0; y < F->hei; ++y)
    for (int32_t c = 0; c < F->nchan; ++c) {
      const float* row = F->Line(y, c);
      for (int32_t x = 0; x < F->wid; ++x) {
        const float v = c == 0 && M ? row[x] * M->Line(y, 0)[x] : row[x];
        std::fwrite(&v, sizeof v, 1, out);
      }
    }
  return std::fclose(out) == 0 ? 0 : 1;
}

int Dump(const char* path) {
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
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
  SceneDoc doc;
  TrkAxs* axsp = Load(doc, path);
  if (!axsp) return 2;
  TrkAxs& axs = *axsp;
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
  if (argc == 5 && std::strcmp(argv[1], "at") == 0) return At(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 7 && std::strcmp(argv[1], "pin") == 0)
    return Pin(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
  if (argc == 5 && std::strcmp(argv[1], "pose") == 0) return Pose(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 5 && std::strcmp(argv[1], "posev") == 0) return PoseValues(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 6 && std::strcmp(argv[1], "turn") == 0) return Turn(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 9 && std::strcmp(argv[1], "corner3d") == 0)
    return Corner3D(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]),
                    std::atof(argv[7]), std::atoi(argv[8]) != 0);
  if (argc == 4 && std::strcmp(argv[1], "mixed") == 0) return Mixed(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "select") == 0) return Select(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 10 && std::strcmp(argv[1], "flat") == 0) return Flat(argv + 2);
  std::fprintf(stderr, "usage: zvplanarview dump|cells PATH | colour N | at|pose|posev PATH T F | turn PATH1 PATH2 T F | pin PATH T F U V |\n"
                       "       corner3d PATH T F K U V REFIT | mixed IN OUT | select IN T OUT | flat PATH T F W H COLOUR PLATE OUT\n");
  return 2;
}

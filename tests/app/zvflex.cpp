// Native helper of the Flex panel test, built against the engine library:
//   zvflex dump PATH     prints per curve C "curve C cps N cam O flex F" and
//                        per control point J its position at frame 0 and
//                        whether it is keyed there, "cp C J X Y K"
//   zvflex colour N      prints the factory colour N of the colour table as RRGGBB
//   zvflex flexscene IN OUT  the scene IN with its camera posed and seen through
//                        a fixed field of view on every frame, and a flex over a
//                        hidden catenary whose one curve on the camera is keyed at
//                        the catenary's projections (five seeds off the curve),
//                        and a tracker "Pin" solved at (0.9, -0.5, -3.8), tracked at
//                        its projections; prints the pin's image point at frame 0
//   zvflex ways PATH     prints each flex's error and solved points, "flex F err E"
//                        and "way F I X Y Z" (17 digits), and its start point
//                        "start F H X Y Z" (H: whether it has one)
//   zvflex fit PATH      the same after fitting every flex of PATH here
//   zvflex roughscene IN OUT  the scene IN with three selected trackers on its
//                        camera tracked on every frame where a known similarity
//                        (the identity at frame 0) carries their base points
//   zvflex roughcheck PATH   per frame after 0 of curve 0 "key F K E": whether
//                        its control points are keyed there and their largest
//                        distance from where the similarity carries their
//                        frame-0 positions
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prefs/prefs.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "roto/testkit.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "shell/hooktable.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkrec.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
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

// The hidden curve: a catenary hanging across the view, 4 units in front.
Vector Catenary(double t) {
  const double x = -1.2 + 2.4 * t;
  return Vector(x, 0.6 * (std::cosh(x / 0.9) - std::cosh(1.2 / 0.9)), -4.0 + 0.3 * x);
}

int MakeFlexScene(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  constexpr double kFov = 50.0 * M_PI / 180.0;
  constexpr int32_t kPoints = 24;
  const int32_t cam = 0, shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT);
  const double aspect = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT);
  FlexAxs fx(doc);
  doc.BeginUndo();
  const int32_t flex = fx.NewFlex();
  doc.SetInt(16, A_FLEX, flex, FLEX_COUNT);
  for (int32_t i = 0; i < 5; ++i) {
    const Vector v = Catenary(i / 4.0) + Vector(0, 0.15, -0.1);
    doc.SetValue(DT_VEC, &v, 24, A_FLEX, flex, FLEX_SEED, i);
  }
  const int32_t c = fx.NewCurve(flex);
  doc.SetInt(cam, A_CURVE, c, CURVE_CAMERA);
  for (int32_t j = 0; j < kPoints; ++j) fx.AddCurveCP(c, j);
  for (int32_t f = 0; f < frames; ++f) {
    KeyedTransform kt;
    kt.xf = rototest::LookAt(Vector(-0.8 + 0.4 * f, 0.3, 1.0), Vector(0, -0.2, -4));
    kt.valid = 1;
    SetObjTransform(doc, cam, f, kt, 2);
    SetObjFovSeed(doc, cam, f, kFov, 1);
    for (int32_t j = 0; j < kPoints; ++j)
      fx.KeyCurveCP(c, j, f, rototest::ProjectStored(Catenary(j / double(kPoints - 1)), kt.xf, aspect, kFov));
  }
  const Vector pin(0.9, -0.5, -3.8);
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  int32_t t = -1;
  axs.CreateTrk(t, cam);
  doc.SetString("Pin", A_TRACKER, t, TRACKER_NAME);
  axs.SetTrkEnabled(t, 0, true);
  Point at0;
  for (int32_t f = 0; f < frames; ++f) {
    KeyedTransform kt;
    GetObjTransform(doc, cam, f, kt, 2);
    const Point p = rototest::ProjectStored(pin, kt.xf, aspect, kFov);
    if (f == 0) at0 = p;
    axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, p, 1.0, true);
  }
  axs.SetTrkKey(t, 0, at0, true);
  axs.SetTrkSolved(t, pin, 1);
  doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
  doc.AcceptUndo("Flex scene");
  std::printf("%.9f %.9f\n", at0.x, at0.y);
  return WriteScene(doc, out) ? 0 : 2;
}

int PrintWays(SceneDoc& doc) {
  FlexAxs fx(doc);
  for (int32_t f = 0; f < fx.FlexCount(); ++f) {
    std::printf("flex %d err %.17g\n", f, doc.GetDouble(A_FLEX, f, FLEX_ERR));
    const int32_t n = doc.GetSafeCount(A_FLEX, f, FLEX_WAY);
    for (int32_t i = 0; i < n; ++i) {
      Vector v;
      doc.GetValue(DT_VEC, &v, 24, A_FLEX, f, FLEX_WAY, i);
      std::printf("way %d %d %.17g %.17g %.17g\n", f, i, v.x, v.y, v.z);
    }
    Vector start;
    if (doc.GetSafeType(A_FLEX, f, FLEX_START) == DT_VEC) doc.GetValue(DT_VEC, &start, 24, A_FLEX, f, FLEX_START);
    std::printf("start %d %d %.17g %.17g %.17g\n", f, RowRead(doc, A_FLEX, f).Int(FLEX_HASSTART, 0), start.x,
                start.y, start.z);
  }
  return 0;
}

// The fit reads the shot's image width, as the program does with the shot open.
int Ways(const char* path, bool fit) {
  SceneDoc doc;
  if (!OpenScene(doc, path, false)) return 2;
  DocShotCacheTable(doc).ReloadAllShots();
  if (fit) {
    doc.BeginUndo();
    FitFlex(doc, -1);
    doc.AcceptUndo("Solve all flexes");
  }
  return PrintWays(doc);
}

// The trackers' motion: rotation 0.05 f, scale 1 + 0.03 f, shift (0.03 f, -0.02 f).
Point Similarity(int32_t f, Point p) {
  const double a = 0.05 * f, s = 1 + 0.03 * f, c = std::cos(a), n = std::sin(a);
  return Point(s * (c * p.x - n * p.y) + 0.03 * f, s * (n * p.x + c * p.y) - 0.02 * f);
}

int MakeRoughScene(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t cam = 0, shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT);
  const Point base[3] = {{-0.4, -0.3}, {0.5, -0.2}, {0.1, 0.45}};
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  doc.BeginUndo();
  axs.ClearTrkSelection();
  for (const Point& b : base) {
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) axs.SetTrkFrame(t, f, TRK_VALID | TRK_ENABLED, Similarity(f, b), 1.0, false);
    axs.SetTrkSelected(t, true);
  }
  doc.AcceptUndo("Rough scene");
  return WriteScene(doc, out) ? 0 : 2;
}

int RoughCheck(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  FlexAxs fx(doc);
  if (fx.CurveCount() < 1) return 3;
  const int32_t shot = doc.GetInt(A_OBJECT, 0, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT);
  const int32_t n = fx.CurvePointCount(0);
  for (int32_t f = 1; f < frames; ++f) {
    int keyed = 1;
    double err = 0;
    for (int32_t j = 0; j < n; ++j) {
      keyed &= fx.IsCurveKey(0, j, f) ? 1 : 0;
      const Point want = Similarity(f, fx.GetCurvePoint(0, j, 0)), got = fx.GetCurvePoint(0, j, f);
      err = std::max(err, std::hypot(got.x - want.x, got.y - want.y));
    }
    std::printf("key %d %d %.3g\n", f, keyed, err);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InstallBatchHookTable();
  InstallTrackingForms();
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "flexscene") == 0) return MakeFlexScene(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "ways") == 0) return Ways(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "fit") == 0) return Ways(argv[2], true);
  if (argc == 4 && std::strcmp(argv[1], "roughscene") == 0) return MakeRoughScene(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "roughcheck") == 0) return RoughCheck(argv[2]);
  std::fprintf(stderr,
               "usage: zvflex dump PATH | colour N | flexscene IN OUT | ways PATH | fit PATH | roughscene IN OUT | "
               "roughcheck PATH\n");
  return 2;
}

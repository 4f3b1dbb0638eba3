// Native helper of the error strip's test, built against the engine library:
// writes a solved scene (a camera sliding over a field of points, noisy
// tracks with a few large errors) and prints the strip's record of it as the
// program will build it:
//   zverrview PATH
// Output: "mode first last scale shown good poor", then per frame
// "maxErr sumSq samples" (%.17g).
#include <cmath>
#include <cstdio>
#include <random>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/panels/errorview.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zverrview PATH\n");
    return 2;
  }
  InstallTrackingForms();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  const int frames = 60;
  const double fov = 0.8, aspect = 16.0 / 9.0, k = 1 / std::tan(fov / 2);
  ++doc.suppress;
  doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
  doc.SetDouble(aspect, A_SHOT, 0, SHOT_ASPECT);
  doc.SetInt(1920, A_SHOT, 0, SHOT_IMGWIDTH);
  doc.SetInt(1080, A_SHOT, 0, SHOT_IMGHEIGHT);
  for (int f = 0; f < frames; ++f) {
    HexKey h{};
    h.x = -3 + 0.1 * f, h.valid = 1;  // looking along +Y (tilt 0, pan 0)
    doc.SetValue(DT_HEXKEY, &h, 56, A_OBJECT, cam, OBJ_PATHHIST, f);
    doc.SetValue(DT_HEXKEY, &h, 56, A_OBJECT, cam, OBJ_PATHSEED, f);
    const FOVKey fk{fov, 1, 1};
    doc.SetValue(DT_FOVKEY, &fk, 16, A_OBJECT, cam, OBJ_FOVSEED, f);
  }
  doc.SetDouble(1.234, A_OBJECT, cam, OBJ_SCNERR);
  TrkAxs& axs = Trk(doc);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int i = 0; i < 30; ++i) {
    // The identity pose looks along +Y with Z up: x right, z up, y the depth.
    const Vector X(6 * U(rng), 10 + 10 * std::fabs(U(rng)), 3 * U(rng));
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    for (int f = 0; f < frames; ++f) {
      const double cx = -3 + 0.1 * f;
      const double xc = X.x - cx, depth = X.y, up = X.z;
      double u = k * xc / depth, v = -k * aspect * up / depth;
      const double noise = (f % 17 == i % 17) ? 4.0 : 0.6;  // pixels
      u += noise * U(rng) / 960, v += noise * U(rng) * aspect / 960;
      if (std::fabs(u) > 1 || std::fabs(v) > 1) continue;
      axs.SetTrkFrame(t, f, 7, Point(u, v), 0.9, true);
    }
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkSolved(t, X, 1);
  }
  SetActiveObject(doc, cam);
  --doc.suppress;
  doc.playFirst = 0, doc.playLast = frames - 1, doc.currentFrame = 0;
  doc.file_name.Assign(argv[1]);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;
  const ErrorViewData* r = GetErrorViewData(&doc);
  if (!r) return 1;
  const int mode = r->countMode ? 1 : r->solvedMode ? 2 : r->fomMode ? 3 : r->geoMode ? 4 : 0;
  std::printf("%d %d %d %.17g %.17g %d %d\n", mode * (r->hasData ? 1 : -1), r->firstFrame, r->lastFrame, r->scale,
              r->shown, r->goodCount, r->poorCount);
  for (int i = 0; i < r->frameCount; ++i)
    std::printf("%.17g %.17g %d\n", r->maxErr[i], r->sumSq[i], r->samples[i]);
  FreeErrorViewData();
  return 0;
}

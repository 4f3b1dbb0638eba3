// Native helper of the tile view test, built against the engine library:
//   zveaglei add IN OUT SELECT FRAME
//     reads the scene IN (a camera on a shot of at least 8 frames), adds four
//     supervised trackers valid on every frame and keyed at frames 0, 3 and 6,
//     with half size (0.05, 0.05), pattern-match type, each standing still:
//       A at (-0.3, -0.2), preference colour; frame 5 marked as a jump
//       B at (0.2, 0.1), own colour 0x00FF00 (0x00BBGGRR)
//       C at (0.4, -0.4), preference colour
//       D at (-0.45 + 0.1 f, 0.3) at frame f, preference colour
//     selects A alone (SELECT "one"), A, B and C ("all") or D ("strobe"), makes FRAME the
//     current frame and saves the scene as OUT; prints the shot's hi-res factor.
//   zveaglei keys PATH NAME   prints the key frames of the named tracker
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkrec.h"

namespace {

struct Row {
  const char* name;
  double u, v;
  int32_t colour;
};
const Row kRows[] = {{"A", -0.3, -0.2, 0x818283}, {"B", 0.2, 0.1, 0x00FF00}, {"C", 0.4, -0.4, 0x818283},
                     {"D", -0.45, 0.3, 0x818283}};
// D moves 0.1 to the right a frame.
constexpr double kMoveD = 0.1;

int Add(const char* in, const char* out, int32_t mode, int32_t frame) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (const Row& r : kRows) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(r.colour, A_TRACKER, t, TRACKER_COLOR);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) {
      const bool key = f == 0 || f == 3 || f == 6;
      uint32_t flags = key ? TRK_FLAGS_KEY : TRK_FLAGS_TRACKED;
      if (t == 0 && f == 5) flags |= TRK_BORDER;
      const Point p(r.u + (t == 3 ? kMoveD * f : 0.0), r.v);
      if (key) axs.SetTrkKey(t, f, p, true);
      axs.SetTrkFrame(t, f, flags, p, 0.0, true);  // no figure of merit: no graph
    }
    axs.SetTrkSizeUV(t, 0, Point(0.05, 0.05));
    axs.SetTrkType(t, TRK_TYPE_MATCH);  // pattern match: drags do not snap
    const bool sel = mode == 1 ? t < 3 : mode == 2 ? t == 3 : t == 0;
    doc.SetInt(sel ? 1 : 0, A_TRACKER, t, TRACKER_ISSEL);
  }
  doc.SetInt(frame, A_SCENE, SCENE_CURFRAME);
  doc.AcceptUndo("Add trackers");
  std::printf("%d\n", doc.GetInt(A_SHOT, shot, SHOT_HIREZ));
  return WriteScene(doc, out) ? 0 : 3;
}

int Keys(const char* path, const char* name) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str n;
    doc.GetString(n, A_TRACKER, t, TRACKER_NAME);
    if (std::strcmp(n.Text(), name) != 0) continue;
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) std::printf("%d\n", axs.GetTrkKey(t, i).frame);
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "add") == 0)
    return Add(argv[2], argv[3], std::strcmp(argv[4], "all") == 0 ? 1 : std::strcmp(argv[4], "strobe") == 0 ? 2 : 0,
               std::atoi(argv[5]));
  if (argc == 4 && std::strcmp(argv[1], "keys") == 0) return Keys(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zveaglei add IN OUT one|all|strobe FRAME | keys PATH NAME\n");
  return 2;
}

// Native helper of the tracker panel test, built against the engine library:
//   zvtrkpanel add IN OUT    reads the scene IN (a camera on a shot), adds one
//                            selected tracker "T" tracked at (0, 0) on every
//                            frame, keyed on frame 0 only, half size 0.05, and a
//                            second one "U" at (0.5, 0.5), not selected; saves OUT
//   zvtrkpanel dump PATH     prints facts of tracker T at frames 0 and 3:
//                              key F U V        a position key (offset applied)
//                              sizekey F S      a size key and its size
//                              offset F U V     the offset channel's value
//                              ena F            enable transitions
//                              type N, chan N, cliff N, trackers N, sel NAME,
//                              frame N (the current frame saved)
//   zvtrkpanel colour N      prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/docsave.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"

namespace {

int Add(const char* in, const char* out) {
  InstallTrackingHooks();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  const struct {
    const char* name;
    double u, v;
    int32_t sel;
  } rows[] = {{"T", 0.0, 0.0, 1}, {"U", 0.5, 0.5, 0}};
  for (const auto& r : rows) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f)
      axs.SetTrkFrame(t, f, f == 0 ? TRK_FLAGS_KEY : TRK_FLAGS_TRACKED, Point(r.u, r.v), 1.0, true);
    axs.SetTrkKey(t, 0, Point(r.u, r.v), true);
    axs.SetTrkSizeUV(t, 0, Point(0.05, 0.05));
    doc.SetDouble(1.0, A_TRACKER, t, TRACKER_GAIN);
    doc.SetDouble(0.0, A_TRACKER, t, TRACKER_BRITE);
    doc.SetInt(r.sel, A_TRACKER, t, TRACKER_ISSEL);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Dump(const char* path) {
  InstallTrackingHooks();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  std::printf("trackers %d\n", axs.TNTracker());
  if (doc.GetSafeType(A_SCENE, SCENE_CURFRAME) == DT_INT) std::printf("frame %d\n", doc.GetInt(A_SCENE, SCENE_CURFRAME));
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    if (axs.IsTrkSelected(t)) std::printf("sel %s\n", name.Text());
    if (std::strcmp(name.Text(), "T") != 0) continue;
    for (int32_t f : {0, 3}) {
      const int32_t k = axs.FindTrkKey(t, f);
      if (k >= 0) {
        const Point p = axs.GetTrkKeyPos(t, k, false);
        std::printf("key %d %.6f %.6f\n", f, p.x, p.y);
      }
      if (axs.FindTrkSizeKey(t, f) >= 0) std::printf("sizekey %d %.6f\n", f, axs.GetTrkSize(t, f));
      const Point o = axs.GetTrkOffset(t, f);
      std::printf("offset %d %.6f %.6f\n", f, o.x, o.y);
      if (axs.HasTrkEnableKey(t, f)) std::printf("ena %d\n", f);
    }
    std::printf("type %d\n", axs.GetTrkType(t));
    std::printf("chan %d\n", TrkAttrInt(doc, t, TRACKER_CHANNEL, 0));
    std::printf("cliff %d\n", TrkAttrInt(doc, t, TRACKER_CLIFF, 0));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvtrkpanel add IN OUT | zvtrkpanel dump PATH\n");
  return 2;
}

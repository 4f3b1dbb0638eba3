// Native helper of the Edit-selection test, built against the engine library:
//   zveditsel add IN OUT   reads the scene IN (a camera on a shot) and adds
//                          trackers A, B, C and D to the camera (A selected, C
//                          hidden) and a moving object with tracker M
//                          (selected); each keyed at its own place on frame 0;
//                          saves OUT
//   zveditsel facts PATH   prints each tracker as "NAME SEL SHOWN" (0 or 1)
#include <cstdio>
#include <cstring>

#include "scene/docsave.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkrec.h"

namespace {

int Add(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  doc.BeginUndo();
  const int32_t moving = NewObject(doc, true);
  doc.SetInt(camera, A_OBJECT, moving, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, moving, OBJ_SHOT);
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  const struct {
    const char* name;
    int32_t object;
    double u, v;
    int32_t sel, shown;
  } rows[] = {{"A", camera, -0.5, -0.5, 1, 1}, {"B", camera, 0.5, -0.5, 0, 1}, {"C", camera, -0.5, 0.5, 0, 0},
              {"D", camera, 0.5, 0.5, 0, 1},   {"M", moving, 0.0, 0.0, 1, 1}};
  for (const auto& r : rows) {
    int32_t t = -1;
    axs.CreateTrk(t, r.object);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkFrame(t, 0, TRK_FLAGS_KEY, Point(r.u, r.v), 1.0, true);
    axs.SetTrkKey(t, 0, Point(r.u, r.v), true);
    axs.SetTrkSizeUV(t, 0, Point(0.05, 0.05));
    doc.SetInt(r.sel, A_TRACKER, t, TRACKER_ISSEL);
    doc.SetInt(r.shown, A_TRACKER, t, TRACKER_SHOWN);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Facts(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t n = doc.GetSafeCount(A_TRACKER);
  for (int32_t t = 0; t < n; ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    const int32_t sel = doc.GetSafeType(A_TRACKER, t, TRACKER_ISSEL) == DT_INT ? doc.GetInt(A_TRACKER, t, TRACKER_ISSEL) : 0;
    const int32_t shown =
        doc.GetSafeType(A_TRACKER, t, TRACKER_SHOWN) == DT_INT ? doc.GetInt(A_TRACKER, t, TRACKER_SHOWN) : 1;
    std::printf("%s %d %d\n", name.Text(), sel ? 1 : 0, shown ? 1 : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "facts") == 0) return Facts(argv[2]);
  std::fprintf(stderr, "usage: zveditsel add IN OUT | zveditsel facts PATH\n");
  return 2;
}

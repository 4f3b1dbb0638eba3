// Native helper of the tracker-marks test, built against the engine library:
//   zvtrkmarks add IN OUT   reads the scene IN (a camera on a shot of at least
//                           ten frames), adds the trackers below and saves OUT
//   zvtrkmarks colours USER prints the colours (RRGGBB) of the time bar's
//                           tracked, enabled and key marks in USER's preferences
// On the camera: "Sel" (selected) valid on frames 0-5 and keyed on 0 and 3,
// enabled throughout; "Cam2" (selected) and "Cam3" valid on every frame. On a
// moving object on the same shot, "Obj1", "Obj2" and "Obj3" linked with an
// axis lock to Sel, Cam2 and Cam3. The camera is active.
#include <cstdio>
#include <cstring>

#include "foundation/folders.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/keymarks.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkrec.h"

namespace {

int32_t Tracker(SceneDoc& doc, int32_t object, const char* name, int32_t frames, int32_t lastValid, bool selected) {
  TrkAxs& axs = Trk(doc);
  int32_t t = -1;
  axs.CreateTrk(t, object);
  doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
  axs.SetTrkEnabled(t, 0, true);
  for (int32_t f = 0; f < frames; ++f) {
    const uint32_t flags = f <= lastValid ? (TRK_VALID | (f == 0 || (lastValid < frames - 1 && f == 3) ? TRK_KEY : 0)) : 0u;
    axs.SetTrkFrame(t, f, flags, Point(-0.5 + 0.01 * f, 0.1 * t - 0.3), 1.0, true);
  }
  axs.SetTrkSizeUV(t, 0, Point(0.05, 0.05));
  doc.SetInt(selected ? 1 : 0, A_TRACKER, t, TRACKER_ISSEL);
  return t;
}

int Add(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0, shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  if (frames < 10) return std::fprintf(stderr, "the shot has %d frames, ten wanted\n", frames), 2;
  doc.BeginUndo();
  Trk(doc).ResetTrkCache();
  const int32_t sel = Tracker(doc, camera, "Sel", frames, 5, true);
  const int32_t cam2 = Tracker(doc, camera, "Cam2", frames, frames - 1, true);
  const int32_t cam3 = Tracker(doc, camera, "Cam3", frames, frames - 1, false);
  const int32_t object = NewObject(doc, true);
  doc.SetInt(camera, A_OBJECT, object, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, object, OBJ_SHOT);
  const char* names[3] = {"Obj1", "Obj2", "Obj3"};
  const int32_t links[3] = {sel, cam2, cam3};
  for (int i = 0; i < 3; ++i) {
    const int32_t t = Tracker(doc, object, names[i], frames, frames - 1, false);
    doc.SetInt(links[i], A_TRACKER, t, TRACKER_LINK);
    doc.SetInt(1, A_TRACKER, t, TRACKER_AXLOCK);
  }
  doc.activeObject = camera;
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Colours(const char* user) {
  UserFolder = user;
  SetPrefsFilePath();
  InitPrefs(0);
  for (int32_t c : {PREFCOLOR_TIMEBAR_OK, PREFCOLOR_TIMEBAR_ENABLED, PREFCOLOR_TIMEBAR_TRACKER_KEY}) {
    const int32_t bgr = PrefColor(c);
    std::printf("%02X%02X%02X\n", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "colours") == 0) return Colours(argv[2]);
  std::fprintf(stderr, "usage: zvtrkmarks add IN OUT | zvtrkmarks colours USER\n");
  return 2;
}

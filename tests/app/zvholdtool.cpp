// Native helper of the hold-region tool test, built against the engine library:
//   zvholdtool hold IN OUT A B    holds the camera still over frames A-B and adds
//                                 a tracker "T" tracked over the whole shot
//   zvholdtool moving IN OUT      adds a moving object and makes it the active one
//   zvholdtool read PATH          prints "trackers N" and per tracker
//                                 "NAME far F spans S..." (its enabled spans)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkdir.h"
#include "tracking/trkrec.h"

namespace {

int Save(SceneDoc& doc, const char* out) {
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Hold(const char* in, const char* out, int32_t a, int32_t b) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t cam = 0;
  const int32_t shot = ObjAttrInt(doc, cam, OBJ_SHOT, 0);
  const int32_t first = doc.GetInt(A_SHOT, shot, SHOT_START), last = doc.GetInt(A_SHOT, shot, SHOT_END);
  doc.BeginUndo();
  SetObjAxisLockAt(doc, cam, a, AXL_HOLD, AXL_HOLD);
  if (b + 1 <= last) SetObjAxisLockAt(doc, cam, b + 1, 0, AXL_HOLD);
  doc.SetInt(1, A_OBJECT, cam, OBJ_TRANSIT);
  TrkAxs& axs = Trk(doc);
  int32_t t = -1;
  axs.CreateTrk(t, cam);
  doc.SetString("T", A_TRACKER, t, TRACKER_NAME);
  axs.SetTrkEnabled(t, first, true);
  for (int32_t f = first; f <= last; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.01 * f, 0.1), 1, true);
  axs.SetTrkKey(t, first, Point(0.01 * first, 0.1), true);
  doc.AcceptUndo("setup");
  return Save(doc, out);
}

int Moving(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  const int32_t o = NewObject(doc, true);
  doc.SetInt(0, A_OBJECT, o, OBJ_PARENT);
  doc.SetInt(o, A_SCENE, SCENE_ACTOBJ);
  doc.AcceptUndo("setup");
  return Save(doc, out);
}

int Read(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  std::printf("trackers %d\n", axs.TNTracker());
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    std::vector<int32_t> spans;
    GetTrkEnabledSpans(axs, t, 0, 100000, spans);
    std::printf("%s far %d spans", name.Text(), doc.GetInt(A_TRACKER, t, TRACKER_WANTFAR));
    for (int32_t v : spans) std::printf(" %d", v);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 4 && std::strcmp(argv[1], "moving") == 0) return Moving(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2]);
  std::fprintf(stderr, "usage: zvholdtool hold IN OUT A B | moving IN OUT | read PATH\n");
  return 2;
}

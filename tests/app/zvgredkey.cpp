// Native helper of the graph editor test, built against the engine library:
//   zvgredkey add IN OUT    reads the scene IN and gives its first tracker
//                           size keys at frames 10 (0.02, 0.02) and 20
//                           (0.06, 0.06); saves OUT
//   zvgredkey keys IN OUT F:V...
//                           as add, with size keys (V, V) at the frames given
//   zvgredkey pick IN OUT T as the automatic tracker leaves a scene: every
//                           tracker locked, then tracker T selected alone
//   zvgredkey camera IN OUT as pick, with no tracker selected and the camera
//                           the current item
//   zvgredkey samples PATH N
//                           prints the first tracker's size at frames 0 to
//                           N - 1 as the curves give it: "FRAME U V"
//   zvgredkey selected PATH prints the selected trackers' indices
//   zvgredkey size PATH     prints the first tracker's size keys: "FRAME U V"
//   zvgredkey colour N      prints the factory colour N as RRGGBB
//   zvgredkey tracker PATH  prints the first tracker's "shown locked enabled
//                           selected" (1 or 0 each; enabled at frame 0)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    doc.BeginUndo();
    GenKeyCurve(&doc, 2, A_TRACKER, 0, TRACKER_SIZE).SetKey2(10, 0.02, 0.02);
    GenKeyCurve(&doc, 2, A_TRACKER, 0, TRACKER_SIZE).SetKey2(20, 0.06, 0.06);
    doc.AcceptUndo("Add keys");
    doc.file_name.Assign(argv[3]);
    return SaveScene(doc, SAVE_NORMAL) ? 0 : 3;
  }
  if (argc >= 5 && std::strcmp(argv[1], "keys") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    doc.BeginUndo();
    for (int i = 4; i < argc; ++i) {
      int32_t f = 0;
      double v = 0;
      if (std::sscanf(argv[i], "%d:%lf", &f, &v) != 2) return 4;
      GenKeyCurve(&doc, 2, A_TRACKER, 0, TRACKER_SIZE).SetKey2(f, v, v);
    }
    doc.AcceptUndo("Add keys");
    doc.file_name.Assign(argv[3]);
    return SaveScene(doc, SAVE_NORMAL) ? 0 : 3;
  }
  const bool camera = argc == 4 && std::strcmp(argv[1], "camera") == 0;
  if (camera || (argc == 5 && std::strcmp(argv[1], "pick") == 0)) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    TrkAxs& t = Trk(doc);
    doc.BeginUndo();
    for (int32_t i = 0; i < t.TNTracker(); ++i) SetTrkLocked(t, i, true), t.SetTrkSelected(i, false);
    if (camera) {
      doc.SetInt(6, A_SCENE, SCENE_SELECTEDKIND);  // the camera kind of the current item
      doc.SetInt(0, A_SCENE, SCENE_SELECTEDTHING);
    } else {
      t.SetTrkSelected(std::atoi(argv[4]), true);
    }
    doc.AcceptUndo("Pick");
    doc.file_name.Assign(argv[3]);
    return SaveScene(doc, SAVE_NORMAL) ? 0 : 3;
  }
  if (argc == 4 && std::strcmp(argv[1], "samples") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    GenKeyCurve c(&doc, 2, A_TRACKER, 0, TRACKER_SIZE);
    for (int32_t f = 0; f < std::atoi(argv[3]); ++f) {
      double v[2] = {0, 0};
      c.Eval2(f, v);
      std::printf("%d %.9g %.9g\n", f, v[0], v[1]);
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "selected") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    TrkAxs& t = Trk(doc);
    for (int32_t i = 0; i < t.TNTracker(); ++i)
      if (t.IsTrkSelected(i)) std::printf("%d ", i);
    std::printf("\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "size") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    GenKeyCurve c(&doc, 2, A_TRACKER, 0, TRACKER_SIZE);
    for (int32_t i = 0; i < c.nkeys; ++i) {
      double v[2] = {0, 0};
      c.Eval2(c.keys[i].frame, v);
      std::printf("%d %.9g %.9g\n", c.keys[i].frame, v[0], v[1]);
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const uint32_t c = static_cast<uint32_t>(PrefColor(std::atoi(argv[2])));
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "tracker") == 0) {
    SceneDoc doc;
    if (!ReadScene(doc, argv[2])) return 2;
    TrkAxs& t = Trk(doc);
    std::printf("%d %d %d %d\n", doc.GetSafeType(A_TRACKER, 0, TRACKER_SHOWN) == DT_INT && doc.GetInt(A_TRACKER, 0, TRACKER_SHOWN) != 0 ? 1 : 0, t.IsTrkLocked(0) ? 1 : 0,
                t.IsTrkEnabled(0, 0) ? 1 : 0, t.IsTrkSelected(0) ? 1 : 0);
    return 0;
  }
  std::fprintf(stderr, "usage: zvgredkey add IN OUT | keys IN OUT F:V... | pick IN OUT T | camera IN OUT | samples PATH N | selected PATH | size PATH | colour N | tracker PATH\n");
  return 2;
}

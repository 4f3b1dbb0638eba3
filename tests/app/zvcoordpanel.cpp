// Native helper of the Coordinates panel test, built against the engine library:
//   zvcoordpanel add IN OUT   reads the scene IN (a camera on a shot), puts it in
//                             axis mode 1 (Y up) and adds four unselected
//                             trackers tracked on every frame: "A" at (0, 0)
//                             with seed (1, 2, 3), "B" at (0.5, 0.5) with seed
//                             (4, 5, 6), "P1" and "P10" at (-0.5, -0.5) and
//                             (-0.5, 0.5); saves OUT
//   zvcoordpanel dump PATH    prints per tracker NAME: "NAME seed X Y Z",
//                             "NAME isseed N", "NAME far N", "NAME lock N" (the
//                             whole axis-lock word), "NAME polar N", "NAME link
//                             TARGET" (the target's name, "-" none), "NAME sel N"
//   zvcoordpanel colour N     prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"

namespace {

int Add(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  doc.SetInt(1, A_SCENE, SCENE_AXES);
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  const struct {
    const char* name;
    double u, v;
    Vector seed;
    int32_t isSeed;
  } rows[] = {{"A", 0.0, 0.0, Vector(1, 2, 3), 0},
              {"B", 0.5, 0.5, Vector(4, 5, 6), 1},
              {"P1", -0.5, -0.5, Vector(), 0},
              {"P10", -0.5, 0.5, Vector(), 0}};
  for (const auto& r : rows) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(r.u, r.v), 1.0, true);
    axs.SetTrkKey(t, 0, Point(r.u, r.v), true);
    doc.SetVector(r.seed, A_TRACKER, t, TRACKER_SEED);
    doc.SetInt(r.isSeed, A_TRACKER, t, TRACKER_ISSEED);
    doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Dump(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  auto name = [&](int32_t t) {
    Str s;
    doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
    return std::string(s.Text());
  };
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    const std::string n = name(t);
    Vector p;
    doc.GetValue(DT_VEC, &p, 24, A_TRACKER, t, TRACKER_SEED);
    std::printf("%s seed %.6f %.6f %.6f\n", n.c_str(), p.x, p.y, p.z);
    std::printf("%s isseed %d\n", n.c_str(), TrkAttrInt(doc, t, TRACKER_ISSEED, 0));
    std::printf("%s far %d\n", n.c_str(), TrkAttrInt(doc, t, TRACKER_WANTFAR, 0));
    std::printf("%s lock %d\n", n.c_str(), TrkAttrInt(doc, t, TRACKER_AXLOCK, 0));
    std::printf("%s polar %d\n", n.c_str(), TrkAttrInt(doc, t, TRACKER_POLAR, 0));
    const int32_t link = TrkAttrInt(doc, t, TRACKER_LINK, -1);
    std::printf("%s link %s\n", n.c_str(), link >= 0 && link < axs.TNTracker() ? name(link).c_str() : "-");
    std::printf("%s sel %d\n", n.c_str(), axs.IsTrkSelected(t) ? 1 : 0);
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
  std::fprintf(stderr, "usage: zvcoordpanel add IN OUT | zvcoordpanel dump PATH | zvcoordpanel colour N\n");
  return 2;
}

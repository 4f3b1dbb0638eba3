// Native helper of the planar panels' test, built against the engine library:
//   zvplanarpanel planar IN OUT   reads the scene IN with the trackers "P1" and "P10"
//                                 (the Coordinates panel helper's), makes them planar
//                                 "3D Perspective" trackers keyed at frame 0 on a
//                                 square of 0.2 about their positions, P10 in front
//                                 (stacking orders 20 and 10); saves OUT with the
//                                 play range over the whole shot
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/str.h"
#include "planar/zplnaxs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkimp.h"

namespace {

int Planar(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  doc.BeginUndo();
  int made = 0;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    const std::string n = name.Text();
    if (n != "P1" && n != "P10") continue;
    const Point c = n == "P1" ? Point(-0.5, -0.5) : Point(-0.5, 0.5);
    doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
    SetPlnFlags(axs, t, PLN_3D);
    const Point d[4] = {Point(-0.1, -0.1), Point(0.1, -0.1), Point(-0.1, 0.1), Point(0.1, 0.1)};
    for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, c + d[k]);
    SetPlnRefFrame(axs, t, 0);
    doc.SetLongId(n == "P10" ? 20 : 10, A_TRACKER, t, TRACKER_PLNSTACK);
    ++made;
  }
  doc.AcceptUndo("setup");
  if (made != 2) return 3;
  // The play range is the whole shot, so Play tracks to its end.
  doc.playFirst = doc.GetInt(A_SHOT, 0, SHOT_START);
  doc.playLast = doc.GetInt(A_SHOT, 0, SHOT_END);
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "planar") == 0) return Planar(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvplanarpanel planar IN OUT\n");
  return 64;
}

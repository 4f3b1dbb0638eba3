// Native helper of the OpenGL viewport test, built against the engine library:
//   zvvptgl overlap IN OUT ITEMS   selects the scene's first tracker and adds,
//       after it, an unselected tracker of another colour at the same solved
//       point (a selected tracker must still lie on top); appends its line to
//       ITEMS ("overlap x y z colour").
#include <cstdio>
#include <cstring>

#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"

namespace {

int Overlap(const char* in, const char* out, const char* items) {
  InstallTrackingHooks();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 1;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  const int32_t cam = 0;
  Vector p;
  if (!axs.GetTrkSolvedWorld(0, 0, p)) return 1;
  doc.SetInt(1, A_TRACKER, 0, TRACKER_ISSEL);
  int32_t t = -1;
  axs.CreateTrk(t, cam);
  doc.SetInt(0x00FF00, A_TRACKER, t, TRACKER_COLOR);
  doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
  axs.SetTrkSolved(t, p, 1);
  axs.RebuildSelCache();
  doc.AcceptUndo("Overlap");
  FILE* f = std::fopen(items, "ab");
  if (!f) return 1;
  std::fprintf(f, "overlap %.17g %.17g %.17g %d\n", p.x, p.y, p.z, 0x00FF00);
  std::fclose(f);
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "overlap") == 0) return Overlap(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: zvvptgl overlap IN OUT ITEMS\n");
  return 2;
}

// Native helper of the camera-view editing test, built against the engine library:
//   zvcamedit keys PATH FRAME   prints "name u v su sv mu mv" for each tracker of the
//                               camera with a key at FRAME: the key, the half size and
//                               the search margin there (normalised units)
//   zvcamedit count PATH        prints the number of trackers
//   zvcamedit same A B          exit 0 when the two scenes write the same bytes once
//                               the time of writing is left out
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

namespace {

int Keys(const char* path, int32_t frame) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    const int32_t i = axs.FindTrkKey(t, frame);
    if (i < 0) continue;
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    const Point p = axs.GetTrkKeyPos(t, i, true);
    const Point s = axs.GetTrkSizeUV(t, frame), m = axs.GetTrkSearch(t, frame);
    std::printf("%s %.9g %.9g %.9g %.9g %.9g %.9g\n", name.Text(), p.x, p.y, s.x, s.y, m.x, m.y);
  }
  return 0;
}

int Count(const char* path) {
  SceneDb db;
  if (!ReadScene(db, path)) return 2;
  std::printf("%d\n", db.GetSafeType(A_TRACKER) == DT_NOD ? db.GetCount(A_TRACKER) : 0);
  return 0;
}

std::string Written(const char* path, const std::string& out) {
  SceneDb db;
  if (!ReadScene(db, path)) return "";
  db.BeginUndo();
  db.SetString("", A_SCENE, SCENE_WTIME);
  db.AcceptUndo("time");
  if (!WriteScene(db, out.c_str())) return "";
  std::FILE* f = std::fopen(out.c_str(), "rb");
  if (!f) return "";
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

int Same(const char* a, const char* b) {
  const std::string base = std::string(a) + ".same";
  const std::string x = Written(a, base + "1.zvj"), y = Written(b, base + "2.zvj");
  if (x.empty() || y.empty()) return 2;
  return x == y ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "keys") return Keys(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::string_view(argv[1]) == "count") return Count(argv[2]);
  if (argc == 4 && std::string_view(argv[1]) == "same") return Same(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvcamedit keys PATH FRAME | count PATH\n");
  return 1;
}

// Native helper of the fine-tune test, built against the engine library:
//   zvfinetune add IN OUT N S reads the scene IN (a camera on a shot), adds N
//                            automatic trackers on a grid, each peeled from
//                            blip i and keyed on every frame, the first S selected,
//                            with wide fine-tune search sizes, the shot
//                            resampled Lanczos3 x 8; saves OUT
//   zvfinetune dump PATH     prints the fine-tune settings, the camera's
//                            finalize settings and per tracker its lock flag,
//                            blip, key count and a hash of its frame records
//   zvfinetune colour N      prints the factory colour N as RRGGBB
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

int Add(const char* in, const char* out, int n, int selected) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  // Lanczos3 x 8 and wide searches: every tracker costs time at every frame.
  doc.SetInt(8, A_SHOT, shot, SHOT_HIREZ);
  doc.SetInt(2, A_SHOT, shot, SHOT_SUPVFILT);
  doc.SetInt(8, A_SCENE, SCENE_FTUNE_KSPACE);
  doc.SetDouble(0.04, A_SCENE, SCENE_FTUNE_TSIZE);
  doc.SetDouble(1.0, A_SCENE, SCENE_FTUNE_TASP);
  doc.SetDouble(0.3, A_SCENE, SCENE_FTUNE_USRCH);
  doc.SetDouble(0.3, A_SCENE, SCENE_FTUNE_VSRCH);
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int i = 0; i < n; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    char name[16];
    std::snprintf(name, sizeof name, "A%02d", i);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    const Point p(-0.6 + 0.15 * (i % 10), -0.7 + 0.15 * (i / 10 % 10));
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f) {
      axs.SetTrkKey(t, f, p, true);
      axs.SetTrkFrame(t, f, TRK_FLAGS_KEY, p, 1.0, true);
    }
    axs.SetTrkSizeUV(t, 0, Point(0.03, 0.03));
    doc.SetInt(i, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(0, A_TRACKER, t, TRACKER_BLFRM);
    doc.SetInt(i < selected ? 1 : 0, A_TRACKER, t, TRACKER_ISSEL);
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
  std::printf("ftune %d %d %.4f %.4f %.4f %.4f\n", doc.GetInt(A_SCENE, SCENE_FTUNE_AUTO),
              doc.GetInt(A_SCENE, SCENE_FTUNE_KSPACE), doc.GetDouble(A_SCENE, SCENE_FTUNE_TSIZE),
              doc.GetDouble(A_SCENE, SCENE_FTUNE_TASP), doc.GetDouble(A_SCENE, SCENE_FTUNE_USRCH),
              doc.GetDouble(A_SCENE, SCENE_FTUNE_VSRCH));
  std::printf("finalize %d %d %d %.4f\n", doc.GetInt(A_OBJECT, 0, OBJ_TKFLT), doc.GetInt(A_OBJECT, 0, OBJ_TKGAP),
              doc.GetInt(A_OBJECT, 0, OBJ_TKWIN), doc.GetDouble(A_OBJECT, 0, OBJ_TKSTR));
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    uint64_t h = 1469598103934665603ull;
    const int32_t n = doc.GetSafeCount(A_TRACKER, t, TRACKER_HIST);
    for (int32_t f = 0; f < n; ++f) {
      const TrackerHist r = axs.GetTrkHist(t, f);
      const unsigned char* b = reinterpret_cast<const unsigned char*>(&r);
      for (size_t k = 0; k < sizeof r; ++k) h = (h ^ b[k]) * 1099511628211ull;
    }
    std::printf("%s done %d blip %d keys %d frames %d hist %016llx\n", name.Text(),
                doc.GetInt(A_TRACKER, t, TRACKER_DONE), doc.GetInt(A_TRACKER, t, TRACKER_BLIP), axs.TrkKeyCount(t), n,
                static_cast<unsigned long long>(h));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvfinetune add IN OUT N S | dump PATH | colour N\n");
  return 2;
}

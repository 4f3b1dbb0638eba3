// Native helper of the tracker panel test, built against the engine library:
//   zvtrkpanel add IN OUT    reads the scene IN (a camera on a shot), tracks it
//                            at its own resolution without filter, adds one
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
//   zvtrkpanel solved IN OUT gives the scene IN (from add) a solved camera sliding
//                            sideways (every frame), and solved trackers tracked where
//                            their points project: "A1" (frames 0-4) and "A2" (5-9)
//                            1e-6 apart, "B1" and "B2" likewise 1e-4 apart, "C" on
//                            every frame and 20 hpix off at frame 7 (every record
//                            with up to 0.3 hpix of seeded noise); saves OUT
//   zvtrkpanel count PATH    prints the number of trackers and of solved trackers
//   zvtrkpanel facts PATH    prints every tracker: name, solved, zero-weighted and
//                            selected flags, solved point, and each frame's record
//   zvtrkpanel at PATH NAME F prints the tracker's record at F: "flags u v", or "none"
//   zvtrkpanel colour N      prints the factory colour N of the colour table as RRGGBB
//   zvtrkpanel coalesce IN EXAMINED OUT SUPERV
//                            coalesces nearby trackers of the active object as the
//                            modal dialog does, with the default settings and
//                            supervised non-zero-weighted trackers included when
//                            SUPERV is 1: Examine (prints "examine N", saves
//                            EXAMINED), then Coalesce (prints "merged N", saves OUT)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/objpath.h"
#include "scene/docsave.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/coanear.h"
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
  // Tracking at the shot's own resolution, without a resampling filter.
  doc.SetInt(1, A_SHOT, shot, SHOT_HIREZ);
  doc.SetInt(0, A_SHOT, shot, SHOT_SUPVFILT);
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
  InstallTrackingForms();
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

int Solved(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    HexKey k{};
    k.x = -1.0 + 0.2 * f;  // sliding sideways: parallax for re-solved points
    k.valid = 1;
    doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, camera, OBJ_PATHSEED, f);
    doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, camera, OBJ_PATHHIST, f);
    const FOVKey fov{0.8, 1, 1};
    doc.SetValue(DT_FOVKEY, &fov, sizeof fov, A_OBJECT, camera, OBJ_FOVSEED, f);
    doc.SetValue(DT_FOVKEY, &fov, sizeof fov, A_OBJECT, camera, OBJ_FOVHIST, f);
  }
  KeyedTransform pose;
  GetObjTransform(doc, camera, frames / 2, pose, 2);
  const Transform& P = pose.xf;
  // A point d in front of the camera, a to the side and b up.
  auto front = [&](double d, double a, double b) { return P.Origin() - P.Row(2) * d + P.Row(0) * a + P.Row(1) * b; };
  const struct {
    const char* name;
    double a, b, da;
    int32_t first, last;
  } rows[] = {{"A1", -2, 0.5, 0, 0, 4},  {"A2", -2, 0.5, 1e-6, 5, frames - 1}, {"B1", 2, -0.5, 0, 0, 4},
              {"B2", 2, -0.5, 1e-4, 5, frames - 1}, {"C", 0, 1.5, 0, 0, frames - 1}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1, 1);
  for (const auto& r : rows) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    const Vector X = front(20, r.a + r.da, r.b);
    axs.SetTrkSolved(t, X, 1);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = r.first; f <= r.last; ++f) {
      Point uv;
      if (!axs.ProjectTrkSolved(t, f, uv)) return 3;
      // Up to 0.3 hpix of noise (seeded), so that an error percentile means something.
      uv.x += 0.3 / 960.0 * noise(rng), uv.y += 0.3 / 960.0 * noise(rng);
      if (r.name[0] == 'C' && f == 7) uv.x += 20.0 / 960.0;
      axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv, 0.9, true);
    }
    axs.SetTrkSizeUV(t, r.first, Point(0.02, 0.02));
  }
  doc.AcceptUndo("solved");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Count(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  int32_t solved = 0;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) solved += TrkAttrInt(doc, t, TRACKER_ISSOLVED, 0) != 0;
  std::printf("%d %d\n", axs.TNTracker(), solved);
  return 0;
}

int Facts(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  const int32_t shot = doc.GetInt(A_OBJECT, 0, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    const Vector X = TrkAttrInt(doc, t, TRACKER_ISSOLVED, 0) ? TrkAttrVec(doc, t, TRACKER_SOLVE) : Vector();
    std::printf("%s solved %d zwt %d sel %d at %.9g %.9g %.9g\n", name.Text(), TrkAttrInt(doc, t, TRACKER_ISSOLVED, 0),
                axs.IsTrkZWT(t) ? 1 : 0, axs.IsTrkSelected(t) ? 1 : 0, X.x, X.y, X.z);
    for (int32_t f = 0; f < frames; ++f) {
      const Point p = axs.GetTrkPos(t, f, false);
      std::printf("  %d %u %.9g %.9g\n", f, static_cast<uint32_t>(axs.GetTrkFlags(t, f)), p.x, p.y);
    }
  }
  return 0;
}

int At(const char* path, const char* want, int32_t f) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    if (std::strcmp(name.Text(), want) != 0) continue;
    const uint32_t flags = static_cast<uint32_t>(axs.GetTrkFlags(t, f));
    if (!(flags & TRK_VALID)) {
      std::printf("none\n");
      return 0;
    }
    const Point p = axs.GetTrkPos(t, f, false);
    std::printf("%u %.6f %.6f\n", flags, p.x, p.y);
    return 0;
  }
  return 1;
}

int Coalesce(const char* in, const char* examined, const char* out, int32_t superv) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  Trk(doc).ResetTrkCache();
  if (const char* why = CoalesceRefusal(doc, doc.activeObject)) {
    std::fprintf(stderr, "zvtrkpanel: %s\n", why);
    return 3;
  }
  CoalesceTool tool(doc);
  tool.settings.includeSupervised = superv;
  std::printf("examine %d\n", CoalesceExamineStep(tool));
  tool.examined = 1;
  doc.file_name.Assign(examined);
  if (!SaveScene(doc, SAVE_NORMAL)) return 1;
  std::printf("merged %d\n", CoalesceRun(tool));
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "solved") == 0) return Solved(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "count") == 0) return Count(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "facts") == 0) return Facts(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "at") == 0) return At(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 6 && std::strcmp(argv[1], "coalesce") == 0) return Coalesce(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zvtrkpanel add IN OUT | zvtrkpanel dump PATH\n");
  return 2;
}

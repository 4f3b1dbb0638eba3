// Native helper of the add-many-trackers test, built against the engine library:
//   zvaddmany make IN OUT N  reads the scene IN (a camera on a shot), solves its
//                            camera on a known path (field of view 1 rad, no
//                            lens distortion) and writes N blip trails of known
//                            points with lengths 5 .. all frames and noise
//                            0 .. 3 px; saves OUT
//   zvaddmany dump PATH      prints the current frame, then per tracker: ZWT
//                            flag, solved flag, selected flag and colour
//   zvaddmany harvest PATH   prints the scored and available candidates under
//                            the default filters over the whole shot
//   zvaddmany colour N       prints the factory colour N as 0xBBGGRR decimal
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "features/blip.h"
#include "features/harvest.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkimp.h"

namespace {

int Make(const char* in, const char* out, int n) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t cam = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  const double aspect = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT);
  const double k = 1 / std::tan(0.5), width = doc.GetInt(A_SHOT, shot, SHOT_IMGWIDTH) > 0 ? doc.GetInt(A_SHOT, shot, SHOT_IMGWIDTH) : 640;
  auto pose = [](int32_t f) {
    const double yaw = 0.002 * f;
    Transform t;
    t.SetRow(0, Vector(std::cos(yaw), -std::sin(yaw), 0));
    t.SetRow(1, Vector(0, 0, 1));
    t.SetRow(2, Vector(-std::sin(yaw), -std::cos(yaw), 0));
    t.SetRow(3, Vector(0.05 * f, 0, 1.5));
    return t;
  };
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    SetObjSolvedTransform(doc, cam, f, pose(f), 1, 7);
    SetObjFovHist(doc, cam, f, 1.0, 1);
  }
  std::vector<std::vector<Blip>> lists(static_cast<size_t>(frames));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(-6, 6), uy(15, 30), uz(-2, 5), noise(0, 3);
  std::uniform_int_distribution<int32_t> len(5, frames);
  std::normal_distribution<double> nd(0, 1);
  for (int i = 0; i < n;) {
    const Vector P(ux(rng), uy(rng), uz(rng));
    const int32_t L = len(rng), a = std::uniform_int_distribution<int32_t>(0, frames - L)(rng);
    const double sigma = noise(rng);
    std::vector<Point> obs;
    for (int32_t f = a; f < a + L; ++f) {
      const Vector c = P * Transform::Inverse(pose(f));
      if (-c.z < 1) break;
      const Point q(k * c.x / -c.z, -aspect * k * c.y / -c.z);
      if (std::fabs(q.x) > 0.95 || std::fabs(q.y) > 0.95) break;
      obs.push_back(Point(q.x + nd(rng) * sigma * 2 / width, q.y + nd(rng) * sigma * 2 / (width / aspect)));
    }
    if (static_cast<int32_t>(obs.size()) < L) continue;
    int32_t prev = -1;
    for (int32_t j = 0; j < L; ++j) {
      auto& list = lists[static_cast<size_t>(a + j)];
      Blip b;
      b.u = static_cast<float>(obs[static_cast<size_t>(j)].x), b.v = static_cast<float>(obs[static_cast<size_t>(j)].y);
      b.type = (i & 1) ? BLIP_CORNER : BLIP_WHITE, b.size = 7, b.amplitude = 40000, b.obj = static_cast<int16_t>(cam);
      b.previous = prev;
      const int32_t idx = static_cast<int32_t>(list.size());
      if (j > 0) lists[static_cast<size_t>(a + j - 1)][static_cast<size_t>(prev)].following = idx;
      list.push_back(b);
      prev = idx;
    }
    ++i;
  }
  if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
  for (int32_t f = 0; f < frames; ++f) {
    ListHdr* l = NewBlipList(static_cast<int32_t>(lists[static_cast<size_t>(f)].size()));
    for (size_t j = 0; j < lists[static_cast<size_t>(f)].size(); ++j) static_cast<Blip*>(l->Data())[j] = lists[static_cast<size_t>(f)][j];
    doc.PutNode(l, A_BLIP, shot, f);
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
  std::printf("frame %d\n", doc.GetInt(A_SCENE, SCENE_CURFRAME));
  for (int32_t t = 0; t < axs.TNTracker(); ++t)
    std::printf("tracker %d %d %d %d\n", doc.GetInt(A_TRACKER, t, TRACKER_ISZWT), doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED),
                doc.GetInt(A_TRACKER, t, TRACKER_ISSEL), doc.GetInt(A_TRACKER, t, TRACKER_COLOR));
  return 0;
}

// The harvest of the scene with the default settings over the whole shot.
int Harvest(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  Trk(doc).ResetTrkCache();
  Harvester h(doc, 0, 0, {});
  h.PrepareCameras();
  h.SetDefaults();
  h.settings.interestStart = h.FirstFrame(), h.settings.interestStop = h.LastFrame();
  h.ComputeLostness();
  h.Gather();
  std::printf("tracks %zu available %d\n", h.tracks.size(), h.Select());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "harvest") == 0) return Harvest(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    std::printf("%d\n", PrefColor(std::atoi(argv[2])));
    return 0;
  }
  std::fprintf(stderr, "usage: zvaddmany make IN OUT N | dump PATH | colour N\n");
  return 2;
}

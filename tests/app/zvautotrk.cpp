// The automatic-tracking test's helper: writes a textured TIFF sequence with a
// known motion, and checks the trackers of a saved scene against that motion.
//   zvautotrk write DIR W H FRAMES DX DY    (prints the first file's path)
//   zvautotrk check SCENE W H FRAMES DX DY  (prints the figures; status 1 when
//                                            they miss 0.5 pixel)
//   zvautotrk job USER IN OUT FIRST W H FRAMES
//                          writes USER's preferences with the batch folders IN
//                          and OUT and a Track job IN/track.zvj over the sequence
//   zvautotrk batch USER IN OUT   runs the queued jobs as the program's batch
//                          mode does, without windows (the engine's hook table)
//   zvautotrk same A B     status 0 when the two scenes' tracker tables agree
//                          field by field (prints the first difference)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/iosvc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/batch.h"
#include "shell/hooktable.h"
#include "shots/shotaxs.h"
#include "support/seqgen.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

SeqParams Params(char** a) {
  SeqParams p;
  p.width = std::atoi(a[0]);
  p.height = std::atoi(a[1]);
  p.frames = std::atoi(a[2]);
  p.dtx = std::atof(a[3]);
  p.dty = std::atof(a[4]);
  p.spacing = 9.0;
  p.blobSigma = 2.2;
  return p;
}

int Write(const std::string& dir, const SeqParams& p) {
  const std::string first = SeqGen(p).WriteTiffs(dir, "tex");
  if (first.empty()) return std::fprintf(stderr, "cannot write the sequence into %s\n", dir.c_str()), 1;
  std::printf("%s\n", first.c_str());
  return 0;
}

// Each tracker's positions less the known shift from frame 0 stay at one
// point: their spread about its mean, in pixels (u and v span -1 .. 1).
int Check(const char* scene, const SeqParams& p) {
  SceneDoc doc;
  if (!ReadScene(doc, scene)) return std::fprintf(stderr, "cannot read %s\n", scene), 1;
  TrkAxs& axs = Trk(doc);
  const int32_t n = axs.TNTracker();
  int32_t samples = 0, onCamera = 0;
  double sum2 = 0;
  std::vector<double> worst;
  for (int32_t t = 0; t < n; ++t) {
    onCamera += axs.GetTrkObj(t) == 0;
    std::vector<Point> r;
    for (int32_t f = 0; f < p.frames; ++f) {
      if (!(axs.GetTrkFlags(t, f) & TRK_VALID)) continue;
      const Point q = axs.GetTrkPos(t, f, true);
      r.push_back({(q.x + 1) * p.width / 2 - p.dtx * f, (q.y + 1) * p.height / 2 - p.dty * f});
    }
    if (r.size() < 2) continue;
    Point m;
    for (const Point& q : r) m.x += q.x / r.size(), m.y += q.y / r.size();
    double w = 0;
    for (const Point& q : r) {
      const double e = std::hypot(q.x - m.x, q.y - m.y);
      w = std::max(w, e);
      sum2 += e * e;
      ++samples;
    }
    worst.push_back(w);
  }
  if (worst.empty()) return std::printf("trackers %d, none tracked over two frames\n", n), 1;
  std::sort(worst.begin(), worst.end());
  const double rms = std::sqrt(sum2 / samples), median = worst[worst.size() / 2];
  std::printf("trackers %d (%d on the camera), samples %d, RMS %.3f px, median tracker's largest %.3f px, worst %.3f px\n",
              n, onCamera, samples, rms, median, worst.back());
  return n >= 20 && onCamera == n && rms < 0.5 && median < 0.5 ? 0 : 1;
}

// The user's preferences with the batch folders, saved or only in memory.
void BatchFolders(const char* user, const char* in, const char* out) {
  UserFolder = user;
  SetPrefsFilePath();
  InitPrefs(0);
  ++AppPrefs->suppress;
  AppPrefs->SetString(in, PREF_FOLDER, PREF_FOLDER_BATCHIN);
  AppPrefs->SetString(out, PREF_FOLDER, PREF_FOLDER_BATCHOUT);
  AppPrefs->SetInt(0, PREF_autosaveEnable);
  --AppPrefs->suppress;
}

int Job(char** a) {
  BatchFolders(a[0], a[1], a[2]);
  if (!SavePrefsFile()) return std::fprintf(stderr, "cannot save the preferences\n"), 1;
  const int w = std::atoi(a[4]), h = std::atoi(a[5]), frames = std::atoi(a[6]);
  InstallBatchHookTable();
  SceneDoc doc;
  ++doc.suppress;
  int32_t camera = 0;
  NewScene(doc, &camera);
  doc.SetString(a[3], A_SHOT, 0, SHOT_NAME);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
  doc.SetInt(frames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetDouble(double(w) / h, A_SHOT, 0, SHOT_ASPECT);
  doc.SetInt(BATCH_TRACK, A_SHOT, 0, SHOT_RENDER_READY);
  --doc.suppress;
  const std::string job = std::string(a[1]) + "/track.zvj";
  if (!WriteScene(doc, job.c_str())) return std::fprintf(stderr, "cannot write %s\n", job.c_str()), 1;
  return 0;
}

int Batch(char** a) {
  BatchFolders(a[0], a[1], a[2]);
  InstallBatchHookTable();
  SceneDoc doc;
  ++doc.suppress;
  for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
  --doc.suppress;
  int32_t done;
  {
    BatchProcessor b(doc);
    done = b.ProcessQueuedJobs();
  }
  doc.Teardown();
  doc.shot_caches.reset();
  return done == 1 ? 0 : (std::fprintf(stderr, "%d jobs processed\n", done), 1);
}

// Every tracker's name, object and, frame by frame, flags and position.
int Same(const char* a, const char* b) {
  SceneDoc da, db;
  if (!ReadScene(da, a) || !ReadScene(db, b)) return std::fprintf(stderr, "cannot read the scenes\n"), 1;
  TrkAxs &ta = Trk(da), &tb = Trk(db);
  if (ta.TNTracker() != tb.TNTracker())
    return std::printf("%d trackers against %d\n", ta.TNTracker(), tb.TNTracker()), 1;
  const int32_t frames = std::max(da.GetInt(A_SHOT, 0, SHOT_FRAMECNT), db.GetInt(A_SHOT, 0, SHOT_FRAMECNT));
  int64_t keys = 0;
  for (int32_t t = 0; t < ta.TNTracker(); ++t) {
    if (ta.GetTrkObj(t) != tb.GetTrkObj(t)) return std::printf("tracker %d: objects differ\n", t), 1;
    for (int32_t f = 0; f < frames; ++f) {
      if (ta.GetTrkFlags(t, f) != tb.GetTrkFlags(t, f))
        return std::printf("tracker %d frame %d: flags %u against %u\n", t, f, ta.GetTrkFlags(t, f), tb.GetTrkFlags(t, f)), 1;
      if (!(ta.GetTrkFlags(t, f) & TRK_VALID)) continue;
      const Point p = ta.GetTrkPos(t, f, true), q = tb.GetTrkPos(t, f, true);
      if (p.x != q.x || p.y != q.y)
        return std::printf("tracker %d frame %d: (%.17g, %.17g) against (%.17g, %.17g)\n", t, f, p.x, p.y, q.x, q.y), 1;
      ++keys;
    }
  }
  std::printf("%d trackers, %lld tracked positions the same\n", ta.TNTracker(), static_cast<long long>(keys));
  return keys > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "job" && argc == 9) return Job(argv + 2);
  if (mode == "batch" && argc == 5) return Batch(argv + 2);
  if (mode == "same" && argc == 4) return Same(argv[2], argv[3]);
  if (argc != 8) return std::fprintf(stderr, "usage: zvautotrk write|check PATH W H FRAMES DX DY\n"), 2;
  const SeqParams p = Params(argv + 3);
  if (mode == "write") return Write(argv[2], p);
  if (mode == "check") return Check(argv[2], p);
  return 2;
}

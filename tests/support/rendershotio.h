// Rendered shots on disk and through batch mode: PNG frames written by the
// engine's still writer, and a new scene's track-and-solve job on them with
// the solved cameras read back in the shot's conventions.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "bundle/coordcons.h"
#include "phases/solveall.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/docopen.h"
#include "scene/newscene.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/solvedframes.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/batch.h"
#include "shots/testkit.h"
#include "solver/fuzz.h"
#include "support/rendershot.h"
#include "features/megapeel.h"
#include "tracking/finetune.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace rendershot {

// PNG frames through the engine's still writer: both sides read the same files.
inline bool WriteShotPngs(const Shot& shot, const std::string& dir) {
  std::filesystem::create_directories(dir);
  const int W = shot.plan().width, H = shot.plan().height, n = shot.plan().frames;
  // Frames rendered on a few threads (ray casting only), written in turn.
  const int threads = std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 4);
  std::vector<std::vector<uint8_t>> grey(static_cast<size_t>(n));
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k)
    pool.emplace_back([&] {
      for (int f; (f = next++) < n;) grey[size_t(f)] = shot.Render(f);
    });
  for (std::thread& t : pool) t.join();
  for (int f = 0; f < n; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "/f.%04d.png", f);
    auto* img = new Generic24(W, H, nullptr);
    std::vector<uint8_t> row(size_t(W) * 3);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[size_t(f)][size_t(y) * W + x];
      img->PutRow8(0, y, W, row.data());
    }
    const bool ok = SaveImageFile((dir + name).c_str(), img, "", 1.0);
    img->Release();
    if (!ok) return false;
  }
  return true;
}

// The trackers' valid positions of a scene, by tracker index, in pixels.
inline std::vector<Track> ReadTracks(const Shot& shot, SceneDoc& doc) {
  const double W = shot.plan().width, H = shot.plan().height;
  std::vector<Track> tracks;
  TrkAxs& trk = Trk(doc);
  for (int32_t t = 0; t < trk.TNTracker(); ++t) {
    Track path;
    const int32_t hist = doc.GetSafeCount(A_TRACKER, t, TRACKER_HIST);
    for (int32_t f = 0; f < hist && f < shot.plan().frames; ++f) {
      if (!(trk.GetTrkHist(t, f).flags & TRK_VALID)) continue;
      const Point p = trk.GetTrkPos(t, f, false);
      path.push_back({f, (p.x + 1) * W / 2, (p.y + 1) * H / 2});
    }
    tracks.push_back(std::move(path));
  }
  return tracks;
}

// Every tracker's valid positions replaced by the truth's projections of its
// surface point (see TruthOfTrack): a solve of exact tracks. Samples with no
// surface point are no longer tracked.
// With noise > 0, Gaussian noise of that sigma (pixels) is added.
inline void MoveTrackersToTruth(const Shot& shot, SceneDoc& doc, double noise = 0.0) {
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
  const double W = shot.plan().width, H = shot.plan().height;
  const std::vector<Track> tracks = ReadTracks(shot, doc);
  TrkAxs& trk = Trk(doc);
  // ZV_TRUTH_RANGE=lo,hi: only trackers lo .. hi - 1 moved (which trackers carry a bias).
  int lo = 0, hi = 1 << 30;
  if (std::getenv("ZV_TRUTH_RANGE")) std::sscanf(std::getenv("ZV_TRUTH_RANGE"), "%d,%d", &lo, &hi);
  for (int32_t t = 0; t < int32_t(tracks.size()); ++t) {
    if (t < lo || t >= hi) continue;
    const TrackTruth truth = TruthOfTrack(shot, tracks[size_t(t)]);
    for (const TrackSample& sm : tracks[size_t(t)]) {
      double x = 0, y = 0;
      TrackerHist h = trk.GetTrkHist(t, sm.frame);
      if (truth.ok && shot.Project(shot.At(sm.frame), truth.point, x, y)) {
        if (noise > 0) x += gauss(rng), y += gauss(rng);
        h.u = float(2 * x / W - 1), h.v = float(2 * y / H - 1);
      } else {
        h.flags &= ~TRK_VALID;  // no surface point (sky, beyond the lens fold): not tracked
      }
      doc.SetValue(DT_TRKHIST, &h, 16, A_TRACKER, t, TRACKER_HIST, sm.frame);
    }
  }
}

struct BatchSolve {
  bool ok = false;
  std::vector<Track> tracks;  // the result's trackers, valid frames
  std::map<int, Camera> cams;  // the solved frames
  double k1 = 0.0;
  std::string note;
  std::vector<std::string> log;
};

// The lines of a scene's solve log.
inline std::vector<std::string> SolveLogLines(SceneDoc& doc) {
  std::vector<std::string> lines;
  Str log;
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) == DT_STR) doc.GetString(log, A_SCENE, SCENE_SOLVELOG);
  const std::string all = log.Text();
  for (size_t at = 0, end; at < all.size(); at = end + 1) {
    end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(at, end - at));
  }
  return lines;
}

// The solved frames' cameras of a scene's first object, in the shot's conventions.
inline void ReadSolvedCameras(const Shot& shot, SceneDoc& doc, BatchSolve& s) {
  const double W = shot.plan().width;
  // A solve that failed solved no frame (a path without keys reads as solved).
  bool solved = true;
  for (const std::string& l : SolveLogLines(doc))
    if (l.rfind("Solve summary: ", 0) == 0 && l.rfind("Solve summary: times:", 0) != 0)
      solved = l.rfind("Solve summary: not solved", 0) != 0;
  for (int f = 0; f < shot.plan().frames && solved; ++f) {
    if (!ObjFrameSolved(doc, 0, f)) continue;
    KeyedTransform kt;
    GetObjTransform(doc, 0, f, kt, 0);
    Camera c;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) c.axes(r, k) = kt.xf.m[r][k];
    c.centre = V3(kt.xf.m[3][0], kt.xf.m[3][1], kt.xf.m[3][2]);
    double fov = 0;
    GetObjFovHistKey(doc, 0, f, fov);
    c.focal = (W / 2) / std::tan(fov / 2);
    c.k1 = GetObjDistort(doc, 0);
    // Zooming distortion is over the focal (in half widths): this frame's k1 in image units.
    if (GetObjCalcFlags(doc, 0) & OCL_ZOOMDISTORT) c.k1 /= std::pow(c.focal / (W / 2), 2);
    s.cams[f] = c;
  }
  s.k1 = GetObjDistort(doc, 0);
  s.ok = true;
}

// Batch mode's track-and-solve of a new scene on the frames (first: the
// first file), as a job queued in root/in; the result read from root/out.
// The solver's random draws (fuzz, freedom trials) as a fresh process starts
// them: every solve moves them on, so without this a solve's result would hang
// on how many solves ran before it in the process.
inline void FreshSolverRandom() {
  SeedFuzzRandom(0x0F0220F5);
  SeedCoordConstraintRandom(0x0C00C0DE);
}

// With fineTune the result's trackers are fine-tuned and the scene solved
// again, as the program's AUTO does when fine-tuning is on. With edit, the
// result scene is changed by it and solved again (after any fine-tuning).
inline BatchSolve BatchTrackSolve(const Shot& shot, const std::string& first, const std::string& root,
                                  bool fineTune = false, const std::function<void(SceneDoc&)>& edit = {},
                                  bool refine = true) {
  BatchSolve s;
  FreshSolverRandom();
  std::filesystem::create_directories(root + "/in");
  ShotDocScope scope;
  ++AppPrefs->suppress;
  AppPrefs->SetString((root + "/in").c_str(), PREF_FOLDER, PREF_FOLDER_BATCHIN);
  AppPrefs->SetString((root + "/out").c_str(), PREF_FOLDER, PREF_FOLDER_BATCHOUT);
  AppPrefs->SetString((root + "/export").c_str(), PREF_FOLDER, PREF_FOLDER_EXPORT);
  --AppPrefs->suppress;
  SceneDoc& doc = scope.doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  const int n = shot.plan().frames;
  scope.Edit([&] {
    doc.SetString(first.c_str(), A_SHOT, 0, SHOT_NAME);
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(n - 1, A_SHOT, 0, SHOT_END);
    doc.SetInt(n, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetDouble(double(shot.plan().width) / shot.plan().height, A_SHOT, 0, SHOT_ASPECT);
    // The zoom shot as its user would set it up: zoom and distortion solved.
    if (shot.plan().kind == ZOOM) {
      doc.SetInt(2, A_OBJECT, camera, OBJ_LENSMODE);
      doc.SetInt(1, A_OBJECT, camera, OBJ_CALCLD);
    }
    doc.SetInt(BATCH_TRACK_SOLVE, A_SHOT, 0, SHOT_RENDER_READY);
  });
  scope.Table().ReloadAllShots();
  if (!WriteScene(doc, (root + "/in/job.zvj").c_str())) {
    s.note = "job not written";
    return s;
  }
  // Without refine the automatic trackers keep their blip positions.
  struct BlipOnly final : TrackingBatchHooks {
    void PeelBlips(SceneDoc& doc, int32_t object) override { ::PeelBlips(doc, object); }
  };
  TrackingBatchHooks hooks;
  BlipOnly blipOnly;
  BatchHooks* prev = SetBatchHooks(refine ? static_cast<BatchHooks*>(&hooks) : &blipOnly);
  {
    BatchProcessor b(doc);
    b.ProcessQueuedJobs();
    s.log = b.LogLines();
  }
  SetBatchHooks(prev);
  ShotDocScope result;
  if (OpenScene(result.doc, (root + "/out/job.zvj").c_str(), false) != 1) {
    s.note = "no result scene";
    return s;
  }
  if (fineTune) {
    RunFineTuneJob(result.doc, nullptr, 0, 0, 0);
    result.doc.solveClearMode = 2, result.doc.solvePhase = -1;
    RunSolveHeadless(result.doc, 0);
  }
  s.tracks = ReadTracks(shot, result.doc);
  for (const std::string& l : SolveLogLines(result.doc)) s.log.push_back("solve: " + l);
  if (edit) {
    result.doc.BeginUndo();
    edit(result.doc);
    result.doc.AcceptUndo("Edit");
    result.doc.solveClearMode = 2, result.doc.solvePhase = -1;
    RunSolveHeadless(result.doc, 0);
    for (const std::string& l : SolveLogLines(result.doc)) s.log.push_back(l);
  }
  ReadSolvedCameras(shot, result.doc, s);
  FlushReaderPool();
  return s;
}

// Exact tracks with no frames: surface points seen on a grid of pixels at
// every seedStep-th frame, each followed through every frame where it lands
// inside the image (with life > 0: only over the life frames around its
// seed frame), plus Gaussian noise of noise px, on a new scene set up as
// BatchTrackSolve's and solved as batch mode does.
inline BatchSolve SolveExactTracks(const Shot& shot, int grid = 6, int seedStep = 15, double noise = 0.0,
                                   const std::function<void(SceneDoc&)>& setup = {}, int life = 0) {
  BatchSolve s;
  FreshSolverRandom();
  ShotDocScope scope;
  SceneDoc& doc = scope.doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  const int n = shot.plan().frames;
  const double W = shot.plan().width, H = shot.plan().height;
  std::mt19937 rng(5);
  std::normal_distribution<double> gauss(0.0, 1.0);
  scope.Edit([&] {
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(n - 1, A_SHOT, 0, SHOT_END);
    doc.SetInt(n, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetDouble(W / H, A_SHOT, 0, SHOT_ASPECT);
    if (shot.plan().kind == ZOOM) {
      doc.SetInt(2, A_OBJECT, camera, OBJ_LENSMODE);
      doc.SetInt(1, A_OBJECT, camera, OBJ_CALCLD);
    }
    TrkAxs& trk = Trk(doc);
    for (int seed = 0; seed < n; seed += seedStep)
      for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
          V3 X;
          if (!shot.Hit(shot.At(seed), W * (i + 0.5) / grid, H * (j + 0.5) / grid, X)) continue;
          int32_t t = -1;
          trk.CreateTrk(t, camera);
          for (int f = life > 0 ? std::max(0, seed - life / 2) : 0; f < (life > 0 ? std::min(n, seed + life / 2) : n); ++f) {
            double x, y;
            if (!shot.Project(shot.At(f), X, x, y) || x < 1 || y < 1 || x > W - 1 || y > H - 1) continue;
            if (noise > 0) x += noise * gauss(rng), y += noise * gauss(rng);
            trk.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(2 * x / W - 1, 2 * y / H - 1), 0.95, true);
          }
          trk.SetTrkEnabled(t, 0, true);
        }
    if (setup) setup(doc);
  });
  doc.quietMode = 1;
  doc.solveClearMode = 2, doc.solvePhase = -1;
  RunSolveHeadless(doc, 0);
  s.log = SolveLogLines(doc);
  s.tracks = ReadTracks(shot, doc);
  ReadSolvedCameras(shot, doc, s);
  return s;
}

}  // namespace rendershot

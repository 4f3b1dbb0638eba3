// Rendered hard shots with exact truth (see HardPlan: shake, motion blur,
// noise, a zoom with distortion) through batch mode's track-and-solve (the
// road a user's AUTO takes), through COLMAP's feature extraction, sequential
// matching and mapper (focal unknown), and through an OpenCV corner + LK +
// essential matrix + PnP + Ceres bundle pipeline on the same frames, scored
// against the truth after a 7-dof similarity fit. One table per run, a row per
// shot, seed and solver.
//   bench_shell_mainroad [--small] [--frames N] [--kinds 0123] [--seeds 7,11] [--no-peer] [--no-cv] [--keep DIR]
//                        [--noise SIGMA] [--blur INSTANTS]   (override every shot's)
//                        [--tune]   (also: the result fine-tuned and solved again)
//                        [--tracks] (also: the trackers against the truth beside an OpenCV
//                                    corner + Lucas-Kanade pipeline, and a solve of the
//                                    trackers moved onto the truth)
//                        [--no-lk]  (with --tracks: without the OpenCV pipeline)
// Dumps: ZV_COVERAGE (trackers per frame), ZV_FRAME_ERR (each frame's centre,
// rotation and signed focal error), ZV_TRACK_DUMP (trackers off the truth,
// those across a depth edge against the rest; =2 also their error along the
// path, =3 every tracker's error and place on every frame);
// with --tracks, ZV_TRUTH_NOISE adds noise to the trackers moved onto the
// truth and ZV_TRUTH_RANGE=lo,hi moves only trackers lo .. hi - 1 (which
// trackers carry a bias).
// Figures on this machine are taken under load (other work runs beside).
#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "scene/docopen.h"
#include "shell/startup.h"
#include "support/cvflow.h"
#include "support/cvsfm.h"
#include "support/rendershotio.h"
#include "support/tempdir.h"
#include "tracking/trkimp.h"

namespace fs = std::filesystem;
using namespace rendershot;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A solve as scored: cameras by frame in the shot's conventions.
struct Solve {
  std::map<int, Camera> cams;
  double k1 = 0.0;
  bool hasK1 = false;
  double seconds = 0.0;
  std::string note;
};

// Batch mode's track-and-solve on the frames, timed.
Solve Ours(const Shot& shot, const std::string& dir, bool fineTune, std::vector<Track>* tracks = nullptr,
           bool truth = false, bool refine = true) {
  Solve s;
  const Clock::time_point t0 = Clock::now();
  std::function<void(SceneDoc&)> edit;
  const double noise = std::getenv("ZV_TRUTH_NOISE") ? std::atof(std::getenv("ZV_TRUTH_NOISE")) : 0.0;
  if (truth) edit = [&shot, noise](SceneDoc& doc) { MoveTrackersToTruth(shot, doc, noise); };
  BatchSolve b = BatchTrackSolve(shot, dir + "/frames/f.0000.png",
                                 dir + (truth ? "/truth" : fineTune ? "/tuned" : refine ? "/ours" : "/blips"), fineTune, edit, refine);
  if (tracks) *tracks = b.tracks;
  s.seconds = Since(t0);
  // ZV_TRACK_DUMP=3: each tracker's late and solved marks in the result scene.
  if (std::getenv("ZV_TRACK_DUMP") && std::atoi(std::getenv("ZV_TRACK_DUMP")) == 3) {
    ShotDocScope result;
    if (OpenScene(result.doc, (dir + "/ours/out/job.zvj").c_str(), false) == 1)
      for (int32_t t = 0; t < Trk(result.doc).TNTracker(); ++t)
        std::fprintf(stderr, "TK %d %d %d\n", t, TrkAttrInt(result.doc, t, TRACKER_LATE, 0),
                     TrkAttrInt(result.doc, t, TRACKER_ISSOLVED, 0));
  }
  for (const std::string& l : b.log) std::fprintf(stderr, "  batch: %s\n", l.c_str());
  s.cams = b.cams, s.k1 = b.k1, s.hasK1 = b.ok, s.note = b.note;
  return s;
}

int Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// COLMAP 3.8: extraction (one camera, focal unknown), sequential matching,
// mapper; the largest model read back from its text form.
Solve Peer(const Shot& shot, const std::string& dir) {
  Solve s;
  const std::string p = dir + "/colmap";
  fs::remove_all(p);
  fs::create_directories(p + "/sparse");
  fs::create_directories(p + "/txt");
  const std::string db = p + "/db.db", images = dir + "/frames";
  // ZV_PEER_THREADS bounds COLMAP's threads (default: all), for peer runs beside other work.
  const int threads = std::getenv("ZV_PEER_THREADS") ? std::atoi(std::getenv("ZV_PEER_THREADS")) : -1;
  const std::string n = std::to_string(threads > 0 ? threads : -1);
  const Clock::time_point t0 = Clock::now();
  bool ok = Run("colmap feature_extractor --database_path " + db + " --image_path " + images +
                " --ImageReader.single_camera " + std::string(shot.plan().kind == ZOOM ? "0" : "1") +
                " --ImageReader.camera_model SIMPLE_RADIAL --SiftExtraction.use_gpu 0 --SiftExtraction.num_threads " + n) == 0;
  ok = ok && Run("colmap sequential_matcher --database_path " + db + " --SiftMatching.use_gpu 0 --SiftMatching.num_threads " + n) == 0;
  ok = ok && Run("colmap mapper --database_path " + db + " --image_path " + images + " --output_path " + p +
                 "/sparse --Mapper.num_threads " + n) == 0;
  s.seconds = Since(t0);
  if (!ok || !fs::exists(p + "/sparse/0")) {
    s.note = "COLMAP made no model";
    return s;
  }
  // The model with the most images.
  std::string best;
  size_t most = 0;
  for (const auto& e : fs::directory_iterator(p + "/sparse")) {
    const std::string out = p + "/txt/" + e.path().filename().string();
    fs::create_directories(out);
    Run("colmap model_converter --input_path " + e.path().string() + " --output_path " + out + " --output_type TXT");
    std::ifstream in(out + "/images.txt");
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') ++count;
    if (count > most) most = count, best = out;
  }
  // Cameras by id: one for the shot, or one per frame under a zoom.
  std::ifstream cams(best + "/cameras.txt");
  std::map<int, std::pair<double, double>> lens;  // id -> focal, k
  for (std::string line; std::getline(cams, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int id;
    std::string model;
    double w, h, focal, cx, cy, k;
    ls >> id >> model >> w >> h >> focal >> cx >> cy >> k;
    lens[id] = {focal, k};
  }
  // SIMPLE_RADIAL's k is against the focal length: in units of half the height it is k (H/2 / f)^2.
  const double hh = shot.plan().height / 2.0;
  double ksum = 0;
  for (const auto& [id, fk] : lens) ksum += fk.second * (hh / fk.first) * (hh / fk.first);
  s.k1 = lens.empty() ? 0.0 : ksum / lens.size();
  s.hasK1 = true;
  std::ifstream ims(best + "/images.txt");
  bool header = true;
  for (std::string line; std::getline(ims, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    header = false;
    std::istringstream ls(line);
    int id, camId;
    double qw, qx, qy, qz, tx, ty, tz;
    std::string name;
    ls >> id >> qw >> qx >> qy >> qz >> tx >> ty >> tz >> camId >> name;
    const int f = std::atoi(name.c_str() + 2);  // "f.NNNN.png"
    const M3 Rc = Eigen::Quaterniond(qw, qx, qy, qz).toRotationMatrix();  // world to camera, +Z forward, +Y down
    Camera c;
    c.centre = -Rc.transpose() * V3(tx, ty, tz);
    M3 flip = M3::Identity();
    flip(1, 1) = flip(2, 2) = -1;
    c.axes = flip * Rc;
    c.focal = lens[camId].first;
    c.k1 = lens[camId].second * (hh / c.focal) * (hh / c.focal);
    s.cams[f] = c;
  }
  return s;
}

// The shot's frames as 16-bit grey (the OpenCV pipeline's input), rendered
// outside any timing.
std::vector<std::vector<uint16_t>> GreyFrames(const Shot& shot) {
  std::vector<std::vector<uint16_t>> px;
  for (int f = 0; f < shot.plan().frames; ++f) {
    const std::vector<uint8_t> g = shot.Render(f);
    px.emplace_back(g.size());
    for (size_t i = 0; i < g.size(); ++i) px.back()[i] = uint16_t(g[i] * 257);
  }
  return px;
}

// The OpenCV corner + Lucas-Kanade + forward-backward pipeline on the
// frames, in the shot's pixel convention.
std::vector<Track> PeerTracks(const Shot& shot, const std::vector<std::vector<uint16_t>>& px) {
  const int W = shot.plan().width, H = shot.plan().height;
  std::vector<const uint16_t*> ptrs;
  for (const auto& p : px) ptrs.push_back(p.data());
  std::vector<Track> out;
  for (const auto& t : cvflow::TrackLK(ptrs, W, H, 400, W / 64.0, 0.5)) {
    Track tr;
    for (const cvflow::TrackPt& p : t) tr.push_back({p.frame, p.x + 0.5, p.y + 0.5});
    out.push_back(std::move(tr));
  }
  return out;
}

// The OpenCV pipeline's solve of its own tracks, timed from the frames in
// memory (tracking included, the bench's rendering not).
Solve PeerCv(const Shot& shot) {
  Solve s;
  const std::vector<std::vector<uint16_t>> px = GreyFrames(shot);
  const Clock::time_point t0 = Clock::now();
  std::vector<std::vector<cvsfm::Obs>> obs;
  for (const Track& t : PeerTracks(shot, px)) {
    if (t.size() < 3) continue;
    obs.emplace_back();
    for (const TrackSample& p : t) obs.back().push_back({p.frame, p.x, p.y});
  }
  const std::vector<cvsfm::Cam> cams =
      cvsfm::Solve(obs, shot.plan().frames, shot.plan().width, shot.plan().height, shot.plan().kind == ZOOM);
  s.seconds = Since(t0);
  const double hh = shot.plan().height / 2.0;
  double ksum = 0;
  for (int f = 0; f < int(cams.size()); ++f) {
    const cvsfm::Cam& k = cams[size_t(f)];
    if (!k.ok) continue;
    M3 Rc;
    for (int i = 0; i < 9; ++i) Rc(i / 3, i % 3) = k.R[i];
    M3 flip = M3::Identity();
    flip(1, 1) = flip(2, 2) = -1;
    Camera c;
    c.axes = flip * Rc;
    c.centre = V3(k.C[0], k.C[1], k.C[2]);
    c.focal = k.focal;
    c.k1 = k.k1 * (hh / k.focal) * (hh / k.focal);  // normalised to image units
    ksum += c.k1;
    s.cams[f] = c;
  }
  s.k1 = s.cams.empty() ? 0.0 : ksum / s.cams.size();
  s.hasK1 = true;
  if (s.cams.empty()) s.note = "the OpenCV pipeline found no first pair";
  return s;
}

// The farthest over the nearest surface distance seen across a tracker's
// pattern (27 px square) on its first frame, minus one: over a few percent the
// pattern straddles a depth edge.
double DepthSpread(const Shot& shot, const TrackSample& s) {
  const Camera c = shot.At(s.frame);
  double lo = 1e300, hi = 0;
  for (int dy = -13; dy <= 13; dy += 2)
    for (int dx = -13; dx <= 13; dx += 2) {
      V3 X;
      const double d = shot.Hit(c, s.x + dx, s.y + dy, X) ? (X - c.centre).norm() : 1e3;
      lo = std::min(lo, d), hi = std::max(hi, d);
    }
  return hi / lo - 1;
}

void PrintTracks(const Shot& shot, const char* who, const std::vector<Track>& tracks) {
  // ZV_COVERAGE: trackers on each frame, and those also on the next.
  if (std::getenv("ZV_COVERAGE")) {
    std::vector<int> on(size_t(shot.plan().frames), 0), links(on.size(), 0);
    for (const Track& t : tracks)
      for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].frame >= 0 && size_t(t[i].frame) < on.size()) ++on[size_t(t[i].frame)];
        if (i + 1 < t.size() && t[i + 1].frame == t[i].frame + 1 && size_t(t[i].frame) < on.size()) ++links[size_t(t[i].frame)];
      }
    std::fprintf(stderr, "%s coverage (frame: trackers/to next):", who);
    for (size_t f = 0; f < on.size(); ++f) std::fprintf(stderr, " %zu:%d/%d", f, on[f], links[f]);
    std::fprintf(stderr, "\n");
  }
  if (std::getenv("ZV_TRACK_DUMP")) {
    // Trackers straddling a depth edge against the rest.
    double e2[2] = {0, 0};
    int n[2] = {0, 0}, count[2] = {0, 0};
    for (const Track& tr : tracks) {
      const TrackTruth t = tr.size() >= 5 ? TruthOfTrack(shot, tr) : TrackTruth{};
      if (!t.ok) continue;
      const int edge = DepthSpread(shot, tr[0]) > 0.05;
      ++count[edge];
      for (size_t i = 0; i < t.dx.size(); ++i) e2[edge] += t.dx[i] * t.dx[i] + t.dy[i] * t.dy[i], ++n[edge];
    }
    std::fprintf(stderr, "%s: %d trackers across a depth edge, RMS %.3f px; %d others, RMS %.3f px\n", who, count[1],
                 n[1] ? std::sqrt(e2[1] / n[1]) : 0.0, count[0], n[0] ? std::sqrt(e2[0] / n[0]) : 0.0);
  }
  if (std::getenv("ZV_TRACK_DUMP") && std::atoi(std::getenv("ZV_TRACK_DUMP")) == 3)
    for (size_t k = 0; k < tracks.size(); ++k) {
      const TrackTruth t = TruthOfTrack(shot, tracks[k]);
      if (!t.ok) continue;
      const double spread = DepthSpread(shot, tracks[k][0]);
      for (size_t i = 0; i < t.dx.size(); ++i)
        std::fprintf(stderr, "TE %zu %d %.4f %.4f %.3f %.2f %.2f\n", k, tracks[k][i].frame, t.dx[i], t.dy[i], spread,
                     tracks[k][i].x, tracks[k][i].y);
    }
  if (std::getenv("ZV_TRACK_DUMP"))
    for (size_t k = 0; k < tracks.size(); ++k) {
      const TrackTruth t = TruthOfTrack(shot, tracks[k]);
      if (!t.ok) continue;
      double worst = 0, e2 = 0;
      int at = 0;
      for (size_t i = 0; i < t.dx.size(); ++i) {
        const double d = std::hypot(t.dx[i], t.dy[i]);
        e2 += d * d;
        if (d > worst) worst = d, at = tracks[k][i].frame;
      }
      if (worst > 0.3) {
        std::fprintf(stderr, "%s track %zu: %zu samples from frame %d at %.1f, %.1f: RMS %.3f, worst %.3f at frame %d, depth spread %.3f\n",
                     who, k, tracks[k].size(), tracks[k][0].frame, tracks[k][0].x, tracks[k][0].y,
                     std::sqrt(e2 / t.dx.size()), worst, at, DepthSpread(shot, tracks[k][0]));
        // ZV_TRACK_DUMP=2: the error along the path.
        if (std::atoi(std::getenv("ZV_TRACK_DUMP")) >= 2)
          for (size_t i = 0; i < t.dx.size(); i += 4)
            std::fprintf(stderr, "    frame %d: %+.3f, %+.3f\n", tracks[k][i].frame, t.dx[i], t.dy[i]);
      }
    }
  const TrackScore r = ScoreTracks(shot, tracks, 5);
  std::printf("| %s | %s | %d | %.0f | %.3f | %.3f | %.3f | %.2f | %d of %d | %+.3f, %+.3f | %+.0f |\n",
              KindName(shot.plan().kind), who, r.tracks, r.medianLen, r.rms, r.rmsUnder2, r.median, r.worst, r.over2,
              r.samples, r.meanDx, r.meanDy, r.radialPpm);
  std::fflush(stdout);
}

std::string PlanText(const ShotPlan& p) {
  char b[256];
  std::snprintf(b, sizeof b, "%d %d %d %d %d %d %.6g %.6g %.6g %.6g %u %.6g %.6g %d", p.kind, p.width, p.height, p.frames,
                p.ss, p.blurSteps, p.shutter, p.noise, p.focal, p.k1, p.seed, p.shakeDeg, p.shakeM, int(p.normK1));
  return b;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Cell(double v, const char* fmt) {
  if (!std::isfinite(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false, peer = true, cv = true, tune = false, tracks = false, lk = true;
  int frames = 0;
  std::string kinds = "0123", keep;
  std::vector<uint32_t> seeds = {7, 11};
  double noise = -1;
  int blur = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--small") small = true;
    if (a == "--no-peer") peer = false;
    if (a == "--no-cv") cv = false;
    if (a == "--tune") tune = true;
    if (a == "--tracks") tracks = true;
    if (a == "--no-lk") lk = false;
    if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (a == "--kinds" && i + 1 < argc) kinds = argv[++i];
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    if (a == "--noise" && i + 1 < argc) noise = std::atof(argv[++i]);
    if (a == "--blur" && i + 1 < argc) blur = std::atoi(argv[++i]);
    if (a == "--seeds" && i + 1 < argc) {
      seeds.clear();
      std::stringstream ss(argv[++i]);
      for (std::string v; std::getline(ss, v, ',');) seeds.push_back(uint32_t(std::atoi(v.c_str())));
    }
  }
  // Workers as the program and batch mode start them (the threads preference's
  // default: every processor); without them the automatic refinement ran on one thread.
  if (const int32_t w = RequestedWorkers(1, ProcessorCount()); w > 0) ParallelTaskPool::Start(w);
  TempDir tmp;
  const std::string base = keep.empty() ? tmp.Path() : keep;
  std::printf("Rendered hard shots, %s, under load (shared machine)\n", small ? "480x270" : "1920x1080");
  std::printf("| shot kind | seed | who | frames solved | focal err %% (worst frame) | centre err %% of path | rotation err deg | "
              "truth points RMS px | k1 err | wall s |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (char kc : kinds)
    for (uint32_t seed : seeds) {
      ShotPlan plan = HardPlan(kc - '0', seed, small);
      if (frames > 0) plan.frames = frames;
      if (small) plan.frames = std::min(plan.frames, frames > 0 ? frames : 40);
      if (noise >= 0) plan.noise = noise;
      if (blur > 0) plan.blurSteps = blur;
      const Shot shot(plan);
      const std::string dir = base + "/shot" + std::string(1, kc) + "s" + std::to_string(seed);
      const Clock::time_point r0 = Clock::now();
      // Frames kept from an earlier run of the same shot (--keep) are used again.
      char lastName[64];
      std::snprintf(lastName, sizeof lastName, "/frames/f.%04d.png", plan.frames - 1);
      const bool kept = !keep.empty() && fs::exists(dir + lastName) && fs::exists(dir + "/plan.txt") &&
                        ReadText(dir + "/plan.txt") == PlanText(plan);
      if (!kept && !WriteShotPngs(shot, dir + "/frames")) {
        std::fprintf(stderr, "frames not written under %s\n", dir.c_str());
        return 1;
      }
      if (!kept) std::ofstream(dir + "/plan.txt") << PlanText(plan);
      std::fprintf(stderr, "%s, seed %u: rendered %d frames in %.1f s\n", KindName(plan.kind), seed, plan.frames,
                   Since(r0));
      std::vector<std::pair<const char*, Solve>> rows;
      std::vector<Track> ours, tuned;
      rows.emplace_back("ours (batch)", Ours(shot, dir, false, &ours));
      if (tune) rows.emplace_back("ours, fine-tuned and solved again", Ours(shot, dir, true, &tuned));
      if (tracks) {
        rows.emplace_back("ours, trackers moved onto the truth", Ours(shot, dir, false, nullptr, true));
        std::vector<Track> blips;
        rows.emplace_back("ours, blip positions (no refinement)", Ours(shot, dir, false, &blips, false, false));
        std::printf("\n| shot kind | tracks of | tracks (5+ frames) | median length | RMS px | RMS of samples <= 2 px | "
                    "median px | worst px | samples > 2 px | mean error x, y px | radial scale ppm |\n"
                    "|---|---|---|---|---|---|---|---|---|---|---|\n");
        PrintTracks(shot, "ours (batch)", ours);
        PrintTracks(shot, "ours, blip positions", blips);
        if (tune) PrintTracks(shot, "ours, fine-tuned", tuned);
        if (lk) PrintTracks(shot, "OpenCV corners + LK", PeerTracks(shot, GreyFrames(shot)));
        std::printf("\n");
      }
      if (!tracks && std::getenv("ZV_TRACK_DUMP")) PrintTracks(shot, "ours (batch)", ours);
      if (peer) rows.emplace_back("COLMAP", Peer(shot, dir));
      if (cv) rows.emplace_back("OpenCV LK + Ceres", PeerCv(shot));
      for (auto& [who, s] : rows) {
        const Score r = Evaluate(shot, s.cams, s.k1, s.hasK1);
        std::printf("| %s | %u | %s | %d of %d | %s (%s) | %s | %s | %s | %s | %.1f |%s\n", KindName(plan.kind), seed, who,
                    r.solved, r.frames, Cell(r.focalPct, "%.3f").c_str(), Cell(r.focalWorstPct, "%.3f").c_str(),
                    Cell(r.centrePct, "%.4f").c_str(), Cell(r.rotDeg, "%.4f").c_str(), Cell(r.reprojPx, "%.2f").c_str(),
                    Cell(r.k1Err, "%.4f").c_str(), s.seconds, s.note.empty() ? "" : (" " + s.note).c_str());
        std::fflush(stdout);
      }
      if (peer && rows.size() >= 2 && rows.front().second.seconds > 0)
        for (auto& [who, s] : rows)
          if (std::string(who) == "COLMAP")
            std::printf("| %s | %u | COLMAP wall / ours | %.1f x |\n", KindName(plan.kind), seed,
                        s.seconds / rows.front().second.seconds);
    }
  return 0;
}

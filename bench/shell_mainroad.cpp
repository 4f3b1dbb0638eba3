// Rendered shots with exact truth through batch mode's track-and-solve (the
// road a user's AUTO takes) and through COLMAP's feature extraction,
// sequential matching and mapper (focal unknown) on the same frames, scored
// against the truth after a 7-dof similarity fit. One table per run.
//   bench_shell_mainroad [--small] [--frames N] [--kinds 0123] [--no-peer] [--keep DIR]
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

#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/docopen.h"
#include "scene/newscene.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/solvedframes.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/batch.h"
#include "shots/testkit.h"
#include "support/rendershot.h"
#include "support/tempdir.h"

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

struct Score {
  int solved = 0, frames = 0;
  double focalPct = NAN, centrePct = NAN, rotDeg = NAN, reprojPx = NAN, k1Err = NAN, seconds = 0.0;
};

// Similarity fit of the solved centres onto the truth, then the errors.
Score Evaluate(const Shot& shot, const Solve& s) {
  Score r;
  r.frames = shot.spec().frames;
  r.solved = int(s.cams.size());
  r.seconds = s.seconds;
  if (s.cams.size() < 3) return r;
  // The scale from the centres alone; then the fit over each camera's centre
  // and points one path length along its three axes, so that a straight path
  // (centres on a line) still fixes the rotation about it.
  const size_t n0 = s.cams.size();
  Eigen::Matrix3Xd A(3, n0), B(3, n0);
  int i = 0;
  double path = 0.0;
  for (int f = 1; f < shot.spec().frames; ++f) path += (shot.At(f).centre - shot.At(f - 1).centre).norm();
  for (const auto& [f, c] : s.cams) A.col(i) = c.centre, B.col(i) = shot.At(f).centre, ++i;
  const double s0 = std::cbrt(Eigen::umeyama(A, B, true).block<3, 3>(0, 0).determinant());
  Eigen::Matrix3Xd A4(3, 4 * n0), B4(3, 4 * n0);
  i = 0;
  for (const auto& [f, c] : s.cams) {
    const Camera T = shot.At(f);
    A4.col(i) = c.centre, B4.col(i++) = T.centre;
    for (int k = 0; k < 3; ++k) {
      A4.col(i) = c.centre + (path / s0) * c.axes.row(k).transpose();
      B4.col(i++) = T.centre + path * T.axes.row(k).transpose();
    }
  }
  const Eigen::Matrix4d M = Eigen::umeyama(A4, B4, true);
  const double scale = std::cbrt(M.block<3, 3>(0, 0).determinant());
  const M3 R = M.block<3, 3>(0, 0) / scale;
  const V3 t = M.block<3, 1>(0, 3);
  double c2 = 0, rot = 0, foc = 0;
  std::vector<V3> pts = shot.TruthPoints(300);
  double e2 = 0;
  int ne = 0;
  for (const auto& [f, c] : s.cams) {
    const Camera T = shot.At(f);
    c2 += (scale * R * c.centre + t - T.centre).squaredNorm();
    // The solved camera's axes in the truth's world: rows of axes * R^T.
    const M3 axes = c.axes * R.transpose();
    const M3 d = axes * T.axes.transpose();
    rot += std::acos(std::clamp((d.trace() - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
    foc += std::fabs(c.focal - T.focal) / T.focal;
    // Truth points through the solved camera placed in the truth's world.
    Camera mapped = c;
    mapped.axes = axes;
    mapped.centre = scale * R * c.centre + t;
    for (const V3& X : pts) {
      double x0, y0, x1, y1;
      if (!shot.Project(T, X, x0, y0) || !shot.Project(mapped, X, x1, y1)) continue;
      if (x0 < 0 || y0 < 0 || x0 >= shot.spec().width || y0 >= shot.spec().height) continue;
      e2 += (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0), ++ne;
    }
  }
  const double n = double(s.cams.size());
  r.centrePct = 100 * std::sqrt(c2 / n) / path;
  r.rotDeg = rot / n;
  r.focalPct = 100 * foc / n;
  r.reprojPx = ne ? std::sqrt(e2 / ne) : NAN;
  if (s.hasK1) r.k1Err = std::fabs(s.k1 - shot.spec().k1);
  return r;
}

// PNG frames through the engine's still writer: both sides read the same files.
bool WriteFrames(const Shot& shot, const std::string& dir) {
  fs::create_directories(dir);
  const int W = shot.spec().width, H = shot.spec().height;
  for (int f = 0; f < shot.spec().frames; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "/f.%04d.png", f);
    const std::vector<uint8_t> grey = shot.Render(f);
    auto* img = new Generic24(W, H, nullptr);
    std::vector<uint8_t> row(size_t(W) * 3);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[size_t(y) * W + x];
      img->PutRow8(0, y, W, row.data());
    }
    const bool ok = SaveImageFile((dir + name).c_str(), img, "", 1.0);
    img->Release();
    if (!ok) return false;
  }
  return true;
}

// Batch mode's track-and-solve on the frames, as a queued job.
Solve Ours(const Shot& shot, const std::string& dir) {
  Solve s;
  const std::string root = dir + "/ours";
  fs::create_directories(root + "/in");
  ShotDocScope scope;
  ++AppPrefs->suppress;
  AppPrefs->SetString((root + "/in").c_str(), PREF_FOLDER, PREF_FOLDER_BATCHIN);
  AppPrefs->SetString((root + "/out").c_str(), PREF_FOLDER, PREF_FOLDER_BATCHOUT);
  AppPrefs->SetString((root + "/export").c_str(), PREF_FOLDER, PREF_FOLDER_EXPORT);
  --AppPrefs->suppress;
  SceneDoc& doc = scope.doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  const int n = shot.spec().frames;
  scope.Edit([&] {
    doc.SetString((dir + "/frames/f.0000.png").c_str(), A_SHOT, 0, SHOT_NAME);
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(n - 1, A_SHOT, 0, SHOT_END);
    doc.SetInt(n, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetDouble(double(shot.spec().width) / shot.spec().height, A_SHOT, 0, SHOT_ASPECT);
    if (shot.spec().kind == ZOOM) doc.SetInt(2, A_OBJECT, camera, OBJ_LENSMODE);
    doc.SetInt(BATCH_TRACK_SOLVE, A_SHOT, 0, SHOT_RENDER_READY);
  });
  scope.Table().ReloadAllShots();
  if (!WriteScene(doc, (root + "/in/job.zvj").c_str())) {
    s.note = "job not written";
    return s;
  }
  TrackingBatchHooks hooks;
  BatchHooks* prev = SetBatchHooks(&hooks);
  const Clock::time_point t0 = Clock::now();
  {
    BatchProcessor b(doc);
    b.ProcessQueuedJobs();
    for (const std::string& l : b.LogLines()) std::fprintf(stderr, "  batch: %s\n", l.c_str());
  }
  s.seconds = Since(t0);
  SetBatchHooks(prev);
  ShotDocScope result;
  if (OpenScene(result.doc, (root + "/out/job.zvj").c_str(), false) != 1) {
    s.note = "no result scene";
    return s;
  }
  const double W = shot.spec().width;
  for (int f = 0; f < n; ++f) {
    if (!ObjFrameSolved(result.doc, 0, f)) continue;
    KeyedTransform kt;
    GetObjTransform(result.doc, 0, f, kt, 0);
    Camera c;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) c.axes(r, k) = kt.xf.m[r][k];
    c.centre = V3(kt.xf.m[3][0], kt.xf.m[3][1], kt.xf.m[3][2]);
    double fov = 0;
    GetObjFovHistKey(result.doc, 0, f, fov);
    c.focal = (W / 2) / std::tan(fov / 2);
    c.k1 = GetObjDistort(result.doc, 0);
    s.cams[f] = c;
  }
  s.k1 = GetObjDistort(result.doc, 0);
  s.hasK1 = true;
  FlushReaderPool();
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
  const Clock::time_point t0 = Clock::now();
  bool ok = Run("colmap feature_extractor --database_path " + db + " --image_path " + images +
                " --ImageReader.single_camera 1 --ImageReader.camera_model SIMPLE_RADIAL --SiftExtraction.use_gpu 0") == 0;
  ok = ok && Run("colmap sequential_matcher --database_path " + db + " --SiftMatching.use_gpu 0") == 0;
  ok = ok && Run("colmap mapper --database_path " + db + " --image_path " + images + " --output_path " + p + "/sparse") == 0;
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
  std::ifstream cams(best + "/cameras.txt");
  double focal = 0, k = 0;
  for (std::string line; std::getline(cams, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string id, model;
    double w, h, cx, cy;
    ls >> id >> model >> w >> h >> focal >> cx >> cy >> k;
  }
  // SIMPLE_RADIAL's k is against the focal length: in units of half the height it is k (H/2 / f)^2.
  const double hh = shot.spec().height / 2.0;
  s.k1 = k * (hh / focal) * (hh / focal);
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
    c.focal = focal;
    c.k1 = s.k1;
    s.cams[f] = c;
  }
  return s;
}

std::string Cell(double v, const char* fmt) {
  if (!std::isfinite(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false, peer = true;
  int frames = 0;
  std::string kinds = "0123", keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--small") small = true;
    if (a == "--no-peer") peer = false;
    if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    if (a == "--kinds" && i + 1 < argc) kinds = argv[++i];
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
  }
  TempDir tmp;
  const std::string base = keep.empty() ? tmp.Path() : keep;
  std::printf("Rendered shots, %s, under load (shared machine)\n", small ? "480x270" : "1920x1080");
  std::printf("| shot kind | who | frames solved | focal err %% | centre err %% of path | rotation err deg | "
              "truth points RMS px | k1 err | wall s |\n|---|---|---|---|---|---|---|---|---|\n");
  for (char kc : kinds) {
    Spec spec;
    spec.kind = kc - '0';
    spec.width = small ? 480 : 1920;
    spec.height = small ? 270 : 1080;
    spec.frames = frames > 0 ? frames : small ? 40 : 120;
    spec.ss = small ? 3 : 2;
    if (spec.kind == ORBIT) spec.noise = 2.0;
    if (spec.kind == HANDHELD) spec.noise = 3.0, spec.blurSteps = 4;
    const Shot shot(spec);
    const std::string dir = base + "/shot" + std::string(1, kc);
    const Clock::time_point r0 = Clock::now();
    if (!WriteFrames(shot, dir + "/frames")) {
      std::fprintf(stderr, "frames not written under %s\n", dir.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s: rendered %d frames in %.1f s\n", KindName(spec.kind), spec.frames, Since(r0));
    std::vector<std::pair<const char*, Solve>> rows;
    rows.emplace_back("ours (batch)", Ours(shot, dir));
    if (peer) rows.emplace_back("COLMAP", Peer(shot, dir));
    for (auto& [who, s] : rows) {
      const Score r = Evaluate(shot, s);
      std::printf("| %s | %s | %d of %d | %s | %s | %s | %s | %s | %.1f |%s\n", KindName(spec.kind), who, r.solved,
                  r.frames, Cell(r.focalPct, "%.3f").c_str(), Cell(r.centrePct, "%.4f").c_str(),
                  Cell(r.rotDeg, "%.4f").c_str(), Cell(r.reprojPx, "%.2f").c_str(), Cell(r.k1Err, "%.4f").c_str(),
                  r.seconds, s.note.empty() ? "" : (" " + s.note).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}

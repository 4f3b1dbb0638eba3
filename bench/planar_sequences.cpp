// Planar tracking over whole generated sequences: a textured rectangle moving in 3-D
// (tilts up to 60 degrees, the field of view zooming from 30 to 60 degrees) drawn by
// cv::warpPerspective into 1920 x 1080 frames over a still background, under one
// condition per run (clean, noise, blur, a gain ramp, a passing occluder). Every
// motion type and detail tracks from its key at frame 0, with automatic keys off and
// every 10 frames, beside cv::findTransformECC (homography, luminance, the previous
// frame's result as start, the key frame's region as template) and SIFT +
// cv::findHomography (RANSAC) against the key frame. Errors are corner pixels
// against the rectangle's true corners (the homography K [r1 r2 t]).
//
// planar_sequences <condition> [frames] [details] [autokeys] [threads] [outdir]
//   condition: clean noise1 noise3 blur gain occluder, then optionally +fixed (the
//   field of view held at 45 degrees instead of the zoom, same tilts) and +camfov
//   (the camera carries the true field of view of every frame as its solved one)
//   frames: default 300; details: digits of 0 Low 1 Medium 2 High (default 012), or
//   e: every type at High and "3D Perspective" at every detail;
//   autokeys: 0 off, 10 every 10 frames, b both (default); threads: ours' pool size.
// Prints a markdown table. The frames written into outdir (default: a folder of the
// system's temporary one) are removed at the end; bench/planar_sequences.sh runs the
// whole matrix.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/parallel.h"
#include "imageio/rdrpool.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "planar/zplntrack.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/seqgen.h"
#include "support/trkscene.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr double kDeg = M_PI / 180.0;
constexpr double kInset = 24;  // keyed corners inside the texture's edge, texture pixels
const char* kImages = "/work/shared/testdata/images/conformance/";

struct Condition {
  std::string name;
  double noise = 0, blur = 0;
  bool gain = false, occluder = false;
  double fixedFov = 0;  // degrees; 0: the zoom from 30 to 60
  bool camFov = false;
};

Condition ParseCondition(std::string s) {
  Condition c;
  c.name = s;
  // The options as suffixes, in any order.
  for (bool more = true; more;) {
    more = false;
    for (const char* o : {"+fixed", "+camfov"}) {
      const size_t n = std::strlen(o);
      if (s.size() <= n || s.compare(s.size() - n, n, o) != 0) continue;
      s.resize(s.size() - n);
      if (o[1] == 'f') c.fixedFov = 45;
      else c.camFov = true;
      more = true;
    }
  }
  if (s == "noise1") c.noise = 0.01;
  else if (s == "noise3") c.noise = 0.03;
  else if (s == "blur") c.blur = 1.5;
  else if (s == "gain") c.gain = true;
  else if (s == "occluder") c.occluder = true;
  else if (s != "clean") c.name.clear();
  return c;
}

// The rectangle's pose, the field of view and the texture -> image homography.
class Sequence {
 public:
  Sequence(const Condition& c, int frames) : cond_(c), frames_(frames) {
    cv::Mat tex = cv::imread(std::string(kImages) + "tahoe-gps.jpg", cv::IMREAD_COLOR);
    cv::Mat bg = cv::imread(std::string(kImages) + "libtiffpic/pc260001.tif", cv::IMREAD_COLOR);
    if (tex.empty() || bg.empty()) return;
    cv::Mat t8, b8;
    cv::resize(tex, t8, cv::Size(720, 480), 0, 0, cv::INTER_AREA);
    cv::resize(bg, b8, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
    t8.convertTo(tex_, CV_32FC3, 1.0 / 255);
    b8.convertTo(bg_, CV_32FC3, 1.0 / 255);
  }
  bool Ok() const { return !tex_.empty(); }
  int Frames() const { return frames_; }
  double S(int f) const { return frames_ > 1 ? double(f) / (frames_ - 1) : 0.0; }
  double Fov(int f) const { return (cond_.fixedFov > 0 ? cond_.fixedFov : 30.0 + 30.0 * S(f)) * kDeg; }  // horizontal
  double Rx(int f) const { return 60 * kDeg * std::sin(M_PI * S(f)); }
  double Ry(int f) const { return 25 * kDeg * std::sin(2 * M_PI * S(f)); }
  // The angle between the plane's normal and the optical axis, degrees.
  double Tilt(int f) const { return std::acos(std::cos(Rx(f)) * std::cos(Ry(f))) / kDeg; }
  cv::Matx33d H(int f) const {
    const double s = S(f), fov = Fov(f);
    const double fpx = (kW / 2.0) / std::tan(fov / 2);
    const cv::Matx33d K(fpx, 0, kW / 2.0 - 0.5, 0, fpx, kH / 2.0 - 0.5, 0, 0, 1);
    const double rx = Rx(f), ry = Ry(f), rz = 10 * kDeg * s;
    const cv::Matx33d Rx(1, 0, 0, 0, std::cos(rx), -std::sin(rx), 0, std::sin(rx), std::cos(rx));
    const cv::Matx33d Ry(std::cos(ry), 0, std::sin(ry), 0, 1, 0, -std::sin(ry), 0, std::cos(ry));
    const cv::Matx33d Rz(std::cos(rz), -std::sin(rz), 0, std::sin(rz), std::cos(rz), 0, 0, 0, 1);
    const cv::Matx33d R = Rz * Ry * Rx;
    const double z = 6.0 * (1 - 0.4 * s), half = z * std::tan(fov / 2);
    const double tx = 0.25 * half * std::sin(2 * M_PI * s), ty = 0.12 * half * std::sin(4 * M_PI * s);
    const cv::Matx33d P(R(0, 0), R(0, 1), tx, R(1, 0), R(1, 1), ty, R(2, 0), R(2, 1), z);
    const double tw = tex_.cols;
    const cv::Matx33d A(1 / tw, 0, -(tex_.cols - 1) / (2 * tw), 0, 1 / tw, -(tex_.rows - 1) / (2 * tw), 0, 0, 1);
    return K * P * A;
  }
  // The keyed rectangle's corners at f in pixels: top left, top right, bottom left,
  // bottom right.
  void Corners(int f, cv::Point2d* out) const {
    const double x0 = kInset, y0 = kInset, x1 = tex_.cols - 1 - kInset, y1 = tex_.rows - 1 - kInset;
    const double uv[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    const cv::Matx33d h = H(f);
    for (int k = 0; k < 4; ++k) {
      const cv::Vec3d p = h * cv::Vec3d(uv[k][0], uv[k][1], 1);
      out[k] = cv::Point2d(p[0] / p[2], p[1] / p[2]);
    }
  }
  // How far 0.5 degrees more field of view moves the corners (RMS pixels): the true
  // corners against the nearest image of the same rectangle under that lens. Where it
  // is small the image cannot tell the field of view to half a degree.
  double FovShift(int f) const {
    cv::Point2d q[4];
    Corners(f, q);
    Point t[4], c[4];
    for (int k = 0; k < 4; ++k) t[k] = c[k] = Point((q[k].x + 0.5) * 2 / kW - 1, (q[k].y + 0.5) * 2 / kH - 1);
    PlnPose pose;
    if (PlnPoseFromCorners(t, double(kW) / kH, &pose) != 1) return 0;
    if (!ConstrainPlnCorners(Fov(f) + 0.5 * kDeg, pose.v[PLNPOSE_ASPECT], c, double(kW) / kH)) return 0;
    double s = 0;
    for (int k = 0; k < 4; ++k) {
      const double dx = (c[k].x - t[k].x) * kW / 2, dy = (c[k].y - t[k].y) * kH / 2;
      s += dx * dx + dy * dy;
    }
    return std::sqrt(s / 4);
  }
  // The occluder: a dark disc crossing the plane's centre over the middle 60 frames
  // (scaled with the shot), left to right. False outside its span.
  bool Disc(int f, cv::Point2d* c, double* r) const {
    if (!cond_.occluder) return false;
    const int first = frames_ / 2 - frames_ / 10, last = frames_ / 2 + frames_ / 10;
    if (f < first || f > last) return false;
    cv::Point2d q[4];
    Corners(f, q);
    const cv::Point2d mid = (q[0] + q[1] + q[2] + q[3]) * 0.25;
    const double w = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
    *r = 90;
    const double a = double(f - first) / std::max(1, last - first);
    *c = mid + cv::Point2d((a - 0.5) * (w + 2 * *r), 0.15 * (a - 0.5) * w);
    return true;
  }
  // True when the disc overlaps the keyed rectangle at f.
  bool Covers(int f) const {
    cv::Point2d c;
    double r;
    if (!Disc(f, &c, &r)) return false;
    cv::Point2d q[4];
    Corners(f, q);
    const std::vector<cv::Point2f> poly = {q[0], q[1], q[3], q[2]};
    return cv::pointPolygonTest(poly, cv::Point2f(c), true) > -r;
  }
  // Frame f, RGB float 0..1 with the condition applied (deterministic per frame).
  cv::Mat Render(int f) const {
    cv::Mat img = bg_.clone();
    cv::warpPerspective(tex_, img, cv::Mat(H(f)), img.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    cv::Point2d c;
    double r;
    if (Disc(f, &c, &r)) cv::circle(img, cv::Point(int(c.x), int(c.y)), int(r), cv::Scalar(0.1, 0.1, 0.1), -1, cv::LINE_AA);
    if (cond_.blur > 0) cv::GaussianBlur(img, img, cv::Size(0, 0), cond_.blur);
    if (cond_.gain) img *= 0.5 * std::pow(4.0, S(f));
    if (cond_.noise > 0) {
      cv::Mat n(img.size(), img.type());
      cv::RNG rng(1000 + f);
      rng.fill(n, cv::RNG::NORMAL, 0.0, cond_.noise);
      img += n;
    }
    cv::min(cv::max(img, 0.0), 1.0, img);
    return img;
  }
  static cv::Mat Grey(const cv::Mat& rgb) {  // BGR in, luminance out
    cv::Mat g;
    cv::transform(rgb, g, cv::Matx13f(0.0722f, 0.7152f, 0.2126f));
    return g;
  }
  // Writes the frames as 16-bit TIFFs; answers the first path ("" on error).
  std::string Write(const std::string& dir) const {
    std::string first;
    std::vector<uint16_t> px(size_t(kW) * kH * 3);
    for (int f = 0; f < frames_; ++f) {
      const cv::Mat img = Render(f);
      for (int y = 0; y < kH; ++y) {
        const cv::Vec3f* row = img.ptr<cv::Vec3f>(y);
        for (int x = 0; x < kW; ++x)
          for (int ch = 0; ch < 3; ++ch)  // BGR -> RGB
            px[3 * (size_t(y) * kW + x) + ch] = uint16_t(std::lround(row[x][2 - ch] * 65535.0));
      }
      char name[32];
      std::snprintf(name, sizeof name, "/sq%04d.tif", f);
      if (!SeqGen::WriteTiff16(dir + name, kW, kH, px.data())) return "";
      if (f == 0) first = dir + name;
    }
    return first;
  }

 private:
  Condition cond_;
  int frames_;
  cv::Mat tex_, bg_;
};

// Per-frame errors of one method: NaN where lost.
struct Errors {
  std::string name;
  std::vector<double> err;
  double fovErrMax = -1, fovErrLast = -1;
  double fovLast = 0, fovTruthLast = 0;  // degrees, at the last frame with a pose
  std::vector<double> fovErr{};           // degrees per frame, NaN without a pose
};

double Rms(const cv::Point2d* a, const cv::Point2d* b) {
  double s = 0;
  for (int k = 0; k < 4; ++k) s += (a[k].x - b[k].x) * (a[k].x - b[k].x) + (a[k].y - b[k].y) * (a[k].y - b[k].y);
  return std::sqrt(s / 4);
}

struct Stats {
  double rms = 0, p95 = 0, max = 0, last = 0;
  int kept = 0, frames = 0, within1 = 0;  // within1: kept frames at most 1 px off
  bool lastKept = false;  // the last frame picked was kept
};

// Over frames first..last where pick(f) holds (the key frame 0 left out).
template <class Pick>
Stats Summarise(const std::vector<double>& e, Pick pick) {
  Stats s;
  std::vector<double> v;
  double sq = 0;
  for (size_t f = 1; f < e.size(); ++f) {
    if (!pick(int(f))) continue;
    ++s.frames;
    s.lastKept = !std::isnan(e[f]);
    if (!s.lastKept) continue;
    v.push_back(e[f]);
    s.within1 += e[f] <= 1.0;
    sq += e[f] * e[f];
    s.last = e[f];
  }
  s.kept = int(v.size());
  if (v.empty()) return s;
  s.rms = std::sqrt(sq / v.size());
  std::sort(v.begin(), v.end());
  s.p95 = v[std::min(v.size() - 1, size_t(std::ceil(0.95 * v.size())) - 1)];
  s.max = v.back();
  return s;
}

struct Ours {
  std::string name;
  int32_t t = -1, flags = 0;
  Errors e;
  double fovErrSum = 0;
  int fovN = 0;
};

cv::Matx33d ToMatx(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  return cv::Matx33d(d.ptr<double>());
}

void Apply(const cv::Matx33d& h, const cv::Point2d* in, cv::Point2d* out) {
  for (int k = 0; k < 4; ++k) {
    const cv::Vec3d p = h * cv::Vec3d(in[k].x, in[k].y, 1);
    out[k] = cv::Point2d(p[0] / p[2], p[1] / p[2]);
  }
}

// ZV_PLNSEQ_TYPES: the motion types' flags to run, comma-separated (default all).
bool WantType(int32_t flags) {
  const char* e = std::getenv("ZV_PLNSEQ_TYPES");
  if (!e || !*e) return true;
  const std::string list = std::string(",") + e + ",";
  return list.find("," + std::to_string(flags) + ",") != std::string::npos;
}

int Run(int argc, char** argv) {
  const Condition cond = ParseCondition(argc > 1 ? argv[1] : "clean");
  if (cond.name.empty()) {
    std::fprintf(stderr, "usage: planar_sequences clean|noise1|noise3|blur|gain|occluder[+fixed][+camfov] [frames] [details] [autokeys] [threads] [dir]\n");
    return 2;
  }
  const int frames = argc > 2 ? std::max(2, std::atoi(argv[2])) : 300;
  const std::string details = argc > 3 ? argv[3] : "012";
  const std::string autokeys = argc > 4 ? argv[4] : "b";
  const int threads = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
  Sequence seq(cond, frames);
  if (!seq.Ok()) {
    std::fprintf(stderr, "cannot read the textures under %s\n", kImages);
    return 1;
  }
  cv::setNumThreads(1);
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  TrkScene scene(frames);
  // Frames in a folder of their own (in the scene's user folder they are not read).
  const std::string dir = argc > 6 ? std::string(argv[6])
                                   : (std::filesystem::temp_directory_path() /
                                      ("plnseq-" + cond.name + "-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string first = seq.Write(dir);
  if (first.empty()) {
    std::fprintf(stderr, "cannot write frames into %s\n", dir.c_str());
    return 1;
  }
  const double writeS = std::chrono::duration<double>(Clock::now() - t0).count();
  FetcherSettings fs;
  fs.workerCount = 1, fs.framesInFlight = 2, fs.readOneFrame = 0;
  scene.doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
  DocShotCacheTable(scene.doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, frames)});
  scene.Fill([&] { scene.doc.SetDouble(double(kW) / kH, A_SHOT, scene.shot, SHOT_ASPECT); });
  for (int f = 0; f < frames; ++f) scene.SetFov(scene.camera, f, seq.Fov(f));  // the seeds "3D Known FOV" holds to
  if (cond.camFov)  // as if solved: "3D Perspective" (and "3D Zoom"'s start) take them
    scene.Fill([&] {
      for (int f = 0; f < frames; ++f) {
        const FOVKey k{seq.Fov(f), 1, 1};
        scene.doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, scene.camera, OBJ_FOVHIST, f);
      }
    });

  const struct {
    const char* name;
    int32_t flags;
  } motions[] = {{"2D TRS", 6}, {"2D TRSA", 14}, {"3D Perspective", 1}, {"3D Zoom", 17}, {"3D Known FOV", 33}};
  const char* detailNames[] = {"Low", "Medium", "High"};
  std::vector<int32_t> autos;
  if (autokeys == "0" || autokeys == "b") autos.push_back(0);
  if (autokeys == "10" || autokeys == "b") autos.push_back(10);
  std::vector<int32_t> masks = {0};
  if (cond.occluder) masks.push_back(1);
  const int32_t lighting = cond.gain ? 1 : 0;  // "Uniform" under the gain ramp, else "None"

  cv::Point2d key[4];
  seq.Corners(0, key);
  auto U = [](double x) { return (x + 0.5) * 2 / kW - 1; };
  auto V = [](double y) { return (y + 0.5) * 2 / kH - 1; };
  std::vector<Ours> ours;
  TrkAxs& axs = scene.axs();
  for (int32_t a : autos)
    for (int32_t m : masks)
      for (const auto& mo : motions)
        if (WantType(mo.flags))
        for (char dc : details == "e" ? std::string(mo.flags == 1 ? "012" : "2") : details) {
          const int32_t d = dc - '0';
          if (d < 0 || d > 2) continue;
          Ours o;
          o.flags = mo.flags;
          o.name = std::string(mo.name) + " " + detailNames[d] + (a ? ", keys every 10" : "") + (m ? ", mask" : "");
          o.t = scene.AddTracker();
          const int32_t t = o.t;
          scene.Fill([&] {
            scene.doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
            SetPlnFlags(axs, t, mo.flags);
            SetPlnDetail(axs, t, d);
            SetPlnLighting(axs, t, lighting);
            scene.doc.SetInt(a, A_TRACKER, t, TRACKER_AUTOKEY);
            scene.doc.SetInt(m, A_TRACKER, t, TRACKER_PLNAUTOMASK);
            // All on one stacking level: a tracker stacked in front of another on the
            // same plane would take away all of its weight.
            scene.doc.SetLongId(0, A_TRACKER, t, TRACKER_PLNSTACK);
            for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, 0, Point(U(key[k].x), V(key[k].y)));
            axs.SetTrkEnabled(t, 0, true);
          });
          o.e.name = o.name;
          o.e.err.assign(frames, std::nan(""));
          o.e.fovErr.assign(frames, std::nan(""));
          ours.push_back(o);
        }

  ParallelTaskPool pool(threads);
  Errors ecc{"cv::findTransformECC", std::vector<double>(frames, std::nan(""))};
  Errors sift{"SIFT + cv::findHomography", std::vector<double>(frames, std::nan(""))};
  double oursS = 0, eccS = 0, siftS = 0;

  // The peers' key: the key frame's region (the quad's bounds, masked to the quad).
  const cv::Mat g0 = Sequence::Grey(seq.Render(0));
  // The key frame faces the camera: the box inside its quad is the template (this
  // OpenCV masks the input image only).
  std::vector<cv::Point> quad = {cv::Point(key[0]), cv::Point(key[1]), cv::Point(key[3]), cv::Point(key[2])};
  const int bx0 = int(std::ceil(std::max(key[0].x, key[2].x))), by0 = int(std::ceil(std::max(key[0].y, key[1].y)));
  const int bx1 = int(std::floor(std::min(key[1].x, key[3].x))), by1 = int(std::floor(std::min(key[2].y, key[3].y)));
  const cv::Rect box = cv::Rect(bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1) & cv::Rect(0, 0, kW, kH);
  cv::Mat mask0 = cv::Mat::zeros(kH, kW, CV_8U);
  cv::fillConvexPoly(mask0, quad, cv::Scalar(255));
  const cv::Mat tmpl = g0(box).clone();
  cv::Point2d keyLocal[4];
  for (int k = 0; k < 4; ++k) keyLocal[k] = key[k] - cv::Point2d(box.x, box.y);
  cv::Mat warp = cv::Mat::eye(3, 3, CV_32F);
  warp.at<float>(0, 2) = float(box.x), warp.at<float>(1, 2) = float(box.y);
  cv::Ptr<cv::SIFT> detector = cv::SIFT::create();
  cv::Mat g08, d0;
  g0.convertTo(g08, CV_8U, 255.0);
  std::vector<cv::KeyPoint> k0;
  detector->detectAndCompute(g08, mask0, k0, d0);
  cv::BFMatcher matcher(cv::NORM_L2);

  // ZV_PLNSEQ_STOP: track only the first frames of the shot (a timing look).
  const int stop = std::getenv("ZV_PLNSEQ_STOP") ? std::min(frames, std::atoi(std::getenv("ZV_PLNSEQ_STOP"))) : frames;
  for (int f = 0; f < stop; ++f) {
    cv::Point2d truth[4];
    seq.Corners(f, truth);
    auto c0 = Clock::now();
    for (Ours& o : ours) {
      uint32_t r = 0;
      scene.Fill([&] { r = TrackPlnFrame(axs, o.t, f, nullptr, &pool); });
      if (r != 7 && r != 15) continue;
      Vector c[4];
      bool h = false;
      Point pos[4];
      GetPlnCorners(axs, o.t, f, c, &h, pos);
      cv::Point2d px[4];
      for (int k = 0; k < 4; ++k) px[k] = cv::Point2d((pos[k].x + 1) * kW / 2 - 0.5, (pos[k].y + 1) * kH / 2 - 0.5);
      o.e.err[f] = Rms(px, truth);
      if (std::getenv("ZV_PLNSEQ_PNG"))
        std::fprintf(stderr, "%s %d: %.2f (%.1f %.1f vs %.1f %.1f)\n", o.name.c_str(), f, o.e.err[f], px[0].x, px[0].y,
                     truth[0].x, truth[0].y);
      if ((o.flags & PLN_ZOOM) && f > 0) {
        Transform pose;
        double fov = 0, w = 0, hh = 0;
        if (GetPln3DPose(axs, o.t, f, 1, &pose, &fov, &w, &hh)) {
          const double e = std::abs(fov - seq.Fov(f)) / kDeg;
          o.e.fovErrMax = std::max(o.e.fovErrMax, e);
          o.e.fovErrLast = e;
          o.e.fovLast = fov / kDeg, o.e.fovTruthLast = seq.Fov(f) / kDeg;
          o.fovErrSum += e * e, ++o.fovN;
          o.e.fovErr[f] = e;
        }
      }
    }
    oursS += std::chrono::duration<double>(Clock::now() - c0).count();
    if (f == 0) {
      ecc.err[0] = sift.err[0] = 0;
      continue;
    }
    const cv::Mat img = seq.Render(f);
    const cv::Mat g = Sequence::Grey(img);
    if (std::getenv("ZV_PLNSEQ_PNG") && f % 10 == 1) {  // a look at the frame with the truth drawn
      cv::Mat out;
      img.convertTo(out, CV_8UC3, 255.0);
      const std::vector<cv::Point> q = {cv::Point(truth[0]), cv::Point(truth[1]), cv::Point(truth[3]), cv::Point(truth[2])};
      cv::polylines(out, q, true, cv::Scalar(0, 255, 0), 2);
      cv::imwrite(dir + "/look" + std::to_string(f) + ".png", out);
    }
    c0 = Clock::now();
    cv::Mat w = warp.clone();
    try {
      cv::findTransformECC(tmpl, g, w, cv::MOTION_HOMOGRAPHY,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-6), cv::noArray(), 5);
      cv::Point2d px[4];
      Apply(ToMatx(w), keyLocal, px);
      ecc.err[f] = Rms(px, truth);
      if (std::getenv("ZV_PLNSEQ_PNG"))
        std::fprintf(stderr, "ECC %d: %.2f (%.1f %.1f vs %.1f %.1f)\n", f, ecc.err[f], px[0].x, px[0].y, truth[0].x,
                     truth[0].y);
      warp = w;
    } catch (const cv::Exception& ex) {
      if (std::getenv("ZV_PLNSEQ_PNG")) std::fprintf(stderr, "ECC %d: %s\n", f, ex.what());
    }
    eccS += std::chrono::duration<double>(Clock::now() - c0).count();
    c0 = Clock::now();
    cv::Mat g8, d1;
    g.convertTo(g8, CV_8U, 255.0);
    std::vector<cv::KeyPoint> k1;
    detector->detectAndCompute(g8, cv::noArray(), k1, d1);
    if (!d0.empty() && !d1.empty()) {
      std::vector<std::vector<cv::DMatch>> knn;
      matcher.knnMatch(d0, d1, knn, 2);
      std::vector<cv::Point2f> pa, pb;
      for (const auto& m : knn)
        if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
          pa.push_back(k0[m[0].queryIdx].pt);
          pb.push_back(k1[m[0].trainIdx].pt);
        }
      if (pa.size() >= 4) {
        const cv::Mat H = cv::findHomography(pa, pb, cv::RANSAC, 3.0);
        if (!H.empty()) {
          cv::Point2d px[4];
          Apply(ToMatx(H), key, px);
          sift.err[f] = Rms(px, truth);
        }
      }
    }
    siftS += std::chrono::duration<double>(Clock::now() - c0).count();
    if (f % 50 == 0) std::fprintf(stderr, "%s: frame %d\n", cond.name.c_str(), f);
  }

  std::printf("### %s (%d frames, %s lighting on ours; field of view %s%s)\n\n", cond.name.c_str(), frames,
              lighting ? "\"Uniform\"" : "\"None\"", cond.fixedFov > 0 ? "held at 45 deg" : "zooming 30 -> 60 deg",
              cond.camFov ? ", the camera carrying the true one as solved" : "");
  std::printf("frames written in %.0f s; tracking: ours %.0f s (%zu trackers, %d thread(s)), ECC %.0f s, SIFT %.0f s\n\n",
              writeS, oursS, ours.size(), threads, eccS, siftS);
  // Frames where half a degree of field of view shows in the corners by at least
  // about half the peers' corner error.
  constexpr double kSeen = 0.02;
  std::vector<double> shift(frames, 0.0);
  for (int f = 0; f < frames; ++f) shift[f] = seq.FovShift(f);
  const bool occl = cond.occluder;
  std::printf("| method | RMS px | p95 px | max px | kept | kept within 1 px | last frame px |%s FOV err RMS / max / last deg (solved / true) |"
              " FOV err within 0.5 deg: all; tilted >= 5 deg (RMS / max deg) |"
              " FOV err within 0.5 deg where 0.5 deg moves the corners >= %.2f px (max deg); elsewhere (max deg) |\n",
              occl ? " occluded RMS / max px | occluded kept |" : "", kSeen);
  std::printf("|---|---|---|---|---|---|---|%s---|---|---|\n", occl ? "---|---|" : "");
  auto row = [&](const Errors& e, double fovRms) {
    const Stats s = Summarise(e.err, [](int) { return true; });
    std::printf("| %s | %.3f | %.3f | %.3f | %d/%d | %d |", e.name.c_str(), s.rms, s.p95, s.max, s.kept, s.frames,
                s.within1);
    if (s.lastKept) std::printf(" %.3f |", s.last);
    else std::printf(" lost (last kept %.3f) |", s.last);
    if (occl) {
      const Stats o = Summarise(e.err, [&](int f) { return seq.Covers(f); });
      std::printf(" %.3f / %.3f | %d/%d |", o.rms, o.max, o.kept, o.frames);
    }
    if (fovRms >= 0) {
      std::printf(" %.3f / %.3f / %.3f (%.2f / %.2f) |", fovRms, e.fovErrMax, e.fovErrLast, e.fovLast, e.fovTruthLast);
      int all = 0, n = 0, tilted = 0, in = 0, seen = 0, seenIn = 0, blind = 0, blindIn = 0;
      double sq = 0, mx = 0, seenMax = 0, blindMax = 0;
      for (int f = 1; f < int(e.fovErr.size()); ++f) {
        const double d = e.fovErr[f];
        if (std::isnan(d)) continue;
        ++n, all += d <= 0.5;
        if (shift[f] >= kSeen)
          ++seen, seenIn += d <= 0.5, seenMax = std::max(seenMax, d);
        else
          ++blind, blindIn += d <= 0.5, blindMax = std::max(blindMax, d);
        if (seq.Tilt(f) >= 5) ++tilted, in += d <= 0.5, sq += d * d, mx = std::max(mx, d);
      }
      std::printf(" %d/%d; %d/%d (%.3f / %.3f) |", all, n, in, tilted, tilted ? std::sqrt(sq / tilted) : 0.0, mx);
      std::printf(" %d/%d (%.3f); %d/%d (%.3f) |\n", seenIn, seen, seenMax, blindIn, blind, blindMax);
    } else {
      std::printf(" | | |\n");
    }
  };
  row(ecc, -1);
  row(sift, -1);
  for (const Ours& o : ours) row(o.e, o.fovN ? std::sqrt(o.fovErrSum / o.fovN) : -1.0);
  std::printf("\n");
  std::fflush(stdout);
  scene.doc.shot_caches.reset();
  FlushReaderPool();
  std::error_code ec;
  for (int f = 0; f < frames; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/sq%04d.tif", f);
    std::filesystem::remove(dir + name, ec);
  }
  std::filesystem::remove(dir + "/sq0000.ifl", ec);  // the shot's list of frames
  std::filesystem::remove(dir, ec);                   // only when empty (the looks stay)
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
#else
int main() {
  std::fprintf(stderr, "planar_sequences needs OpenCV\n");
  return 1;
}
#endif

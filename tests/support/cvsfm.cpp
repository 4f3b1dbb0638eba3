/*
 * Recovers a camera for each frame it can register from point tracks, growing a reconstruction
 * from one pair of frames. Solve drives Model: it places the first pair from an essential matrix,
 * triangulates points, then adds frames by PnP, with rounds of Adjust and Filter between. Model's
 * arrays are the shared state: poses map world to camera, and hasPt tells which points hold a
 * position. Triangulate works from poses already set, and Adjust writes its solution straight back
 * into the arrays.
 */
#include "support/cvsfm.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace cvsfm {

namespace {

// Residual in pixels, projected minus observed, templated so that Ceres can differentiate it. The
// point is rotated, translated, divided by depth, then scaled by 1 + k1 * r^2. With p = (1, 0, 2),
// k1 = 0.1 and focal 1000, u is 0.5 and d is 1.025, which lands 512.5 px right of cx.
struct Reproj {
  Reproj(double x, double y, double cx, double cy) : x(x), y(y), cx(cx), cy(cy) {}
  template <typename T>
  bool operator()(const T* pose, const T* pt, const T* in, T* r) const {
    T p[3];
    ceres::AngleAxisRotatePoint(pose, pt, p);
    p[0] += pose[3], p[1] += pose[4], p[2] += pose[5];
    const T u = p[0] / p[2], v = p[1] / p[2], d = T(1.0) + in[1] * (u * u + v * v);
    r[0] = in[0] * d * u + T(cx) - T(x);
    r[1] = in[0] * d * v + T(cy) - T(y);
    return true;
  }
  double x, y, cx, cy;
};

struct Model {
  int w, h, n;
  bool zoom;
  // A reference, so the caller's tracks must outlive the Model.
  const std::vector<std::vector<Obs>>& tracks;
  std::vector<std::array<double, 6>> pose;  // angle-axis, translation
  // 0 not registered, 1 registered, 2 tried by PnP without success.
  std::vector<uint8_t> reg;
  std::vector<std::array<double, 2>> intr;  // focal, k1: one, or one per frame
  std::vector<std::array<double, 3>> pts;
  // pts[t] means something only while hasPt[t] is 1.
  std::vector<uint8_t> hasPt;

  Model(const std::vector<std::vector<Obs>>& t, int frames, int W, int H, bool z)
      : w(W), h(H), n(frames), zoom(z), tracks(t), pose(frames), reg(frames, 0), pts(t.size()), hasPt(t.size(), 0) {
    // The starting guess is a focal length equal to the image width and no distortion.
    intr.assign(zoom ? frames : 1, {double(W), 0.0});
  }
  // Without zoom all frames get the same pair, so a change made through one frame reaches all.
  double* In(int f) { return intr[zoom ? f : 0].data(); }
  cv::Mat K(int f) { return (cv::Mat_<double>(3, 3) << In(f)[0], 0, w / 2.0, 0, In(f)[0], h / 2.0, 0, 0, 1); }
  cv::Mat D(int f) { return (cv::Mat_<double>(1, 4) << In(f)[1], 0, 0, 0); }
  // Normalised (undistorted) coordinates of a pixel position at frame f.
  cv::Point2d Norm(int f, double x, double y) {
    std::vector<cv::Point2d> in{{x, y}}, out;
    cv::undistortPoints(in, out, K(f), D(f));
    return out[0];
  }
  // The 3 x 4 matrix [R | t] without the focal length, to be paired with the normalised
  // coordinates from Norm.
  cv::Matx34d P(int f) {
    cv::Mat R;
    cv::Rodrigues(cv::Vec3d(pose[f][0], pose[f][1], pose[f][2]), R);
    cv::Matx34d m;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m(i, j) = R.at<double>(i, j);
      m(i, 3) = pose[f][3 + i];
    }
    return m;
  }
  // Evaluates the solver's own residual on plain doubles, so the pixel limits here measure the
  // same error that Adjust reduces.
  double Error(int f, const double* X, double x, double y) {
    double r[2];
    Reproj(x, y, w / 2.0, h / 2.0)(pose[f].data(), X, In(f), r);
    return std::hypot(r[0], r[1]);
  }
  bool InFront(int f, const double* X) {
    const cv::Matx34d m = P(f);
    return m(2, 0) * X[0] + m(2, 1) * X[1] + m(2, 2) * X[2] + m(2, 3) > 0;
  }

  // Triangulates track t from its registered frames farthest apart; false when
  // the rays meet at under 1 degree or reproject worse than 2 px.
  bool Triangulate(size_t t) {
    int a = -1, b = -1;
    // The first registered observation sets a and each later one overwrites b: with frames 3, 7
    // and 12 registered, a is 3 and b is 12. Tracks must be in frame order for these to be
    // farthest apart.
    for (const Obs& o : tracks[t])
      if (reg[o.frame]) (a < 0 ? a : b) = o.frame;
    if (a < 0 || b < 0) return false;
    const Obs *oa = nullptr, *ob = nullptr;
    for (const Obs& o : tracks[t]) {
      if (o.frame == a) oa = &o;
      if (o.frame == b) ob = &o;
    }
    const cv::Point2d na = Norm(a, oa->x, oa->y), nb = Norm(b, ob->x, ob->y);
    cv::Mat X4;
    cv::triangulatePoints(cv::Mat(P(a)), cv::Mat(P(b)), std::vector<cv::Point2d>{na}, std::vector<cv::Point2d>{nb}, X4);
    // A fourth coordinate near zero is a point at infinity, which the division below cannot
    // handle.
    if (std::fabs(X4.at<double>(3)) < 1e-12) return false;
    double X[3] = {X4.at<double>(0) / X4.at<double>(3), X4.at<double>(1) / X4.at<double>(3),
                   X4.at<double>(2) / X4.at<double>(3)};
    auto centre = [&](int f, double* c) {
      cv::Mat R;
      cv::Rodrigues(cv::Vec3d(pose[f][0], pose[f][1], pose[f][2]), R);
      // From x = R * X + t, the camera centre is the X that gives x = 0, so C = -R^T * t.
      const cv::Mat C = -R.t() * (cv::Mat_<double>(3, 1) << pose[f][3], pose[f][4], pose[f][5]);
      for (int i = 0; i < 3; ++i) c[i] = C.at<double>(i);
    };
    double ca[3], cb[3], da[3], db[3];
    centre(a, ca), centre(b, cb);
    double la = 0, lb = 0, dot = 0;
    for (int i = 0; i < 3; ++i) da[i] = X[i] - ca[i], db[i] = X[i] - cb[i], la += da[i] * da[i], lb += db[i] * db[i];
    for (int i = 0; i < 3; ++i) dot += da[i] * db[i];
    // A larger cosine means a smaller angle: above about 0.99985 the rays are too close to
    // parallel to fix the depth.
    if (dot / std::sqrt(la * lb) > std::cos(M_PI / 180)) return false;
    for (const Obs& o : tracks[t])
      if (reg[o.frame] && (!InFront(o.frame, X) || Error(o.frame, X, o.x, o.y) > 2.0)) return false;
    std::copy(X, X + 3, pts[t].data());
    hasPt[t] = 1;
    return true;
  }

  // A bundle adjustment over the registered frames and triangulated points.
  void Adjust(bool intrinsics, int iterations) {
    ceres::Problem prob;
    int first = -1;
    for (size_t t = 0; t < tracks.size(); ++t) {
      if (!hasPt[t]) continue;
      for (const Obs& o : tracks[t]) {
        if (!reg[o.frame]) continue;
        if (first < 0) first = o.frame;
        // The blocks are 2 residuals, 6 pose values, 3 point values and 2 lens values. They point
        // into the Model's vectors, which must not be resized while prob exists. prob frees the
        // cost and loss objects.
        prob.AddResidualBlock(new ceres::AutoDiffCostFunction<Reproj, 2, 6, 3, 2>(
                                  new Reproj(o.x, o.y, w / 2.0, h / 2.0)),
                              new ceres::HuberLoss(1.0), pose[o.frame].data(), pts[t].data(), In(o.frame));
      }
    }
    if (first < 0) return;
    // The gauge: the first registered frame held.
    for (int f = 0; f < n; ++f)
      if (reg[f] && prob.HasParameterBlock(pose[f].data())) {
        prob.SetParameterBlockConstant(pose[f].data());
        break;
      }
    // Ceres accepts only blocks already in the problem here, hence the HasParameterBlock test.
    for (auto& in : intr)
      if (prob.HasParameterBlock(in.data()) && !intrinsics) prob.SetParameterBlockConstant(in.data());
    ceres::Solver::Options opt;
    opt.linear_solver_type = ceres::SPARSE_SCHUR;
    opt.max_num_iterations = iterations;
    opt.num_threads = 4;
    ceres::Solver::Summary sum;
    ceres::Solve(opt, &prob, &sum);
  }

  // Drops points that reproject worse than limit px in any registered frame.
  void Filter(double limit) {
    for (size_t t = 0; t < tracks.size(); ++t) {
      if (!hasPt[t]) continue;
      for (const Obs& o : tracks[t])
        if (reg[o.frame] && (!InFront(o.frame, pts[t].data()) || Error(o.frame, pts[t].data(), o.x, o.y) > limit)) {
          hasPt[t] = 0;
          break;
        }
    }
  }
};

}  // namespace

std::vector<Cam> Solve(const std::vector<std::vector<Obs>>& tracks, int frames, int w, int h, bool zoom) {
  Model m(tracks, frames, w, h, zoom);
  std::vector<std::map<int, size_t>> seen(static_cast<size_t>(frames));  // frame -> track -> observation index
  for (size_t t = 0; t < tracks.size(); ++t)
    for (size_t i = 0; i < tracks[t].size(); ++i)
      if (tracks[t][i].frame >= 0 && tracks[t][i].frame < frames) seen[size_t(tracks[t][i].frame)][int(t)] = i;
  // The first pair: frame 0 and the frame that moves the shared tracks most
  // while still sharing at least 60 of them.
  const int a = 0;
  int b = -1;
  double best = 0;
  for (int f = 1; f < frames; ++f) {
    std::vector<double> d;
    for (const auto& [t, i] : seen[size_t(f)])
      if (auto it = seen[0].find(t); it != seen[0].end())
        d.push_back(std::hypot(tracks[t][i].x - tracks[t][it->second].x, tracks[t][i].y - tracks[t][it->second].y));
    // Ends the search instead of skipping the frame, so frames after the first with under 60
    // shared tracks are not considered.
    if (d.size() < 60) break;
    // The median shift ranks the frames, so a few bad tracks do not decide the pair.
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    if (d[d.size() / 2] > best) best = d[d.size() / 2], b = f;
  }
  std::vector<Cam> out(static_cast<size_t>(frames));
  if (b < 0) return out;
  std::vector<cv::Point2d> pa, pb;
  std::vector<int> ids;
  for (const auto& [t, i] : seen[size_t(b)])
    if (auto it = seen[0].find(t); it != seen[0].end()) {
      pa.emplace_back(tracks[t][it->second].x, tracks[t][it->second].y);
      pb.emplace_back(tracks[t][i].x, tracks[t][i].y);
      ids.push_back(t);
    }
  cv::Mat mask, R, tv;
  const cv::Mat E = cv::findEssentialMat(pa, pb, m.K(a), cv::RANSAC, 0.999, 1.0, mask);
  // OpenCV may return no matrix or several stacked 3 x 3 ones; just a single solution goes on.
  if (E.rows != 3) return out;
  cv::recoverPose(E, pa, pb, m.K(a), R, tv, mask);
  cv::Vec3d aa;
  cv::Rodrigues(R, aa);
  m.pose[a] = {0, 0, 0, 0, 0, 0};
  // recoverPose gives a translation of length 1, so this first baseline sets the scale of the
  // scene.
  m.pose[b] = {aa[0], aa[1], aa[2], tv.at<double>(0), tv.at<double>(1), tv.at<double>(2)};
  m.reg[a] = m.reg[b] = 1;
  for (size_t t = 0; t < tracks.size(); ++t) m.Triangulate(t);
  // Under zoom the per-frame lenses stay fixed at this stage, with just two views to go by.
  m.Adjust(!zoom, 50);
  // Frames join in order of the points they see.
  for (int added = 2; added < frames;) {
    int next = -1;
    size_t most = 0;
    for (int f = 0; f < frames; ++f) {
      if (m.reg[f]) continue;
      size_t k = 0;
      for (const auto& [t, i] : seen[size_t(f)]) k += m.hasPt[t];
      if (k > most) most = k, next = f;
    }
    if (next < 0 || most < 8) break;
    // An unregistered zoom frame starts from its nearest registered neighbour's lens.
    if (zoom) {
      for (int d = 1; d < frames; ++d) {
        // Looks outward one step at a time, earlier side first: for frame 20 with 18 and 22 both
        // marked, 18 is taken.
        const int g = next - d >= 0 && m.reg[next - d] ? next - d : next + d < frames && m.reg[next + d] ? next + d : -1;
        if (g >= 0) {
          m.intr[next] = m.intr[g];
          break;
        }
      }
    }
    std::vector<cv::Point3d> X;
    std::vector<cv::Point2d> x;
    for (const auto& [t, i] : seen[size_t(next)])
      if (m.hasPt[t]) X.emplace_back(m.pts[t][0], m.pts[t][1], m.pts[t][2]), x.emplace_back(tracks[t][i].x, tracks[t][i].y);
    cv::Mat rv, tt;
    std::vector<int> inl;
    // Accepts the pose only with at least 8 points within 2 px, out of 200 RANSAC rounds at most.
    if (!cv::solvePnPRansac(X, x, m.K(next), m.D(next), rv, tt, false, 200, 2.0, 0.999, inl) || inl.size() < 8) {
      m.reg[next] = 2;  // tried
      continue;
    }
    m.pose[next] = {rv.at<double>(0), rv.at<double>(1), rv.at<double>(2), tt.at<double>(0), tt.at<double>(1),
                    tt.at<double>(2)};
    m.reg[next] = 1;
    ++added;
    for (const auto& [t, i] : seen[size_t(next)])
      if (!m.hasPt[t]) m.Triangulate(t);
    // Every tenth frame, poses and points are refined first, so that Filter judges errors after
    // the refinement.
    if (added % 10 == 0) {
      m.Adjust(true, 30);
      m.Filter(4.0);
    }
  }
  // Turns the 2 of a tried frame into 0, leaving plain registered flags for the final passes and
  // the output.
  for (auto& r : m.reg) r = r == 1;
  for (size_t t = 0; t < tracks.size(); ++t)
    if (!m.hasPt[t]) m.Triangulate(t);
  m.Adjust(true, 100);
  // The points dropped here no longer pull on the last adjustment.
  m.Filter(3.0);
  m.Adjust(true, 100);
  for (int f = 0; f < frames; ++f) {
    if (!m.reg[f]) continue;
    Cam& c = out[size_t(f)];
    c.ok = true;
    cv::Mat Rm;
    cv::Rodrigues(cv::Vec3d(m.pose[f][0], m.pose[f][1], m.pose[f][2]), Rm);
    // Row by row: i = 5 is row 1, column 2.
    for (int i = 0; i < 9; ++i) c.R[i] = Rm.at<double>(i / 3, i % 3);
    const cv::Mat C = -Rm.t() * (cv::Mat_<double>(3, 1) << m.pose[f][3], m.pose[f][4], m.pose[f][5]);
    for (int i = 0; i < 3; ++i) c.C[i] = C.at<double>(i);
    c.focal = m.In(f)[0], c.k1 = m.In(f)[1];
  }
  return out;
}

}  // namespace cvsfm

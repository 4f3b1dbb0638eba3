// The roto matte of a 4K frame from 20 splines on 1 and 16 workers, beside
// cv::fillPoly of the same outline vertices (shapes that do not cross
// themselves, where even-odd and non-zero agree) and ImageMagick's -draw.
// Runs alternate, on one clock; the ratios' minimum and median are printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/imgbuf.h"
#include "roto/outline.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "roto/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kW = 3840, kH = 2160;

// Seconds on a steady clock with an arbitrary start, so only differences between two calls mean
// anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 20 splines: smooth blobs and corner polygons, none crossing itself.
void MakeSplines(rototest::CurveScene& s) {
  RotoAxs roto(s.doc);
  const double a = s.doc.GetDouble(A_SHOT, s.shot, SHOT_ASPECT);
  s.doc.BeginUndo();
  for (int32_t k = 0; k < 20; ++k) {
    const int32_t sp = roto.NewSpline(s.shot, kSplineEmpty, {}, {});
    // From 5 to 10 control points, depending on k.
    const int32_t n = 5 + k % 6;
    // Centres form a grid of five columns and four rows: k = 7 is column 2, row 1, at x = 0, y =
    // -0.2. The x values carry the aspect a, as the frame spans -a to a across.
    const double cx = (-0.7 + 0.35 * (k % 5)) * a, cy = -0.6 + 0.4 * (k / 5);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = roto.SplineTrackCount(sp);
      // With t tracks the last index is t - 1, so t - 0.5 lies just past it, and the new point is
      // addressed as t below.
      roto.InsertSplineCP(sp, t - 1 + 0.5);
      // The angle only grows and the radius stays between 0.17 and 0.33, so the control polygon
      // winds once round its centre and cannot cross itself.
      const double ang = i * 2 * M_PI / n, r = 0.25 + 0.08 * std::sin(3.0 * ang + k);
      roto.SetSplineTrackKey(sp, t, 0, Point(cx + r * std::cos(ang) * a, cy + r * std::sin(ang)));
      roto.SetSplineCorner(sp, t, k % 2 == 0);
    }
    // Every third spline goes to object -1 and the rest to the camera; main later gives the first
    // kind byte 0 and the second 255.
    s.doc.SetInt(k % 3 == 0 ? -1 : s.camera, A_SPLINE, sp, SPLINE_OBJ);
  }
  s.doc.AcceptUndo("Splines");
}

// Takes the upper middle value of an even count, without averaging: {1, 2, 3, 4} gives 3. The
// vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  rototest::CurveScene s(3, kW, kH);
  MakeSplines(s);
  ParallelTaskPool one(1), sixteen(16);
  ImgBuffer* img = NewGeneric24(kW, kH);
  std::vector<double> setup;
  // Builds a new task on each call. The set-up time is recorded on its own and is also part of the
  // returned total. A null pool runs all rows on the calling thread.
  auto ours = [&](ParallelTaskPool* pool) {
    const double t0 = Now();
    SetRotoAlphaTask task(s.doc, img, s.camera, 0, false);
    setup.push_back(Now() - t0);
    if (pool)
      pool->Run(task, 0, kH, kRotoRowChunk);
    else
      task.Run(0, kH, 0);
    return Now() - t0;
  };
  // The outlines in pixel positions (the centre of pixel i at i).
  RotoStack stack;
  stack.Build(s.doc, s.camera, 0);
  std::vector<std::vector<Point>> polys;
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < stack.outlines.size(); ++k) {
    const SplineOutline& o = stack.outlines[k];
    // Maps -1..1 across the frame to pixel positions: x = 0 becomes 1919.5, the border between
    // pixels 1919 and 1920, and the left edge becomes -0.5.
    std::vector<Point> p;
    for (const Point& q : o.points)
      p.emplace_back((q.x / (stack.aspect * o.xscale) + 1) * kW / 2 - 0.5, (q.y / o.yscale + 1) * kH / 2 - 0.5);
    polys.push_back(p);
    // objects runs parallel to outlines, so bytes and polys share the index k.
    bytes.push_back(stack.objects[k] == s.camera ? 255 : 0);
  }
  size_t vertices = 0;
  for (const auto& p : polys) vertices += p.size();
  std::printf("roto matte %dx%d, %zu splines, %zu outline vertices (under load)\n", kW, kH, polys.size(), vertices);
#ifdef ZV_HAVE_OPENCV
  cv::Mat matte(kH, kW, CV_8UC1);
  std::vector<std::vector<cv::Point>> cvp;
  for (const auto& p : polys) {
    std::vector<cv::Point> c;
    // Fixed point with 8 fractional bits, matching the shift of 8 given to fillPoly: 1919.5
    // becomes 491392.
    for (const Point& q : p) c.emplace_back(int(std::lround(q.x * 256)), int(std::lround(q.y * 256)));
    cvp.push_back(c);
  }
  auto cvFill = [&] {
    const double t0 = Now();
    matte.setTo(0);
    // One call per shape, in stack order, so a later shape overwrites an earlier one. Passing all
    // contours in a single call would let the even-odd rule cancel their overlaps.
    for (size_t k = 0; k < cvp.size(); ++k) {
      const cv::Point* pts = cvp[k].data();
      const int n = int(cvp[k].size());
      cv::fillPoly(matte, &pts, &n, 1, cv::Scalar(bytes[k]), cv::LINE_8, 8);
    }
    return Now() - t0;
  };
  // OpenCV stays on one thread throughout, so the 16-worker ratio too is against a single-threaded
  // fillPoly.
  cv::setNumThreads(1);
  std::vector<double> r1, r16, t1, t16, tc;
  for (int32_t run = 0; run < 7; ++run) {
    // The initialisers run from left to right, so each of our runs directly follows the fillPoly
    // run it is divided by: a after c, b after c2.
    const double c = cvFill(), a = ours(nullptr), c2 = cvFill(), b = ours(&sixteen);
    tc.push_back(std::min(c, c2));
    t1.push_back(a), t16.push_back(b);
    r1.push_back(a / c), r16.push_back(b / c2);
  }
  std::printf("cv::fillPoly: median %.2f ms\n", 1e3 * Median(tc));
  {
    // The row pass alone, over a mask plane already touched.
    SetRotoAlphaTask task(s.doc, img, s.camera, 0, false);
    // An untimed pass first, so that the timed ones below do not pay for touching the mask plane's
    // memory.
    task.Run(0, kH, 0);
    std::vector<double> again, ratio;
    for (int32_t run = 0; run < 7; ++run) {
      const double c = cvFill();
      const double t0 = Now();
      task.Run(0, kH, 0);
      again.push_back(Now() - t0);
      ratio.push_back(again.back() / c);
    }
    std::printf("ours, 1 worker, rows only (plane touched before): median %.2f ms, ratio min %.2f median %.2f\n",
                1e3 * Median(again), *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
  }
  std::printf("ours, set-up (outlines and a fresh mask plane): median %.2f ms\n", 1e3 * Median(setup));
  std::printf("ours, 1 worker: median %.2f ms, ratio to fillPoly min %.2f median %.2f\n", 1e3 * Median(t1),
              *std::min_element(r1.begin(), r1.end()), Median(r1));
  std::printf("ours, 16 workers: median %.2f ms, ratio to fillPoly min %.2f median %.2f\n", 1e3 * Median(t16),
              *std::min_element(r16.begin(), r16.end()), Median(r16));
#else
  std::printf("ours, 1 worker: %.2f ms; 16 workers: %.2f ms (no OpenCV to compare with)\n", 1e3 * ours(nullptr),
              1e3 * ours(&sixteen));
#endif
  // ImageMagick: one process drawing every polygon, against our single worker.
  std::string cmd = "/usr/bin/convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                    " xc:black +antialias -stroke none";
  for (size_t k = 0; k < polys.size(); ++k) {
    // The polygons keep the stack's order here too, so black shapes cut into the white ones drawn
    // before them.
    cmd += std::string(" -fill ") + (bytes[k] ? "white" : "black") + " -draw 'fill-rule nonzero polygon";
    for (const Point& q : polys[k]) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " %.4f,%.4f", q.x, q.y);
      cmd += buf;
    }
    cmd += "'";
  }
  // The finished image is still converted and written, but to nowhere, so no disk time is counted.
  cmd += " -depth 8 gray:/dev/null";
  std::vector<double> rm;
  for (int32_t run = 0; run < 3; ++run) {
    const double t0 = Now();
    // A failure ends the loop but keeps the ratios already gathered; if there are none, the
    // summary below is skipped, as it needs at least one value.
    if (std::system(cmd.c_str()) != 0) {
      std::printf("ImageMagick failed\n");
      break;
    }
    // This run goes through a pool of one worker, unlike the direct call timed against fillPoly.
    const double im = Now() - t0, a = ours(&one);
    rm.push_back(a / im);
  }
  if (!rm.empty())
    std::printf("ours, 1 worker, to ImageMagick -draw (with its start-up): min %.3f median %.3f\n",
                *std::min_element(rm.begin(), rm.end()), Median(rm));
  img->Release();
  return 0;
}

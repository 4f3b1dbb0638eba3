// One 1920 x 1080 ViewShift frame over a smooth relief of about 100 000
// triangles, per filter (bilinear, Lanczos-2, Lanczos-3, Mitchell-2) and worker
// count (1, 16), beside cv::remap of the same source image at the same source
// positions (INTER_LINEAR, INTER_LANCZOS4). Rounds alternate ours and the peer;
// ratios are ours over the peer's time (below 2 meets the bilinear goal), min and
// median over the rounds. The frame's set-up (projection cache, face binning and
// the faces' forms) has its own clock: one renderer serves every round, as in a
// sequence, and the ratios are given for the frame and for set-up plus frame
// (the peer's maps are made outside its clock). The machine may be shared:
// figures are under load.
//   bench_reproject_render [rounds] [filter] [threads] [fresh]
//   (default 3; every filter 0-3; 1 and 16; fresh 1: a new renderer each round)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "mesh/testkit.h"
#include "reproject/vshifter.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
// Minor page faults of the process so far.
double Faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt);
}
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

constexpr int kW = 1920, kH = 1080;

void SetPose(SceneDoc& doc, int32_t o, const Vector& pos, const Vector& ang, double fov) {
  HexKey k{};
  k.x = pos.x, k.y = pos.y, k.z = pos.z, k.tilt = ang.x, k.pan = ang.y, k.roll = ang.z;
  k.valid = 1;
  doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHSEED, 0);
  const FOVKey f{fov, 1, 1};
  doc.SetValue(DT_FOVKEY, &f, 16, A_OBJECT, o, OBJ_FOVSEED, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int onlyFilter = argc > 2 ? std::atoi(argv[2]) : -1;
  const int onlyThreads = argc > 3 ? std::atoi(argv[3]) : 0;
  const bool fresh = argc > 4 && std::atoi(argv[4]) != 0;
  std::printf("ViewShift frame %dx%d vs cv::remap (figures under load), %s\n", kW, kH,
              fresh ? "a new renderer each round" : "one renderer for every round");
  meshtest::MeshScene s;
  SceneDoc& doc = s.doc;
  const int32_t view = s.camera;
  int32_t src = -1;
  s.Fill([&] {
    src = NewCamera(doc);
    for (const int32_t c : {src, view}) doc.SetDouble(16.0 / 9, A_SHOT, doc.GetInt(A_OBJECT, c, OBJ_SHOT), SHOT_ASPECT);
    SetPose(doc, view, Vector(0, 0, 0), Vector(0.03, -0.02, 0.01), 0.9);
    SetPose(doc, src, Vector(0.6, -0.4, 0.2), Vector(-0.04, 0.05, -0.03), 1.0);
  });
  KeyedTransform kt;
  GetObjTransform(doc, view, 0, kt, 2);
  const Transform V = kt.xf;
  // The relief: about 100 000 triangles 20 units ahead of the viewing camera.
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  const int n = 224;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = -20 + 40.0 * i / n, y = -14 + 28.0 * j / n;
      const double h = std::sin(0.7 * x) * std::cos(0.5 * y);
      v.push_back(V.Origin() + V.Row(0) * x + V.Row(1) * y + V.Row(2) * (-20 + h));
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      f.push_back(MeshFace{3, {a, b, d}});
      f.push_back(MeshFace{6, {a, d, c}});
    }
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    doc.SetInt(1, A_MESH, m, MESH_SHOW);
    doc.SetInt(1, A_MESH, m, MESH_BACKF);
  });
  // The source image, smooth, with an opaque alpha plane.
  ImgBuffer* img = NewGenericFloat(kW, kH, 1.0f);
  img->SetMaskState(1);
  cv::Mat mat(kH, kW, CV_32FC3);
  {
    std::vector<float> row(3 * kW);
    std::vector<uint8_t> a(kW, 255);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = mat.at<cv::Vec3f>(y, x)[c] = 0.5f + 0.4f * std::sin(0.01f * x * (c + 1) + 0.013f * y);
      img->PutRowFloat(0, y, kW, row.data());
      img->PutMaskRow(0, y, kW, a.data());
    }
  }
  VSSettings st;
  st.Reset();
  st.viewCamera = doc.GetLongId(A_OBJECT, view, OBJ_RUID);
  st.sourceCamera = doc.GetLongId(A_OBJECT, src, OBJ_RUID);
  st.edgeAA = 0;
  // The peer's maps: the same source positions.
  cv::Mat mx(kH, kW, CV_32F, cv::Scalar(-10)), my(kH, kW, CV_32F, cv::Scalar(-10));
  int mapped = 0;
  {
    ViewShifter vs;
    vs.SetupWith(doc, st, 0, 0, img, kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        double sx = 0, sy = 0;
        if (!vs.SourcePosition(x, y, sx, sy)) continue;
        mx.at<float>(y, x) = float((sx + 1) * 0.5 * kW - 0.5);
        my.at<float>(y, x) = float((sy + 1) * 0.5 * kH - 0.5);
        ++mapped;
      }
  }
  std::printf("%zu faces, %d of %d pixels on the surface\n", f.size(), mapped, kW * kH);
  {
    // The frame's own source positions against the ray cast of each pixel.
    ViewShifter vs;
    vs.SetupWith(doc, st, 0, 0, img, kW, kH);
    std::vector<double> sx(32 * 32), sy(32 * 32);
    std::vector<uint8_t> ok(32 * 32);
    std::vector<int32_t> face(32 * 32);
    double worst = 0;
    int64_t byMap = 0, differ = 0;
    for (int32_t t = 0; t < vs.tileCount; ++t) {
      vs.TilePositions(t, sx.data(), sy.data(), ok.data(), face.data());
      const int x0 = (t % vs.tilesAcross) * 32, y0 = (t / vs.tilesAcross) * 32;
      for (int y = y0; y < std::min(y0 + 32, kH); ++y)
        for (int x = x0; x < std::min(x0 + 32, kW); ++x) {
          const int p = (y - y0) * 32 + (x - x0);
          double rx = 0, ry = 0;
          const bool rok = vs.SourcePosition(x, y, rx, ry);
          if (rok != (ok[p] != 0)) ++differ;
          if (!rok || !ok[p]) continue;
          byMap += face[p] >= 0;
          worst = std::max({worst, std::abs(sx[p] - rx) * 0.5 * kW, std::abs(sy[p] - ry) * 0.5 * kH});
        }
    }
    std::printf("positions against the ray cast: %lld by plane maps, largest difference %.3g px, %lld hit/miss differ\n",
                static_cast<long long>(byMap), worst, static_cast<long long>(differ));
  }
  const char* names[] = {"bilinear", "Lanczos-2", "Lanczos-3", "Mitchell-2"};
  for (const int threads : {1, 16}) {
    if (onlyThreads > 0 && threads != onlyThreads) continue;
    ParallelTaskPool pool(threads);
    cv::setNumThreads(threads);
    for (int filter = 0; filter < 4; ++filter) {
      if (onlyFilter >= 0 && filter != onlyFilter) continue;
      st.interp = filter;
      const int peer = filter == 0 ? cv::INTER_LINEAR : cv::INTER_LANCZOS4;
      std::vector<double> ratio, whole, setup, frame, sum, peerTimes, faults;
      // One renderer for every round, as a sequence renders frame after frame.
      auto held = std::make_unique<ViewShifter>();
      // Both write memory already touched: the peer's output is made once and
      // reused; ours is made by the set-up, and its rows are written once
      // before the clock starts (else page faults of a fresh 25 MB buffer,
      // which depend on the allocator's state, land on one side or the other).
      cv::Mat dst(kH, kW, CV_32FC3);
      const std::vector<float> zeros(3 * kW, 0.0f);
      const std::vector<uint8_t> clear(kW, 0);
      for (int r = 0; r < rounds; ++r) {
        if (fresh && r > 0) held = std::make_unique<ViewShifter>();
        ViewShifter& vs = *held;
        const double f0 = Faults();
        const auto s0 = Clock::now();
        vs.SetupWith(doc, st, 0, 0, img, kW, kH);
        const double u = Seconds(s0);
        faults.push_back(Faults() - f0);
        for (int y = 0; y < kH; ++y) {
          vs.output->PutRowFloat(0, y, kW, zeros.data());
          vs.output->PutMaskRow(0, y, kW, clear.data());
        }
        auto t0 = Clock::now();
        ImgBuffer* out = vs.Render(&pool);
        const double o = Seconds(t0);
        if (r == 0 || r == rounds - 1) {
          // A digest of the frame's float rows and mask, to compare builds bit for
          // bit (and the last round, from a renderer used before, with the first).
          uint64_t h = 1469598103934665603ull;
          std::vector<float> row(3 * kW);
          std::vector<uint8_t> mask(kW);
          for (int y = 0; y < kH; ++y) {
            out->GetRowFloat(0, y, kW, row.data());
            out->GetMaskRow(0, y, kW, mask.data());
            const auto* b = reinterpret_cast<const uint8_t*>(row.data());
            for (size_t i = 0; i < row.size() * sizeof(float); ++i) h = (h ^ b[i]) * 1099511628211ull;
            for (uint8_t m : mask) h = (h ^ m) * 1099511628211ull;
          }
          std::printf("%2d threads, %-10s: frame digest %016llx%s\n", threads, names[filter],
                      static_cast<unsigned long long>(h), r > 0 ? " (last round)" : "");
        }
        out->Release();
        t0 = Clock::now();
        cv::remap(mat, dst, mx, my, peer, cv::BORDER_CONSTANT);
        const double p = Seconds(t0);
        setup.push_back(u), frame.push_back(o), sum.push_back(u + o), peerTimes.push_back(p);
        ratio.push_back(o / p), whole.push_back((u + o) / p);
      }
      const auto least = [](const std::vector<double>& x) { return *std::min_element(x.begin(), x.end()); };
      std::printf("%2d threads, %-10s: ours set-up %.4f / %.4f s, frame %.4f / %.4f s, sum %.4f / %.4f s;"
                  " cv::remap (%s) %.4f / %.4f s (min / median); set-up page faults median %.0f\n",
                  threads, names[filter], least(setup), Median(setup), least(frame), Median(frame), least(sum),
                  Median(sum), filter == 0 ? "INTER_LINEAR" : "INTER_LANCZOS4", least(peerTimes), Median(peerTimes), Median(faults));
      std::printf("%2d threads, %-10s: ratio ours/remap, frame: min %.3f median %.3f; set-up + frame: min %.3f"
                  " median %.3f\n",
                  threads, names[filter], least(ratio), Median(ratio), least(whole), Median(whole));
      std::fflush(stdout);
    }
  }
  img->Release();
  return 0;
}

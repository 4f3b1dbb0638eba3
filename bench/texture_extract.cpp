// Texture extraction throughput: a 20 000-face plane with 1024 x 1024 texels
// textured from 1080p frames, on 1 and 16 workers, beside the same bilinear
// sampling done per frame by cv::remap on a precomputed texel map (the map
// and the frame's float conversion are made outside the peer's clock).
// Ours is timed whole (frames fetched from the shot's files through its
// cache); the fetch alone is timed too so that it can be told apart.
// The stored texture's bytes are hashed after every run of ours: all runs
// must agree (and a change that keeps the results keeps the hash). The
// process's processor time over each run of ours is printed too (the pool's
// workers sleep when idle): the work done, less swayed by other load than
// the elapsed time.
//   bench_texture_extract [rounds=3] [frames=100] [peer=1] [mode=2]
// peer 0 leaves cv::remap out (for profiling ours); mode: the mesh's texture
// mode (0 average, 1 average with alpha from the spread, 2 best pixel, the
// default of a new mesh).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "mesh/testkit.h"
#include "scene/objpath.h"
#include "shots/shotcache.h"
#include "texture/mtgextract.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080, N = 100, RES = 1024;
constexpr double kFov = 60 * 3.141592653589793 / 180;

double Median(std::vector<double> x) {
  if (x.empty()) return 0;
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

void PrintLoad(const char* when) {
  double l[3] = {-1, -1, -1};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3) l[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f%s\n", when, l[0], l[1], l[2], l[0] > 1.0 ? "  (LOADED: not evidence)" : "");
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

Vector CamPos(int f, int n) {
  const double t = n > 1 ? double(f) / (n - 1) : 0;
  return Vector(0.4 * (t - 0.5), -3.2 - 0.3 * t, 0.1 * std::sin(4 * t));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : N;
  const bool withPeer = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const int mode = argc > 4 ? std::atoi(argv[4]) : 2;
  PrintLoad("before");
  meshtest::MeshScene s;
  // The wall y = 0, x and z in -1..1: 100 x 100 quads.
  std::vector<Vector> v;
  std::vector<MeshFace> fc;
  const int G = 100;
  for (int j = 0; j <= G; ++j)
    for (int i = 0; i <= G; ++i) v.push_back(Vector(-1 + 2.0 * i / G, 0, -1 + 2.0 * j / G));
  for (int j = 0; j < G; ++j)
    for (int i = 0; i < G; ++i) {
      const int a = j * (G + 1) + i;
      MeshFace p, q;
      p.v[0] = a, p.v[1] = a + 1, p.v[2] = a + G + 2;
      q.v[0] = a, q.v[1] = a + G + 2, q.v[2] = a + G + 1;
      fc.push_back(p), fc.push_back(q);
    }
  const int32_t m = s.AddMesh(v, fc);
  s.Fill([&] {
    for (int j = 0; j <= G; ++j)
      for (int i = 0; i <= G; ++i) zv::SetMeshTexCo(s.doc, m, j * (G + 1) + i, Point(double(i) / G, double(j) / G));
    s.doc.SetInt(RES, A_MESH, m, MESH_TXTR_XRES);
    s.doc.SetInt(RES, A_MESH, m, MESH_TXTR_YRES);
    s.doc.SetInt(1, A_MESH, m, MESH_TXTR_CREATE);
    s.doc.SetInt(0, A_MESH, m, MESH_TXTR_SHOT);
    s.doc.SetInt(0, A_MESH, m, MESH_TXTR_FILTER);
    s.doc.SetInt(mode, A_MESH, m, MESH_TXTR_WANTALPHA);
    s.doc.SetDouble(double(W) / H, A_SHOT, 0, SHOT_ASPECT);
    s.doc.SetInt(0, A_SHOT, 0, SHOT_START);
    s.doc.SetInt(frames - 1, A_SHOT, 0, SHOT_END);
    s.doc.SetInt(0, A_SHOT, 0, SHOT_360VR);
    for (int f = 0; f < frames; ++f) SetObjFovSeed(s.doc, s.camera, f, kFov, 2);
  });
  // Frames: a smooth moving pattern, 8-bit PNG.
  std::string first;
  for (int f = 0; f < frames; ++f) {
    s.SetPose(s.camera, f, CamPos(f, frames), Vector(0, 0, 0));
    cv::Mat img(H, W, CV_8UC3);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        cv::Vec3b& p = img.at<cv::Vec3b>(y, x);
        p[0] = static_cast<uint8_t>(128 + 100 * std::sin(0.01 * x + 0.02 * y + 0.1 * f));
        p[1] = static_cast<uint8_t>(128 + 100 * std::cos(0.013 * x - 0.007 * y));
        p[2] = static_cast<uint8_t>((x * 7 + y * 3 + f) & 255);
      }
    char name[32];
    std::snprintf(name, sizeof name, "/frame%04d.png", f);
    cv::imwrite(s.dir.Path() + name, img);
    if (f == 0) first = s.dir.Path() + name;
  }
  FetcherSettings fs;
  fs.readOneFrame = 0;
  s.doc.shot_caches = std::make_unique<ShotCacheTable>(&s.doc, fs);
  ShotFiles sf;
  sf.name.Assign(first.c_str());
  sf.start = 0, sf.end = frames - 1, sf.srcDepth = 0;
  DocShotCacheTable(s.doc).ReloadAllShots(std::vector<ShotFiles>{sf});

  // The peer's texel maps: each texel centre's image position in a frame.
  auto makeMap = [&](int f, cv::Mat& mx, cv::Mat& my) {
    mx.create(RES, RES, CV_32F), my.create(RES, RES, CV_32F);
    const Transform C = s.Pose(s.camera, f);
    const Transform toCam = Transform::Inverse(C);
    const double F = 1 / std::tan(kFov / 2), A = double(W) / H;
    for (int y = 0; y < RES; ++y)
      for (int x = 0; x < RES; ++x) {
        const Vector P = Vector(-1 + 2.0 * x / RES, 0, -1 + 2.0 * y / RES) * toCam;
        const double d = -P.z;
        mx.at<float>(y, x) = static_cast<float>((F * P.x / d + 1) * W / 2 - 0.5);
        my.at<float>(y, x) = static_cast<float>((-F * A * P.y / d + 1) * H / 2 - 0.5);
      }
  };
  ParallelTaskPool one(1), sixteen(16);
  std::vector<double> ours1, ours16, fetch, peer1, peer16, cpu1, cpu16;
  std::vector<uint64_t> hashes;
  auto hashTexture = [&] {
    std::vector<uint8_t> b(static_cast<size_t>(s.doc.GetLen(A_MESH, m, MESH_TXTR_DATA)));
    if (!b.empty()) s.doc.GetValue(DT_TEXTURE, b.data(), static_cast<int32_t>(b.size()), A_MESH, m, MESH_TXTR_DATA);
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    hashes.push_back(h);
  };
  // Warm the reader and the cache once.
  s.Fill([&] { zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr, &sixteen); });
  for (int k = 0; k < rounds; ++k) {
    for (ParallelTaskPool* pool : {&one, &sixteen}) {
      const auto t0 = Clock::now();
      const double c0 = CpuSeconds();
      s.Fill([&] { zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr, pool); });
      (pool == &one ? ours1 : ours16).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      (pool == &one ? cpu1 : cpu16).push_back(CpuSeconds() - c0);
      hashTexture();
    }
    {
      const auto t0 = Clock::now();
      for (int f = 0; f < frames; ++f) FetchShotFrameAt(DocShotCacheTable(s.doc), 0, f)->Release();
      fetch.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    for (int threads : {1, 16}) {
      if (!withPeer) break;
      cv::setNumThreads(threads);
      cv::Mat acc = cv::Mat::zeros(RES, RES, CV_32FC3), out, mx, my, fl;
      double sec = 0;
      for (int f = 0; f < frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%04d.png", f);
        cv::imread(s.dir.Path() + name).convertTo(fl, CV_32FC3, 1.0 / 255);
        makeMap(f, mx, my);
        const auto t0 = Clock::now();
        cv::remap(fl, out, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        acc += out;
        sec += std::chrono::duration<double>(Clock::now() - t0).count();
      }
      (threads == 1 ? peer1 : peer16).push_back(sec);
    }
  }
  std::printf("%d frames of %dx%d, %zu faces, %dx%d texels, mode %d, %d rounds\n", frames, W, H, fc.size(), RES, RES,
              mode, rounds);
  bool same = true;
  for (uint64_t h : hashes) same = same && h == hashes[0];
  std::printf("texture hash %016llx%s\n", static_cast<unsigned long long>(hashes.empty() ? 0 : hashes[0]),
              same ? " (every run the same)" : "  RUNS DIFFER");
  std::printf("fetching the frames alone: median %.1f ms\n", 1e3 * Median(fetch));
  std::printf("%-8s %10s %10s %12s %12s %12s\n", "workers", "ours ms", "remap ms", "ratio min", "ratio med",
              "ours cpu ms");
  for (int w : {1, 16}) {
    const std::vector<double>& o = w == 1 ? ours1 : ours16;
    const std::vector<double>& p = w == 1 ? peer1 : peer16;
    std::vector<double> r;
    for (size_t k = 0; k < o.size() && k < p.size(); ++k) r.push_back(p[k] / o[k]);
    if (r.empty()) r.push_back(0);
    std::printf("%-8d %10.1f %10.1f %12.3f %12.3f %12.1f   (remap time / ours: above 1 means ours is faster)\n", w,
                1e3 * Median(o), 1e3 * Median(p), *std::min_element(r.begin(), r.end()), Median(r),
                1e3 * Median(w == 1 ? cpu1 : cpu16));
  }
  PrintLoad("after");
  return 0;
}

// The linear projection cache on smooth height fields of 0.1 and 1 million
// triangles seen from above, with 1 and 16 threads, beside Embree (scene commit and
// rtcIntersect1 on the same rays and triangles). Rounds alternate ours and
// Embree's; ratios are Embree's time over ours (above 1: ours is faster), min and
// median over the rounds. The machine may be shared: figures are under load.
//   bench_reproject_cache [rounds]        (default 3)
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/gmcache.h"
#include "mesh/testkit.h"
#include "reproject/vscache.h"

namespace {

using Clock = std::chrono::steady_clock;
using meshtest::MeshScene;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Sorts its own copy, so the caller's vector keeps its order. An even count averages the two
// middle values: {4, 1, 9, 2} sorts to 1, 2, 4, 9 and gives 3. The vector must not be empty.
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

// Counts hits in a local and stores the total once per call, so workers share no running counter.
// The ranges handed to Run must start at multiples of chunk, or two of them could land in the same
// slot.
struct OurLookups final : ParallelTask {
  void Run(int first, int count, int) override {
    int h = 0;
    for (int i = first; i < first + count; ++i) {
      Vector p;
      h += cache->Lookup((*rays)[i], p, nullptr);
    }
    // With chunk 4096, the range that starts at ray 8192 fills slot 2.
    hits[first / chunk] = h;
  }
  const LinearViewShiftCache* cache = nullptr;
  const std::vector<Vector>* rays = nullptr;
  // Borrowed from the caller, with one entry for each chunk of rays, the last partial one
  // included.
  int* hits = nullptr;
  int chunk = 1;
};

// Mirrors OurLookups ray for ray and slot for slot, so the two timings differ in the query and in
// filling Embree's ray record.
struct EmbreeLookups final : ParallelTask {
  void Run(int first, int count, int) override {
    int h = 0;
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    for (int i = first; i < first + count; ++i) {
      const Vector& d = (*rays)[i];
      RTCRayHit rh{};
      // The origin is zero because main has already moved the vertices into the camera's frame.
      rh.ray.org_x = 0, rh.ray.org_y = 0, rh.ray.org_z = 0;
      rh.ray.dir_x = float(d.x), rh.ray.dir_y = float(d.y), rh.ray.dir_z = float(d.z);
      // An interval from 0 to 1e30 leaves the distance in effect unbounded, and a mask with every
      // bit set keeps geometry masks from rejecting a hit.
      rh.ray.tnear = 0, rh.ray.tfar = 1e30f, rh.ray.mask = ~0u;
      // rtcIntersect1 leaves geomID alone on a miss. Without this line it would stay 0 from the
      // initialiser, which is a valid ID, and each miss would count as a hit.
      rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rtcIntersect1(scene, &ctx, &rh);
      h += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    hits[first / chunk] = h;
  }
  RTCScene scene = nullptr;
  const std::vector<Vector>* rays = nullptr;
  int* hits = nullptr;
  int chunk = 1;
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max turns that into one round, so the ratio
  // vectors are never empty.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("linear projection cache vs Embree (figures under load)\n");
  for (const int want : {100000, 1000000}) {
    MeshScene s;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    // The smallest n whose n x n cells of two triangles reach the wanted count: 224 gives 100352
    // faces, 708 gives 1002528.
    int n = 1;
    while (2 * n * n < want) ++n;
    // A smooth relief over [-10, 10]^2 (random heights per vertex would make
    // every face a sliver seen from above).
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const double x = -10 + 20.0 * i / n, y = -10 + 20.0 * j / n;
        v.emplace_back(x, y, std::sin(0.7 * x) * std::cos(0.5 * y));
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // A row holds n + 1 vertices, so c lies straight above a in y. For n = 224, i = 0, j = 1
        // the corners are a = 225, b = 226, c = 450, d = 451.
        const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
        // Both triangles share the diagonal from a to d and run the same way round, so the whole
        // relief faces one side.
        f.push_back(MeshFace{3, {a, b, d}});
        f.push_back(MeshFace{6, {a, d, c}});
      }
    const int32_t m = s.AddMesh(v, f);
    s.Fill([&] {
      s.doc.SetInt(1, A_MESH, m, MESH_SHOW);
      s.doc.SetInt(1, A_MESH, m, MESH_BACKF);
    });
    Tab<int32_t> rows;
    rows.Append(m);
    // The camera 30 above the field, looking down; every face in view.
    Transform camera;
    camera.SetRow(3, Vector(0, 0, 30));
    const double fov = 0.75;
    GMCache* gc = GetMeshCache(s.doc, m, 0);
    gc->Update(false);
    // The same triangles for Embree, in the camera frame.
    std::vector<float> ev(3 * v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // Only the camera's position is subtracted, as no rotation is set on it; the rays below can
      // then start at the origin and look along -z.
      const Vector p = gc->GetVertex(int32_t(i)) - Vector(0, 0, 30);
      ev[3 * i] = float(p.x), ev[3 * i + 1] = float(p.y), ev[3 * i + 2] = float(p.z);
    }
    std::vector<unsigned> ei;
    for (const MeshFace& face : f)
      for (int j = 0; j < 3; ++j) ei.push_back(unsigned(face.v[j]));
    std::vector<Vector> rays;
    // The fixed seed sits inside the size loop, so both field sizes are probed with the same rays.
    std::mt19937_64 rng(3);
    // The 0.98 keeps rays just inside the view's edge. At depth 30 they spread to about 11.6 while
    // the field ends at 10, so roughly a quarter of them miss and both outcomes are timed.
    const double c = std::tan(fov * 0.5) * 0.98;
    std::uniform_real_distribution<double> u(-c, c);
    for (int i = 0; i < 1000000; ++i) rays.push_back(Vector(u(rng), u(rng), -1).Normalized());

    for (const int threads : {1, 16}) {
      ParallelTaskPool pool(threads);
      std::vector<double> buildRatio, lookRatio;
      double ourBuild = 1e30, embBuild = 1e30, ourLook = 1e30, embLook = 1e30;
      int ourHits = 0, embHits = 0;
      const int chunk = 4096;
      // Rounded up: 1000000 rays in chunks of 4096 need 245 slots, the last for 576 rays.
      std::vector<int> hits((rays.size() + chunk - 1) / chunk);
      for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        // Constructing the cache counts as build time along with Build, just as creating the scene
        // and filling its buffers counts for Embree.
        LinearViewShiftCache cache(&s.doc, 0, camera, fov, 1.0, &pool);
        cache.Build(rows);
        const double ob = Seconds(t0);
        OurLookups ol;
        ol.cache = &cache, ol.rays = &rays, ol.hits = hits.data(), ol.chunk = chunk;
        t0 = Clock::now();
        pool.Run(ol, 0, int(rays.size()), chunk);
        const double olt = Seconds(t0);
        // Reset in each round, so the printed count is that of the last round and not a sum.
        ourHits = 0;
        for (int h : hits) ourHits += h;

        // Embree gets as many build threads as our pool has workers. The device is made before the
        // clock starts.
        const std::string cfg = "threads=" + std::to_string(threads);
        RTCDevice dev = rtcNewDevice(cfg.c_str());
        t0 = Clock::now();
        RTCScene sc = rtcNewScene(dev);
        RTCGeometry g = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_TRIANGLE);
        // One vertex more than is used: Embree may load 16 bytes for a 12-byte vertex, and the
        // last such load has to stay inside the buffer.
        auto* gv = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), v.size() + 1));
        std::copy(ev.begin(), ev.end(), gv);
        auto* gi = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), f.size()));
        std::copy(ei.begin(), ei.end(), gi);
        rtcCommitGeometry(g);
        rtcAttachGeometry(sc, g);
        // The scene keeps its own reference once the geometry is attached, so ours can go here.
        rtcReleaseGeometry(g);
        // The commit is where Embree builds its acceleration structure, so it must come before the
        // clock is read.
        rtcCommitScene(sc);
        const double eb = Seconds(t0);
        EmbreeLookups el;
        el.scene = sc, el.rays = &rays, el.hits = hits.data(), el.chunk = chunk;
        t0 = Clock::now();
        pool.Run(el, 0, int(rays.size()), chunk);
        const double elt = Seconds(t0);
        embHits = 0;
        for (int h : hits) embHits += h;
        rtcReleaseScene(sc);
        rtcReleaseDevice(dev);

        // The printed times are the best of all rounds, while each ratio pairs two times of one
        // round; dividing the printed times need not give a printed ratio.
        ourBuild = std::min(ourBuild, ob), embBuild = std::min(embBuild, eb);
        ourLook = std::min(ourLook, olt), embLook = std::min(embLook, elt);
        buildRatio.push_back(eb / ob);
        lookRatio.push_back(elt / olt);
      }
      std::printf(
          "%7zu faces, %2d threads: build ours %.4f s, Embree commit %.4f s, ratio min %.3f median %.3f | "
          "lookups ours %.2f M/s, Embree %.2f M/s, ratio min %.3f median %.3f | hits %d / %d\n",
          f.size(), threads, ourBuild, embBuild, *std::min_element(buildRatio.begin(), buildRatio.end()),
          Median(buildRatio), rays.size() / ourLook * 1e-6, rays.size() / embLook * 1e-6,
          *std::min_element(lookRatio.begin(), lookRatio.end()), Median(lookRatio), ourHits, embHits);
      std::fflush(stdout);
    }
  }
  return 0;
}

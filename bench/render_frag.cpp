// One million small depth-tested triangles at 1920 x 1080: the fragment renderer
// (recording on the pool's workers, then Render) with 1 and 16 workers, beside
// Mesa's off-screen renderer (llvmpipe) drawing the same triangles from vertex
// arrays. Rounds alternate ours and Mesa's; the ratio is Mesa's time over ours,
// min and median over the rounds.
//   bench_render_frag [rounds]        (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "render/fragbuf.h"

#ifdef ZV_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080, kTris = 1000000;

// Triangle i has its corners at v[3 * i] to v[3 * i + 2] and its colour at col[i]. Both renderers
// index by this rule.
struct Scene {
  std::vector<FragVertex> v;
  std::vector<int32_t> col;
};

Scene MakeScene() {
  Scene s;
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> cx(0, kW - 1), cy(0, kH - 1), off(-12, 12);
  std::uniform_real_distribution<float> z(0.01f, 0.99f);
  for (int i = 0; i < kTris; ++i) {
    const int x = cx(rng), y = cy(rng);
    // The offsets may carry a corner up to 12 pixels outside the frame, for example to x = -12 or
    // 1931, so clipping is part of the work. Braces evaluate left to right, which fixes the order
    // of the random draws and with it the scene.
    for (int k = 0; k < 3; ++k) s.v.push_back({x + off(rng), y + off(rng), z(rng)});
    s.col.push_back(static_cast<int32_t>(0xff000000u | (static_cast<uint32_t>(rng()) & 0xffffffu)));
  }
  return s;
}

// One object serves all workers at once. Run only reads the scene, and hands its worker index to
// FragTriangle together with the shared buffer.
struct Record final : ParallelTask {
  FragBuffer* b;
  const Scene* s;
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) FragTriangle(*b, &s->v[3 * size_t(i)], s->col[i], SPAN_ZWRITE, worker);
  }
};

// Returns the seconds of one clear, record and render, or 0 if the buffer can't be made. The
// buffer lives for this call only, hence a warm-up in every call.
double Ours(const Scene& s, ParallelTaskPool& pool, std::vector<int32_t>& pix) {
  FragBuffer b;
  if (!NewFragBuffer(b, pix.data(), kW, kH, kW, &pool)) return 0;
  Record r;
  r.b = &b, r.s = &s;
  // A warm-up pass allocates the span pages; the timed pass reuses them.
  double best = 1e30;
  for (int pass = 0; pass < 2; ++pass) {
    const auto t0 = Clock::now();
    b.Clear();
    pool.Run(r, 0, kTris, 4096);
    // Rendering needs the whole recording, so it follows the pool's run and is not mixed with it.
    b.Render();
    if (pass > 0) best = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  FreeFragBuffer(b);
  return best;
}

#ifdef ZV_HAVE_OSMESA
// OpenGL keeps bare pointers into pix, xyz and rgba, so these vectors must not be resized, nor the
// object copied or moved, once Init has succeeded.
struct Mesa {
  OSMesaContext ctx = nullptr;
  std::vector<uint8_t> pix = std::vector<uint8_t>(size_t(kW) * kH * 4);
  std::vector<float> xyz;
  std::vector<uint8_t> rgba;
  bool Init(const Scene& s) {
    ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, pix.data(), GL_UNSIGNED_BYTE, kW, kH)) return false;
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With near 0 and far -1 the projection gives 2z - 1, which the default depth range turns back
    // into z: 0.25 becomes -0.5 and is stored as 0.25. GL_LESS therefore keeps the smaller z of
    // the scene.
    glOrtho(0, kW, 0, kH, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_FLAT);
    for (size_t i = 0; i < s.v.size(); ++i) {
      xyz.push_back(s.v[i].x + 0.5f);
      // OpenGL counts rows from the bottom and has pixel centres at halves. Row 0 goes to 1079.5,
      // the centre of the top row, and row 1079 to 0.5.
      xyz.push_back(kH - 0.5f - s.v[i].y);
      xyz.push_back(s.v[i].z);
      // The three corners of a triangle share one colour, so flat shading gives the same result
      // whichever corner it takes it from.
      const uint32_t c = static_cast<uint32_t>(s.col[i / 3]);
      rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The pointers are taken only after the vectors are filled, as a growing vector would move its
    // data.
    glVertexPointer(3, GL_FLOAT, 0, xyz.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba.data());
    return true;
  }
  double Time() {
    double best = 1e30;
    for (int pass = 0; pass < 2; ++pass) {
      const auto t0 = Clock::now();
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glDrawArrays(GL_TRIANGLES, 0, 3 * kTris);
      // Waits until the drawing is done. Without it the clock could stop while triangles are still
      // queued.
      glFinish();
      if (pass > 0) best = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return best;
  }
  ~Mesa() {
    if (ctx) OSMesaDestroyContext(ctx);
  }
};
#endif

// Takes a copy because it sorts: main still pairs the callers' vectors round by round. An even
// count averages the middle two, so 4, 1, 3, 2 gives 2.5, and an empty vector gives 0.
double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.empty() ? 0 : x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

void PrintLoad(const char* when) {
  double l[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    // A line that can't be parsed shows as -1, a file that can't be opened as zeros.
    if (std::fscanf(f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3) l[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f%s\n", when, l[0], l[1], l[2], l[0] > 1.0 ? "  (LOADED: not evidence)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PrintLoad("before");
  const Scene s = MakeScene();
  std::vector<int32_t> pix(size_t(kW) * kH);
  ParallelTaskPool one(1), sixteen(16);
  std::vector<double> o1, o16, m;
#ifdef ZV_HAVE_OSMESA
  Mesa mesa;
  const bool haveMesa = mesa.Init(s);
#else
  const bool haveMesa = false;
#endif
  if (!haveMesa) std::printf("no off-screen Mesa: our times only\n");
  for (int k = 0; k < rounds; ++k) {
    o1.push_back(Ours(s, one, pix));
    o16.push_back(Ours(s, sixteen, pix));
#ifdef ZV_HAVE_OSMESA
    if (haveMesa) m.push_back(mesa.Time());
#endif
  }
  std::printf("%d triangles at %d x %d, %d rounds\n", kTris, kW, kH, rounds);
  std::printf("%-8s %10s %10s %10s %10s\n", "workers", "ours ms", "mesa ms", "ratio min", "ratio med");
  for (int w : {1, 16}) {
    const std::vector<double>& o = w == 1 ? o1 : o16;
    std::vector<double> r;
    // Each ratio is of two times from the same round, which lessens the effect of a drifting
    // machine load. Without Mesa, m is empty and the table shows zeros.
    for (size_t k = 0; k < m.size(); ++k) r.push_back(m[k] / o[k]);
    std::printf("%-8d %10.1f %10.1f %10.2f %10.2f\n", w, 1e3 * Median(o), 1e3 * Median(m),
                r.empty() ? 0.0 : *std::min_element(r.begin(), r.end()), Median(r));
  }
  PrintLoad("after");
  return 0;
}

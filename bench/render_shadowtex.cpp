// A shadow texture of a plane under a million caster triangles baked at 2048
// with 1 and 16 workers, beside Mesa's off-screen renderer (llvmpipe) drawing
// the same triangles depth-tested from the same light view (the light's
// orthographic projection and frame as OpenGL matrices). Rounds alternate
// ours and Mesa's; the ratio is Mesa's time over ours, min and median.
//   bench_render_shadowtex [rounds] [triangles]   (default 5, 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/testkit.h"
#include "render/shadowtex.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"

#ifdef ZV_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using namespace meshtest;
using Clock = std::chrono::steady_clock;
constexpr int32_t kRes = 2048;

// Makes the list under attribute a of mesh m and looks it up again to hand back its header. len is
// the size of an element in bytes, 24 for the vertices and 16 for the faces, and the zeroed buffer
// gives MakeList that many bytes to read.
ListHdr* List(SceneDoc& doc, int32_t m, int32_t a, int32_t type, int32_t len) {
  std::vector<char> zero(static_cast<size_t>(len), 0);
  doc.MakeList(type, zero.data(), len, A_MESH, m, a);
  return static_cast<ListHdr*>(doc.GetNode(A_MESH, m, a));
}

double Median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x.empty() ? 0 : x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
}

void PrintLoad(const char* when) {
  double l[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3) l[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f%s\n", when, l[0], l[1], l[2], l[0] > 1.0 ? "  (LOADED: under load)" : "");
}

#ifdef ZV_HAVE_OSMESA
struct Mesa {
  OSMesaContext ctx = nullptr;
  std::vector<uint8_t> pix;
  std::vector<float> xyz;
  // Needs the result of a finished bake: the size of the picture and the light's frame and extents
  // all come from r.
  bool Init(const std::vector<float>& world, const ShadowTexResult& r) {
    pix.assign(size_t(r.width) * r.height * 4, 0);
    ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, pix.data(), GL_UNSIGNED_BYTE, r.width, r.height)) return false;
    // Kept as a member because glVertexPointer stores only the address, which each later Time call
    // reads through.
    xyz = world;
    glViewport(0, 0, r.width, r.height);
    // Widens the view by 5 % of the mean half extent, then takes the height from the picture's
    // proportions. With hx = 20, hy = 10 and 2048 x 1024 pixels, m is 0.75, hx becomes 20.75 and
    // hy 10.375.
    const double m = 0.05 * (r.view.hx + r.view.hy) / 2, hx = r.view.hx + m;
    const double hy = hx * r.height / r.width;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(hx, -hx, -hy, hy, -1e4, 1e4);  // x mirrored as the light image is
    glMatrixMode(GL_MODELVIEW);
    const Transform inv = Transform::Inverse(r.view.frame);
    GLdouble mv[16];
    // Transform has four rows of three and multiplies row vectors, its last row being the
    // translation. OpenGL stores matrices by columns for column vectors, so the rows can be copied
    // in order, each with a fourth element: 0, or 1 after the translation.
    for (int row = 0; row < 4; ++row) {
      for (int c = 0; c < 3; ++c) mv[4 * row + c] = inv.m[row][c];
      mv[4 * row + 3] = row == 3 ? 1 : 0;
    }
    // Depth grows away from the light: flip z into OpenGL's eye space.
    for (int row = 0; row < 4; ++row) mv[4 * row + 2] = -mv[4 * row + 2];
    glLoadMatrixd(mv);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_FLAT);
    glColor4ub(40, 60, 80, 255);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz.data());
    return true;
  }
  // Times a single pass, so the caller has to make an uncounted call first.
  double Time() {
    const auto t0 = Clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(xyz.size() / 3));
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  ~Mesa() {
    // The context goes before pix is freed, since a destructor's body runs ahead of those of the
    // members.
    if (ctx) OSMesaDestroyContext(ctx);
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int32_t nf = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 1000000;
  PrintLoad("before");
  MeshScene s;
  int32_t plane = -1, soup = -1;
  std::vector<float> world;  // the casters' triangles, corner by corner
  {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    s.Fill([&] {
      // The plane is a square of 40 units at z = 0 with corner 2 * j + i. Its two triangles share
      // the diagonal from 0 to 3 and both run counter-clockwise seen from above.
      plane = zv::NewMesh(s.doc);
      for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 1; ++i) zv::SetMeshVtx(s.doc, plane, 2 * j + i, Vector(i ? 20 : -20, j ? 20 : -20, 0));
      zv::SetMeshFace(s.doc, plane, 0, MeshFace{3, {0, 1, 3}});
      zv::SetMeshFace(s.doc, plane, 1, MeshFace{6, {0, 3, 2}});
      zv::UpdateVtxs(s.doc, plane);
      soup = zv::NewMesh(s.doc);
      const int32_t nv = 3 * nf;
      auto* v = static_cast<Vector*>(List(s.doc, soup, MESH_VTX, DT_VEC, 24)->ResizeForFill(nv));
      for (int32_t t = 0; t < nf; ++t) {
        // Centres stay within 18 units of the middle and between 2 and 8 above the plane, and
        // corners stray by at most 0.08. The casters thus lie over the square and never touch it.
        const Vector c(18 * u(rng), 18 * u(rng), 2 + 6 * std::fabs(u(rng)));
        for (int k = 0; k < 3; ++k) v[3 * t + k] = c + Vector(0.08 * u(rng), 0.08 * u(rng), 0.08 * u(rng));
      }
      auto* f = static_cast<MeshFace*>(List(s.doc, soup, MESH_FACE, DT_FACE, 16)->ResizeForFill(nf));
      // No vertices are shared: face t uses 3t, 3t + 1 and 3t + 2. This is what lets world, filled
      // in vertex order, be drawn without indices.
      for (int32_t t = 0; t < nf; ++t) f[t] = MeshFace{7, {3 * t, 3 * t + 1, 3 * t + 2}};
      s.doc.SetInt(2, A_MESH, soup, MESH_SHADOW);
      for (int32_t i = 0; i < nv; ++i) world.insert(world.end(), {float(v[i].x), float(v[i].y), float(v[i].z)});
    });
  }
  const ShadowLight light{Vector(-0.3, 0.2, 1), true};
  ParallelTaskPool one(1), sixteen(16);
  ShadowTexResult r;
  std::string why;
  // This untimed bake does three jobs: it shows that the scene can be baked, warms up our side,
  // and fills r, from which Mesa's view is set up.
  if (!RenderShadowTexture(s.doc, light, plane, 0, kRes, 0x202020, &why, &sixteen, &r)) {
    std::printf("bake failed: %s\n", why.c_str());
    return 1;
  }
#ifdef ZV_HAVE_OSMESA
  Mesa mesa;
  const bool haveMesa = mesa.Init(world, r);
  if (haveMesa) mesa.Time();  // warm-up
#else
  const bool haveMesa = false;
#endif
  if (!haveMesa) std::printf("no off-screen Mesa: our times only\n");
  std::vector<double> o1, o16, m;
  for (int k = 0; k < rounds; ++k) {
    for (ParallelTaskPool* pool : {&one, &sixteen}) {
      const auto t0 = Clock::now();
      // Same arguments as the bake that succeeded above except for the pool, so the reason and the
      // result are not asked for again.
      RenderShadowTexture(s.doc, light, plane, 0, kRes, 0x202020, nullptr, pool, nullptr);
      (pool == &one ? o1 : o16).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      // Drops the undo records so that they don't pile up from bake to bake. It comes after the
      // clock was read and is not part of the time.
      s.doc.ClearUndo();
    }
#ifdef ZV_HAVE_OSMESA
    if (haveMesa) m.push_back(mesa.Time());
#endif
  }
  std::printf("%d caster triangles, texture %d x %d, %d rounds\n", nf, r.width, r.height, rounds);
  std::printf("%-8s %10s %10s %10s %10s\n", "workers", "ours ms", "mesa ms", "ratio min", "ratio med");
  for (int w : {1, 16}) {
    const std::vector<double>& o = w == 1 ? o1 : o16;
    std::vector<double> q;
    // Divides times of the same round, so the minimum and median are those of paired ratios and
    // can differ from the quotient of the two medians printed beside them.
    for (size_t k = 0; k < m.size(); ++k) q.push_back(m[k] / o[k]);
    std::printf("%-8d %10.1f %10.1f %10.2f %10.2f\n", w, 1e3 * Median(o), 1e3 * Median(m),
                q.empty() ? 0.0 : *std::min_element(q.begin(), q.end()), Median(q));
  }
  PrintLoad("after");
  return 0;
}

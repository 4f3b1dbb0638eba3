// The coverage buffer of a 200 000-face mesh at effort 12 (160 x 90) and 8
// (240 x 135): JeoCoverage::Setup (mesh cache, labels, vertex, back-face and
// face passes, resolve) with 1 and 16 workers, beside Mesa's off-screen
// renderer (llvmpipe) drawing the same triangles as ids with a depth test from
// vertex arrays and reading colour and depth back at the same size. Rounds
// alternate ours and Mesa's; the ratio is Mesa's time over ours, min and
// median over the rounds.
//   bench_geoh_coverage [rounds]        (default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohops.h"
#include "geoh/jeocover.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"

#ifdef ZV_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Scene {
  meshtest::MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  int32_t joint = -1, mesh = -1;
  Scene() {
    meshtest::Terrain(300, 20000, 11, v, f);  // 180 000 + 20 000 faces
    for (Vector& q : v) q = Vector(q.x, q.y, q.z - 30);
    mesh = s.AddMesh(v, f);
    s.Fill([&] {
      joint = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      s.doc.SetInt(joint, A_MESH, mesh, MESH_PARENT);
      s.doc.SetInt(1, A_MESH, mesh, MESH_SHOW);
      s.doc.SetInt(1, A_MESH, mesh, MESH_BACKF);
      SetObjTransform(s.doc, s.camera, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, joint, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
    });
  }
};

double Ours(Scene& sc, int effort, ParallelTaskPool& pool, int* labelled) {
  const auto t0 = Clock::now();
  JeoCoverage c(&pool);
  c.Setup(sc.s.doc, effort, sc.s.camera, 0);
  const double t = std::chrono::duration<double>(Clock::now() - t0).count();
  *labelled = 0;
  for (const JeoCoverCell& cell : c.buffer->cells) *labelled += cell.face >= 0;
  return t;
}

#ifdef ZV_HAVE_OSMESA
struct Mesa {
  OSMesaContext ctx = nullptr;
  int w = 0, h = 0;
  std::vector<uint8_t> pix;
  std::vector<float> depth;
  std::vector<float> xyz;
  std::vector<uint8_t> rgba;
  int count = 0;
  bool Init(const Scene& sc, int width, int height, double focal, double aspect) {
    w = width, h = height;
    pix.assign(size_t(w) * h * 4, 0);
    depth.assign(size_t(w) * h, 0);
    ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, pix.data(), GL_UNSIGNED_BYTE, w, h)) return false;
    glViewport(0, 0, w, h);
    const double n = 1, fr = 100;
    const double P[16] = {focal, 0, 0, 0, 0, focal * aspect, 0, 0, 0, 0, -(fr + n) / (fr - n), -1, 0, 0, -2 * fr * n / (fr - n), 0};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(P);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_FLAT);
    for (size_t k = 0; k < sc.f.size(); ++k) {
      const uint32_t id = static_cast<uint32_t>(k + 1);
      for (int e = 0; e < 3; ++e) {
        const Vector& p = sc.v[sc.f[k].v[e]];
        xyz.insert(xyz.end(), {float(p.x), float(p.y), float(p.z)});
        rgba.insert(rgba.end(), {uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), 255});
      }
    }
    count = static_cast<int>(sc.f.size()) * 3;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba.data());
    return true;
  }
  double Time(int* labelled) {
    const auto t0 = Clock::now();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    std::vector<uint8_t> ids(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, ids.data());
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    *labelled = 0;
    for (size_t i = 0; i < ids.size(); i += 4) *labelled += (ids[i] | ids[i + 1] | ids[i + 2]) != 0;
    return t;
  }
  ~Mesa() {
    if (ctx) OSMesaDestroyContext(ctx);
  }
};
#endif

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
  std::printf("load average %s: %.2f %.2f %.2f%s\n", when, l[0], l[1], l[2], l[0] > 1.0 ? "  (under load)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PrintLoad("before");
  Scene sc;
  ParallelTaskPool one(1), sixteen(16);
  std::printf("%zu faces, %d rounds\n", sc.f.size(), rounds);
  std::printf("%-7s %-8s %10s %10s %10s %10s %8s %8s\n", "effort", "workers", "ours ms", "mesa ms", "ratio min",
              "ratio med", "cells", "pixels");
  for (int effort : {12, 8}) {
    JeoCoverage probe(&one);
    probe.Setup(sc.s.doc, effort, sc.s.camera, 0);
    std::vector<double> o1, o16, m;
    int lab = 0, labM = 0;
#ifdef ZV_HAVE_OSMESA
    Mesa mesa;
    const bool haveMesa = mesa.Init(sc, probe.width, probe.height, probe.focal, probe.aspect);
#else
    const bool haveMesa = false;
#endif
    if (!haveMesa) std::printf("no off-screen Mesa: our times only\n");
    for (int k = 0; k < rounds; ++k) {
      o1.push_back(Ours(sc, effort, one, &lab));
      o16.push_back(Ours(sc, effort, sixteen, &lab));
#ifdef ZV_HAVE_OSMESA
      if (haveMesa) m.push_back(mesa.Time(&labM));
#endif
    }
    for (int w : {1, 16}) {
      const std::vector<double>& o = w == 1 ? o1 : o16;
      std::vector<double> r;
      for (size_t k = 0; k < m.size(); ++k) r.push_back(m[k] / o[k]);
      std::printf("%-7d %-8d %10.2f %10.2f %10.2f %10.2f %8d %8d\n", effort, w, 1e3 * Median(o), 1e3 * Median(m),
                  r.empty() ? 0.0 : *std::min_element(r.begin(), r.end()), Median(r), lab, labM);
    }
  }
  PrintLoad("after");
  return 0;
}

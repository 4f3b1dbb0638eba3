// The coverage buffer of a 200 000-face mesh at effort 12 (160 x 90) and 8
// (240 x 135): JeoCoverage::Setup (mesh cache, labels, vertex, back-face and
// face passes, resolve) with 1 and 16 workers, beside Mesa's off-screen
// renderer (llvmpipe) drawing the same triangles as ids with a depth test from
// vertex arrays and reading colour and depth back at the same size. Each pair
// runs alternately on one clock: the counters are the min and median of our
// time over Mesa's, and the cells each one covered.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohops.h"
#include "geoh/jeocover.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "support/benchpair.h"

#ifdef ZV_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {
// Holds the mesh twice: as a scene document for the coverage code, and as plain vertex and face
// arrays from which Mesa draws the same triangles.
struct Scene {
  meshtest::MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  int32_t joint = -1, mesh = -1;
  Scene() {
    meshtest::Terrain(300, 20000, 11, v, f);  // 180 000 + 20 000 faces
    // Moves the mesh 30 units along -z, in front of a camera at the origin. This must precede
    // AddMesh, so that the document and the arrays hold the same positions.
    for (Vector& q : v) q = Vector(q.x, q.y, q.z - 30);
    mesh = s.AddMesh(v, f);
    s.Fill([&] {
      joint = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      s.doc.SetInt(joint, A_MESH, mesh, MESH_PARENT);
      s.doc.SetInt(1, A_MESH, mesh, MESH_SHOW);
      s.doc.SetInt(1, A_MESH, mesh, MESH_BACKF);
      // Camera and parent object both get a default transform, which goes with the identity
      // model-view matrix that Mesa draws with.
      SetObjTransform(s.doc, s.camera, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, joint, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
    });
  }
};

// Builds a new JeoCoverage each time, so no state of an earlier object is carried over. Its
// construction, its destruction and the count of cells with a face index of 0 or more are timed
// along with Setup.
int Ours(Scene& sc, int effort, ParallelTaskPool& pool) {
  JeoCoverage c(&pool);
  c.Setup(sc.s.doc, effort, sc.s.camera, 0);
  int covered = 0;
  for (const JeoCoverCell& cell : c.buffer->cells) covered += cell.face >= 0;
  return covered;
}

#ifdef ZV_HAVE_OSMESA
// Mesa renders into pix, and the vertex arrays point into xyz and rgba, so none of these vectors
// may be resized once Init has run. The destructor body releases the context before the members
// are freed.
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
    // Column-major perspective matrix with near plane 1 and far plane 100. A point at z = -1 maps
    // to depth -1, one at z = -100 to depth 1.
    const double P[16] = {focal, 0, 0, 0, 0, focal * aspect, 0, 0, 0, 0, -(fr + n) / (fr - n), -1, 0, 0, -2 * fr * n / (fr - n), 0};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(P);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_FLAT);
    for (size_t k = 0; k < sc.f.size(); ++k) {
      // Ids start at 1 because 0 is the cleared background. Face 199999 has id 200000, stored as
      // red 3, green 13, blue 64.
      const uint32_t id = static_cast<uint32_t>(k + 1);
      // Corners are written out per face instead of shared, since neighbouring faces need
      // different colours at the same vertex. All three corners carry the face's id.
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
  int Draw() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    std::vector<uint8_t> ids(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, ids.data());
    int covered = 0;
    // The first three bytes of each pixel hold the id; the fourth is alpha and is left out. Any
    // non-zero id byte means a triangle covers the cell.
    for (size_t i = 0; i < ids.size(); i += 4) covered += (ids[i] | ids[i + 1] | ids[i + 2]) != 0;
    return covered;
  }
  ~Mesa() {
    if (ctx) OSMesaDestroyContext(ctx);
  }
};
#endif

// One scene serves all argument sets and is built on first use, outside the timed loop.
Scene& S() {
  static Scene s;
  return s;
}

void BM_Coverage(benchmark::State& st) {
  const int effort = static_cast<int>(st.range(0)), workers = static_cast<int>(st.range(1));
  Scene& sc = S();
  ParallelTaskPool pool(workers);
  int ours = 0;
#ifdef ZV_HAVE_OSMESA
  // An untimed Setup supplies the buffer size, focal length and aspect, so that Mesa draws at the
  // same resolution and with the same projection.
  JeoCoverage probe(&pool);
  probe.Setup(sc.s.doc, effort, sc.s.camera, 0);
  Mesa mesa;
  if (!mesa.Init(sc, probe.width, probe.height, probe.focal, probe.aspect)) {
    st.SkipWithError("no off-screen Mesa context");
    return;
  }
  int theirs = 0;
  // Both counts are overwritten on each run, so the counters report the last one.
  AlternateRatio(st, [&] { ours = Ours(sc, effort, pool); }, [&] { theirs = mesa.Draw(); });
  st.counters["mesa_cells"] = theirs;
#else
  for (auto _ : st) ours = Ours(sc, effort, pool);
#endif
  st.counters["cells"] = ours;
}
BENCHMARK(BM_Coverage)->Args({12, 1})->Args({12, 16})->Args({8, 1})->Args({8, 16})->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

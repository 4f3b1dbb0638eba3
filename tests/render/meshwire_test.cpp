// The wireframe and solid fragment passes: the spans they record equal those
// of a serial reference over the same faces for every worker count, the
// shading table of the face check, the seam rule of 360-degree shots, faces
// dropped with an invisible vertex, and vertex dot colours.
#include "render/drawcsolid.h"
#include "render/meshwire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "prefs/colors.h"
#include "render/fragbuf.h"
#include "render/testkit.h"

namespace {

using namespace rendertest;

// A zeroed pixel array with a FragBuffer drawing into it. The buffer holds a pointer into pix, so
// pix must not be resized while the Target lives.
struct Target {
  int32_t w, h;
  std::vector<int32_t> pix;
  FragBuffer b;
  Target(int32_t w_, int32_t h_, ParallelTaskPool* pool) : w(w_), h(h_), pix(size_t(w_) * h_, 0) {
    EXPECT_TRUE(NewFragBuffer(b, pix.data(), w, h, w, pool));
    b.Clear();
  }
  ~Target() { FreeFragBuffer(b); }
  // Rows are stored bottom up: with h = 540, y = 0 reads row 539. Tests can then use screen
  // coordinates with y running down.
  int32_t C(int32_t x, int32_t y) const { return pix[size_t(h - 1 - y) * w + x]; }
  // Every recorded span, in a fixed order.
  using Key = std::tuple<int, int, int, int, int, float, float>;
  // Which lane records a span depends on the worker that drew it, so the lists are gathered over
  // lanes and buckets and sorted. Equal results mean the same spans with the same colour and
  // depth, whatever the order of recording.
  std::vector<Key> Spans() const {
    std::vector<Key> out;
    for (int i = 0; i < b.lanes * b.buckets; ++i) {
      const FragSpanList& l = b.lists[i];
      for (int32_t k = 0; k < l.count; ++k) {
        // A list is split into pages of kFragPageSpans, so span k is found by page k /
        // kFragPageSpans and the remainder within it.
        const FragSpan& s = l.pages[k / kFragPageSpans][k % kFragPageSpans];
        out.emplace_back(s.y, s.x, s.len, s.kind, s.color, s.z, s.dz);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A sphere in front of the camera, with a second one about the eye (partly
// behind it) and faces naming missing vertices.
struct SphereScene : CamScene {
  int32_t mesh = -1;
  explicit SphereScene(bool backShown) {
    view.zoomX = view.zoomY = 0.5;
    view.panX = view.panY = 0;
    const Transform pose = Pose();
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    // The first sphere lies wholly in front. The second has radius 1 about z = -0.3 and so reaches
    // from z = -1.3 to 0.7 around the eye, which gives faces with some vertices hidden.
    for (const auto& [c, r] : {std::pair{Vector(0.3, -0.1, -5), 1.4}, std::pair{Vector(0, 0, -0.3), 1.0}}) {
      // Each sphere has 13 rows of 18 vertices and 12 * 18 * 2 = 432 faces; base offsets the
      // indexes of the second past the 234 vertices of the first.
      const int32_t base = static_cast<int32_t>(v.size()), rings = 12, segs = 18;
      for (int32_t i = 0; i <= rings; ++i)
        for (int32_t j = 0; j < segs; ++j) {
          const double th = kPi * i / rings, ph = 2 * kPi * j / segs;
          v.push_back((c + Vector(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)) * r) * pose);
        }
      // The modulo joins the last segment to column 0. At the poles a whole row is one point, so
      // some faces there have no area, which the passes must also cope with.
      auto at = [&](int32_t i, int32_t j) { return base + i * segs + (j % segs); };
      for (int32_t i = 0; i < rings; ++i)
        for (int32_t j = 0; j < segs; ++j) {
          f.push_back(MeshFace{7, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
          // Flags 5 leave out the middle one of the three edge bits, so on odd segments an edge
          // must stay undrawn.
          f.push_back(MeshFace{j % 2 ? 5 : 7, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
        }
    }
    // Index -1 names no vertex. The face has to be dropped before its indexes are used to read the
    // arrays.
    f.push_back(MeshFace{7, {0, -1, 2}});
    mesh = AddMesh(v, f);
    Fill([&] { doc.SetInt(backShown ? 1 : 0, A_MESH, mesh, MESH_BACKF); });
  }
};

TEST(MeshFragPasses, WireSpansEqualASerialReference) {
  for (bool backShown : {true, false}) {
    SphereScene s(backShown);
    // The reference: every shown edge of every drawn face, in order, lane 0.
    Target ref(960, 540, nullptr);
    {
      Map3DCamView mapper(s.view);
      CamMeshPass p;
      ASSERT_TRUE(p.Begin(s.doc, s.mesh, 0, mapper, MVOUT_INT2, nullptr));
      const int32_t* q = p.vtx.arrays.Int2();
      int32_t edges = 0;
      // ForEachEdge applies the face and edge rules on one thread, so the reference is tied to the
      // pass's own selection of edges and tests how the parallel task splits and records them.
      p.ForEachEdge([&](int32_t a, int32_t b) {
        FragLine(ref.b, FragXY{q[2 * a], q[2 * a + 1]}, FragXY{q[2 * b], q[2 * b + 1]},
                 SwapRedBlue(p.color) | int32_t(0xFF000000u), 0);
        ++edges;
      });
      // Without enough edges, two empty span lists would compare equal.
      EXPECT_GT(edges, 300);
    }
    const auto want = ref.Spans();
    for (int workers : {1, 4, 16}) {
      SCOPED_TRACE(workers);
      auto pool = std::make_unique<ParallelTaskPool>(workers);
      Target t(960, 540, pool.get());
      Map3DCamView mapper(s.view);
      CamMeshPass p;
      ASSERT_TRUE(p.Begin(s.doc, s.mesh, 0, mapper, MVOUT_INT2, pool.get()));
      // The task is filled by hand from the fields of p instead of through DrawMeshWireFrag, so
      // the spans can be read before rendering. It borrows the arrays of p, which must stay alive
      // until the pool is done.
      ParallelCWFragl task;
      task.buf = &t.b;
      task.faces = p.faces;
      task.faceBits = p.faceBits;
      task.screen = p.vtx.arrays.Int2();
      task.vis = p.vtx.arrays.vis;
      task.color = SwapRedBlue(p.color) | int32_t(0xFF000000u);
      task.vertices = p.vertices;
      // Small chunks: many workers take part.
      pool->Run(task, 0, p.faceCount, 16);
      EXPECT_EQ(t.Spans(), want);
      // And the whole routine draws the same pixels.
      t.b.Render();
      Target whole(960, 540, pool.get());
      // No Render call follows for this target, so the routine must leave finished pixels itself.
      ASSERT_TRUE(DrawMeshWireFrag(s.doc, s.mesh, 0, mapper, whole.b, 0xFF000000u));
      EXPECT_EQ(whole.pix, t.pix);
    }
  }
}

TEST(MeshFragPasses, SolidSpansEqualASerialReference) {
  for (bool backShown : {true, false}) {
    SphereScene s(backShown);
    Map3DCamView mapper(s.view);
    CamMeshPass p;
    ASSERT_TRUE(p.Begin(s.doc, s.mesh, 0, mapper, MVOUT_FLOAT3, nullptr, false));
    const float base[4] = {0.2f, 0.6f, 1.0f, 0};
    // Reference: in face order, the check and shading by hand, then the triangle.
    Target ref(960, 540, nullptr);
    std::vector<uint8_t> bits(size_t(p.faceCount + 63) / 8, 0);
    for (int32_t f = 0; f < p.faceCount; ++f) {
      const MeshFace& e = p.faces[f];
      // The index check has to come before the visibility tests, which use the indexes to read the
      // bits.
      if (!MeshFaceUsable(e, p.vertices)) continue;
      if (!p.vtx.arrays.Visible(e.v[0]) || !p.vtx.arrays.Visible(e.v[1]) || !p.vtx.arrays.Visible(e.v[2])) continue;
      const float* c[3] = {p.vtx.arrays.cam + 4 * e.v[0], p.vtx.arrays.cam + 4 * e.v[1], p.vtx.arrays.cam + 4 * e.v[2]};
      // Hues are compared exactly, so the arithmetic is kept in floats with this rounded third;
      // dividing by 3 or using doubles could change a last bit and with it a colour byte.
      const float C[4] = {(c[0][0] + c[1][0] + c[2][0]) * 0.33333334f, (c[0][1] + c[1][1] + c[2][1]) * 0.33333334f,
                          (c[0][2] + c[1][2] + c[2][2]) * 0.33333334f, 0};
      const float ax = c[1][0] - c[0][0], ay = c[1][1] - c[0][1], az = c[1][2] - c[0][2];
      const float bx = c[2][0] - c[0][0], by = c[2][1] - c[0][1], bz = c[2][2] - c[0][2];
      float N[4] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0};
      // C runs from the eye to the centroid, so d > 0 means the normal points away from the eye.
      // With C = (0, 0, -5), a normal of (0, 0, 4) gives -20 and is kept, while (0, 0, -4) gives
      // 20. Such a face is skipped when backs are hidden; otherwise its normal is turned round
      // before shading.
      const float d = N[0] * C[0] + N[1] * C[1] + N[2] * C[2];
      if (!backShown && d > 0) continue;
      if (backShown && d > 0) N[0] = -N[0], N[1] = -N[1], N[2] = -N[2];
      int32_t hue[1];
      ShadeFace(0, C, N, base, 0, nullptr, nullptr, int32_t(0xFF000000u), nullptr, hue);
      const float* q = p.vtx.arrays.Floats();
      // Screen x and y are rounded to whole pixels while the depth stays a float, the mix
      // FragTriangle takes here.
      FragVertex v[3];
      for (int j = 0; j < 3; ++j)
        v[j] = FragVertex{MeshRoundPixel(q[3 * e.v[j]]), MeshRoundPixel(q[3 * e.v[j] + 1]), q[3 * e.v[j] + 2]};
      FragTriangle(ref.b, v, hue[0], SPAN_ZWRITE, 0);
    }
    const auto want = ref.Spans();
    EXPECT_GT(want.size(), 1000u);
    for (int workers : {1, 4, 16}) {
      SCOPED_TRACE(workers);
      auto pool = std::make_unique<ParallelTaskPool>(workers);
      Target t(960, 540, pool.get());
      std::vector<int32_t> facehue(size_t(p.faceCount + 63), 0);
      // p is shared by the three worker counts, so the bits of the previous round are cleared
      // first; left over, they could hide a face that this round failed to mark. There is one bit
      // a face, and the pointer may be null.
      if (p.faceBits) std::fill(p.faceBits, p.faceBits + (p.faceCount + 7) / 8, 0);
      ParallelCSFaceCheck fc;
      std::copy(base, base + 4, fc.base);
      fc.faces = p.faces;
      fc.vis = p.vtx.arrays.vis;
      fc.colorBits = int32_t(0xFF000000u);
      fc.faceBits = p.faceBits;
      fc.cam = p.vtx.arrays.cam;
      fc.facehue = facehue.data();
      fc.vertices = p.vertices;
      // With 5 faces a chunk, faces 0 to 4 and 5 to 9 both have bits in byte 0. Two workers may
      // set them at the same time, and a lost update would drop a face from the spans.
      pool->Run(fc, 0, p.faceCount, 5);  // chunks share bytes of the face bits
      ParallelCSFragl task;
      task.buf = &t.b;
      task.faces = p.faces;
      task.faceBits = p.faceBits;
      task.facehue = facehue.data();
      task.screen = p.vtx.arrays.Floats();
      task.vis = p.vtx.arrays.vis;
      task.vertices = p.vertices;
      // This task reads the hues and face bits that the check wrote, so it can start only after
      // the first Run has finished.
      pool->Run(task, 0, p.faceCount, 16);
      EXPECT_EQ(t.Spans(), want);
    }
  }
}

TEST(MeshFragPasses, ShadingTable) {
  const float C[4] = {0, 0, -5, 0};
  const float N[4] = {0, 0, 3, 0};  // facing the camera, not unit
  const float base[4] = {1.0f, 0.5f, 0.25f, 0.0f};
  // Lights in camera space: a point light in front of the face and one behind it.
  const float front[4] = {0, 0, 0, 0}, behind[4] = {0, 0, -10, 0}, dirUp[4] = {0, 1, 0, 0};
  struct Case {
    const char* what;
    std::vector<float> lights;
    // One byte a light, 0 for a point light and 1 for a directional one, beside four floats a
    // light in lights.
    std::vector<uint8_t> kinds;
    float b;  // brightness
  };
  // The brightness is shared out over the lights: in the third row one light gives 1 and the one
  // behind the face gives 0, so the result is 0.5. A direction at right angles to the normal gives
  // 0. N has length 3, so an expected 1.0 also shows that it is normalised.
  const std::vector<Case> cases = {
      {"no light: a light at the camera", {}, {}, 1.0f},
      {"one light in front", {front[0], front[1], front[2], 0}, {0}, 1.0f},
      {"two lights, one behind: half", {front[0], front[1], front[2], 0, behind[0], behind[1], behind[2], 0}, {0, 0}, 0.5f},
      {"a directional light side on", {dirUp[0], dirUp[1], dirUp[2], 0}, {1}, 0.0f},
      {"directional towards the face", {0, 0, 1, 0}, {1}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float f4[4];
    int32_t hue = 0;
    const int32_t n = static_cast<int32_t>(c.kinds.size());
    ShadeFace(0, C, N, base, n, n ? c.lights.data() : nullptr, n ? c.kinds.data() : nullptr, int32_t(0xFF000000u), f4, &hue);
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(f4[j], c.b * base[j]);
    // The first base colour goes into the lowest byte. At brightness 1 the products are 255, 127.5
    // and 63.75, which round to 255, 128 and 64 and pack to 0xFF4080FF; the tie at 127.5 goes to
    // the even number.
    const uint32_t want = 0xFF000000u | uint32_t(std::nearbyint(c.b * 255.0f)) |
                          (uint32_t(std::nearbyint(c.b * 0.5f * 255.0f)) << 8) |
                          (uint32_t(std::nearbyint(c.b * 0.25f * 255.0f)) << 16);
    EXPECT_EQ(uint32_t(hue), want);
  }
  // Back faces shown: a face wound away from the camera is shaded from the side
  // the camera sees, like the same face wound towards it; hidden, it is skipped.
  {
    // Camera space, four floats a vertex; the triangle squarely facing the camera.
    const float cam[16] = {-1, -1, -5, 0, 1, -1, -5, 0, 0, 1, -5, 0};
    const uint8_t vis[8] = {0x07};
    // The second face has the same corners in reverse order, so its normal is the exact opposite
    // of the first one's.
    const MeshFace faces[2] = {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 1}}};
    for (const bool shown : {true, false}) {
      int32_t hue[2] = {0, 0};
      uint8_t bits[8] = {};
      ParallelCSFaceCheck fc;
      std::copy(base, base + 4, fc.base);
      fc.faces = faces;
      fc.vis = vis;
      fc.cam = cam;
      fc.facehue = hue;
      // A null faceBits makes the check shade back faces as well. With an array it skips them and
      // sets the bit of a face it keeps, so bits[0] must end as 1.
      fc.faceBits = shown ? nullptr : bits;
      fc.vertices = 3;
      fc.Run(0, 2, 0);
      const int32_t front = 0;  // (c1 - c0) x (c2 - c0) = (0, 0, 4): towards the eye
      EXPECT_NE(hue[front], 0) << shown;
      if (shown) {
        EXPECT_EQ(hue[0], hue[1]) << "reversed face lit like the front one";
      } else {
        EXPECT_EQ(bits[0], 1u << front);
        EXPECT_EQ(hue[1 - front], 0) << "the turned-away face is not shaded";
      }
    }
  }
  // Opacity 1 draws without blending; 0.99 blends and leaves depth alone.
  EXPECT_FALSE(SolidMeshBlendFor(1.0).blend);
  EXPECT_TRUE(SolidMeshBlendFor(1.0).depthWrite);
  EXPECT_TRUE(SolidMeshBlendFor(0.99).blend);
  EXPECT_FALSE(SolidMeshBlendFor(0.99).depthWrite);
  EXPECT_FLOAT_EQ(SolidMeshBlendFor(0.99).alpha, 0.99f);
  // Without lights the brightness is not clamped: a face turned away is negative,
  // and its bytes clamp at 0.
  const float away[4] = {0, 0, -1, 0};
  float f4[4];
  int32_t hue = 0;
  // C points along -Z like this normal, so the negated cosine is -1 and f4[0] is -1 times 1. The
  // colour bits passed are 0, so with the bytes clamped the whole hue is 0.
  ShadeFace(0, C, away, base, 0, nullptr, nullptr, 0, f4, &hue);
  EXPECT_FLOAT_EQ(f4[0], -1.0f);
  EXPECT_EQ(hue, 0);
}

// A triangle in camera space spanning pixels (zoom 1, no pan).
struct TriScene : CamScene {
  int32_t mesh = -1;
  // Runs the projection backwards: it takes pixel positions and depths and builds the camera-space
  // triangle that lands on them.
  TriScene(const std::vector<Point>& pix, const std::vector<double>& depth, int32_t flags = 7) {
    view.zoomX = view.zoomY = 1;
    view.panX = view.panY = 0;
    Map3DCamView ref(view);
    int32_t c = -1;
    ref.Prepare(Transform(), 0, c);
    const double F = ref.FocalScale(), a = ref.Aspect();
    std::vector<Vector> v;
    for (size_t i = 0; i < pix.size(); ++i) {
      // With zoom 1 and no pan, a pixel maps to 2 * x / W - 1, so the middle column gives 0.
      // Multiplying by the depth and dividing by the focal scale undoes the perspective.
      const double nx = 2.0 * pix[i].x / W - 1, ny = 2.0 * pix[i].y / H - 1, d = depth[i];
      // The absolute depth keeps x and y on their own side for a vertex behind the camera; only z
      // then changes sign. The minus on ny turns pixel y, which runs down, into camera y, which
      // runs up.
      v.push_back(Vector(nx * std::fabs(d) / F, -ny * std::fabs(d) / (F * a), -d));
    }
    mesh = AddMesh(v, {MeshFace{flags, {0, 1, 2}}});
    Fill([&] {
      doc.SetInt(-1, A_MESH, mesh, MESH_PARENT);
      // The vertices are in camera space, so the camera's pose as the mesh transform, with no
      // parent, puts them in front of the camera in world space.
      zv::SetMeshTrans(doc, mesh, Pose());
      // Showing backs makes the winding of the pixel triples irrelevant to the tests that use this
      // scene.
      doc.SetInt(1, A_MESH, mesh, MESH_BACKF);
      doc.SetInt(0x00336699, A_MESH, mesh, MESH_COLOR);
    });
  }
};

int32_t CountSet(const Target& t) {
  return static_cast<int32_t>(std::count_if(t.pix.begin(), t.pix.end(), [](int32_t c) { return c != 0; }));
}

TEST(MeshFragPasses, FaceWithAnInvisibleVertexDrawsNoEdge) {
  // The edge between the first two vertices lies fully in view. It must still be missing, since
  // one hidden vertex drops the whole face and not just the edges that meet it.
  TriScene s({{100, 100}, {300, 100}, {200, 300}}, {5, 5, -5});  // the third behind the camera
  Target t(s.W, s.H, nullptr);
  Map3DCamView mapper(s.view);
  ASSERT_TRUE(DrawMeshWireFrag(s.doc, s.mesh, 0, mapper, t.b, 0xFF000000u));
  EXPECT_EQ(CountSet(t), 0);
  TriScene front({{100, 100}, {300, 100}, {200, 300}}, {5, 5, 5});
  Target u(front.W, front.H, nullptr);
  Map3DCamView m2(front.view);
  ASSERT_TRUE(DrawMeshWireFrag(front.doc, front.mesh, 0, m2, u.b, 0xFF000000u));
  // The three edges cover about 200 columns, 200 rows and 200 rows, near 600 pixels in total, so
  // 500 allows for shared ends.
  EXPECT_GT(CountSet(u), 500);
  // The mesh colour 0x00BBGGRR reaches the buffer as 0xAARRGGBB.
  EXPECT_EQ(uint32_t(u.C(200, 100)), 0xFF996633u);
  // Edge flags 0: nothing.
  TriScene none({{100, 100}, {300, 100}, {200, 300}}, {5, 5, 5}, 0);
  Target z(none.W, none.H, nullptr);
  Map3DCamView m3(none.view);
  ASSERT_TRUE(DrawMeshWireFrag(none.doc, none.mesh, 0, m3, z.b, 0xFF000000u));
  EXPECT_EQ(CountSet(z), 0);
}

TEST(MeshFragPasses, SolidFaceColourFromTheCameraLight) {
  TriScene s({{100, 100}, {400, 100}, {250, 400}}, {5, 5, 5});
  Target t(s.W, s.H, nullptr);
  Map3DCamView mapper(s.view);
  ASSERT_TRUE(DrawMeshSolidFrag(s.doc, s.mesh, 0, mapper, t.b, 0xFF000000u, false));
  // b = -(unit(C) . unit(N)): the cosine between the view ray to the centroid and the normal.
  Map3DCamView ref(s.view);
  int32_t c = -1;
  ref.Prepare(Transform(), 0, c);
  const double F = ref.FocalScale(), a = ref.Aspect();
  auto cam = [&](double X, double Y) {
    return Vector((2.0 * X / s.W - 1) * 5 / F, -(2.0 * Y / s.H - 1) * 5 / (F * a), -5);
  };
  // The depths are equal, so the triangle lies in the plane z = -5 and its normal is (0, 0, 1)
  // once turned to the camera. The brightness falls below 1 only because the centroid is off the
  // view axis.
  const Vector C = (cam(100, 100) + cam(400, 100) + cam(250, 400)) * (1.0 / 3.0);
  const double b = -Dot(C * (1.0 / C.Length()), Vector(0, 0, 1));  // the normal turned to the camera
  const uint32_t want = 0xFF000000u | (uint32_t(std::lround(b * 0x99)) << 16) | (uint32_t(std::lround(b * 0x66)) << 8) |
                        uint32_t(std::lround(b * 0x33));
  // Pixel (250, 200) is the centroid of the three corners and so lies well inside. The face has
  // one flat hue, so any inner pixel would carry the same colour.
  const uint32_t got = uint32_t(t.C(250, 200));
  // One step a channel is allowed, because the expected value is computed in doubles and the drawn
  // one in floats.
  for (int sh : {0, 8, 16}) EXPECT_NEAR(double((got >> sh) & 0xFF), double((want >> sh) & 0xFF), 1.0) << sh;
  EXPECT_EQ(got >> 24, 0xFFu);
  EXPECT_EQ(t.C(50, 50), 0);
}

TEST(MeshFragPasses, WideFacesOf360ShotsAreLeftOut) {
  // Two faces; the wide one spans more than three quarters of the buffer.
  CamScene s;
  s.Set360(1);
  s.view.zoomX = s.view.zoomY = 0.5;
  s.view.panX = s.view.panY = 0;
  const Transform pose = s.Pose();
  // Directions at longitudes -170, -160 and +170 degrees (straddling the seam behind), and a small one ahead.
  auto dir = [&](double lonDeg, double latDeg, double r) {
    // Longitude 0 is straight ahead along -Z and grows to the right; 180 and -180 meet behind the
    // camera.
    const double lo = lonDeg * kDeg, la = latDeg * kDeg;
    return Vector(std::sin(lo) * std::cos(la) * r, std::sin(la) * r, -std::cos(lo) * std::cos(la) * r) * pose;
  };
  // Spread over 960 columns, longitudes -170, -160 and 170 fall near columns 27, 53 and 933. That
  // is a width of about 907, above the limit of 720, although the face itself is small. The other
  // face runs from about 453 to 507.
  const std::vector<Vector> v = {dir(-170, 0, 5), dir(-160, 10, 5), dir(170, 0, 5),
                                 dir(-10, 0, 5), dir(10, 0, 5), dir(0, 15, 5)};
  const int32_t m = s.AddMesh(v, {MeshFace{7, {0, 1, 2}}, MeshFace{7, {3, 4, 5}}});
  // Backs are shown so that a missing face can be put down to the width rule and not to its
  // winding.
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_BACKF); });
  Target t(960, 540, nullptr);
  Map3DCamView mapper(s.view);
  ASSERT_TRUE(DrawMeshWireFrag(s.doc, m, 0, mapper, t.b, 0xFF000000u));
  int32_t x0, y0, x1, y1;
  // Touched returns the box around what was drawn. Any part of the wide face would pull it out
  // towards a side edge.
  ASSERT_TRUE(t.b.Touched(x0, y0, x1, y1));
  // Only the face ahead, about the centre column.
  EXPECT_GT(x0, 400);
  EXPECT_LT(x1, 560);
  Target u(960, 540, nullptr);
  ASSERT_TRUE(DrawMeshSolidFrag(s.doc, m, 0, mapper, u.b, 0xFF000000u, false));
  ASSERT_TRUE(u.b.Touched(x0, y0, x1, y1));
  EXPECT_GT(x0, 400);
  EXPECT_LT(x1, 560);
}

TEST(MeshFragPasses, VertexDotsTakeTheirOwnColourUnlessSelected) {
  // Edge flags 0 draw no lines, so the pixels that are set come from the vertex dots alone.
  TriScene s({{100, 100}, {300, 100}, {200, 300}}, {5, 5, 5}, 0);
  s.Fill([&] {
    s.doc.SetInt(1, A_MESH, s.mesh, MESH_SHOWVTX);
    // Colours are stored as 0x00BBGGRR, so 0x000000FF is red and is expected in the buffer as
    // 0xFFFF0000.
    zv::SetMeshVtxColor(s.doc, s.mesh, 0, 0x000000FF);
    zv::SetMeshVtxColor(s.doc, s.mesh, 1, 0x0000FF00);
    zv::SetMeshVtxColor(s.doc, s.mesh, 2, 0x00FF0000);
  });
  Map3DCamView mapper(s.view);
  {
    Target t(s.W, s.H, nullptr);
    ASSERT_TRUE(DrawMeshWireFrag(s.doc, s.mesh, 0, mapper, t.b, 0xFF000000u));
    EXPECT_EQ(uint32_t(t.C(100, 100)), 0xFFFF0000u);
    EXPECT_EQ(uint32_t(t.C(300, 100)), 0xFF00FF00u);
    EXPECT_EQ(uint32_t(t.C(200, 300)), 0xFF0000FFu);
    EXPECT_EQ(CountSet(t), 3) << "dots of size 1";
  }
  // Selection overrides the three colours set above: the dots must all take the preference colour.
  s.Fill([&] { zv::SelectMesh(s.doc, s.mesh, true); });
  Target t(s.W, s.H, nullptr);
  ASSERT_TRUE(DrawMeshWireFrag(s.doc, s.mesh, 0, mapper, t.b, 0xFF000000u));
  const uint32_t sel = 0xFF000000u | uint32_t(SwapRedBlue(PrefColor(PREFCOLOR_SELECTED_MESH)));
  for (const auto& [x, y] : {std::pair{100, 100}, std::pair{300, 100}, std::pair{200, 300}}) EXPECT_EQ(uint32_t(t.C(x, y)), sel);
}

TEST(MeshFragPasses, OpenGlIndexListsAreBatched) {
  struct Case {
    int32_t vertices, faces;
    bool wide;
  };
  // Lists turn to 32-bit indexes at 65536 vertices, even though the highest index, 65535, would
  // still fit 16 bits. With no faces the callback must not be called.
  for (const Case& c : {Case{65535, 3000, false}, Case{65536, 3000, true}, Case{3, 1, false}, Case{100, 0, false}}) {
    SCOPED_TRACE(c.vertices);
    CamMeshPass p;
    ASSERT_TRUE(p.vtx.arrays.Alloc(c.vertices, MVOUT_FLOAT2));
    std::fill(p.vtx.arrays.vis, p.vtx.arrays.vis + p.vtx.arrays.aligned / 8, 0xFF);
    std::vector<MeshFace> faces;
    for (int32_t f = 0; f < c.faces; ++f) {
      // The remainder keeps a at most vertices - 3, so a + 1 stays below the last vertex and the
      // three corners differ. With 3 vertices a is 0 and the face is 0, 1, 2.
      const int32_t a = (f * 7) % (c.vertices - 2);
      faces.push_back(MeshFace{f % 4 == 0 ? 5 : 7, {a, a + 1, c.vertices - 1}});
    }
    // The pass is filled by hand without Begin and only borrows the faces, so the vector must
    // outlive its use.
    p.vertices = c.vertices;
    p.faces = faces.data();
    p.faceCount = c.faces;
    std::vector<uint32_t> got, want;
    std::vector<int32_t> sizes;
    // The list arrives as an untyped pointer and wide tells how to read it. The indexes are copied
    // out within the callback, so nothing depends on the list afterwards.
    BatchMeshEdges(p, [&](const void* list, int32_t n, bool wide) {
      EXPECT_EQ(wide, c.wide);
      sizes.push_back(n);
      for (int32_t i = 0; i < n; ++i)
        got.push_back(wide ? static_cast<const uint32_t*>(list)[i] : static_cast<const uint16_t*>(list)[i]);
    });
    p.ForEachEdge([&](int32_t a, int32_t b) {
      want.push_back(uint32_t(a));
      want.push_back(uint32_t(b));
    });
    // 3000 faces, a quarter of them with two edges and the others with three, give 8250 edges or
    // 16500 indexes: four full lists of 4090 and a last one of 140.
    EXPECT_EQ(got, want);
    // Full batches hold 4090 indexes; the rest goes at the end.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], kMeshIndexListFlush);
    if (!sizes.empty()) EXPECT_LE(sizes.back(), kMeshIndexListFlush);
    EXPECT_EQ(sizes.empty(), want.empty());
  }
  // Runs of consecutive visible vertices.
  MeshVtxArrays a;
  ASSERT_TRUE(a.Alloc(70, MVOUT_INT2));
  std::fill(a.vis, a.vis + 16, 0);
  // The run from 63 to 65 crosses a 64-vertex block and must come out as one piece. Vertex 69 is
  // the last, so its run has to be closed by the end of the array and not by a hidden vertex.
  for (int i : {0, 1, 2, 5, 63, 64, 65, 69}) a.vis[i >> 3] |= uint8_t(1u << (i & 7));
  std::vector<std::pair<int32_t, int32_t>> runs;
  ForEachVisibleRun(a, [&](int32_t first, int32_t n) { runs.emplace_back(first, n); });
  const std::vector<std::pair<int32_t, int32_t>> wantRuns = {{0, 3}, {5, 1}, {63, 3}, {69, 1}};
  EXPECT_EQ(runs, wantRuns);
}

}  // namespace

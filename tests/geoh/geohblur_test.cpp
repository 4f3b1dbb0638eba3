// The joint-weight blur step against a numpy reference of the ring
// averaging (scipy's unweighted shortest paths for the rings) on a grid
// mesh: several rings, R = 0, strength 0 and a single joint; a stroke of
// four steps is one undo step; any number of workers gives the same weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohblur.h"
#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "support/pyrun.h"

namespace {

// Blurs joint weights on a bumpy grid mesh and checks the outcome against numpy or against another
// run. GridScene stores random weights in the scene and keeps the same values in w, which later
// serve as the reference's input; Table reads what the scene holds now. Stroke wraps its blur
// steps in one undo group, so a test can take back a whole stroke with a single UndoStep.
constexpr int kN = 7;  // kN x kN vertices

struct GridScene {
  meshtest::MeshScene s;
  int32_t mesh = -1;
  std::vector<int32_t> joints;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  std::vector<std::vector<float>> w;  // joint-major, as set
  explicit GridScene(int32_t jointCount) {
    // Vertex k is at column k % kN and row k / kN; the brush in the numpy test recovers its
    // position that way.
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i) v.emplace_back(i, j, 0.1 * ((i * j) % 3));
    for (int j = 0; j + 1 < kN; ++j)
      for (int i = 0; i + 1 < kN; ++i) {
        // The first cell has a, b, c, d = 0, 1, 7, 8 and faces (0,1,8) and (0,8,7), so the
        // diagonal a-d counts as one ring step.
        const int a = j * kN + i, b = a + 1, c = a + kN, d = c + 1;
        f.push_back(MeshFace{7, {a, b, d}});
        f.push_back(MeshFace{7, {a, d, c}});
      }
    mesh = s.AddMesh(v, f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const size_t nv = v.size();
    w.assign(static_cast<size_t>(jointCount), std::vector<float>(nv, 0.0f));
    for (size_t k = 0; k < nv; ++k) {
      float sum = 0;
      for (int32_t j = 0; j < jointCount; ++j) {
        const float x = u(rng);
        w[j][k] = x < 0.3f ? 0.0f : x;  // some vertices not listed
        sum += w[j][k];
      }
      // When every draw was cut to 0, the first joint takes the full weight. This keeps the
      // division below defined and leaves no vertex without a joint.
      if (sum == 0) w[0][k] = sum = 1.0f;
      // A single joint keeps its raw weights; dividing would turn them all into 1 and leave
      // nothing to blur.
      if (jointCount > 1)
        for (int32_t j = 0; j < jointCount; ++j) w[j][k] /= sum;
    }
    s.Fill([&] {
      // The first joint is created without a parent and becomes the root; the others are its
      // children. It has to be in joints before the second one is created.
      for (int32_t j = 0; j < jointCount; ++j)
        joints.push_back(CreateGeoHObj(s.doc, 0, 0, j == 0 ? -1 : joints[0], -1, false));
      zv::SetMeshParent(s.doc, mesh, joints[0]);
      for (int32_t j = 0; j < jointCount; ++j) {
        std::vector<uint8_t> m(nv);
        // Only vertices with a positive weight are listed, so the blur also has to handle joints
        // that lack an entry for a selected vertex.
        for (size_t k = 0; k < nv; ++k) m[k] = w[j][k] > 0;
        InitGeoHWeights(s.doc, joints[j], mesh, m.data(), w[j].data());
      }
    });
  }
  std::vector<std::vector<float>> Table() const {
    // Unlisted vertices read as 0, which matches the zeros kept in w.
    std::vector<std::vector<float>> t(joints.size(), std::vector<float>(v.size(), 0.0f));
    for (size_t j = 0; j < joints.size(); ++j)
      for (const GeoHListedWeight& e : ListedGeoHWeights(s.doc, joints[j], static_cast<int32_t>(v.size())))
        t[j][static_cast<size_t>(e.vertex)] = e.weight;
    return t;
  }
  // One step of a stroke in its own undo group.
  void Stroke(const std::vector<uint8_t>& mask, const std::vector<float>& strength, float amount, int32_t rings,
              int steps, ParallelTaskPool* pool = nullptr) {
    // The group opens before the first step and is accepted after the last, so all steps undo
    // together. Each step reads the weights the previous one wrote.
    s.doc.BeginUndo();
    s.doc.MarkSubUndo();
    for (int i = 0; i < steps; ++i)
      BlurGeoHMeshWeights(s.doc, mesh, mask.data(), strength.data(), amount, rings, pool);
    s.doc.AcceptUndo("Blur weights");
  }
};

TEST(GeoHWeightBlur, MatchesANumpyRingAverage) {
  if (std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "scipy is missing";
  struct Case {
    const char* what;
    int32_t joints, rings;
    float amount, strength;  // strength < 0: a cosine brush profile
  } cases[] = {{"three joints, two rings", 3, 2, 0.7f, -1},
               {"R = 0 averages with itself", 3, 0, 0.9f, -1},
               {"strength 0", 3, 2, 0.8f, 0.0f},
               {"one joint: not renormalised", 1, 1, 0.6f, -1},
               {"full step, three rings", 2, 3, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    GridScene g(c.joints);
    const size_t nv = g.v.size();
    std::vector<uint8_t> mask(nv, 0);
    std::vector<float> strength(nv, 0.0f);
    for (size_t k = 0; k < nv; ++k) {
      // The brush centre is at column 3 and halfway between rows 3 and 4, so no vertex is at full
      // strength. The nearest ones are 0.5 away and get cos(0.5 / 3.2 * pi / 2), about 0.97.
      const double dx = static_cast<double>(k % kN) - 3, dy = static_cast<double>(k / kN) - 3.5, r = 3.2;
      const double d = std::hypot(dx, dy);
      if (d < r) mask[k] = 1, strength[k] = c.strength >= 0 ? c.strength : static_cast<float>(std::cos(d / r * M_PI / 2));
    }
    g.Stroke(mask, strength, c.amount, c.rings, 1);
    std::ostringstream py;
    // Nine significant digits are enough to bring a float back unchanged.
    py.precision(9);
    py << "import numpy as np\nfrom scipy.sparse import csr_matrix\nfrom scipy.sparse.csgraph import dijkstra\n";
    py << "f=np.array([";
    for (const MeshFace& q : g.f) py << "[" << q.v[0] << "," << q.v[1] << "," << q.v[2] << "],";
    py << "])\nW=np.array([";
    for (size_t k = 0; k < nv; ++k) {
      py << "[";
      // These are the weights from before the stroke; the blurred ones are read from the scene
      // later.
      for (size_t j = 0; j < g.joints.size(); ++j) py << g.w[j][k] << ",";
      py << "],";
    }
    py << "],dtype=np.float64)\nsel=[";
    for (size_t k = 0; k < nv; ++k)
      if (mask[k]) py << k << ",";
    py << "]\ns=np.array([";
    for (size_t k = 0; k < nv; ++k) py << strength[k] << ",";
    py << "])\nR=" << c.rings << "\na=" << c.amount << "\n";
    // Ring weights fall along a cosine that does not reach 0 at the last ring: R = 2 gives 1,
    // 0.866 and 0.5. Averages read W and results go to out, so a vertex never sees a neighbour
    // already blurred in the same step. Values near 0 and 1 are snapped before the division by the
    // sum, and one joint alone is not divided.
    py << R"PY(
V,J=W.shape
e=np.vstack([f[:,[0,1]],f[:,[1,2]],f[:,[2,0]]])
g=csr_matrix((np.ones(len(e)),(e[:,0],e[:,1])),shape=(V,V))
D=dijkstra(g,directed=False,unweighted=True)
rw=np.cos(np.arange(R+1)*(np.pi/2)/(R+1))
out=W.copy()
for v in sel:
    near=np.nonzero(D[v]<=R)[0]
    k=rw[D[v,near].astype(int)]
    avg=(k[:,None]*W[near]).sum(0)/k.sum()
    n=W[v]+s[v]*a*(avg-W[v])
    n[n>0.999999]=1; n[n<1e-6]=0
    if J>=2: n=n/n.sum() if n.sum()>0 else n*0
    out[v]=n
for row in out: print(" ".join("%.9g"%x for x in row))
)PY";
    int status = 0;
    std::istringstream ref(RunPythonWith("/usr/bin/python3", py.str(), "", &status));
    ASSERT_EQ(status, 0) << c.what;
    const auto got = g.Table();
    double worst = 0, moved = 0;
    for (size_t k = 0; k < nv; ++k)
      for (size_t j = 0; j < g.joints.size(); ++j) {
        double want = 0;
        ASSERT_TRUE(ref >> want);
        worst = std::max(worst, std::abs(got[j][k] - want));
        moved = std::max(moved, std::abs(static_cast<double>(got[j][k]) - g.w[j][k]));
      }
    EXPECT_LT(worst, 2e-6) << c.what;
    // With R = 0 the average is the vertex itself, and with strength 0 the step has no length, so
    // the weights must stay put. The other cases must move visibly, or agreement with the
    // reference would prove little.
    if (c.rings == 0 || c.strength == 0.0f)
      EXPECT_LT(moved, 1e-6) << c.what << ": only clamping and renormalisation";
    else
      EXPECT_GT(moved, 0.01) << c.what << ": the weights were blurred";
  }
}

TEST(GeoHWeightBlur, AStrokeIsOneUndoStep) {
  GridScene g(3);
  const size_t nv = g.v.size();
  std::vector<uint8_t> mask(nv, 0);
  std::vector<float> strength(nv, 1.0f);
  // The strength is 1 everywhere, so the mask alone limits the change to vertices 10 to 29.
  for (size_t k = 10; k < 30; ++k) mask[k] = 1;
  const std::string before = g.s.Bytes();
  const auto start = g.Table();
  g.Stroke(mask, strength, 0.5f, 2, 1);
  const auto one = g.Table();
  g.s.doc.UndoStep();
  // The second stroke must start from the same weights as the first, or comparing one step with
  // four would mean nothing.
  ASSERT_EQ(g.s.Bytes(), before);
  g.Stroke(mask, strength, 0.5f, 2, 4);
  const auto four = g.Table();
  EXPECT_NE(four, one) << "each step starts from the weights the last one left";
  EXPECT_NE(four, start);
  g.s.doc.UndoStep();
  EXPECT_EQ(g.s.Bytes(), before) << "one undo takes the whole stroke back";
  EXPECT_EQ(g.Table(), start);
}

TEST(GeoHWeightBlur, NothingWithoutARootOrASelection) {
  GridScene g(2);
  const size_t nv = g.v.size();
  std::vector<uint8_t> none(nv, 0), all(nv, 1);
  std::vector<float> ones(nv, 1.0f);
  const std::string before = g.s.Bytes();
  g.Stroke(none, ones, 1.0f, 2, 1);
  g.s.doc.UndoStep();
  EXPECT_EQ(g.s.Bytes(), before);
  // This mesh has no parent joint, so there is no root from which to find weights. The grid's
  // 49-entry mask and strength arrays are longer than its three vertices need.
  const int32_t lone = g.s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}});
  const std::string before2 = g.s.Bytes();
  g.s.doc.BeginUndo();
  g.s.doc.MarkSubUndo();
  BlurGeoHMeshWeights(g.s.doc, lone, all.data(), ones.data(), 1.0f, 1);
  g.s.doc.AbandonUndo();
  EXPECT_EQ(g.s.Bytes(), before2);
}

TEST(GeoHWeightBlur, AnyNumberOfWorkersGivesTheSameWeights) {
  std::vector<std::vector<float>> first;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    GridScene g(3);
    std::vector<uint8_t> mask(g.v.size(), 1);
    std::vector<float> strength(g.v.size(), 0.8f);
    // Two steps, so a difference between pool sizes in the first would feed into the second. The
    // tables must then match exactly.
    g.Stroke(mask, strength, 0.6f, 2, 2, pool.get());
    const auto got = g.Table();
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << workers << " workers";
  }
}

// A joint's tables naming a vertex outside the mesh (scene files can hold
// them): the entry is skipped, and the step gives what it gives without it.
TEST(GeoHWeightBlur, VerticesOutsideTheMeshAreSkipped) {
  std::vector<std::vector<float>> clean;
  for (bool bad : {false, true}) {
    GridScene g(2);
    if (bad)
      g.s.Fill([&] {
        // n is the joint's entry count, so the new entry goes at the end. Vertex and weight must
        // be inserted at the same index, because the two tables run in parallel.
        const int32_t o = g.joints[1], n = GeoHVertexCount(g.s.doc, o);
        // The grid has vertices 0 to 48, so 999 lies outside it.
        const int32_t v = 999;
        const float w = 0.5f;
        g.s.doc.InsertItems(1, A_OBJECT, o, OBJ_GEOHVERTS, n);
        g.s.doc.SetValue(DT_INT, &v, 4, A_OBJECT, o, OBJ_GEOHVERTS, n);
        g.s.doc.InsertItems(1, A_OBJECT, o, OBJ_GEOHWEIGHTS, n);
        g.s.doc.SetValue(DT_FLOAT, &w, 4, A_OBJECT, o, OBJ_GEOHWEIGHTS, n);
      });
    std::vector<uint8_t> mask(g.v.size(), 1);
    std::vector<float> strength(g.v.size(), 1.0f);
    g.Stroke(mask, strength, 0.5f, 1, 1);
    // The run without the extra entry comes first and supplies the table the second is held to.
    if (!bad) clean = g.Table();
    else EXPECT_EQ(g.Table(), clean);
  }
}

}  // namespace

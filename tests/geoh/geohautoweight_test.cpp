// Automatic joint weights: the closest bones and the ring blend against a
// numpy brute force over every bone (with scipy's unweighted shortest paths
// for the rings over the mesh's edges, coincident vertices merged), the tie
// rules on bones built to tie, ring counts 0 and 1 on a strip, and the same
// tables on any number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohautoweight.h"
#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "support/pyrun.h"

namespace {

// Runs JAWeighter on small in-memory scenes and reads the stored weights back as dense joint-major
// tables. Scene edits and each Run go inside MeshScene::Fill, and Table then turns the sparse
// lists into rows that can be compared. The brute-force and worker tests share ArmScene, whose
// seeded jitter gives the same mesh each time it is built. TieRules skips Run: it writes the
// weighter's bones, position and closest fields itself and calls ClosestBone directly.
Transform Pivot(double x, double y, double z, double turnZ = 0) {
  Transform t;
  t.RotFromAnglesXYZ(Vector(0, 0, turnZ));
  // Row 3 is the translation, because points are row vectors here: the reference script places
  // them as p @ M[:3] + M[3].
  t.SetRow(3, Vector(x, y, z));
  return t;
}

// Every joint's weight of every vertex, joint-major.
std::vector<std::vector<float>> Table(const SceneDoc& doc, const std::vector<int32_t>& joints, int32_t nv) {
  // Vertices a joint does not list keep the 0 set here, so absent entries compare as weight 0.
  // Rows are indexed by e.vertex directly, which needs listed vertices below nv.
  std::vector<std::vector<float>> t(joints.size(), std::vector<float>(static_cast<size_t>(nv), 0.0f));
  for (size_t j = 0; j < joints.size(); ++j)
    for (const GeoHListedWeight& e : ListedGeoHWeights(doc, joints[j], nv)) t[j][static_cast<size_t>(e.vertex)] = e.weight;
  return t;
}

// A jittered grid in two patches whose shared column is duplicated
// (coincident vertices), driven by a tree of four joints and a child with a
// mesh of its own.
struct ArmScene {
  meshtest::MeshScene s;
  int32_t mesh = -1, root = -1, a = -1, a1 = -1, b = -1, c = -1, other = -1;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  ArmScene() {
    // The fixed seed matters beyond repeatability: the worker test builds a new ArmScene for each
    // pool size and expects identical tables.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jit(-0.2, 0.2);
    const int N = 9;
    auto at = [&](int i, int j) { return Vector(i * 0.7 - 2.0 + jit(rng), j * 0.7 - 1.5 + jit(rng), 0.3 * jit(rng)); };
    // Left patch columns 0..4, right patch columns 4..8 (column 4 repeated).
    std::vector<std::vector<Vector>> grid(N, std::vector<Vector>(N));
    // Each position is drawn once and then copied by both patches, so the two copies of column 4
    // are bit for bit equal. Drawing again per patch would leave them apart, and np.unique in the
    // reference would no longer merge them.
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) grid[i][j] = at(i, j);
    auto patch = [&](int i0, int i1) {
      // base is the vertex count before this patch, so no face crosses the seam by index. With w =
      // 5 and nine rows the left patch fills 0..44 and the right one starts at 45; only the
      // coincident positions connect them.
      const int base = static_cast<int>(v.size()), w = i1 - i0 + 1;
      for (int j = 0; j < N; ++j)
        for (int i = i0; i <= i1; ++i) v.push_back(grid[i][j]);
      for (int j = 0; j + 1 < N; ++j)
        for (int i = 0; i + 1 < w; ++i) {
          // For the first cell of the left patch p, q, r, t are 0, 1, 5, 6, giving faces (0,1,6)
          // and (0,6,5). The diagonal p-t is an edge, so those corners are one ring apart, while q
          // and r are two.
          const int p = base + j * w + i, q = p + 1, r = p + w, t = r + 1;
          f.push_back(MeshFace{7, {p, q, t}});
          f.push_back(MeshFace{7, {p, t, r}});
        }
    };
    patch(0, 4);
    patch(4, 8);
    mesh = s.AddMesh(v, f);
    other = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}}, "Other");
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      a1 = CreateGeoHObj(s.doc, 0, 0, a, -1, false);
      b = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      c = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      // Pivots are relative to the parent joint: a1's place is its pivot carried through a's,
      // including a's turn. The turn is there so that ignoring the parent's rotation would move a1
      // and change the weights.
      SetGeoHPivot(s.doc, a, Pivot(1.5, 0.2, 0.1, 0.6));
      SetGeoHPivot(s.doc, a1, Pivot(1.2, 0.9, -0.1));
      SetGeoHPivot(s.doc, b, Pivot(-0.4, 1.6, 0.2));
      SetGeoHPivot(s.doc, c, Pivot(-1.8, -1.1, 0.0));
      zv::SetMeshParent(s.doc, mesh, root);
      zv::SetMeshParent(s.doc, other, c);
      // With a mesh of its own, c still ends a bone that starts at the root, but it is not
      // descended into. Vertices nearest that bone belong to the root, and c gets no weights.
      AddGeoHMesh(s.doc, c, s.doc.GetLongId(A_MESH, other, MESH_RUID));
      // A non-uniform scale plus a turned and shifted transform make the stored points differ from
      // the placed ones. The scale applies first, then the transform, as the reference does in its
      // x= line.
      zv::SetMeshScale(s.doc, mesh, Vector(1.1, 0.9, 1.0));
      const Transform mt = Pivot(0.1, -0.2, 0.05, 0.1);
      s.doc.SetValue(DT_XFORM, &mt, sizeof mt, A_MESH, mesh, MESH_TRANSFORM);
    });
  }
  int32_t Nv() const { return static_cast<int32_t>(v.size()); }
};

TEST(JAWeighter, ClosestBonesAndRingsMatchABruteForce) {
  if (std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "scipy is missing";
  for (int32_t rings : {0, 1, 3}) {
    // A new scene for each ring count keeps weights from one pass out of the next.
    ArmScene t;
    SceneDoc& d = t.s.doc;
    // Starts at a value other than the expected 0, so the assertion passes only if Run really
    // returned 0.
    int32_t r = 1;
    t.s.Fill([&] { r = JAWeighter(d, t.mesh, rings).Run(); });
    ASSERT_EQ(r, 0);
    // The peer: the tree's origins from the pivots (row vectors), every
    // bone's distance, the smallest by (distance, deeper, not an end, order),
    // and the rings as unweighted shortest paths between unique positions.
    std::ostringstream py;
    // Seventeen significant digits carry a double through text unchanged, so numpy works on the
    // same positions and coincident vertices still compare equal.
    py.precision(17);
    py << "import numpy as np\nfrom scipy.sparse import csr_matrix\nfrom scipy.sparse.csgraph import dijkstra\n";
    auto rows = [&](const Transform& x) {
      py << "np.array([";
      for (int i = 0; i < 4; ++i) py << "[" << x.m[i][0] << "," << x.m[i][1] << "," << x.m[i][2] << "],";
      py << "])";
    };
    py << "P={}\n";
    // The root is left out because the script places it at the identity; its pivot is not set in
    // ArmScene.
    const int32_t objs[] = {t.a, t.a1, t.b, t.c};
    for (int32_t o : objs) {
      py << "P[" << o << "]=";
      rows(GetGeoHPivot(d, o));
      py << "\n";
    }
    py << "kids={" << t.root << ":[" << t.a << "," << t.b << "," << t.c << "]," << t.a << ":[" << t.a1 << "]," << t.a1
       << ":[]," << t.b << ":[]}\nowns_mesh={" << t.c << "}\n";
    // A joint owns one segment to each child, and a joint without children owns a single point.
    // The walk yields root-a, a-a1, the point a1, root-b, the point b, root-c, in that order, and
    // this order is the last tie-break.
    py << "def place(p, parent): return np.vstack([p[:3] @ parent[:3], p[3] @ parent[:3] + parent[3]])\n"
          "joints=[]; bones=[]\n"
          "def visit(o, pl, depth):\n"
          "  j=len(joints); joints.append(o)\n"
          "  if not kids.get(o): bones.append((j, depth, pl[3], pl[3], True)); return\n"
          "  for k in kids[o]:\n"
          "    at=place(P[k], pl); bones.append((j, depth, pl[3], at[3], False))\n"
          "    if k not in owns_mesh: visit(k, at, depth+1)\n"
          "visit(" << t.root << ", np.vstack([np.eye(3), np.zeros(3)]), 0)\n";
    py << "v=np.array([";
    for (const Vector& p : t.v) py << "[" << p.x << "," << p.y << "," << p.z << "],";
    py << "])\nf=np.array([";
    for (const MeshFace& q : t.f) py << "[" << q.v[0] << "," << q.v[1] << "," << q.v[2] << "],";
    py << "])\nM=";
    Transform mt;
    d.GetValue(DT_XFORM, &mt, sizeof mt, A_MESH, t.mesh, MESH_TRANSFORM);
    rows(mt);
    py << "\nx=(v*np.array([1.1,0.9,1.0])) @ M[:3] + M[3]\n";
    py << "N=" << rings << "\n";
    // min(keys) compares distance, then greater depth, then a foot that is not an end, then bone
    // order. For the blend each joint counts once, at its nearest ring. The falloff for N = 3 is
    // 1, 1, 2/3, 1/3, so ring 1 weighs as much as the vertex itself. A vertex whose own joint is
    // at ring 0 and another at ring 3 gets 1/(1 + 1/3) = 0.75 and 0.25.
    py << R"PY(
owner=[]
for p in x:
    keys=[]
    for i,(j,depth,s,e,pt) in enumerate(bones):
        d=e-s; L=np.linalg.norm(d)
        if pt: foot=s; end=False
        else:
            u=d/L if L>0 else d*0; tt=np.dot(p-s,u); end=not (0<tt<L)
            foot=s+u*min(max(tt,0),L)
        keys.append((np.linalg.norm(p-foot), -depth, end, i))
    owner.append(bones[min(keys)[3]][0])
_,cls=np.unique(v,axis=0,return_inverse=True); cls=cls.ravel()
U=cls.max()+1
e=np.vstack([f[:,[0,1]],f[:,[1,2]],f[:,[2,0]]]); e=cls[e]
g=csr_matrix((np.ones(len(e)),(e[:,0],e[:,1])),shape=(U,U))
D=dijkstra(g,directed=False,unweighted=True)
fall=[1.0]+[1-(k-1)/N for k in range(1,N+1)]
rep={}
for i,c in enumerate(cls): rep[c]=i
for i in range(len(v)):
    best={}
    for c in np.nonzero(D[cls[i]]<=N)[0]:
        j=owner[rep[c]]; best[j]=min(best.get(j,99),int(D[cls[i],c]))
    s=sum(fall[k] for k in best.values())
    print(" ".join("%.9g"%(fall[best[j]]/s if j in best else 0) for j in range(len(joints))))
)PY";
    int status = 0;
    std::istringstream ref(RunPythonWith("/usr/bin/python3", py.str(), "", &status));
    ASSERT_EQ(status, 0);
    const std::vector<int32_t> joints = {t.root, t.a, t.a1, t.b};  // depth first; c has its own mesh
    const auto got = Table(d, joints, t.Nv());
    int32_t blended = 0;
    // The script prints a row per vertex and a column per joint in visit order, so the loops must
    // nest this way and joints must keep that order.
    for (int32_t i = 0; i < t.Nv(); ++i) {
      double sum = 0;
      int32_t owners = 0;
      for (size_t j = 0; j < joints.size(); ++j) {
        double want = 0;
        ASSERT_TRUE(ref >> want);
        EXPECT_NEAR(got[j][static_cast<size_t>(i)], want, 1e-6) << "rings " << rings << " vertex " << i << " joint " << j;
        sum += got[j][static_cast<size_t>(i)];
        owners += got[j][static_cast<size_t>(i)] > 0;
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
      blended += owners > 1;
    }
    // With no rings a vertex has just its owner, so a blend there is an error; with rings, the
    // absence of one would mean the blend was never exercised.
    EXPECT_EQ(blended > 0, rings > 0) << "rings " << rings;
    EXPECT_EQ(GeoHVertexCount(d, t.c), 0) << "a child with its own mesh takes none of these";
    for (size_t j = 0; j < joints.size(); ++j) EXPECT_TRUE(IsGeoHMeshValid(d, joints[j], t.mesh));
  }
}

TEST(JAWeighter, TieRules) {
  meshtest::MeshScene s;
  // One vertex and no faces are enough, since the loop below replaces the bones and the position
  // by hand.
  const int32_t mesh = s.AddMesh({{0, 0, 0}}, {});
  JAWeighter w(s.doc, mesh, 0);
  auto seg = [](int32_t joint, int32_t depth, Vector a, Vector b) {
    JAWeighter::Bone x;
    x.joint = joint, x.depth = depth, x.start = a, x.end = b;
    const Vector d = b - a;
    x.length = std::sqrt(Dot(d, d));
    // A zero-length segment keeps a default direction instead of dividing by zero. It is still not
    // a point bone, and the last case depends on that difference.
    x.direction = x.length > 0 ? d * (1.0 / x.length) : Vector();
    return x;
  };
  auto point = [](int32_t joint, int32_t depth, Vector a) {
    JAWeighter::Bone x;
    x.joint = joint, x.depth = depth, x.start = a, x.end = a, x.point = 1;
    return x;
  };
  struct Case {
    const char* what;
    std::vector<JAWeighter::Bone> bones;
    Vector p;
    int32_t want;  // bone
  };
  // The vertex is 1 away from each bone below.
  const Vector p(0, 0, 0);
  // Most rules appear in both orders, so that a later bone must both win when it ranks higher and
  // fail when it does not. In "deeper wins a tie" both feet are at distance 1 and the deeper
  // bone's foot is an end, yet it wins: depth is compared before the kind of foot.
  const std::vector<Case> cases = {
      {"nearer wins", {seg(0, 3, {2, 0, 0}, {2, 1, 0}), seg(1, 0, {1, -1, 0}, {1, 1, 0})}, p, 1},
      {"deeper wins a tie", {seg(0, 0, {1, -1, 0}, {1, 1, 0}), seg(1, 1, {-1, 0, 0}, {-2, 0, 0})}, p, 1},
      {"shallower does not replace", {seg(0, 1, {1, -1, 0}, {1, 1, 0}), seg(1, 0, {-1, -1, 0}, {-1, 1, 0})}, p, 0},
      {"an interior foot beats an end", {seg(0, 0, {1, 0, 0}, {2, 0, 0}), seg(1, 0, {-1, -1, 0}, {-1, 1, 0})}, p, 1},
      {"a point beats an end", {seg(0, 0, {0, 1, 0}, {0, 2, 0}), point(1, 0, {0, 0, 1})}, p, 1},
      {"an end never replaces a point", {point(0, 0, {0, 0, 1}), seg(1, 0, {0, 1, 0}, {0, 2, 0})}, p, 0},
      {"an end does not replace an interior foot", {seg(0, 0, {1, -1, 0}, {1, 1, 0}), seg(1, 0, {0, 1, 0}, {0, 3, 0})}, p, 0},
      {"two ends: the first", {seg(0, 0, {1, 0, 0}, {2, 0, 0}), seg(1, 0, {0, -1, 0}, {0, -3, 0})}, p, 0},
      {"a point and an interior foot: the first", {point(0, 0, {0, 0, -1}), seg(1, 0, {1, -1, 0}, {1, 1, 0})}, p, 0},
      {"a foot at the segment's start is an end", {seg(0, 0, {0, 1, 0}, {0, 1, 5}), point(1, 0, {1, 0, 0})}, p, 1},
      {"a zero-length segment is an end", {seg(0, 0, {0, 1, 0}, {0, 1, 0}), seg(1, 0, {1, -1, 0}, {1, 1, 0})}, p, 1},
  };
  for (const Case& c : cases) {
    w.bones = c.bones;
    w.position = {c.p};
    // Back to no bone, so a result cannot carry over from the previous case.
    w.closest.assign(1, -1);
    w.ClosestBone(0, 0);
    EXPECT_EQ(w.closest[0], c.want) << c.what;
  }
}

// A strip of quads along x: the root's segment to its child at x = 5 draws
// every vertex but the last column, which the child's point bone (deeper, at
// the same distance as the segment's end) takes.
TEST(JAWeighter, RingsZeroAndOneOnAStrip) {
  meshtest::MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int i = 0; i <= 5; ++i) v.emplace_back(i, -0.1, 0), v.emplace_back(i, 0.1, 0);
  for (int i = 0; i < 5; ++i) {
    // Column i holds vertices 2i and 2i + 1, so a and b are on one column and c and d on the next.
    // Every edge spans at most one column, which makes ring 1 the adjacent columns.
    const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
    f.push_back(MeshFace{7, {a, c, d}});
    f.push_back(MeshFace{7, {a, d, b}});
  }
  const int32_t mesh = s.AddMesh(v, f);
  int32_t root = -1, kid = -1;
  s.Fill([&] {
    root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
    kid = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
    SetGeoHPivot(s.doc, kid, Pivot(5, 0, 0));
    zv::SetMeshParent(s.doc, mesh, root);
  });
  for (int32_t rings : {0, 1}) {
    // The second pass runs on the weights the first one left, so Run has to replace them rather
    // than add to them.
    s.Fill([&] { EXPECT_EQ(JAWeighter(s.doc, mesh, rings).Run(), 0); });
    const auto t = Table(s.doc, {root, kid}, 12);
    for (int32_t i = 0; i < 12; ++i) {
      const int col = i / 2;
      float want = col == 5 ? 1.0f : 0.0f;  // the child's
      // At rings 1 column 4 has its own joint at ring 0 and the child at ring 1. Both have falloff
      // 1, so each gets 1/2; column 5 mirrors it. Column 3 sees only the root's columns and stays
      // at 1. These values are exact in float, hence the plain equality.
      if (rings == 1 && col >= 4) want = 0.5f;  // a neighbour owned by the other joint
      EXPECT_EQ(t[1][static_cast<size_t>(i)], want) << "rings " << rings << " vertex " << i;
      EXPECT_EQ(t[0][static_cast<size_t>(i)], 1.0f - want) << "rings " << rings << " vertex " << i;
    }
  }
  const int32_t lone = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}});
  // Taken after the lone mesh is added, so any difference comes from the failed Run.
  const std::string before = s.Bytes();
  s.Fill([&] { EXPECT_EQ(JAWeighter(s.doc, lone, 2).Run(), -1) << "no parent: its negative index"; });
  EXPECT_EQ(s.Bytes(), before) << "nothing written";
}

TEST(JAWeighter, AnyNumberOfWorkersGivesTheSameWeights) {
  std::vector<std::vector<float>> first;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool;
    // Zero workers leaves the pool null, which stands for the run without a pool; that table
    // becomes the reference for the others. Comparison is exact, so the result may not depend on
    // how the work is split.
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    ArmScene t;
    t.s.Fill([&] { JAWeighter(t.s.doc, t.mesh, 2, pool.get()).Run(); });
    const auto got = Table(t.s.doc, {t.root, t.a, t.a1, t.b}, t.Nv());
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << workers << " workers";
  }
}

}  // namespace

// Mesh deformation by joint weights in the three modes, against the blend
// formula p + w (p M - p) with M = T inverse(P) J P inverse(T) (T the mesh
// transform, P the joint's pivot, J its joint motion), the rest pose, the
// remainder mode's shares, and tables that no longer fit the mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scene/testkit.h"
#include "support/testpaths.h"

namespace {

using meshtest::MeshScene;

// Deforms a small mesh bound to a root, a joint and the joint's child (the tip), and compares the
// result with positions worked out separately. Rig owns the scene and the rest vertices: Weights
// fills one joint's tables, Mode writes the deform mode on the root, Pose stores world transforms
// at kFrame, and Deformed runs DeformGeoHMesh on a copy. Carry builds the expected matrix from the
// same pivots and motions without going through the scene. The constructor stores the rest pose,
// so a test that compares with Carry has to call Pose with the motions first.
constexpr int32_t kFrame = 5;

// Points are row vectors, so a matrix product reads from left to right, innermost space first, and
// row 3 holds the translation.
struct Rig {
  MeshScene s;
  int32_t root = -1, joint = -1, tip = -1, mesh = -1;
  std::vector<Vector> v;
  Transform meshXf, pivot, tipPivot, rootPose, motion, tipMotion;

  explicit Rig(std::vector<Vector> verts = {}) : v(std::move(verts)) {
    std::vector<MeshFace> f;
    // The parameter has been moved from, so only v is used from here on. An empty list becomes six
    // vertices on a slanted line, e.g. vertex 2 at (1, 1.5, -0.6); the tests with literal weight
    // lists count on six.
    if (v.empty())
      for (int i = 0; i < 6; ++i) v.push_back(Vector(0.5 * i, 1.0 + 0.25 * i, -0.3 * i));
    mesh = s.AddMesh(v, f);
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      joint = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      tip = CreateGeoHObj(s.doc, 0, 0, joint, -1, false);
      // With the mesh under the root, the root's pose moves mesh and joints alike and cancels out,
      // which is why Carry has no rootPose in it.
      zv::SetMeshParent(s.doc, mesh, root);
    });
    meshXf = meshtest::MakeXf(Vector(0.1, -0.2, 0.05), Vector(0.3, 0.1, -0.2));
    pivot = meshtest::MakeXf(Vector(0.2, 0.1, -0.3), Vector(1, 0.5, 0.25));
    tipPivot = meshtest::MakeXf(Vector(-0.1, 0.3, 0.2), Vector(0.5, -0.5, 1));
    rootPose = meshtest::MakeXf(Vector(0.3, 0.2, 0.1), Vector(4, 5, 6));
    motion.RotFromAnglesYXZ(Vector(0.4, -0.3, 0.7));
    motion.SetRow(3, Vector(0.2, -0.1, 0.3));
    tipMotion.RotFromAnglesYXZ(Vector(-0.2, 0.5, 0.1));
    s.Fill([&] {
      zv::SetMeshTrans(s.doc, mesh, meshXf);
      SetGeoHPivot(s.doc, joint, pivot);
      SetGeoHPivot(s.doc, tip, tipPivot);
    });
    Pose(Transform(), Transform());
  }
  void Pose(const Transform& j, const Transform& t) {
    // A world transform is the motion, then the pivot, then the parent's world transform. tw
    // builds on jw, so the tip follows the joint even when its own motion is the identity.
    const Transform jw = j * pivot * rootPose, tw = t * tipPivot * jw;
    s.Fill([&] {
      SetObjTransform(s.doc, root, kFrame, KeyedTransform{rootPose, SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, joint, kFrame, KeyedTransform{jw, SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, tip, kFrame, KeyedTransform{tw, SAMPLE_KEY, 0}, 0);
    });
  }
  void Weights(int32_t o, const std::vector<float>& w) {
    std::vector<uint8_t> mask(v.size());
    // A zero weight clears the mask, so that vertex is left out of the joint's table instead of
    // being listed with 0. w needs at least as many entries as v.
    for (size_t i = 0; i < v.size(); ++i) mask[i] = w[i] != 0;
    s.Fill([&] { InitGeoHWeights(s.doc, o, mesh, mask.data(), w.data()); });
  }
  void Mode(int32_t m) {
    s.Fill([&] { s.doc.SetInt(m, A_OBJECT, root, OBJ_GEOHDEFORM); });
  }
  std::vector<Vector> Deformed() {
    // The deformation works in place, so it gets a copy and v stays at rest for the comparisons.
    // Success is expected even where a table is ignored, as in the last test.
    std::vector<Vector> p = v;
    EXPECT_TRUE(DeformGeoHMesh(s.doc, mesh, kFrame, p.data(), static_cast<int32_t>(p.size())));
    return p;
  }
  // The carrying matrix of the joint (and, with tip, of the tip) in mesh coordinates.
  Transform Carry(bool withTip) const {
    const Transform inv = Transform::Inverse(meshXf);
    Transform m = meshXf * Transform::Inverse(pivot) * motion * pivot * inv;
    if (withTip) {
      // rest takes tip space to mesh space without motion and now does the same when posed, so
      // inverse(rest) * now moves a rest point along with the tip. With tipMotion at identity this
      // reduces to the joint's own matrix.
      const Transform rest = tipPivot * pivot * inv;
      const Transform now = tipMotion * tipPivot * motion * pivot * inv;
      m = Transform::Inverse(rest) * now;
    }
    return m;
  }
};

double Dist(const Vector& a, const Vector& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST(GeoHDeform, RestPoseLeavesEveryVertexInEveryMode) {
  Rig r;
  r.Weights(r.joint, {1, 0.5, 0.25, 0, 1, 0.75});
  // Vertex 2 gets 0.25 + 1, more than 1 in total. At rest the carrying matrices are the identity,
  // so no way of sharing out the weights may shift a vertex.
  r.Weights(r.tip, {0, 0.5, 1, 0, 0, 0.25});
  for (int32_t mode : {0, 1, 2}) {
    r.Mode(mode);
    const std::vector<Vector> p = r.Deformed();
    for (size_t i = 0; i < p.size(); ++i) EXPECT_LT(Dist(p[i], r.v[i]), 1e-12) << mode << " " << i;
  }
}

TEST(GeoHDeform, OneJointFollowsTheBlendFormulaInEveryMode) {
  Rig r;
  // The part of a weight missing to 1 holds the vertex at its rest place: vertex 2 with 0.25 goes
  // a quarter of the way and is not scaled up to a full weight, not even in mode 2.
  const std::vector<float> w = {1, 0.5, 0.25, 0, 1, 0.75};
  r.Weights(r.joint, w);
  r.Pose(r.motion, Transform());
  const Transform m = r.Carry(false);
  for (int32_t mode : {0, 1, 2}) {
    r.Mode(mode);
    const std::vector<Vector> p = r.Deformed();
    for (size_t i = 0; i < p.size(); ++i) {
      const Vector want = r.v[i] + (r.v[i] * m - r.v[i]) * double(w[i]);
      EXPECT_LT(Dist(p[i], want), 1e-12) << "mode " << mode << " vertex " << i;
    }
  }
  // a vertex listed by no joint stays (vertex 3)
}

TEST(GeoHDeform, RemainderSharesBetweenAJointAndItsChild) {
  Rig r;
  r.Mode(1);
  // vertex 0: tip 1, joint 0.5 -> the tip only; vertex 1: tip 0.4, joint 1 -> 0.4 tip, 0.6 joint
  r.Weights(r.joint, {0.5, 1, 0, 0, 0, 0});
  r.Weights(r.tip, {1, 0.4, 0, 0, 0, 0});
  r.Pose(r.motion, r.tipMotion);
  const Transform mj = r.Carry(false), mt = r.Carry(true);
  const std::vector<Vector> p = r.Deformed();
  EXPECT_LT(Dist(p[0], r.v[0] * mt), 1e-12);
  // As a float 0.4 is off by about 6e-9, far more than the tolerance of 1e-12, so the expected
  // value has to start from the same float.
  const double w = 0.4f;  // stored as a float
  EXPECT_LT(Dist(p[1], r.v[1] * mt * w + r.v[1] * mj * (1 - w)), 1e-12);
  EXPECT_LT(Dist(p[2], r.v[2]), 1e-12);
}

TEST(GeoHDeform, NormalisedAddsEachJointsDisplacement) {
  Rig r;
  r.Mode(2);
  // For the first three vertices the two weights add up to exactly 1, so the rest term in want is
  // zero there. Vertices 3 to 5 have no weights and are not compared.
  const std::vector<float> wj = {0.5, 0.25, 1, 0, 0, 0}, wt = {0.5, 0.75, 0, 0, 0, 0};
  r.Weights(r.joint, wj);
  r.Weights(r.tip, wt);
  r.Pose(r.motion, r.tipMotion);
  const Transform mj = r.Carry(false), mt = r.Carry(true);
  const std::vector<Vector> p = r.Deformed();
  for (size_t i = 0; i < 3; ++i) {
    const Vector want = r.v[i] * mj * double(wj[i]) + r.v[i] * mt * double(wt[i]) +
                        r.v[i] * (1.0 - wj[i] - wt[i]);  // linear blend skinning
    EXPECT_LT(Dist(p[i], want), 1e-12) << i;
  }
}

bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

// A generated arm of 16 rings along x, bent at the joint and the tip in the
// normalised mode, against numpy's linear blend skinning (composed there from
// the same pivots and motions) and Blender's armature modifier.
TEST(GeoHDeform, NormalisedArmMatchesNumpyAndBlender) {
  if (!HaveBlender()) GTEST_SKIP() << "blender (with numpy) is not installed";
  std::vector<Vector> v;
  std::vector<float> wj, wt;
  for (int ring = 0; ring < 16; ++ring) {
    const double a = ring / 15.0;
    for (int k = 0; k < 3; ++k) {
      const double ang = 2.0943951023931953 * k + 0.3 * ring;
      v.push_back(Vector(3 * a, 0.3 * std::cos(ang), 0.3 * std::sin(ang)));
      // The weights add up to 1 only at the last ring; elsewhere the remainder holds the vertex
      // back. Ring 5 has a = 1/3, so the joint gets 2/3 * 2/3 = 4/9, the tip 1/9, and 4/9 stays at
      // rest.
      wj.push_back(static_cast<float>(std::min(1.0, 2 * a) * (1 - a)));
      wt.push_back(static_cast<float>(a * a));
    }
  }
  Rig r(v);
  r.Mode(2);
  r.Weights(r.joint, wj);
  r.Weights(r.tip, wt);
  r.Pose(r.motion, r.tipMotion);
  const std::vector<Vector> p = r.Deformed();

  const std::string dir = ::testing::TempDir(), in = dir + "zv_skin_in.json", out = dir + "zv_skin_out.txt";
  {
    // The stream lives in its own block so that the file is flushed and closed before Blender
    // opens it.
    std::ofstream j(in);
    char b[96];
    j << "{\"v\":[";
    for (size_t i = 0; i < v.size(); ++i) {
      // 17 significant digits bring a double back exactly; with fewer, the reference would start
      // from other points and miss the tight numpy tolerance.
      std::snprintf(b, sizeof b, "%s[%.17g,%.17g,%.17g]", i ? "," : "", v[i].x, v[i].y, v[i].z);
      j << b;
    }
    // Each pass closes the array before it and opens its own, giving
    // "v":[...],"wj":[...],"wt":[...]; the last one is closed together with the matrices below.
    for (const auto& [name, w] : {std::pair{"wj", &wj}, std::pair{"wt", &wt}}) {
      j << "],\"" << name << "\":[";
      for (size_t i = 0; i < w->size(); ++i) {
        std::snprintf(b, sizeof b, "%s%.17g", i ? "," : "", double((*w)[i]));
        j << b;
      }
    }
    j << "],\"mesh\":" << XfRowsJson(r.meshXf) << ",\"pivot\":" << XfRowsJson(r.pivot) << ",\"tipPivot\":" << XfRowsJson(r.tipPivot)
      << ",\"motion\":" << XfRowsJson(r.motion) << ",\"tipMotion\":" << XfRowsJson(r.tipMotion) << "}";
  }
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/tests/geoh/skin_ref.py' -- '" + in + "' '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<Vector> np, bl;
  std::ifstream f(out);
  std::string line;
  // A line holds a tag and three coordinates: "n" goes to the numpy list, any other tag to
  // Blender's. Within a tag the lines have to follow vertex order, since the results are compared
  // by index.
  while (std::getline(f, line)) {
    std::istringstream t(line);
    std::string tag;
    Vector q;
    t >> tag >> q.x >> q.y >> q.z;
    (tag == "n" ? np : bl).push_back(q);
  }
  ASSERT_EQ(np.size(), v.size());
  ASSERT_EQ(bl.size(), v.size());
  const double size = std::hypot(3.0, 0.6, 0.6);  // the arm's box diagonal
  double worstNp = 0, worstBl = 0, moved = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    worstNp = std::max(worstNp, Dist(p[i], np[i]));
    worstBl = std::max(worstBl, Dist(p[i], bl[i]));
    moved = std::max(moved, Dist(p[i], v[i]));
  }
  EXPECT_LT(worstNp, 1e-12 * size);
  // Blender keeps vertex coordinates in single precision, so its tolerance is far wider than the
  // one for numpy, which computes in doubles.
  EXPECT_LT(worstBl, 1e-5);
  EXPECT_GT(moved, 0.1);  // the pose bends the arm
  RecordProperty("numpy", std::to_string(worstNp));
  RecordProperty("blender", std::to_string(worstBl));
  std::printf("numpy worst %.3g, blender worst %.3g\n", worstNp, worstBl);
  // A failed ASSERT returns before this point and leaves both files in the temporary directory.
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(GeoHDeform, TablesThatNoLongerFitContributeNothing) {
  Rig r;
  r.Weights(r.joint, {1, 1, 1, 1, 1, 1});
  r.Weights(r.tip, {0, 0, 0, 0, 0, 1});
  r.s.Fill([&] { r.s.doc.SetInt(99, A_OBJECT, r.joint, OBJ_GEOHMESHVTX); });  // recorded for another size
  r.Pose(r.motion, r.tipMotion);
  for (int32_t mode : {0, 1, 2}) {
    r.Mode(mode);
    const std::vector<Vector> p = r.Deformed();
    // The tip lists only vertex 5, so vertices 0 to 4 depend on the joint's ignored table alone
    // and must stay at rest.
    for (size_t i = 0; i < 5; ++i) EXPECT_LT(Dist(p[i], r.v[i]), 1e-12) << mode << " " << i;
    EXPECT_GT(Dist(p[5], r.v[5]), 1e-3) << mode;  // the child still moves its vertex
  }
  // an index past the mesh's end in a table is skipped
  r.s.Fill([&] { r.s.doc.SetInt(0, A_OBJECT, r.joint, OBJ_GEOHMESHVTX); });
  // The count matches the six vertices again, so the joint's table is used. The tip's only entry,
  // formerly vertex 5, now names vertex 1000.
  r.s.Fill([&] {
    r.s.doc.SetInt(6, A_OBJECT, r.joint, OBJ_GEOHMESHVTX);
    r.s.doc.SetInt(1000, A_OBJECT, r.tip, OBJ_GEOHVERTS, 0);
  });
  // The positions are dropped; what counts is that the call returns true, checked inside Deformed,
  // with an index far beyond the six points it was given.
  r.Mode(2);
  (void)r.Deformed();
}

}  // namespace

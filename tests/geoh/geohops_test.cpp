// Hierarchy operations over meshes and views: a new object's rows and
// selection, scaling a subtree with its meshes, the mesh an object drives and
// the centre of its part, and the Key button's channel keys.
#include "geoh/geohops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/genkey.h"

namespace {

using meshtest::MeshScene;

// Runs the hierarchy operations on small scenes: each test builds its own scene, edits it inside
// Fill and reads the stored rows back. Objects mostly come from the Create helper, which keys them
// at a chosen frame, so the key indices expected later depend on that frame. The hook class here
// records selection requests; it installs itself for its own lifetime and then puts the earlier
// hook back.
class Selections : public GeoHHooks {
 public:
  // Installing returns the hook that was active until now. The destructor restores it, so nested
  // instances must end in reverse order.
  Selections() { prev_ = SetGeoHHooks(this); }
  ~Selections() override { SetGeoHHooks(prev_); }
  void SelectObject(SceneDoc&, int32_t obj) override { selected.push_back(obj); }
  std::vector<int32_t> selected;

 private:
  GeoHHooks* prev_;
};

// Returns the new object's index, or -1 when creation is refused. The default frame 4 is where the
// first test looks for the initial keys.
int32_t Create(MeshScene& s, int32_t parent, int32_t mesh = -1, bool select = false, int32_t frame = 4) {
  int32_t o = -1;
  s.Fill([&] { o = CreateGeoHObj(s.doc, 0, frame, parent, mesh, select); });
  return o;
}

TEST(GeoHOps, CreateMakesARootOrAListedChild) {
  MeshScene s;
  Selections sel;
  // The camera's world size sets the translation limits of a new object: 25 here gives -25 to 25
  // on x, y and z below.
  s.Fill([&] { s.doc.SetDouble(25.0, A_OBJECT, s.camera, OBJ_WLDSZ); });
  const int32_t root = Create(s, s.camera, -1, true);
  ASSERT_GE(root, 0);
  EXPECT_EQ(sel.selected, std::vector<int32_t>{root});
  EXPECT_EQ(s.doc.GetLongId(A_OBJECT, root, OBJ_PARENTRUID), 0);  // the camera makes a root
  // The camera is still the object's parent in the scene; it is just not recorded as a joint above
  // it.
  EXPECT_EQ(s.doc.GetInt(A_OBJECT, root, OBJ_PARENT), s.camera);
  EXPECT_EQ(s.doc.GetInt(A_OBJECT, root, OBJ_SOLVEMD), SOLVE_GEOHTRACK);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(GetGeoHMin(s.doc, root, c), -25.0);
    EXPECT_EQ(GetGeoHMax(s.doc, root, c), 25.0);
  }
  EXPECT_EQ(GetGeoHMax(s.doc, root, 3), 2.0943951023931953);  // rotation limits keep their defaults
  for (int32_t c = 0; c < 6; ++c) {
    // The result is an index into the channel's keys, so 0 means the first key sits at the
    // creation frame and -1 means there is none. Channel 6 starts without a key.
    EXPECT_EQ(FindGeoHChannelKey(s.doc, root, c, 4), 0) << c;
    EXPECT_EQ(GetGeoHChannel(s.doc, root, c, 4), 0.0);
  }
  EXPECT_EQ(FindGeoHChannelKey(s.doc, root, 6, 4), -1);
  EXPECT_EQ(FindGeoHKeyFrame(s.doc, root, 4), 0);

  const int32_t a = Create(s, root), b = Create(s, root);
  EXPECT_EQ(sel.selected.size(), 1u);  // not asked to select
  EXPECT_EQ(GetGeoHParent(s.doc, a), root);
  std::vector<int64_t> kids;
  for (int32_t i = 0; i < s.doc.GetCount(A_OBJECT, root, OBJ_CHILDREN); ++i)
    kids.push_back(s.doc.GetLongId(A_OBJECT, root, OBJ_CHILDREN, i));
  std::vector<int64_t> want = {GetObjRuid(s.doc, a), GetObjRuid(s.doc, b)};
  // The children list is expected in ascending id order, not in order of creation, so the expected
  // ids are sorted first.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kids, want);
  EXPECT_EQ(Create(s, -1, -1, false, 0) >= 0, true);
  // Starts at 0, so the -1 checked below must come from the call.
  int32_t none = 0;
  s.Fill([&] { none = CreateGeoHObj(s.doc, 7, 0, -1, -1, false); });
  EXPECT_EQ(none, -1);  // no such shot, no camera
}

TEST(GeoHOps, CreateRecordsTheMesh) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t m = s.AddMesh(v, f);
  const int32_t o = Create(s, -1, m);
  // The object stores the mesh's persistent id together with its vertex and face counts, not the
  // mesh's index.
  EXPECT_EQ(s.doc.GetLongId(A_OBJECT, o, OBJ_GEOHMESH), s.doc.GetLongId(A_MESH, m, MESH_RUID));
  EXPECT_EQ(s.doc.GetInt(A_OBJECT, o, OBJ_GEOHMESHVTX), static_cast<int32_t>(v.size()));
  EXPECT_EQ(s.doc.GetInt(A_OBJECT, o, OBJ_GEOHMESHFACE), static_cast<int32_t>(f.size()));
}

TEST(GeoHOps, ScalingBy2DoublesTheSubtree) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t root = Create(s, -1), kid = Create(s, root), grandkid = Create(s, kid);
  std::vector<int32_t> meshes;
  // The middle object gets no mesh, so the scaling has to pass through it to reach the mesh on the
  // grandchild.
  for (int32_t o : {root, grandkid}) {
    const int32_t m = s.AddMesh(v, f);
    s.Fill([&] {
      zv::SetMeshParent(s.doc, m, o);
      Transform t = meshtest::MakeXf(Vector(0.1, 0.2, 0.3), Vector(1, -2, 3));
      zv::SetMeshTrans(s.doc, m, t);
      zv::SetMeshScale(s.doc, m, Vector(1, 2, 3));
    });
    meshes.push_back(m);
  }
  s.Fill([&] {
    for (int32_t o : {root, kid, grandkid}) {
      // The object's own index serves as the pivot's x, so each object has a different expected
      // value, 2 * o.
      SetGeoHPivot(s.doc, o, meshtest::MakeXf(Vector(0.3, -0.2, 0.1), Vector(o, 2, -1)));
      KeyGeoHChannel(s.doc, o, 0, 9, 1.5);
      KeyGeoHChannel(s.doc, o, 2, 9, -4.0);
      KeyGeoHChannel(s.doc, o, 4, 9, 0.7);
    }
    // Set after the loop, because a locked object would already refuse the pivot given to it
    // there.
    s.doc.SetInt(1, A_OBJECT, kid, OBJ_GEOHLOCK);  // its pivot is refused, its keys still scale
  });
  const Transform kidPivot = GetGeoHPivot(s.doc, kid);
  const double limit = GetGeoHMax(s.doc, root, 0);
  s.Fill([&] { ScaleGeoH(s.doc, root, 2.0); });
  for (int32_t o : {root, grandkid}) {
    const Vector p = GetGeoHPivot(s.doc, o).Origin();
    EXPECT_DOUBLE_EQ(p.x, 2.0 * o);
    EXPECT_DOUBLE_EQ(p.y, 4.0);
    EXPECT_DOUBLE_EQ(p.z, -2.0);
  }
  EXPECT_EQ(GetGeoHPivot(s.doc, kid), kidPivot);
  // One refused pivot gives one complaint, and the grandchild below the locked object is still
  // scaled.
  EXPECT_EQ(s.hooks.complaints, 1);
  for (int32_t o : {root, kid, grandkid}) {
    // Translation keys double, 1.5 to 3 and -4 to -8, while the angle on channel 4 has no length
    // to scale.
    EXPECT_EQ(GetGeoHChannel(s.doc, o, 0, 9), 3.0);
    EXPECT_EQ(GetGeoHChannel(s.doc, o, 2, 9), -8.0);
    EXPECT_EQ(GetGeoHChannel(s.doc, o, 4, 9), 0.7);  // rotation unchanged
    EXPECT_EQ(GetGeoHMax(s.doc, o, 0), limit);  // the limits keep their values
  }
  for (int32_t m : meshes) {
    const Vector o = zv::GetMeshTrans(s.doc, m).Origin();
    EXPECT_DOUBLE_EQ(o.x, 2.0);
    EXPECT_DOUBLE_EQ(o.y, -4.0);
    EXPECT_DOUBLE_EQ(o.z, 6.0);
    const Vector sc = zv::GetMeshScale(s.doc, m);
    // The mesh's own scale doubles per axis, (1, 2, 3) to (2, 4, 6), as does its translation.
    EXPECT_DOUBLE_EQ(sc.x, 2.0);
    EXPECT_DOUBLE_EQ(sc.y, 4.0);
    EXPECT_DOUBLE_EQ(sc.z, 6.0);
  }
}

TEST(GeoHOps, TheDrivenMeshAndItsCentre) {
  MeshScene s;
  std::vector<Vector> v = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0, 8}};
  std::vector<MeshFace> f = {{0, {0, 1, 2}}, {0, {0, 1, 3}}};
  const int32_t root = Create(s, -1), kid = Create(s, root);
  EXPECT_EQ(GetGeoHMesh(s.doc, kid), -1);
  // Without a mesh the centre falls back to the origin.
  EXPECT_EQ(GeoHCenterOfGravity(s.doc, kid, 0).x, 0.0);
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] { zv::SetMeshParent(s.doc, m, root); });
  EXPECT_EQ(GetGeoHMesh(s.doc, kid), m);  // from the nearest ancestor
  // the whole mesh for the mesh's own parent
  Vector c = GeoHCenterOfGravity(s.doc, root, 0);
  // The plain mean of the four vertices, not weighted by faces: 2/4, 4/4 and 8/4.
  EXPECT_NEAR(c.x, 0.5, 1e-12);
  EXPECT_NEAR(c.y, 1.0, 1e-12);
  EXPECT_NEAR(c.z, 2.0, 1e-12);
  const uint8_t mask[4] = {0, 1, 1, 0};
  const float w[4] = {0, 1, 3, 0};
  s.Fill([&] { InitGeoHWeights(s.doc, kid, m, mask, w); });
  c = GeoHCenterOfGravity(s.doc, kid, 0);  // (2,0,0)*1 + (0,4,0)*3 over 4
  EXPECT_NEAR(c.x, 0.5, 1e-6);
  EXPECT_NEAR(c.y, 3.0, 1e-6);
  EXPECT_NEAR(c.z, 0.0, 1e-6);
}

TEST(GeoHOps, KeyButtonKeysUnlockedChannelsFromThePaths) {
  MeshScene s;
  const int32_t root = Create(s, -1, -1, false, 0), kid = Create(s, root, -1, false, 0);
  // Neither pose is rotated, so the child's joint is a plain difference: x is 4 - 1 = 3.
  s.SetPose(root, 6, Vector(1, 2, 3), Vector(0, 0, 0));
  s.SetPose(kid, 6, Vector(4, 2, 3), Vector(0, 0, 0));
  s.Fill([&] {
    for (int32_t c = 0; c < 6; ++c) {
      SetGeoHChannelLocked(s.doc, root, c, 0, c != 1);  // only y free on the root
      SetGeoHChannelLocked(s.doc, kid, c, 0, c != 0);   // only x free on the child
    }
    // The root's x is locked, so this key at frame 6 must survive both the keying and the later
    // removal.
    KeyGeoHChannel(s.doc, root, 0, 6, 9.0);  // a lock value
  });
  // The first flag sets or removes the keys, the second carries the operation down to the
  // children.
  s.Fill([&] { EXPECT_TRUE(SetGeoHKeys(s.doc, root, 6, true, true)); });
  // Index 1, because creating the objects at frame 0 already made key frame 0.
  EXPECT_EQ(FindGeoHKeyFrame(s.doc, root, 6), 1);
  EXPECT_EQ(FindGeoHKeyFrame(s.doc, kid, 6), 1);
  EXPECT_NEAR(GetGeoHChannel(s.doc, root, 1, 6), 2.0, 1e-12);   // the root's joint is its pose
  EXPECT_EQ(GetGeoHChannel(s.doc, root, 0, 6), 9.0);             // locked: kept
  EXPECT_NEAR(GetGeoHChannel(s.doc, kid, 0, 6), 3.0, 1e-12);    // relative to the root
  // The child's y is locked and had no key at this frame, so none is added.
  EXPECT_EQ(FindGeoHChannelKey(s.doc, kid, 1, 6), -1);
  s.Fill([&] { EXPECT_TRUE(SetGeoHKeys(s.doc, root, 6, false, false)); });
  EXPECT_EQ(FindGeoHKeyFrame(s.doc, root, 6), -1);
  EXPECT_EQ(FindGeoHChannelKey(s.doc, root, 1, 6), -1);
  // Index 1 follows the key made at frame 0; the free y channel lost its key at this frame while
  // this one remains.
  EXPECT_EQ(FindGeoHChannelKey(s.doc, root, 0, 6), 1);  // the lock value stays
  EXPECT_EQ(FindGeoHKeyFrame(s.doc, kid, 6), 1);         // not recursed
  s.Fill([&] { s.doc.SetInt(1, A_OBJECT, root, OBJ_GEOHLOCK); });
  s.Fill([&] { EXPECT_FALSE(SetGeoHKeys(s.doc, root, 6, false, true)); });
  EXPECT_EQ(FindGeoHKeyFrame(s.doc, kid, 6), 1);  // nothing below the locked object either
}

}  // namespace

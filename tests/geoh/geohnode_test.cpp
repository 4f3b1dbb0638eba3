// The joint tree: construction from the scene (meshes, trackers, cycles),
// kinematics between working values and poses, channels of a frame, fixed
// channels and the hierarchy queries.
#include "geoh/geohnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geoh/geohops.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

using meshtest::MeshScene;

// Builds small joint trees in a scene and checks what GeoHNode derives from them: which mesh a
// joint uses, its world pose, its channels and its tracker samples. In the main round trip,
// working values become world transforms through PoseFromChannels, are stored in the scene as
// keys, and come back through ReadPose. Other tests set up a single node for a frame and read its
// public fields, which the next set-up call overwrites, so the order of the calls matters. Scene
// changes run inside Fill; a parent of -1 makes a root.
int32_t Joint(MeshScene& s, int32_t parent) {
  int32_t o = -1;
  s.Fill([&] { o = CreateGeoHObj(s.doc, 0, 0, parent, -1, false); });
  return o;
}

// Largest absolute difference over the three columns of all four rows, so the translation in row 3
// counts as much as the rotation.
double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
  return d;
}

TEST(GeoHNode, KinematicsRoundTripOnRandomTrees) {
  MeshScene s;
  std::mt19937 rng(11);
  // Angles stay within 1.4, short of a quarter turn (about 1.571). Beyond that another set of
  // three angles can give the same rotation, and the values read back could differ from those put
  // in.
  std::uniform_real_distribution<double> ang(-1.4, 1.4), pos(-5, 5);
  for (int trial = 0; trial < 10; ++trial) {
    // The root r has the children a and c, and b hangs under a, so both a chain and a branch are
    // covered.
    const int32_t r = Joint(s, -1), a = Joint(s, r), b = Joint(s, a), c = Joint(s, r);
    s.Fill([&] {
      for (int32_t o : {r, a, b, c}) {
        Transform p;
        p.RotFromAnglesYXZ(Vector(ang(rng), ang(rng), ang(rng)));
        p.SetRow(3, Vector(pos(rng), pos(rng), pos(rng)));
        SetGeoHPivot(s.doc, o, p);
      }
    });
    std::unique_ptr<GeoHNode> root;
    // The call starts from b, which lies deepest, but root receives the whole tree from the top
    // down; the returned pointer is b's own node.
    ASSERT_NE(BuildGeoHierarchy(s.doc, b, root), nullptr);
    ASSERT_EQ(root->object, r);
    // These are plain pointers into the tree that root owns, valid only as long as root is kept.
    // Parents come before their children.
    std::vector<GeoHNode*> nodes = {root.get(), root->FindNode(a), root->FindNode(b), root->FindNode(c)};
    std::vector<std::array<double, 6>> want;
    for (GeoHNode* n : nodes) {
      ASSERT_NE(n, nullptr);
      std::array<double, 6> w;
      // working[0] to working[2] hold the position and working[3] to working[5] the angles.
      for (int k = 0; k < 6; ++k) w[k] = n->working[k] = k < 3 ? pos(rng) : ang(rng);
      want.push_back(w);
    }
    root->PoseFromChannels(true);
    for (GeoHNode* n : nodes) {
      const Transform expect = n->local * n->pivot * (n->parent ? n->parent->world : Transform());
      EXPECT_LT(MaxDiff(n->world, expect), 1e-12);
      s.Fill([&] { SetObjTransform(s.doc, n->object, 3, KeyedTransform{n->world, SAMPLE_KEY, 0}, 0); });
      // Overwriting the working values with 99, outside both ranges, makes sure the later
      // comparison sees what ReadPose computed and not what was left over.
      for (double& w : n->working) w = 99;
    }
    root->ReadPose(3, true);
    for (size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i]->poseInvalid, 0);
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(nodes[i]->working[k], want[i][k], 1e-11) << trial << " " << i << " " << k;
    }
  }
}

TEST(GeoHNode, MeshesTrackersAndCycles) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t root = Joint(s, -1), kid = Joint(s, root), two = Joint(s, root);
  const int32_t m = s.AddMesh(v, f), m1 = s.AddMesh(v, f), m2 = s.AddMesh(v, f);
  s.Fill([&] {
    zv::SetMeshParent(s.doc, m, root);
    zv::SetMeshScale(s.doc, m, Vector(2, 3, 4));
    zv::SetMeshParent(s.doc, m1, two);
    zv::SetMeshParent(s.doc, m2, two);
    // two's tables were made for another mesh of another size
    const uint8_t mask[1] = {1};
    InitGeoHWeights(s.doc, two, m, mask, nullptr);
    SetGeoHMesh(s.doc, two, -1);
  });
  std::unique_ptr<GeoHNode> top;
  GeoHNode* k = BuildGeoHierarchy(s.doc, kid, top);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(top->mesh, m);
  EXPECT_EQ(top->inheritsMesh, 0);
  // The kid has no mesh of its own and takes the root's, along with its scale: y is 3 as set on m.
  EXPECT_EQ(k->mesh, m);  // inherited
  EXPECT_EQ(k->inheritsMesh, 1);
  EXPECT_EQ(k->meshScale.y, 3.0);
  EXPECT_EQ(k->meshTransform, Transform());
  EXPECT_TRUE(top->IsSkinning());
  EXPECT_TRUE(k->IsSkinning());
  GeoHNode* t = top->FindNode(two);
  ASSERT_NE(t, nullptr);
  const int32_t first = std::min(m1, m2) == m1 && s.doc.GetLongId(A_MESH, m1, MESH_RUID) < s.doc.GetLongId(A_MESH, m2, MESH_RUID) ? m1 : m2;
  EXPECT_EQ(t->mesh, first);  // neither fits: the first listed
  EXPECT_FALSE(t->IsSkinning());

  // a cycle: root listed as kid's child; the tree leaves it out
  s.Fill([&] { AddGeoHChild(s.doc, kid, root); });
  // k and t belong to the tree built before and are not used after this call.
  BuildGeoHierarchy(s.doc, kid, top);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->FindNode(kid)->children.empty());

  // a root without a mesh
  const int32_t lone = Joint(s, -1);
  std::unique_ptr<GeoHNode> l;
  BuildGeoHierarchy(s.doc, lone, l);
  EXPECT_EQ(l->mesh, -1);
  EXPECT_EQ(l->meshScale.x, 1.0);
  EXPECT_FALSE(l->IsSkinning());
  EXPECT_TRUE(IsGeoHObj(s.doc, lone));
  // The object comes first and the supposed ancestor second. An object is not its own ancestor,
  // even with root now listed among kid's children, and -1 is nobody's.
  EXPECT_TRUE(IsGeoHAncestor(s.doc, kid, root));
  EXPECT_FALSE(IsGeoHAncestor(s.doc, root, root));
  EXPECT_FALSE(IsGeoHAncestor(s.doc, root, -1));
}

TEST(GeoHNode, ChannelsOfAFrameAndFixedChannels) {
  MeshScene s;
  const int32_t o = Joint(s, -1);
  s.Fill([&] {
    // Channels 1 and 6 are the only ones freed here; the others stay fixed and take their keyed
    // values.
    SetGeoHChannelLocked(s.doc, o, 1, 0, false);
    SetGeoHChannelLocked(s.doc, o, 6, 0, false);
    KeyGeoHChannel(s.doc, o, 0, 5, 1e9);  // clamped to the maximum
    KeyGeoHChannel(s.doc, o, 6, 5, 42.0);
  });
  GeoHNode n(s.doc, o, nullptr);
  EXPECT_EQ(n.SetupChannels(5), -1);
  // One bit per free channel: 2 + 64 = 66.
  EXPECT_EQ(n.freeMask, (1 << 1) | (1 << 6));
  EXPECT_EQ(n.channelValue[0], n.channelMax[0]);
  EXPECT_EQ(n.distance, 42.0);
  // the creation frame 0 is a key frame: the pose bits clear, the distance bit stays
  EXPECT_EQ(n.SetupChannels(0), 0);
  EXPECT_EQ(n.freeMask, 1 << 6);

  // The call for frame 0 cleared the bit of channel 1, so frame 5 has to be set up again before
  // the fixed channels are applied.
  n.SetupChannels(5);
  for (double& w : n.working) w = 0.25;
  const Transform before = n.world;
  // The result counts the pose channels that were changed: of the six, channel 1 keeps 0.25 and
  // the other five get their fixed values. With -1 the world transform is left as it was.
  EXPECT_EQ(n.ApplyFixedChannels(-1), 5);  // channel 1 is free
  EXPECT_EQ(n.world, before);
  EXPECT_EQ(n.working[1], 0.25);
  // The fixed channels already hold their values, so nothing changes and the count is 0.
  EXPECT_EQ(n.ApplyFixedChannels(0), 0);
  // A NaN counts as different from the fixed value, so it is replaced and counted.
  n.working[2] = std::nan("");
  EXPECT_EQ(n.ApplyFixedChannels(0), 1);
  EXPECT_EQ(n.world.Origin().x, n.channelMax[0]);  // posed
}

TEST(GeoHNode, ReadPoseWithoutASampleAndCameraSetUp) {
  MeshScene s;
  const int32_t o = Joint(s, -1);
  s.Fill([&] {
    s.doc.MakeList(DT_HEXKEY, nullptr, 56, A_OBJECT, o, OBJ_PATHSEED);
    s.doc.MakeList(DT_HEXKEY, nullptr, 56, A_OBJECT, o, OBJ_PATHHIST);
  });
  GeoHNode n(s.doc, o, nullptr);
  n.ReadPose(4, false);
  EXPECT_EQ(n.poseInvalid, 1);
  EXPECT_EQ(n.world, Transform());
  n.SetupCamera(0, true);
  SolverLensEng* first = n.lens;
  ASSERT_NE(first, nullptr);
  // Setting up a second frame may replace the lens, so first is only tested for null before this
  // call and not used after it.
  n.SetupCamera(1, true);
  ASSERT_NE(n.lens, nullptr);
  EXPECT_GT(n.focal, 0.0);
  EXPECT_EQ(n.imageWidth, 1920);
  EXPECT_EQ(n.imageHeight, 1080);
  // Pixel centres lie on whole numbers, so the middle of 1920 columns is (1920 - 1) / 2 = 959.5.
  EXPECT_EQ(n.centreU, 959.5);
}

TEST(GeoHNode, TrackerSamplesKeepTheirOrderAndDropTrackersWithoutData) {
  MeshScene s;
  const int32_t o = Joint(s, -1);
  TrkAxs axs(s.doc);
  int32_t t[4] = {-1, -1, -1, -1};
  s.Fill([&] {
    for (int32_t& k : t) axs.CreateTrk(k, o);
    // t0: a solved 3-D target with a sample at frame 3; t1: solved, no sample;
    // t2: all axes locked with a tracked position; t3: two axes locked (unused)
    for (int32_t k : {t[0], t[1]}) s.doc.SetInt(2, A_TRACKER, k, TRACKER_ISSOLVED);
    s.doc.SetInt(7, A_TRACKER, t[2], TRACKER_AXLOCK);
    s.doc.SetInt(3, A_TRACKER, t[3], TRACKER_AXLOCK);
    const IndividKey none{0, 0, 0, 0}, at3{2, 1.5f, -2.0f, 0.25f};
    s.doc.MakeList(DT_INDIVKEY, &none, 16, A_TRACKER, t[0], TRACKER_INDPATH);
    // Frames 0 to 2 get the empty entry and only frame 3 a sample, so the frame asked for decides
    // whether t0 has data.
    for (int32_t f = 0; f <= 3; ++f) s.doc.SetValue(DT_INDIVKEY, f == 3 ? &at3 : &none, 16, A_TRACKER, t[0], TRACKER_INDPATH, f);
    for (int32_t i = 0; i < 3; ++i) s.doc.SetVector(Vector(i, 10 + i, 20 + i), A_TRACKER, t[i], TRACKER_SEED);
    axs.SetTrkEnabled(t[2], 0, true);
    axs.SetTrkFrame(t[2], 3, 7, Point(0.5, -0.25), 0.9, false);
    s.doc.SetInt(1, A_TRACKER, t[1], TRACKER_DONE);  // locked: never tracked on the spot
  });
  GeoHNode n(s.doc, o, nullptr);
  ASSERT_EQ(n.trackers.size(), 3u);  // t3 is not used
  EXPECT_EQ(n.trackers[0].kind, 1);
  EXPECT_EQ(n.trackers[2].kind, 0);
  s.Fill([&] { n.PrepareTrackers(3); });
  // t1 is solved but has no sample at frame 3, so it is dropped and t2 moves up from index 2 to
  // index 1.
  ASSERT_EQ(n.probeCount, 2);
  ASSERT_EQ(n.trackers.size(), 2u);
  EXPECT_EQ(n.trackers[0].tracker, t[0]);
  EXPECT_EQ(n.trackers[0].state, 2);
  EXPECT_EQ(n.trackers[0].x, 1.5);
  EXPECT_EQ(n.trackers[1].tracker, t[2]);
  EXPECT_EQ(n.trackers[1].state, 0);
  // The tracker stores its position relative to the image centre, scaled by half the image size;
  // the sample is in pixels, so 0 would land on centreU.
  EXPECT_DOUBLE_EQ(n.trackers[1].u, 0.5 * n.halfWidth + n.centreU);
  EXPECT_DOUBLE_EQ(n.trackers[1].v, -0.25 * n.halfHeight + n.centreV);
  EXPECT_EQ(n.probePoints.a[0], 0.0);  // t0's seed
  // The point arrays are closed up in step with the trackers: t2's seed is (2, 12, 22), and a gap
  // left by t1 would show 11 here.
  EXPECT_EQ(n.probePoints.b[1], 12.0);  // t2's seed
  EXPECT_EQ(n.trackedOnTheSpot, 0);
  const std::string before = s.Bytes();
  s.Fill([&] { n.UpdateTrackerKeys(3); });  // nothing was tracked on the spot: nothing changes
  EXPECT_EQ(s.Bytes(), before);
}

}  // namespace

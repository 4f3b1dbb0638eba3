// The sequence writer's meshes: the shown meshes of a frame at twice the
// picture's size, the same samples from several threads at once as from one,
// the document's own mesh caches untouched, wire and solid alike; the hook
// installed over the writer's headless form.
#include "viewmodel/persp/saveseqmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "render/testkit.h"
#include "scenedb/rowattr.h"
#include "support/pickforms.h"

namespace {

using namespace rendertest;

// A scene whose one shown mesh is a unit sphere about (0.3, 0, -5) in the camera's frame, carried
// into the world by the camera's pose so that it is in view. It has 11 * 16 = 176 vertices and 10
// * 16 * 2 = 320 triangles.
struct SeqScene : CamScene {
  SeqScene() : CamScene(320, 180) {
    const Transform pose = Pose();
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    const int rings = 10, segs = 16;
    for (int i = 0; i <= rings; ++i)
      for (int j = 0; j < segs; ++j) {
        const double th = kPi * i / rings, ph = 2 * kPi * j / segs;
        v.push_back(Vector(0.3 + std::sin(th) * std::cos(ph), std::cos(th), -5 + std::sin(th) * std::sin(ph)) * pose);
      }
    for (int i = 0; i < rings; ++i)
      for (int j = 0; j < segs; ++j) {
        // The remainder closes the seam: at j = 15 the neighbour is column 0 of the same ring. The
        // two triangles share the diagonal from a to b + segs.
        const int a = i * segs + j, b = i * segs + (j + 1) % segs;
        f.push_back({7, {a, a + segs, b + segs}});
        f.push_back({7, {a, b + segs, b}});
      }
    mesh = AddMesh(v, f);
    Fill([&] { zv::SetMeshShown(doc, mesh, true); });
  }
  int32_t mesh = -1;
};

TEST(SaveSeqMesh, SamplesFromSeveralThreadsEqualOneAndLeaveTheDocumentsCaches) {
  SeqScene s;
  // The row length counts samples, not bytes: 2 * 320 + 8 = 648, eight more than the picture
  // needs, so a row step taken from the width would be wrong.
  const int32_t w = s.W, h = s.H, row = 2 * w + 8;
  for (bool solid : {false, true}) {
    // Starting from no caches lets the slot count at the end of the pass show that drawing added
    // none.
    DeleteMeshCaches(s.doc);
    std::vector<uint32_t> one(size_t(row) * 2 * h, 0);
    ASSERT_TRUE(DrawMeshSamples(s.doc, s.cam, 0, solid, one.data(), row, w, h));
    size_t lit = 0;
    // Counts the samples whose top byte is full, so that two empty pictures cannot pass as equal.
    for (uint32_t v : one) lit += (v >> 24) == 0xFF;
    EXPECT_GT(lit, size_t(4000)) << "the sphere covers a good part of the frame";
    std::vector<std::vector<uint32_t>> many(4, std::vector<uint32_t>(one.size(), 0));
    std::vector<std::thread> threads;
    // Each thread fills its own buffer and only shares the document. The outer vector is not
    // resized while they run, so the captured references stay valid until the joins.
    for (auto& out : many)
      threads.emplace_back([&] { EXPECT_TRUE(DrawMeshSamples(s.doc, s.cam, 0, solid, out.data(), row, w, h)); });
    for (auto& t : threads) t.join();
    for (const auto& out : many) EXPECT_EQ(out, one) << "solid " << solid;
    EXPECT_EQ(MeshCacheSlots(s.doc), 0) << "private caches only";
  }
  // A hidden mesh draws nothing.
  s.Fill([&] { zv::SetMeshShown(s.doc, s.mesh, false); });
  std::vector<uint32_t> none(size_t(row) * 2 * h, 0);
  // Nothing to draw is still a success; only the camera index -1 below makes the call fail.
  ASSERT_TRUE(DrawMeshSamples(s.doc, s.cam, 0, true, none.data(), row, w, h));
  for (uint32_t v : none) ASSERT_EQ(v, 0u);
  EXPECT_FALSE(DrawMeshSamples(s.doc, -1, 0, true, none.data(), row, w, h));
}

TEST(SaveSeqMesh, InstalledOverTheHeadlessForm) {
  SaveSeqHooks* prev = InstallSaveSeqMeshHooks();
  EXPECT_NE(&CurrentSaveSeqHooks(), prev);
  // The hooks are shared by the whole program, so the previous ones are put back for the tests
  // that follow.
  SetSaveSeqHooks(prev);
}

}  // namespace

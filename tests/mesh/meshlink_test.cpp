// Vertex-tracker link lists: lookup, insertion, deletion by vertex, shot and
// tracker, renumbering, and moving vertices onto solved trackers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "mesh/meshedit.h"
#include "mesh/meshlink.h"
#include "mesh/linkkit.h"

namespace {

using namespace meshtest;
using namespace zv;

using Key = std::tuple<int32_t, int32_t, int32_t>;
// Flattens links to (shot, vertex, tracker) in list order, so one comparison checks both content
// and sorting.
std::vector<Key> Keys(const std::vector<VertexTrackerLink>& ls) {
  std::vector<Key> out;
  for (const auto& k : ls) out.emplace_back(k.sh, k.v, k.tk);
  return out;
}
// Packs the three corners into one number with two decimal digits each: {4, 5, 6} becomes 40506.
// This is unambiguous only for vertex indices below 100, which holds for the meshes used here. The
// weights are not part of the key.
std::vector<Key> TriKeys(const std::vector<TripleLink>& ls) {
  std::vector<Key> out;
  for (const auto& k : ls) out.emplace_back(k.tk, k.sh, k.v[0] * 10000 + k.v[1] * 100 + k.v[2]);
  return out;
}

// Makes a mesh of n distinct points without faces and returns its index; link tests need vertices
// only.
int32_t Grid(LinkScene& s, int n) {
  std::vector<Vector> v;
  for (int i = 0; i < n; ++i) v.emplace_back(i, i % 3, 0.5 * i);
  return s.AddMesh(v, {});
}

TEST(MeshLink, FindTable) {
  LinkScene s;
  const int32_t m = Grid(s, 10);
  // On an empty list the loose lookup gives 0, the place where a link would go, while the exact
  // lookup gives -1.
  EXPECT_EQ(FindMeshVLink(s.doc, m, 0, 5, false), 0);
  EXPECT_EQ(FindMeshVLink(s.doc, m, 0, 5, true), -1);
  s.PutLinks(m, {{0, 3, 0}, {0, 7, 0}, {1, 2, 0}});
  struct Case {
    int32_t sh, v, loose, exact;
  };
  // The list is ordered by shot, then vertex. Vertex 5 of shot 0 falls between the links for 3 and
  // 7, so the loose answer is 1 and the exact one -1. Shot 1, vertex 3 comes after every link, so
  // the loose answer is 3, the length of the list.
  const Case cases[] = {{0, 5, 1, -1}, {1, 2, 2, 2}, {2, 0, 3, -1}, {0, 0, 0, -1},
                        {0, 3, 0, 0},  {0, 7, 1, 1}, {0, 8, 2, -1}, {1, 3, 3, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(FindMeshVLink(s.doc, m, c.sh, c.v, false), c.loose) << c.sh << "," << c.v;
    EXPECT_EQ(FindMeshVLink(s.doc, m, c.sh, c.v, true), c.exact) << c.sh << "," << c.v;
  }
  // The result is the tracker, not the position: the link for vertex 7 sits at position 1 and
  // holds tracker 0.
  EXPECT_EQ(TrkVLink(s.doc, m, 0, 7), 0);
  EXPECT_EQ(TrkVLink(s.doc, m, 0, 6), -1);
}

// Random insertions keep the list sorted with one link per (shot, vertex),
// the last tracker set winning: the same as a map rebuilt from the calls.
TEST(MeshLink, SetKeepsOrderAndReplaces) {
  LinkScene s;
  const int32_t m = Grid(s, 40);
  const int32_t second = s.AddMoving();
  // Puts the second object in shot 1, so its trackers produce links in another shot than the
  // camera's.
  s.Fill([&] { s.doc.SetInt(1, A_OBJECT, second, OBJ_SHOT); });
  std::vector<int32_t> trk;
  // Even trackers belong to the camera and odd ones to the second object. The expected shot is
  // computed below as t % 2, so the tracker numbers have to keep this parity.
  for (int i = 0; i < 6; ++i) trk.push_back(s.Tracker(i % 2 ? second : s.camera));
  std::mt19937 rng(7);
  std::map<std::pair<int32_t, int32_t>, int32_t> want;
  s.Fill([&] {
    // Two shots with 40 vertices allow at most 80 different links, so 200 calls are certain to
    // replace some.
    for (int i = 0; i < 200; ++i) {
      const int32_t v = static_cast<int32_t>(rng() % 40), t = trk[rng() % trk.size()];
      SetMeshVLink(s.doc, m, v, t);
      want[{t % 2, v}] = t;
    }
  });
  std::vector<Key> expect;
  // The map iterates by shot and then vertex, the very order the link list must keep.
  for (const auto& [k, t] : want) expect.emplace_back(k.first, k.second, t);
  EXPECT_EQ(Keys(s.Links(m)), expect);
}

TEST(MeshLink, RemoveByShotTrackerVertex) {
  LinkScene s;
  const int32_t m = Grid(s, 10);
  s.PutLinks(m, {{0, 1, 0}, {0, 2, 1}, {0, 5, 0}, {1, 1, 2}, {1, 4, 3}});
  s.Fill([&] {
    for (int i = 0; i < 4; ++i) s.doc.MakeNode(A_TRACKER, i);
    s.doc.SetInt(0, A_TRACKER, 0, TRACKER_OBJ);
    s.doc.SetInt(0, A_TRACKER, 1, TRACKER_OBJ);
    // The first triple uses tracker 0 in shot 0, the second tracker 2 in shot 1, so each of the
    // next two removals takes exactly one.
    const TripleLink a{0, 0, {1, 2, 3}, {0.2f, 0.3f, 0.5f}}, b{2, 1, {4, 5, 6}, {0.1f, 0.1f, 0.8f}};
    AddTripleLink(s.doc, m, a);
    AddTripleLink(s.doc, m, b);
  });
  const std::string before = s.Bytes();
  s.Fill([&] { RemoveShotLinks(s.doc, 5, m); });
  EXPECT_EQ(s.Bytes(), before);  // a shot without links changes nothing
  s.Fill([&] { RemoveTrackerLinks(s.doc, 0); });
  // Tracker 0 loses its links for vertices 1 and 5. The others keep their tracker numbers, since
  // this call removes links without renumbering.
  EXPECT_EQ(Keys(s.Links(m)), (std::vector<Key>{{0, 2, 1}, {1, 1, 2}, {1, 4, 3}}));
  EXPECT_EQ(s.Triples(m).size(), 1u);
  // Passes -1 in place of a mesh index, and the links of mesh m must still go.
  s.Fill([&] { RemoveShotLinks(s.doc, 1, -1); });
  EXPECT_EQ(Keys(s.Links(m)), (std::vector<Key>{{0, 2, 1}}));
  EXPECT_TRUE(s.Triples(m).empty());
  s.Fill([&] {
    // Vertex 2 is only the middle corner here, yet the triple has to go: losing one corner is
    // enough.
    AddTripleLink(s.doc, m, TripleLink{1, 0, {7, 2, 8}, {0.2f, 0.3f, 0.5f}});
    RemoveVertexLinks(s.doc, m, 2);
  });
  EXPECT_TRUE(s.Links(m).empty());
  EXPECT_TRUE(s.Triples(m).empty());
}

// Renumbering after tracker deletion and after vertex deletion equals a list
// rebuilt from the map.
TEST(MeshLink, RenumberingEqualsRebuild) {
  // One generator with a fixed seed serves all rounds, so the rounds differ but every run repeats
  // them.
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    LinkScene s;
    const int32_t nv = 30, nt = 12;
    const int32_t m = Grid(s, nv);
    std::map<std::pair<int32_t, int32_t>, int32_t> links;
    // Keying by shot and vertex drops duplicate draws, and the map hands the links over already
    // sorted.
    for (int i = 0; i < 40; ++i) links[{static_cast<int32_t>(rng() % 3), static_cast<int32_t>(rng() % nv)}] =
        static_cast<int32_t>(rng() % nt);
    std::vector<VertexTrackerLink> ls;
    for (const auto& [k, t] : links) ls.push_back({k.first, k.second, t});
    s.PutLinks(m, ls);
    std::vector<TripleLink> tri;
    for (int i = 0; i < 8; ++i) {
      TripleLink k{static_cast<int32_t>(rng() % nt), static_cast<int32_t>(rng() % 3),
                   {static_cast<int32_t>(rng() % nv), static_cast<int32_t>(rng() % nv),
                    static_cast<int32_t>(rng() % nv)},
                   {0.25f, 0.25f, 0.5f}};
      tri.push_back(k);
    }
    s.Fill([&] {
      for (const auto& k : tri) AddTripleLink(s.doc, m, k);
    });
    // Trackers: a random old-to-new map with deletions.
    std::vector<int32_t> map(nt);
    int32_t next = 0;
    // About a quarter of the trackers get -1 and the rest count upward: keep, delete, keep gives
    // 0, -1, 1.
    for (int32_t t = 0; t < nt; ++t) map[t] = rng() % 4 == 0 ? -1 : next++;
    // Odd rounds also swap two entries, so the map need not be ascending. Links are sorted by shot
    // and vertex, so their expected order does not change.
    if (round % 2) std::swap(map[2], map[3]);
    std::vector<Key> want, wantTri;
    for (const auto& k : ls)
      if (map[k.tk] >= 0) want.emplace_back(k.sh, k.v, map[k.tk]);
    for (auto k : tri)
      if (map[k.tk] >= 0) {
        k.tk = map[k.tk];
        wantTri.push_back(TriKeys({k})[0]);
      }
    s.Fill([&] { RemapLinkTrackers(s.doc, map.data(), nt); });
    EXPECT_EQ(Keys(s.Links(m)), want) << round;
    EXPECT_EQ(TriKeys(s.Triples(m)), wantTri) << round;
    // Vertices: delete a random selection through the mesh editor.
    std::vector<int32_t> vmap(nv);
    int32_t nn = 0;
    std::vector<bool> gone(nv);
    for (int32_t v = 0; v < nv; ++v) gone[v] = rng() % 5 == 0;
    for (int32_t v = 0; v < nv; ++v) vmap[v] = gone[v] ? -1 : nn++;
    std::vector<Key> want2, wantTri2;
    // Starts from the list already renumbered by tracker, so the second step is checked on top of
    // the first. Surviving vertices keep their relative order, and the result stays sorted.
    for (const auto& [sh, v, tk] : want)
      if (vmap[v] >= 0) want2.emplace_back(sh, vmap[v], tk);
    // A triple survives only if all three corners do; each corner then takes its new index.
    for (auto k : s.Triples(m))
      if (vmap[k.v[0]] >= 0 && vmap[k.v[1]] >= 0 && vmap[k.v[2]] >= 0) {
        for (int e = 0; e < 3; ++e) k.v[e] = vmap[k.v[e]];
        wantTri2.push_back(TriKeys({k})[0]);
      }
    s.Fill([&] {
      for (int32_t v = 0; v < nv; ++v)
        if (gone[v]) SelectMeshVtx(s.doc, m, v, true);
      DeleteSelectedVertices(s.doc, m);
    });
    EXPECT_EQ(Keys(s.Links(m)), want2) << round;
    EXPECT_EQ(TriKeys(s.Triples(m)), wantTri2) << round;
  }
}

// Vertices linked in the shot land on their solved trackers through the
// mesh's parent, transform and scale; other shots, unsolved trackers and
// out-of-range vertices are passed over.
TEST(MeshLink, UpdateFromLinks) {
  LinkScene s;
  const int32_t m = Grid(s, 6);
  const int32_t o = s.AddMoving();
  s.SetPose(o, 0, Vector(1, 2, 3), Vector(0.3, -0.2, 0.1));
  s.Fill([&] {
    SetMeshParent(s.doc, m, o);
    SetMeshTrans(s.doc, m, MakeXf(Vector(0.1, 0.5, -0.4), Vector(-2, 1, 0.5)));
    // The scale differs per axis, so mixing up axes or the order of scale and rotation would move
    // the result.
    SetMeshScale(s.doc, m, Vector(2, 0.5, 1.5));
  });
  const int32_t a = s.Tracker(s.camera, true, Vector(4, -1, 2));
  const int32_t b = s.Tracker(s.camera, false);
  const int32_t c = s.Tracker(s.camera, true, Vector(-3, 5, 1));
  // Only vertices 1 and 3 should move. Vertex 2 has an unsolved tracker, 99 lies beyond the six
  // vertices, and the link of vertex 4 is in shot 1.
  s.PutLinks(m, {{0, 1, a}, {0, 2, b}, {0, 3, c}, {0, 99, a}, {1, 4, a}});
  const Vector keep2 = GetMeshVtx(s.doc, m, 2), keep4 = GetMeshVtx(s.doc, m, 4);
  s.Fill([&] { UpdateMeshFromLinks(s.doc, m, 0, 0); });
  const Vector w1 = GetMeshVtxWorld(s.doc, m, 1, 0), w3 = GetMeshVtxWorld(s.doc, m, 3, 0);
  // Reading the vertex back in world space undoes the conversion into mesh coordinates, so only
  // rounding error may remain.
  EXPECT_NEAR((w1 - Vector(4, -1, 2)).Length(), 0, 1e-12);
  EXPECT_NEAR((w3 - Vector(-3, 5, 1)).Length(), 0, 1e-12);
  // Exact equality is right here, because a vertex that is passed over must not be rewritten.
  EXPECT_EQ(GetMeshVtx(s.doc, m, 2), keep2);
  EXPECT_EQ(GetMeshVtx(s.doc, m, 4), keep4);
  // The link to vertex 99 must not make the mesh grow.
  EXPECT_EQ(NMeshVtx(s.doc, m), 6);
}

}  // namespace

/*
 * Checks that a VtxFinder numbers distinct positions 0, 1, 2 and so on in the order they are first
 * offered, and answers a repeat with its first number. AgainstMap drives the finder and a std::map
 * side by side on generated runs. The other tests use a few hand-made positions, and a run long
 * enough to need a second storage page.
 */
#include "reproject/vtxfind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Key = std::tuple<double, double, double>;

// Offers the positions to a finder and to std::map (first-offer numbering)
// and checks every answer, the count, the read-back and the AVL height bound.
void AgainstMap(const std::vector<Vector>& pts) {
  VtxFinder f;
  std::map<Key, int32_t> ref;
  for (const Vector& p : pts) {
    // +0.0 keys -0.0 the same way: the map compares with <, where they are equal.
    const auto [it, added] = ref.emplace(Key{p.x, p.y, p.z}, int32_t(ref.size()));
    ASSERT_EQ(f.FindOrAdd(p), it->second);
  }
  ASSERT_EQ(f.Count(), int32_t(ref.size()));
  for (const auto& [k, i] : ref) {
    const Vector q = f.Position(i);
    ASSERT_EQ(q.x, std::get<0>(k));
    ASSERT_EQ(q.y, std::get<1>(k));
    ASSERT_EQ(q.z, std::get<2>(k));
  }
  const double n = double(ref.size());
  // This is the greatest height an AVL tree of n nodes can have. For n = 20000 it is about 20.25,
  // while an unbalanced tree fed sorted input would be 20000 deep.
  EXPECT_LE(f.Height(), 1.4405 * std::log2(n + 2) - 0.3277 + 1e-9) << n;
}

TEST(VtxFinder, RepeatsAndSignedZeros) {
  VtxFinder f;
  const Vector a(1, 2, 3), b(1, 2, 4), c(0, 5, 5);
  EXPECT_EQ(f.FindOrAdd(a), 0);
  EXPECT_EQ(f.FindOrAdd(b), 1);
  EXPECT_EQ(f.FindOrAdd(a), 0);
  EXPECT_EQ(f.FindOrAdd(c), 2);
  EXPECT_EQ(f.FindOrAdd(Vector(0.0, -0.0, 7)), 3);
  EXPECT_EQ(f.FindOrAdd(Vector(-0.0, 0.0, 7)), 3);
  EXPECT_EQ(f.Count(), 4);
}

TEST(VtxFinder, EqualsAMapOnRandomAndSortedRuns) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> small(-20, 20);
  std::vector<Vector> random, sorted, descending;
  for (int i = 0; i < 30000; ++i) random.emplace_back(small(rng) * 0.5, small(rng) * 0.25, small(rng));
  for (int i = 0; i < 20000; ++i) sorted.emplace_back(i * 0.1, 1, 2);
  for (int i = 20000; i > 0; --i) descending.emplace_back(3, 1, i);
  AgainstMap(random);
  AgainstMap(sorted);
  AgainstMap(descending);
}

TEST(VtxFinder, The16385thPositionFillsASecondPage) {
  VtxFinder f;
  // The third coordinate is -i, so no position repeats and each call must return i.
  for (int i = 0; i < 16385; ++i) ASSERT_EQ(f.FindOrAdd(Vector(i % 97, i / 97, -i)), i);
  EXPECT_EQ(f.positions.PageCount(), 2);
  EXPECT_EQ(f.nodes.PageCount(), 2);
  for (int i = 16380; i < 16385; ++i) {
    EXPECT_EQ(f.Position(i).z, -i);
    EXPECT_EQ(f.FindOrAdd(Vector(i % 97, i / 97, -i)), i);
  }
}

}  // namespace

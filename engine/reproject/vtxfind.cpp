/*
 * Numbers positions through a balanced search tree whose nodes share their index with the stored
 * positions. FindOrAdd searches first and inserts only on a miss. Insert descends recursively and
 * returns the top of each subtree, which has to be stored by the caller, since Rebalance may have
 * put another node there.
 */
#include "reproject/vtxfind.h"

#include <algorithm>

#include "foundation/crash.h"

namespace {

// -1, 0 or +1 as p comes before, equals or comes after q (x, then y, then z).
int Order(const Vector& p, const Vector& q) {
  if (p.x != q.x) return p.x < q.x ? -1 : 1;
  if (p.y != q.y) return p.y < q.y ? -1 : 1;
  if (p.z != q.z) return p.z < q.z ? -1 : 1;
  return 0;
}

}  // namespace

int32_t VtxFinder::Find(const Vector& p) {
  for (int32_t a = root; a >= 0;) {
    const int c = Order(p, positions[a]);
    if (c == 0) return a;
    a = c < 0 ? nodes[a].left : nodes[a].right;
  }
  return -1;
}

int32_t VtxFinder::FindOrAdd(const Vector& p) {
  const int32_t found = Find(p);
  if (found >= 0) return found;
  const int32_t i = count;
  // Both rows must exist before Insert, which compares positions[i] and links nodes[i].
  positions.Append(p);
  nodes.Append(VtxFindNode{});
  count = i + 1;
  root = Insert(root, i);
  return i;
}

int32_t VtxFinder::Compare(int32_t a, int32_t b) { return Order(positions[a], positions[b]); }

int32_t VtxFinder::Insert(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (a == b) {
    ZV_ASSERT_TEXT(false, "row != there");
    return a;
  }
  const int32_t c = Compare(b, a);
  if (c == 0) return a;
  if (c < 0)
    nodes[a].left = Insert(nodes[a].left, b);
  else
    nodes[a].right = Insert(nodes[a].right, b);
  return Rebalance(a);
}

void VtxFinder::UpdateNode(int32_t a) {
  nodes[a].height = 1 + std::max(HeightOf(nodes[a].left), HeightOf(nodes[a].right));
}

// Expects both subtrees of a to be balanced already. Positions added in rising order as 0, 1, 2
// leave node 0 with heights 0 and 2; node 1 then moves up and takes node 0 as its left child.
int32_t VtxFinder::Rebalance(int32_t a) {
  UpdateNode(a);
  const int32_t hl = HeightOf(nodes[a].left), hr = HeightOf(nodes[a].right);
  if (hl - hr <= 1 && hr - hl <= 1) return a;
  if (hl > hr) {
    const int32_t l = nodes[a].left;
    if (l < 0) {
      ZV_ASSERT_TEXT(false, "wp->left >= 0");
      return a;
    }
    if (HeightOf(nodes[l].left) > HeightOf(nodes[l].right)) {
      nodes[a].left = nodes[l].right;
      nodes[l].right = a;
      UpdateNode(a), UpdateNode(l);
      return l;
    }
    const int32_t g = nodes[l].right;
    if (g < 0) {
      ZV_ASSERT_TEXT(false, "piv >= 0");
      return a;
    }
    // The inner grandchild g becomes the top, and its two subtrees, which sort between l and a, go
    // to those nodes. The height of g is updated last because it depends on theirs.
    nodes[l].right = nodes[g].left;
    nodes[a].left = nodes[g].right;
    nodes[g].left = l;
    nodes[g].right = a;
    UpdateNode(l), UpdateNode(a), UpdateNode(g);
    return g;
  }
  const int32_t r = nodes[a].right;
  if (r < 0) {
    ZV_ASSERT_TEXT(false, "wp->right >= 0");
    return a;
  }
  if (HeightOf(nodes[r].right) > HeightOf(nodes[r].left)) {
    nodes[a].right = nodes[r].left;
    nodes[r].left = a;
    UpdateNode(a), UpdateNode(r);
    return r;
  }
  const int32_t g = nodes[r].left;
  if (g < 0) {
    ZV_ASSERT_TEXT(false, "piv >= 0");
    return a;
  }
  nodes[a].right = nodes[g].left;
  nodes[r].left = nodes[g].right;
  nodes[g].left = a;
  nodes[g].right = r;
  UpdateNode(r), UpdateNode(a), UpdateNode(g);
  return g;
}

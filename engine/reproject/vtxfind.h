// One number per distinct 3-D position, in the order positions are first
// offered, so that corners at equal positions get the same number. An AVL
// tree over the positions, kept in paged tables: numbers and stored
// positions never move.
#pragma once

#include <cstdint>

#include "foundation/tab.h"
#include "numeric/xform.h"

struct VtxFindNode {
  int32_t left = -1, right = -1;
  int32_t height = 1;
};

class VtxFinder {
 public:
  // The number of the stored position equal to p (x, y, z compared exactly,
  // so -0.0 equals 0.0), or the number given to p as a new vertex.
  int32_t FindOrAdd(const Vector& p);
  int32_t Count() const { return count; }
  Vector Position(int32_t i) { return positions[i]; }
  // The height of the tree (0 when empty).
  int32_t Height() { return HeightOf(root); }

  int32_t count = 0;
  int32_t root = -1;
  PagedTab<Vector> positions;
  PagedTab<VtxFindNode> nodes;

 private:
  int32_t Find(const Vector& p);
  int32_t Compare(int32_t a, int32_t b);
  int32_t Insert(int32_t a, int32_t b);
  int32_t Rebalance(int32_t a);
  void UpdateNode(int32_t a);
  int32_t HeightOf(int32_t a) { return a < 0 ? 0 : nodes[a].height; }
};

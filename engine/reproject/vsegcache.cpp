/*
 * Stores numbered segments in a quadtree and finds one that a query segment crosses. Both build
 * calls grow the box, make the root over it, fill the end point tabs and then insert, because
 * insertion and splitting read end points by segment number. A segment inside one quadrant goes
 * down the tree, while one across a midline either stays in the node's own buckets or is stored in
 * two children. Removal repeats the same side tests to reach the copies, and the search looks at a
 * node's buckets before the quadrants the query passes through.
 */
#include "reproject/vsegcache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/crash.h"

namespace {

// -1 below the middle, 1 above it, 0 across or on it.
int Side(double lo, double hi, double mid) { return hi < mid ? -1 : lo > mid ? 1 : 0; }

}  // namespace

// The root belongs to the pool, so it is set null with it. The box keeps its extent, and a rebuild
// has to empty it first or the new root also covers the old points.
void VSegCache::Free() {
  pool.Clear();
  root = nullptr;
  removals = 0;
  starts = Tab<Point>();
  ends = Tab<Point>();
}

void VSegCache::GrowBox(const Point& p) {
  box.x0 = std::min(box.x0, p.x), box.x1 = std::max(box.x1, p.x);
  box.y0 = std::min(box.y0, p.y), box.y1 = std::max(box.y1, p.y);
}

void VSegCache::MakeRoot() {
  root = pool.NewNode();
  root->x0 = box.x0, root->y0 = box.y0, root->x1 = box.x1, root->y1 = box.y1;
}

// Segment numbers start at 0 here and index starts and ends directly, so both tabs must be empty
// on entry. With fewer than two points only the root is made.
void VSegCache::BuildPolyline(const Point* pts, int32_t count) {
  for (int32_t i = 0; i < count; ++i) GrowBox(pts[i]);
  MakeRoot();
  for (int32_t k = 0; k + 1 < count; ++k) {
    starts.Append(pts[k]);
    ends.Append(pts[k + 1]);
  }
  for (int32_t k = 0; k + 1 < count; ++k) InsertSeg(k);
}

void VSegCache::BuildPairs(const Point* pts, const std::pair<int32_t, int32_t>* pairs, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    GrowBox(pts[pairs[k].first]);
    GrowBox(pts[pairs[k].second]);
  }
  MakeRoot();
  for (int32_t k = 0; k < count; ++k) {
    starts.Append(pts[pairs[k].first]);
    ends.Append(pts[pairs[k].second]);
  }
  for (int32_t k = 0; k < count; ++k) InsertSeg(k);
}

void VSegCache::InsertSeg(int32_t k) {
  if (!root) MakeRoot();
  Insert(k, root);
}

void VSegCache::StoreAtNode(int32_t k, SegQuadNode* node) {
  // New buckets go in at the head, so until something is removed only the head can have a free
  // slot and the rest of the chain need not be walked. After a removal a gap may lie anywhere in
  // it.
  for (SegBucket* b = node->head; b; b = removals > 0 ? b->nxt : nullptr)
    for (int32_t& s : b->slot)
      if (s < 0) {
        s = k;
        return;
      }
  SegBucket* nb = pool.NewBucket();
  nb->slot[0] = k;
  nb->nxt = node->head;
  node->head = nb;
}

// Into child q of node: a missing child is made holding k alone.
void VSegCache::Into(int32_t k, SegQuadNode* node, int q) {
  if (SegQuadNode* ch = node->c[q]) {
    Insert(k, ch);
    return;
  }
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  SegQuadNode* ch = pool.NewNode();
  ch->x0 = q & 1 ? mx : node->x0;
  ch->x1 = q & 1 ? node->x1 : mx;
  ch->y0 = q & 2 ? my : node->y0;
  ch->y1 = q & 2 ? node->y1 : my;
  ch->depth = node->depth + 1;
  ch->head = pool.NewBucket();
  ch->head->slot[0] = k;
  node->c[q] = ch;
}

void VSegCache::Insert(int32_t k, SegQuadNode* node) {
  if (!node->split) {
    if (node->depth >= kMaxDepth) {
      StoreAtNode(k, node);  // a leaf at the limit keeps a chain
      return;
    }
    if (!node->head) node->head = pool.NewBucket();
    SegBucket* sb = node->head;
    ZV_ASSERT_TEXT(!sb->nxt, "!sb->nxt");
    for (int32_t& s : sb->slot)
      if (s < 0) {
        s = k;
        return;
      }
    // The head is detached before the six held segments go in again, because those that straddle
    // the middle are stored at this node and start a fresh chain.
    node->head = nullptr;
    node->split = 1;
    int32_t held[6];
    std::memcpy(held, sb->slot, sizeof held);
    for (const int32_t h : held) Insert(h, node);
    pool.FreeBucket(sb);
  }
  const Point &a = starts[k], &b = ends[k];
  const double sx0 = std::min(a.x, b.x), sx1 = std::max(a.x, b.x);
  const double sy0 = std::min(a.y, b.y), sy1 = std::max(a.y, b.y);
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  const int col = Side(sx0, sx1, mx), row = Side(sy0, sy1, my);
  if (col != 0 && row != 0) {
    Into(k, node, (col > 0) + 2 * (row > 0));
  } else if (col == 0 && row == 0) {
    StoreAtNode(k, node);
  } else if (col == 0) {
    // Share of the node's width that the segment covers. In a node from 0 to 10, a segment from 3
    // to 6 covers 0.3 and is copied into both children, while one from 2 to 8 covers 0.6 and stays
    // here, which saves long segments from being copied at each level.
    const double share = (std::min(node->x1, sx1) - std::max(node->x0, sx0)) / (node->x1 - node->x0);
    if (share >= 0.5) {
      StoreAtNode(k, node);
    } else {
      Into(k, node, 2 * (row > 0));
      Into(k, node, 1 + 2 * (row > 0));
    }
  } else {
    const double share = (std::min(node->y1, sy1) - std::max(node->y0, sy0)) / (node->y1 - node->y0);
    if (share >= 0.5) {
      StoreAtNode(k, node);
    } else {
      Into(k, node, col > 0);
      Into(k, node, (col > 0) + 2);
    }
  }
}

void VSegCache::RemoveSeg(int32_t k) {
  ++removals;
  if (root) Remove(k, root);
}

void VSegCache::Remove(int32_t k, SegQuadNode* node) {
  for (SegBucket* b = node->head; b; b = b->nxt) {
    int32_t* s = std::find(b->slot, b->slot + 6, k);
    if (s == b->slot + 6) continue;
    // The later slots move down and -1 goes in at the end, because the search stops at a bucket's
    // first free slot.
    std::copy(s + 1, b->slot + 6, s);
    b->slot[5] = -1;
    break;
  }
  const Point &a = starts[k], &e = ends[k];
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  const int col = Side(std::min(a.x, e.x), std::max(a.x, e.x), mx);
  const int row = Side(std::min(a.y, e.y), std::max(a.y, e.y), my);
  // A segment across both midlines is stored at this node alone, so no child can hold a copy.
  if (col == 0 && row == 0) return;
  for (int q = 0; q < 4; ++q) {
    const bool colOk = col == 0 || (col > 0) == ((q & 1) != 0);
    const bool rowOk = row == 0 || (row > 0) == ((q & 2) != 0);
    if (colOk && rowOk && node->c[q]) Remove(k, node->c[q]);
  }
}

int32_t VSegCache::FindCrossing(const Point& P, const Point& Q, bool skipShared, double* t) const {
  return root ? Find(root, P, Q, skipShared, t) : -1;
}

int32_t VSegCache::Find(const SegQuadNode* node, const Point& P, const Point& Q, bool skipShared,
                        double* tOut) const {
  const double px0 = std::min(P.x, Q.x), px1 = std::max(P.x, Q.x);
  const double py0 = std::min(P.y, Q.y), py1 = std::max(P.y, Q.y);
  for (const SegBucket* b = node->head; b; b = b->nxt)
    for (int32_t s = 0; s < 6 && b->slot[s] >= 0; ++s) {
      const int32_t k = b->slot[s];
      const Point &S0 = starts[k], &S1 = ends[k];
      if (std::max(S0.x, S1.x) < px0 || std::min(S0.x, S1.x) > px1 || std::max(S0.y, S1.y) < py0 ||
          std::min(S0.y, S1.y) > py1)
        continue;
      if (skipShared && (P == S0 || P == S1 || Q == S0 || Q == S1)) continue;
      const double E = (S0.y - S1.y) * (Q.x - P.x) - (Q.y - P.y) * (S0.x - S1.x);
      if (E == 0) continue;
      // t is the place along PQ and u the place along the stored segment. For P (0, 0), Q (4, 0)
      // and a segment from (1, -1) to (1, 1), E is -8, t is -2 / -8 = 0.25 and u is -4 / -8 = 0.5.
      const double t = ((S0.y - S1.y) * (S0.x - P.x) - (S0.y - P.y) * (S0.x - S1.x)) / E;
      const double u = ((S0.y - P.y) * (Q.x - P.x) - (Q.y - P.y) * (S0.x - P.x)) / E;
      if (t >= 0 && t <= 1 && u >= 0 && u <= 1) {
        if (tOut) *tOut = t;
        return k;
      }
    }
  if (node->x0 > node->x1 || node->y0 > node->y1) return -1;
  if (node->x1 < px0 || node->x0 > px1 || node->y1 < py0 || node->y0 > py1) return -1;
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  auto quadrant = [&](const Point& p) { return (p.x >= mx) + 2 * (p.y >= my); };
  bool take[4] = {false, false, false, false};
  const int qp = quadrant(P), qq = quadrant(Q);
  take[qp] = take[qq] = true;
  // P and Q lie in opposite quadrants, so the line also passes through a third one. The point of
  // the line nearest the node's middle lies in that quadrant.
  if ((qp ^ qq) == 3) {
    const double dx = Q.x - P.x, dy = Q.y - P.y, len = std::sqrt(dx * dx + dy * dy);
    const double wx = len > 0 ? dx / len : 0, wy = len > 0 ? dy / len : 0;
    const double along = (mx - P.x) * wx + (my - P.y) * wy;
    take[quadrant(Point(P.x + along * wx, P.y + along * wy))] = true;
  }
  for (int q = 0; q < 4; ++q)
    if (take[q] && node->c[q])
      if (const int32_t k = Find(node->c[q], P, Q, skipShared, tOut); k >= 0) return k;
  return -1;
}

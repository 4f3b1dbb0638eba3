/*
 * Answers nearest-point queries by walking a single path down a quadtree. Build copies the points,
 * spans the root over their bounds widened by the radius, and inserts them one by one. A point is
 * placed as a square of that radius, so it may sit in two children or stay higher up, and Nearest
 * needs no neighbouring quadrant for distances up to the radius. Nodes hold indexes into points,
 * so that array must stay as Build left it.
 */
#include "reproject/vedgecache.h"

#include <algorithm>
#include <cstring>

int32_t EdgeQuadNode::Nearest(const Point& q, double& best, const VEdgeCache& cache) const {
  int32_t found = -1;
  // Slots fill from the front, so the first -1 ends a bucket.
  for (const EdgeBucket* b = head; b; b = b->nxt)
    for (int32_t s = 0; s < 6 && b->slot[s] >= 0; ++s) {
      const Point& p = cache.points[static_cast<size_t>(b->slot[s])];
      const double dx = q.x - p.x, dy = q.y - p.y, d = dx * dx + dy * dy;
      if (d < best) best = d, found = b->slot[s];
    }
  const double mx = (x0 + x1) * 0.5, my = (y0 + y1) * 0.5;
  if (const EdgeQuadNode* ch = c[(q.x >= mx ? 1 : 0) + (q.y >= my ? 2 : 0)]) {
    const int32_t k = ch->Nearest(q, best, cache);
    if (k >= 0) found = k;
  }
  return found;
}

EdgeQuadNode* VEdgeCache::NewNode() { return pool.NewNode(); }

EdgeBucket* VEdgeCache::NewBucket() { return pool.NewBucket(); }

void VEdgeCache::Build(const Point* pts, int32_t count, double r) {
  radius = r;
  x0 = y0 = 1e30, x1 = y1 = -1e30;
  for (int32_t i = 0; i < count; ++i) {
    x0 = std::min(x0, pts[i].x), x1 = std::max(x1, pts[i].x);
    y0 = std::min(y0, pts[i].y), y1 = std::max(y1, pts[i].y);
  }
  // With no points the bounds stay inverted and are not widened.
  if (x0 <= x1 && y0 <= y1) x0 -= r, y0 -= r, x1 += r, y1 += r;
  root = NewNode();
  root->x0 = x0, root->y0 = y0, root->x1 = x1, root->y1 = y1;
  points.assign(pts, pts + count);
  for (int32_t i = 0; i < count; ++i) Insert(i, root);
}

void VEdgeCache::StoreAtNode(int32_t i, EdgeQuadNode* node) {
  EdgeBucket* b = node->head;
  if (b)
    for (int32_t& s : b->slot)
      if (s < 0) {
        s = i;
        return;
      }
  EdgeBucket* nb = NewBucket();
  nb->slot[0] = i;
  nb->nxt = node->head;
  node->head = nb;
}

// The child q of node: made with the point when missing (null then), else returned.
EdgeQuadNode* VEdgeCache::Child(EdgeQuadNode* node, int q, int32_t i) {
  if (EdgeQuadNode* ch = node->c[q]) return ch;
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  EdgeQuadNode* ch = NewNode();
  ch->x0 = q & 1 ? mx : node->x0;
  ch->x1 = q & 1 ? node->x1 : mx;
  ch->y0 = q & 2 ? my : node->y0;
  ch->y1 = q & 2 ? node->y1 : my;
  ch->depth = node->depth + 1;
  ch->head = NewBucket();
  ch->head->slot[0] = i;
  node->c[q] = ch;
  return nullptr;
}

void VEdgeCache::Insert(int32_t i, EdgeQuadNode* node) {
  const Point p = points[static_cast<size_t>(i)];
  const double r = radius;
  if (!node->split) {
    if (!node->head) node->head = NewBucket();
    EdgeBucket* b = node->head;
    for (int32_t& s : b->slot)
      if (s < 0) {
        s = i;
        return;
      }
    if (node->depth >= kMaxDepth) {
      StoreAtNode(i, node);
      return;
    }
    node->head = nullptr;
    node->split = 1;
    int32_t held[6];
    // Copied before the bucket is freed: the inserts below may be handed the same bucket with its
    // slots reset.
    std::memcpy(held, b->slot, sizeof held);
    pool.FreeBucket(b);
    for (int32_t k : held) Insert(k, node);
  }
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  // 0 is the low side, 1 the high side, -1 a square that meets the centre line. In a node from 0
  // to 16 with r = 1, x = 6 ends at 7 and goes low, while x = 7.5 spans 6.5 to 8.5 and gives -1.
  const int col = p.x + r < mx ? 0 : p.x - r > mx ? 1 : -1;
  const int row = p.y + r < my ? 0 : p.y - r > my ? 1 : -1;
  auto into = [&](int q) {
    if (EdgeQuadNode* ch = Child(node, q, i)) Insert(i, ch);
  };
  if (col >= 0 && row >= 0) {
    into(col + 2 * row);
  } else if (col < 0 && row < 0) {
    StoreAtNode(i, node);
  } else if (col < 0) {
    const double cover = (std::min(node->x1, p.x + r) - std::max(node->x0, p.x - r)) / (node->x1 - node->x0);
    // Written negated so that a node of no width, where cover is not a number, keeps the point
    // instead of splitting on.
    if (!(cover < 0.5)) {
      StoreAtNode(i, node);
    } else {
      into(2 * row);
      into(1 + 2 * row);
    }
  } else {
    const double cover = (std::min(node->y1, p.y + r) - std::max(node->y0, p.y - r)) / (node->y1 - node->y0);
    if (!(cover < 0.5)) {
      StoreAtNode(i, node);
    } else {
      into(col);
      into(col + 2);
    }
  }
}

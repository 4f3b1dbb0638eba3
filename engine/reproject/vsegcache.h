// A quadtree of 2-D line segments answering "which stored segment does this
// segment cross". Built for one test and thrown away: nodes and buckets come
// in blocks of 1000 and are only freed with the cache. One owner, one thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/tab.h"
#include "numeric/xform.h"
#include "reproject/quadpool.h"

struct SegBucket {
  int32_t slot[6];  // segment numbers from the first slot, -1 free
  SegBucket* nxt;
};

struct SegQuadNode {
  double x0, y0, x1, y1;
  SegQuadNode* c[4];  // low x low y, high x low y, low x high y, high x high y
  SegBucket* head;
  int32_t split;  // 0: leaf
  int32_t depth;
};

class VSegCache {
 public:
  VSegCache() = default;
  ~VSegCache() { Free(); }
  VSegCache(const VSegCache&) = delete;
  VSegCache& operator=(const VSegCache&) = delete;

  // The count - 1 segments of the polyline (no closing one); the box grows
  // by the points, so the caller sets it empty first.
  void BuildPolyline(const Point* points, int32_t count);
  // Segment k from points[pairs[k].first] to points[pairs[k].second].
  void BuildPairs(const Point* points, const std::pair<int32_t, int32_t>* pairs, int32_t count);
  // The root as an empty leaf over the box.
  void MakeRoot();
  // Inserts segment k, whose end points are already in starts and ends.
  void InsertSeg(int32_t k);
  // Removes every stored copy of segment k.
  void RemoveSeg(int32_t k);
  // A stored segment that PQ crosses (end points included), or -1; t gets the
  // crossing's place along PQ. skipShared ignores segments with an end point
  // equal to P or Q. Parallel and collinear segments never cross.
  int32_t FindCrossing(const Point& P, const Point& Q, bool skipShared, double* t = nullptr) const;
  void Free();
  // The box set empty.
  void EmptyBox() { box = {1e30, 1e30, -1e30, -1e30}; }
  void GrowBox(const Point& p);

  // Segments piled on one spot stop splitting at this depth.
  static constexpr int32_t kMaxDepth = 48;

  SegQuadNode* root = nullptr;
  struct {
    double x0, y0, x1, y1;
  } box = {1e30, 1e30, -1e30, -1e30};
  Tab<Point> starts, ends;
  int32_t removals = 0;
  QuadPool<SegQuadNode, SegBucket> pool;

 private:
  void Insert(int32_t k, SegQuadNode* node);
  void StoreAtNode(int32_t k, SegQuadNode* node);
  void Remove(int32_t k, SegQuadNode* node);
  void Into(int32_t k, SegQuadNode* node, int q);
  int32_t Find(const SegQuadNode* node, const Point& P, const Point& Q, bool skipShared, double* t) const;
};

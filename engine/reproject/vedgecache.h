// A quadtree of a frame's edge pixels, each entered with the search box of the
// matte adjustment's radius around it, answering "the nearest edge pixel
// strictly closer than a distance". Built once, then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/xform.h"
#include "reproject/quadpool.h"

struct EdgeBucket {
  int32_t slot[6];
  EdgeBucket* nxt;
};

class VEdgeCache;

struct EdgeQuadNode {
  double x0, y0, x1, y1;
  EdgeQuadNode* c[4];  // x low y low, x high y low, x low y high, x high y high
  EdgeBucket* head;
  int32_t split;
  int32_t depth;
  // The nearest point strictly closer than sqrt(best) to q (best updated), or -1.
  int32_t Nearest(const Point& q, double& best, const VEdgeCache& cache) const;
};

class VEdgeCache {
 public:
  // Enters the points with the search radius around each.
  void Build(const Point* pts, int32_t count, double radius);
  void Insert(int32_t i, EdgeQuadNode* node);
  void StoreAtNode(int32_t i, EdgeQuadNode* node);
  EdgeQuadNode* NewNode();
  EdgeBucket* NewBucket();

  // Points piled on one spot stop splitting at this depth.
  static constexpr int32_t kMaxDepth = 48;

  double radius = 0;
  EdgeQuadNode* root = nullptr;
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  std::vector<Point> points;
  QuadPool<EdgeQuadNode, EdgeBucket> pool;

 private:
  EdgeQuadNode* Child(EdgeQuadNode* node, int q, int32_t i);
};

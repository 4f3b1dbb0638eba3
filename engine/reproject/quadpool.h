// The node and bucket pools of the re-projection quadtrees: blocks of 1000,
// handed out zeroed (nodes) or with every slot free (buckets), freed only
// with the pool; buckets given back are handed out again first. Recycle hands
// the blocks out again from the first (a tree built anew keeps their room).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

template <class Node, class Bucket>
class QuadPool {
 public:
  static constexpr int32_t kBlock = 1000;

  Node* NewNode() {
    if (nodesFree_ == 0) {
      if (++nodeBlock_ == nodeBlocks_.size()) nodeBlocks_.emplace_back(new Node[kBlock]);
      nodesFree_ = kBlock;
    }
    Node* n = nodeBlocks_[nodeBlock_].get() + (kBlock - nodesFree_);
    --nodesFree_;
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    ++nodesUsed;
    return n;
  }
  Bucket* NewBucket() {
    Bucket* b = freeBuckets_;
    if (b) {
      freeBuckets_ = b->nxt;
    } else {
      if (bucketsFree_ == 0) {
        if (++bucketBlock_ == bucketBlocks_.size()) bucketBlocks_.emplace_back(new Bucket[kBlock]);
        bucketsFree_ = kBlock;
      }
      b = bucketBlocks_[bucketBlock_].get() + (kBlock - bucketsFree_);
      --bucketsFree_;
    }
    for (int32_t& s : b->slot) s = -1;
    b->nxt = nullptr;
    ++bucketsUsed;
    return b;
  }
  void FreeBucket(Bucket* b) {
    b->nxt = freeBuckets_;
    freeBuckets_ = b;
    --bucketsUsed;
  }
  void Clear() {
    nodeBlocks_.clear();
    bucketBlocks_.clear();
    Recycle();
  }
  // Every node and bucket free again; the blocks are kept.
  void Recycle() {
    nodeBlock_ = bucketBlock_ = static_cast<size_t>(-1);
    nodesFree_ = bucketsFree_ = 0;
    freeBuckets_ = nullptr;
    nodesUsed = bucketsUsed = 0;
  }

  int32_t nodesUsed = 0, bucketsUsed = 0;

 private:
  std::vector<std::unique_ptr<Node[]>> nodeBlocks_;
  std::vector<std::unique_ptr<Bucket[]>> bucketBlocks_;
  size_t nodeBlock_ = static_cast<size_t>(-1), bucketBlock_ = static_cast<size_t>(-1);  // in use
  int32_t nodesFree_ = 0, bucketsFree_ = 0;
  Bucket* freeBuckets_ = nullptr;
};

// A uniform grid over the normalised image for nearest-blip queries by
// position, kind and object; rebuilt per frame, its storage recycled through a
// BlipGridStore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BlipGridPoint {
  float u, v;
  uint32_t tag;  // (object << 16) | (type & 0xFFFF)
};

// One cell: its first four point indexes inline, the rest on the heap.
struct BlipGridCell {
  int32_t count = 0;
  int32_t inl[4] = {};
  std::vector<int32_t> more;
  int32_t At(int32_t i) const { return i < 4 ? inl[i] : more[static_cast<size_t>(i - 4)]; }
  void Push(int32_t idx) {
    if (count < 4)
      inl[count] = idx;
    else
      more.push_back(idx);
    ++count;
  }
  void Clear() {
    count = 0;
    more.clear();
  }
};

// Arrays handed from one grid to the next.
struct BlipGridStore {
  std::vector<BlipGridCell> cells;
  std::vector<BlipGridPoint> points;
};

class BlipGrid {
 public:
  // capacity: initial number of points; width and height in pixels.
  BlipGrid(int32_t capacity, int32_t width, int32_t height, double aspect, BlipGridStore* store = nullptr);
  ~BlipGrid();
  BlipGrid(const BlipGrid&) = delete;
  BlipGrid& operator=(const BlipGrid&) = delete;

  // Files a point; its index is the number of points added before it.
  void Add(int16_t type, int16_t object, float u, float v);
  // Up to k nearest points within radius r of (u, v) with object o and a type
  // compatible with t (-1: any type); indexes and distances ascending.
  int32_t Nearest(double r, int32_t t, int32_t o, double u, double v, int32_t k, int32_t* idx, double* dist) const;

  int32_t Cols() const { return cols_; }
  int32_t Rows() const { return rows_; }
  int32_t Count() const { return static_cast<int32_t>(store_->points.size()); }

 private:
  BlipGridStore own_;
  BlipGridStore* store_;
  int32_t cols_ = 1, rows_ = 1;
  double cw_ = 1, ch_ = 1, aspect_ = 1;
};

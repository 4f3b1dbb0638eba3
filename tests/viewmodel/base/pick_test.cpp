#include "viewmodel/base/pick.h"

#include <gtest/gtest.h>

namespace {

class RadiusScope {
 public:
  explicit RadiusScope(int32_t r) : saved_(PickRadius) { PickRadius = r; }
  ~RadiusScope() { PickRadius = saved_; }

 private:
  int32_t saved_;
};

TEST(PickTest, NearSegment) {
  struct Case {
    int32_t radius;
    PickPoint a, b, c;
    int32_t hit;
  } cases[] = {
      {4, {0, 0}, {20, 0}, {10, 4}, 1},     // horizontal: box test, bound included
      {4, {0, 0}, {20, 0}, {10, 5}, 0},
      {4, {0, 0}, {20, 0}, {24, 4}, 1},     // the box corner hits for an axis-parallel segment
      {4, {0, 0}, {20, 0}, {25, 0}, 0},
      {4, {3, 10}, {3, -10}, {-1, -14}, 1},  // vertical, ends in either order
      {4, {0, 0}, {10, 10}, {5, 9}, 1},     // diagonal: squared distance 8
      {4, {0, 0}, {10, 10}, {5, 12}, 0},    // squared distance 24.5
      {4, {0, 0}, {10, 10}, {13, 13}, 0},   // past the end: distance to the end 18 > 16
      {4, {0, 0}, {10, 10}, {12, 12}, 1},   // squared distance 8 to the end
      {4, {0, 0}, {10, 10}, {-5, 20}, 0},   // outside the grown box
      {0, {0, 0}, {20, 0}, {10, 0}, 1},     // radius 0: on an axis-parallel segment
      {0, {0, 0}, {10, 10}, {5, 5}, 0},     // radius 0: a diagonal is never hit
      {4, {0, 0}, {0, 0}, {3, 3}, 1},       // a point: box test
      {4, {2147483600, 0}, {2147483647, 0}, {2147483647, 2}, 1},  // no overflow at the edge
  };
  for (const Case& k : cases) {
    RadiusScope r(k.radius);
    EXPECT_EQ(PickNearSegment(k.a, k.b, k.c), k.hit)
        << "r=" << k.radius << " a=(" << k.a.x << "," << k.a.y << ") b=(" << k.b.x << "," << k.b.y << ") c=("
        << k.c.x << "," << k.c.y << ")";
  }
}

TEST(PickTest, NearRectEdge) {
  RadiusScope r(4);
  const PickRect rect = {10, 20, 110, 70};
  struct Case {
    PickPoint c;
    int32_t hit;
  } cases[] = {
      {{50, 20}, 1},  {{50, 16}, 1},  {{50, 15}, 0},   {{50, 24}, 1},  {{50, 25}, 0},  // top edge
      {{50, 74}, 1},  {{50, 75}, 0},                                                   // bottom
      {{6, 45}, 1},   {{5, 45}, 0},   {{14, 45}, 1},   {{15, 45}, 0},                  // left
      {{114, 45}, 1}, {{115, 45}, 0},                                                  // right
      {{6, 16}, 1},   {{5, 16}, 0},   {{114, 74}, 1},  {{60, 45}, 0},                  // corners, inside
  };
  for (const Case& k : cases) EXPECT_EQ(PickNearRectEdge(k.c, rect), k.hit) << k.c.x << "," << k.c.y;
  EXPECT_EQ(RectWidth(rect), 100);
}

TEST(PickTest, SegmentDistance) {
  RadiusScope r(4);
  struct Case {
    PickPointD a, b, p;
    double d2;
  } cases[] = {
      {{0, 0}, {10, 10}, {5, 9}, 8.0},
      {{0, 0}, {10, 10}, {5, 12}, -1.0},
      {{0, 0}, {20, 0}, {10, 3.5}, 12.25},
      {{0, 0}, {20, 0}, {10, 4}, -1.0},   // 16 is not below 16
      {{0, 0}, {20, 0}, {-3, 0}, 9.0},    // beyond an end: distance to the end
      {{0, 0}, {20, 0}, {30, 0}, -1.0},   // outside the grown box
      {{5, 5}, {5, 5}, {7, 6}, 5.0},      // zero length: a point test
      {{5, 5}, {5, 5}, {9, 5}, -1.0},
  };
  for (const Case& k : cases)
    EXPECT_DOUBLE_EQ(PickSegmentDistance(k.a, k.b, k.p), k.d2) << k.p.x << "," << k.p.y;
}

}  // namespace

// The solid glyphs of cameras and moving objects, at unit size: vertices,
// triangles in drawing order (their winding gives the face normal) and the
// normal of a triangle. The camera looks along -Z.
#pragma once

#include <cmath>
#include <cstdint>

namespace glyph {

// Camera: a body box (0-7, its back face closed by a fan around 8), a lens
// pyramid from 14 to the square 9-12 (closed around 13) and a ten-sided film
// reel about the X axis, capped around 15 and 36.
constexpr int32_t kCameraVertexCount = 37;
constexpr float kCameraVertices[kCameraVertexCount][3] = {
    {-0.25f, -0.25f, 0.0f},  {0.25f, -0.25f, 0.0f},  {-0.25f, 0.25f, 0.0f},  {0.25f, 0.25f, 0.0f},
    {-0.25f, -0.25f, 0.5f},  {0.25f, -0.25f, 0.5f},  {-0.25f, 0.25f, 0.5f},  {0.25f, 0.25f, 0.5f},
    {0.0f, 0.0f, 0.0f},      {-0.25f, -0.25f, -0.5f}, {0.25f, -0.25f, -0.5f}, {0.25f, 0.25f, -0.5f},
    {-0.25f, 0.25f, -0.5f},  {0.0f, 0.0f, -0.5f},    {0.0f, 0.0f, 0.0f},     {0.1f, 0.445182f, 0.246851f},
    {0.1f, 0.26033f, 0.303366f},   {0.1f, 0.328852f, 0.401226f},  {0.1f, 0.441809f, 0.44012f},
    {0.1f, 0.556054f, 0.405192f},  {0.1f, 0.62795f, 0.309783f},   {0.1f, 0.630035f, 0.190336f},
    {0.1f, 0.561512f, 0.092476f},  {0.1f, 0.448555f, 0.053582f},  {0.1f, 0.334311f, 0.08851f},
    {0.1f, 0.262414f, 0.18392f},   {-0.1f, 0.26033f, 0.303366f},  {-0.1f, 0.328852f, 0.401226f},
    {-0.1f, 0.441809f, 0.44012f},  {-0.1f, 0.556054f, 0.405192f}, {-0.1f, 0.62795f, 0.309783f},
    {-0.1f, 0.630035f, 0.190336f}, {-0.1f, 0.561512f, 0.092476f}, {-0.1f, 0.448555f, 0.053582f},
    {-0.1f, 0.334311f, 0.08851f},  {-0.1f, 0.262414f, 0.18392f},  {-0.1f, 0.445182f, 0.246851f},
};
constexpr int32_t kCameraTriangleCount = 62;
constexpr uint16_t kCameraTriangles[kCameraTriangleCount][3] = {
    {0, 8, 1},    {4, 5, 7},    {7, 6, 4},    {0, 1, 5},    {5, 4, 0},    {1, 3, 7},    {7, 5, 1},    {3, 2, 6},
    {6, 7, 3},    {2, 0, 4},    {4, 6, 2},    {0, 2, 8},    {3, 1, 8},    {3, 8, 2},    {14, 9, 10},  {14, 10, 11},
    {14, 11, 12}, {14, 12, 9},  {9, 13, 10},  {10, 13, 11}, {11, 13, 12}, {12, 13, 9},  {15, 17, 16}, {15, 18, 17},
    {15, 16, 25}, {15, 19, 18}, {15, 20, 19}, {15, 21, 20}, {15, 22, 21}, {15, 23, 22}, {15, 24, 23}, {15, 25, 24},
    {16, 27, 26}, {16, 17, 27}, {17, 28, 27}, {17, 18, 28}, {18, 29, 28}, {18, 19, 29}, {19, 30, 29}, {19, 20, 30},
    {20, 31, 30}, {20, 21, 31}, {21, 32, 31}, {21, 22, 32}, {22, 33, 32}, {22, 23, 33}, {23, 34, 33}, {23, 24, 34},
    {24, 35, 34}, {24, 25, 35}, {25, 26, 35}, {25, 16, 26}, {36, 26, 27}, {36, 35, 26}, {36, 27, 28}, {36, 28, 29},
    {36, 29, 30}, {36, 30, 31}, {36, 31, 32}, {36, 32, 33}, {36, 33, 34}, {36, 34, 35},
};

// Moving object: an octahedron about the origin, split through its centre (6).
constexpr int32_t kObjectVertexCount = 7;
constexpr float kObjectVertices[kObjectVertexCount][3] = {
    {0.0f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.0f},  {0.0f, 0.5f, 0.0f}, {-0.5f, 0.0f, 0.0f},
    {0.0f, -0.5f, 0.0f}, {0.0f, 0.0f, -0.5f}, {0.0f, 0.0f, 0.0f},
};
constexpr int32_t kObjectTriangleCount = 16;
constexpr uint16_t kObjectTriangles[kObjectTriangleCount][3] = {
    {0, 6, 1}, {0, 1, 2}, {0, 2, 6}, {1, 6, 2}, {0, 4, 6}, {0, 3, 4}, {0, 6, 3}, {4, 3, 6},
    {1, 6, 4}, {1, 4, 5}, {4, 6, 5}, {1, 5, 6}, {6, 2, 3}, {6, 3, 5}, {6, 5, 2}, {3, 2, 5},
};

// One glyph's arrays.
struct Model {
  const float (*vertices)[3];
  int32_t vertexCount;
  const uint16_t (*triangles)[3];
  int32_t triangleCount;
};
inline Model CameraModel() { return {kCameraVertices, kCameraVertexCount, kCameraTriangles, kCameraTriangleCount}; }
inline Model ObjectModel() { return {kObjectVertices, kObjectVertexCount, kObjectTriangles, kObjectTriangleCount}; }

// The unit normal (B - A) x (C - A) of triangle t; zero for a degenerate one.
inline void TriangleNormal(const Model& m, int32_t t, float out[3]) {
  const float* a = m.vertices[m.triangles[t][0]];
  const float* b = m.vertices[m.triangles[t][1]];
  const float* c = m.vertices[m.triangles[t][2]];
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int k = 0; k < 3; ++k) out[k] = len > 0 ? static_cast<float>(n[k] / len) : 0.0f;
}

}  // namespace glyph

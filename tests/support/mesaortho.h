// Off-screen Mesa for the renderers' peer tests: a context drawing into a
// w x h BGRA block (rows bottom-up) whose window x, y are the vertex x, y and
// whose window depth is the vertex z, with a depth test; and the mask of the
// pixels near a triangle's edges, where rasterisation rules may differ.
#pragma once

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Null when no context can be made; pix is sized and cleared.
inline OSMesaContext OrthoMesaContext(std::vector<uint8_t>& pix, int w, int h) {
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 32, 0, 0, nullptr);
  if (!ctx) return nullptr;
  pix.assign(size_t(w) * h * 4, 0);
  if (!OSMesaMakeCurrent(ctx, pix.data(), GL_UNSIGNED_BYTE, w, h)) {
    OSMesaDestroyContext(ctx);
    return nullptr;
  }
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, 0, h, 0, -1);  // window depth = vertex z
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  return ctx;
}

// Marks in m (w x h, top row first) the pixels, centres at integer points,
// within 1 of the segment a-b.
inline void MarkNearSegment(std::vector<uint8_t>& m, int w, int h, double ax, double ay, double bx, double by) {
  const int x0 = std::max(0, int(std::floor(std::min(ax, bx))) - 2), x1 = std::min(w - 1, int(std::ceil(std::max(ax, bx))) + 2);
  const int y0 = std::max(0, int(std::floor(std::min(ay, by))) - 2), y1 = std::min(h - 1, int(std::ceil(std::max(ay, by))) + 2);
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0.0;
      const double ex = ax + t * dx - x, ey = ay + t * dy - y;
      if (ex * ex + ey * ey <= 1.0) m[size_t(y) * w + x] = 1;
    }
}

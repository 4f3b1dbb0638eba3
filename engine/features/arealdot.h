// Areal maps: a coarse grid of displacement vectors between two images (one
// frame of a shot and the next, or the two eyes of a stereo pair at a frame),
// from the user's trackers when there are any, else by block matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SceneDoc;
class BlipFrameSource;

constexpr int32_t AREAL_MAX = 192;

// Scene-file layout of DT_AREALMAP (1572 bytes, little-endian).
struct ArealMap {
  int32_t frame;      // frame of the first image; -1 in a reset map
  int32_t areal_xg;   // grid columns
  int32_t areal_yg;   // grid rows
  float x0, y0;       // first cell centre, normalised
  float dx, dy;       // cell spacing
  float idx, idy;     // 1 / spacing
  float cell[2 * AREAL_MAX];  // (dx, dy) per cell, row-major

  void Reset();
  // A grid of 1 to AREAL_MAX cells: anything else is read as a reset map.
  bool GridValid() const;
  float* At(int32_t r, int32_t c) { return cell + 2 * (r * areal_xg + c); }
  const float* At(int32_t r, int32_t c) const { return cell + 2 * (r * areal_xg + c); }
};
static_assert(sizeof(ArealMap) == 1572, "ArealMap is a file format");

// The map stored at (A_SHOT, shot, attr, frame) (SHOT_AREALMAP or
// SHOT_CROSSMAP); a missing, short or damaged map reads as a reset map.
ArealMap ReadArealMap(const SceneDoc& doc, int32_t shot, int32_t attr, int32_t frame);
void StoreArealMap(SceneDoc& doc, int32_t shot, int32_t attr, int32_t frame, const ArealMap& map);

// 8-bit colour frame: three bytes per pixel in the image buffers' 8-bit order,
// stride in pixels (a multiple of 4).
struct Rgb8Frame {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  void Resize(int32_t w, int32_t h);
  uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * stride * 3; }
  const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * stride * 3; }
};

// RGB8 tile, rows of a multiple of 16 pixels.
struct Rgb8Tile {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * stride * 3; }
  uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * stride * 3; }
};

// Reusable per-worker buffers.
struct ArealScratch {
  Rgb8Frame first, second;
  std::vector<Rgb8Tile> tmpl, window;
};

// Copies a rectangle of an image into a tile (stride rounded up to 16 pixels,
// padding zero).
void CropRgb8(const Rgb8Frame& img, int32_t x, int32_t y, int32_t w, int32_t h, Rgb8Tile& out);
// Half size (integer halves), each channel the truncated mean of 2 x 2.
void HalveRgb8(const Rgb8Tile& src, Rgb8Tile& out);
// Best offset (ox, oy) of the template in the window over 0 .. nx-1 and 0 .. ny-1
// by the sum of absolute differences: 0 no offset searched, 1 minimum inside
// the range, 2 on its border.
int32_t SadSearch(const Rgb8Tile& tmpl, const Rgb8Tile& window, int32_t x0, int32_t y0, int32_t nx, int32_t ny,
                  int32_t& ox, int32_t& oy);

// Map from (first shot, first frame) to (second shot, second frame). With out
// the map is copied there, else stored as SHOT_AREALMAP of the second shot at
// the second frame. 1 when every cell got a displacement. Images come from
// frames; scratch may be null.
int32_t FindArealDots(SceneDoc& doc, BlipFrameSource& frames, int32_t shot2, int32_t frame2, int32_t shot1,
                      int32_t frame1, ArealMap* out, ArealScratch* scratch);

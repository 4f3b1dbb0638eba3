// The screen key: the per-pixel test of whether a pixel has the colour of a
// shot's blue or green backdrop, from the shot's keying settings, and its uses
// in blip detection and in setting the key from a colour or a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "features/blip.h"

class SceneDoc;
struct Rgba16Image;

// The key hue and thresholds a sample colour or a frame gives.
struct ScreenKeyColor {
  double hue = 0, luma = 0, chroma = 0;
};

// Prepared once per use and then only read, by any number of threads.
class ScreenKey {
 public:
  // Reads brightness, chrominance, hue and tolerance of the shot; n is the
  // pixel scale: 65536 for 16-bit and 256 for 8-bit values.
  void Setup(const SceneDoc& doc, int32_t shot, double n);
  // The same from the values themselves (hue and tolerance in degrees).
  void Setup(double luma, double chroma, double hueDeg, double tolDeg, double n);

  bool IsKey(int32_t r, int32_t g, int32_t b) const {
    const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    const float y = lumaW[0] * fr + lumaW[1] * fg + lumaW[2] * fb;
    if (static_cast<double>(lumaMin) > static_cast<double>(y)) return false;
    const float a = alongW[0] * fr + alongW[1] * fg + alongW[2] * fb;
    if (static_cast<double>(chromaMin) > static_cast<double>(a)) return false;
    const float c = acrossW[0] * fr + acrossW[1] * fg + acrossW[2] * fb;
    return !(static_cast<double>(c < 0 ? -c : c) > static_cast<double>(acrossMax));
  }
  // Whether at least coverage of the pixels within the radii of the blip
  // position (u, v in -1..1) are key; parts outside the image do not count.
  bool RegionIsKey(float u, float v, const Rgba16Image& img) const;

  // Sets the shot's hue and thresholds from one frame (the caller holds the
  // undo step). The key must have been set up for the shot.
  void AutoSetHue(int32_t frame) const;

  const SceneDoc* doc = nullptr;
  int32_t shot = -1;
  float lumaW[3] = {0, 0, 0};
  float alongW[3] = {0, 0, 0};
  float acrossW[3] = {0, 0, 0};
  float lumaMin = 0, chromaMin = 0, acrossMax = 0;
  double radiusX = 0, radiusY = 0;
  double coverage = 0;
  int32_t swatchR = 0, swatchG = 0, swatchB = 0;
};

// Keeps, from blips[first] on and in order, the blips whose neighbourhood is
// key; each dropped blip leaves its histogram bin min(amplitude >> 6, 383).
// The key's radii and coverage must be set.
void FilterBlipsByScreen(const ScreenKey& key, const Rgba16Image& frame, std::vector<Blip>& blips, int32_t first,
                         uint32_t* histogram);
// The same for a frame of the shot, with the shot's radius, pixel aspect and
// coverage. A frame that cannot be had filters nothing (logged once until a
// frame comes again).
void FilterBlipsByScreen(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<Blip>& blips, int32_t first,
                         uint32_t* histogram);

// Hue and thresholds from a colour (red in bits 0..7, green 8..15, blue 16..23).
ScreenKeyColor KeyFromColor(uint32_t colour);
// Stores them into the shot: hue, brightness, chrominance.
void SetKeyFromColor(SceneDoc& doc, int32_t shot, uint32_t colour);
// Hue and thresholds from a 16-bit picture: the dominant hue of its strongly
// coloured cells and the average colour of the cells near it.
ScreenKeyColor AutoKeyFromImage(const Rgba16Image& img);

// Small anti-aliased painted shapes (the boxes of check boxes, radio dots,
// drop arrows ...): a shape answers which of its colours covers a point, and
// the base renders it by 8 x 8 supersampling into premultiplied BGRA pixels
// that the user interface blends over its background. Colours are entries of
// the preference colour table, read at each Prepare.
#pragma once

#include <cstdint>
#include <vector>

#include "prefs/colors.h"

class Dingbat {
 public:
  Dingbat(int32_t variant, int32_t size) : variant(variant), size(size) {}
  virtual ~Dingbat();
  Dingbat(const Dingbat&) = delete;
  Dingbat& operator=(const Dingbat&) = delete;

  // Index into the colour list covering the point, -1 for transparent; x and
  // y from the cell's centre, x to the right, y upwards.
  virtual int32_t ColorAt(double x, double y) const = 0;
  // Computes the shape's geometry from width, height, variant and size.
  virtual void Layout() {}
  // The colour-table indexes of the shape's colours (a static array).
  virtual int32_t Colors(const int32_t** indexes) const = 0;
  // Alpha 0-255 of one of the colours.
  virtual int32_t Alpha(int32_t colorNumber) const;

  // 2 when the bitmap is current for this size and the colour table; 1 when
  // it was (re)built.
  int32_t Prepare(int32_t w, int32_t h);

  int32_t width = 0, height = 0;
  std::vector<int32_t> indexes;  // colour-table indexes last prepared
  std::vector<int32_t> values;   // their colours as read then
  std::vector<double> rgba;      // four per colour, 0-255
  // The rendering: width x height premultiplied B, G, R, A, bottom row first.
  std::vector<uint8_t> pixels;
  // Bumped on every rendering, so a drawing-side copy knows it is stale.
  uint32_t generation = 0;
  // The drawing side's handle of the rendering (freed through the release hook).
  void* native = nullptr;
  uint32_t nativeGeneration = 0;
  const int32_t variant;
  const int32_t size;

 private:
  void Render();
};

// Frees a Dingbat's drawing-side handle (through the drawing handles' hooks).
void ReleaseDingbatNative(Dingbat& d);

// True when the point's perpendicular foot lies on the segment (ends
// included) within the squared radius; points beyond either end never are.
bool NearSegment(double px, double py, double ax, double ay, double bx, double by, double r2);

// Check-box box: variant 0 unchecked, 1 checked, 2 disabled, 3 third state.
class Chexbox final : public Dingbat {
 public:
  explicit Chexbox(int32_t variant) : Dingbat(variant, 0) {}
  int32_t ColorAt(double x, double y) const override;
  void Layout() override;
  int32_t Colors(const int32_t** indexes) const override;

  double frame = 0;   // frame thickness c
  double inner = 0;   // half size of the see-through square (x), per axis
  double innerY = 0;
  double centre = 0;  // half size d of the third-state square
  double unit = 1;    // tick unit e
};

// Radio disc: variant 0 unchecked, 1 checked, 2 disabled; size is the
// high-DPI flag.
class RadioDot final : public Dingbat {
 public:
  RadioDot(int32_t variant, int32_t highDpi) : Dingbat(variant, highDpi) {}
  int32_t ColorAt(double x, double y) const override;
  void Layout() override;
  int32_t Colors(const int32_t** indexes) const override;

  double outer = 0;  // R
  double dot = 0;    // n: the dot radius (checked) or the ring width
  double hole = 0;   // inner radius of the ring (0: none)
};

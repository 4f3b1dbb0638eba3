/*
 * Renders small shapes by point sampling and keeps the result until the size or a colour changes.
 * Prepare compares the shape's current colours with those last used; on a difference it stores the
 * new ones, then runs Layout and Render in that order, because ColorAt relies on the geometry
 * Layout computes. Each rebuild raises the generation, by which the drawing side can tell that its
 * own copy is out of date.
 */
#include "uikit/dingbat.h"

#include <cmath>

#include "prefs/colors.h"
#include "prefs/prefs.h"

namespace {

// Rounds halves to even (the default floating-point rounding mode).
double RoundEven(double v) { return std::nearbyint(v); }

}  // namespace

// Clearing the handle means that an explicit release followed by the destructor frees it only
// once.
void ReleaseDingbatNative(Dingbat& d) {
  if (d.native) CurrentDrawHandleHooks().ReleaseBitmap(d.native);
  d.native = nullptr;
  d.nativeGeneration = 0;
}

Dingbat::~Dingbat() { ReleaseDingbatNative(*this); }

int32_t Dingbat::Alpha(int32_t) const { return 255; }

int32_t Dingbat::Prepare(int32_t w, int32_t h) {
  const int32_t* list = nullptr;
  const int32_t n = Colors(&list);
  // Empty pixels force the first build; a cell with no width or height never gets pixels, so it is
  // rebuilt on every call.
  bool same = w == width && h == height && n == static_cast<int32_t>(indexes.size()) && !pixels.empty();
  // Colours are compared as well as table indexes, so an edited preference shows up at an
  // unchanged size. Differing counts have already cleared the flag, which keeps the loop inside
  // the old lists.
  for (int32_t i = 0; same && i < n; ++i)
    same = list[i] == indexes[static_cast<size_t>(i)] && PrefColor(list[i]) == values[static_cast<size_t>(i)];
  if (same) return 2;

  width = w;
  height = h;
  indexes.assign(list, list + n);
  values.resize(static_cast<size_t>(n));
  rgba.resize(static_cast<size_t>(n) * 4);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = PrefColor(list[i]);
    values[static_cast<size_t>(i)] = c;
    double* p = &rgba[static_cast<size_t>(i) * 4];
    p[0] = ColorRed(c);
    p[1] = ColorGreen(c);
    p[2] = ColorBlue(c);
    p[3] = Alpha(i);
  }
  Layout();
  Render();
  ++generation;
  return 1;
}

void Dingbat::Render() {
  const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
  pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  const int32_t n = static_cast<int32_t>(indexes.size());
  // Averages 64 samples and removes the alpha scale: full cover by an opaque channel of 200 sums
  // to 64 * 255 * 200 and comes out as 200.
  constexpr double kScale = 1.0 / (64.0 * 255.0);
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      double sa = 0, sr = 0, sg = 0, sb = 0;
      for (int32_t k = 0; k < 8; ++k) {
        // Samples sit at the centres of an 8 x 8 grid, symmetric about the cell's centre: 16 rows
        // run from -7.9375 to 7.9375.
        const double y = i + (k + 0.5) / 8 - h / 2.0;
        for (int32_t l = 0; l < 8; ++l) {
          const double x = j + (l + 0.5) / 8 - w / 2.0;
          const int32_t c = ColorAt(x, y);
          // A transparent sample adds nothing but still counts among the 64, which is what softens
          // the edges.
          if (c < 0 || c >= n) continue;
          const double* p = &rgba[static_cast<size_t>(c) * 4];
          sa += p[3];
          sr += p[3] * p[0];
          sg += p[3] * p[1];
          sb += p[3] * p[2];
        }
      }
      uint8_t* px = &pixels[(static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)) * 4];
      if (sa == 0) continue;
      px[0] = static_cast<uint8_t>(std::floor(sb * kScale + 0.5));
      px[1] = static_cast<uint8_t>(std::floor(sg * kScale + 0.5));
      px[2] = static_cast<uint8_t>(std::floor(sr * kScale + 0.5));
      px[3] = static_cast<uint8_t>(std::floor(sa / 64.0 + 0.5));
    }
  }
}

bool NearSegment(double px, double py, double ax, double ay, double bx, double by, double r2) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  // t is the foot's place along the segment, 0 at a and 1 at b. A segment of no length keeps t at
  // 0 and becomes a distance test against that point.
  if (len2 > 0) t = ((px - ax) * dx + (py - ay) * dy) / len2;
  if (t < 0 || t > 1) return false;
  const double fx = ax + t * dx - px, fy = ay + t * dy - py;
  return fx * fx + fy * fy <= r2;
}

// ---------------------------------------------------------------- Chexbox

void Chexbox::Layout() {
  const double hw = width / 2.0, hh = height / 2.0;
  frame = RoundEven(width / 8.0);
  inner = hw - frame;
  innerY = hh - frame;
  centre = frame + 0.5;
  // The unit grows while the next size still fits between the centre square and the edge: width 32
  // has centre 4.5, so 11.5 - 2 > 8 allows unit 2, but 11.5 - 3 > 12 fails.
  unit = 1;
  while ((hw - centre) - (unit + 1) > 4 * (unit + 1)) unit += 1;
}

int32_t Chexbox::ColorAt(double x, double y) const {
  const auto hollow = [&] { return x >= -inner && x <= inner && y >= -innerY && y <= innerY ? -1 : 0; };
  switch (variant) {
    case 3:
      if (x >= -centre && x <= centre && y >= -centre && y <= centre) return 0;
      return hollow();
    case 1:
    case 2: {
      // The tick is two thick strokes plus a disc at their joint, which NearSegment alone would
      // leave notched. Points off the tick take colour 1, so these variants cover the whole cell
      // and have no see-through part.
      const double e = unit, r2 = (1.5 * e) * (1.5 * e);
      const double jx = -e, jy = -3 * e;
      if (NearSegment(x, y, -4 * e, 0, jx, jy, r2) || NearSegment(x, y, jx, jy, 4 * e, 4 * e, r2) ||
          (x - jx) * (x - jx) + (y - jy) * (y - jy) <= r2)
        return 2;
      return 1;
    }
    default:
      return hollow();
  }
}

int32_t Chexbox::Colors(const int32_t** out) const {
  static const int32_t kNormal[] = {PREFCOLOR_CHECKBOX_OFF_RIM, PREFCOLOR_CHECKBOX_INTERIOR, PREFCOLOR_CHECKBOX_MARK};
  static const int32_t kDisabled[] = {PREFCOLOR_CHECKBOX_DISABLED, PREFCOLOR_CHECKBOX_DISABLED,
                                      PREFCOLOR_CHECKBOX_DISABLED};
  *out = variant == 2 ? kDisabled : kNormal;
  return 3;
}

// ---------------------------------------------------------------- RadioDot

void RadioDot::Layout() {
  // t is 1, or 2 at high DPI. Halves round to even, so at normal DPI both 2.5 and 1.5 become 2; an
  // unchecked disc 13 wide has outer 6.4, ring width 2 and hole 4.4.
  const double t = size + 1;
  outer = (width - 1) * 0.5 + 0.4;
  if (variant == 1) {
    dot = RoundEven(t * 2.5);
    hole = 0;
  } else {
    dot = RoundEven(t * 1.5);
    hole = outer - dot;
  }
}

int32_t RadioDot::ColorAt(double x, double y) const {
  const double d2 = x * x + y * y;
  if (variant == 1) {
    if (d2 < dot * dot) return 2;
    return d2 < outer * outer ? 0 : -1;
  }
  // In a tiny cell the ring can be wider than the disc, making hole negative; its square would
  // wrongly cut an opening without the sign test.
  if (hole > 0 && d2 < hole * hole) return -1;
  return d2 < outer * outer ? 0 : -1;
}

int32_t RadioDot::Colors(const int32_t** out) const {
  static const int32_t kNormal[] = {PREFCOLOR_RADIO_RIM, PREFCOLOR_RADIO_INTERIOR, PREFCOLOR_RADIO_DOT};
  static const int32_t kDisabled[] = {PREFCOLOR_RADIO_DISABLED, PREFCOLOR_RADIO_DISABLED, PREFCOLOR_RADIO_DISABLED};
  *out = variant == 2 ? kDisabled : kNormal;
  return 3;
}

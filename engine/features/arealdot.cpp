/*
 * Fills a grid of displacement vectors between two frames and reads or writes such grids in the
 * shot table. FindArealDots takes the method and ranges from the configuration, then gives each
 * cell the motion of the nearest tracker pair. Only when there is no pair at all does it match
 * blocks of the two images, cell by cell, either over a pyramid of halved tiles or in one
 * full-size search. Positions and displacements in a map are normalised, with the frame spanning
 * -1 to 1 on both axes, while the matchers work in pixels and convert at the end.
 */
#include "features/arealdot.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "features/blipframes.h"
#include "features/blipparm.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

// The whole record is cleared first, cells included, so the fields set after it must stay after
// it. The 10 x 5 grid keeps a reset map valid for At(); frame -1 is what marks it as empty.
void ArealMap::Reset() {
  std::memset(this, 0, sizeof(*this));
  frame = -1;
  areal_xg = 10;
  areal_yg = 5;
}

bool ArealMap::GridValid() const {
  // Each side is bounded before the product is formed, so the product is at most 192 * 192 and
  // cannot overflow, whatever a stored record holds.
  return areal_xg >= 1 && areal_yg >= 1 && areal_xg <= AREAL_MAX && areal_yg <= AREAL_MAX &&
         areal_xg * areal_yg <= AREAL_MAX;
}

ArealMap ReadArealMap(const SceneDoc& doc, int32_t shot, int32_t attr, int32_t frame) {
  ArealMap m;
  m.Reset();
  const ListHdr* l = ShotRow(doc, shot).List(attr, DT_AREALMAP, sizeof(ArealMap));
  if (frame < 0 || !l) return m;
  // A frame past the end of the list reads the list's default element.
  const void* p = frame < l->Count() ? l->Elem(frame) : l->Default();
  if (p) std::memcpy(&m, p, sizeof(m));
  // At() multiplies by the stored column count without a check, so a bad grid must not leave this
  // function.
  if (!m.GridValid()) m.Reset();
  return m;
}

// SHOT_AREALMAP or SHOT_CROSSMAP, one map a frame, written per frame by the
// blip passes.
void StoreArealMap(SceneDoc& doc, int32_t shot, int32_t attr, int32_t frame, const ArealMap& map) {
  if (frame < 0) return;
  ShotEdit(doc, shot).SetArealMap(attr, frame, &map, sizeof(map));
}

void Rgb8Frame::Resize(int32_t w, int32_t h) {
  width = std::max(w, 0), height = std::max(h, 0);
  // Rounds the width up to 4 pixels: 1921 gives 1924, and 1920 stays.
  stride = (width + 3) & ~3;
  pixels.assign(static_cast<size_t>(stride) * height * 3, 0);
}

void CropRgb8(const Rgb8Frame& img, int32_t x, int32_t y, int32_t w, int32_t h, Rgb8Tile& out) {
  out.width = w, out.height = h, out.stride = (w + 15) & ~15;
  const size_t need = static_cast<size_t>(out.stride) * h * 3;
  // The buffer only grows, so cells matched in turn reuse it. Its size says nothing about the
  // tile; go by width, height and stride.
  if (out.pixels.size() < need) out.pixels.resize(need);
  // Nothing is clipped here: the caller must pass a rectangle that lies inside the image.
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* d = out.Row(r);
    std::memcpy(d, img.Row(y + r) + static_cast<size_t>(x) * 3, static_cast<size_t>(w) * 3);
    std::memset(d + static_cast<size_t>(w) * 3, 0, static_cast<size_t>(out.stride - w) * 3);
  }
}

// An odd last column or row is dropped (5 pixels become 2). The two tiles must be different
// objects, since the output's size and stride are set before the source is read.
void HalveRgb8(const Rgb8Tile& src, Rgb8Tile& out) {
  const int32_t w = src.width / 2, h = src.height / 2;
  out.width = w, out.height = h, out.stride = (w + 15) & ~15;
  const size_t need = static_cast<size_t>(out.stride) * h * 3;
  if (out.pixels.size() < need) out.pixels.resize(need);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* a = src.Row(2 * r);
    const uint8_t* b = src.Row(2 * r + 1);
    uint8_t* d = out.Row(r);
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        // Output pixel x covers source pixels 2x and 2x + 1 at three bytes each, hence 6x; i + 3
        // is the same channel one pixel on. Values 10, 11, 12 and 14 sum to 47 and give 11.
        const int32_t i = 6 * x + c;
        d[3 * x + c] = static_cast<uint8_t>((a[i] + a[i + 3] + b[i] + b[i + 3]) >> 2);
      }
    std::memset(d + static_cast<size_t>(w) * 3, 0, static_cast<size_t>(out.stride - w) * 3);
  }
}

namespace {

// Sum of absolute differences of the template at window offset (ox, oy).
uint32_t Sad(const Rgb8Tile& t, const Rgb8Tile& win, int32_t ox, int32_t oy) {
  const int32_t bytes = t.stride * 3;  // a multiple of 48; padding is zero in the template
  const int32_t used = t.width * 3;
  uint32_t total = 0;
  for (int32_t r = 0; r < t.height; ++r) {
    const uint8_t* a = t.Row(r);
    const uint8_t* b = win.Row(oy + r) + static_cast<size_t>(ox) * 3;
    __m128i acc = _mm_setzero_si128();
    int32_t i = 0;
    // Sixteen bytes at a time, with unaligned loads because a window offset of ox pixels starts at
    // any byte. The instruction leaves two partial sums, one in each 64-bit half, added together
    // below. A template 8 pixels wide has 24 bytes: one block here, and 8 in the scalar loop.
    for (; i + 16 <= used; i += 16)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    uint32_t s = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) +
                 static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    for (; i < used; ++i) s += static_cast<uint32_t>(std::abs(a[i] - b[i]));
    (void)bytes;
    total += s;
  }
  return total;
}

}  // namespace

int32_t SadSearch(const Rgb8Tile& tmpl, const Rgb8Tile& window, int32_t x0, int32_t y0, int32_t nx, int32_t ny,
                  int32_t& ox, int32_t& oy) {
  // Set before the empty test, so the outputs hold the start of the range even when nothing is
  // searched.
  ox = x0, oy = y0;
  if (nx <= 0 || ny <= 0) return 0;
  uint32_t best = std::numeric_limits<uint32_t>::max();
  for (int32_t y = y0; y < y0 + ny; ++y)
    for (int32_t x = x0; x < x0 + nx; ++x) {
      const uint32_t s = Sad(tmpl, window, x, y);
      // Strictly less: among equal sums the first offset in row order wins, so a flat area answers
      // the range's first corner.
      if (s < best) best = s, ox = x, oy = y;
    }
  const bool border = ox == x0 || oy == y0 || ox == x0 + nx - 1 || oy == y0 + ny - 1;
  return border ? 2 : 1;
}

namespace {

struct TrackerPair {
  double x1, y1, x2, y2;
};

// For v of 0 or more: RoundUp(37, 8) is 40, and RoundUp(40, 8) stays 40.
int32_t RoundUp(int32_t v, int32_t m) { return m <= 1 ? v : (v + m - 1) / m * m; }
// The clamp comes before the cast, because converting a double beyond the int32_t range is
// undefined.
int32_t Rint(double v) { return static_cast<int32_t>(std::nearbyint(std::clamp(v, -1e9, 1e9))); }

// Within one shot, a pair is one shown tracker valid at both frames. Across two shots it is two
// linked trackers, one in each shot, both read at f2.
void CollectPairs(SceneDoc& doc, int32_t s2, int32_t f2, int32_t s1, int32_t f1, std::vector<TrackerPair>& out) {
  TrkAxs& axs = Trk(doc);
  const int32_t nt = TableRows(doc, A_TRACKER);
  const auto shotOf = [&](int32_t t) {
    if (t < 0 || t >= nt) return -1;
    return ObjectRow(doc, TrackerRow(doc, t).Obj()).Int(OBJ_SHOT, -1);
  };
  const auto valid = [&](int32_t t, int32_t f, Point& p) {
    double fom = 0;
    return (axs.GetTrkFrame(t, f, p, fom, false) & TRK_VALID) != 0;
  };
  if (s1 == s2) {
    const int32_t no = TableRows(doc, A_OBJECT);
    for (int32_t o = 0; o < no; ++o) {
      if (ObjectRow(doc, o).Shot() != s1) continue;
      const int32_t n = ObjectRow(doc, o).ListCount(OBJ_TRACKERS);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t t = ObjectRow(doc, o).Tracker(i);
        if (t < 0 || t >= nt || !axs.IsTrkShown(t)) continue;
        Point p1, p2;
        if (valid(t, f1, p1) && valid(t, f2, p2)) out.push_back({p1.x, p1.y, p2.x, p2.y});
      }
    }
    return;
  }
  for (int32_t t = 0; t < nt; ++t) {
    const int32_t st = shotOf(t);
    if (st != s1 && st != s2) continue;
    const int32_t l = TrackerRow(doc, t).Link();
    const int32_t sl = shotOf(l);
    // The link must lead to the other of the two shots. Trackers that link to each other are added
    // twice, which does not change the nearest-pair choice.
    if (sl < 0 || sl == st || (sl != s1 && sl != s2)) continue;
    // Puts the tracker of s1 first, whichever side the link was found from, so that displacements
    // run from the first image to the second.
    const int32_t a = st == s1 ? t : l, b = st == s1 ? l : t;
    Point p1, p2;
    if (valid(a, f2, p1) && valid(b, f2, p2)) out.push_back({p1.x, p1.y, p2.x, p2.y});
  }
}

// What stays the same for every cell. The pointers are borrowed from FindArealDots. D and E are
// the search ranges: D * W and E * H pixels are added to the template's size to make the window. w
// is the mean aspect of the two shots.
struct MatchCtx {
  const Rgb8Frame* im1;
  const Rgb8Frame* im2;
  ArealScratch* scratch;
  std::vector<Rgb8Tile>* tmpl;
  std::vector<Rgb8Tile>* win;
  double D, E, w;
};

bool Displacement(const MatchCtx& c, int32_t wx, int32_t wy, int32_t tx, int32_t ty, int32_t ox, int32_t oy,
                  float* d) {
  // Both corners are in full-size pixels. With wx 100, ox 30 and tx 120 the block moved 10 pixels,
  // which at width 1920 is 20 / 1920, about 0.0104.
  d[0] = static_cast<float>((wx + ox - tx) * 2.0 / c.im1->width);
  d[1] = static_cast<float>((wy + oy - ty) * 2.0 / c.im1->height);
  return true;
}

bool ArealPyramidMatch(const MatchCtx& c, double cx, double cy, float* d) {
  const int32_t W = c.im1->width, H = c.im1->height;
  // At width 1920, n goes 144, 72, 36, 18, so L is 4, the template is 128 pixels wide and a is 8.
  // The coarsest template is 16 pixels wide for every L, since (8 << L) / (1 << (L - 1)) is 16.
  int32_t n = Rint(0.075 * W), L = 1;
  while (n > 23) n /= 2, ++L;
  const int32_t m = 8 << L, a = 1 << (L - 1);
  // A multiple of a, so that the template's height halves L - 1 times without losing a row.
  const int32_t u = RoundUp(Rint(0.15 * 0.5 * c.w * H), a);
  const int32_t tx = Rint((cx + 1) * 0.5 * W - 0.5) - m / 2, ty = Rint((cy + 1) * 0.5 * H - 0.5) - u / 2;
  if (u <= 0 || tx < 0 || ty < 0 || tx + m >= W || ty + u >= H) return false;
  const int32_t ww = RoundUp(Rint(c.D * W) + m, a), wh = RoundUp(Rint(c.E * H) + u, a);
  int32_t wx = Rint((cx + 1) * 0.5 * W - 0.5) - ww / 2, wy = Rint((cy + 1) * 0.5 * H - 0.5) - wh / 2;
  // The far edges are taken before the near ones are clamped: a window over the left or top border
  // gets smaller instead of sliding inwards.
  int32_t wx1 = std::min(W, wx + ww), wy1 = std::min(H, wy + wh);
  wx = std::max(0, wx), wy = std::max(0, wy);
  if (wx1 - wx < m || wy1 - wy < u) return false;
  std::vector<Rgb8Tile>& T = *c.tmpl;
  std::vector<Rgb8Tile>& Wn = *c.win;
  T.resize(static_cast<size_t>(L));
  Wn.resize(static_cast<size_t>(L));
  CropRgb8(*c.im1, tx, ty, m, u, T[0]);
  CropRgb8(*c.im2, wx, wy, wx1 - wx, wy1 - wy, Wn[0]);
  for (int32_t l = 1; l < L; ++l) {
    HalveRgb8(T[static_cast<size_t>(l - 1)], T[static_cast<size_t>(l)]);
    HalveRgb8(Wn[static_cast<size_t>(l - 1)], Wn[static_cast<size_t>(l)]);
  }
  const Rgb8Tile& tc = T[static_cast<size_t>(L - 1)];
  const Rgb8Tile& wc = Wn[static_cast<size_t>(L - 1)];
  int32_t ox = 0, oy = 0;
  // The full search runs only at the coarsest level. A window with no more room than the template
  // in either direction has no offsets, and the cell fails.
  if (SadSearch(tc, wc, 0, 0, wc.width - tc.width, wc.height - tc.height, ox, oy) == 0) return false;
  for (int32_t l = L - 2; l >= 0; --l) {
    const Rgb8Tile& tl = T[static_cast<size_t>(l)];
    const Rgb8Tile& wl = Wn[static_cast<size_t>(l)];
    const int32_t mx = wl.width - tl.width, my = wl.height - tl.height;  // valid offsets 0 .. m - 1
    // An offset doubles from one level to the next, and 3 pixels either side are tried: ox 5
    // searches 7 to 13. x1 and y1 are exclusive, and the range is then cut to the offsets that fit
    // the window.
    int32_t x0 = 2 * ox - 3, y0 = 2 * oy - 3, x1 = x0 + 7, y1 = y0 + 7;
    x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(mx, x1), y1 = std::min(my, y1);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return false;
    if (SadSearch(tl, wl, x0, y0, x1 - x0, y1 - y0, ox, oy) == 0) return false;
  }
  return Displacement(c, wx, wy, tx, ty, ox, oy, d);
}

bool ArealFlatMatch(const MatchCtx& c, double cx, double cy, double refx, double refy, double schx, double schy,
                    float* d) {
  const int32_t W = c.im1->width, H = c.im1->height;
  // The template's size is a fraction of the frame: refx 0.05 at width 1920 gives 96 pixels. With
  // schx 0.1 the window is 96 + 192 = 288 wide, so 192 column offsets are compared at full size.
  const int32_t m = RoundUp(Rint(W * refx), 16), u = Rint(H * refy);
  if (m <= 0 || u <= 0) return false;
  const int32_t tx = Rint((cx + 1) * 0.5 * W - 0.5) - m / 2, ty = Rint((cy + 1) * 0.5 * H - 0.5) - u / 2;
  if (tx < 0 || ty < 0 || tx + m >= W || ty + u >= H) return false;
  const int32_t ww = RoundUp(m + Rint(schx * W), 16), wh = RoundUp(u + Rint(schy * H), 16);
  int32_t wx = Rint((cx + 1) * 0.5 * W - 0.5) - ww / 2, wy = Rint((cy + 1) * 0.5 * H - 0.5) - wh / 2;
  int32_t wx1 = std::min(W, wx + ww), wy1 = std::min(H, wy + wh);
  wx = std::max(0, wx), wy = std::max(0, wy);
  if (wx1 - wx < m || wy1 - wy < u) return false;
  std::vector<Rgb8Tile>& T = *c.tmpl;
  std::vector<Rgb8Tile>& Wn = *c.win;
  T.resize(1);
  Wn.resize(1);
  CropRgb8(*c.im1, tx, ty, m, u, T[0]);
  CropRgb8(*c.im2, wx, wy, wx1 - wx, wy1 - wy, Wn[0]);
  int32_t ox = 0, oy = 0;
  if (SadSearch(T[0], Wn[0], 0, 0, Wn[0].width - m, Wn[0].height - u, ox, oy) == 0) return false;
  return Displacement(c, wx, wy, tx, ty, ox, oy, d);
}

}  // namespace

int32_t FindArealDots(SceneDoc& doc, BlipFrameSource& frames, int32_t shot2, int32_t frame2, int32_t shot1,
                      int32_t frame1, ArealMap* out, ArealScratch* scratch) {
  ArealMap map;
  map.Reset();
  // The lock is held only for the store, not during the matching. A stored result replaces the map
  // at frame2 even when it is a reset one.
  const auto finish = [&](int32_t result) {
    if (out)
      *out = map;
    else if (frame2 >= 0) {
      std::lock_guard<std::mutex> g(doc.doc_lock);
      StoreArealMap(doc, shot2, SHOT_AREALMAP, frame2, map);
    }
    return result;
  };
  const int32_t method = ShotConfigInt(doc, shot1, "mest");
  // With any other method, the stored map is left as it was.
  if (method != 2 && method != 3) {
    if (out) *out = map;
    return 0;
  }
  if (frame1 < 0 || frame2 < 0) return finish(0);

  int32_t xg = 10, yg = 5;
  double D = 0, E = 0, refx = 0, refy = 0;
  const bool two = shot1 != shot2;
  const uint32_t cam = ShotConfigSection(doc, shot1);
  const auto cfg = [&](uint32_t sec, const char* k) { return ConfigGetDouble(AppConfig, sec, ConfigTag(k)); };
  const double w = 0.5 * (ShotRow(doc, shot1).Aspect(1.7777) + ShotRow(doc, shot2).Aspect(1.7777));
  if (method == 2) {
    D = cfg(two ? ConfigTag("ster") : cam, "schx");
    // Scaling by the aspect makes the vertical range as many pixels as the horizontal one: D 0.1
    // at 1920 x 1080 gives about 192 both ways.
    E = two ? cfg(ConfigTag("ster"), "schy") : D * w;
  } else {
    D = cfg(two ? ConfigTag("rdst") : cam, "schx");
    E = cfg(two ? ConfigTag("rdst") : cam, "schy");
    xg = ConfigGetInt(AppConfig, cam, ConfigTag("xgrd"));
    yg = ConfigGetInt(AppConfig, cam, ConfigTag("ygrd"));
    refx = cfg(cam, "refx"), refy = cfg(cam, "refy");
    // A grid that does not fit the record computes no map.
    if (xg < 1 || yg < 1 || xg > AREAL_MAX || yg > AREAL_MAX || xg * yg > AREAL_MAX) return finish(0);
  }

  Rgb8Frame tmp1, tmp2;
  std::vector<Rgb8Tile> tt, tw;
  Rgb8Frame& im1 = scratch ? scratch->first : tmp1;
  Rgb8Frame& im2 = scratch ? scratch->second : tmp2;
  const bool got1 = frames.Rgb8(doc, shot1, frame1, im1);
  const bool got2 = frames.Rgb8(doc, shot2, frame2, im2);
  // Displacement scales by the first image's size alone, so both must have the same size. Trackers
  // can still fill the map without images.
  const bool images = got1 && got2 && im1.width == im2.width && im1.height == im2.height && im1.width > 0;

  std::vector<TrackerPair> pairs;
  CollectPairs(doc, shot2, frame2, shot1, frame1, pairs);

  map.frame = frame1;
  map.areal_xg = xg, map.areal_yg = yg;
  // The grid is inset by half the search range on each side. With D 0.2 and 10 columns, dx is 0.18
  // and the centres run from -0.81 to 0.81.
  map.dx = static_cast<float>((2 - D) / xg);
  map.dy = static_cast<float>((2 - E) / yg);
  map.x0 = static_cast<float>(D / 2 - 1 + map.dx / 2);
  map.y0 = static_cast<float>(E / 2 - 1 + map.dy / 2);
  map.idx = map.dx != 0 ? 1 / map.dx : 0;
  map.idy = map.dy != 0 ? 1 / map.dy : 0;

  MatchCtx c{&im1, &im2, scratch, scratch ? &scratch->tmpl : &tt, scratch ? &scratch->window : &tw, D, E, w};
  int32_t found = 0;
  for (int32_t r = 0; r < yg; ++r)
    for (int32_t col = 0; col < xg; ++col) {
      const double cx = map.x0 + col * map.dx, cy = map.y0 + r * map.dy;
      float* d = map.At(r, col);
      d[0] = d[1] = 0;
      // A single pair is enough to turn block matching off for the whole map; the two sources are
      // not mixed.
      if (!pairs.empty()) {
        double best = 1e10;
        const TrackerPair* win = nullptr;
        for (const TrackerPair& p : pairs) {
          // The x difference is scaled by the aspect so that distances compare equally in both
          // directions.
          const double ex = (p.x1 - cx) * w, ey = p.y1 - cy;
          const double dd = ex * ex + ey * ey;
          if (dd < best) best = dd, win = &p;
        }
        if (win) {
          d[0] = static_cast<float>(win->x2 - win->x1);
          d[1] = static_cast<float>(win->y2 - win->y1);
          ++found;
        }
        continue;
      }
      if (!images) continue;
      const bool ok = method == 2 ? ArealPyramidMatch(c, cx, cy, d) : ArealFlatMatch(c, cx, cy, refx, refy, D, E, d);
      if (ok)
        ++found;
      else
        d[0] = d[1] = 0;
    }
  // A partly filled map is still handed on. Its failed cells hold zero, which looks the same as no
  // motion; only the result tells that some cell failed.
  return finish(found == xg * yg ? 1 : 0);
}

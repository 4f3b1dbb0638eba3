// Edge detection and corner features.
#include "imaging/edges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/crash.h"
#include "imaging/kernels16.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Angles here are in 256 units a turn, so that & 255 wraps them and a half turn is 128.
constexpr double kToAngle = 40.74366543152521;  // 128 / pi

// Neighbour steps, y downward.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The direction of (dx, dy) plus a quarter turn, so a line's angle comes out on the scale of the
// gradient across it: (1, 0) gives 64, (0, 1) gives 128, (0, -1) gives 0. Negative results wrap
// through & 255, so (-1, -0.0) at -64 becomes 192.
inline int32_t AngleOf(double dx, double dy) {
  return static_cast<int32_t>(std::lround((std::atan2(dy, dx) + kPi / 2) * kToAngle)) & 255;
}

}  // namespace

// Zero-filled image whose stride counts pixels, not bytes, and is rounded up to a multiple of 8:
// width 10 gives stride 16. Negative sizes become 0. The block comes from calloc, so release it
// with FreeGray16Image.
Gray16Image* AllocGray16Image(int32_t w, int32_t h) {
  auto* img = new Gray16Image;
  img->width = std::max(w, 0);
  img->height = std::max(h, 0);
  img->stride = (img->width + 7) & ~7;
  img->pixels = static_cast<uint16_t*>(
      std::calloc(static_cast<size_t>(img->stride) * static_cast<size_t>(img->height) + 8, sizeof(uint16_t)));
  if (!img->pixels) {
    delete img;
    throw std::bad_alloc();
  }
  return img;
}

void FreeGray16Image(Gray16Image* img) {
  if (!img) return;
  std::free(img->pixels);
  delete img;
}

// Sizes the per-pixel maps and turns the settings into the units of the later passes. The maps are
// packed W to a row, without the image's stride padding. ComputeEdgeGradient refills them without
// resizing, so it needs an image of these same dimensions.
void EdgeFinder::Init(const EdgeSettings& s, const Gray16Image& img, int32_t ww, int32_t hh) {
  Free();
  W = img.width;
  H = img.height;
  stride = img.stride;
  w = ww | 1;
  h = hh | 1;
  // One more than the half width of the odd window: w = 5 gives hx = 3. Side samples and border
  // margins are measured with it.
  hx = (w + 1) / 2;
  hy = (h + 1) / 2;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  visited.assign(n, 0);
  mag.assign(n, 0);
  dir.assign(n, 0);
  for (int i = 0; i < 256; ++i) {
    const float a = static_cast<float>(i) * 2.0f * static_cast<float>(kPi) / 256.0f;
    cosT[i] = std::cos(a);
    sinT[i] = std::sin(a);
    const int r = i & 63;
    // Rounds the angle to the nearest of eight steps 32 units apart: 20 gives octant 1, while 250
    // has i >> 6 = 3 and r = 58, so 6 + 2 wraps to octant 0.
    const int sft = r <= 15 ? 0 : (r <= 48 ? 1 : 2);
    octant[i] = static_cast<uint8_t>((2 * (i >> 6) + sft) & 7);
  }
  threshold = static_cast<float>(s.ejthres * 32767);
  contrast = static_cast<float>(s.ejcontr);
  minChain = s.ejminchain;
  interDist = static_cast<float>(s.ejinter);
  interDistMarg = static_cast<float>(s.ejinter + s.ejintermarg);
  cutoff = s.ejcutoff;
  backup = s.ejbackup;
  // Degrees to 256 units a turn: 45 degrees becomes 32.
  curvature = static_cast<int32_t>(std::lround(256 * s.ejcurve / 360));
  sharpness = static_cast<int32_t>(std::lround(256 * s.ejsharp / 360));
  saturation = s.ejsatur * 32767;
}

// Cells and junctions hold raw pointers to chains that edges owns, so they are emptied together
// with it.
void EdgeFinder::Free() {
  visited.clear();
  mag.clear();
  dir.clear();
  edges.clear();
  cells.clear();
  junctions.clear();
}

// Builds a Gaussian exp(-d * d), or d times it for the derivative, as 16-bit taps. On entry n is
// the wanted window size; on return it is the tap count, so a caller must set it again before
// another call. With n = 5 sigma is 2, b is 8 and n becomes 17. The count does not depend on
// derivative, which lets a smoothing and a derivative kernel be paired.
std::vector<int16_t> MakeGaussKernel16(int32_t& n, int32_t depth, bool derivative) {
  const double sigma = ((n - 1) / 2 + 1) * 2.0 / 3.0;
  const int32_t b = depth ? static_cast<int32_t>(std::lround(4.1 * sigma))
                          : static_cast<int32_t>(std::lround(3.8 * sigma + 0.499));
  n = 2 * b + 1;
  std::vector<double> r(static_cast<size_t>(n));
  double sum = 0, mx = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = (i - b) / sigma;
    r[static_cast<size_t>(i)] = std::exp(-d * d) * (derivative ? d : 1.0);
    sum += std::fabs(r[static_cast<size_t>(i)]);
    mx = std::max(mx, std::fabs(r[static_cast<size_t>(i)]));
  }
  // Scales so that the absolute taps sum to about 32767, before rounding; no single tap can then
  // exceed the 16-bit range.
  const double scale = std::min(32767 / sum, 32767 / mx);
  std::vector<int16_t> taps(static_cast<size_t>(n));
  int32_t psum = 0, msum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = static_cast<int32_t>(std::lround(scale * r[static_cast<size_t>(i)]));
    taps[static_cast<size_t>(i)] = static_cast<int16_t>(t);
    // Worst case of this tap's product, high 16 bits kept, at the two extremes of a signed sample.
    // A tap of 1000 adds 499 to psum and 500 to msum. Bounding both totals by 32767 keeps a 16-bit
    // sum of such products from overflowing, whatever the samples.
    const int32_t hi = std::max((t * 32767) >> 16, (t * -32768) >> 16);
    const int32_t lo = std::min((t * 32767) >> 16, (t * -32768) >> 16);
    psum += hi;
    msum -= lo;
  }
  ZV_ASSERT_TEXT(psum <= 32767 && msum <= 32767, "psum <= 32767 && msum <= 32767");
  return taps;
}

namespace {

// T[k + 1] = tan((k + 0.5) * pi / 128), k = 0 .. 31: where the rounded angle steps
// up in the first octant; T[0] and T[33] are sentinels.
struct OctantSteps {
  // The sentinels let OctantAngle test both neighbouring steps without a range check: T[0] = -1
  // stops a step below 0, and T[33] = 1e300 stops one above 32.
  double t[34];
  OctantSteps() {
    t[0] = -1;
    for (int k = 0; k < 32; ++k) t[k + 1] = std::tan((k + 0.5) * kPi / 128);
    t[33] = 1e300;
  }
};
const OctantSteps kSteps;

// round(atan(num / den) * 128 / pi) for 0 <= num <= den: an estimate within one
// unit (atan(r) ~ r pi/4 + 0.273 r (1 - r), off by under 0.2 units), then put
// right against the exact step positions.
inline int32_t OctantAngle(double num, double den) {
  const double r = num / den;
  const int32_t u0 = static_cast<int32_t>((r * (kPi / 4) + 0.273 * r * (1 - r)) * kToAngle + 0.5);
  // Moves the estimate up or down by one if the ratio lies past a step, multiplying by den rather
  // than comparing the rounded quotient. For 1 / 2 the estimate is 19; 0.5 lies between T[19],
  // about 0.488, and T[20], about 0.519, so 19 stands.
  return u0 + (num > kSteps.t[u0 + 1] * den) - (num <= kSteps.t[u0] * den);
}

// Without branches on the quadrant: directions of noise are random.
inline uint8_t Direction(int32_t gx, int32_t gy) {
  const int32_t ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
  const bool swap = ay > ax;
  const int32_t num = swap ? ax : ay, den0 = swap ? ay : ax;
  const int32_t den = den0 == 0 ? 1 : den0;  // (0, 0) gives 0
  int32_t u = OctantAngle(num, den);
  // Unfolds the first-octant angle by mirroring, and the order matters: the diagonal first, then
  // the sign of gx, then that of gy. For (-3, 4) the octant angle of 3 / 4 is 26, the swap makes
  // it 64 - 26 = 38, and the negative gx makes it 128 - 38 = 90.
  u = swap ? 64 - u : u;
  u = gx < 0 ? 128 - u : u;
  u = gy < 0 ? -u : u;
  return static_cast<uint8_t>(u & 255);
}

}  // namespace

uint8_t EdgeDirection(int32_t gx, int32_t gy) { return Direction(gx, gy); }

// Fills f.mag and f.dir with a separable Gaussian derivative. Every row is filtered horizontally
// twice, with the derivative and with the smoothing kernel, into two ring buffers; a vertical pass
// over the last ny rows then applies the opposite kernel to each, giving gx and gy. Init must have
// sized the maps. A border of half a kernel keeps magnitude 0.
void ComputeEdgeGradient(EdgeFinder& f, const Gray16Image& img, int32_t w, int32_t h, int32_t depth) {
  int32_t nx = w, ny = h;
  const std::vector<int16_t> hd = MakeGaussKernel16(nx, depth, true);
  // The call above replaced nx with the tap count, so the window size is put back to get a second
  // kernel of equal length.
  nx = w;
  const std::vector<int16_t> hs = MakeGaussKernel16(nx, depth, false);
  const std::vector<int16_t> vd = MakeGaussKernel16(ny, depth, true);
  ny = h;
  const std::vector<int16_t> vs = MakeGaussKernel16(ny, depth, false);
  const int32_t W = img.width, H = img.height;
  const int32_t bx = nx / 2, by = ny / 2;
  const int32_t netw = W - 2 * bx, neth = H - 2 * by;
  std::fill(f.mag.begin(), f.mag.end(), 0);
  std::fill(f.dir.begin(), f.dir.end(), 0);
  // A frame no larger than the kernels has no valid output: no gradient, no edges.
  if (netw <= 0 || neth <= 0) return;
  // A power of two of at least ny rows, so that a row's slot is y & (ring - 1): 17 taps give a
  // ring of 32.
  int32_t ring = 1;
  while (ring < ny) ring <<= 1;
  const size_t rw = static_cast<size_t>(netw);
  std::vector<int16_t> row(static_cast<size_t>(W) + 16);
  std::vector<int16_t> ringD(static_cast<size_t>(ring) * rw), ringS(static_cast<size_t>(ring) * rw);
  std::vector<int16_t> gx(rw), gy(rw);
  std::vector<const int16_t*> src(static_cast<size_t>(std::max(nx, ny)));
  std::vector<const int16_t*> srcS(static_cast<size_t>(ny));
  for (int32_t y = 0; y < H; ++y) {
    RowToBiased16(row.data(), img.pixels + static_cast<int64_t>(y) * img.stride, W);
    int16_t* d = ringD.data() + static_cast<size_t>(y & (ring - 1)) * rw;
    int16_t* s = ringS.data() + static_cast<size_t>(y & (ring - 1)) * rw;
    // Source i is the row shifted by i samples, so the routine that sums across rows in the
    // vertical pass also filters along a row. The last sample reached is netw - 1 + nx - 1 = W -
    // 1.
    for (int32_t i = 0; i < nx; ++i) src[static_cast<size_t>(i)] = row.data() + i;
    TapSum16(d, src.data(), hd.data(), nx, netw);
    TapSum16(s, src.data(), hs.data(), nx, netw);
    if (y < ny - 1) continue;
    // The window starts at row r and its result belongs to the centre, row r + by. Its rows are
    // gathered in order from the ring, so tap j meets row r + j even after the slots have wrapped.
    const int32_t r = y - (ny - 1);
    for (int32_t j = 0; j < ny; ++j) {
      const size_t k = static_cast<size_t>((r + j) & (ring - 1)) * rw;
      src[static_cast<size_t>(j)] = ringD.data() + k;
      srcS[static_cast<size_t>(j)] = ringS.data() + k;
    }
    TapSum16(gx.data(), src.data(), vs.data(), ny, netw);
    TapSum16(gy.data(), srcS.data(), vd.data(), ny, netw);
    const size_t o = static_cast<size_t>(r + by) * static_cast<size_t>(W) + static_cast<size_t>(bx);
    for (int32_t c = 0; c < netw; ++c) {
      const int32_t a = gx[static_cast<size_t>(c)], b = gy[static_cast<size_t>(c)];
      // The squares are added in 64 bits because two of 32768 * 32768 reach 2^31. The root is at
      // most 46340 after truncation, which fits the 16-bit map.
      f.mag[o + static_cast<size_t>(c)] = static_cast<uint16_t>(std::sqrt(static_cast<double>(static_cast<int64_t>(a) * a + static_cast<int64_t>(b) * b)));
      f.dir[o + static_cast<size_t>(c)] = Direction(a, b);
    }
  }
}

namespace {

// Grows chains over the maps of one EdgeFinder and marks the pixels it takes in f.visited. Mag,
// Dir and Vis do no bounds check: the scan limits of TraceEdges and the Inside test keep their
// coordinates valid.
struct Tracer {
  EdgeFinder& f;
  int32_t Mag(int32_t x, int32_t y) const { return f.mag[static_cast<size_t>(y) * static_cast<size_t>(f.W) + static_cast<size_t>(x)]; }
  uint8_t& Vis(int32_t x, int32_t y) { return f.visited[static_cast<size_t>(y) * static_cast<size_t>(f.W) + static_cast<size_t>(x)]; }
  int32_t Dir(int32_t x, int32_t y) const { return f.dir[static_cast<size_t>(y) * static_cast<size_t>(f.W) + static_cast<size_t>(x)]; }

  // Asks for a ridge: the magnitude must exceed the larger of two samples, one window step away on
  // either side along theta, by more than the fraction contrast of itself. With contrast 0.3 and a
  // magnitude of 1000, both sides must be below 700. A magnitude equal to its side fails even at
  // contrast 0.
  bool ContrastOk(int32_t x, int32_t y, int32_t theta) const {
    const int32_t ox = static_cast<int32_t>(std::lround(f.hx * f.cosT[theta]));
    const int32_t oy = static_cast<int32_t>(std::lround(f.hy * f.sinT[theta]));
    const int32_t m = Mag(x, y);
    const int32_t side = std::max(Mag(x + ox, y + oy), Mag(x - ox, y - oy));
    return static_cast<float>(m - side) > f.contrast * static_cast<float>(m);
  }
  int32_t VisitedAround(int32_t x, int32_t y) {
    int32_t n = 0;
    for (int k = 0; k < 8; ++k) n += Vis(x + kDx[k], y + kDy[k]) != 0;
    return n;
  }
  // Points whose windows stay inside the image.
  bool Inside(int32_t x, int32_t y) const { return x >= f.hx && x < f.W - f.hx && y >= f.hy && y < f.H - f.hy; }

  // Extends pts from (x, y) one pixel at a time until a test fails. Both k and theta stay those of
  // the seed, so a chain steps within one octant of its starting course, and its bend is measured
  // against the seed rather than the previous point.
  void Follow(std::vector<EdgePoint>& pts, int32_t x, int32_t y, int32_t k, int32_t theta) {
    const int32_t c = f.curvature;
    const int32_t rx = static_cast<int32_t>(std::lround(0.6 * f.hx * f.cosT[theta]));
    const int32_t ry = static_cast<int32_t>(std::lround(0.6 * f.hy * f.sinT[theta]));
    for (;;) {
      const int32_t km = (k + 7) & 7, kp = (k + 1) & 7;
      const int32_t mm = Mag(x + kDx[km], y + kDy[km]), m0 = Mag(x + kDx[k], y + kDy[k]),
                    mp = Mag(x + kDx[kp], y + kDy[kp]);
      // Takes the strongest of the three pixels ahead; on a tie the earlier one in the order km,
      // k, kp wins.
      int32_t best = km, bm = mm;
      if (m0 > mm) best = k, bm = m0;
      if (mp > mm && mp > m0) best = kp, bm = mp;
      const int32_t px = x + kDx[best], py = y + kDy[best];
      if (!Inside(px, py)) return;
      // Two visited neighbours are normal, the pixel just left and the one before it. A third
      // means that the chain is running into pixels already taken.
      if (Vis(px, py) || VisitedAround(px, py) > 2) return;
      // Accepts directions within about c / 2 of theta, across the wrap at 256. With c = 32 and
      // theta = 250, a direction of 4 gives 26 and passes, while 20 gives 42 and ends the chain.
      if (((Dir(px, py) - theta + c / 2) & 255) > c) return;
      if (static_cast<float>(bm) < f.threshold || !ContrastOk(px, py, theta)) return;
      Vis(px, py) = 1;
      const int32_t d1 = Mag(px - rx, py - ry) - bm, d2 = Mag(px + rx, py + ry) - bm;
      // Vertex of the parabola through the magnitudes at -r, 0 and +r, in units of r. With 800,
      // 1000 and 900, d1 = -200 and d2 = -100, so fr = 1/6, towards the stronger side. A nearly
      // flat profile can throw the vertex far off, so from 2 upwards the pixel's own position is
      // kept.
      const float fr = d1 + d2 == 0 ? 0.0f : static_cast<float>(d1 - d2) / (2.0f * static_cast<float>(d1 + d2));
      if (std::fabs(fr) < 2.0f)
        pts.push_back({static_cast<float>(px) + fr * static_cast<float>(rx), static_cast<float>(py) + fr * static_cast<float>(ry)});
      else
        pts.push_back({static_cast<float>(px), static_cast<float>(py)});
      x = px;
      y = py;
    }
  }

  // Fits a line to points i0 to i1, which must hold at least one point, and projects the chain's
  // end p onto it to get end. The direction is turned to point from the centroid towards p, and
  // inner lies one pixel back, so end - inner is the outward unit vector that the junction search
  // extends. Strength is the mean magnitude over the fitted points.
  void FitEnd(const std::vector<EdgePoint>& pts, int32_t i0, int32_t i1, EdgePoint p, EdgePoint& end, EdgePoint& inner,
              int32_t& angle, float& strength) const {
    double mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0, sm = 0;
    const int32_t cnt = i1 - i0 + 1;
    for (int32_t i = i0; i <= i1; ++i) {
      const double x = pts[static_cast<size_t>(i)].x, y = pts[static_cast<size_t>(i)].y;
      mx += x;
      my += y;
      sxx += x * x;
      syy += y * y;
      sxy += x * y;
      // Sub-pixel shifts can reach 1.2 * hx, beyond the hx margin that Inside guarantees, so the
      // lookup is clamped.
      const int32_t ix = std::clamp(static_cast<int32_t>(std::lround(x)), 0, f.W - 1);
      const int32_t iy = std::clamp(static_cast<int32_t>(std::lround(y)), 0, f.H - 1);
      sm += Mag(ix, iy);
    }
    mx /= cnt;
    my /= cnt;
    sxx = sxx / cnt - mx * mx;
    syy = syy / cnt - my * my;
    sxy = sxy / cnt - mx * my;
    double ux, uy;
    // Regresses on the axis with the larger spread, which keeps the slope finite for upright and
    // level edges alike.
    if (std::fabs(sxx) > std::fabs(syy)) {
      const double s = sxy / sxx;
      ux = 1 / std::sqrt(s * s + 1);
      uy = s * ux;
    } else if (syy != 0) {
      const double s = sxy / syy;
      uy = 1 / std::sqrt(s * s + 1);
      ux = s * uy;
    } else {  // a single point: no direction to fit
      ux = 1;
      uy = 0;
    }
    double t = (p.x - mx) * ux + (p.y - my) * uy;
    if (t < 0) {
      t = -t;
      ux = -ux;
      uy = -uy;
    }
    end = {static_cast<float>(mx + t * ux), static_cast<float>(my + t * uy)};
    inner = {static_cast<float>(end.x - ux), static_cast<float>(end.y - uy)};
    angle = AngleOf(ux, uy);
    strength = static_cast<float>(sm / cnt);
  }

  // Tries (x, y) as a seed: it must be a maximum of its window, ties allowed, pass the contrast
  // test and touch no visited pixel. The chain then grows both ways at right angles to the
  // gradient. Pixels stay marked even if the chain proves too short, so later seeds cannot reuse
  // them.
  void Start(int32_t x, int32_t y) {
    const int32_t m = Mag(x, y);
    const int32_t theta = Dir(x, y);
    for (int32_t dy = -f.hy; dy <= f.hy; ++dy)
      for (int32_t dx = -f.hx; dx <= f.hx; ++dx)
        if (Mag(x + dx, y + dy) > m) return;
    if (!ContrastOk(x, y, theta)) return;
    if (Vis(x, y) || VisitedAround(x, y) > 0) return;
    Vis(x, y) = 1;
    std::vector<EdgePoint> pts{{static_cast<float>(x), static_cast<float>(y)}};
    const int32_t oc = f.octant[theta];
    Follow(pts, x, y, (oc + 2) & 7, theta);
    // The first half was collected outwards from the seed. Reversing it puts the seed last, so the
    // second half appends in order and the chain runs from end to end.
    std::reverse(pts.begin(), pts.end());
    Follow(pts, x, y, (oc + 6) & 7, theta);
    if (static_cast<int32_t>(pts.size()) < f.minChain) return;
    auto e = std::make_unique<EdgeChain>();
    e->id = static_cast<int32_t>(f.edges.size());
    e->points = std::move(pts);
    const int32_t n = static_cast<int32_t>(e->points.size());
    // Skips cutoff points at the tip and fits the next backup + 1, shrinking both for short chains
    // so that first never passes last. With 20 points, cutoff 2 and backup 5, the ends use points
    // 2 to 7 and 12 to 17; with 4 points the front uses 2 to 3.
    const int32_t last = std::min(n - 1, std::max(f.cutoff, 0) + std::max(f.backup, 0));
    const int32_t first = std::min(std::max(f.cutoff, 0), last);
    FitEnd(e->points, first, last, e->points.front(), e->endA, e->innerA, e->angleA, e->strengthA);
    FitEnd(e->points, n - 1 - last, n - 1 - first, e->points.back(), e->endB, e->innerB, e->angleB, e->strengthB);
    f.edges.push_back(std::move(e));
  }
};

// One end of a chain, so that the search can treat ends A and B alike.
struct EndRef {
  EdgePoint e, i;
  int32_t angle;
  float strength;
};

// Signed offset of p from the line through e with normal (nx, ny).
inline double Off(EdgePoint p, EdgePoint e, double nx, double ny) { return (p.x - e.x) * nx + (p.y - e.y) * ny; }

// How far beyond E (away from I) the other edge's line meets E's line; -1 when
// it doesn't within the intersect distance or the lines are too near parallel.
double JunctionDistance(const EdgeFinder& f, const EndRef& end, const EdgeChain& g, int32_t& beta, float& s2) {
  const double nx = -(end.i.y - end.e.y), ny = end.i.x - end.e.x;
  const double oA = Off(g.endA, end.e, nx, ny), oB = Off(g.endB, end.e, nx, ny);
  EdgePoint q, r;
  int32_t l = -1;
  const int32_t n = static_cast<int32_t>(g.points.size());
  // Ends on opposite sides mean that g crosses E's line, and l is the first point past the
  // crossing. If no stored point changes side, which can happen because the fitted ends differ
  // from the points, the nearer end is used as for an edge that stays on one side.
  if ((oA > 0) != (oB > 0)) {
    for (int32_t k = 1; k < n; ++k)
      if ((Off(g.points[static_cast<size_t>(k)], end.e, nx, ny) > 0) != (oA > 0)) {
        l = k;
        break;
      }
  }
  if (l < 0) {
    if (std::fabs(oA) <= std::fabs(oB)) {
      q = g.endA, r = g.innerA, beta = g.angleA, s2 = g.strengthA;
    } else {
      q = g.endB, r = g.innerB, beta = g.angleB, s2 = g.strengthB;
    }
  } else {
    const EdgePoint a = g.points[static_cast<size_t>(std::max(0, l - f.backup))];
    const EdgePoint b = g.points[static_cast<size_t>(std::min(n - 1, l + f.backup))];
    beta = AngleOf(b.x - a.x, b.y - a.y);
    q = g.points[static_cast<size_t>(l)];
    r = g.points[static_cast<size_t>(l - 1)];
    s2 = std::sqrt(g.strengthA * g.strengthB);
  }
  const int32_t sg = f.sharpness;
  // Masking with 127 compares lines regardless of which way they run. With sharpness 20, angles 10
  // and 140 give 140 & 127 = 12 and are rejected as near parallel; 10 and 74 give 74 and go on.
  if (((beta - end.angle + sg / 2) & 127) <= sg) return -1;
  const double dx = end.e.x - end.i.x, dy = end.e.y - end.i.y;
  const double ex = r.x - q.x, ey = r.y - q.y;
  const double den = dx * ey - dy * ex;
  if (std::fabs(den) < 1e-12) return -1;
  // Solves end + t * (dx, dy) = q + s * (ex, ey) for t. As (dx, dy) is about one pixel long, t is
  // a distance in pixels, and a negative t would lie back along the edge. The negated test also
  // rejects NaN.
  const double t = ((q.x - end.e.x) * ey - (q.y - end.e.y) * ex) / den;
  if (!(t >= 0 && t <= f.interDist)) return -1;
  const double X = end.e.x + t * dx, Y = end.e.y + t * dy;
  if (std::hypot(X - q.x, Y - q.y) > f.interDist) return -1;
  return t;
}

}  // namespace

// Scans for seeds after ComputeEdgeGradient has filled the maps. The margins of a full window size
// keep the seed's window and side samples inside the image. Scan order matters, since earlier
// chains block later ones through f.visited.
void TraceEdges(EdgeFinder& f) {
  Tracer t{f};
  for (int32_t y = f.h; y < f.H - f.h; ++y)
    for (int32_t x = f.w; x < f.W - f.w; ++x)
      if (static_cast<float>(t.Mag(x, y)) >= f.threshold) t.Start(x, y);
}

// Pairs edge ends whose extended lines meet. Edges are binned into 64-pixel cells by the box of
// their ends and of those ends extended by L, so partners are sought within a cell. An edge may
// sit in several cells and a pair may be found from either edge, hence the merge at the end.
// Junctions point into f.edges and are valid as long as those chains live.
void FindJunctions(EdgeFinder& f) {
  f.cellsW = (f.W + 63) / 64;
  f.cellsH = (f.H + 63) / 64;
  f.cells.assign(static_cast<size_t>(f.cellsW) * static_cast<size_t>(f.cellsH), {});
  f.junctions.clear();
  if (f.cells.empty()) return;
  const float L = f.interDistMarg;
  for (const auto& e : f.edges) {
    const EdgePoint pa{e->endA.x + (e->endA.x - e->innerA.x) * L, e->endA.y + (e->endA.y - e->innerA.y) * L};
    const EdgePoint pb{e->endB.x + (e->endB.x - e->innerB.x) * L, e->endB.y + (e->endB.y - e->innerB.y) * L};
    const float minx = std::min({pa.x, pb.x, e->endA.x, e->endB.x}), maxx = std::max({pa.x, pb.x, e->endA.x, e->endB.x});
    const float miny = std::min({pa.y, pb.y, e->endA.y, e->endB.y}), maxy = std::max({pa.y, pb.y, e->endA.y, e->endB.y});
    auto cell = [](float v, int32_t nmax) {
      const double c = std::floor(static_cast<double>(v) / 64.0);
      // Clamped while still a double, so a far extension cannot overflow the cast: -5 lands in
      // cell 0 and 130 in cell 2.
      return static_cast<int32_t>(std::clamp(c, 0.0, static_cast<double>(nmax - 1)));
    };
    const int32_t cx0 = cell(minx, f.cellsW), cx1 = cell(maxx, f.cellsW);
    const int32_t cy0 = cell(miny, f.cellsH), cy1 = cell(maxy, f.cellsH);
    for (int32_t cy = cy0; cy <= cy1; ++cy)
      for (int32_t cx = cx0; cx <= cx1; ++cx) f.cells[static_cast<size_t>(cy) * static_cast<size_t>(f.cellsW) + static_cast<size_t>(cx)].push_back(e.get());
  }
  for (const auto& cell : f.cells) {
    for (const EdgeChain* e : cell) {
      for (int side = 0; side < 2; ++side) {
        const EndRef end = side == 0 ? EndRef{e->endA, e->innerA, e->angleA, e->strengthA}
                                     : EndRef{e->endB, e->innerB, e->angleB, e->strengthB};
        const EdgeChain* partner = nullptr;
        double best = -1;
        int32_t pbeta = 0;
        float ps2 = 0;
        for (const EdgeChain* g : cell) {
          if (g == e) continue;
          int32_t beta = 0;
          float s2 = 0;
          const double d = JunctionDistance(f, end, *g, beta, s2);
          // Keeps the partner met at the shortest distance along this end's line. Beta and s2 may
          // also be set when the result is -1, so they are copied on acceptance alone.
          if (d >= 0 && (!partner || d < best)) partner = g, best = d, pbeta = beta, ps2 = s2;
        }
        if (!partner) continue;
        const double jx = end.e.x + (end.e.x - end.i.x) * best, jy = end.e.y + (end.e.y - end.i.y) * best;
        if (!(jx >= f.w && jx < f.W - f.w && jy >= f.h && jy < f.H - f.h)) continue;
        EdgeJunction j;
        // The lower id goes first and the angles follow their edges, so a pair found from either
        // side sorts together.
        const bool first = e->id < partner->id;
        j.edge1 = first ? e : partner;
        j.edge2 = first ? partner : e;
        j.angle1 = first ? end.angle : pbeta;
        j.angle2 = first ? pbeta : end.angle;
        j.x = static_cast<float>(jx);
        j.y = static_cast<float>(jy);
        j.strength = std::sqrt(end.strength * ps2);
        f.junctions.push_back(j);
      }
    }
  }
  // One junction per pair of edges, at the mean of its records.
  std::sort(f.junctions.begin(), f.junctions.end(), [](const EdgeJunction& a, const EdgeJunction& b) {
    return a.edge1->id != b.edge1->id ? a.edge1->id < b.edge1->id : a.edge2->id < b.edge2->id;
  });
  std::vector<EdgeJunction> merged;
  for (size_t i = 0; i < f.junctions.size();) {
    size_t k = i;
    double sx = 0, sy = 0;
    while (k < f.junctions.size() && f.junctions[k].edge1 == f.junctions[i].edge1 &&
           f.junctions[k].edge2 == f.junctions[i].edge2) {
      sx += f.junctions[k].x;
      sy += f.junctions[k].y;
      ++k;
    }
    // Angles and strength come from the first record of the run; the position is averaged, so
    // records at x = 10 and 12 give 11.
    EdgeJunction j = f.junctions[i];
    j.x = static_cast<float>(sx / static_cast<double>(k - i));
    j.y = static_cast<float>(sy / static_cast<double>(k - i));
    merged.push_back(j);
    i = k;
  }
  f.junctions = std::move(merged);
}

void StoreCornerBlips(const EdgeFinder& f, std::vector<CornerBlip>& list) {
  // Rounds 256 units to 32 steps: 11 gives 1, 12 gives 2, and 252 upwards wraps to 0.
  auto q = [](int32_t a) { return (((a >> 2) & 1) + (a >> 3)) & 31; };
  for (const EdgeJunction& j : f.junctions) {
    const int32_t q1 = q(j.angle1 & 255), q2 = q(j.angle2 & 255);
    CornerBlip b;
    // Puts first the angle from which the other lies at most half a turn ahead, so the code does
    // not depend on edge order unless they are exactly opposite. Steps 2 and 30 differ by 28, so
    // 30 leads: (286 << 5) | 2 = 9154, the same as for 30 and 2. The largest code, 9215, fits 16
    // bits.
    b.type = static_cast<int16_t>(((q2 - q1) & 31) > 16 ? ((q2 + 256) << 5) | q1 : ((q1 + 256) << 5) | q2);
    // Maps pixel centres to -1..1: in a width of 640, x = 319.5 gives 0.
    b.u = static_cast<float>((j.x + 0.5) * 2 / f.W - 1);
    b.v = static_cast<float>((j.y + 0.5) * 2 / f.H - 1);
    b.amplitude = static_cast<uint16_t>(std::lround(std::min(static_cast<double>(j.strength), 65535.0)));
    list.push_back(b);
  }
}

namespace {

// Red, green and blue sit at hue 0, 1 and 2 of a wheel of 3. Square roots keep the sum of squares
// at v * v between them: hue 0.5 gives red and green of 0.707 * v.
void HueWheel(double hue, double v, double out[3]) {  // red, green, blue
  while (hue >= 3) hue -= 3;
  while (hue < 0) hue += 3;
  if (hue < 1) {
    out[0] = std::sqrt(1 - hue), out[1] = std::sqrt(hue), out[2] = 0;
  } else if (hue < 2) {
    const double g = hue - 1;
    out[1] = std::sqrt(1 - g), out[2] = std::sqrt(g), out[0] = 0;
  } else {
    const double g = hue - 2;
    out[2] = std::sqrt(1 - g), out[0] = std::sqrt(g), out[1] = 0;
  }
  for (int c = 0; c < 3; ++c) out[c] *= v;
}

// Writes a little-endian 40-byte bitmap header with one plane and 24 bits, blackens the pixels and
// returns the row size padded to 4 bytes: width 5 gives 16.
size_t StartPicture(const EdgeFinder& f, uint8_t header[40], std::vector<uint8_t>& pixels) {
  std::memset(header, 0, 40);
  auto put32 = [&](int o, uint32_t v) { for (int i = 0; i < 4; ++i) header[o + i] = static_cast<uint8_t>(v >> (8 * i)); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(f.W));
  put32(8, static_cast<uint32_t>(f.H));
  header[12] = 1;
  header[14] = 24;
  const size_t rowBytes = (3 * static_cast<size_t>(f.W) + 3) & ~size_t{3};
  pixels.assign(rowBytes * static_cast<size_t>(f.H), 0);
  return rowBytes;
}

void PutPixel(std::vector<uint8_t>& px, size_t rowBytes, int32_t H, int32_t x, int32_t y, const uint8_t rgb[3]) {
  // Rows are stored bottom first, so y = 0 lands in the last one. Coordinates must lie inside the
  // picture.
  uint8_t* p = px.data() + static_cast<size_t>(H - 1 - y) * rowBytes + 3 * static_cast<size_t>(x);
  p[0] = rgb[2];
  p[1] = rgb[1];
  p[2] = rgb[0];
}

}  // namespace

void RenderGradientView(const EdgeFinder& f, uint8_t header[40], std::vector<uint8_t>& pixels) {
  const size_t rb = StartPicture(f, header, pixels);
  for (int32_t y = 0; y < f.H; ++y)
    for (int32_t x = 0; x < f.W; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(f.W) + static_cast<size_t>(x);
      // Brightness grows with magnitude up to saturation; a saturation of zero or less shows any
      // non-zero gradient at full brightness, which also avoids the division.
      const double v = f.saturation > 0 ? std::min(f.mag[i] / f.saturation, 1.0) : (f.mag[i] > 0 ? 1.0 : 0.0);
      double c[3];
      HueWheel(f.dir[i] * 3.0 / 256.0, v, c);
      const uint8_t rgb[3] = {static_cast<uint8_t>(std::lround(c[0] * 255)), static_cast<uint8_t>(std::lround(c[1] * 255)),
                              static_cast<uint8_t>(std::lround(c[2] * 255))};
      PutPixel(pixels, rb, f.H, x, y, rgb);
    }
}

void RenderEdgesView(const EdgeFinder& f, uint8_t header[40], std::vector<uint8_t>& pixels) {
  const size_t rb = StartPicture(f, header, pixels);
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && x < f.W && y >= 0 && y < f.H; };
  for (const auto& e : f.edges) {
    const EdgePoint a = e->points.front(), b = e->points.back();
    double c[3];
    // One hue for the whole chain, from the line between its first and last point.
    HueWheel(AngleOf(b.x - a.x, b.y - a.y) * 3.0 / 256.0, 1.0, c);
    const uint8_t rgb[3] = {static_cast<uint8_t>(std::lround(c[0] * 229.5)), static_cast<uint8_t>(std::lround(c[1] * 229.5)),
                            static_cast<uint8_t>(std::lround(c[2] * 229.5))};
    for (const EdgePoint& p : e->points) {
      const int32_t x = static_cast<int32_t>(std::lround(p.x)), y = static_cast<int32_t>(std::lround(p.y));
      // Sub-pixel positions may round to a pixel outside the picture, so they are tested before
      // writing.
      if (inside(x, y)) PutPixel(pixels, rb, f.H, x, y, rgb);
    }
  }
  const uint8_t white[3] = {240, 240, 240};
  // Drawn after the chains so that junction pixels stay on top.
  for (const EdgeJunction& j : f.junctions) {
    const int32_t x = static_cast<int32_t>(std::lround(j.x)), y = static_cast<int32_t>(std::lround(j.y));
    if (inside(x, y)) PutPixel(pixels, rb, f.H, x, y, white);
  }
}

// Runs the passes in the order they depend on: Init sizes the maps, the gradient fills them,
// tracing reads them and junctions need the traced chains. Mode 6 draws edges and junctions; other
// modes stop at the gradient.
void RenderEdgeView(const EdgeSettings& s, const Gray16Image& img, double pixelAspect, int32_t depth, int32_t mode,
                    uint8_t header[40], std::vector<uint8_t>& pixels) {
  const int32_t w = s.ejsize | 1;
  // An unusable aspect (zero, negative, not a number) is taken as square pixels.
  const double hh = pixelAspect > 0 && std::isfinite(pixelAspect) ? w / pixelAspect : w;
  // The cap keeps a tiny aspect from overflowing the integer, and | 1 makes the height odd: w = 5
  // with aspect 2 gives 2.5, rounded to 3.
  const int32_t h = static_cast<int32_t>(std::lround(std::min(hh, 1e6))) | 1;
  EdgeFinder f;
  f.Init(s, img, w, h);
  ComputeEdgeGradient(f, img, w, h, depth);
  if (mode == 6) {
    TraceEdges(f);
    FindJunctions(f);
    RenderEdgesView(f, header, pixels);
  } else {
    RenderGradientView(f, header, pixels);
  }
  f.Free();
}

/*
 * Draws a synthetic image sequence whose motion is known exactly. The constructor scatters
 * Gaussian blobs over frame-0 space; for a given frame, RenderLinear carries them through Map and
 * sums them, and Render16 turns the sum into 16-bit samples with gain, offset and noise. Image
 * wraps those samples in a buffer, while WriteTiffs puts them on disk for OpenSeqShot to load into
 * a shot table. Map and Unmap are inverses, so a position found in one frame can be checked
 * against the true one. A frame depends only on the parameters and its number, so frames can be
 * rendered in any order.
 */
#include "support/seqgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "imaging/imgbuf.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sum of the per-frame rate signs over frames 0 .. f - 1 (a triangle wave
// when the rates swing).
double Accumulated(int32_t f, int32_t swing) {
  // Without a swing the sum is just f. With swing 3 the signs run + + + - - -, so frame 5 gives 3
  // - 2 = 1 and frame 6 is back at 0.
  if (swing <= 0) return f;
  double a = 0;
  for (int32_t i = 0; i < f; ++i) a += ((i / swing) % 2 == 0) ? 1.0 : -1.0;
  return a;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 255);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 255);
}

}  // namespace

SeqGen::SeqGen(const SeqParams& setup) : spec_(setup) {
  // Blobs over every frame-0 position some frame shows, with a margin.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  const double W = spec_.width, H = spec_.height;
  // At least one pass, so that lo and hi are finite even for an empty sequence.
  for (int32_t f = 0; f < std::max(spec_.frames, 1); ++f) {
    // Pixel centres sit on whole numbers, so the picture's outer edges lie half a pixel beyond the
    // first and last centres.
    const double cx[4] = {-0.5, W - 0.5, -0.5, W - 0.5}, cy[4] = {-0.5, -0.5, H - 0.5, H - 0.5};
    for (int i = 0; i < 4; ++i) {
      double x0, y0;
      Unmap(f, cx[i], cy[i], x0, y0);
      lo[0] = std::min(lo[0], x0), hi[0] = std::max(hi[0], x0);
      lo[1] = std::min(lo[1], y0), hi[1] = std::max(hi[1], y0);
    }
  }
  // Room for blobs centred outside the picture whose tails reach into it, and for the jitter of up
  // to one spacing. The spacing must be positive, since both loops below step by it.
  const double margin = 4 * spec_.blobSigma + 2 * spec_.spacing;
  std::mt19937 rng(spec_.seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  const double s = spec_.spacing;
  for (double y = lo[1] - margin; y < hi[1] + margin; y += s)
    for (double x = lo[0] - margin; x < hi[0] + margin; x += s) {
      // The order of the draws shapes the picture: one more or one fewer changes every later blob
      // for the same seed.
      Blob b;
      b.x = x + s * u01(rng);
      b.y = y + s * u01(rng);
      b.sigma = spec_.blobSigma * (0.7 + 0.6 * u01(rng));
      // The channels share l and each adds a smaller part of its own. With contrast 0.2, l lies
      // within 0.2 of zero and each amplitude within 0.06 of l; negative ones darken the
      // background.
      const double l = spec_.contrast * (2 * u01(rng) - 1);
      for (double& a : b.amp) a = l + 0.3 * spec_.contrast * (2 * u01(rng) - 1);
      blobs_.push_back(b);
    }
}

void SeqGen::Motion(int32_t f, double& tx, double& ty, double& angle, double& scale) const {
  const double a = Accumulated(f, spec_.swing);
  tx = spec_.tx0 + spec_.dtx * a;
  ty = spec_.ty0 + spec_.dty * a;
  angle = spec_.rotDeg * a * kPi / 180.0;
  // Scale compounds per step while shift and angle add up, so a swing back to a = 0 restores the
  // starting pose exactly.
  scale = std::pow(1.0 + spec_.scaleRate, a);
}

// The order is tilt, perspective divide, rotation and scale about the picture centre, then shift.
// Unmap undoes these steps in reverse, so a change here needs its counterpart there.
void SeqGen::Map(int32_t f, double x0, double y0, double& x, double& y) const {
  double tx, ty, ang, sc;
  Motion(f, tx, ty, ang, sc);
  const double cx = (spec_.width - 1) * 0.5, cy = (spec_.height - 1) * 0.5;
  double dx = x0 - cx, dy = y0 - cy;
  const double a = Accumulated(f, spec_.swing);
  Tilt(a, dx, dy);
  const double w = 1.0 + spec_.perspX * a * dx + spec_.perspY * a * dy;
  dx /= w, dy /= w;
  const double c = std::cos(ang), s = std::sin(ang);
  x = cx + sc * (c * dx - s * dy) + tx;
  y = cy + sc * (s * dx + c * dy) + ty;
}

void SeqGen::Unmap(int32_t f, double x, double y, double& x0, double& y0) const {
  double tx, ty, ang, sc;
  Motion(f, tx, ty, ang, sc);
  const double cx = (spec_.width - 1) * 0.5, cy = (spec_.height - 1) * 0.5;
  const double ex = (x - tx - cx) / sc, ey = (y - ty - cy) / sc, c = std::cos(ang), s = std::sin(ang);
  double dx = c * ex + s * ey, dy = -s * ex + c * ey;
  const double a = Accumulated(f, spec_.swing);
  // Inverts the divide from the divided offsets: with perspX * a = 0.001 and dx = 100, Map has w =
  // 1.1 and yields 90.91, and 1 / (1 - 0.09091) gives 1.1 again.
  const double w = 1.0 / (1.0 - spec_.perspX * a * dx - spec_.perspY * a * dy);
  dx *= w, dy *= w;
  Untilt(a, dx, dy);
  x0 = cx + dx;
  y0 = cy + dy;
}

void SeqGen::Tilt(double a, double& dx, double& dy) const {
  if (spec_.tiltDeg == 0.0) return;
  // w has to come from the offset before tilting, as dy is overwritten below. focal is used only
  // when there is a tilt.
  const double t = spec_.tiltDeg * a * kPi / 180.0, w = 1.0 + dy * std::sin(t) / spec_.focal;
  dx /= w, dy = dy * std::cos(t) / w;
}

void SeqGen::Untilt(double a, double& dx, double& dy) const {
  if (spec_.tiltDeg == 0.0) return;
  const double t = spec_.tiltDeg * a * kPi / 180.0;
  // Solves Tilt's equation for the old dy, which then gives the w that dx was divided by. With
  // focal 1000 and 30 degrees, dy = 100 tilts to 82.48, and 82.48 / (0.8660 - 0.0412) returns 100.
  const double y = dy / (std::cos(t) - dy * std::sin(t) / spec_.focal);
  dx *= 1.0 + y * std::sin(t) / spec_.focal, dy = y;
}

// Leaves out Motion's uniform scale, which RenderLinear multiplies in itself.
double SeqGen::LocalScale(int32_t f, double x0, double y0) const {
  const double cx = (spec_.width - 1) * 0.5, cy = (spec_.height - 1) * 0.5;
  const double a = Accumulated(f, spec_.swing);
  double dx = x0 - cx, dy = y0 - cy, k = 1.0;
  if (spec_.tiltDeg != 0.0) {
    const double t = spec_.tiltDeg * a * kPi / 180.0, w = 1.0 + dy * std::sin(t) / spec_.focal;
    // The geometric mean of the two axes' scales, 1 / w and cos t / w^2.
    k = std::sqrt(std::cos(t) / (w * w * w));
    Tilt(a, dx, dy);
  }
  const double w = 1.0 + spec_.perspX * a * dx + spec_.perspY * a * dy;
  return k / w;
}

double SeqGen::Gain(int32_t f) const {
  // Runs from 0 at the first frame to 1 at the last; a single frame takes the start value instead
  // of dividing by zero.
  const double t = spec_.frames > 1 ? double(f) / (spec_.frames - 1) : 0.0;
  return spec_.gain0 + (spec_.gain1 - spec_.gain0) * t;
}

double SeqGen::Offset(int32_t f) const {
  const double t = spec_.frames > 1 ? double(f) / (spec_.frames - 1) : 0.0;
  return spec_.offset0 + (spec_.offset1 - spec_.offset0) * t;
}

bool SeqGen::Covered(int32_t f, double x, double y, double margin) const {
  if (!spec_.occluder || f < spec_.occStart || f > spec_.occEnd) return false;
  // Both end frames count as covered time. A range of one frame keeps the disc at its start point.
  const double t = spec_.occEnd > spec_.occStart ? double(f - spec_.occStart) / (spec_.occEnd - spec_.occStart) : 0.0;
  const double ox = spec_.occX0 + (spec_.occX1 - spec_.occX0) * t;
  const double oy = spec_.occY0 + (spec_.occY1 - spec_.occY0) * t;
  const double r = spec_.occRadius + margin;
  return (x - ox) * (x - ox) + (y - oy) * (y - oy) <= r * r;
}

std::vector<double> SeqGen::RenderLinear(int32_t f) const {
  const int32_t W = spec_.width, H = spec_.height;
  std::vector<double> img(static_cast<size_t>(W) * H * 3, 0.5);
  double tx, ty, ang, sc;
  Motion(f, tx, ty, ang, sc);
  for (const Blob& b : blobs_) {
    double px, py;
    Map(f, b.x, b.y, px, py);
    // A Gaussian blurred by a Gaussian stays one: widths add in squares.
    const double si = b.sigma * sc * LocalScale(f, b.x, b.y);
    const double se2 = si * si + spec_.blur * spec_.blur;
    // Lowers the peak as blur widens the blob, so its total light stays the same: si = 3 and blur
    // = 4 give se2 = 25 and a factor of 0.36.
    const double gainArea = si * si / se2;
    // At four widths the Gaussian has fallen to exp(-8), about 0.0003, so the cut leaves no
    // visible edge.
    const double reach = 4.0 * std::sqrt(se2);
    const int32_t xa = std::max(0, int32_t(std::floor(px - reach))), xb = std::min(W - 1, int32_t(std::ceil(px + reach)));
    const int32_t ya = std::max(0, int32_t(std::floor(py - reach))), yb = std::min(H - 1, int32_t(std::ceil(py + reach)));
    if (xa > xb || ya > yb) continue;
    const double k = -0.5 / se2;
    for (int32_t y = ya; y <= yb; ++y) {
      const double ey = (y - py) * (y - py);
      double* row = &img[(static_cast<size_t>(y) * W + xa) * 3];
      for (int32_t x = xa; x <= xb; ++x, row += 3) {
        const double w = gainArea * std::exp(k * ((x - px) * (x - px) + ey));
        row[0] += w * b.amp[0], row[1] += w * b.amp[1], row[2] += w * b.amp[2];
      }
    }
  }
  // Painted after the blobs so that it hides them; its edge stays sharp whatever the blur.
  if (spec_.occluder)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (Covered(f, x, y)) {
          double* p = &img[(static_cast<size_t>(y) * W + x) * 3];
          p[0] = p[1] = p[2] = spec_.occLevel;
        }
  return img;
}

std::vector<uint16_t> SeqGen::Render16(int32_t f) const {
  const std::vector<double> lin = RenderLinear(f);
  std::vector<uint16_t> out(lin.size());
  // Seeded per frame, so rendering a frame again repeats its noise. Neighbouring seeds share a
  // noise stream only for frames 7919 apart.
  std::mt19937 rng(spec_.seed * 7919u + static_cast<uint32_t>(f));
  std::normal_distribution<double> nd(0.0, 1.0);
  const double g = Gain(f), o = Offset(f);
  for (size_t i = 0; i < lin.size(); ++i) {
    double v = lin[i] * g + o;
    if (spec_.noise > 0) v += spec_.noise * nd(rng);
    // Clamped before the conversion, as a value outside 0 .. 1 would not fit 16 bits.
    v = std::clamp(v, 0.0, 1.0);
    out[i] = static_cast<uint16_t>(std::lrint(v * 65535.0));
  }
  return out;
}

// The new buffer is handed to the caller; no reference is kept here.
ImgBuffer* SeqGen::Image(int32_t f) const {
  const std::vector<uint16_t> px = Render16(f);
  auto* img = new Generic48(spec_.width, spec_.height, nullptr);
  std::vector<uint16_t> row(static_cast<size_t>(spec_.width) * 4);
  for (int32_t y = 0; y < spec_.height; ++y) {
    for (int32_t x = 0; x < spec_.width; ++x) {
      const uint16_t* p = &px[(static_cast<size_t>(y) * spec_.width + x) * 3];
      row[4 * x] = p[0], row[4 * x + 1] = p[1], row[4 * x + 2] = p[2], row[4 * x + 3] = 65535;
    }
    img->PutRow16(0, y, spec_.width, row.data());
  }
  img->SetFrame(f);
  return img;
}

bool SeqGen::WriteTiff16(const std::string& path, int32_t w, int32_t h, const uint16_t* rgb) {
  // Little-endian, one uncompressed strip, chunky RGB.
  const int nTags = 10;
  // The directory starts at 8 and takes 2 + 120 + 4 bytes, so the bit depths land at 134 and the
  // pixels at 140. nTags must match the tag calls below, which go in ascending id order as TIFF
  // requires.
  const size_t ifd = 8, bps = ifd + 2 + 12 * nTags + 4, data = bps + 6;
  const size_t bytes = static_cast<size_t>(w) * h * 6;
  std::vector<uint8_t> b(data + bytes, 0);
  b[0] = 'I', b[1] = 'I';
  Put16(b, 2, 42);
  Put32(b, 4, static_cast<uint32_t>(ifd));
  Put16(b, ifd, nTags);
  size_t at = ifd + 2;
  auto tag = [&](uint16_t id, uint16_t type, uint32_t count, uint32_t value) {
    Put16(b, at, id), Put16(b, at + 2, type), Put32(b, at + 4, count);
    // A single short sits in the first two bytes of the value field. The three bit depths need six
    // bytes, more than the field holds, so that tag carries their offset.
    if (type == 3 && count == 1)
      Put16(b, at + 8, static_cast<uint16_t>(value));
    else
      Put32(b, at + 8, value);
    at += 12;
  };
  tag(256, 4, 1, static_cast<uint32_t>(w));
  tag(257, 4, 1, static_cast<uint32_t>(h));
  tag(258, 3, 3, static_cast<uint32_t>(bps));
  tag(259, 3, 1, 1);
  tag(262, 3, 1, 2);
  tag(273, 4, 1, static_cast<uint32_t>(data));
  tag(277, 3, 1, 3);
  tag(278, 4, 1, static_cast<uint32_t>(h));
  tag(279, 4, 1, static_cast<uint32_t>(bytes));
  tag(284, 3, 1, 1);
  // A zero offset ends the chain of directories.
  Put32(b, at, 0);
  Put16(b, bps, 16), Put16(b, bps + 2, 16), Put16(b, bps + 4, 16);
  for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; ++i) Put16(b, data + 2 * i, rgb[i]);
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), fp) == b.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return std::fclose(fp) == 0 && ok;
}

// Returns the first frame's path, or an empty string when a write fails or there are no frames.
// The directory must exist already, and files written before a failure stay.
std::string SeqGen::WriteTiffs(const std::string& dir, const char* stem) const {
  std::string first;
  for (int32_t f = 0; f < spec_.frames; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.tif", stem, f);
    const std::string path = dir + "/" + name;
    const std::vector<uint16_t> px = Render16(f);
    if (!WriteTiff16(path, spec_.width, spec_.height, px.data())) return "";
    if (f == 0) first = path;
  }
  return first;
}

ShotFiles SeqGen::Files(const std::string& name, int32_t frames, int64_t stamp) {
  ShotFiles f;
  f.stamp = stamp;
  f.name.Assign(name.c_str());
  f.start = 0;
  // The end frame is inclusive: 30 frames run 0 .. 29.
  f.end = frames - 1;
  f.srcDepth = 1;  // 16-bit
  return f;
}

std::unique_ptr<ShotCacheTable> OpenSeqShot(const SeqGen& gen, const std::string& dir) {
  const std::string first = gen.WriteTiffs(dir);
  // Null tells the caller that there are no files to open.
  if (first.empty()) return nullptr;
  FetcherSettings s;
  s.workerCount = 2;
  s.framesInFlight = 2;
  s.readOneFrame = 0;
  auto table = std::make_unique<ShotCacheTable>(s);
  table->ReloadAllShots({SeqGen::Files(first, gen.Setup().frames)});
  return table;
}

#include "prep/prepblur.h"

#include <algorithm>
#include <cmath>

#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "foundation/parallel.h"
#include "imaging/kernels16.h"

BlurTaps MakeBlurTaps(int32_t kind, double s, int32_t limit) {
  BlurTaps t;
  const bool sized = s > 0 && std::isfinite(s);
  double n = 0;
  if (sized) n = kind == 1 || kind == 3 ? std::rint(2.8 * s + 0.499) : std::rint(3.1 * s);
  t.n = static_cast<int32_t>(std::min<double>(n, std::max(limit, 0)));
  const int32_t taps = 2 * t.n + 1;
  std::vector<double> e(taps);
  std::vector<float> ef(taps);
  double sum = 0;
  float sumF = 0;
  for (int32_t i = 0; i < taps; ++i) {
    e[i] = t.n == 0 ? 1.0 : std::exp(-std::pow((i - t.n) / s, 2));
    ef[i] = static_cast<float>(e[i]);
    sum += e[i];
    sumF += ef[i];
  }
  t.f.resize(taps);
  for (int32_t i = 0; i < taps; ++i) t.f[i] = ef[i] / sumF;
  t.q.resize(taps);
  if (kind <= 1) {
    uint64_t qs = 0;
    for (int32_t i = 0; i < taps; ++i) qs += t.q[i] = static_cast<uint32_t>(std::rint(e[i] * 32767));
    t.scale = static_cast<uint64_t>(std::rint(4294967296.0 / static_cast<double>(qs)));
  } else {
    uint64_t qs = 0;
    for (int32_t i = 0; i < taps; ++i) qs += t.q[i] = static_cast<uint32_t>(std::min(65535.0, std::rint(e[i] * 65536 / sum)));
    if (qs > 65536) t.q[t.n] -= static_cast<uint32_t>(qs - 65536);
  }
  return t;
}

namespace {

bool HasMask(ImgBuffer* b) { return b->MaskState() == 1; }

// The stored R, G, B floats of a float colour image and its row stride in
// floats, or null.
float* BlockF(ImgBuffer* img, int64_t& stride) {
  ImgFormatDesc d;
  uint8_t* pixels = nullptr;
  if (!img->DescribeFormat(&d, &pixels, nullptr) || !pixels || d.channels != 3 || d.depth != IMG_DEPTH_FLOAT ||
      d.bytesPerSample != 4 || d.rowBytes < 12 * int64_t{d.width} || d.rowBytes % 4)
    return nullptr;
  stride = d.rowBytes / 4;
  return reinterpret_cast<float*>(pixels);
}

// One separable pass set over output rows [y0, y1) of a w x h block: rows are
// read into a line extended on both sides by the horizontal half width (end
// pixels repeated), blurred horizontally into a ring of 2 nv + R rows, and the
// output rows, R at a time, sum the ring's rows with the vertical taps, edge
// rows repeated. hrow(line, dst) works a whole row of channels values a pixel;
// vrow(rows, dsts, count) makes count <= R output rows from the 2 nv + count
// rows from nv above the first to nv below the last, into dest(y) where that
// gives the output's own row, else into a buffer passed to write(y, row). Every
// output row depends only on its own input rows, so strips give the same bits
// as one pass.
template <class V, int R, class Read, class Write, class Dest, class HRow, class VRow>
void Separable(int w, int h, int y0, int y1, int channels, int nh, int nv, Read read, Write write, Dest dest,
               HRow hrow, VRow vrow) {
  const int ringRows = 2 * nv + R;
  const size_t rowLen = static_cast<size_t>(w) * channels;
  std::vector<V> ring(rowLen * ringRows), line(static_cast<size_t>(w + 2 * nh) * channels), out(rowLen * R);
  auto slot = [&](int y) { return &ring[static_cast<size_t>(y % ringRows) * rowLen]; };
  int filled = std::max(y0 - nv, 0);
  auto fill = [&](int y) {
    V* mid = &line[static_cast<size_t>(nh) * channels];
    read(y, mid);
    for (int k = 0; k < nh; ++k)
      for (int c = 0; c < channels; ++c) {
        line[static_cast<size_t>(k) * channels + c] = mid[c];
        mid[(static_cast<size_t>(w) + k) * channels + c] = mid[(static_cast<size_t>(w) - 1) * channels + c];
      }
    hrow(line.data(), slot(y));
  };
  std::vector<const V*> rows(2 * nv + R);
  V* outs[R];
  for (int y = y0; y < y1; y += R) {
    const int count = std::min(R, y1 - y);
    while (filled <= std::min(y + count - 1 + nv, h - 1)) fill(filled++);
    for (int k = 0; k < 2 * nv + count; ++k) rows[k] = slot(std::min(std::max(y + k - nv, 0), h - 1));
    for (int j = 0; j < count; ++j) {
      V* d = dest(y + j);
      outs[j] = d ? d : &out[rowLen * j];
    }
    vrow(rows.data(), outs, count);
    for (int j = 0; j < count; ++j)
      if (outs[j] == &out[rowLen * j]) write(y + j, outs[j]);
  }
}

// Strips of output rows over the worker pool (one strip inline without it).
template <class Strip>
class StripTask final : public ParallelTask {
 public:
  StripTask(int h, int rows, Strip& strip) : h_(h), rows_(rows), strip_(strip) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) strip_(i * rows_, std::min(h_, (i + 1) * rows_));
  }

 private:
  int h_, rows_;
  Strip& strip_;
};

// Runs strip(y0, y1) over all h rows: with parallel and a pool, strips of about
// h / (2 workers) rows (at least 32, so the rows each strip re-reads above and
// below stay a small share).
template <class Strip>
void RunStrips(int h, int32_t parallel, Strip strip) {
  const int32_t workers = parallel ? ParallelWorkerCount() : 0;
  if (workers <= 0 || h < 64) {
    strip(0, h);
    return;
  }
  const int rows = std::max(32, (h + 2 * workers - 1) / (2 * workers));
  StripTask<Strip> task(h, rows, strip);
  RunParallel(task, 0, (h + rows - 1) / rows, 1);
}

// Pointers to the taps of a horizontal pass: line + step * k.
template <class V>
void TapPointers(const V* line, int step, std::vector<const V*>& at) {
  for (size_t k = 0; k < at.size(); ++k) at[k] = line + step * k;
}

// Both passes over a w x h block, in strips of rows over the pool with
// parallel: hsum(dst, line, step, taps, n) sums a line's taps spaced step apart
// into dst, vsum(dsts, count, rows, taps, n) makes count rows of vertical sums.
template <class V, int R, class Read, class Write, class Dest, class HSum, class VSum>
void BlurPassesBy(int w, int h, int channels, const BlurTaps& th, const BlurTaps& tv, int32_t parallel, Read read,
                  Write write, Dest dest, HSum hsum, VSum vsum) {
  const int32_t n = w * channels;
  RunStrips(h, parallel, [&](int y0, int y1) {
    auto hrow = [&](const V* line, V* dst) { hsum(dst, line, channels, th, n); };
    auto vrow = [&](const V* const* rows, V* const* dsts, int count) { vsum(dsts, count, rows, tv, n); };
    Separable<V, R>(w, h, y0, y1, channels, th.n, tv.n, read, write, dest, hrow, vrow);
  });
}

// Both passes with one sum(dst, srcs, taps, n) of the taps' rows srcs, one
// output row at a time.
template <class V, class Read, class Write, class Sum>
void BlurPasses(int w, int h, int channels, const BlurTaps& th, const BlurTaps& tv, int32_t parallel, Read read,
                Write write, Sum sum) {
  auto hsum = [&](V* dst, const V* line, int step, const BlurTaps& t, int32_t n) {
    std::vector<const V*> at(t.q.size());
    TapPointers(line, step, at);
    sum(dst, at.data(), t, n);
  };
  auto vsum = [&](V* const* dsts, int, const V* const* rows, const BlurTaps& t, int32_t n) { sum(dsts[0], rows, t, n); };
  BlurPassesBy<V, 1>(w, h, channels, th, tv, parallel, read, write, [](int) -> V* { return nullptr; }, hsum, vsum);
}

int32_t Taps(const BlurTaps& t) { return static_cast<int32_t>(t.q.size()); }

ImgBuffer* Blur(ImgBuffer* img, double s, double p, const int32_t region[4], bool whole, int32_t keep,
                int32_t parallel) {
  const int W = img->Wid(), H = img->Hei();
  int r[4] = {0, 0, W, H};
  if (!whole) {
    r[0] = std::max(region[0], 0), r[1] = std::max(region[1], 0);
    r[2] = std::min(region[2], W), r[3] = std::min(region[3], H);
  }
  const int w = r[2] - r[0], h = r[3] - r[1];
  if (w <= 0 || h <= 0) return img;
  const bool isFloat = img->FloatKind() != IMG_FLOAT_NONE, is16 = img->Is16Bit() != 0;
  const double sv = p > 0 && std::isfinite(p) ? s / p : 0;
  const int32_t limit = std::max(W, H);
  ImgBuffer* out = isFloat ? NewGenericFloat(w, h, img->Scaling()) : is16 ? NewGeneric48(w, h) : NewGeneric24(w, h);
  if (!out) {
    if (!keep) img->Release();
    return new EmptyImgBuffer(W, H);
  }
  if (HasMask(img) && !out->SetMaskState(1)) {
    out->Release();
    if (!keep) img->Release();
    return new EmptyImgBuffer(W, H);
  }
  out->CopyMetaFrom(img);
  if (isFloat) {
    const BlurTaps th = MakeBlurTaps(4, s, limit), tv = MakeBlurTaps(4, sv, limit);
    auto read = [&](int y, float* p3) { img->GetRowFloat(r[0], r[1] + y, w, p3); };
    auto write = [&](int y, const float* p3) { out->PutRowFloat(0, y, w, p3); };
    if (whole) {
      // Multiply-adds of shifted rows, in tap order, the sums in registers.
      BlurPasses<float>(w, h, 3, th, tv, parallel, read, write,
                        [](float* d, const float* const* src, const BlurTaps& t, int32_t n) {
                          TapSumF(d, src, t.f.data(), Taps(t), n);
                        });
    } else {
      // Dot products of the taps accumulated in double in tap order,
      // each value widened once a pass, eight output rows at a time, made in
      // the output's rows (past the caches for frames beyond them).
      int64_t stride = 0;
      float* block = BlockF(out, stride);
      const int32_t stream = int64_t{w} * h * 12 > (int64_t{32} << 20);
      BlurPassesBy<float, 8>(
          w, h, 3, th, tv, parallel, read, write, [&](int y) { return block ? block + y * stride : nullptr; },
          [](float* d, const float* line, int step, const BlurTaps& t, int32_t n) {
            TapSumFDoubleLine(d, line, step, t.f.data(), Taps(t), n);
          },
          [stream](float* const* d, int count, const float* const* rows, const BlurTaps& t, int32_t n) {
            TapSumFDoubleRows(d, count, rows, t.f.data(), Taps(t), n, stream);
          });
    }
  } else {
    const int32_t kind = (whole ? 2 : 0) + (is16 ? 0 : 1);
    const BlurTaps th = MakeBlurTaps(kind, s, limit), tv = MakeBlurTaps(kind, sv, limit);
    auto read = [&](int y, uint16_t* p4) { img->GetRow16(r[0], r[1] + y, w, p4); };
    auto write = [&](int y, const uint16_t* p4) { out->PutRow16(0, y, w, p4); };
    if (whole) {
      // Each tap adds (value * q) >> 16; the weights sum to at most 65536, so
      // the 16-bit sums never wrap.
      const std::vector<uint16_t> qh(th.q.begin(), th.q.end()), qv(tv.q.begin(), tv.q.end());
      BlurPasses<uint16_t>(w, h, 4, th, tv, parallel, read, write,
                           [&](uint16_t* d, const uint16_t* const* src, const BlurTaps& t, int32_t n) {
                             TapSumU16(d, src, (&t == &th ? qh : qv).data(), Taps(t), n);
                           });
    } else {
      // Region kernels sum (value * q) >> 16 with q up to 32767, then rescale by
      // 2^32 / (sum of q).
      BlurPasses<uint16_t>(w, h, 4, th, tv, parallel, read, write,
                           [](uint16_t* d, const uint16_t* const* src, const BlurTaps& t, int32_t n) {
                             RegionTapSum16(d, src, t.q.data(), t.scale, Taps(t), n);
                           });
    }
  }
  if (HasMask(img)) {
    std::vector<uint8_t> m(w);
    for (int y = 0; y < h; ++y) {
      img->GetMaskRow(r[0], r[1] + y, w, m.data());
      out->PutMaskRow(0, y, w, m.data());
    }
  }
  if (!keep) img->Release();
  if (w != W || h != H) return new ImgCapsule(out, W, H, r[0], r[1]);
  return out;
}

}  // namespace

ImgBuffer* BlurRegion(ImgBuffer* img, double s, double p, const int32_t region[4], int32_t keep, int32_t parallel) {
  return Blur(img, s, p, region, false, keep, parallel);
}

ImgBuffer* BlurWhole(ImgBuffer* img, double s, double p, int32_t keep, int32_t parallel) {
  return Blur(img, s, p, nullptr, true, keep, parallel);
}

void HighPassCombine(ImgBuffer* img, const int32_t region[4], ImgBuffer* blurred) {
  const int x0 = std::max(region[0], 0), y0 = std::max(region[1], 0);
  const int x1 = std::min(region[2], img->Wid()), y1 = std::min(region[3], img->Hei());
  const int w = x1 - x0;
  if (w <= 0) return;
  if (img->FloatKind() != IMG_FLOAT_NONE) {
    std::vector<float> a(static_cast<size_t>(w) * 3), b(a.size());
    for (int y = y0; y < y1; ++y) {
      img->GetRowFloat(x0, y, w, a.data());
      blurred->GetRowFloat(x0, y, w, b.data());
      for (size_t i = 0; i < a.size(); ++i) a[i] = a[i] - b[i] + 0.5f;
      img->PutRowFloat(x0, y, w, a.data());
    }
    return;
  }
  std::vector<uint16_t> a(static_cast<size_t>(w) * 4), b(a.size());
  for (int y = y0; y < y1; ++y) {
    img->GetRow16(x0, y, w, a.data());
    blurred->GetRow16(x0, y, w, b.data());
    HiPassSub16(a.data(), b.data(), static_cast<int32_t>(a.size()));
    img->PutRow16(x0, y, w, a.data());
  }
}

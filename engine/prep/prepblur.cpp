#include "prep/prepblur.h"

#include <algorithm>
#include <cmath>

#include "imaging/image.h"
#include "imaging/imgbuf.h"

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

// One separable pass set over a w x h block read at (x0, y0) of the input:
// rows are blurred horizontally into a ring of a power-of-two row count, and
// each output row sums the ring's rows with the vertical taps, edges repeated.
template <class V, class Read, class Write, class HSum, class VSum>
void Separable(int w, int h, int channels, const BlurTaps& th, const BlurTaps& tv, Read read, Write write, HSum hsum,
               VSum vsum) {
  int ringRows = 1;
  while (ringRows < 2 * tv.n + 1) ringRows <<= 1;
  const size_t rowLen = static_cast<size_t>(w) * channels;
  std::vector<V> ring(rowLen * ringRows), line(static_cast<size_t>(w + 2 * th.n) * channels), out(rowLen);
  int filled = 0;
  auto fill = [&](int y) {
    read(y, &line[static_cast<size_t>(th.n) * channels]);
    for (int k = 0; k < th.n; ++k)
      for (int c = 0; c < channels; ++c) {
        line[static_cast<size_t>(k) * channels + c] = line[static_cast<size_t>(th.n) * channels + c];
        line[(static_cast<size_t>(th.n) + w + k) * channels + c] = line[(static_cast<size_t>(th.n) + w - 1) * channels + c];
      }
    V* dst = &ring[static_cast<size_t>(y & (ringRows - 1)) * rowLen];
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) dst[static_cast<size_t>(x) * channels + c] = hsum(&line[static_cast<size_t>(x) * channels + c], channels);
  };
  std::vector<const V*> rows(2 * tv.n + 1);
  for (int y = 0; y < h; ++y) {
    while (filled <= std::min(y + tv.n, h - 1)) fill(filled++);
    for (int k = 0; k <= 2 * tv.n; ++k) {
      const int r = std::min(std::max(y + k - tv.n, 0), h - 1);
      rows[k] = &ring[static_cast<size_t>(r & (ringRows - 1)) * rowLen];
    }
    for (size_t i = 0; i < rowLen; ++i) out[i] = vsum(rows.data(), i);
    write(y, out.data());
  }
}

ImgBuffer* Blur(ImgBuffer* img, double s, double p, const int32_t region[4], bool whole, int32_t keep) {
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
      auto hs = [&](const float* v, int st) {
        float a = 0;
        for (size_t k = 0; k < th.f.size(); ++k) a += v[k * st] * th.f[k];
        return a;
      };
      auto vs = [&](const float* const* rows, size_t i) {
        float a = 0;
        for (size_t k = 0; k < tv.f.size(); ++k) a += rows[k][i] * tv.f[k];
        return a;
      };
      Separable<float>(w, h, 3, th, tv, read, write, hs, vs);
    } else {
      auto hs = [&](const float* v, int st) {
        double a = 0;
        for (size_t k = 0; k < th.f.size(); ++k) a += static_cast<double>(v[k * st]) * th.f[k];
        return static_cast<float>(a);
      };
      auto vs = [&](const float* const* rows, size_t i) {
        double a = 0;
        for (size_t k = 0; k < tv.f.size(); ++k) a += static_cast<double>(rows[k][i]) * tv.f[k];
        return static_cast<float>(a);
      };
      Separable<float>(w, h, 3, th, tv, read, write, hs, vs);
    }
  } else {
    const int32_t kind = (whole ? 2 : 0) + (is16 ? 0 : 1);
    const BlurTaps th = MakeBlurTaps(kind, s, limit), tv = MakeBlurTaps(kind, sv, limit);
    auto read = [&](int y, uint32_t* p4) {
      std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
      img->GetRow16(r[0], r[1] + y, w, row.data());
      for (size_t i = 0; i < row.size(); ++i) p4[i] = row[i];
    };
    std::vector<uint16_t> orow(static_cast<size_t>(w) * 4);
    auto write = [&](int y, const uint32_t* p4) {
      for (size_t i = 0; i < orow.size(); ++i) orow[i] = static_cast<uint16_t>(std::min<uint32_t>(p4[i], 65535));
      out->PutRow16(0, y, w, orow.data());
    };
    // Each tap adds (value * q) >> 16; region kernels then rescale by their sum.
    auto finish = [&](uint64_t a, const BlurTaps& t) {
      return static_cast<uint32_t>(whole ? a : (a * t.scale) >> 16);
    };
    auto hs = [&](const uint32_t* v, int st) {
      uint64_t a = 0;
      for (size_t k = 0; k < th.q.size(); ++k) a += (static_cast<uint64_t>(v[k * st]) * th.q[k]) >> 16;
      return finish(a, th);
    };
    auto vs = [&](const uint32_t* const* rows, size_t i) {
      uint64_t a = 0;
      for (size_t k = 0; k < tv.q.size(); ++k) a += (static_cast<uint64_t>(rows[k][i]) * tv.q[k]) >> 16;
      return finish(a, tv);
    };
    Separable<uint32_t>(w, h, 4, th, tv, read, write, hs, vs);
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

ImgBuffer* BlurRegion(ImgBuffer* img, double s, double p, const int32_t region[4], int32_t keep) {
  return Blur(img, s, p, region, false, keep);
}

ImgBuffer* BlurWhole(ImgBuffer* img, double s, double p, int32_t keep) { return Blur(img, s, p, nullptr, true, keep); }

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
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint16_t>(std::clamp(int(a[i]) - int(b[i]) + 32768, 0, 65535));
    img->PutRow16(x0, y, w, a.data());
  }
}

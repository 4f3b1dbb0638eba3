/*
 * Finds where a tracked plane's picture differs from its reference frame and makes a mask that is
 * 1 where it is still usable. AutoMask has RectifiedPatch straighten both frames to the same w x h
 * patch; ZAutoMaskOf then marks differing pixels, keeps marks that enough neighbours share, and
 * widens them by the spread. The row tasks do the pixel work, and each step must finish before the
 * next reads its result. Channels lie side by side within a line, cstride apart, and lines are
 * lstride apart.
 */
#include "planar/zautomask.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "foundation/crash.h"
#include "imaging/floatkern.h"
#include "numeric/xform.h"
#include "planar/zcornerpin.h"
#include "planar/zfilter.h"
#include "planar/zmaskgen.h"
#include "planar/zplnaxs.h"
#include "planar/zplnsamp.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"
#include "planar/zsolvecommon.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"

// Channel 0 is left out of the difference; the product of both images' channel 0 becomes the
// mark's strength, so a pixel where either is 0 does not count as changed. b is read with a's
// strides and must share them.
void ZDiffThresTask::Run(int first, int count, int) {
  const bool colour = a->nchan == 4;
  for (int y = first; y < first + count; ++y) {
    const float* pa = a->data + static_cast<int64_t>(y) * lstride;
    const float* pb = b->data + static_cast<int64_t>(y) * lstride;
    float* o = out->Line(y);
    if (colour) {
      // Comparing the sum with three times the threshold tests the mean of three channels: at
      // thres 0.1, differences of 0.2, 0.1 and 0.05 sum to 0.35 and pass 0.3.
      const float t3 = 3.0f * thres;
      for (int32_t x = 0; x < wid; ++x) {
        const float d = std::fabs(pa[cstride + x] - pb[cstride + x]) + std::fabs(pa[2 * cstride + x] - pb[2 * cstride + x]) +
                        std::fabs(pa[3 * cstride + x] - pb[3 * cstride + x]);
        o[x] = d >= t3 ? pa[x] * pb[x] : 0.0f;
      }
    } else {
      for (int32_t x = 0; x < wid; ++x)
        o[x] = std::fabs(pa[cstride + x] - pb[cstride + x]) >= thres ? pa[x] * pb[x] : 0.0f;
    }
    std::fill(o + wid, o + out->cstride, 0.0f);
  }
}

void ZThresholdOverTask::Run(int first, int count, int) {
  for (int y = first; y < first + count; ++y) {
    float* p = img->data + static_cast<int64_t>(y) * lstride;
    for (int32_t x = 0; x < wid; ++x) p[x] = p[x] >= thres ? 1.0f : 0.0f;
    std::fill(p + wid, p + cstride, 0.0f);
  }
}

void ZThresholdUnderTask::Run(int first, int count, int) {
  for (int y = first; y < first + count; ++y) {
    float* p = img->data + static_cast<int64_t>(y) * lstride;
    for (int32_t x = 0; x < wid; ++x) p[x] = p[x] < thres ? 1.0f : 0.0f;
    std::fill(p + wid, p + cstride, 0.0f);
  }
}

void ZHPIPRTask::Run(int first, int count, int) {
  const int32_t wid = src->wid;
  for (int y = first; y < first + count; ++y)
    for (int c = 0; c < nchan; ++c) {
      const float* in = src->data + static_cast<int64_t>(y) * lstride + static_cast<int64_t>(c) * cstride;
      float* out = dst->data + static_cast<int64_t>(y) * lstride + static_cast<int64_t>(c) * cstride;
      AvxScaleF(out, kern[0], in, wid);
      for (int32_t j = 1; j <= hwid; ++j) {
        const float k = kern[j];
        // Left neighbours: in(x - j), the first pixel before the row starts.
        const int32_t inside = std::max(wid - j, 0);
        // With wid 5 and j 2, inside is 3: in[0..2] feeds out[2..4], while out[0] and out[1] take
        // in[0]. A tap as wide as the row or wider leaves inside at 0, and only the edge loops
        // run.
        if (inside > 0) AvxAxpyF(out + j, k, in, inside);
        for (int32_t x = 0; x < std::min(j, wid); ++x) out[x] += k * in[0];
        // Right neighbours: in(x + j), the pixel j inside the last one past the end
        // (held to the row when the tap is wider than the row).
        if (inside > 0) AvxAxpyF(out, k, in + j, inside);
        const float edge = in[std::clamp(wid - 1 - j, 0, wid - 1)];
        for (int32_t x = inside; x < wid; ++x) out[x] += k * edge;
      }
      std::fill(out + wid, out + cstride, 0.0f);
    }
}

void ZVPIPRTask::Run(int first, int count, int) {
  const int32_t wid = src->wid;
  auto row = [&](int32_t r, int c) {
    r = std::clamp(r, 0, lastRow);
    return src->data + static_cast<int64_t>(r) * lstride + static_cast<int64_t>(c) * cstride;
  };
  for (int y = first; y < first + count; ++y)
    for (int c = 0; c < nchan; ++c) {
      float* out = dst->data + static_cast<int64_t>(y) * lstride + static_cast<int64_t>(c) * cstride;
      // The outermost pair sets out and the other taps add to it, so no clearing is needed, but
      // hwid must be at least 1.
      AvxScaleSumF(out, kern[hwid], row(y - hwid, c), row(y + hwid, c), wid);
      for (int32_t j = hwid - 1; j >= 1; --j) AvxAxpySumF(out, kern[j], row(y - j, c), row(y + j, c), wid);
      AvxAxpyF(out, kern[0], row(y, c), wid);
      std::fill(out + wid, out + cstride, 0.0f);
    }
}

// Blurs img in place: across into scratch, then down back into img, because a pass that overwrote
// its source would lose neighbours it still needs. kh and kv hold one side of a symmetric kernel,
// centre first, hwid + 1 taps. Besides the strides checked here, scratch needs as many rows and
// channels as img.
void ZPIPRFilter(ZPImage* img, const float* kh, int hwidH, const float* kv, int hwidV, ZPImage* scratch,
                 ParallelTaskPool* pool) {
  if (!img || img->wid <= 0 || img->hei <= 0) return;
  ZV_ASSERT_TEXT(hwidH >= 2 && hwidV >= 2, "hwidH >= 2 && hwidV >= 2");
  ZV_ASSERT_TEXT(scratch->cstride == img->cstride && scratch->lstride == img->lstride,
                 "zout->cstride == cstride && zout->lstride == lstride");
  ZHPIPRTask h;
  h.src = img, h.dst = scratch, h.kern = kh, h.hwid = hwidH;
  h.lastRow = img->hei - 1, h.cstride = img->cstride, h.lstride = img->lstride, h.nchan = img->nchan;
  zplnsolve::RunOn(pool, h, 0, img->hei, 4);
  ZVPIPRTask v;
  v.src = scratch, v.dst = img, v.kern = kv, v.hwid = hwidV;
  v.lastRow = img->hei - 1, v.cstride = img->cstride, v.lstride = img->lstride, v.nchan = img->nchan;
  zplnsolve::RunOn(pool, v, 0, img->hei, 4);
}

void ZCoverageKernel(float k[3]) {
  // The centre half of an 11-tap Hamming window, normalised to its sum.
  float w[6];
  for (int i = 5; i >= 0; --i) w[5 - i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / 10.0));
  double sum = w[0];
  for (int i = 1; i < 6; ++i) sum += 2.0 * w[i];
  for (float& x : w) x = static_cast<float>(x / sum);
  // s is the share of the window held by its middle five taps, about 0.764. Dividing by its square
  // makes those taps sum to 1 / s, so a neighbourhood full of marks of strength 1 reads about 1.71
  // after both passes; cover is compared on that scale.
  const double s = static_cast<double>(w[0]) + 2.0 * w[1] + 2.0 * w[2];
  for (int i = 0; i < 3; ++i) k[i] = static_cast<float>(w[i] / (s * s));
}

// Gives the blurred value s pixels away from the straight edge of a changed area: the taps from s
// outward, tap i counted in part. For s = 2.25 that is 0.75 g[2] + g[3] and so on to g[n]. An s
// outside 0 to n + 1 gives 0.
float ZSpreadCutoff(const float* g, int n, double s) {
  double tail = 0.0;
  for (int i = n; i >= 0; --i) {
    tail += g[i];
    if (i <= s && s < i + 1) return static_cast<float>(tail - (s - i) * g[i]);
  }
  return 0.0f;
}

// Null for unequal sizes or a channel count other than 2 or 4; the caller owns the result. C
// carries the marks through every step and becomes the mask, while S is only the filter's scratch.
ZPImage* ZAutoMaskOf(const ZPImage* A, const ZPImage* B, float thres, double cover, double spread,
                     ParallelTaskPool* pool) {
  if (!A || !B || A->wid != B->wid || A->hei != B->hei || A->nchan != B->nchan || (A->nchan != 2 && A->nchan != 4))
    return nullptr;
  const int32_t w = A->wid, h = A->hei;
  std::unique_ptr<ZPImage> C(NewZPImage(w, h, 1, false));
  std::unique_ptr<ZPImage> S(NewZPImage(w, h, 1, false));
  if (!C || !S) return nullptr;
  ZDiffThresTask d;
  d.a = A, d.b = B, d.out = C.get(), d.thres = thres;
  d.wid = w, d.cstride = A->cstride, d.lstride = A->lstride;
  zplnsolve::RunOn(pool, d, 0, h, 4);
  // Changed where enough of the 5 x 5 neighbourhood changed.
  float k[3];
  ZCoverageKernel(k);
  ZPIPRFilter(C.get(), k, 2, k, 2, S.get(), pool);
  ZThresholdOverTask over;
  over.img = C.get(), over.thres = static_cast<float>(cover);
  over.wid = w, over.cstride = C->cstride, over.lstride = C->lstride;
  zplnsolve::RunOn(pool, over, 0, h, 6);
  // Usable where no change lies within about the spread.
  const double s = std::min(w, h) * spread;
  int n = 0;
  const std::vector<float> g = ZGaussKernel(s, &n);
  // ZPIPRFilter asserts a half width of at least 2, so a smaller kernel is not applied and the
  // marks stay 0 and 1.
  if (n > 1) ZPIPRFilter(C.get(), g.data(), n, g.data(), n, S.get(), pool);
  ZThresholdUnderTask under;
  under.img = C.get(), under.thres = ZSpreadCutoff(g.data(), n, s);
  under.wid = w, under.cstride = C->cstride, under.lstride = C->lstride;
  zplnsolve::RunOn(pool, under, 0, h, 6);
  return C.release();
}

// ---------------------------------------------------------------- the sampler's masks

ZPImage* PlnSampler::RectifiedPatch(int32_t f, int32_t w, int32_t h, bool colour) {
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0 || shot < 0) return nullptr;
  double c[12];
  Point pos[4];
  const int32_t hflag = PlnCornerArray(axs_, tracker, f, c, pos);
  int32_t W = 0, H = 0;
  PlnRectSize(width, height, aspect, c, hflag, 1.0, &W, &H);
  const float rx = static_cast<float>(W) / static_cast<float>(w), ry = static_cast<float>(H) / static_cast<float>(h);
  std::vector<float> kx, ky;
  int a = 0, b = 0;
  // Shrinking without a blur would alias, so one is made from a ratio of 1.2 on either axis: a
  // plane 300 pixels wide put into w = 100 gives rx 3 and a kernel argument of 1.95. If either
  // kernel has half width 0, neither is used.
  if (rx >= 1.2f || ry >= 1.2f) {
    kx = ZGaussKernel(0.65 * rx, &a);
    ky = ZGaussKernel(0.65 * ry, &b);
    if (a == 0 || b == 0) a = b = 0;
  }
  PlnBBox cb;
  if (!CornerPixelBox(pos, width, height, &cb)) return nullptr;
  ImgBuffer* image = FetchShotFrameAt(DocShotCacheTable(doc), shot, f);
  if (!image) return nullptr;
  // The margin is the blur's reach plus 4 pixels, so filter and warp have picture data around the
  // corners' box.
  PlnRect region{cb.x0 - a - 4, cb.y0 - b - 4, cb.x1 + a + 4, cb.y1 + b + 4};
  std::unique_ptr<ZPImage> cut(ZSampleImage(image, colour ? ZMODE_RGB : static_cast<int32_t>(channel), &region));
  image->Release();
  if (!cut) return nullptr;
  if (a > 0) {
    ZPImage* filtered = cut->wid < 32 && cut->hei < 32 ? ZI2IFilterSmall(cut.get(), kx.data(), a, ky.data(), b)
                                                       : ZI2IFilter(cut.get(), kx.data(), a, ky.data(), b);
    if (!filtered) return nullptr;
    cut.reset(filtered);
  }
  PlnBBox box;
  box.x0 = 0, box.y0 = 0, box.x1 = w - 1, box.y1 = h - 1;
  return WarpPlnPatch(cut.get(), c, hflag, w, h, box);
}

// Null when there is no reference or valid frame, when the frame found is the reference itself,
// which would show no change, or when a patch fails. The picture compared is that of P, which may
// differ from f.
ZPImage* PlnSampler::AutoMask(int32_t f, int32_t w, int32_t h) {
  const int32_t R = GetPlnRefFrame(axs_, tracker);
  if (R < 0) return nullptr;
  const int32_t P = FindPlnValidFrame(axs_, tracker, f);
  if (P < 0 || P == R) return nullptr;
  const bool colour = autoMask == 2;
  std::unique_ptr<ZPImage> A(RectifiedPatch(R, w, h, colour));
  if (!A) return nullptr;
  std::unique_ptr<ZPImage> B(RectifiedPatch(P, w, h, colour));
  if (!B || B->nchan != A->nchan) return nullptr;
  const TrackerRow row(doc, tracker);
  // The row's difference is a fraction of white: 0.1 with a whiteval of 255 would give 25.5.
  const float thres = static_cast<float>(row.PlanarMaskDiff()) * A->whiteval;
  return ZAutoMaskOf(A.get(), B.get(), thres, row.PlanarMaskCover(), row.PlanarMaskSpread());
}

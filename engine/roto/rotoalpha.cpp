#include "roto/rotoalpha.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "imaging/image.h"
#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"

namespace {

int32_t ObjectShot(const SceneDoc& doc, int32_t object) {
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return -1;
  const int32_t s = ObjectRow(doc, object).Shot();
  return s >= 0 && s < TableRows(doc, A_SHOT) ? s : -1;
}

// A crossing of a pixel row by an outline edge: points left of it (u < at)
// take the edge's step of the winding number.
struct Crossing {
  double at;
  int32_t step;
  int32_t pixel = 0;  // the first pixel at or right of it
  bool operator<(const Crossing& b) const { return at < b.at; }
};

// Codes of a row of owners: the asked object's (the matte's byte), anybody
// else's or garbage, and nobody's where the alpha levels decide (else
// nobody's is anybody else's).
constexpr uint8_t kOther = 0, kMine = 0xFF, kNobody = 1;

// The test points of a row's pixels, ascending in i.
struct RowPoints {
  double aspect, xscale;
  int32_t W;
  double At(int32_t i) const { return aspect * ((i + 0.5) * 2.0 / W - 1.0) * xscale; }
  // The first pixel whose point is >= c (W when none).
  int32_t FirstAtOrAbove(double c) const {
    if (!(c > At(0))) return 0;
    if (!(c <= At(W - 1))) return W;
    double g = ((c / (aspect * xscale) + 1.0) * W / 2.0) - 0.5;
    int32_t i = static_cast<int32_t>(std::clamp(std::ceil(g), 0.0, static_cast<double>(W - 1)));
    while (i < W && At(i) < c) ++i;
    while (i > 0 && At(i - 1) >= c) --i;
    return i;
  }
  // The first pixel whose point is > c.
  int32_t FirstAbove(double c) const {
    int32_t i = FirstAtOrAbove(c);
    while (i < W && At(i) <= c) ++i;
    return i;
  }
};

// Paints the pixels of a row that the outline claims with code, over what
// the splines behind it painted. v is the row's test height. The winding
// number is constant between the sorted crossings of the row, so whole
// spans are painted; a pixel next to a crossing is tested exactly, so the
// answer is the per-point test's.
void PaintRow(const SplineOutline& o, const RowPoints& rp, double v, uint8_t code, std::vector<Crossing>& xs,
              std::vector<std::pair<int32_t, uint8_t>>& near, uint8_t* row) {
  const int32_t W = rp.W;
  const bool inverted = o.inverted != 0;
  auto paint = [&](int32_t a, int32_t b) {
    if (b > a) std::memset(row + a, code, static_cast<size_t>(b - a));
  };
  if (!(v >= o.minY && v <= o.maxY) || o.points.size() < 2) {
    if (inverted) paint(0, W);
    return;
  }
  const int32_t i0 = rp.FirstAtOrAbove(o.minX), i1 = rp.FirstAbove(o.maxX);
  if (inverted) {
    paint(0, i0);
    paint(i1, W);
  }
  if (i0 >= i1) return;
  xs.clear();
  int32_t wn = 0;
  const Point* p = o.points.data();
  const int32_t n = static_cast<int32_t>(o.points.size()) - 1;
  for (int32_t e = 0; e < n; ++e) {
    const Point& a = p[e];
    const Point& b = p[e + 1];
    int32_t step = 0;
    if (a.y <= v && b.y > v)
      step = 1;
    else if (b.y <= v && a.y > v)
      step = -1;
    if (step == 0) continue;
    xs.push_back({a.x + (b.x - a.x) * (v - a.y) / (b.y - a.y), step, 0});
    wn += step;  // left of every crossing
  }
  std::sort(xs.begin(), xs.end());
  // Pixels within rounding of a crossing, decided exactly (before the spans
  // paint over what lies behind).
  near.clear();
  for (Crossing& c : xs) {
    const int32_t b = c.pixel = std::clamp(rp.FirstAtOrAbove(c.at), i0, i1);
    for (int32_t i = b - 1; i >= i0 && c.at - rp.At(i) <= 1e-9 * (1.0 + std::fabs(rp.At(i))); --i)
      near.emplace_back(i, row[i]);
    for (int32_t i = b; i < i1 && rp.At(i) - c.at <= 1e-9 * (1.0 + std::fabs(rp.At(i))); ++i)
      near.emplace_back(i, row[i]);
  }
  int32_t from = i0;
  for (const Crossing& c : xs) {
    const int32_t b = c.pixel;
    if ((wn != 0) != inverted) paint(from, b);
    from = std::max(from, b);
    wn -= c.step;
  }
  if ((wn != 0) != inverted) paint(from, i1);
  for (const auto& [i, before] : near)
    row[i] = (WindingNumber(Point(rp.At(i), v), p, n) != 0) != inverted ? code : before;
}

// Per worker: the crossings, the pixels next to them and the row of codes.
struct RowScratch {
  std::vector<Crossing> xs;
  std::vector<std::pair<int32_t, uint8_t>> near;
  std::vector<uint8_t> codes;
  std::vector<uint8_t> rgb;
};

// The owner codes of row j of a W x H output for the object: the splines
// painted from the back to the front, so the frontmost claim stays.
void RowOwners(const RotoStack& st, int32_t object, int32_t j, int32_t W, int32_t H, RowScratch& s) {
  s.codes.assign(static_cast<size_t>(W), st.alpha.empty() ? kOther : kNobody);
  if (W <= 0) return;
  const double y = (j + 0.5) * 2.0 / H - 1.0;
  for (size_t k = 0; k < st.outlines.size(); ++k) {
    const SplineOutline& o = st.outlines[k];
    const RowPoints rp{st.aspect, o.xscale, W};
    const uint8_t code = st.objects[k] >= 0 && st.objects[k] == object ? kMine : kOther;
    PaintRow(o, rp, y * o.yscale, code, s.xs, s.near, s.codes.data());
  }
}

thread_local RowScratch tScratch;

}  // namespace

// ---------------------------------------------------------------- the stack

void RotoStack::Build(SceneDoc& doc, int32_t object, int32_t frame, ImgBuffer* alphaFrame) {
  BuildOutlines(doc, object, frame);
  LoadAlpha(doc, object, frame, alphaFrame);
}

void RotoStack::BuildOutlines(SceneDoc& doc, int32_t object, int32_t frame) {
  outlines.clear(), objects.clear();
  shot = ObjectShot(doc, object);
  if (shot < 0) return;
  aspect = ShotRow(doc, shot).Aspect(1.0);
  RotoAxs roto(doc);
  {
    const int32_t n = ShotRow(doc, shot).SplineCount();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t s = ShotRow(doc, shot).SplineAt(i);
      if (s < 0 || s >= roto.GetSplineCount()) continue;
      if (RowRead(doc, A_SPLINE, s).Int(SPLINE_IGNORE, 0) != 0 || !roto.IsSplineEnabled(s, frame)) continue;
      outlines.emplace_back();
      EvalSplineOutline(outlines.back(), doc, s, frame, kSplineOutlineTolerance);
      objects.push_back(RowRead(doc, A_SPLINE, s).Int(SPLINE_OBJ, -1));
    }
  }
}

void RotoStack::LoadAlpha(SceneDoc& doc, int32_t object, int32_t frame, ImgBuffer* alphaFrame) {
  alpha.clear();
  alphaW = alphaH = 0;
  std::memset(ownsLevel, 0, sizeof ownsLevel);
  if (shot < 0 || ShotRow(doc, shot).Int(SHOT_ALFLEV, 0) < 2) return;
  ImgBuffer* img = alphaFrame;
  if (!img) img = FetchShotFrameAt(DocShotCacheTable(doc), shot, frame);
  if (img && img->Wid() > 0 && img->Hei() > 0) {
    alphaW = img->Wid(), alphaH = img->Hei();
    alpha.resize(static_cast<size_t>(alphaW) * alphaH);
    for (int32_t j = 0; j < alphaH; ++j) img->GetMaskRow(0, j, alphaW, alpha.data() + static_cast<size_t>(j) * alphaW);
    for (int32_t a = 0; a < 256; ++a) ownsLevel[a] = ObjOwnsAlphaLevel(doc, object, a / 255.0) ? 1 : 0;
  }
  if (img && !alphaFrame) img->Release();
}

// ---------------------------------------------------------------- the matte

SetRotoAlphaTask::SetRotoAlphaTask(SceneDoc& doc, ImgBuffer* img, int32_t object, int32_t frame, bool rgb,
                                   ImgBuffer* alphaFrame)
    : img_(img), object_(object), rgb_(rgb) {
  if (!img_) return;
  W_ = img_->Wid(), H_ = img_->Hei();
  stack_.Build(doc, object, frame, alphaFrame);
  if (rgb_) {
    img_->MakePixelsPrivate();
  } else {
    img_->SetMaskState(1);
  }
}

void SetRotoAlphaTask::Run(int first, int count, int worker) {
  if (!img_ || W_ <= 0) return;
  (void)worker;
  // Each worker thread has its own row buffers.
  RowScratch& s = tScratch;
  if (rgb_) s.rgb.resize(3 * static_cast<size_t>(W_));
  for (int32_t j = first; j < first + count; ++j) {
    RowOwners(stack_, object_, j, W_, H_, s);
    uint8_t* c = s.codes.data();
    if (!stack_.alpha.empty())
      for (int32_t i = 0; i < W_; ++i)
        if (c[i] == kNobody) c[i] = stack_.AlphaOwns(i, j) ? kMine : kOther;
    if (rgb_) {
      uint8_t* rgb = s.rgb.data();
      for (int32_t i = 0; i < W_; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = c[i];
      img_->PutRow8(0, j, W_, rgb);
    } else {
      img_->PutMaskRow(0, j, W_, c);
    }
  }
}

void SetRotoAlphaTask::RunAll() {
  if (!img_ || H_ <= 0) return;
  ParallelTaskPool* pool = ParallelPool();
  if (pool && !pool->Active())
    RunParallel(*this, 0, H_, kRotoRowChunk);
  else
    Run(0, H_, 0);
}

void RenderRotoAlpha(SceneDoc& doc, int32_t object, int32_t frame, ImgBuffer* img, bool rgb) {
  if (!img) return;
  SetRotoAlphaTask task(doc, img, object, frame, rgb);
  task.RunAll();
}

// ---------------------------------------------------------------- the overlay

RotoOverlayTask::RotoOverlayTask(SceneDoc& doc, int32_t object, int32_t frame, int32_t opacity, const DibHeader& src,
                                 const uint8_t* srcBits, ImgBuffer* alphaFrame)
    : object_(object), W_(src.width), H_(src.height), src_(srcBits) {
  if (W_ <= 0 || H_ <= 0 || !srcBits) {
    W_ = H_ = 0;
    return;
  }
  srcBpp_ = src.bitCount >= 30 ? 4 : 3;
  srcStride_ = srcBpp_ == 4 ? 4 * W_ : (3 * W_ + 3) & ~3;
  bpp_ = srcBpp_;
  const int32_t stride = srcStride_;
  out_.header = src;
  out_.width = W_;
  out_.height = H_;
  out_.heightMinus1 = H_ - 1;
  out_.rowBytes = stride;
  out_.bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * H_, 1));
  stack_.Build(doc, object, frame, alphaFrame);
  const int32_t e = std::clamp(opacity, 0, 256);
  auto split = [&](int32_t c, uint8_t* bgr) {
    bgr[0] = static_cast<uint8_t>((c >> 16) & 0xFF);
    bgr[1] = static_cast<uint8_t>((c >> 8) & 0xFF);
    bgr[2] = static_cast<uint8_t>(c & 0xFF);
    if (e != 256)
      for (int k = 0; k < 3; ++k) bgr[k] = static_cast<uint8_t>((e * bgr[k]) >> 8);
  };
  split(PrefColor(PREFCOLOR_CHECKER_1), c1_);
  split(PrefColor(PREFCOLOR_CHECKER_2), c2_);
  g_ = 256 - e;
  checker_ = W_ >= 8192 ? 64 : W_ < 3840 ? 16 : 32;
  shift_ = stack_.aspect * H_ / W_ >= 1.7 ? 1 : 0;
}

void RotoOverlayTask::Run(int first, int count, int worker) {
  (void)worker;
  if (!out_.bits) return;
  RowScratch& s = tScratch;
  for (int32_t j = first; j < first + count; ++j) {
    const uint8_t* in = src_ + static_cast<size_t>(H_ - 1 - j) * srcStride_;
    uint8_t* o = out_.bits + static_cast<size_t>(H_ - 1 - j) * out_.rowBytes;
    std::memcpy(o, in, static_cast<size_t>(srcStride_));
    RowOwners(stack_, object_, j, W_, H_, s);
    for (int32_t i = 0; i < W_; ++i) {
      const uint8_t code = s.codes[i];
      if (code == kNobody ? stack_.AlphaOwns(i, j) : code == kMine) continue;
      const uint8_t* c = ((i ^ (j >> shift_)) & checker_) ? c2_ : c1_;
      uint8_t* px = o + static_cast<size_t>(i) * bpp_;
      for (int k = 0; k < 3; ++k) px[k] = g_ ? static_cast<uint8_t>(((g_ * px[k]) >> 8) + c[k]) : c[k];
    }
  }
}

void RotoOverlayTask::RunAll() {
  if (!out_.bits) return;
  ParallelTaskPool* pool = ParallelPool();
  if (pool && !pool->Active())
    RunParallel(*this, 0, H_, kRotoRowChunk);
  else
    Run(0, H_, 0);
}

DibRecord RotoOverlayTask::Take() {
  DibRecord r = out_;
  out_ = DibRecord{};
  return r;
}

DibRecord RenderRotoOverlay(SceneDoc& doc, int32_t object, int32_t frame, int32_t opacity, const DibHeader& src,
                            const uint8_t* srcBits) {
  RotoOverlayTask task(doc, object, frame, opacity, src, srcBits);
  task.RunAll();
  return task.Take();
}

// ---------------------------------------------------------------- one point

bool PointOwnedByObject(SceneDoc& doc, int32_t object, int32_t frame, Point p) {
  RotoStack st;
  st.BuildOutlines(doc, object, frame);
  if (st.shot < 0) return false;
  const int32_t who = st.SplineOwner(p.x, p.y);
  if (who != -2) return who == object && who >= 0;
  // The frame is fetched only when no spline decides.
  st.LoadAlpha(doc, object, frame, nullptr);
  if (st.alpha.empty()) return false;
  const double col = (1 + p.x) / 2 * st.alphaW - 0.5;
  double row = (1 + p.y) / 2 * st.alphaH - 0.5;
  const int32_t intlc = ShotRow(doc, st.shot).Int(SHOT_INTLC, 0);
  if (intlc != 0) {
    const double r = std::nearbyint(row);
    int64_t parity = intlc == 2 || intlc == 4 ? 1 : 0;
    if ((intlc == 1 || intlc == 2) && (frame & 1)) parity ^= 1;
    row = static_cast<double>((static_cast<int64_t>(r) & ~int64_t{1}) | parity) + (row - r);
  }
  if (!std::isfinite(col) || !std::isfinite(row)) return false;
  return st.AlphaOwns(static_cast<int32_t>(std::lround(col)), static_cast<int32_t>(std::lround(row)));
}

/*
 * Scores a candidate patch against a reference by masked absolute difference, applies an image's
 * own mask to a patch, and draws closed outlines into plane 0 of a mask with 4 by 4 samples per
 * pixel. An outline is mapped to quarter pixels, turned into sorted crossings for each sub-row,
 * and then filled pixel row by pixel row. The row tasks write shared results only to slots of
 * their own worker, which are combined after the run, so they need no locks. The tasks must
 * therefore be sized for the worker count of the pool that runs them.
 */
#include "planar/zmaskgen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/crash.h"
#include "imaging/image.h"
#include "imaging/rowkern.h"
#include "numeric/xform.h"
#include "planar/zcornerpin.h"
#include "roto/outline.h"

namespace {

constexpr double kNoWeight = kZFomNoWeight;

// The box within both images; false when nothing of it is left or the images do not
// fit each other.
bool FitBox(const ZPImage* ref, const ZPImage* cand, const PlnBBox& in, PlnBBox* out) {
  if (!ref || !cand || !ref->data || !cand->data) return false;
  ZV_ASSERT_TEXT(cand->cstride == ref->cstride && cand->lstride == ref->lstride,
                 "zcmp->cstride == cstride && zcmp->lstride == lstride");
  // A mismatch is refused here too, for when the assertion does not end the program: the row
  // kernels get a single pair of strides for both images.
  if (cand->cstride != ref->cstride || cand->lstride != ref->lstride) return false;
  ZV_ASSERT_TEXT(ref->nchan == 2 || ref->nchan == 4, "0");
  if (ref->nchan != 2 && ref->nchan != 4) return false;
  const int32_t w = std::min(ref->wid, cand->wid), h = std::min(ref->hei, cand->hei);
  out->x0 = std::max(in.x0, 0);
  out->y0 = std::max(in.y0, 0);
  out->x1 = std::min(in.x1, w - 1);
  out->y1 = std::min(in.y1, h - 1);
  return out->x0 <= out->x1 && out->y0 <= out->y1;
}

// Adds one row to acc. The start is rounded down to a multiple of 8, so x0 13 begins at column 8
// and up to 7 columns left of the box count in the figure.
void MaskFomRow(const ZPImage* ref, const ZPImage* cand, const PlnBBox& b, int32_t y, ZFomAccum* acc) {
  const int32_t first = b.x0 & ~7;
  if (ref->nchan == 4)
    MaskedAbsDiff3(y, ref->data, cand->data, -1, ref->cstride, ref->lstride, first, b.x1 + 1, acc->diff, acc->wt);
  else
    MaskedAbsDiff1(y, ref->data, cand->data, -1, ref->cstride, ref->lstride, first, b.x1 + 1, acc->diff, acc->wt);
}

// The corners are inclusive, yet the test is not strict: a box a single column or row wide counts
// as empty.
bool EmptyBox(const PlnBBox& b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

}  // namespace

// Multiplies plane 0 of img by the mask in place, over the visible columns only. Images whose size
// or column stride differ are left unchanged.
void ZApplyMask(ZPImage* img, const ZPImage* mask) {
  if (!mask || !img || !img->data || img->wid <= 0 || img->hei <= 0) return;
  const bool fits = img->wid == mask->wid && img->hei == mask->hei && img->cstride == mask->cstride;
  ZV_ASSERT_TEXT(fits, "wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
  if (!fits) return;
  for (int32_t r = 0; r < img->hei; ++r) {
    float* p = img->Line(r, 0);
    const float* m = mask->Line(r, 0);
    for (int32_t x = 0; x < img->wid; ++x) p[x] *= m[x];
  }
}

double ZMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, double* totalWeight) {
  // An empty box scores 0.0, a perfect figure, whereas images that do not fit or a box outside
  // them give kNoWeight.
  if (EmptyBox(box)) return 0.0;
  PlnBBox b;
  if (!FitBox(ref, cand, box, &b)) {
    if (totalWeight) *totalWeight = 0.0;
    return kNoWeight;
  }
  ZFomAccum acc{};
  for (int32_t y = b.y0; y <= b.y1; ++y) MaskFomRow(ref, cand, b, y, &acc);
  return FomOfAccums(&acc, 1, ref->nchan, totalWeight);
}

// The reference must not be null and the box must already be clipped by FitBox, as Run checks
// neither. The accumulators may be null when memory runs short, so the caller tests them before
// running.
ZParMaskFOMTask::ZParMaskFOMTask(const ZPImage* r, const ZPImage* c, const PlnBBox& b, int32_t n)
    : ref(r), cand(c), box(b), nchan(r->nchan), cstride(r->cstride), lstride(r->lstride), workers(std::max(n, 1)) {
  accumulators = NewFomAccums(workers);
}

ZParMaskFOMTask::~ZParMaskFOMTask() { std::free(accumulators); }

void ZParMaskFOMTask::Run(int first, int count, int worker) {
  for (int y = first; y < first + count; ++y) MaskFomRow(ref, cand, box, y, accumulators + worker);
}

// Meaningful only once the run has ended, since it combines the slots of all workers.
double ZParMaskFOMTask::Result(double* totalWeight) const {
  return FomOfAccums(accumulators, workers, nchan, totalWeight);
}

double ZParMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, ParallelTaskPool* pool) {
  if (EmptyBox(box)) return 0.0;
  PlnBBox b;
  if (!FitBox(ref, cand, box, &b)) return kNoWeight;
  // Taken from the same pool that runs the task below, so that every worker index has its
  // accumulator.
  const int32_t workers = std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
  ZParMaskFOMTask task(ref, cand, b, workers);
  if (!task.accumulators) return kNoWeight;
  if (pool)
    pool->Run(task, b.y0, b.y1 - b.y0 + 1, 4);
  else
    RunParallel(task, b.y0, b.y1 - b.y0 + 1, 4);
  return task.Result();
}

// The row buffer size is rounded up to a multiple of 64: a region 100 wide gives 163 & ~63 = 128
// bytes. That satisfies aligned_alloc and keeps the workers' buffers on separate cache lines.
ZPAlphaTask::ZPAlphaTask(ImgBuffer* s, const PlnRect& r, bool inv, ZPImage* a, int32_t workers)
    : src(s), region(r), invert(inv), alpha(a), bufBytes((r.x1 - r.x0 + 63) & ~63) {
  const size_t bytes = static_cast<size_t>(bufBytes) * static_cast<size_t>(std::max(workers, 1));
  buffers = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
}

ZPAlphaTask::~ZPAlphaTask() { std::free(buffers); }

// Rows count from the top of the patch, hence region.y0 + r in the source. Bytes 0..255 become
// 0..1; with invert, 255 becomes 0.
void ZPAlphaTask::Run(int first, int count, int worker) {
  constexpr float kByte = 0.003921569f;
  uint8_t* buf = buffers + static_cast<size_t>(worker) * bufBytes;
  const int32_t w = region.x1 - region.x0;
  for (int r = first; r < first + count; ++r) {
    src->GetMaskRow(region.x0, region.y0 + r, w, buf);
    float* out = alpha->Line(r, 0);
    for (int32_t x = 0; x < w; ++x) out[x] = static_cast<float>(invert ? 255 - buf[x] : buf[x]) * kByte;
    // The padding is written as well, so that code reading whole groups past the width finds zero
    // there.
    for (int32_t x = w; x < alpha->cstride; ++x) out[x] = 0.0f;
  }
}

// Takes over img and returns the image to use from then on: either img itself or a new one, in
// which case img has been deleted. Callers must not keep the old pointer. Where the mask does not
// apply or memory runs short, img comes back without it.
ZPImage* ZAlphaMask(ZPImage* img, ImgBuffer* src, const PlnRect& region, int32_t setting, ParallelTaskPool* pool) {
  if (!img) return nullptr;
  if (!src || src->MaskState() != 1 || (setting != PLNALPHA_INCLUDE && setting != PLNALPHA_EXCLUDE)) return img;
  const int32_t w = region.x1 - region.x0, h = region.y1 - region.y0;
  if (w != img->wid || h != img->hei) return img;  // not a cut of this region
  std::unique_ptr<ZPImage> alpha(NewZPImage(w, h, 1, false));
  if (!alpha) return img;
  alpha->x0 = region.x0;
  alpha->y0 = region.y0;
  alpha->fullwid = src->Wid();
  alpha->fullhei = src->Hei();
  const int32_t workers = std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
  ZPAlphaTask task(src, region, setting == PLNALPHA_EXCLUDE, alpha.get(), workers);
  if (!task.buffers) return img;
  if (pool)
    pool->Run(task, 0, h, 4);
  else
    RunParallel(task, 0, h, 4);
  // A patch without a weight plane gains the alpha as one; a patch that has one gets it multiplied
  // in below. The old image is deleted only after the merged one exists.
  if (img->nchan == 1 || img->nchan == 3) {
    ZPImage* merged = img->AddMaskChannel(alpha.get());
    if (!merged) return img;
    delete img;
    return merged;
  }
  ZApplyMask(img, alpha.get());
  return img;
}

// ---------------------------------------------------------------- span lists and filling

namespace {

// Keeps the list ascending and keeps equal values, because the fill takes neighbouring entries as
// the two ends of a span.
void InsertSorted(std::vector<double>& list, double x) {
  list.insert(std::upper_bound(list.begin(), list.end(), x), x);
}

// A crossing rounded to a sub-column, kept within -1 .. limit + 1 before conversion.
int32_t SubColumn(double x, int32_t limit) {
  // Clamping comes before the cast because converting a double beyond the int32_t range is
  // undefined. The extra step on either side keeps a crossing outside the mask distinguishable
  // from one on its edge.
  const double r = std::floor(x + 0.5);
  return static_cast<int32_t>(std::clamp(r, -1.0, static_cast<double>(limit) + 1.0));
}

void AddClamped(float* p, float add) {
  float t = *p + add;
  t = t > 0.0f ? t : 0.0f;
  *p = t < 1.0f ? t : 1.0f;
}

}  // namespace

// Makes four lists per pixel row and closes the outline by joining the last point to the first. A
// point that is not finite empties all lists, but they keep their number.
bool BuildPlnSpanLists(const Point* pts, int32_t n, int32_t hei, PlnSpanLists& lists) {
  lists.assign(static_cast<size_t>(4) * static_cast<size_t>(std::max(hei, 0)), {});
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) {
      lists.assign(lists.size(), {});
      return false;
    }
  const int32_t rows = 4 * std::max(hei, 0);
  for (int32_t i = 0; i < n; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % n];
    if (a.y < b.y) {
      const double m = (b.x - a.x) / (b.y - a.y);
      // A sloped edge takes the sub-row of its start and leaves out that of its end, so a vertex
      // between two edges running the same way is not counted twice. From y 1 to 3 it gives
      // sub-rows 1 and 2; the next edge begins with 3.
      for (double j = std::max(std::ceil(a.y), 0.0); j < std::min(b.y, static_cast<double>(rows)); j += 1.0)
        InsertSorted(lists[static_cast<size_t>(j)], a.x + (j - a.y) * m);
    } else if (a.y > b.y) {
      const double m = (b.x - a.x) / (b.y - a.y);
      // The bound of -0.5 keeps sub-row 0 within the strict comparison when the edge ends above
      // the mask.
      for (double j = std::min(std::floor(a.y), static_cast<double>(rows - 1)); j > std::max(b.y, -0.5); j -= 1.0)
        InsertSorted(lists[static_cast<size_t>(j)], a.x + (j - a.y) * m);
    } else if (a.y == std::floor(a.y) && a.y >= 0.0 && a.y < rows) {
      InsertSorted(lists[static_cast<size_t>(a.y)], a.x);
      InsertSorted(lists[static_cast<size_t>(a.y)], b.x);
    }
  }
  return true;
}

ZMaskGenTask::ZMaskGenTask(const PlnSpanLists* l, float value, ZPImage* m, int32_t workers)
    : lists(l), v(value), mask(m), lastSub(4 * m->wid - 1), boxes(static_cast<size_t>(std::max(workers, 1))) {}

// A pixel row's four sub-rows are filled in the same call, so no two workers write to the same
// row. Each of the 16 samples in a pixel adds v / 16, and a sub-row that crosses the whole pixel
// adds v / 4.
void ZMaskGenTask::Run(int first, int count, int worker) {
  const float sub = v / 16.0f, whole = v / 4.0f;
  PlnBBox& box = boxes[static_cast<size_t>(worker)];
  for (int r = first; r < first + count; ++r) {
    float* p = mask->Line(r, 0);
    for (int j = 4 * r; j < 4 * r + 4; ++j) {
      const std::vector<double>& list = (*lists)[static_cast<size_t>(j)];
      // Entries are taken in pairs; an odd one at the end is ignored.
      for (size_t e = 0; e + 1 < list.size(); e += 2) {
        const int32_t a = std::max(SubColumn(list[e], lastSub), 0);
        const int32_t b = std::min(SubColumn(list[e + 1], lastSub), lastSub);
        // Drops spans that lie wholly outside: left of the mask b is -1 while a is 0, and right of
        // it a is lastSub + 1 while b is lastSub.
        if (a > b) continue;
        const int32_t pa = a / 4, pb = b / 4;
        if (pa == pb) {
          AddClamped(p + pa, static_cast<float>(((b - a) & 3) + 1) * sub);
        } else {
          // For a 5 and b 14, pixel 1 gets 3 samples, pixel 2 all 4 and pixel 3 gets 3, which
          // makes the 10 sub-columns of 5..14.
          AddClamped(p + pa, static_cast<float>(4 - (a & 3)) * sub);
          if (pb - pa > 1) AvxAddClampF(p + pa + 1, pb - pa - 1, whole);
          AddClamped(p + pb, static_cast<float>((b & 3) + 1) * sub);
        }
        // Only adding coverage grows the box; carving with a negative value leaves it as it was.
        if (v > 0.0f) {
          box.x0 = std::min(box.x0, pa);
          box.x1 = std::max(box.x1, pb);
          box.y0 = std::min(box.y0, r);
          box.y1 = std::max(box.y1, r);
        }
      }
    }
  }
}

// Extends the given box instead of replacing it, so a caller can gather several outlines in one
// box.
void ZMaskGenTask::MergeBoxes(PlnBBox* box) const {
  for (const PlnBBox& b : boxes) {
    box->x0 = std::min(box->x0, b.x0);
    box->y0 = std::min(box->y0, b.y0);
    box->x1 = std::max(box->x1, b.x1);
    box->y1 = std::max(box->y1, b.y1);
  }
}

// Points are in quarter pixels of the mask. Fewer than two points, or one that is not finite,
// leave mask and box unchanged.
void RenderPlnOutlineSpans(const Point* pts, int32_t n, float v, ZPImage* mask, PlnBBox* box,
                           ParallelTaskPool* pool) {
  if (!mask || !mask->data || mask->nchan < 1 || n < 2) return;
  PlnSpanLists lists;
  if (!BuildPlnSpanLists(pts, n, mask->hei, lists)) return;
  const int32_t workers = std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1);
  ZMaskGenTask task(&lists, v, mask, workers);
  if (pool)
    pool->Run(task, 0, mask->hei, 2);
  else
    RunParallel(task, 0, mask->hei, 2);
  if (box) task.MergeBoxes(box);
}

// ---------------------------------------------------------------- outline renderers

namespace {

// The outline's vertices without the closing repeat of the first.
int32_t OpenVertexCount(const SplineOutline& o) {
  int32_t n = static_cast<int32_t>(o.points.size());
  // The span builder closes the outline itself. A kept repeat would be a level edge of no length
  // and, on a whole sub-row, add two surplus crossings.
  if (n > 1 && o.points[static_cast<size_t>(n - 1)] == o.points[0]) --n;
  return n;
}

// The smooth outline through plane points, t divided by the aspect while it is built
// and multiplied back. False for a point that is not finite.
bool PlaneOutline(int32_t n, const Point* pts, const uint8_t* flags, double aspect, SplineOutline& out) {
  if (n < 2 || !pts) return false;
  // Written as a negated comparison so that NaN also falls back to 1.
  if (!(aspect > 0.0) || !std::isfinite(aspect)) aspect = 1.0;
  std::vector<Point> sq(static_cast<size_t>(n));
  std::vector<char> sharp(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) return false;
    sq[static_cast<size_t>(i)] = Point(pts[i].x, pts[i].y / aspect);
    sharp[static_cast<size_t>(i)] = flags && (flags[i] & 1) ? 1 : 0;
  }
  out.FromPoints(n, sq.data(), sharp.data(), kSplineOutlineTolerance);
  for (Point& p : out.points) p.y *= aspect;
  return true;
}

// Each vertex mapped to quarter pixels of the mask, then rendered.
template <typename Map>
void RenderMapped(const SplineOutline& o, Map map, float v, ZPImage* mask, PlnBBox* box, ParallelTaskPool* pool) {
  const int32_t n = OpenVertexCount(o);
  if (n < 2) return;
  std::vector<Point> sub(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) sub[static_cast<size_t>(i)] = map(o.points[static_cast<size_t>(i)]);
  RenderPlnOutlineSpans(sub.data(), n, v, mask, box, pool);
}

// Clears the padding along with the visible columns; other planes keep their content.
void ClearPlane0(ZPImage* mask) {
  for (int32_t r = 0; r < mask->hei; ++r) std::memset(mask->Line(r, 0), 0, sizeof(float) * mask->cstride);
}

}  // namespace

ZPImage* RenderPlaneOutline(int32_t n, const Point* pts, const uint8_t* flags, double aspect, float v, ZPImage* mask,
                            PlnBBox* box, ParallelTaskPool* pool) {
  if (!mask || !mask->data) return mask;
  // A value of 0 means a fresh mask: plane 0 and the box are reset and the outline is drawn at 1.
  // Other values add to what is there. The reset comes before the points are checked, so a bad
  // outline leaves an empty mask.
  if (v == 0.0f) {
    ClearPlane0(mask);
    if (box) *box = PlnBBox();
    v = 1.0f;
  }
  SplineOutline o;
  if (!PlaneOutline(n, pts, flags, aspect, o)) return mask;
  // Plane coordinates 0..1 span the whole mask: x 0.5 on a mask 100 wide becomes sub-column 200,
  // the start of pixel 50.
  const double sx = 4.0 * mask->wid, sy = 4.0 * mask->hei;
  RenderMapped(o, [&](const Point& p) { return Point(sx * p.x, sy * p.y); }, v, mask, box, pool);
  return mask;
}

ZPImage* RenderPlaneOutlineInFrame(double aspect, int32_t n, const Point* pts, const uint8_t* flags, float v,
                                   const double* corners, int32_t homog, ZPImage* mask, ParallelTaskPool* pool) {
  if (!mask || !mask->data || !corners) return mask;
  if (v == 0.0f) {
    ClearPlane0(mask);
    v = 1.0f;
  }
  SplineOutline o;
  if (!PlaneOutline(n, pts, flags, aspect, o)) return mask;
  const double fw = mask->fullwid, fh = mask->fullhei, x0 = mask->x0, y0 = mask->y0;
  RenderMapped(
      o,
      [&](const Point& p) {
        const double st[2] = {p.x, p.y};
        double uv[2];
        PlnPinPoint(uv, st, corners, homog);
        // Frame coordinates -1..1 become pixels of the full frame, then of the patch, then quarter
        // pixels. With fullwid 200 and x0 20, uv 0 gives 100 - 0.5 - 20 = 79.5, hence 318.
        return Point(4.0 * ((1.0 + uv[0]) * 0.5 * fw - 0.5 - x0), 4.0 * ((1.0 + uv[1]) * 0.5 * fh - 0.5 - y0));
      },
      v, mask, nullptr, pool);
  return mask;
}

// Subtracts the outline's coverage from the existing mask: four full sub-rows take off 1, and the
// clamp stops at 0. The vertices are used as given, with x divided by the aspect.
ZPImage* CarveImageOutline(const SplineOutline& outline, double aspect, ZPImage* mask, ParallelTaskPool* pool) {
  if (!mask || !mask->data) return mask;
  if (!(aspect != 0.0) || !std::isfinite(aspect)) aspect = 1.0;
  const double fw = mask->fullwid, fh = mask->fullhei, x0 = mask->x0, y0 = mask->y0;
  RenderMapped(
      outline,
      [&](const Point& p) {
        const double u = p.x / aspect, vv = p.y;
        return Point(4.0 * (0.5 * fw * (1.0 + u) - 0.5 - x0), 4.0 * (0.5 * fh * (1.0 + vv) - 0.5 - y0));
      },
      -1.0f, mask, nullptr, pool);
  return mask;
}

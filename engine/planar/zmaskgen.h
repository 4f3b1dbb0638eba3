// Weights of planar images: the bounding box of raised pixels, multiplying a mask
// into an image's weight plane, and the masked figure of merit (the weighted mean
// absolute difference per colour channel of two images with weight planes).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "planar/zfomacc.h"
#include "planar/zpimage.h"

// Inclusive pixel bounds; empty has x0 > x1.
struct PlnBBox {
  int32_t x0 = 1 << 30;
  int32_t y0 = 1 << 30;
  int32_t x1 = -(1 << 30);
  int32_t y1 = -(1 << 30);
};

class ImgBuffer;
struct Point;
struct SplineOutline;

// Span lists of an outline over a mask of hei rows: 4 hei ascending lists of x
// crossings in quarter pixels, one per sub-row (sub-row j lies in pixel row j / 4).
using PlnSpanLists = std::vector<std::vector<double>>;

// The crossings of the closed outline through n points (x, y in quarter pixels) with
// the sub-rows. False (lists left empty) when a point is not finite: the outline is
// then dropped.
bool BuildPlnSpanLists(const Point* pts, int32_t n, int32_t hei, PlnSpanLists& lists);

// Adds v / 16 per covered sub-sample (v +1 adds coverage, -1 removes it) along the
// pairs of each sub-row's crossings, clamping every pixel to 0 .. 1; rows in chunks of
// 2 over the pool. With v > 0 each worker's box grows by the pixels it raised.
class ZMaskGenTask : public ParallelTask {
 public:
  ZMaskGenTask(const PlnSpanLists* lists, float v, ZPImage* mask, int32_t workers);
  void Run(int first, int count, int worker) override;
  // The workers' boxes merged into box.
  void MergeBoxes(PlnBBox* box) const;

  const PlnSpanLists* lists;
  float v;
  ZPImage* mask;
  int32_t lastSub;  // 4 wid - 1
  std::vector<PlnBBox> boxes;  // one per worker
};

// Renders the outline through n points in quarter pixels into the one-plane mask with
// value v, growing box (when given) by the raised pixels. Nothing for an outline with
// a point that is not finite.
void RenderPlnOutlineSpans(const Point* pts, int32_t n, float v, ZPImage* mask, PlnBBox* box,
                           ParallelTaskPool* pool = nullptr);

// The closed outline through n plane points (s, t in 0 .. 1 across the mask; flag
// bit 1 of each byte a sharp corner, the curve passing smoothly through the others)
// rendered into the one-plane mask with value v (+1 raises the inside towards 1, -1
// lowers it towards 0), growing box by the raised pixels. The curve is smooth in
// square plane units: t is divided by the plane aspect (width over height) while
// the outline is built. v 0 clears the mask and the box first and renders with 1.
// An outline with a point that is not finite renders nothing. Returns the mask.
ZPImage* RenderPlaneOutline(int32_t n, const Point* pts, const uint8_t* flags, double planeAspect, float v,
                            ZPImage* mask, PlnBBox* box, ParallelTaskPool* pool = nullptr);
// The same outline carried through the four corners (x, y, w each, normalised image
// coordinates; divided by the blended w when homog) into the frame region the mask
// was cut from (its x0, y0, fullwid and fullhei place it). No box is reported.
ZPImage* RenderPlaneOutlineInFrame(double planeAspect, int32_t n, const Point* pts, const uint8_t* flags, float v,
                                   const double* corners, int32_t homog, ZPImage* mask,
                                   ParallelTaskPool* pool = nullptr);
// Removes the coverage of a roto outline (points in shot coordinates, x scaled by
// the image aspect) from the region mask. Returns the mask.
ZPImage* CarveImageOutline(const SplineOutline& outline, double imageAspect, ZPImage* mask,
                           ParallelTaskPool* pool = nullptr);

// Use of a frame's alpha (mask) plane: TRACKER_PLNALPHACH values.
enum : int32_t { PLNALPHA_IGNORE = 0, PLNALPHA_INCLUDE = 1, PLNALPHA_EXCLUDE = 2 };

// Alpha of a frame region as weights: byte / 255 ("Include") or (255 - byte) / 255
// ("Exclude"), tails 0.
class ZPAlphaTask : public ParallelTask {
 public:
  ZPAlphaTask(ImgBuffer* src, const PlnRect& region, bool invert, ZPImage* alpha, int32_t workers);
  ~ZPAlphaTask() override;
  ZPAlphaTask(const ZPAlphaTask&) = delete;
  ZPAlphaTask& operator=(const ZPAlphaTask&) = delete;
  void Run(int first, int count, int worker) override;

  ImgBuffer* src;
  PlnRect region;
  bool invert;
  ZPImage* alpha;
  int32_t bufBytes;  // region width rounded up to 64
  uint8_t* buffers = nullptr;  // one row buffer per worker
};

// img (a cut of src's region) with the frame's alpha applied by the setting: a 1- or
// 3-plane image is replaced by one with the alpha as its weight plane (the old one is
// freed), a 2- or 4-plane image has its weights multiplied. Null for a null img; img
// unchanged when src has no mask plane, the setting is "Ignore", or memory runs out.
// pool: the pool to run on (null: the process-wide one).
ZPImage* ZAlphaMask(ZPImage* img, ImgBuffer* src, const PlnRect& region, int32_t setting,
                    ParallelTaskPool* pool = nullptr);

// Multiplies the first wid values of every row of the image's plane 0 by the mask's.
// Nothing without a mask or pixels; sizes and strides must agree (internal error).
void ZApplyMask(ZPImage* img, const ZPImage* mask);

// The figure of merit of cand against ref over the box (clipped to the images): per
// pixel w = the two weights' product and the sum over colour planes of
// |ref - cand| w; the result is the differences over (planes - 1) times the weight
// sum. 0 for an empty box (x0 >= x1 or y0 >= y1); 1000 when every weight is 0 (the
// warp's answer for no overlap). totalWeight, when given, receives the weight sum.
// Images have 2 or 4 planes and the same strides (internal errors otherwise).
double ZMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, double* totalWeight = nullptr);

class ZParMaskFOMTask : public ParallelTask {
 public:
  ZParMaskFOMTask(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, int32_t workers);
  ~ZParMaskFOMTask() override;
  ZParMaskFOMTask(const ZParMaskFOMTask&) = delete;
  ZParMaskFOMTask& operator=(const ZParMaskFOMTask&) = delete;
  void Run(int first, int count, int worker) override;
  double Result(double* totalWeight = nullptr) const;

  const ZPImage* ref;
  const ZPImage* cand;
  PlnBBox box;  // clipped to the images
  int32_t nchan, cstride, lstride;
  int32_t workers;
  ZFomAccum* accumulators = nullptr;
};

// ZMaskFOM over rows on the pool (null: the process-wide one), 4 rows a chunk.
double ZParMaskFOM(const ZPImage* ref, const ZPImage* cand, const PlnBBox& box, ParallelTaskPool* pool = nullptr);

// Which object owns each pixel of a shot: the enabled, not ignored splines
// of its stack are tried from the front; the first that claims the pixel
// gives its object (garbage splines nobody). Where none claims, the shot's
// alpha levels decide when it has at least two, else nobody. The roto matte
// of an object, the checker overlay and the single-point test share the rule.
// Outlines and the alpha frame are made on the calling thread; the rows are
// spread over the parallel-for pool in chunks of 16, each worker writing
// only its rows from row buffers of its own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "numeric/xform.h"
#include "roto/outline.h"

class SceneDoc;
class ImgBuffer;

constexpr int32_t kRotoRowChunk = 16;

// The candidate outlines of a shot at a frame in stacking order, with the
// object of each, and the alpha frame when the alpha levels decide.
struct RotoStack {
  std::vector<SplineOutline> outlines;
  std::vector<int32_t> objects;  // SPLINE_OBJ of each
  double aspect = 1.0;
  int32_t shot = -1;
  // Alpha bytes of the alpha frame (W x H, top row first) and, per byte,
  // whether the asked object owns that level; empty without alpha levels.
  std::vector<uint8_t> alpha;
  int32_t alphaW = 0, alphaH = 0;
  uint8_t ownsLevel[256] = {};

  // alphaFrame: the frame to read the alpha levels from instead of fetching
  // one (tests); the caller keeps its reference.
  void Build(SceneDoc& doc, int32_t object, int32_t frame, ImgBuffer* alphaFrame = nullptr);
  void BuildOutlines(SceneDoc& doc, int32_t object, int32_t frame);
  void LoadAlpha(SceneDoc& doc, int32_t object, int32_t frame, ImgBuffer* alphaFrame);
  // The owner of an edge-normalised point: the front claiming spline's
  // object, -1 for garbage, or -2 when no spline claims it.
  int32_t SplineOwner(double x, double y) const {
    for (size_t k = outlines.size(); k-- > 0;)
      if (outlines[k].Claims(x, y, aspect)) return objects[k] < 0 ? -1 : objects[k];
    return -2;
  }
  // Whether the alpha level at pixel (i, j) of the alpha frame is the object's.
  bool AlphaOwns(int32_t i, int32_t j) const {
    if (alpha.empty() || i < 0 || j < 0 || i >= alphaW || j >= alphaH) return false;
    return ownsLevel[alpha[static_cast<size_t>(j) * alphaW + i]] != 0;
  }
};

// The matte of one object: 255 where it owns the pixel, else 0.
class SetRotoAlphaTask : public ParallelTask {
 public:
  // rgb: grey 8-bit RGB rows into the image's pixels, else its mask plane.
  SetRotoAlphaTask(SceneDoc& doc, ImgBuffer* img, int32_t object, int32_t frame, bool rgb,
                   ImgBuffer* alphaFrame = nullptr);
  void Run(int first, int count, int worker) override;
  // Runs over every row (in parallel when the pool is free).
  void RunAll();

  const RotoStack& Stack() const { return stack_; }

 private:
  ImgBuffer* img_;
  int32_t object_;
  bool rgb_;
  int32_t W_ = 0, H_ = 0;
  RotoStack stack_;
};

// Fills the image with the object's roto matte (rgb: as grey pixels, else as
// a fresh mask plane).
void RenderRotoAlpha(SceneDoc& doc, int32_t object, int32_t frame, ImgBuffer* img, bool rgb);

// The checker overlay over the pixels the object does not own.
class RotoOverlayTask : public ParallelTask {
 public:
  // src: a bottom-up bitmap of 24 or 32 bits per pixel (height > 0).
  RotoOverlayTask(SceneDoc& doc, int32_t object, int32_t frame, int32_t opacity, const DibHeader& src,
                  const uint8_t* srcBits, ImgBuffer* alphaFrame = nullptr);
  void Run(int first, int count, int worker) override;
  void RunAll();
  // The output, handed to the caller (FreeDIBBits frees its bits).
  DibRecord Take();

  int32_t CheckerSize() const { return checker_; }
  int32_t RowShift() const { return shift_; }

 private:
  int32_t object_;
  int32_t W_, H_;
  const uint8_t* src_;
  int32_t srcStride_, srcBpp_;
  DibRecord out_{};
  int32_t bpp_ = 3;
  RotoStack stack_;
  uint8_t c1_[3] = {}, c2_[3] = {};  // blue, green, red
  int32_t g_ = 0, checker_ = 16, shift_ = 0;
};

// A new picture of the source's size with every pixel the object does not
// own covered by the checkerboard at opacity 0-256; the caller frees its bits
// (FreeDIBBits). An empty record when the source has no rows.
DibRecord RenderRotoOverlay(SceneDoc& doc, int32_t object, int32_t frame, int32_t opacity, const DibHeader& src,
                            const uint8_t* srcBits);

// Whether the object owns an edge-normalised point of its shot at the frame.
bool PointOwnedByObject(SceneDoc& doc, int32_t object, int32_t frame, Point p);

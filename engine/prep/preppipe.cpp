/*
 * Takes one source frame through the preprocessor's stages. PreprocessFrame splits an interlaced
 * frame into fields, runs each through the stage order the request selects, and weaves the results
 * together again. During a run, Cur pairs the current image with the flag that says whether the
 * caller still owns it, and the two must change together. PlanScope publishes the geometry plan in
 * the job, and ComputeRects is called before the plan's rectangles are read. Both orders share
 * EarlyFilters and finish in LateStages.
 */
#include "prep/preppipe.h"

#include <algorithm>
#include <memory>

#include "foundation/errlog.h"
#include "imaging/denoise.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "imaging/kurves.h"
#include "imaging/lumablur.h"
#include "prep/prepblur.h"
#include "prep/prepcolor.h"
#include "prep/preplayout.h"
#include "prep/prepwarp.h"
#include "prep/prepwarpjob.h"

namespace {

// The current image of a run and whether the caller still owns it.
struct Cur {
  ImgBuffer* img;
  // While this is set, img belongs to the caller and must be neither released nor written to.
  int32_t retained;

  // A stage's result replaces the image; a new one was made from it.
  void Take(ImgBuffer* out) {
    // Suits stages that leave the release of their input to the run. Null or the same image
    // changes nothing, so a failed filter leaves the picture as it was.
    if (!out || out == img) return;
    if (!retained) img->Release();
    img = out;
    retained = 0;
  }
  // An owned image to work in place on; false when the copy could not be had.
  bool Own() {
    if (!retained) return true;
    // The clone replaces the caller's image without releasing it. On failure both members keep
    // their values, and callers skip the in-place step.
    ImgBuffer* c = img->Clone();
    if (!c) return false;
    img = c;
    retained = 0;
    return true;
  }
};

bool Whole(const int32_t r[4], ImgBuffer* img) {
  return r[0] <= 0 && r[1] <= 0 && r[2] >= img->Wid() && r[3] >= img->Hei();
}

// Gives the codes ConvertDepth takes, except that half float is reported as 2 and never as 100.
int32_t DepthOf(ImgBuffer* img) {
  switch (img->FloatKind()) {
    case IMG_FLOAT_FULL: return 3;
    case IMG_FLOAT_HALF: return 2;
    default: return img->Is16Bit() ? 1 : 0;
  }
}

// The run's plan, released at the end of the stage order.
struct PlanScope {
  PrepJob& job;
  std::unique_ptr<PrepWarpPlan> plan;
  PlanScope(PrepJob& j, ImgBuffer* img, int32_t field, int32_t flags)
      : job(j), plan(std::make_unique<PrepWarpPlan>(j.request, field, img->Wid(), img->Hei(), flags)) {
    job.plan = plan.get();
  }
  // The job's pointer is cleared first, so it never points at a destroyed plan. LateStages may
  // call this before the destructor does; the second call changes nothing.
  void Release() {
    job.plan = nullptr;
    plan.reset();
  }
  ~PlanScope() { Release(); }
};

// Noise reduction, mirror, 3-D colour map and the luma and chroma blurs over S.
void EarlyFilters(const FetchRequest& r, const PrepWarpPlan& plan, Cur& c, int32_t parallel, bool geom,
                  const int32_t S[4]) {
  if (r.denoise > 0 && !geom) {
    // The ownership flag is passed turned round: 1 when the run owns the image.
    ImgBuffer* out = DenoiseImage(c.img, r.denoise, c.retained ? 0 : 1, parallel);
    if (out) c.Take(out);
  }
  // Mirror and colour map update c.retained themselves, so their results are assigned directly;
  // going through Take would release the input a second time.
  if (r.mirror != 0 && !geom) c.img = MirrorImage(r.mirror, c.img, c.retained, S);
  if (r.colorMap && !geom) c.img = ApplyColorMap3D(*r.colorMap, parallel, c.img, c.retained, S);
  if (r.lumaBlur > 0 || r.chromaBlur > 0) {
    ImgBuffer* out = BlurLumaChroma(c.img, r.lumaBlur, r.chromaBlur, plan.srcPixAspect, c.retained);
    if (out) c.Take(out);
  }
}

bool ColourSet(const FetchRequest& r) {
  // These are the values at which the adjustment changes nothing. The compares are exact, so a mid
  // level of 0.5001 already counts as set.
  return r.levels[0] != 0 || r.levels[1] != 0.5 || r.levels[2] != 1 || r.exposure != 0 || r.color != 1 || r.hue != 0;
}

// Colour adjustment, curves, channel, invert and depth: the tail of both orders.
ImgBuffer* LateStages(const FetchRequest& r, PlanScope& ps, Cur& c, int32_t parallel, int32_t flags) {
  const bool geom = flags & PREP_GEOMONLY;
  if (!geom && ColourSet(r))
    c.img = FixColor(parallel, c.img, c.retained, r.levels[0], r.levels[1], r.levels[2], r.exposure, r.color, r.hue);
  // Leaves out more than the curves: channel choice, inversion and depth conversion are skipped
  // too. The plan is then released by the destructor of PlanScope.
  if (flags & PREP_NOCURVES) return c.img;
  if (r.curveMask != 0 && !geom) {
    KurveSet k;
    k.enable = r.curveMask;
    for (int i = 0; i < 4; ++i) k.range[i] = r.curveParms[i];
    for (int ch = 0; ch < kCurveChannels; ++ch) {
      // Bit ch switches curve ch on, so a mask of 5 sets up curves 0 and 2.
      if (!(r.curveMask & (1 << ch))) continue;
      k.ch[ch].x = r.curveX[ch];
      k.ch[ch].y = r.curveY[ch];
      k.ch[ch].Setup();
    }
    // The flag goes in through a copy that is taken over together with the result; a null result
    // leaves both image and ownership untouched.
    int borrowed = c.retained;
    ImgBuffer* out = ApplyKurves(parallel != 0, c.img, &borrowed, k);
    if (out) {
      c.img = out;
      c.retained = borrowed;
    }
  }
  if (r.channel != 0 && !geom && !c.img->IsMono()) c.img = SelectChannel(r.channel, c.img, c.retained);
  // Inversion writes in place, so a retained image is cloned first; if that fails, the picture
  // stays uninverted.
  if (r.invert && !geom && c.Own()) InvertImage(c.img);
  ps.Release();
  // Code 100 is folded into 2, the code DepthOf reports, so an image that is already half float is
  // not converted again.
  const int32_t want = r.outDepth == 100 ? 2 : r.outDepth;
  if (DepthOf(c.img) != want) c.img = ConvertDepth(r.outDepth, c.img, c.retained);
  return c.img;
}

ImgBuffer* EmptyView(Cur& c, int32_t w, int32_t h) {
  // The capsule has a size but no image inside, and the input is given up here as any other stage
  // would do.
  if (!c.retained) c.img->Release();
  return new ImgCapsule(nullptr, std::max(w, 0), std::max(h, 0), 0, 0);
}

}  // namespace

ImgBuffer* RunPrepChain(PrepJob& job, int32_t parallel, ImgBuffer* img, int32_t retained, int32_t flags,
                        int32_t field) {
  const FetchRequest& r = job.request;
  const bool geom = flags & PREP_GEOMONLY;
  PlanScope ps(job, img, field, flags);
  PrepWarpPlan& plan = *ps.plan;
  Cur c{img, retained};
  if (plan.ComputeRects())
    return EmptyView(c, (flags & PREP_LENSONLY) ? plan.paddedW : plan.outW,
                     (flags & PREP_LENSONLY) ? plan.paddedH : plan.outH);
  int32_t S[4], R[4];
  // Copies, because the lens-only case replaces both rectangles and the halving loop shrinks S.
  for (int i = 0; i < 4; ++i) S[i] = plan.srcRect[i], R[i] = plan.outRect[i];
  if (flags & PREP_LENSONLY) {
    S[0] = S[1] = 0, S[2] = img->Wid(), S[3] = img->Hei();
    R[0] = R[1] = 0, R[2] = plan.paddedW, R[3] = plan.paddedH;
  }
  const bool crop = !(R[0] == 0 && R[1] == 0 && R[2] == plan.outW && R[3] == plan.outH);
  EarlyFilters(r, plan, c, parallel, geom, S);
  const bool wholeS = Whole(S, c.img);
  const double aspect = plan.srcPixAspect;
  if (r.hiPass > 0 && !geom) {
    // Retained is passed as 1 whoever owns the image, because the unblurred picture is still
    // needed for the combination below.
    ImgBuffer* blurred = wholeS ? BlurWhole(c.img, r.hiPass, aspect, 1, parallel)
                                 : BlurRegion(c.img, r.hiPass, aspect, S, 1, parallel);
    if (c.Own()) HighPassCombine(c.img, S, blurred);
    if (blurred != c.img) blurred->Release();
  }
  if (r.blur > 0 && !geom) {
    ImgBuffer* out = wholeS ? BlurWhole(c.img, r.blur, aspect, c.retained, parallel)
                            : BlurRegion(c.img, r.blur, aspect, S, c.retained, parallel);
    // No release here, unlike Take: the blur was told through c.retained whether it may give up
    // its input.
    if (out != c.img) c.img = out, c.retained = 0;
  }
  if (plan.warpNeeded) {
    c.img = PrepWarpImage(plan, c.img, c.retained, parallel);
  } else {
    // One halving for each power of two: factor 4 runs with f = 4 and f = 2. S is halved before
    // the call because HalveImage expects halved coordinates, so a right edge of 400 is passed as
    // 200, then as 100.
    for (int f = plan.factor; f > 1; f >>= 1) {
      for (int& v : S) v /= 2;
      c.img = HalveImage(c.img, c.retained, S);
    }
    // The capsule takes the place of the image it wraps, so the image must be owned first. The
    // picture's corner then lies at (padPixL, padPixT) of the padded frame.
    if ((plan.padPixL || plan.padPixT || plan.padPixR || plan.padPixB) && c.Own())
      c.img = new ImgCapsule(c.img, plan.paddedW, plan.paddedH, plan.padPixL, plan.padPixT);
    if (crop && !geom) c.img = CropToRect(c.img, c.retained, R);
  }
  return LateStages(r, ps, c, parallel, flags);
}

ImgBuffer* RunPrepChainApply(PrepJob& job, int32_t parallel, ImgBuffer* img, int32_t retained, int32_t flags,
                             int32_t field) {
  const FetchRequest& r = job.request;
  const bool geom = flags & PREP_GEOMONLY;
  PlanScope ps(job, img, field, flags);
  PrepWarpPlan& plan = *ps.plan;
  Cur c{img, retained};
  if (plan.ComputeRects()) return EmptyView(c, plan.srcW, plan.srcH);
  if (plan.warpNeeded) {
    c.img = PrepWarpImage(plan, c.img, c.retained, parallel);
  } else {
    // The four values are used here as the corners of a rectangle, not as margin widths.
    const int32_t content[4] = {plan.padPixL, plan.padPixT, plan.padPixR, plan.padPixB};
    if (!Whole(content, c.img)) {
      c.img = CropToRect(c.img, c.retained, content);
      // The cropped pixels as a plain image of their own.
      if (ImgBuffer* src = c.img->Source()) {
        // The reference is taken before the capsule is released, since the capsule may hold the
        // last one. Afterwards the picture's own corner is (0, 0), the origin that srcRect is
        // compared with below.
        src->AddRef();
        c.img->Release();
        c.img = src;
      }
    }
    const int32_t* S = plan.srcRect;
    const bool wholeS = S[0] == 0 && S[1] == 0 && S[2] == plan.srcW && S[3] == plan.srcH;
    // With a blur to come the crop is left out, so that the blur can still read pixels around S;
    // BlurRegion is given the rectangle instead.
    if (!wholeS && !(r.blur > 0) && !geom) c.img = CropToRect(c.img, c.retained, S);
  }
  EarlyFilters(r, plan, c, parallel, geom, plan.srcRect);
  if (r.blur > 0 && !geom) {
    ImgBuffer* out = BlurRegion(c.img, r.blur, plan.srcPixAspect, plan.srcRect, c.retained, parallel);
    if (out != c.img) c.img = out, c.retained = 0;
  }
  return LateStages(r, ps, c, parallel, flags);
}

namespace {

ImgBuffer* Chain(PrepJob& job, int32_t parallel, ImgBuffer* img, int32_t retained, int32_t flags, int32_t field) {
  return job.request.preApply ? RunPrepChainApply(job, parallel, img, retained, flags, field)
                              : RunPrepChain(job, parallel, img, retained, flags, field);
}

}  // namespace

ImgBuffer* PreprocessFrame(PrepJob& job, int32_t parallel, ImgBuffer* source, int32_t retained, int32_t flags) {
  if (!source) return nullptr;
  const int32_t mode = job.request.interlace;
  if (mode == 3 || mode == 4) {
    const int32_t parity = mode == 4 ? 1 : 0;
    ImgBuffer* field = ExtractField(source, parity);
    const int W = source->Wid(), H = source->Hei();
    // The field is a copy and the size has been read, so the source can go before the stages run.
    if (!retained) source->Release();
    if (!field) return new EmptyImgBuffer(W, H);
    ImgBuffer* done = Chain(job, parallel, field, 0, flags, parity);
    return new FieldBuffer(done, parity, done->Wid(), 2 * done->Hei());
  }
  if (mode != 1 && mode != 2) return Chain(job, parallel, source, retained, flags, 0);
  const int W = source->Wid(), H = source->Hei();
  ImgBuffer* even = ExtractField(source, 0);
  ImgBuffer* odd = ExtractField(source, 1);
  if (!retained) source->Release();
  if (!even || !odd) {
    if (even) even->Release();
    if (odd) odd->Release();
    return new EmptyImgBuffer(W, H);
  }
  ImgBuffer* de = Chain(job, parallel, even, 0, flags, 0);
  ImgBuffer* dd = Chain(job, parallel, odd, 0, flags, 1);
  if (de->Wid() != dd->Wid() || de->Hei() - dd->Hei() > 1) {
    // A damaged request: a fetcher worker must not halt the program.
    LogAndShowError("Preprocessing: the two fields of a frame came out in different sizes; the frame is left empty.");
    de->Release();
    dd->Release();
    return new EmptyImgBuffer(W, H);
  }
  int re[4], ro[4];
  de->GetRoi(re);
  dd->GetRoi(ro);
  // Joins both valid areas in frame rows, where field row j is 2 * j or 2 * j + 1. If both fields
  // are valid from 10 to 20, y0 = min(20, 21) = 20 and y1 = max(39, 40) = 40.
  const int x0 = std::min(re[0], ro[0]), y0 = std::min(2 * re[1], 2 * ro[1] + 1);
  const int x1 = std::max(re[2], ro[2]), y1 = std::max(2 * re[3] - 1, 2 * ro[3]);
  const int FW = de->Wid(), FH = de->Hei() + dd->Hei();
  ImgBuffer* frame = x1 > x0 && y1 > y0 ? NewImgBufferLike(x1 - x0, y1 - y0, de) : nullptr;
  if (!frame) {
    de->Release();
    dd->Release();
    // Two different results: a failed allocation gives the empty image, while two fields without
    // valid pixels give an empty view.
    if (x1 > x0 && y1 > y0) return new EmptyImgBuffer(FW, FH);
    return new ImgCapsule(nullptr, FW, FH, 0, 0);
  }
  if (de->MaskState() == 1) frame->SetMaskState(1);
  frame->CopyMetaFrom(de);
  // The wrapping has to come before the interleaving, which addresses rows and columns of the full
  // frame.
  if (x0 != 0 || y0 != 0 || x1 - x0 != FW || y1 - y0 != FH) frame = new ImgCapsule(frame, FW, FH, x0, y0);
  InterleaveField(frame, de, 0);
  InterleaveField(frame, dd, 1);
  de->Release();
  dd->Release();
  return frame;
}

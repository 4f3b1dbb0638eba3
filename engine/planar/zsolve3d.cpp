/*
 * Finds the 3-D pose of a flat patch in a frame, by a grid of candidate poses around a start pose
 * and then bounded refinement of the winner. SolvePlanar3D prepares the sampler, searches on the
 * reduced level and passes a single pose through one or two refinements, each starting where the
 * last ended. Poses become homogeneous corners before any image is touched, and a pose whose
 * corners can't be computed is dropped or given a poor score. The sampler is shared by all workers
 * during the search, while scratch space and best records are kept per worker.
 */
#include "planar/zsolve3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "numeric/winding.h"
#include "planar/zcornerpin.h"
#include "planar/zgnrefine.h"
#include "planar/zgridsearch.h"
#include "planar/zlighting.h"
#include "planar/zplnaxs.h"
#include "planar/zpwarp.h"
#include "planar/zsolvecommon.h"

using namespace zplnsolve;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The score of a pose without usable corners: large but finite, so the refinement can still
// compare it with others.
constexpr double kNoPosition = 1000.0;

// A corner leaves the keyed polygon after division by w (undivided where w is 0).
bool Outside(const PlnSampler& s, const double* c) {
  for (int k = 0; k < 4; ++k) {
    const double w = c[3 * k + 2];
    // Corners are homogeneous here: (200, 100, 2) is tested as the point (100, 50).
    const Point p = w != 0.0 ? Point(c[3 * k] / w, c[3 * k + 1] / w) : Point(c[3 * k], c[3 * k + 1]);
    if (WindingNumber(p, s.searchPoly, 4) == 0) return true;
  }
  return false;
}

}  // namespace

// Writes each corner as x, y and w, undivided, for the warp to divide per pixel. The array is
// filled even when the result is false, and the result reports on the first corner's projected
// position.
bool PlnPoseCorners(const PlnPose& pose, double aspect, double* c) {
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(pose, aspect, hom, pos);
  for (int k = 0; k < 4; ++k) c[3 * k] = hom[k].x, c[3 * k + 1] = hom[k].y, c[3 * k + 2] = hom[k].z;
  return std::isfinite(pos[0].x) && std::isfinite(pos[0].y);
}

RunPlanar3DTask::RunPlanar3DTask(PlnSampler* s, const ZSampSource* src, const ZPImage* ref, const PlnBBox& b,
                                 const PlnPose& p, int32_t n)
    : sampler(s), source(src), reference(ref), box(b), start(p), workers(std::max(n, 1)) {
  // Aligned storage filled by placement new, so it must be released with free and never with
  // delete.
  void* mem = std::aligned_alloc(64, sizeof(Best) * static_cast<size_t>(workers));
  if (!mem) return;
  records = static_cast<Best*>(mem);
  for (int32_t w = 0; w < workers; ++w) new (records + w) Best();
  if (s->lighting == 0) {
    shared = ScratchFor(src, ref, workers);
    ready = shared != nullptr;
    if (ready) MakeFomCut(ref, src, ref->wid, ref->hei, RectOf(b), &cut);
    // Leaves patches null, since with lighting 0 the workers use rows of the one shared scratch.
    return;
  }
  // The empty parentheses set every pointer to null, so the destructor can delete all of them even
  // if the loop below stopped halfway.
  patches = new ZPImage*[static_cast<size_t>(workers)]();
  ready = true;
  for (int32_t w = 0; w < workers; ++w) ready = ready && (patches[w] = ScratchFor(src, ref, ref->hei));
}

RunPlanar3DTask::~RunPlanar3DTask() {
  delete shared;
  if (patches) {
    for (int32_t w = 0; w < workers; ++w) delete patches[w];
    delete[] patches;
  }
  std::free(records);
}

void RunPlanar3DTask::Seed() {
  // The cut is filled only with lighting 0, so passing this test also means that the shared
  // scratch exists.
  if (cut.rest.empty()) return;
  double c[12], weight = 0.0;
  const PlnPose pose = sampler->CandidatePose(sampler->MiddleCandidate(), start);
  if (!PlnPoseCorners(pose, sampler->aspect, c)) return;
  if (sampler->searchKeyed && Outside(*sampler, c)) return;
  const ZPWarpRect r = RectOf(box);
  // Scored to the end without a limit, as this figure itself becomes the limit for the others. It
  // uses worker 0's row and so must run before the search.
  const double f =
      ZPWarpFOMSerial(reference, shared, source, c, 1, reference->wid, reference->hei, 0, &r, &weight);
  if (weight > 0.0 && std::isfinite(f)) seed = f;
}

void RunPlanar3DTask::Run(int first, int count, int worker) {
  double best = kNone;
  int32_t bestIndex = -1;
  PlnPose bestPose;
  const ZPWarpRect r = RectOf(box);
  double c[12];
  for (int i = first; i < first + count; ++i) {
    // Candidates are numbered relative to start, so the same start has to be used wherever an
    // index is turned back into a pose.
    const PlnPose pose = sampler->CandidatePose(i, start);
    // Comes before the polygon test, which reads the corners filled in here.
    if (!PlnPoseCorners(pose, sampler->aspect, c)) continue;
    if (sampler->searchKeyed && Outside(*sampler, c)) continue;
    double weight = 0.0, f;
    // Only lighting 0 can stop early, at the lowest of this chunk's best, the worker's earlier
    // best and the seed: 5.0, 3.2 and 4.1 give a limit of 3.2.
    if (sampler->lighting == 0) {
      f = ZPWarpFOMSerialBelow(reference, shared, source, c, 1, reference->wid, reference->hei, worker, &r, &weight,
                               cut, std::min({best, records[worker].fom, seed}));
    } else {
      ZPImage* patch = patches[worker];
      if (!ZPWarpImageSerial(patch, source, c, 1, reference->wid, reference->hei, &r)) continue;
      if (sampler->lighting == 1) ZUniformLighting(patch, reference, box, false);
      f = ZMaskFOM(reference, patch, box, &weight);
    }
    // A pose that overlaps nothing is no placement at all.
    if (!(weight > 0.0) || !std::isfinite(f) || !(f < best)) continue;
    // Score, index and pose change together, so the record always describes one candidate. An
    // equal score does not replace an earlier one.
    best = f, bestIndex = i, bestPose = pose;
  }
  Best& rec = records[worker];
  // The record survives from chunk to chunk, so a later chunk replaces it only with a better
  // score.
  if (best < rec.fom) rec.fom = best, rec.index = bestIndex, rec.pose = bestPose;
}

void RunPlanar3DTask::Search(ParallelTaskPool* pool, int32_t count) {
  // Gives the search the same rejections as Run: unusable corners first, then the polygon if one
  // is keyed.
  const auto corners = [&](int32_t i, double* c) {
    return PlnPoseCorners(sampler->CandidatePose(i, start), sampler->aspect, c) &&
           !(sampler->searchKeyed && Outside(*sampler, c));
  };
  int32_t index = -1;
  double fom = kNone;
  if (!PlnSearchGrid(*this, pool, count, sampler->lighting == 0, reference, shared, source, box, 1, cut, corners,
                     seed, &index, &fom) ||
      index < 0)
    return;
  Best& rec = records[0];
  // The pose is rebuilt from its index, as the search returns no pose.
  rec.fom = fom, rec.index = index, rec.pose = sampler->CandidatePose(index, start);
}

Planar3DVarMet::Planar3DVarMet(PlnSampler& s, ParallelTaskPool* pool)
    : sampler(s), flags(s.flags), aspect(s.aspect), pool_(pool) {
  // The second limit is divided by the aspect: at 16:9 it is 2 / 1.778, about 1.125. The fifth
  // entry allows 200 degrees either way, so a pose near a half turn can pass 180 without meeting a
  // bound. The last two stay above zero.
  lower = new double[7]{-2.0, -2.0 / aspect, -kPi / 2, -kPi / 2, -200.0 * kPi / 180.0, 0.001, 0.001};
  upper = new double[7]{2.0, 2.0 / aspect, kPi / 2, kPi / 2, 200.0 * kPi / 180.0, 2.0, 10.0};
  // The seventh parameter counts only with PLN_ZOOM; without it the kind is 0.
  kinds = new int32_t[7]{2, 2, 2, 2, 2, 2, flags & PLN_ZOOM ? 2 : 0};
}

Planar3DVarMet::~Planar3DVarMet() {
  delete[] lower;
  delete[] upper;
  delete[] kinds;
}

double Planar3DVarMet::Evaluate() { return ScoreAt(p); }

// Reads six values from q, and a seventh only with PLN_ZOOM. The rectangle's aspect, and the field
// of view without zoom, come from members that Refine must have set first.
bool Planar3DVarMet::CornersAt(const double* q, double* c) const {
  PlnPose pose;
  for (int i = 0; i < 6; ++i) pose.v[i] = q[i];
  pose.v[PLNPOSE_ASPECT] = rectAspect;
  pose.v[PLNPOSE_TANFOV] = flags & PLN_ZOOM ? q[6] : tanFov;
  return PlnPoseCorners(pose, aspect, c);
}

// Follows the same path as the 2-D figure but with homogeneous corners. It writes to scratch_, so
// two calls on one object must not overlap.
double Planar3DVarMet::ScoreAt(const double* q) {
  double c[12];
  if (!CornersAt(q, c)) return kNoPosition;
  const ZPWarpRect r = RectOf(box_);
  if (sampler.lighting == 0) return RefineFom(reference_, scratch_, source_, c, 1, r, pool_);
  if (!ZPWarpImage(scratch_, source_, c, 1, reference_->wid, reference_->hei, &r, pool_)) return kZFomNoWeight;
  if (sampler.lighting == 1) ZUniformLighting(scratch_, reference_, box_, true, pool_);
  return ZParMaskFOM(reference_, scratch_, box_, pool_);
}

// pose is both start and result. The parameters are absolute pose values rather than steps around
// a centre, so a second refinement can simply continue from the first one's pose.
double Planar3DVarMet::Refine(const ZSampSource* src, const ZPImage* ref, const PlnBBox& box, PlnPose& pose) {
  source_ = src, reference_ = ref, box_ = box;
  // Lighting needs a scratch as high as the reference; without it a row per worker suffices.
  std::unique_ptr<ZPImage> scratch(ScratchFor(src, ref, sampler.lighting != 0 ? ref->hei : WorkersOf(pool_)));
  if (!scratch) return kZFomNoWeight;
  scratch_ = scratch.get();
  const bool zoom = flags & PLN_ZOOM;
  // Sets the parameter count n that the model and the bounds loop use below.
  Init(zoom ? 7 : 6);
  for (int i = 0; i < 6; ++i) p[i] = pose.v[i];
  // Both must be stored before the first ScoreAt, which builds its corners from them.
  rectAspect = pose.v[PLNPOSE_ASPECT];
  tanFov = pose.v[PLNPOSE_TANFOV];
  if (zoom) p[6] = tanFov;
  // Gauss-Newton steps on the image gradients from the grid's winner.
  struct Model : PlnGnModel {
    Planar3DVarMet& met;
    explicit Model(Planar3DVarMet& m) : met(m) {}
    bool Corners(const double* q, double* c) override { return met.CornersAt(q, c); }
    double Figure(const double* q) override { return met.ScoreAt(q); }
  } model(*this);
  model.n = n;
  for (int i = 0; i < n; ++i) model.lower[i] = lower[i], model.upper[i] = upper[i], model.step[i] = 1e-5;
  PlnGnImages im;
  // homog is 1 because w differs between the corners; offsets are requested only for lighting 1.
  im.source = src, im.reference = ref, im.box = box, im.homog = 1, im.offsets = sampler.lighting == 1;
  cost = PlnGaussNewton(model, im, p, ScoreAt(p), pool_);
  // Only refined values are copied back, so the aspect, and the field of view without zoom, stay
  // as the caller gave them.
  for (int i = 0; i < 6; ++i) pose.v[i] = p[i];
  if (zoom) pose.v[PLNPOSE_TANFOV] = p[6];
  scratch_ = nullptr;
  return cost;
}

int32_t SolvePlanar3D(PlnSampler& s, int32_t a, double* fom, ParallelTaskPool* pool) {
  try {
    if (!s.PrepareReference(a)) return 0;
    s.frame = a;
    PlnPose start;
    // Fills start, the pose around which the candidates are laid out, so it has to succeed before
    // any candidate is made.
    if (!s.SetupSearch3D(a, &start) || !s.PrepareLevels(a)) return 0;
    std::unique_ptr<ZSampSource> src(BilinearSource(s.frameImageBlurred));
    const int32_t workers = WorkersOf(pool);
    double best = kNone;
    PlnPose pose;
    const int32_t count = s.CandidateCount();
    if (PlnGridThins(s.refPatchReduced, count)) {
      const PlnStepSearch::CornersFn place = [&](int32_t i, double* c) {
        return PlnPoseCorners(s.CandidatePose(i, start), s.aspect, c) && !(s.searchKeyed && Outside(s, c));
      };
      int32_t index = -1;
      if (!PlnSearchSparseFirst(pool, count, src.get(), s.refPatchReduced, s.boxReduced, s.lighting, workers, 1,
                                place, &index, &best))
        return 0;
      // An index of -1 means no winner, and pose then keeps its default.
      if (index >= 0) pose = s.CandidatePose(index, start);
    } else {
      RunPlanar3DTask task(&s, src.get(), s.refPatchReduced, s.boxReduced, start, workers);
      if (!task.Ready()) return 0;
      task.Seed();
      task.Search(pool, count);
      int32_t index = -1;
      for (int32_t w = 0; w < workers; ++w) {
        const RunPlanar3DTask::Best& r = task.records[w];
        // A tie goes to the lower index, which keeps the result the same however the chunks were
        // shared out.
        if (r.fom < best || (r.fom == best && r.index < index))
          best = r.fom, pose = r.pose, index = r.index;
      }
    }
    // Also refuses NaN, since every comparison with it is false.
    if (!(best < kNone)) return 0;
    double figure = best;
    // Every detail refines on the reduced level first: "High" compares only the full
    // level, but the steps on its finer pixels need a start within a pixel or so.
    {
      Planar3DVarMet met(s, pool);
      // Updates pose in place, so the full level below begins at the reduced level's result.
      figure = met.Refine(src.get(), s.refPatchReduced, s.boxReduced, pose);
    }
    if (s.detail == 1 || s.detail == 2) {
      // The new source reads the unblurred full-level frame; the reduced level's source is deleted
      // here.
      src.reset(BilinearSource(s.frameImage));
      Planar3DVarMet met(s, pool);
      figure = met.Refine(src.get(), s.refPatch, s.boxFull, pose);
    }
    PlnPoseCorners(pose, s.aspect, s.resultCorners);
    double st[2] = {s.centre.x, s.centre.y}, uv[2];
    // The final argument is 1 because the corners still carry their own w, unlike in the 2-D
    // solve.
    PlnPinPoint(uv, st, s.resultCorners, 1);
    s.resultCentre = Point(uv[0], uv[1]);
    // The white of the full reference patch is used even when only the reduced level was refined.
    if (fom) *fom = figure / (s.refPatch->whiteval != 0.0f ? s.refPatch->whiteval : 1.0f);
    return 1;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like a failed preparation. Unwinding has already released
    // the source, the task and its scratch images.
    return 0;
  }
}

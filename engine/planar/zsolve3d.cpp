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
#include "planar/zgridsearch.h"
#include "planar/zlighting.h"
#include "planar/zplnaxs.h"
#include "planar/zpwarp.h"
#include "planar/zsolvecommon.h"

using namespace zplnsolve;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoPosition = 1000.0;

// A corner leaves the keyed polygon after division by w (undivided where w is 0).
bool Outside(const PlnSampler& s, const double* c) {
  for (int k = 0; k < 4; ++k) {
    const double w = c[3 * k + 2];
    const Point p = w != 0.0 ? Point(c[3 * k] / w, c[3 * k + 1] / w) : Point(c[3 * k], c[3 * k + 1]);
    if (WindingNumber(p, s.searchPoly, 4) == 0) return true;
  }
  return false;
}

}  // namespace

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
  void* mem = std::aligned_alloc(64, sizeof(Best) * static_cast<size_t>(workers));
  if (!mem) return;
  records = static_cast<Best*>(mem);
  for (int32_t w = 0; w < workers; ++w) new (records + w) Best();
  if (s->lighting == 0) {
    shared = ScratchFor(src, ref, workers);
    ready = shared != nullptr;
    if (ready) MakeFomCut(ref, src, ref->wid, ref->hei, RectOf(b), &cut);
    return;
  }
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
  if (cut.rest.empty()) return;
  double c[12], weight = 0.0;
  const PlnPose pose = sampler->CandidatePose(sampler->MiddleCandidate(), start);
  if (!PlnPoseCorners(pose, sampler->aspect, c)) return;
  if (sampler->searchKeyed && Outside(*sampler, c)) return;
  const ZPWarpRect r = RectOf(box);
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
    const PlnPose pose = sampler->CandidatePose(i, start);
    if (!PlnPoseCorners(pose, sampler->aspect, c)) continue;
    if (sampler->searchKeyed && Outside(*sampler, c)) continue;
    double weight = 0.0, f;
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
    best = f, bestIndex = i, bestPose = pose;
  }
  Best& rec = records[worker];
  if (best < rec.fom) rec.fom = best, rec.index = bestIndex, rec.pose = bestPose;
}

void RunPlanar3DTask::Search(ParallelTaskPool* pool, int32_t count) {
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
  rec.fom = fom, rec.index = index, rec.pose = sampler->CandidatePose(index, start);
}

Planar3DVarMet::Planar3DVarMet(PlnSampler& s, ParallelTaskPool* pool)
    : sampler(s), flags(s.flags), aspect(s.aspect), pool_(pool) {
  scoreTogether = true;
  lower = new double[7]{-2.0, -2.0 / aspect, -kPi / 2, -kPi / 2, -200.0 * kPi / 180.0, 0.001, 0.001};
  upper = new double[7]{2.0, 2.0 / aspect, kPi / 2, kPi / 2, 200.0 * kPi / 180.0, 2.0, 10.0};
  kinds = new int32_t[7]{2, 2, 2, 2, 2, 2, flags & PLN_ZOOM ? 2 : 0};
}

Planar3DVarMet::~Planar3DVarMet() {
  delete[] lower;
  delete[] upper;
  delete[] kinds;
}

const Planar3DVarMet::Scored* Planar3DVarMet::Recent(const double* q) const {
  for (const Scored& r : recent)
    if (r.valid && std::memcmp(r.p, q, sizeof(double) * static_cast<size_t>(n)) == 0) return &r;
  return nullptr;
}

void Planar3DVarMet::Remember(const double* q, double fom) {
  Scored& slot = recent[nextRecent];
  nextRecent = 1 - nextRecent;
  std::memcpy(slot.p, q, sizeof(double) * static_cast<size_t>(n));
  slot.fom = fom;
  slot.valid = true;
}

double Planar3DVarMet::Evaluate() {
  if (const Scored* r = Recent(p)) return r->fom;
  const double f = Score();
  Remember(p, f);
  return f;
}

bool Planar3DVarMet::CornersAt(const double* q, double* c) const {
  PlnPose pose;
  for (int i = 0; i < 6; ++i) pose.v[i] = q[i];
  pose.v[PLNPOSE_ASPECT] = rectAspect;
  pose.v[PLNPOSE_TANFOV] = flags & PLN_ZOOM ? q[6] : tanFov;
  return PlnPoseCorners(pose, aspect, c);
}

double Planar3DVarMet::Score() {
  double c[12];
  if (!CornersAt(p, c)) return kNoPosition;
  const ZPWarpRect r = RectOf(box_);
  if (sampler.lighting == 0) return RefineFom(reference_, scratch_, source_, c, 1, r, pool_);
  if (!ZPWarpImage(scratch_, source_, c, 1, reference_->wid, reference_->hei, &r, pool_)) return kZFomNoWeight;
  if (sampler.lighting == 1) ZUniformLighting(scratch_, reference_, box_, true, pool_);
  return ZParMaskFOM(reference_, scratch_, box_, pool_);
}

bool Planar3DVarMet::EvaluateMany(const double* points, int count, double* out) {
  if (sampler.lighting != 0 || !scratch_ || count > kMaxTogether) return false;
  const ZPWarpRect r = RectOf(box_);
  double c[12 * kMaxTogether];
  int32_t which[kMaxTogether], todo = 0;
  for (int j = 0; j < count; ++j) {
    const double* q = points + static_cast<size_t>(j) * n;
    if (const Scored* s = Recent(q)) {
      out[j] = s->fom;
    } else if (!CornersAt(q, c + 12 * j)) {
      out[j] = kNoPosition;
    } else if (!ZPWarpFOMReady(reference_, scratch_, source_, c + 12 * j, reference_->wid, reference_->hei, 0, &r)) {
      out[j] = kZFomNoWeight;
    } else {
      which[todo++] = j;
    }
  }
  double costs[kMaxTogether];
  double sets[12 * kMaxTogether];
  for (int32_t k = 0; k < todo; ++k) std::memcpy(sets + 12 * k, c + 12 * which[k], sizeof(double) * 12);
  ZPWarpFOMTogether(reference_, scratch_, source_, sets, 1, todo, &r, pool_, costs);
  for (int32_t k = 0; k < todo; ++k) out[which[k]] = costs[k];
  if (count > 0 && !Recent(points)) Remember(points, out[0]);
  return true;
}

double Planar3DVarMet::Refine(const ZSampSource* src, const ZPImage* ref, const PlnBBox& box, PlnPose& pose) {
  source_ = src, reference_ = ref, box_ = box;
  std::unique_ptr<ZPImage> scratch(ScratchFor(src, ref, sampler.lighting != 0 ? ref->hei : WorkersOf(pool_)));
  if (!scratch) return kZFomNoWeight;
  scratch_ = scratch.get();
  for (Scored& r : recent) r.valid = false;
  const bool zoom = flags & PLN_ZOOM;
  Init(zoom ? 7 : 6);
  for (int i = 0; i < 6; ++i) p[i] = pose.v[i];
  rectAspect = pose.v[PLNPOSE_ASPECT];
  tanFov = pose.v[PLNPOSE_TANFOV];
  if (zoom) p[6] = tanFov;
  // The pose's parameters differ widely in effect (a tilt of a rectangle facing the
  // camera moves its corners far less than a shift), so the metric built up in a pass
  // can point the line search nowhere and the pass stalls or stops early well short
  // of the minimum. Start afresh from the point reached while that still lowers the
  // figure.
  Minimize();
  for (int k = 0; k < 4 * Passes(); ++k) {
    const double before = cost;
    if (Minimize() == VARMET_EXHAUSTED || !(cost < before)) break;
  }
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
    if (!s.SetupSearch3D(a, &start) || !s.PrepareLevels(a)) return 0;
    std::unique_ptr<ZSampSource> src(BilinearSource(s.frameImageBlurred));
    const int32_t workers = WorkersOf(pool);
    double best = kNone;
    PlnPose pose;
    {
      RunPlanar3DTask task(&s, src.get(), s.refPatchReduced, s.boxReduced, start, workers);
      if (!task.Ready()) return 0;
      task.Seed();
      task.Search(pool, s.CandidateCount());
      int32_t index = -1;
      for (int32_t w = 0; w < workers; ++w) {
        const RunPlanar3DTask::Best& r = task.records[w];
        if (r.fom < best || (r.fom == best && r.index < index))
          best = r.fom, pose = r.pose, index = r.index;
      }
    }
    if (!(best < kNone)) return 0;
    double figure = best;
    if (s.detail == 0 || s.detail == 1) {
      Planar3DVarMet met(s, pool);
      figure = met.Refine(src.get(), s.refPatchReduced, s.boxReduced, pose);
    }
    if (s.detail == 1 || s.detail == 2) {
      src.reset(BilinearSource(s.frameImage));
      Planar3DVarMet met(s, pool);
      figure = met.Refine(src.get(), s.refPatch, s.boxFull, pose);
    }
    PlnPoseCorners(pose, s.aspect, s.resultCorners);
    double st[2] = {s.centre.x, s.centre.y}, uv[2];
    PlnPinPoint(uv, st, s.resultCorners, 1);
    s.resultCentre = Point(uv[0], uv[1]);
    if (fom) *fom = figure / (s.refPatch->whiteval != 0.0f ? s.refPatch->whiteval : 1.0f);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

/*
 * Measures how badly a joint's pose fits, as one weighted mean of residuals. EvaluateFom fills a
 * block with residual and weight pairs, from trackers if there are any, otherwise by comparing
 * image patches with the patterns that BuildRefPatterns stored beforehand. A set pools its blocks
 * into one value and caches sums at both levels, so changed pairs need a stale mark before the
 * value is read again. Before two sets are compared, MatchSupport reduces them to the entries both
 * have.
 */
#include "geoh/jeofom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "geoh/geohnode.h"
#include "geoh/jeosample.h"

// ---------------------------------------------------------------- window

namespace {

struct Window {
  std::unique_ptr<ZPImage> image;
  double factor = 0;
  Window() {
    image.reset(NewZPImage(JEOPROBE_SIZE, JEOPROBE_SIZE, 1));
    if (!image) throw std::bad_alloc();
    double sum = 0;
    for (int i = 0; i < JEOPROBE_SIZE; ++i)
      for (int j = 0; j < JEOPROBE_SIZE; ++j) {
        const double r = std::sqrt((j - 7.5) * (j - 7.5) + (i - 7.5) * (i - 7.5));
        const float w = static_cast<float>(std::cos(0.1480960979386122 * r));
        image->Line(i)[j] = w;
        sum += w;
      }
    // Scales a window-weighted sum to a weighted mean.
    factor = 1.0 / sum;
  }
};

const Window& TheWindow() {
  // A local static is built once on first use, even with several threads, so other start-up code
  // can ask for the window in any order.
  static const Window w;
  return w;
}

// Built during start-up.
const bool kWindowBuilt = (BuildJeoWindow(), true);

}  // namespace

void BuildJeoWindow() { (void)TheWindow(); }
const ZPImage& JeoWindow() { return *TheWindow().image; }
double JeoWindowFactor() { return TheWindow().factor; }

// ---------------------------------------------------------------- blocks

FomBlock::FomBlock(int32_t n) : count(std::max(n, 0)), words((count + 63) / 64), mask(words, 0) {
  // Rounded up to a multiple of 64, as aligned_alloc expects: 5 pairs take 80 bytes and get 128.
  // Each entry is a residual followed by its weight.
  const size_t bytes = (static_cast<size_t>(count) * 2 * sizeof(double) + 63) / 64 * 64;
  if (bytes) {
    pairs = static_cast<double*>(std::aligned_alloc(64, bytes));
    if (!pairs) throw std::bad_alloc();
    std::memset(pairs, 0, bytes);
  }
}

FomBlock::~FomBlock() { std::free(pairs); }

void FomBlock::CountSupport() {
  // A negative support means not counted yet; otherwise the mask is current and the scan is
  // skipped.
  if (support >= 0) return;
  std::fill(mask.begin(), mask.end(), 0);
  support = 0;
  for (int32_t i = 0; i < count; ++i)
    if (pairs[2 * i + 1] != 0.0) {  // a NaN counts as not 0
      mask[i >> 6] |= uint64_t(1) << (i & 63);
      ++support;
    }
}

// Drops entries that only one of the two blocks has. The result has bit 1 set if this block lost
// some and bit 2 if the other did: entries 0, 1, 2 against 1, 2, 3 leave 1 and 2 in both and
// return 3. Entries past the shorter block are not touched.
int FomBlock::MatchSupport(FomBlock& o) {
  CountSupport();
  o.CountSupport();
  if (support == o.support && mask == o.mask) return 0;
  int changed = 0;
  const int32_t n = std::min(count, o.count);
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t bit = uint64_t(1) << (i & 63);
    const bool mine = mask[i >> 6] & bit, theirs = o.mask[i >> 6] & bit;
    if (mine == theirs) continue;
    FomBlock& b = mine ? *this : o;
    b.pairs[2 * i] = b.pairs[2 * i + 1] = 0.0;
    b.mask[i >> 6] &= ~bit;
    --b.support;
    // The stored sums still include the dropped pair, so they must be formed again.
    b.cached = 0;
    changed |= mine ? 1 : 2;
  }
  return changed;
}

void FomBlock::CopyFrom(const FomBlock& o) {
  const int32_t n = std::min(count, o.count);
  if (n > 0) std::memcpy(pairs, o.pairs, sizeof(double) * 2 * n);
  extra = o.extra;
  support = o.support;
  // Mask and support are taken whole, even though the pairs stop at the shorter count, so both
  // blocks should have equal counts.
  mask = o.mask;
  sumResidual = o.sumResidual;
  sumWeight = o.sumWeight;
  cached = o.cached;
}

// ---------------------------------------------------------------- sets

void FomSet::Create(const std::vector<int32_t>& counts) {
  // Adds to the blocks already present; Free empties the set first if it is to be rebuilt.
  for (int32_t n : counts) blocks.push_back(std::make_unique<FomBlock>(n));
  cached = 0;
}

void FomSet::CopyFrom(const FomSet& o) {
  const size_t n = std::min(blocks.size(), o.blocks.size());
  for (size_t i = 0; i < n; ++i) blocks[i]->CopyFrom(*o.blocks[i]);
  value = o.value;
  cached = o.cached;
}

void FomSet::Free() {
  blocks.clear();
  cached = 0;
}

void FomSet::MarkStale() {
  for (auto& b : blocks) b->MarkStale();
  cached = 0;
}

int FomSet::MatchSupport(FomSet& o) {
  int r = 0;
  const size_t n = std::min(blocks.size(), o.blocks.size());
  for (size_t i = 0; i < n; ++i) r |= blocks[i]->MatchSupport(*o.blocks[i]);
  // This set is recomputed after any change, the other only when it lost entries itself.
  if (r) cached = 0;
  if (r & 2) o.cached = 0;
  return r;
}

// Returns the sum of all residuals over the sum of all weights, so a block with more weight counts
// for more. Only blocks without valid sums are added up again.
double FomSet::Value(std::vector<double>& scratch) {
  if (cached) return value;
  double R = 0, W = 0;
  for (auto& bp : blocks) {
    FomBlock& b = *bp;
    if (!b.cached) {
      const int32_t n = b.count;
      if (n == 0) {
        // A block without pairs is just its extra term, squared, at weight 1.
        b.sumResidual = b.extra * b.extra;
        b.sumWeight = 1.0;
      } else {
        if (scratch.size() < 2 * static_cast<size_t>(n)) scratch.resize(2 * static_cast<size_t>(n));
        double* s = scratch.data();
        // The folding below overwrites its input, so it works on a copy.
        std::memcpy(s, b.pairs, sizeof(double) * 2 * n);
        // Adds in a tree, not in a running sum, which keeps rounding errors small. For 6 pairs e
        // is 4: pairs 4 and 5 fold onto 0 and 1, then the four fold to two and to one.
        int32_t e = 1;
        while (e * 2 <= n) e *= 2;
        for (int32_t i = 0; i < n - e; ++i) s[2 * i] += s[2 * (e + i)], s[2 * i + 1] += s[2 * (e + i) + 1];
        while (e > 1) {
          e /= 2;
          for (int32_t i = 0; i < e; ++i) s[2 * i] += s[2 * (e + i)], s[2 * i + 1] += s[2 * (e + i) + 1];
        }
        double sr = s[0], sw = s[1];
        if (b.extra != 0) {
          // The extra term grows with the block: a weight sum of 8 gives h = 2, which adds 4 times
          // the squared extra to the residuals and 4 to the weights. Without any weight h is 1, so
          // the term still counts.
          const double h = sw != 0 ? 0.25 * sw : 1.0;
          sr += b.extra * b.extra * h * h;
          sw += h * h;
        }
        b.sumResidual = sr;
        b.sumWeight = sw;
      }
      b.cached = 1;
    }
    R += b.sumResidual;
    W += b.sumWeight;
  }
  // With no weight at all the value is 0, which reads like a perfect fit; callers that need to
  // tell them apart must look at the support.
  value = W != 0 ? R / W : 0.0;
  cached = 1;
  return value;
}

// ---------------------------------------------------------------- tasks

JeoComputeFOMTask::JeoComputeFOMTask(int32_t nworkers, int32_t nchan) : workers(std::max(nworkers, 1)) {
  for (int32_t w = 0; w < workers; ++w) {
    // One patch per worker, so samples taken at the same time do not overwrite each other.
    scratch.emplace_back(NewJeoPatch(nchan));
    if (!scratch.back()) throw std::bad_alloc();
  }
}

void JeoComputeFOMTask::Run(int first, int count, int worker) {
  ZPImage* patch = scratch[worker].get();
  const ProbeArrays& img = node->probeImage;
  for (int i = first; i < first + count; ++i) {
    const ZPImage* ref = i < static_cast<int>(patterns->size()) ? (*patterns)[i].get() : nullptr;
    bool usable = img.c[i] != 0.0 && ref;
    if (usable) {
      const int r = node->rotatePatches ? SampleProbeRotated(img.a[i], img.b[i], cosA, sinA, region, patch)
                                        : SampleProbe(img.a[i], img.b[i], region, patch);
      if (r != 0) {
        usable = false;
        // Relaxed order is enough, as the flag is read only after the run has ended.
        failed.store(1, std::memory_order_relaxed);
      }
    }
    // Unusable probes write zeros too, which replaces the values of an earlier evaluation and
    // takes the probe out of the support.
    block->Residual(i) = usable ? JeoProbeSad(ref, patch, &JeoWindow()) * scale : 0.0;
    block->Weight(i) = usable ? 1.0 : 0.0;
  }
}

namespace {

// Samples the reference pattern of every valid probe.
class JeoRefPatTask : public ParallelTask {
 public:
  JeoRefPatTask(const GeoHNode& n, const ZPImage* r, std::vector<std::unique_ptr<ZPImage>>& p)
      : node(n), region(r), patterns(p) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      if (node.probeImage.c[i] == 0.0) continue;
      std::unique_ptr<ZPImage> pat(NewJeoPatch(region->nchan));
      if (!pat) throw std::bad_alloc();
      // A probe that cannot be sampled keeps a null pattern, which the comparison later treats as
      // unusable. Each item writes only its own slot of a vector sized beforehand, so no lock is
      // needed.
      if (SampleProbe(node.probeImage.a[i], node.probeImage.b[i], region, pat.get()) == 0) patterns[i] = std::move(pat);
    }
  }
  const GeoHNode& node;
  const ZPImage* region;
  std::vector<std::unique_ptr<ZPImage>>& patterns;
};

}  // namespace

// ---------------------------------------------------------------- node

void GeoHNode::BuildRefPatterns(const ZPImage* region, ParallelTaskPool* pool) {
  // Cleared before resizing, so no pattern of an earlier reference frame survives.
  refPatterns.clear();
  refPatterns.resize(std::max(probeCount, 0));
  if (!region || probeCount <= 0) return;
  JeoRefPatTask task(*this, region, refPatterns);
  if (pool)
    pool->Run(task, 0, probeCount, 16);
  else
    RunParallel(task, 0, probeCount, 16);
}

// The stored residual already includes the weight, so dividing the sums later gives a weighted
// mean. Kind 1 measures in the world, relative to worldSize; the others measure in the image, with
// v brought to the scale of u by the aspect.
void GeoHNode::TrackerResiduals(FomBlock& block) const {
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(trackers.size()), block.count);
  for (int32_t j = 0; j < n; ++j) {
    const GeoHTrackerRef& t = trackers[j];
    double r;
    if (t.kind == 1) {
      const Vector p = Vector(probePoints.a[j], probePoints.b[j], probePoints.c[j]) * world;
      const double dx = p.x - t.x, dy = p.y - t.y, dz = p.z - t.z;
      r = (dx * dx + dy * dy + dz * dz) * t.weight / (worldSize * worldSize);
    } else {
      const double du = probeImage.a[j] - t.u, dv = (probeImage.b[j] - t.v) / aspect;
      r = (du * du + dv * dv) * t.weight * invWidthSq;
    }
    block.Residual(j) = r;
    block.Weight(j) = t.weight;
  }
}

// Trackers take precedence over the image. If neither applies, the pairs are left as they were.
void GeoHNode::EvaluateFom(const JeoFomContext& ctx, FomBlock& block) {
  if (!trackers.empty()) {
    TrackerResiduals(block);
  } else if (usesImage && ctx.task && ctx.region && !refPatterns.empty()) {
    JeoComputeFOMTask& t = *ctx.task;
    // The task is shared and set up anew on each call, so one context's task can serve only one
    // evaluation at a time.
    t.block = &block;
    t.node = this;
    t.region = ctx.region;
    t.patterns = &refPatterns;
    t.scale = JeoWindowFactor() / ctx.region->whiteval;
    if (rotatePatches) {
      // Follows the reference camera's x axis through the joint's current pose into the current
      // camera. If it comes out as (1, 0, 0) the angle is 0 and patches are not turned.
      const Vector r = refCamera.Row(0);
      const Vector rw = r.x * world.Row(0) + r.y * world.Row(1) + r.z * world.Row(2);
      const Vector rc = rw.x * cameraInverse.Row(0) + rw.y * cameraInverse.Row(1) + rw.z * cameraInverse.Row(2);
      // The turn as the image shows it: its rows run down while the camera's
      // y runs up, so the direction goes through the projection's scales.
      const double angle = std::atan2(rc.y * projY * halfHeight, rc.x * projX * halfWidth);
      t.cosA = std::cos(angle), t.sinA = std::sin(angle);
    }
    t.failed.store(0, std::memory_order_relaxed);
    const int32_t n = std::min(probeCount, block.count);
    if (ctx.pool)
      ctx.pool->Run(t, 0, n, 16);
    else
      RunParallel(t, 0, n, 16);
    // Rises by at most one per evaluation, however many probes failed.
    fomFailures += t.failed.load(std::memory_order_relaxed);
  }
  if (!(freeMask & (1 << 6)) && distance != 0) {
    const Vector d = world.Row(3) - cameraPose.Row(3);
    // The relative error of the distance to the camera: 11 where 10 is expected gives 0.1. It
    // applies only while bit 6 of freeMask is clear; otherwise the block keeps its former extra.
    block.extra = (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - distance) / distance;
  }
}

/*
 * Turns one frame into four tables of counts for the curve editor. ComputeHistograms gets the
 * frame from the installed hooks and passes it to ComputeHistogramsOf, which picks range and bin
 * count, resets the tables and starts a byte or float counting task. Chunks of rows borrow a set
 * of small bins from a free list and spill into the mutex-guarded tables when a bin could
 * overflow; CountAll merges what is left. Smoothing and clipping take no lock, so counting must be
 * over by then.
 */
#include "imaging/kurvehist.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "foundation/crash.h"
#include "imaging/image.h"

namespace {

constexpr int kRun = 256;

KurveFrameHooks headlessFrames;
std::atomic<KurveFrameHooks*> frameHooks{nullptr};

}  // namespace

void KurveHist::Reset(double lo, double hi, int32_t n) {
  std::lock_guard<std::mutex> g(lock);
  low = lo;
  high = hi;
  binCount = n;
  step = n > 0 ? (hi - lo) / n : 0.0;
  bins.SetCount(n);
  for (int32_t i = 0; i < n; ++i) bins[i] = 0;
  lowestSeen = static_cast<float>(hi);
  highestSeen = static_cast<float>(lo);
  largest = 0;
}

void KurveHist::AddCounts(uint16_t* counts, int32_t first, int32_t n) {
  std::lock_guard<std::mutex> g(lock);
  for (int32_t i = first; i < first + n; ++i) {
    bins[i] += counts[i];
    counts[i] = 0;
    if (bins[i] > largest) largest = bins[i];
  }
}

void KurveHist::Smooth(int32_t width) {
  const int32_t n = binCount;
  if (n <= 2) return;
  // Cut to the bin count and made odd: 4 becomes 5, and width 8 over 3 bins becomes 2 | 1 = 3.
  width = std::min(n - 1, width) | 1;
  const int32_t half = width / 2;
  std::vector<double> w(half + 1);
  w[0] = 1.0;
  for (int32_t k = 1; k <= half; ++k) w[k] = std::cos(k * (M_PI / 2) / (half + 1));
  // The sums read a copy; otherwise smoothed bins would feed into their neighbours.
  std::vector<int32_t> b(bins.Data(), bins.Data() + n);
  int32_t top = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Near the ends the window shrinks on both sides alike, so the first and last bins keep their
    // counts. With counts 0, 10, 0 and width 3 the middle bin becomes 10 / (1 + 2 * 0.707) = 4.14,
    // stored as 4.
    const int32_t r = std::min({i, half, n - 1 - i});
    double s = b[i], ws = 0.0;
    for (int32_t k = 1; k <= r; ++k) {
      s += w[k] * (static_cast<double>(b[i - k]) + b[i + k]);
      ws += w[k];
    }
    const int32_t v = static_cast<int32_t>(std::nearbyint(s / (1.0 + 2.0 * ws)));
    bins[i] = v;
    top = std::max(top, v);
  }
  largest = top;
}

void KurveHist::ClipPeak(int32_t kernel) {
  const int32_t n = binCount;
  if (n <= 0) return;
  const int32_t L = largest;
  int32_t i = 0;
  while (i < n && bins[i] != L) ++i;
  if (i == n) return;  // the largest count is not among the bins
  int32_t j = i;
  while (j < n && bins[j] == L) ++j;
  const int32_t centre = (i + j - 1) / 2, a = kernel + 6;
  // A bin further than a from the centre with 15% or more of the peak means the peak is not alone,
  // and nothing changes. With largest 1000 and kernel 3, a count of 150 ten bins away stops the
  // clipping; if the highest outside count is 100, the cap is 120.
  const double tall = std::nearbyint(0.15 * L);
  for (int32_t b = 0; b < n; ++b)
    if (bins[b] >= tall && std::abs(b - centre) > a) return;
  int32_t m = 0;
  for (int32_t b = 0; b < centre - a; ++b) m = std::max(m, bins[b]);
  for (int32_t b = std::max(0, centre + a); b < n; ++b) m = std::max(m, bins[b]);
  const int32_t cap = static_cast<int32_t>(std::nearbyint(1.2 * m));
  for (int32_t b = 0; b < n; ++b) bins[b] = std::min(bins[b], cap);
  largest = cap;
}

void WorkerHist::Init(double lo, double hi, int32_t n, KurveHist* hist) {
  low = lo;
  high = hi;
  binCount = n;
  step = n > 0 ? (hi - lo) / n : 0.0;
  lowF = static_cast<float>(lo);
  // With 256 bins over 0 to 1 this is 256: Add puts 0.5 in bin 128 and holds 1.0 to bin 255.
  invStep = step > 0.0 ? static_cast<float>(1.0 / step) : 0.0f;
  lastBin = static_cast<float>(n - 1);
  lowestSeen = static_cast<float>(hi);
  highestSeen = static_cast<float>(lo);
  bins.SetCount(n);
  for (int32_t i = 0; i < n; ++i) bins[i] = 0;
  target = hist;
  pending = 0;
}

KurvesCountTask::KurvesCountTask(ImgBuffer* image, KurveHist* hists, int32_t bins) : image_(image), targets_(hists) {
  sets_ = std::clamp(ParallelWorkerCount(), 1, kMaxSets);
  rowsPerChunk_ = std::max(1, image->Hei() / (2 * sets_));
  hists_ = new WorkerHist[5 * sets_];
  for (int s = 0; s < sets_; ++s) {
    for (int c = 0; c < 4; ++c) hists_[5 * s + c].Init(hists[c].low, hists[c].high, bins, &hists[c]);
    freeSets_.Append(s);
  }
  free_.release(sets_);
}

KurvesCountTask::~KurvesCountTask() { delete[] hists_; }

void KurvesCountTask::Run(int first, int count, int /*worker*/) {
  // The semaphore count matches the entries in freeSets_, so passing it guarantees a set to take;
  // with more workers than sets the rest wait here.
  free_.acquire();
  int32_t s;
  {
    std::lock_guard<std::mutex> g(lock_);
    const int32_t n = freeSets_.Count();
    ZV_ASSERT_TEXT(n > 0, "n > 0");
    s = freeSets_[n - 1];
    freeSets_.SetCount(n - 1);
  }
  WorkerHist* set = hists_ + 5 * s;
  const int w = image_->Wid();
  for (int y = first; y < first + count; ++y)
    for (int x = 0; x < w; x += kRun) {
      const int n = std::min(kRun, w - x);
      // One check covers a whole run. After 255 full runs pending is 65280, and the next 256 would
      // make 65536, so the bins are moved first.
      for (int c = 0; c < 4; ++c) set[c].FlushBefore(n);
      CountRun(set, x, y, n);
    }
  {
    std::lock_guard<std::mutex> g(lock_);
    freeSets_.Append(s);
  }
  // Released only after the set is back on the list; a waiter woken earlier could find the list
  // empty.
  free_.release();
}

void KurvesCountTask::CountAll() {
  const int h = image_->Hei();
  if (ParallelWorkerCount() > 0) RunParallel(*this, 0, h, rowsPerChunk_);
  else Run(0, h, 0);
  // Sets keep leftover counts between chunks, so this merge must come after the last chunk.
  for (int s = 0; s < sets_; ++s)
    for (int c = 0; c < 4; ++c) {
      WorkerHist& wh = hists_[5 * s + c];
      KurveHist& kh = targets_[c];
      kh.AddCounts(wh.bins.Data(), 0, wh.binCount);
      kh.lowestSeen = std::min(kh.lowestSeen, wh.lowestSeen);
      kh.highestSeen = std::max(kh.highestSeen, wh.highestSeen);
    }
}

void Kurves8bTask::CountRun(WorkerHist* set, int x, int y, int n) {
  uint8_t px[3 * kRun];
  image_->GetRow8(x, y, n, px);
  for (int i = 0; i < n; ++i) {
    // Bytes serve directly as bin numbers, which needs 256 bins. The weighted sum peaks at (255 +
    // 510 + 255) / 4 = 255, so it fits too.
    const int b = px[3 * i], g = px[3 * i + 1], r = px[3 * i + 2];
    ++set[3].bins[b];
    ++set[2].bins[g];
    ++set[1].bins[r];
    ++set[0].bins[(r + 2 * g + b) / 4];
  }
}

void KurvesFloatTask::CountRun(WorkerHist* set, int x, int y, int n) {
  float px[3 * kRun];
  image_->GetRowFloat(x, y, n, px);
  for (int i = 0; i < n; ++i) {
    // Float rows start with red, byte rows with blue. A NaN in one channel makes the weighted sum
    // NaN, so channel 0 skips that pixel too.
    const float r = px[3 * i], g = px[3 * i + 1], b = px[3 * i + 2];
    set[1].Add(r);
    set[2].Add(g);
    set[3].Add(b);
    set[0].Add(0.7152f * g + 0.2126f * r + 0.0722f * b);
  }
}

void RunKurves8bHistogram(KurveHist* hists, ImgBuffer* image) {
  Kurves8bTask task(image, hists, hists[0].binCount);
  task.CountAll();
}

void RunKurvesFloatHistogram(KurveHist* hists, ImgBuffer* image) {
  KurvesFloatTask task(image, hists, hists[0].binCount);
  task.CountAll();
}

// The pointer is stored without taking ownership, so the installed object must outlive its use.
KurveFrameHooks* SetKurveFrameHooks(KurveFrameHooks* hooks) { return frameHooks.exchange(hooks); }
KurveFrameHooks& CurrentKurveFrameHooks() {
  KurveFrameHooks* h = frameHooks.load();
  return h ? *h : headlessFrames;
}

static ImgBuffer* FetchKurveFrame(int mode, int frame) { return CurrentKurveFrameHooks().Frame(mode, frame); }

ImgBuffer* PreCurveImage(int frame) { return FetchKurveFrame(1, frame); }

bool ComputeHistogramsOf(ImgBuffer* image, const KurveHistRequest& req, KurveHist* hists) {
  const bool deep = image->Is16Bit() || image->FloatKind() != 0;
  const int32_t bins = deep ? std::min(req.plotWidth, 1024) : 256;
  const double lo = deep ? req.inMin : 0.0, hi = deep ? req.inMax : 1.0;
  if (bins < 1 || !(hi > lo)) {
    for (int c = 0; c < 4; ++c) hists[c].Reset(lo, hi, 0);
    return false;
  }
  for (int c = 0; c < 4; ++c) hists[c].Reset(lo, hi, bins);
  if (deep) RunKurvesFloatHistogram(hists, image);
  else RunKurves8bHistogram(hists, image);
  int32_t k;
  if (req.mode == 2) {
    k = req.kernel;
  } else {
    k = req.kernel < 5 ? 0 : 3;
  }
  for (int c = 0; c < 4; ++c) {
    // Smoothing widens a narrow peak, so clipping runs second and gets the same width for its
    // margin.
    if (k != 0) hists[c].Smooth(k);
    if (req.clip) hists[c].ClipPeak(k);
  }
  return true;
}

bool ComputeHistograms(const KurveHistRequest& req, KurveHist* hists) {
  ImgBuffer* image = req.mode == 2 ? FetchKurveFrame(2, req.frame) : PreCurveImage(req.frame);
  if (!image) {
    for (int c = 0; c < 4; ++c) hists[c].Reset(0.0, 1.0, 0);
    return false;
  }
  const bool ok = ComputeHistogramsOf(image, req, hists);
  image->Release();
  return ok;
}

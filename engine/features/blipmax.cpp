/*
 * Finds bright and dark spots in the frames of a shot and stores them as blip lists in the scene,
 * with corners added on request. For each frame, one or two size passes smooth the grey image,
 * test local extremes, pick an amplitude threshold from a histogram and replace the frame's list;
 * a second pass builds on the list the first one stored. A run prepares its tables and lists
 * first, then workers process frames with scratch memory of their own. A matched stereo pair runs
 * as two shots in step, so that the eyes can be compared frame by frame.
 */
#include "features/blipmax.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "features/blipassign.h"
#include "features/blipframes.h"
#include "features/blipparm.h"
#include "features/nnblips.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"

BlipWorkerScratch::~BlipWorkerScratch() { FreeGray16Image(image); }

namespace {

constexpr int32_t kBins = 384;

// Pixel width over height, from the image aspect: 16/9 at 1440 x 1080 gives 1.333. Unusable input
// counts as square pixels.
double PixelAspect(const SceneDoc& doc, int32_t shot, int32_t w, int32_t h) {
  const double a = ShotRow(doc, shot).Aspect(0);
  if (!(a > 0) || !std::isfinite(a) || w <= 0 || h <= 0) return 1.0;
  return a * h / w;
}

void LogLine(const char* text) { CurrentDocHooks().ErrorLogAdd(text); }

}  // namespace

// Both sizes come out odd and at least 3, so a kernel has a centre pixel. Rows shrink as pixels
// get wider: n = 7 with aspect 2 gives 7 columns, while 3.5 rounds to 4 and becomes 5 rows.
void BlipPassSizes(int32_t n, double pixelAspect, int32_t& nx, int32_t& ny) {
  n = std::clamp(n, 1, 1000001);
  const double pa = pixelAspect > 0 && std::isfinite(pixelAspect) ? pixelAspect : 1.0;
  nx = std::max(3, n | 1);
  ny = std::max(3, static_cast<int32_t>(std::lround(std::min((n | 1) / pa, 1e6))) | 1);
}

// Returns how many new blips passed the threshold, not the length of the stored list. Blips
// already on the frame are kept, except those a new one displaces through the grid. When the frame
// is too small or smoothing fails, it returns 0 and leaves the list as it was.
int32_t FindBlipPeaks(SceneDoc& doc, int32_t shot, int32_t f, const Gray16Image& raw, int16_t typeBits, int32_t n,
                      double density, int32_t polarity, BlipGrid* grid, double radius, BlipPassCache& cache,
                      BlipWorkerScratch& scratch) {
  const int32_t W = raw.width, H = raw.height;
  int32_t nx = 0, ny = 0;
  BlipPassSizes(n, PixelAspect(doc, shot, W, H), nx, ny);
  const int32_t depth = ShotRow(doc, shot).Int(SHOT_16BITSRC, 0);

  // A frame too small for the pass's kernels gets no blips from it.
  int32_t hx = 0, hy = 0;
  if (W >= 2 * nx && H >= 2 * ny) GaussHalfWidths(nx, ny, depth, hx, hy);
  if (W < 2 * nx || H < 2 * ny || W - 2 * hx <= 0 || H - 2 * hy <= 0) {
    char line[160];
    std::snprintf(line, sizeof line, "Blip detection: frame %d of %dx%d pixels is too small for blip size %d", f, W,
                  H, n);
    LogLine(line);
    return 0;
  }
  const Gray16Image* sm = GaussBlur16(raw, nx, ny, depth, &cache.blur);
  if (!sm) return 0;
  // The ring reaches nx - 1 columns and ny - 1 rows from its centre, and is rebuilt only when the
  // sizes change.
  if (cache.ring.nx != 2 * nx - 1 || cache.ring.ny != 2 * ny - 1) cache.ring = MakeRingKernel16(2 * nx - 1, 2 * ny - 1);
  const RingKernel16& ring = cache.ring;

  Blip tmpl;
  tmpl.trk = -1;
  tmpl.previous = tmpl.following = -1;
  tmpl.size = static_cast<int16_t>(std::min(nx, 32767));
  tmpl.obj = -1;

  // Existing blips of the frame.
  const int32_t E = BlipCount(doc, shot, f);
  const Blip* cur = BlipData(doc, shot, f);
  // Copied because the stored list is replaced at the end. Grid indexes are used as positions in
  // this copy, so the grid must come in empty.
  scratch.blips.assign(cur, cur + E);
  if (grid)
    for (const Blip& b : scratch.blips) grid->Add(b.type, b.obj, b.u, b.v);

  uint32_t hist[kBins] = {};
  std::vector<Blip>& added = scratch.added;
  added.clear();
  if (added.capacity() < 3000) added.reserve(4000);
  const uint16_t* px = sm->pixels;
  const int32_t st = sm->stride;
  // The limits keep the ring inside the image: for nx = 7 it is 13 columns wide and x runs from 6
  // to W - 7.
  for (int32_t y = ny - 1; y <= H - ny; ++y) {
    const uint16_t* r0 = px + static_cast<size_t>(y - 1) * st;
    const uint16_t* r1 = r0 + st;
    const uint16_t* r2 = r1 + st;
    for (int32_t x = nx - 1; x <= W - nx; ++x) {
      const int32_t U = r1[x];
      const int32_t b0 = r0[x - 1], b1 = r0[x], b2 = r0[x + 1], b3 = r1[x - 1];
      const int32_t a0 = r1[x + 1], a1 = r2[x - 1], a2 = r2[x], a3 = r2[x + 1];
      int16_t type;
      // Neighbours already scanned must be strictly lower, while one of the later four may tie. Of
      // two equal pixels side by side only the first can pass, so the pair gives one blip.
      // Polarity above 0 leaves out dark spots, below 0 bright ones.
      if (U > b0 && U > b1 && U > b2 && U > b3 && U >= a0 && U >= a1 && U >= a2 && U >= a3 && polarity >= 0 &&
          (U > a0) + (U > a1) + (U > a2) + (U > a3) >= 3) {
        type = static_cast<int16_t>(typeBits | BLIP_WHITE);
      } else if (U < b0 && U < b1 && U < b2 && U < b3 && U <= a0 && U <= a1 && U <= a2 && U <= a3 && polarity <= 0 &&
                 (U < a0) + (U < a1) + (U < a2) + (U < a3) >= 3) {
        type = typeBits;
      } else {
        continue;
      }
      int32_t A = 0;
      if (!BlipRingAmplitude(U, raw, x, y, ring, A)) continue;
      if (!TestBlipPeak5x5(px, x, y, st, W, H)) continue;
      const int32_t l = b3, r = a0, up = b1, dn = a2;
      const int32_t du2 = l + r - 2 * U, dv2 = up + dn - 2 * U;
      // Vertex of the parabola through three values: l = 90, U = 100, r = 96 gives -6 / -28, a
      // shift of 0.21 pixel toward r. At an extreme the shift stays within half a pixel.
      const double du = du2 != 0 ? (l - r) / (2.0 * du2) : 0.0;
      const double dv = dv2 != 0 ? (up - dn) / (2.0 * dv2) : 0.0;
      Blip b = tmpl;
      b.type = type;
      b.u = static_cast<float>((x + du + 0.5) * 2 / W - 1);
      b.v = static_cast<float>((y + dv + 0.5) * 2 / H - 1);
      b.amplitude = static_cast<uint16_t>(std::min(A, 65535));
      if (added.size() == added.capacity()) {
        const size_t c = added.size();
        added.reserve(c + std::max<size_t>(2000, 3 * c / 8));
      }
      added.push_back(b);
      ++hist[std::min(b.amplitude >> 6, kBins - 1)];
    }
  }

  if (ShotRow(doc, shot).Int(SHOT_SCNENA, 0)) {
    std::vector<Blip>& all = scratch.blips;
    const int32_t first = static_cast<int32_t>(all.size());
    // The hook sees old and new blips in one list, with first marking where the new ones start.
    // What it leaves from there on becomes the new set, and the list is cut back to the old blips,
    // which the steps below index by E.
    all.insert(all.end(), added.begin(), added.end());
    CurrentBlipHooks().KeepScreenBlips(doc, shot, f, all, first, hist);
    added.assign(all.begin() + std::min<size_t>(all.size(), static_cast<size_t>(first)), all.end());
    all.resize(static_cast<size_t>(first));
  }

  const double want = static_cast<double>(W) * density * H;
  const int64_t N = want > 4e18 ? INT64_MAX : static_cast<int64_t>(std::llround(std::max(want, 0.0)));
  int32_t threshold = 256;
  int64_t sum = 0;
  // Bins are 64 amplitudes wide and are summed from the strongest down. 1920 x 1080 at density
  // 0.001 wants 2074 blips; if the bins above 40 hold 2000 and bin 40 holds 150, the threshold is
  // 2560 and all 2150 stay. If the count is not reached, 256 lets through whatever passed the ring
  // test.
  for (int32_t k = kBins - 1; k >= 4; --k) {
    sum += hist[k];
    if (sum >= N) {
      threshold = 64 * k;
      break;
    }
  }
  int64_t expected = 0;
  for (const Blip& b : added) expected += b.amplitude >= threshold;

  std::vector<uint8_t>& zapped = scratch.zapped;
  zapped.assign(static_cast<size_t>(E), 0);
  int32_t zap = 0;
  if (grid) {
    for (const Blip& b : added) {
      if (b.amplitude < threshold) continue;
      int32_t idx = -1;
      double dist = 0;
      // An old blip is marked once even if several new ones lie near it, so zap counts blips and
      // total stays exact.
      if (grid->Nearest(radius, -1, -1, b.u, b.v, 1, &idx, &dist) == 1 && idx >= 0 && idx < E && !zapped[idx]) {
        zapped[static_cast<size_t>(idx)] = 1;
        ++zap;
      }
    }
  }

  const int32_t total = static_cast<int32_t>(E - zap + expected);
  ListHdr* list = NewBlipList(total);
  Blip* out = total > 0 ? static_cast<Blip*>(list->Data()) : nullptr;
  int32_t j = 0;
  for (int32_t i = 0; i < E; ++i)
    if (!zapped[static_cast<size_t>(i)]) out[j++] = scratch.blips[static_cast<size_t>(i)];
  ZV_ASSERT_TEXT(E - j == zap, "i-j == zap");
  for (const Blip& b : added)
    if (b.amplitude >= threshold && j < total) out[j++] = b;
  ZV_ASSERT_TEXT(j == total, "j == expected");
  {
    // The list is filled before the lock is taken, so other workers wait only for the exchange.
    std::lock_guard<std::mutex> g(doc.doc_lock);
    doc.PutNode(list, A_BLIP, shot, f);
  }
  return static_cast<int32_t>(expected);
}

namespace {

EdgeSettings ShotEdgeSettings(const SceneDoc& doc, int32_t shot) {
  EdgeSettings s;
  s.ejsize = BlipParmInt(doc, shot, 10, s.ejsize);
  s.ejthres = BlipParmDouble(doc, shot, 11, s.ejthres);
  s.ejcontr = BlipParmDouble(doc, shot, 12, s.ejcontr);
  s.ejminchain = BlipParmInt(doc, shot, 13, s.ejminchain);
  s.ejinter = BlipParmDouble(doc, shot, 14, s.ejinter);
  s.ejintermarg = BlipParmDouble(doc, shot, 15, s.ejintermarg);
  s.ejcutoff = BlipParmInt(doc, shot, 16, s.ejcutoff);
  s.ejbackup = BlipParmInt(doc, shot, 17, s.ejbackup);
  s.ejcurve = BlipParmDouble(doc, shot, 18, s.ejcurve);
  s.ejsharp = BlipParmDouble(doc, shot, 19, s.ejsharp);
  s.ejsatur = BlipParmDouble(doc, shot, 20, s.ejsatur);
  return s;
}

// Appends corners to the blips already stored, so it must run after the spot passes, which would
// otherwise take corners for existing blips. Old entries are copied first and keep their indexes.
void FindCornerBlips(SceneDoc& doc, int32_t shot, int32_t f, const Gray16Image& img, double pixelAspect) {
  const EdgeSettings s = ShotEdgeSettings(doc, shot);
  const int32_t e = std::clamp(s.ejsize, 1, 1000001) | 1;
  const int32_t ey = static_cast<int32_t>(std::lround(std::min(e / pixelAspect, 1e6))) | 1;
  if (img.width <= 2 * e || img.height <= 2 * ey) {
    LogLine("Blip detection: frame too small for corner detection");
    return;
  }
  EdgeFinder finder;
  finder.Init(s, img, e, ey);
  ComputeEdgeGradient(finder, img, e, ey, ShotRow(doc, shot).Int(SHOT_16BITSRC, 0));
  TraceEdges(finder);
  FindJunctions(finder);
  std::vector<CornerBlip> corners;
  // Corners must be copied out before the finder's data is freed.
  StoreCornerBlips(finder, corners);
  finder.Free();
  const int32_t E = BlipCount(doc, shot, f);
  const Blip* cur = BlipData(doc, shot, f);
  ListHdr* list = NewBlipList(E + static_cast<int32_t>(corners.size()));
  Blip* out = static_cast<Blip*>(list->Data());
  for (int32_t i = 0; i < E; ++i) out[i] = cur[i];
  for (size_t i = 0; i < corners.size(); ++i) {
    Blip b;
    b.u = corners[i].u;
    b.v = corners[i].v;
    b.type = corners[i].type;
    b.size = 0;
    b.amplitude = corners[i].amplitude;
    out[static_cast<size_t>(E) + i] = b;
  }
  std::lock_guard<std::mutex> g(doc.doc_lock);
  doc.PutNode(list, A_BLIP, shot, f);
}

}  // namespace

// Clears the frame's blips before anything else, so a skipped frame ends with none and a repeated
// call does not add to old results. Without scratch it works in temporary buffers.
void FindBlipsAtFrame(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t f, BlipWorkerScratch* scratch) {
  {
    std::lock_guard<std::mutex> g(doc.doc_lock);
    if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
    ClearBlips(doc, shot, f);
  }
  if (IsShotFrameSkipped(doc, shot, f)) return;
  const int32_t B = BlipParmInt(doc, shot, SHOT_BLIPAR_BIGSIZE, 7);
  const int32_t S = BlipParmInt(doc, shot, SHOT_BLIPAR_SMLSIZE, 7);
  const double Db = BlipParmDouble(doc, shot, SHOT_BLIPAR_BIGDENS, 0.001);
  const double Ds = BlipParmDouble(doc, shot, SHOT_BLIPAR_SMLDENS, 0.002);
  const int32_t polarity = ShotConfigInt(doc, shot, "polr");

  int32_t W = 0, H = 0;
  if (!frames.FrameSize(doc, shot, W, H) || W <= 0 || H <= 0) W = 1920, H = 1080;
  std::unique_ptr<BlipWorkerScratch> own;
  if (!scratch) {
    own = std::make_unique<BlipWorkerScratch>();
    scratch = own.get();
  }
  if (!scratch->image || scratch->image->width != W || scratch->image->height != H) {
    FreeGray16Image(scratch->image);
    scratch->image = AllocGray16Image(W, H);
  }
  Gray16Image& img = *scratch->image;
  frames.Gray16(doc, shot, f, img);  // an unreadable frame comes back empty: no spots

  const double aspect = ShotRow(doc, shot).Aspect(1.7777);
  // Two passes run only when the sizes differ and both densities are positive. Equal sizes, as
  // with the fallback values, need one pass, which uses the small settings unless Ds is not
  // positive.
  if (B != S && Db > 0 && Ds > 0) {
    FindBlipPeaks(doc, shot, f, img, BLIP_BIG, B, Db, polarity, nullptr, 0, scratch->big, *scratch);
    BlipGrid grid(2048, W, H, aspect, &scratch->grid);
    // One small spot size in u units: S = 7 at 1920 columns gives 14 / 1920 = 0.0073, or 7 pixels.
    // A small spot that near to a big one replaces it.
    const double radius = (std::clamp(S, 1, 1000001) | 1) * 2.0 / W;
    FindBlipPeaks(doc, shot, f, img, 0, S, Ds, polarity, &grid, radius, scratch->small, *scratch);
  } else if (B != S && Db > 0) {
    FindBlipPeaks(doc, shot, f, img, BLIP_BIG, B, Db, polarity, nullptr, 0, scratch->big, *scratch);
  } else if (Ds > 0) {
    FindBlipPeaks(doc, shot, f, img, 0, S, Ds, polarity, nullptr, 0, scratch->small, *scratch);
  } else if (Db > 0) {
    FindBlipPeaks(doc, shot, f, img, BLIP_BIG, B, Db, polarity, nullptr, 0, scratch->big, *scratch);
  }
  if (ShotRow(doc, shot).Int(SHOT_CORNERS, 0)) FindCornerBlips(doc, shot, f, img, PixelAspect(doc, shot, W, H));
}

namespace {

// One eye of a run.
class BlipShotRun {
 public:
  // Each worker index gets its own scratch objects, so frames can be processed at the same time
  // without sharing buffers.
  BlipShotRun(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last, int32_t workers)
      : doc_(doc), frames_(frames), shot(shot), first_(first), last_(last),
        prefetch_(frames, shot, ShotRow(doc, shot).Int(SHOT_INTLC, 0), first, last),
        scratch_(static_cast<size_t>(std::max(workers, 1))), areal_(static_cast<size_t>(std::max(workers, 1))) {
    for (auto& s : scratch_) s = std::make_unique<BlipWorkerScratch>();
    for (auto& s : areal_) s = std::make_unique<ArealScratch>();
  }

  // Frame table, lists sized and map lists extended before the workers start.
  void PrepareFrames() {
    // Holds the previous unskipped frame for each frame, -1 for none and -10 for a skipped one.
    // Frames 10 to 13 with 12 skipped give -1, 10, -10, 11.
    table.assign(static_cast<size_t>(last_ - first_ + 1), -1);
    int32_t prev = -1;
    for (int32_t f = first_; f <= last_; ++f) {
      if (IsShotFrameSkipped(doc_, shot, f)) {
        table[static_cast<size_t>(f - first_)] = -10;
        prefetch_.FrameDone(f);
      } else {
        table[static_cast<size_t>(f - first_)] = prev;
        prev = f;
      }
    }
    if (doc_.GetSafeType(A_BLIP, shot) != DT_NOD) doc_.MakeNode(A_BLIP, shot);
    for (int32_t f = last_; f >= first_; --f) EnsureBlipList(doc_, shot, f);
    PrepareMapList(SHOT_AREALMAP);
  }

  void PrepareMapList(int32_t attr) {
    ArealMap reset;
    reset.Reset();
    // A list of another element size (a damaged file) is replaced.
    if (!ShotRow(doc_, shot).List(attr, DT_AREALMAP, sizeof(ArealMap)))
      ShotEdit(doc_, shot).NewArealMaps(attr, &reset, sizeof(reset));
    StoreArealMap(doc_, shot, attr, last_, reset);
  }

  // The worker number selects the scratch, so two calls at once must not use the same one. Returns
  // 0 for a skipped frame, which makes the stereo step leave out its cross map.
  int32_t ProcessFrame(int32_t i, int32_t worker) {
    const int32_t prev = table[static_cast<size_t>(i)];
    if (prev == -10) return 0;
    const int32_t f = first_ + i;
    FindBlipsAtFrame(doc_, frames_, shot, f, scratch_[static_cast<size_t>(worker)].get());
    FindArealDots(doc_, frames_, shot, f, shot, prev, nullptr, areal_[static_cast<size_t>(worker)].get());
    AssignBlipObjects(doc_, frames_, shot, f, f);
    return 1;
  }

  // Reports the previous frame, not this one: frame i has just been compared with it, while frame
  // i itself is still needed by the next unskipped frame.
  void Done(int32_t i) {
    const int32_t prev = table[static_cast<size_t>(i)];
    if (prev >= 0) prefetch_.FrameDone(prev);
  }

  std::vector<int32_t> table;

 private:
  SceneDoc& doc_;
  BlipFrameSource& frames_;

 public:
  const int32_t shot;

 private:
  const int32_t first_, last_;
  RangePrefetcher prefetch_;
  std::vector<std::unique_ptr<BlipWorkerScratch>> scratch_;
  std::vector<std::unique_ptr<ArealScratch>> areal_;
};

class FindBlipTask final : public ParallelTask {
 public:
  FindBlipTask(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
               AutoTrackStatus& status, int32_t workers)
      : doc_(doc), frames_(frames), first_(first), last_(last), status_(status) {
    if (IsMatchedStereoPair(doc, shot)) {
      left_ = std::make_unique<BlipShotRun>(doc, frames, StereoLeftShot(doc, shot), first, last, workers);
      right_ = std::make_unique<BlipShotRun>(doc, frames, StereoRightShot(doc, shot), first, last, workers);
      left_->PrepareFrames();
      right_->PrepareFrames();
      cross_.resize(static_cast<size_t>(std::max(workers, 1)));
      for (auto& s : cross_) s = std::make_unique<ArealScratch>();
      left_->PrepareMapList(SHOT_CROSSMAP);
    } else {
      left_ = std::make_unique<BlipShotRun>(doc, frames, shot, first, last, workers);
      left_->PrepareFrames();
    }
  }

  // Cancelling is checked between frames, so a frame once begun is finished. Progress is the
  // frame's place in the range: with several workers it can step back, and the last of 100 frames
  // gives 0.99.
  void Run(int first, int count, int worker) override {
    const int32_t n = last_ - first_ + 1;
    for (int32_t i = first; i < first + count; ++i) {
      if (status_.cancel.load()) break;
      const int32_t c = first_ + i;
      status_.frame = c;
      status_.done = static_cast<double>(c - first_) / n;
      const int32_t d = left_->ProcessFrame(i, worker);
      // The same worker handles both eyes of a frame in turn, so both are finished when the cross
      // map is computed.
      if (right_) {
        const int32_t r = right_->ProcessFrame(i, worker);
        if (d && r) {
          ArealMap map;
          FindArealDots(doc_, frames_, right_->shot, c, left_->shot, c, &map, cross_[static_cast<size_t>(worker)].get());
          std::lock_guard<std::mutex> g(doc_.doc_lock);
          StoreArealMap(doc_, left_->shot, SHOT_CROSSMAP, c, map);
        }
      }
      left_->Done(i);
      if (right_) right_->Done(i);
    }
  }

  BlipShotRun* Left() { return left_.get(); }
  BlipShotRun* Right() { return right_.get(); }

 private:
  SceneDoc& doc_;
  BlipFrameSource& frames_;
  const int32_t first_, last_;
  AutoTrackStatus& status_;
  std::unique_ptr<BlipShotRun> left_, right_;
  std::vector<std::unique_ptr<ArealScratch>> cross_;
};

}  // namespace

// Returns false for a bad range, failed network detection or unequal stereo shots. A cancelled run
// returns true and keeps the frames done so far, so the caller has to check status.cancel.
bool FindBlips(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
               AutoTrackStatus& status, ParallelTaskPool* pool) {
  ZV_ASSERT_TEXT(first <= last, "sfrm <= efrm");
  if (first > last || first < 0) return false;
  // A shot that names a usable network is detected by it.
  const int32_t nn = TryDetectBlipsNN(doc, frames, shot, first, last, status);
  // A negative result means the network did not take the shot, and the spot detection below runs
  // instead.
  if (nn >= 0) return nn == 1;
  // Must come before the workers start, since their peak tests use the fit matrix.
  InitBlipPeakFit();
  if (IsMatchedStereoPair(doc, shot)) {
    const int32_t l = StereoLeftShot(doc, shot), r = StereoRightShot(doc, shot);
    int32_t lw = 0, lh = 0, rw = 0, rh = 0;
    frames.FrameSize(doc, l, lw, lh);
    frames.FrameSize(doc, r, rw, rh);
    const double la = ShotRow(doc, l).Aspect(0), ra = ShotRow(doc, r).Aspect(0);
    // The negated comparison also refuses an aspect that is not a number.
    if (!(std::fabs(la - ra) < 0.005) || lw != rw || lh != rh) {
      UiMessageBox("Zentrovue", "Stereo shots must have identical size and aspect", UIB_OKCANCEL | UII_WARNING);
      return false;
    }
  }
  if (!pool) pool = ParallelPool();
  const int32_t workers = pool ? pool->Workers() : 1;
  FindBlipTask task(doc, frames, shot, first, last, status, workers);
  const int32_t n = last - first + 1;
  if (!pool)
    task.Run(0, n, 0);
  else
    pool->Run(task, 0, n, 1);
  if (status.cancel.load()) {
    // Frames queued ahead are no longer wanted after a stop.
    frames.Pause(task.Left()->shot);
    if (task.Right()) frames.Pause(task.Right()->shot);
  }
  return true;
}

bool FindShotBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, AutoTrackStatus& status,
                   ParallelTaskPool* pool) {
  // A local source is enough, because the task whose prefetchers refer to it is gone before
  // FindBlips returns.
  ShotTableFrames frames(DocShotCacheTable(doc));
  return FindBlips(doc, frames, shot, first, last, status, pool);
}

bool RunBlipDetection(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                      AutoTrackStatus& status, ParallelTaskPool* pool) {
  doc.BeginMondo();
  const bool ok = FindBlips(doc, frames, shot, first, last, status, pool);
  // Accepted even when detection fails, so that the call stays paired with BeginMondo.
  doc.AcceptMondo("Find Blips");
  return ok;
}

// Tracking one tracker at one frame: the prediction of its position, the
// reference-frame rules, the two-stage search (8-bit coarse step at shot
// resolution, 16-bit fine step on the up-sampled tracking image) and the
// one record stored for the frame. Callable from tracking workers: every
// write is made under the access layer's lock, held only around the write.
#pragma once

#include <atomic>
#include <cstdint>

#include "numeric/xform.h"
#include "tracking/trkaxs.h"

struct Rgba16Image;

// One search of one tracker at one frame.
struct TrkSearchSpec {
  int32_t tracker = -1;
  int32_t type = 0;        // TRACKER_TYPE (never planar)
  int32_t lightInv = 0;    // SHOT_LITRACK
  int32_t filter = 0;      // SHOT_SUPVFILT: 0 linear, 1 Lanczos2, 2 Lanczos3, 3 Mitchell2
  int32_t hirez = 1;       // SHOT_HIREZ: 1, 4 or 8
  int32_t frame = 0;
  int32_t shot = 0;
  int32_t width = 0, height = 0;
  int32_t refFrame = -1;
  double refU = 0, refV = 0;    // stored record at the reference frame
  double predU = 0, predV = 0;  // prediction, offset removed
  double sizeU = 0, sizeV = 0;  // pattern half-size
  double srchU = 0, srchV = 0;  // search half-size
  int32_t slot = 0;             // pattern cache slot 0..3
  int32_t channel = 0;          // TRACKER_CHANNEL
  struct TrkTrackCtx* ctx = nullptr;
  // The neural matcher's form, bound by the tracking of a frame; null: none
  // (a neural search finds nothing).
  class TrkTrackHooks* track = nullptr;
};

// Per-worker context of a tracking job. The job fills the image size and the
// valid rectangles (normalised: left, top, right, bottom) before tracking.
struct TrkTrackCtx {
  TrkTrackCtx() = default;
  ~TrkTrackCtx();
  TrkTrackCtx(const TrkTrackCtx&) = delete;
  TrkTrackCtx& operator=(const TrkTrackCtx&) = delete;

  int32_t width = 0, height = 0;
  double valid[4] = {-1, -1, 1, 1};
  int32_t shot2 = -1;  // a second shot (stereo), -1 for none
  double valid2[4] = {-1, -1, 1, 1};
  Rgba16Image* search = nullptr;  // recycled search image, owned
  // The planar, neural and zero-weighted forms the job bound once for its
  // workers; null: the installed ones.
  class TrkTrackHooks* track = nullptr;
};

// The document's tracking modes (user-interface state, never saved).
struct TrkDocModes {
  std::atomic<int32_t> searchFromSolved{0};
  std::atomic<int32_t> zwtAutoCalc{0};  // on when above 0
  std::atomic<int32_t> autoKeyMode{0};  // 0 none, 1 zero-weighted trackers, 2 all
  std::atomic<int32_t> smoothAfterKeying{0};
};
TrkDocModes& TrackingModes();

// Re-solves zero-weighted tracker t after frame n was tracked (the scene's
// solve; the caller holds no scene lock).
void ResolveTrkZWTAt(TrkAxs& axs, int32_t t, int32_t n);

// What tracking needs of planar tracking, the neural matcher and the
// zero-weighted solve. The base class is the headless form: planar and
// neural searches are not found, the re-solve is the scene's.
class TrkTrackHooks {
 public:
  virtual ~TrkTrackHooks() = default;
  // Tracks planar tracker t at n and answers the stored flags. Headless: lost (3) is stored.
  virtual uint32_t TrackPlanar(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount);
  // The neural fine step: 0 not found, else 1 with bit 1 for a border match.
  virtual int32_t NNMatch(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom) {
    return (void)axs, (void)req, (void)pos, (void)fom, 0;
  }
  virtual int32_t NNRefine(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) {
    return (void)axs, (void)t, (void)n, (void)radius, (void)pos, (void)fom, 0;
  }
  // Re-solves zero-weighted tracker t after frame n was tracked.
  virtual void RunZwt(TrkAxs& axs, int32_t t, int32_t n) { ResolveTrkZWTAt(axs, t, n); }
};
// Installs hooks (null: the headless form); answers the previous ones.
TrkTrackHooks* SetTrkTrackHooks(TrkTrackHooks* hooks);
TrkTrackHooks& CurrentTrkTrackHooks();

// Tracks tracker t at frame n and answers the flags now stored there (15 key,
// 7 tracked, 23 tracked on the search border, 3 lost, 1 disabled). Each
// automatic key placed adds one to *autoKeyCount (when given). A
// zero-weighted tracker is then re-solved with no lock held. ctx may be
// null; cacheSlot is 0 for ordinary tracking, 2 for a second concurrent
// re-track of the same tracker.
uint32_t TrackTrkFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, TrkTrackCtx* ctx,
                       int32_t cacheSlot = 0);

// Predicted position of t at n (offset applied); (0, 0) and false when
// nothing predicts it. The position is written in every case.
bool PredictTrkPos(TrkAxs& axs, int32_t t, int32_t n, Point& out);
// The reference frame at n: side 0 behind n in the tracking direction, side 1
// ahead (pattern and planar trackers: keys; others: the nearest valid frame).
// -1 for none.
int32_t GetTrkRefFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t side);
int32_t FindNearestValidFrame(TrkAxs& axs, int32_t t, int32_t n);

// The search from pos (in: prediction, out: found position). Answers 0 not
// found, 1 found, 2 found on the border of the search window (whole pixels).
int32_t SearchTrkFrame(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom);
int32_t CoarseMatchTrk(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom);
int32_t FineMatchTrk(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom);
// Refines a spot or symmetric tracker around pos; radius in shot pixels, or
// negative for the tracker's search size. 0 for pattern trackers.
int32_t RefineTrkAt(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom);

// True when the predicted pattern box at n comes within 1.5 pixels of the
// frame's valid rectangle.
bool IsTrkSearchOffEdge(TrkAxs& axs, int32_t t, int32_t n);
// Stores flags 0, position (0, 0) and figure of merit 0 at n.
void ClearTrkFrame(TrkAxs& axs, int32_t t, int32_t n);

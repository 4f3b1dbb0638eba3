// The tracker access layer: every read and change of a tracker row goes
// through TrkAxs, which hides the database paths, applies the tracker's
// offset, reads transition lists in the tracking direction and refuses
// changes to locked trackers. It also keeps what is not saved: one pattern
// cache entry per tracker, the active object's selection list and the lock
// that tracking workers hold around each write.
//
// Changes must be made inside an undo group on the scene-write thread;
// workers call the readers concurrently and write under Lock().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scene/doc.h"
#include "tracking/fpatch.h"
#include "tracking/trkrec.h"

struct Rgb8Image;
struct Rgba16Image;

// One reference pattern of a cache slot: the channel-selected copy of a
// rectangle of the reference frame (8-bit or 16-bit, by slot part).
struct TrkPattern {
  TrkPattern() = default;
  ~TrkPattern();
  TrkPattern(const TrkPattern&) = delete;
  TrkPattern& operator=(const TrkPattern&) = delete;
  int32_t refFrame = -1;
  int32_t channel = -1;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Rgb8Image* img8 = nullptr;
  Rgba16Image* img16 = nullptr;
  // img16's colour values packed by PackRgb16Image (empty until a match makes them).
  std::vector<uint16_t> packed;
};

// Per-tracker cache of reference patterns (never saved).
struct TrkPatternCache {
  TrkPatternCache(SceneDoc* doc, int32_t tracker, int64_t ruid) : doc(doc), tracker(tracker), ruid(ruid) {}
  ~TrkPatternCache();

  SceneDoc* doc;
  int32_t tracker;  // index when created; the table position is the live index
  int64_t ruid;
  struct Slot {
    TrkPattern p8, p16;
    std::unique_ptr<FloatPatch> coarse, fine;
  } slots[4];
  // The match check's zero-mean windows (with their root sums of squares):
  // the reference pattern, and the window accepted at the last tracked frame
  // with its correlation to the one before it (-2: not known).
  struct CheckWindow {
    int32_t frame = -1, x = 0, y = 0, w = 0, h = 0, channel = -1;
    std::vector<float> z;
    double mean = 0.0, norm = 0.0, step = -2.0;
    // The pattern has turned or scaled away from this window (the reference).
    bool turned = false;
    bool Is(int32_t f, int32_t x0, int32_t y0, int32_t ww, int32_t hh, int32_t c) const {
      return frame == f && x == x0 && y == y0 && w == ww && h == hh && channel == c;
    }
  } checkRef, checkLast;
  // The spot template shared by the slots.
  int32_t tmplWidth = -1, tmplHeight = -1, tmplRowLen = -1;
  std::vector<uint16_t> tmplWeights;
  double tmplWeightSum = 0.0;

  // Entries alive in the process (tests and leak checks).
  static std::atomic<int64_t> live;
};

// The program-wide count of selection changes.
extern std::atomic<int64_t> SceneChangeCount;

// What the layer needs of meshes, planar tracking, the phase graph and the
// views. The base class is the headless form.
class TrkHooks {
 public:
  virtual ~TrkHooks() = default;
  // Writes the planar attributes 41-72 of a new tracker (headless: the defaults).
  virtual void InitPlnAttrs(SceneDoc& doc, int32_t t);
  // Whether a planar tracker's corner channels have a key at n.
  virtual bool IsPlnKeyed(SceneDoc& doc, int32_t t, int32_t n);
  // Distance along the ray to the nearest hit of the mesh, 0 or less for none
  // (headless: no mesh is hit).
  virtual double IntersectMesh(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t camera, const Vector& start,
                               const Vector& dir);
  virtual void ClearMeshSelection(SceneDoc& doc) { (void)doc; }
  // Clears the document's current item.
  virtual void ClearCurrentThing(SceneDoc& doc) { (void)doc; }
  // Re-interpolates TRACKER_INDPATH between its solved samples over the
  // object's shot range (headless: natural cubic splines through x, y, z).
  virtual void FillTrkIndPath(SceneDoc& doc, int32_t t);
};

TrkHooks* SetTrkHooks(TrkHooks* hooks);
TrkHooks& CurrentTrkHooks();

class TrkAxs {
 public:
  explicit TrkAxs(SceneDoc& doc);
  ~TrkAxs();
  TrkAxs(const TrkAxs&) = delete;
  TrkAxs& operator=(const TrkAxs&) = delete;

  SceneDoc& doc;
  // Alternate display colours are shown.
  bool altColors = false;
  // Zero-weighted trackers are re-solved as they change while above 0 (the
  // Track menu's switch, kept in the main window's view state).
  int32_t enable_zwt_calc = 1;

  // ---- tables and caches ----
  int32_t TNTracker() const;
  void CreateTrk(int32_t& t, int32_t object);
  void RebuildTrkCache();
  void ResetTrkCache();
  void DestroyTrkAxs();
  TrkPatternCache* Cache(int32_t t) { return cache_[static_cast<size_t>(t)].get(); }
  int32_t CacheCount() const { return static_cast<int32_t>(cache_.size()); }
  std::mutex& Lock() { return lock_; }
  // Grows TRACKER_HIST to hold frame last before a tracking job starts, so no
  // list grows while workers read.
  void ReserveTrkFrames(int32_t t, int32_t last);

  // ---- selection ----
  bool IsTrkSelected(int32_t t) const;
  void SetTrkSelected(int32_t t, bool value);
  void PushSelectionUndo();
  void ClearTrkSelection();
  void InvertTrkSelection();
  int32_t NSelected();
  int32_t NthSelected(int32_t i);
  void RebuildSelCache();
  void MarkSelectionStale() { selDirty_ = 1; }

  // ---- objects and shots ----
  int32_t NTrkInObj(int32_t o) const;
  int32_t NthObjTrk(int32_t o, int32_t i) const;
  int32_t RebuildObjTrkLists();
  int32_t GetTrkObj(int32_t t) const;
  int32_t GetTrkShot(int32_t t) const;
  double GetTrkShotAspect(int32_t t) const;

  // ---- position keys ----
  int32_t TrkKeyCount(int32_t t) const;
  TrackerKey GetTrkKey(int32_t t, int32_t i) const;
  int32_t FindTrkKey(int32_t t, int32_t n) const;
  bool IsTrkKeyed(int32_t t, int32_t n);
  Point GetTrkKeyPos(int32_t t, int32_t i, bool raw);
  void SetTrkKey(int32_t t, int32_t n, const Point& p, bool raw);
  void DelTrkKey(int32_t t, int32_t i);

  // ---- tracked records ----
  TrackerHist GetTrkHist(int32_t t, int32_t n) const;
  uint32_t GetTrkFlags(int32_t t, int32_t n);
  Point GetTrkPos(int32_t t, int32_t n, bool raw);
  uint32_t GetTrkFrame(int32_t t, int32_t n, Point& pos, double& fom, bool raw);
  void SetTrkFrame(int32_t t, int32_t n, uint32_t flags, const Point& pos, double fom, bool raw);
  void ClearTrkPath(int32_t t);
  void ClearTrkFramesBetween(int32_t t, int32_t a, int32_t b);

  // ---- transition lists ----
  bool IsTrkEnabled(int32_t t, int32_t n);
  bool IsTrkOffsetActive(int32_t t, int32_t n);
  bool IsTrkHandAnimated(int32_t t, int32_t n);
  void SetTrkEnabled(int32_t t, int32_t n, bool x);
  void SetTrkOffsetActive(int32_t t, int32_t n, bool x);
  void SetTrkHandAnimated(int32_t t, int32_t n, bool x);
  int32_t DelTrkEnableKeys(int32_t t, int32_t n, int32_t flags);
  int32_t DelTrkOffsetActiveKeys(int32_t t, int32_t n, int32_t flags);
  int32_t DelTrkHandAnimKeys(int32_t t, int32_t n, int32_t flags);
  bool HasTrkEnableKey(int32_t t, int32_t n);
  int32_t FindTrkOffsetActiveKey(int32_t t, int32_t n);
  bool HasTrkOffset(int32_t t) const;

  // ---- channels (delete flags: 0 the key at n, 4 from n on, 8 all) ----
  double GetTrkSize(int32_t t, int32_t n);
  double GetTrkAspect(int32_t t, int32_t n);
  Point GetTrkSizeUV(int32_t t, int32_t n);
  void SetTrkSize(int32_t t, int32_t n, double s);
  void SetTrkAspect(int32_t t, int32_t n, double a);
  void SetTrkSizeAspect(int32_t t, int32_t n, double s, double a);
  void SetTrkSizeUV(int32_t t, int32_t n, const Point& uv);
  void DelTrkSizeKeys(int32_t t, int32_t n, int32_t flags);
  int32_t FindTrkSizeKey(int32_t t, int32_t n);
  Point GetTrkSearch(int32_t t, int32_t n);
  Point GetTrkSearchDefault(int32_t t) const;
  void SetTrkSearch(int32_t t, int32_t n, const Point& s);
  void SetTrkSearchDefault(int32_t t, const Point& s);
  void DelTrkSearchKeys(int32_t t, int32_t n, int32_t flags);
  int32_t FindTrkSearchKey(int32_t t, int32_t n);
  double GetTrkWeight(int32_t t, int32_t n);
  void SetTrkWeight(int32_t t, int32_t n, double w);
  void DelTrkWeightKeys(int32_t t, int32_t n, int32_t flags);
  int32_t FindTrkWeightKey(int32_t t, int32_t n);
  Point GetTrkOffset(int32_t t, int32_t n);
  void SetTrkOffset(int32_t t, int32_t n, const Point& off);
  void DelTrkOffsetKeys(int32_t t, int32_t n, int32_t flags);
  int32_t FindTrkOffsetKey(int32_t t, int32_t n);
  Point GetTrkCrosshair(int32_t arm, int32_t t, int32_t n);
  void SetTrkCrosshair(int32_t arm, int32_t t, int32_t n, const Point& v);
  bool IsTrkCrosshairKeyed(int32_t arm, int32_t t, int32_t n);
  bool HasTrkCrosshair(int32_t arm, int32_t t) const;
  Vector GetTrkIllum(int32_t t, int32_t n);
  void SetTrkIllum(int32_t t, int32_t n, const Vector& rgb);
  bool IsTrkIlluminated(int32_t t) const;

  // ---- scalars and flags ----
  int32_t GetTrkType(int32_t t) const;
  void SetTrkType(int32_t t, int32_t type);
  bool IsTrkBackward(int32_t t) const;
  void SetTrkBackwardFlag(int32_t t, bool value);
  void SetTrkMix(int32_t t, int32_t frames);
  void SetTrkCliffhanger(int32_t t, bool value);
  void SetTrkChannel(int32_t t, int32_t channel);
  bool IsTrkZWT(int32_t t) const;
  int64_t GetTrkRuid(int32_t t) const;
  int32_t FindTrkByRuid(int64_t ruid) const;
  bool IsTrkLocked(int32_t t) const;
  bool IsTrkShown(int32_t t) const;
  void SetTrkShown(int32_t t, bool value);
  int32_t GetTrkColor(int32_t t) const;
  // The colour of the set altColors picks (0xBBGGRR, kTrkPrefColor for the
  // preference's).
  void SetTrkColor(int32_t t, int32_t rgb);
  void ClearTrkBlip(int32_t t);
  void SetTrkAxisLock(int32_t t, int32_t bits);
  void SetTrkPegged(int32_t t, bool on);
  bool IsTrkFar(int32_t t) const;

  // ---- hand-animated spans: mode -1 every span, 0 the span holding F, 1 frame F ----
  void HandInterpolateTrk(int32_t t, int32_t F, int32_t mode);

  // ---- 3-D seed and solved positions ----
  Vector GetTrkSeed(int32_t t) const;
  void SetTrkSolved(int32_t t, const Vector& p, int32_t state);
  int32_t GetTrkSeedWorld(int32_t t, int32_t n, Vector& out) const;
  void SetTrkSeedWorld(int32_t t, int32_t n, const Vector& world);
  bool GetTrkSolvedWorld(int32_t t, int32_t n, Vector& out) const;
  bool ProjectTrkSolved(int32_t t, int32_t n, Point& out);
  void ClearTrkIndPath(int32_t t);
  void SetTrkIndPath(int32_t t, int32_t n, const Vector& p, int32_t flag);
  int32_t GetTrkIndPath(int32_t t, int32_t n, Vector* p = nullptr) const;
  void FillTrkIndPathFromKeys(int32_t t);
  void DropSelTrkOnMesh(int32_t o, int32_t n);
  void ScaleSelTrkSeeds(int32_t n, double factor, bool reaim);

  // ---- selection across objects, links and clones ----
  void TransferTrkSelection(std::vector<int32_t>& list, int32_t mode);
  void GetObjSelTrk(int32_t o, std::vector<int32_t>& out);
  int32_t MarkLinkedTrk(std::vector<uint8_t>& marks);
  int32_t GetTrkOpposite(int32_t t);
  int32_t LinkSelTrkByName();
  void CloneTrk(int32_t& clone, int32_t t, const char* suffix, bool add);
  // Whether the link from a is in force and names b (b < 0: any tracker).
  bool LinkInForce(int32_t a, int32_t b) const;
  // Camera ray (world origin and direction) through tracker t's valid 2-D
  // position at n, undistorted; false when there is none.
  bool TrkRay(int32_t t, int32_t n, bool equirect, Vector& start, Vector& dir);

 private:
  int32_t Int(int32_t t, int32_t attr, int32_t dflt) const;
  bool Refused(int32_t t) const;
  bool Dir(int32_t t) const { return IsTrkBackward(t); }
  void Channel2(int32_t t, int32_t attr, int32_t n, double* out);
  double Channel1(int32_t t, int32_t attr, int32_t n);
  void SelectionChanged();

  std::vector<std::unique_ptr<TrkPatternCache>> cache_;
  std::vector<int32_t> sel_;
  int32_t selDirty_ = 1;
  std::mutex lock_;
};

// The document's access layer (made on first use).
TrkAxs& Trk(SceneDoc& doc);

// The selected trackers, in selection order.
std::vector<int32_t> SelectedTrackers(SceneDoc& doc);

// The tracking image's gain of a tracker in stops: TRACKER_GAIN holds
// 2^-stops, a gain of 0 (from a scene file) reads as the smallest, 1/65535.
// Gain and brightness change how the image is shown, also on locked trackers.
double TrkGainStops(SceneDoc& doc, int32_t t);
void SetTrkGainStops(SceneDoc& doc, int32_t t, double stops);
double TrkBrightness(SceneDoc& doc, int32_t t);
void SetTrkBrightness(SceneDoc& doc, int32_t t, double brightness);

// The kind the "defaultTrackerType" preference gives new supervised trackers;
// a value that names no kind on its list reads as pattern match.
int32_t DefaultTrackerKind();

// The neural-network model of the selected trackers, for the model chooser:
// the index in names of the one they share (none set: prefModel's), -1 when
// it is not listed, -2 when they differ.
int32_t TrkNNModelInitial(SceneDoc& doc, const std::vector<std::string>& names, const char* prefModel);
// Stores the chooser's result (-1 the empty name, >= 0 names[result], below
// -1 nothing) in every selected tracker (inside the caller's undo group).
void TrkStoreNNModel(SceneDoc& doc, const std::vector<std::string>& names, int32_t result);

// The document's tracker-cache hooks served by the tracker layer; the current
// item is the layer above's.
class TrackingDocHooks : public DocTrackHooks {
 public:
  void RebuildTrkCache(SceneDoc& doc) override;
  void MarkTrkSelectionStale(SceneDoc& doc) override;
  void RaiseSelectionChangeCount() override;
};

class ObjHooks;
class PointImportHooks;

// The tracker layer's forms of the document, object and point-import hooks,
// installed by the batch table's row.
struct TrackingForms {
  DocTrackHooks& doc;
  ObjHooks& obj;
  PointImportHooks& point;
};
TrackingForms TrackingHookForms();

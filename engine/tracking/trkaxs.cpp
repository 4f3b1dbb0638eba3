/*
 * Keeps the trackers of a scene document: creates rows and reads and writes their keys, tracked
 * records, on/off transitions, curves and plain values. Trk() makes one TrkAxs per document on
 * demand; reads go through TrackerRow, writes through TrackerEdit, BinKeys and GenKeyCurve. TrkAxs
 * itself holds two caches derived from the document: a pattern entry per tracker row, matched by
 * ruid, and the selected trackers of the active object, rebuilt when selDirty_ is set. Code that
 * adds, removes or reorders rows must rebuild the pattern cache, and code that changes selection
 * must end in SelectionChanged. Positions are stored without the tracker's offset, which is added
 * on reading unless the caller asks for raw values.
 */
#include "tracking/trkaxs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "foundation/crash.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/trkimage.h"
#include "foundation/hookslot.h"

// Balanced between NewEntry, which adds one, and the destructor, which takes one off; an entry
// constructed without NewEntry would make the count drift.
std::atomic<int64_t> TrkPatternCache::live{0};
std::atomic<int64_t> SceneChangeCount{0};

TrkPatternCache::~TrkPatternCache() { --live; }

TrkPattern::~TrkPattern() {
  FreeRgb8Image(img8);
  FreeRgba16Image(img16);
}

namespace {

TrkHooks gHeadless;
// Starts at the built-in object, so calls through gHooks work before any SetTrkHooks.
TrkHooks* gHooks = &gHeadless;

std::unique_ptr<TrkPatternCache> NewEntry(SceneDoc& doc, int32_t t, int64_t ruid) {
  ++TrkPatternCache::live;
  return std::make_unique<TrkPatternCache>(&doc, t, ruid);
}

double PrefNum(int32_t id, double dflt) {
  const PrefDef* def = FindPrefDef(id);
  if (!def) return dflt;
  if (def->type == DT_INT) return PrefInt(id);
  return PrefDouble(id);
}

// A preference a new tracker stores; 0 where a damaged file holds no number.
double FinitePref(int32_t id) {
  const double v = PrefNum(id, 0);
  return std::isfinite(v) ? v : 0.0;
}

// Frame -1 marks a channel's default rather than a key on a frame; CreateTrk changes the frame to
// 0 to turn the same record into a real key.
GenKey ChannelDefault(double a, double b) {
  GenKey k{};
  k.val[0] = a;
  k.val[1] = b;
  k.frame = -1;
  k.keytype = kBreakKey;
  return k;
}

// Index of the key at exactly n in a GenKey list, or -1.
int32_t FindGenKey(const SceneDb& db, int32_t t, int32_t attr, int32_t n) {
  // Binary search, so the list must be in ascending frame order. With keys at 0, 10, 20, 30 and n
  // = 20, mid is 1 (frame 10, too early), then 2, which is returned. An empty list starts with hi
  // = -1 and gives -1 at once.
  const TrackerRow r(db, t);
  int32_t lo = 0, hi = r.ListCount(attr) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const GenKey k = r.ChannelKey(attr, mid);
    if (k.frame == n) return mid;
    if (k.frame < n)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

}  // namespace

TrkHooks* SetTrkHooks(TrkHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}
TrkHooks& CurrentTrkHooks() { return *gHooks; }

void TrkHooks::InitPlnAttrs(SceneDoc& d, int32_t t) {
  TrackerEdit e(d, t);
  e.SetPlanarFlags(1);
  e.SetChannel(0);
  e.SetPlanarDetail(0);
  e.SetPlanarLighting(0);
  e.SetPlanarCenter(Point(0.5, 0.5));
  e.SetPlanarRefFrame(0);
  e.SetPlanarAlphaChannel(0);
  const GenKey zero = ChannelDefault(0, 0);
  for (int32_t a = TRACKER_PLNKEY; a < TRACKER_PLNKEY + 8; ++a) e.NewChannel(a, zero);
  for (int32_t c = 0; c < 4; ++c) e.NewPlanarTrack(c, Vector(0, 0, 0));
  e.NewPlanarMask(Point(0, 0), 0);
  // Reads back the tracker's own ruid, so the ruid has to be stored before this runs; CreateTrk
  // calls SetRuid well ahead of the hook.
  e.SetPlanarStack(TrackerRow(d, t).LongId(TRACKER_RUID));
  e.SetPlanarRotSearch(kTrkPlnRotMax);
  e.SetPlanarScaleSearch(0.015);
  e.SetPlanarAspectSearch(0.015);
  e.SetPlanarLines(4, 4);
  e.SetPlanarAutoMask(0);
  e.SetPlanarMaskSettings(0.12, 0.5, 0.02);
  e.SetPlanarWidth(0.0);
}

bool TrkHooks::IsPlnKeyed(SceneDoc& d, int32_t t, int32_t n) {
  // InitPlnAttrs makes eight channels from TRACKER_PLNKEY on, but just the first four decide
  // whether a frame counts as keyed.
  for (int32_t a = TRACKER_PLNKEY; a < TRACKER_PLNKEY + 4; ++a)
    if (FindGenKey(d, t, a, n) >= 0) return true;
  return false;
}

double TrkHooks::IntersectMesh(SceneDoc&, int32_t, int32_t, int32_t, const Vector&, const Vector&) { return 0.0; }

// ---------------------------------------------------------------- life

TrkAxs::TrkAxs(SceneDoc& d) : doc(d) {}
TrkAxs::~TrkAxs() { DestroyTrkAxs(); }

TrkAxs& Trk(SceneDoc& doc) {
  // The part is stored in the document and refers back to it. The cast below relies on trackerPart
  // holding nothing but a TrkAxs.
  if (!doc.trackerPart) doc.trackerPart = std::make_shared<TrkAxs>(doc);
  return *static_cast<TrkAxs*>(doc.trackerPart.get());
}

int32_t TrkAxs::TNTracker() const { return TableRows(doc, A_TRACKER); }

int32_t TrkAxs::Int(int32_t t, int32_t attr, int32_t dflt) const {
  return TrackerRow(doc, t).Int(attr, dflt);
}

// Setters bound by the lock call this before their first write and return if it is true; the user
// has then been told already. Selection, visibility, color, weight, illumination, crosshair and
// axis-lock setters do not ask, so a locked tracker still accepts those.
bool TrkAxs::Refused(int32_t t) const {
  if (!IsTrkLocked(t)) return false;
  ComplainLocked();
  return true;
}

// ---------------------------------------------------------------- creation and caches

void TrkAxs::CreateTrk(int32_t& out, int32_t o) {
  // The order of steps matters: channels and lists are made before keys are put in them, the ruid
  // is set before the planar hook and the cache rebuild read it, and the object's list is extended
  // before the selection is rebuilt from it.
  SceneDoc& d = doc;
  // Raw: the table and the row are made here; the writers make its lists and
  // store its values.
  if (d.GetSafeType(A_TRACKER) != DT_NOD) d.MakeNode(A_TRACKER);
  // The row count before the insertion is the index of the new row: with three trackers, t is 3.
  const int32_t t = TableRows(d, A_TRACKER);
  d.MakeNode(A_TRACKER, t);  // Raw: the new row, as above.
  TrackerEdit e(d, t);
  e.NewEnableKeys(TRACKER_ENA, -1);
  e.NewKeys(TrackerKey{-1, 0, 0});
  e.NewHistory(TrackerHist{});
  int32_t num = 1;
  // The counter is kept in the scene, so numbers are not reused while some tracker remains. An
  // empty table starts again at 1, as does a missing or non-integer counter: the first tracker is
  // Tracker1 and leaves 2 for the next.
  if (t != 0 && d.GetSafeType(A_SCENE, SCENE_NEXT_TRACKER) == DT_INT) num = d.GetInt(A_SCENE, SCENE_NEXT_TRACKER);
  d.SetInt(num + 1, A_SCENE, SCENE_NEXT_TRACKER);
  char name[32];
  std::snprintf(name, sizeof name, "Tracker%d", num);
  e.SetName(name);
  e.SetKind(static_cast<TrackerKind>(DefaultTrackerKind()));
  const GenKey size = ChannelDefault(kTrkSizeU, kTrkSizeV), search = ChannelDefault(kTrkSearchU, kTrkSearchV);
  e.NewChannel(TRACKER_SIZE, size);
  e.NewChannel(TRACKER_XSRCH, search);
  e.SetBackward(false);
  e.SetGain(1.0);
  e.SetBrightness(0.0);
  e.SetSelected(false);
  e.SetObject(o);
  e.SetLocked(false);
  e.SetAutoKey(0);
  e.SetRuid(NewRuid());
  const Vector zero(0, 0, 0);
  e.SetSeedPos(zero);
  e.SetIsSeed(false);
  e.SetAxisLocks(0);
  e.SetSolvedPos(zero);
  e.SetSolvedState(0);
  e.SetWantFar(false);
  e.SetGotFar(false);
  e.SetError(0.0);
  e.SetLink(-1);
  e.SetLinkDistance(0.0);
  e.SetBlip(-1);
  e.SetBlipFrame(-1);
  e.SetMix(0);
  const GenKey weight = ChannelDefault(1.0, 0.0);
  e.NewChannel(TRACKER_WEIGHT, weight);
  // Weight gets a default and also a real key at frame 0, both 1.0; the other channels made
  // directly here start with a default alone.
  GenKey w0 = weight;
  w0.frame = 0;
  e.SetChannelKey(TRACKER_WEIGHT, 0, w0);
  e.SetExportable(true);
  e.NewPath(IndividKey{});
  e.SetColor(kTrkPrefColor);
  e.SetShown(true);
  e.SetPolar(0);
  e.SetZwt(false);
  const GenKey off = ChannelDefault(0, 0);
  e.NewChannel(TRACKER_OFFSET, off);
  e.NewEnableKeys(TRACKER_HASOFF, -1);
  e.NewEnableKeys(TRACKER_HANDANIM, -1);
  e.SetAltColor(kTrkPrefColor);
  e.NewUserAttrs();
  gHooks->InitPlnAttrs(d, t);
  e.SetCliffhanger(false);
  // Each crosshair arm is a channel of its own holding a vector: arm 0 starts as (width, 0), arm 1
  // as (0, height).
  const GenKey xh0 = ChannelDefault(FinitePref(PREF_crossHairWid), 0);
  const GenKey xh1 = ChannelDefault(0, FinitePref(PREF_crossHairHei));
  e.NewChannel(TRACKER_XHAIR, xh0);
  e.NewChannel(TRACKER_XHAIR + 1, xh1);
  for (int32_t a = TRACKER_ILLUM; a < TRACKER_ILLUM + 3; ++a) e.NewChannel(a, ChannelDefault(1.0, 0));
  e.SetNnModel("");
  e.SetNnMinAmplitude(FinitePref(PREF_nnSupvMinAmplitude));
  // Preference 419 has no entry of its own: 0 is the model's default.
  e.SetNnInput(0.0);
  e.SetNnSearchFraction(FinitePref(PREF_nnSupvSearchFraction));
  e.SetNnSpotReduction(FinitePref(PREF_nnSupvSpotReduction));
  // With o outside the object table the tracker still stores o but joins no object's list, so
  // NTrkInObj does not count it and it cannot enter the selection cache.
  if (o >= 0 && o < TableRows(d, A_OBJECT)) ObjectEdit(d, o).AddTracker(t);
  RebuildTrkCache();
  out = t;
}

void TrkAxs::RebuildTrkCache() {
  // Matches old entries to rows by ruid, not by index, so patterns follow their trackers when rows
  // shift. If rows with ruids 7, 8, 9 lose the middle one, the entry of 9 moves from slot 2 to
  // slot 1 and that of 8 is freed.
  const int32_t n = TNTracker();
  std::unordered_map<int64_t, size_t> byRuid;
  byRuid.reserve(cache_.size());
  for (size_t i = 0; i < cache_.size(); ++i)
    if (cache_[i]) byRuid.emplace(cache_[i]->ruid, i);  // the first entry of an identity wins
  std::vector<std::unique_ptr<TrkPatternCache>> fresh(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const int64_t ruid = GetTrkRuid(k);
    auto it = byRuid.find(ruid);
    if (it != byRuid.end() && cache_[it->second]) {
      fresh[static_cast<size_t>(k)] = std::move(cache_[it->second]);
      // Each old entry can be handed over once; a second row with the same ruid gets a new,
      // separate entry instead of a moved-out pointer.
      byRuid.erase(it);
    } else {
      fresh[static_cast<size_t>(k)] = NewEntry(doc, k, ruid);
    }
  }
  cache_ = std::move(fresh);  // frees the entries of trackers that are gone
  ZV_ASSERT_TEXT(static_cast<int32_t>(cache_.size()) == TNTracker(), "sncache.Count() == TNTracker()");
  // Row indices may have changed, so the cached selection cannot be kept either.
  RebuildSelCache();
}

void TrkAxs::ResetTrkCache() {
  // Unlike RebuildTrkCache this reuses nothing: each tracker gets a new entry even where its ruid
  // is unchanged. The selection is only marked, and rebuilt at the next query.
  cache_.clear();
  const int32_t n = TNTracker();
  cache_.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) cache_.push_back(NewEntry(doc, k, GetTrkRuid(k)));
  selDirty_ = 1;
}

void TrkAxs::DestroyTrkAxs() {
  cache_.clear();
  sel_.clear();
  selDirty_ = 1;
}

void TrkAxs::ReserveTrkFrames(int32_t t, int32_t last) {
  // last is a frame number, so last + 1 records are requested: last = 99 asks for 100. A negative
  // frame or a row without a history list is left alone.
  if (TrackerRow(doc, t).Type(TRACKER_HIST) != DT_LIS || last < 0) return;
  TrackerEdit(doc, t).ExtendHistory(last + 1);
}

// ---------------------------------------------------------------- selection

bool TrkAxs::IsTrkSelected(int32_t t) const { return Int(t, TRACKER_ISSEL, 0) != 0; }

void TrkAxs::SelectionChanged() {
  // Every change of TRACKER_ISSEL has to end here, otherwise NSelected and NthSelected go on
  // answering from the old list. Bulk edits call it once after their loop, which gives one undo
  // entry for the whole change.
  selDirty_ = 1;
  ++SceneChangeCount;
  doc.PutUndo(new ReloadSelectionUndo(&doc));
}

void TrkAxs::SetTrkSelected(int32_t t, bool value) {
  TrackerEdit(doc, t).SetSelected(value);
  gHooks->ClearCurrentThing(doc);
  SelectionChanged();
}

void TrkAxs::PushSelectionUndo() { SelectionChanged(); }

void TrkAxs::ClearTrkSelection() {
  // Works on the active object's trackers; selected trackers of other objects keep their flag.
  // Only flags that are set get written, so unselected rows are not edited.
  const int32_t o = doc.activeObject;
  for (int32_t i = 0; i < NTrkInObj(o); ++i) {
    const int32_t t = NthObjTrk(o, i);
    if (IsTrkSelected(t)) TrackerEdit(doc, t).SetSelected(false);
  }
  gHooks->ClearMeshSelection(doc);
  gHooks->ClearCurrentThing(doc);
  SelectionChanged();
}

void TrkAxs::InvertTrkSelection() {
  const int32_t o = doc.activeObject;
  for (int32_t i = 0; i < NTrkInObj(o); ++i) {
    const int32_t t = NthObjTrk(o, i);
    TrackerEdit(doc, t).SetSelected(!IsTrkSelected(t));
  }
  gHooks->ClearCurrentThing(doc);
  SelectionChanged();
}

int32_t TrkAxs::NSelected() {
  if (selDirty_) RebuildSelCache();
  return static_cast<int32_t>(sel_.size());
}

int32_t TrkAxs::NthSelected(int32_t i) {
  if (selDirty_) RebuildSelCache();
  // The index is valid against the count as it stands now. Changing the selection while walking i
  // can shift or shorten the list; SelectedTrackers returns a copy for such loops.
  ZV_ASSERT(i >= 0 && i < static_cast<int32_t>(sel_.size()));
  return sel_[static_cast<size_t>(i)];
}

void TrkAxs::RebuildSelCache() {
  sel_.clear();
  // The result reflects the active object at the time of this rebuild, in the order of its tracker
  // list; after a switch of object the list stays as it was until selDirty_ is set.
  const int32_t o = doc.activeObject;
  for (int32_t i = 0; i < NTrkInObj(o); ++i) {
    const int32_t t = NthObjTrk(o, i);
    // An object's list may still name rows that no longer exist; the range test drops them before
    // their flag is read.
    if (t >= 0 && t < TNTracker() && IsTrkSelected(t)) sel_.push_back(t);
  }
  selDirty_ = 0;
}

// ---------------------------------------------------------------- objects and shots

int32_t TrkAxs::NTrkInObj(int32_t o) const {
  // No object, or one without a tracker list, counts as empty, so loops over NTrkInObj never reach
  // NthObjTrk, which does no checks of its own.
  if (o < 0 || ObjectRow(doc, o).Type(OBJ_TRACKERS) != DT_LIS) return 0;
  return ObjectRow(doc, o).TrackerCount();
}

int32_t TrkAxs::NthObjTrk(int32_t o, int32_t i) const { return ObjectRow(doc, o).Tracker(i); }

int32_t TrkAxs::RebuildObjTrkLists() {
  // The object number stored in each tracker is the authority and the objects' lists are derived
  // from it. All lists are emptied first, then trackers are appended in row order, so an earlier
  // list order is lost. Trackers with an unusable object end up in no list but still count in the
  // returned total.
  const int32_t no = TableRows(doc, A_OBJECT), nt = TNTracker();
  for (int32_t o = 0; o < no; ++o)
    if (RowExists(doc, A_OBJECT, o)) ObjectEdit(doc, o).SetTrackers({});
  for (int32_t t = 0; t < nt; ++t) {
    const int32_t o = GetTrkObj(t);
    if (o < 0 || o >= no || ObjectRow(doc, o).Type(OBJ_TRACKERS) != DT_LIS) continue;
    ObjectEdit(doc, o).AddTracker(t);
  }
  selDirty_ = 1;
  return nt;
}

int32_t TrkAxs::GetTrkObj(int32_t t) const { return Int(t, TRACKER_OBJ, -1); }

int32_t TrkAxs::GetTrkShot(int32_t t) const {
  const int32_t o = GetTrkObj(t);
  if (o < 0 || !ObjectRow(doc, o).HasShot()) return -1;
  return ObjectRow(doc, o).Int(OBJ_SHOT, 0);
}

double TrkAxs::GetTrkShotAspect(int32_t t) const {
  const int32_t s = GetTrkShot(t);
  return ShotRow(doc, s).Aspect(1.0);
}

// ---------------------------------------------------------------- keys

int32_t TrkAxs::TrkKeyCount(int32_t t) const {
  return TrackerRow(doc, t).KeyCount();
}

TrackerKey TrkAxs::GetTrkKey(int32_t t, int32_t i) const { return TrackerRow(doc, t).Key(i); }

int32_t TrkAxs::FindTrkKey(int32_t t, int32_t n) const {
  // The same search as FindGenKey and the same need for ascending frames, which SetTrkKey
  // preserves when it inserts.
  int32_t lo = 0, hi = TrkKeyCount(t) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t f = GetTrkKey(t, mid).frame;
    if (f == n) return mid;
    if (f < n)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// A key on a frame where the tracker is disabled does not count here, though FindTrkKey still
// finds it.
bool TrkAxs::IsTrkKeyed(int32_t t, int32_t n) { return FindTrkKey(t, n) >= 0 && IsTrkEnabled(t, n); }

Point TrkAxs::GetTrkKeyPos(int32_t t, int32_t i, bool raw) {
  const TrackerKey k = GetTrkKey(t, i);
  Point p(k.u, k.v);
  // A key with a negative frame, such as the {-1, 0, 0} given to NewKeys at creation, belongs to
  // no frame and gets no offset.
  if (!raw && k.frame >= 0 && IsTrkOffsetActive(t, k.frame)) p = p + GetTrkOffset(t, k.frame);
  return p;
}

void TrkAxs::SetTrkKey(int32_t t, int32_t n, const Point& pos, bool raw) {
  if (Refused(t)) return;
  Point p = pos;
  // The reverse of GetTrkKeyPos: with an active offset of 0.25, a position of 0.75 is stored as
  // 0.5 and reads back as 0.75.
  if (!raw && IsTrkOffsetActive(t, n)) p = p - GetTrkOffset(t, n);
  const TrackerKey k{n, static_cast<float>(p.x), static_cast<float>(p.y)};
  const int32_t cnt = TrkKeyCount(t);
  int32_t at = FindTrkKey(t, n);
  // An existing key is overwritten in place. Otherwise the slot is chosen so frames stay
  // ascending: with keys at 0, 10, 20, frame 25 goes to index 3, one past the end, without an
  // insertion, while frame 15 is inserted at index 2 ahead of 20.
  if (at < 0) {
    if (cnt == 0 || GetTrkKey(t, cnt - 1).frame < n) {
      at = cnt;
    } else {
      at = 0;
      while (at < cnt && GetTrkKey(t, at).frame < n) ++at;
      TrackerEdit(doc, t).InsertKey(at, k);
    }
  }
  TrackerEdit(doc, t).SetKeyAt(at, k);
  // Runs after the key is stored, so the interpolation can see it.
  HandInterpolateTrk(t, n, 0);
}

void TrkAxs::DelTrkKey(int32_t t, int32_t i) {
  // i is a position in the key list, as FindTrkKey returns it, not a frame number.
  if (Refused(t)) return;
  TrackerEdit(doc, t).RemoveKeys(i, 1);
}

// ---------------------------------------------------------------- tracked records

TrackerHist TrkAxs::GetTrkHist(int32_t t, int32_t n) const {
  return TrackerRow(doc, t).Hist(n);
}

uint32_t TrkAxs::GetTrkFlags(int32_t t, int32_t n) {
  // On an unlocked tracker the enabled state comes from the transition list, not from the stored
  // record. A disabled frame reports TRK_VALID_DISABLED or 0 and loses its other bits. A locked
  // tracker reports the record's flags exactly as stored.
  const TrackerHist h = GetTrkHist(t, n);
  if (IsTrkLocked(t)) return h.flags;
  if (IsTrkEnabled(t, n)) return h.flags | TRK_ENABLED;
  return (h.flags & TRK_VALID) ? TRK_VALID_DISABLED : 0u;
}

Point TrkAxs::GetTrkPos(int32_t t, int32_t n, bool raw) {
  const TrackerHist h = GetTrkHist(t, n);
  Point p(h.u, h.v);
  // The offset is added to valid records alone; an invalid one returns its stored coordinates
  // unchanged.
  if (!raw && (h.flags & TRK_VALID) && IsTrkOffsetActive(t, n)) p = p + GetTrkOffset(t, n);
  return p;
}

uint32_t TrkAxs::GetTrkFrame(int32_t t, int32_t n, Point& pos, double& fom, bool raw) {
  // Position and flags together from a single read of the record. The flag rules repeat those of
  // GetTrkFlags and have to stay in step with them. pos and fom are filled even when the result is
  // 0, so callers should test the flags first.
  const TrackerHist h = GetTrkHist(t, n);
  pos = Point(h.u, h.v);
  if (!raw && (h.flags & TRK_VALID) && IsTrkOffsetActive(t, n)) pos = pos + GetTrkOffset(t, n);
  fom = h.fom;
  if (IsTrkLocked(t)) return h.flags;
  if (IsTrkEnabled(t, n)) return h.flags | TRK_ENABLED;
  return (h.flags & TRK_VALID) ? TRK_VALID_DISABLED : 0u;
}

void TrkAxs::SetTrkFrame(int32_t t, int32_t n, uint32_t flags, const Point& pos, double fom, bool raw) {
  if (Refused(t)) return;
  Point p = pos;
  // Tests the flags being written, not those already stored, so that the reading side, which adds
  // the offset to valid records, gets pos back. Values are narrowed to float in the record.
  if (!raw && (flags & TRK_VALID) && IsTrkOffsetActive(t, n)) p = p - GetTrkOffset(t, n);
  const TrackerHist h{flags, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(fom)};
  TrackerEdit(doc, t).SetHistory(n, h);
}

void TrkAxs::ClearTrkPath(int32_t t) {
  if (Refused(t)) return;
  if (TrackerRow(doc, t).Type(TRACKER_HIST) == DT_LIS) TrackerEdit(doc, t).ClearHistory();
}

void TrkAxs::ClearTrkFramesBetween(int32_t t, int32_t a, int32_t b) {
  const int32_t cnt = TrackerRow(doc, t).HistCount();
  // Both ends are excluded: a = 10, b = 14 touches frames 11, 12 and 13. A negative a starts at
  // frame 0, and the end is cut to the recorded history.
  for (int32_t n = std::max(a + 1, 0); n < b && n < cnt; ++n) {
    TrackerHist h = GetTrkHist(t, n);
    if (!(h.flags & TRK_VALID)) continue;
    // Only the two state bits go; position, figure of merit and other flags stay in the record.
    h.flags &= ~(TRK_ENABLED | TRK_VALID);
    TrackerEdit(doc, t).SetHistory(n, h);
  }
}

// ---------------------------------------------------------------- transition lists

bool TrkAxs::IsTrkEnabled(int32_t t, int32_t n) { return BinKeys(doc, A_TRACKER, t, TRACKER_ENA).ValueAt(n, Dir(t)); }
// The on/off states are lists of transitions, not one value per frame. Reading, setting and
// removing pass the same Dir(t), so all three treat the list in one direction.
bool TrkAxs::IsTrkOffsetActive(int32_t t, int32_t n) {
  return BinKeys(doc, A_TRACKER, t, TRACKER_HASOFF).ValueAt(n, Dir(t));
}
bool TrkAxs::IsTrkHandAnimated(int32_t t, int32_t n) {
  return BinKeys(doc, A_TRACKER, t, TRACKER_HANDANIM).ValueAt(n, Dir(t));
}

void TrkAxs::SetTrkEnabled(int32_t t, int32_t n, bool x) {
  if (Refused(t)) return;
  BinKeys(doc, A_TRACKER, t, TRACKER_ENA).SetKey(n, x, Dir(t));
}
void TrkAxs::SetTrkOffsetActive(int32_t t, int32_t n, bool x) {
  if (Refused(t)) return;
  BinKeys(doc, A_TRACKER, t, TRACKER_HASOFF).SetKey(n, x, Dir(t));
}
void TrkAxs::SetTrkHandAnimated(int32_t t, int32_t n, bool x) {
  if (Refused(t)) return;
  BinKeys(doc, A_TRACKER, t, TRACKER_HANDANIM).SetKey(n, x, Dir(t));
}

int32_t TrkAxs::DelTrkEnableKeys(int32_t t, int32_t n, int32_t flags) {
  return BinKeys(doc, A_TRACKER, t, TRACKER_ENA).RemoveKey(n, flags, Dir(t));
}
int32_t TrkAxs::DelTrkOffsetActiveKeys(int32_t t, int32_t n, int32_t flags) {
  return BinKeys(doc, A_TRACKER, t, TRACKER_HASOFF).RemoveKey(n, flags, Dir(t));
}
int32_t TrkAxs::DelTrkHandAnimKeys(int32_t t, int32_t n, int32_t flags) {
  return BinKeys(doc, A_TRACKER, t, TRACKER_HANDANIM).RemoveKey(n, flags, Dir(t));
}

bool TrkAxs::HasTrkEnableKey(int32_t t, int32_t n) { return BinKeys(doc, A_TRACKER, t, TRACKER_ENA).Find(n) >= 0; }
int32_t TrkAxs::FindTrkOffsetActiveKey(int32_t t, int32_t n) {
  return BinKeys(doc, A_TRACKER, t, TRACKER_HASOFF).Find(n);
}
bool TrkAxs::HasTrkOffset(int32_t t) const { return TrackerRow(doc, t).OffsetEnableCount() > 0; }

// ---------------------------------------------------------------- channels

void TrkAxs::Channel2(int32_t t, int32_t attr, int32_t n, double* out) {
  // The 2 is the number of values per key and has to agree with the calls that write the channel:
  // size, search, offset and crosshair use 2, weight and illumination 1.
  GenKeyCurve c(&doc, 2, A_TRACKER, t, attr);
  c.Eval2(n, out);
}

double TrkAxs::Channel1(int32_t t, int32_t attr, int32_t n) {
  GenKeyCurve c(&doc, 1, A_TRACKER, t, attr);
  return c.Eval1(n);
}

Point TrkAxs::GetTrkSizeUV(int32_t t, int32_t n) {
  double v[2];
  Channel2(t, TRACKER_SIZE, n, v);
  return Point(v[0], v[1]);
}

double TrkAxs::GetTrkSize(int32_t t, int32_t n) {
  const Point s = GetTrkSizeUV(t, n);
  // Size is the geometric mean of the two extents with the shot aspect A taken out. For A = 2 and
  // stored extents (0.1, 0.2) it is sqrt(0.02 / 2) = 0.1, and GetTrkAspect gives 2 * 0.1 / 0.2 =
  // 1.
  return std::sqrt(std::fabs(s.x * s.y) / GetTrkShotAspect(t));
}

double TrkAxs::GetTrkAspect(int32_t t, int32_t n) {
  const Point s = GetTrkSizeUV(t, n);
  return std::max(GetTrkShotAspect(t) * s.x / s.y, 1e-6);
}

void TrkAxs::SetTrkSize(int32_t t, int32_t n, double s) {
  if (Refused(t)) return;
  const double A = GetTrkShotAspect(t);
  const Point uv = GetTrkSizeUV(t, n);
  // The current shape is kept while the size changes. If either extent is zero there is no shape
  // to keep and 1.0 is used; the floors below keep the root divisible and the new extents above
  // zero.
  double a = (uv.x != 0 && uv.y != 0) ? A * uv.x / uv.y : 1.0;
  a = std::max(a, 1e-6);
  s = std::max(s, 1e-6);
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_SIZE).SetKey2(n, s * std::sqrt(a), s / std::sqrt(a) * A);
}

void TrkAxs::SetTrkAspect(int32_t t, int32_t n, double a) {
  if (Refused(t)) return;
  const double A = GetTrkShotAspect(t);
  const Point uv = GetTrkSizeUV(t, n);
  // The size is taken from the current extents before they are replaced, so only the shape
  // changes. With A = 2, extents (0.1, 0.2) and a new aspect of 4, the key becomes (0.2, 0.1),
  // whose size is still 0.1.
  const double s = std::sqrt(std::fabs(uv.x * uv.y) / A);
  a = std::max(a, 1e-6);
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_SIZE).SetKey2(n, std::sqrt(a) * s, s / std::sqrt(a) * A);
}

void TrkAxs::SetTrkSizeAspect(int32_t t, int32_t n, double s, double a) {
  if (Refused(t)) return;
  const double A = GetTrkShotAspect(t);
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_SIZE).SetKey2(n, std::sqrt(a) * s, s / std::sqrt(a) * A);
}

void TrkAxs::SetTrkSizeUV(int32_t t, int32_t n, const Point& uv) {
  if (Refused(t)) return;
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_SIZE).SetKey2(n, uv.x, uv.y);
}

void TrkAxs::DelTrkSizeKeys(int32_t t, int32_t n, int32_t flags) {
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_SIZE).DeleteKeys(n, flags, false);
}
int32_t TrkAxs::FindTrkSizeKey(int32_t t, int32_t n) { return FindGenKey(doc, t, TRACKER_SIZE, n); }

Point TrkAxs::GetTrkSearch(int32_t t, int32_t n) {
  double v[2];
  Channel2(t, TRACKER_XSRCH, n, v);
  return Point(v[0], v[1]);
}

Point TrkAxs::GetTrkSearchDefault(int32_t t) const {
  const GenKey k = TrackerRow(doc, t).SearchDefault();
  return Point(k.val[0], k.val[1]);
}

void TrkAxs::SetTrkSearch(int32_t t, int32_t n, const Point& s) {
  if (Refused(t)) return;
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_XSRCH).SetKey2(n, s.x, s.y);
}

void TrkAxs::SetTrkSearchDefault(int32_t t, const Point& s) {
  // The default is read first and changed in two values, so its frame and key type survive.
  GenKey k = TrackerRow(doc, t).SearchDefault();
  k.val[0] = s.x;
  k.val[1] = s.y;
  TrackerEdit(doc, t).SetSearchDefault(k);
}

void TrkAxs::DelTrkSearchKeys(int32_t t, int32_t n, int32_t flags) {
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_XSRCH).DeleteKeys(n, flags, false);
}
int32_t TrkAxs::FindTrkSearchKey(int32_t t, int32_t n) { return FindGenKey(doc, t, TRACKER_XSRCH, n); }

double TrkAxs::GetTrkWeight(int32_t t, int32_t n) { return Channel1(t, TRACKER_WEIGHT, n); }
void TrkAxs::SetTrkWeight(int32_t t, int32_t n, double w) {
  GenKeyCurve(&doc, 1, A_TRACKER, t, TRACKER_WEIGHT).SetKey1(n, w);
}
void TrkAxs::DelTrkWeightKeys(int32_t t, int32_t n, int32_t flags) {
  GenKeyCurve(&doc, 1, A_TRACKER, t, TRACKER_WEIGHT).DeleteKeys(n, flags, true);
}
int32_t TrkAxs::FindTrkWeightKey(int32_t t, int32_t n) { return FindGenKey(doc, t, TRACKER_WEIGHT, n); }

Point TrkAxs::GetTrkOffset(int32_t t, int32_t n) {
  double v[2];
  Channel2(t, TRACKER_OFFSET, n, v);
  return Point(v[0], v[1]);
}
void TrkAxs::SetTrkOffset(int32_t t, int32_t n, const Point& off) {
  if (Refused(t)) return;
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_OFFSET).SetKey2(n, off.x, off.y);
}
void TrkAxs::DelTrkOffsetKeys(int32_t t, int32_t n, int32_t flags) {
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_OFFSET).DeleteKeys(n, flags, false);
}
int32_t TrkAxs::FindTrkOffsetKey(int32_t t, int32_t n) { return FindGenKey(doc, t, TRACKER_OFFSET, n); }

Point TrkAxs::GetTrkCrosshair(int32_t arm, int32_t t, int32_t n) {
  double v[2];
  Channel2(t, TRACKER_XHAIR + arm, n, v);
  return Point(v[0], v[1]);
}
void TrkAxs::SetTrkCrosshair(int32_t arm, int32_t t, int32_t n, const Point& v) {
  GenKeyCurve(&doc, 2, A_TRACKER, t, TRACKER_XHAIR + arm).SetKey2(n, v.x, v.y);
}
bool TrkAxs::IsTrkCrosshairKeyed(int32_t arm, int32_t t, int32_t n) {
  return FindGenKey(doc, t, TRACKER_XHAIR + arm, n) >= 0;
}
bool TrkAxs::HasTrkCrosshair(int32_t arm, int32_t t) const {
  return TrackerRow(doc, t).ListCount(TRACKER_XHAIR + arm) > 0;
}

Vector TrkAxs::GetTrkIllum(int32_t t, int32_t n) {
  double c[3];
  // Each color component has its own channel. Negative results are raised to 0 on reading; the
  // stored keys are not changed.
  for (int32_t i = 0; i < 3; ++i) c[i] = std::max(0.0, Channel1(t, TRACKER_ILLUM + i, n));
  return Vector(c[0], c[1], c[2]);
}
void TrkAxs::SetTrkIllum(int32_t t, int32_t n, const Vector& rgb) {
  const double c[3] = {rgb.x, rgb.y, rgb.z};
  for (int32_t i = 0; i < 3; ++i) GenKeyCurve(&doc, 1, A_TRACKER, t, TRACKER_ILLUM + i).SetKey1(n, c[i]);
}
bool TrkAxs::IsTrkIlluminated(int32_t t) const {
  for (int32_t i = 0; i < 3; ++i)
    if (TrackerRow(doc, t).ListCount(TRACKER_ILLUM + i) > 0) return true;
  return false;
}

// ---------------------------------------------------------------- scalars

int32_t TrkAxs::GetTrkType(int32_t t) const { return Int(t, TRACKER_TYPE, 0); }
void TrkAxs::SetTrkType(int32_t t, int32_t type) {
  if (Refused(t)) return;
  TrackerEdit(doc, t).SetKind(static_cast<TrackerKind>(type));
}
bool TrkAxs::IsTrkBackward(int32_t t) const { return Int(t, TRACKER_BWD, 0) != 0; }
void TrkAxs::SetTrkBackwardFlag(int32_t t, bool value) {
  if (Refused(t)) return;
  TrackerEdit(doc, t).SetBackward(value);
}
void TrkAxs::SetTrkMix(int32_t t, int32_t frames) {
  if (Refused(t)) return;
  TrackerEdit(doc, t).SetMix(frames);
}
void TrkAxs::SetTrkCliffhanger(int32_t t, bool value) {
  if (Refused(t)) return;
  TrackerEdit(doc, t).SetCliffhanger(value);
}
void TrkAxs::SetTrkChannel(int32_t t, int32_t channel) {
  if (Refused(t)) return;
  TrackerEdit(doc, t).SetChannel(channel);
}
bool TrkAxs::IsTrkZWT(int32_t t) const { return Int(t, TRACKER_ISZWT, 0) != 0; }
int64_t TrkAxs::GetTrkRuid(int32_t t) const {
  return TrackerRow(doc, t).Ruid();
}
int32_t TrkAxs::FindTrkByRuid(int64_t ruid) const { return FindRowByRuid(doc, ruid, A_TRACKER, TRACKER_RUID); }
bool TrkAxs::IsTrkLocked(int32_t t) const { return Int(t, TRACKER_DONE, 0) != 0; }
bool TrkAxs::IsTrkShown(int32_t t) const { return Int(t, TRACKER_SHOWN, 1) != 0; }
void TrkAxs::SetTrkShown(int32_t t, bool value) { TrackerEdit(doc, t).SetShown(value); }

int32_t TrkAxs::GetTrkColor(int32_t t) const {
  // kTrkPrefColor means "follow the preferences". Then the zero-weighted flag decides first, and
  // after it the blip number: below 0 gives the ordinary color, otherwise the automatic one, so
  // ClearTrkBlip can also change how a tracker is drawn.
  const int32_t c = Int(t, altColors ? TRACKER_ALTCOLOR : TRACKER_COLOR, kTrkPrefColor);
  if (c != kTrkPrefColor) return c;
  if (IsTrkZWT(t)) return PrefColor(PREFCOLOR_ZWT_TRACKERS);
  if (Int(t, TRACKER_BLIP, -1) < 0) return PrefColor(PREFCOLOR_TRACKERS);
  return PrefColor(PREFCOLOR_AUTO_TRACKERS);
}

void TrkAxs::SetTrkColor(int32_t t, int32_t rgb) {
  if (altColors)
    TrackerEdit(doc, t).SetAltColor(rgb);
  else
    TrackerEdit(doc, t).SetColor(rgb);
}

void TrkAxs::ClearTrkBlip(int32_t t) {
  TrackerEdit(doc, t).SetBlip(-1);
  TrackerEdit(doc, t).SetBlipFrame(-1);
}

void TrkAxs::SetTrkAxisLock(int32_t t, int32_t bits) {
  const int32_t v = Int(t, TRACKER_AXLOCK, 0);
  // The low four bits are the axis locks, and the rest, including the 0x10 that SetTrkPegged uses,
  // must survive: 0x13 with bits = 0x4 becomes 0x14.
  TrackerEdit(doc, t).SetAxisLocks((v & ~0xF) | (bits & 0xF));
}

void TrkAxs::SetTrkPegged(int32_t t, bool on) {
  const int32_t v = Int(t, TRACKER_AXLOCK, 0);
  TrackerEdit(doc, t).SetAxisLocks(on ? (v | 0x10) : (v & ~0x10));
}

bool TrkAxs::IsTrkFar(int32_t t) const {
  // Once solved, the outcome counts; before that, the request does.
  return Int(t, TRACKER_ISSOLVED, 0) != 0 ? Int(t, TRACKER_GOTFAR, 0) != 0 : Int(t, TRACKER_WANTFAR, 0) != 0;
}

std::vector<int32_t> SelectedTrackers(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> out;
  const int32_t k = axs.NSelected();
  for (int32_t i = 0; i < k; ++i) out.push_back(axs.NthSelected(i));
  return out;
}

int32_t DefaultTrackerKind() {
  // The preference may hold a number that is not a kind offered for new trackers; anything but
  // these five falls back to matching, so CreateTrk can cast the result directly.
  switch (const int32_t kind = PrefInt(PREF_defaultTrackerType, TRK_TYPE_MATCH)) {
    case TRK_TYPE_MATCH:
    case TRK_TYPE_BLACK:
    case TRK_TYPE_WHITE:
    case TRK_TYPE_SYMMETRIC:
    case TRK_TYPE_NEURAL: return kind;
    default: return TRK_TYPE_MATCH;
  }
}

double TrkGainStops(SceneDoc& doc, int32_t t) {
  // Gain falls as stops rise: 1.0 is 0 stops, 0.5 is 1 stop, and SetTrkGainStops(1) stores 0.5
  // again. The floor keeps a zero or negative gain out of the logarithm and limits the answer to
  // just under 16 stops.
  return -std::log2(std::max(TrackerRow(doc, t).Gain(), 1.0 / 65535));
}
void SetTrkGainStops(SceneDoc& doc, int32_t t, double stops) {
  TrackerEdit(doc, t).SetGain(std::pow(2.0, -stops));
}
double TrkBrightness(SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).Brightness(); }
void SetTrkBrightness(SceneDoc& doc, int32_t t, double brightness) {
  TrackerEdit(doc, t).SetBrightness(brightness);
}

int32_t TrkNNModelInitial(SceneDoc& doc, const std::vector<std::string>& names, const char* prefModel) {
  std::string pick;
  bool found = false;
  // Trackers without a model name are passed over. With names {A, B}, a selection holding none and
  // B gives 1, while A and B together give -2 for "mixed". If no tracker names a model the
  // preference is looked up instead, and a name not in the list gives -1.
  for (int32_t t : SelectedTrackers(doc)) {
    const std::string s = TrackerRow(doc, t).NnModel();
    if (s.empty()) continue;
    if (!found) {
      pick = s, found = true;
    } else if (pick != s) {
      return -2;
    }
  }
  if (!found) pick = prefModel ? prefModel : "";
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == pick) return static_cast<int32_t>(i);
  return -1;
}

void TrkStoreNNModel(SceneDoc& doc, const std::vector<std::string>& names, int32_t result) {
  // Accepts what TrkNNModelInitial returns: -2 falls out here, so an untouched mixed selection
  // keeps its separate models, while -1 stores an empty name, which that function treats as no
  // choice.
  if (result < -1 || result >= static_cast<int32_t>(names.size())) return;
  const std::string name = result < 0 ? std::string() : names[static_cast<size_t>(result)];
  for (int32_t t : SelectedTrackers(doc)) TrackerEdit(doc, t).SetNnModel(name.c_str());
}

// Reads of one tracker's row after one walk to it, for passes over many
// trackers. Each read answers what the TrkAxs read of the same meaning
// answers (IsTrkShown, IsTrkLocked, GetTrkHist, IsTrkEnabled, GetTrkFrame,
// GetTrkSolvedWorld, ...) without walking the tree again; a datum or list
// element of a damaged length reads as the default instead of an internal
// error. Rarely used branches (offsets, per-frame solved paths, another
// object's pose) go to the access layer. A reader is valid while the scene
// is not changed and allocates nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "numeric/xform.h"
#include "scenedb/binkeys.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkrec.h"

class SceneDoc;
class TrkAxs;

// An object's placement at one frame and whether it is a camera, looked up
// once for a pass over its trackers (the pose GetTrkSolvedWorld uses).
struct TrkObjPose {
  int32_t obj = -1, frame = 0;
  bool camera = false;
  Transform pose;
  TrkObjPose() = default;
  TrkObjPose(const SceneDoc& doc, int32_t o, int32_t n);
};

class TrkRowRead : public TrackerInts<TrkRowRead> {
 public:
  TrkRowRead() = default;
  // Tracker t of the table found by SceneTableAt(db, A_TRACKER).
  TrkRowRead(const NodeTab* trackers, int32_t t) : TrkRowRead(RowOf(trackers, t), t) {}
  TrkRowRead(const SceneDb& db, int32_t t) : TrkRowRead(SceneTableAt(db, A_TRACKER), t) {}
  // The node RowOf answered for tracker t.
  TrkRowRead(const NodeHdr* row, int32_t t)
      : TrkRowRead(OfTable(row && row->Type() == DT_NOD ? static_cast<const NodeTab*>(row) : nullptr, t)) {}
  // A row already found to be a table (by Valid() of a reader of it), or null.
  static TrkRowRead OfTable(const NodeTab* row, int32_t t) {
    TrkRowRead r;
    r.row_ = row, r.t_ = t;
    if (row && row->Slots()) r.slots_ = row->Slots(), r.count_ = row->Count();
    return r;
  }
  const NodeTab* RowTable() const { return row_; }
  // The node in the table's slot t (null outside it).
  static const NodeHdr* RowOf(const NodeTab* trackers, int32_t t) {
    return trackers && t >= 0 && t < trackers->Count() ? trackers->Slots()[t] : nullptr;
  }

  // The row is a table (the row check of the path reads).
  bool Valid() const { return row_ != nullptr; }
  int32_t Tracker() const { return t_; }
  // The node of an attribute; null when missing.
  const NodeHdr* Attr(int32_t a) const { return a >= 0 && a < count_ ? slots_[a] : nullptr; }
  // As RowRead's reads: the default unless the type matches and the length is right.
  int32_t Int(int32_t a, int32_t dflt) const { return DatumValueOr<int32_t>(Attr(a), DT_INT, dflt); }


  // The record of frame n (GetTrkHist): the list's default past its end,
  // zeros where the path read fails.
  TrackerHist Hist(int32_t n) const;
  // The on/off key track of attribute attr at frame n in the tracker's
  // direction (BinKeys::ValueAt); off without a usable track.
  bool Switch(int32_t attr, int32_t n) const;
  bool Enabled(int32_t n) const { return Switch(TRACKER_ENA, n); }
  bool OffsetActive(int32_t n) const { return Switch(TRACKER_HASOFF, n); }
  // As GetTrkFrame.
  uint32_t Frame(TrkAxs& axs, int32_t n, Point& pos, double& fom, bool raw) const;
  // As GetTrkSolvedWorld at pose.frame; pose is the placement of the
  // tracker's object (another object's trackers take the access layer).
  bool SolvedWorld(TrkAxs& axs, const TrkObjPose& pose, Vector& out) const;

 private:
  // The row's slot block and its length, read once: the reads of a row
  // then reach an attribute's node in one load.
  const NodeTab* row_ = nullptr;
  NodeHdr* const* slots_ = nullptr;
  int32_t count_ = 0;
  int32_t t_ = -1;
};

// The state at frame n of the on/off key track keys[0..count) (sorted
// DT_ENAKEY keys, BinKeys::ValueAt): the last key at or before n, or in a
// backward track the first at or after it; off when there is none.
inline bool EnaKeysAt(const int32_t* keys, int32_t count, bool backward, int32_t n) {
  if (count <= 0) return false;
  if (count == 1) return EnaValue(keys[0]) && (backward ? EnaFrame(keys[0]) >= n : EnaFrame(keys[0]) <= n);
  if (backward) {
    int32_t lo = -1, hi = count;
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (EnaFrame(keys[mid]) >= n)
        hi = mid;
      else
        lo = mid;
    }
    return hi < count && EnaValue(keys[hi]);
  }
  int32_t lo = -1, hi = count;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (EnaFrame(keys[mid]) <= n)
      lo = mid;
    else
      hi = mid;
  }
  return lo >= 0 && EnaValue(keys[lo]);
}

// A frame's flags as the readers answer them: a locked tracker's as stored,
// another's with its on/off state at the frame.
inline uint32_t TrkFrameFlags(uint32_t stored, bool locked, bool enabled) {
  if (locked) return stored;
  if (enabled) return stored | TRK_ENABLED;
  return (stored & TRK_VALID) ? TRK_VALID_DISABLED : 0u;
}

// A pass over many trackers' rows in list order that starts each tracker's
// reads before it hands out its reader. It asks ahead for the lines the
// reads of a tracker load, in stages kStep trackers apart, each stage reading
// only lines the one before asked for and keeping what it read: the row node;
// the slots of the attributes read; their nodes; the values behind the lists
// (the frame's record, the offset keys and, for a tracker not locked, the
// enable keys). Each tracker's chain of misses then overlaps with those of
// the trackers ahead instead of waiting one miss after the other, and the
// shown flag, the locked flag and the frame read of the tracker last handed
// out come from what the stages kept. The readers answer as any other; what
// is read ahead never changes an answer.
class TrkRowPass {
 public:
  // ids[first..end): tracker rows of the table found by SceneTableAt(db,
  // A_TRACKER); an id outside the table gives a reader of no row. The reads
  // asked for are those of the shown flag and of frame `frame`, and with
  // `solved` those of the solved position.
  TrkRowPass(const NodeTab* trackers, const int32_t* ids, int32_t first, int32_t end, int32_t frame, bool solved)
      : trackers_(trackers), ids_(ids), next_(first), first_(first), end_(ids ? end : first), frame_(frame),
        solved_(solved) {
    // What the stages would have done for the first trackers had they
    // started kStages * kStep trackers earlier.
    for (int32_t at = first - kStages * kStep; at < first; ++at) Step(at);
  }
  // The reader of ids[first], then of each next id in turn; at most
  // end - first calls.
  TrkRowRead Next() {
    const int32_t i = next_++;
    Step(i);
    if (i >= end_) {
      last_ = &none_;
      return TrkRowRead();
    }
    last_ = &ring_[i & (kRing - 1)];
    return TrkRowRead::OfTable(last_->row, last_->t);
  }
  // As the reader last handed out answers Shown() and Locked().
  bool Shown() const { return last_->shown; }
  bool Locked() const { return last_->locked; }
  // As its Frame(axs, frame, pos, fom, false).
  uint32_t Frame(TrkAxs& axs, Point& pos, double& fom) const {
    const Ahead& e = *last_;
    TrackerHist h{};
    if (e.hist)
      std::memcpy(&h, e.hist, sizeof h);
    else if (e.histRow)
      h = TrkRowRead::OfTable(e.row, e.t).Hist(frame_);
    pos = Point(h.u, h.v);
    if ((h.flags & TRK_VALID) && EnaKeysAt(e.offKeys, e.offCount, e.backward, frame_)) pos = OffsetPos(axs, e.t, pos);
    fom = h.fom;
    // A locked tracker's enable keys were not kept: none is on.
    return TrkFrameFlags(h.flags, e.locked, EnaKeysAt(e.enaKeys, e.enaCount, e.backward, frame_));
  }

 private:
  static constexpr int32_t kStep = 8, kStages = 4, kRing = 64;
  static_assert(kRing > kStages * kStep && (kRing & (kRing - 1)) == 0);

  // The attributes the reads of the shown flag and of the frame load (the
  // enable keys and direction for a tracker not locked), and those of the
  // solved position.
  enum { kEna, kHist, kBwd, kDone, kShown, kHasOff, kAttrCount };
  static constexpr int32_t kAttrs[kAttrCount] = {TRACKER_ENA, TRACKER_HIST, TRACKER_BWD,
                                                 TRACKER_DONE, TRACKER_SHOWN, TRACKER_HASOFF};
  static constexpr int32_t kSolved[] = {TRACKER_OBJ, TRACKER_SOLVE, TRACKER_ISSOLVED, TRACKER_GOTFAR};

  // What the stages read of one tracker.
  struct Ahead {
    int32_t t = -1;
    const NodeHdr* found = nullptr;  // the row as RowOf answered it
    const NodeTab* row = nullptr;    // and as the table it is (null otherwise)
    const NodeHdr* node[kAttrCount] = {};
    // The frame's record (or the list's default); null: a zero record, or
    // with histRow the record read through the row.
    const void* hist = nullptr;
    const int32_t* offKeys = nullptr;
    const int32_t* enaKeys = nullptr;
    int32_t offCount = 0, enaCount = 0;
    bool histRow = false, shown = true, locked = false, backward = false;
  };

  // The stages due when the reads reach ids[i].
  void Step(int32_t i) {
    const int32_t a = i + kStages * kStep;
    if (a >= first_ && a < end_) AskRow(a);
    const int32_t b = i + 3 * kStep;
    if (b >= first_ && b < end_) AskSlots(b);
    const int32_t c = i + 2 * kStep;
    if (c >= first_ && c < end_) AskNodes(c);
    const int32_t d = i + kStep;
    if (d >= first_ && d < end_) AskValues(d);
  }
  static void Ask(const void* p) {
    if (p) __builtin_prefetch(p, 0, 3);
  }
  void AskRow(int32_t i) {
    Ahead& e = ring_[i & (kRing - 1)];
    e.t = ids_[i];
    e.found = TrkRowRead::RowOf(trackers_, e.t);
    Ask(e.found);
  }
  void AskSlots(int32_t i) {
    Ahead& e = ring_[i & (kRing - 1)];
    e.row = TrkRowRead(e.found, e.t).RowTable();
    const NodeTab* row = e.row;
    if (!row || !row->Slots()) return;
    NodeHdr* const* slots = row->Slots();
    const int32_t n = row->Count();
    for (const int32_t a : kAttrs)
      if (a < n) Ask(slots + a);
    if (solved_)
      for (const int32_t a : kSolved)
        if (a < n) Ask(slots + a);
  }
  static const NodeHdr* Node(const NodeTab* row, int32_t a) {
    return row && row->Slots() && a < row->Count() ? row->Slots()[a] : nullptr;
  }
  void AskNodes(int32_t i) {
    Ahead& e = ring_[i & (kRing - 1)];
    for (int32_t k = 0; k < kAttrCount; ++k) Ask(e.node[k] = Node(e.row, kAttrs[k]));
    if (solved_)
      for (const int32_t a : kSolved) Ask(Node(e.row, a));
  }
  // The keys of an on/off track (TrkRowRead::Switch's checks): none
  // unless the node is a list of 4-byte DT_ENAKEY keys.
  static int32_t Keys(const NodeHdr* n, const int32_t*& keys) {
    keys = nullptr;
    if (!n || n->Type() != DT_LIS) return 0;
    const ListHdr* l = static_cast<const ListHdr*>(n);
    if (l->Elem_Type() != DT_ENAKEY || l->Elem_Len() != 4 || l->Count() <= 0 || !l->Data()) return 0;
    keys = static_cast<const int32_t*>(l->Data());
    Ask(keys);
    return l->Count();
  }
  void AskValues(int32_t i);
  // pos with the tracker's offset at the frame added (the access layer's).
  Point OffsetPos(TrkAxs& axs, int32_t t, Point pos) const;

  const NodeTab* trackers_;
  const int32_t* ids_;
  int32_t next_, first_, end_, frame_;
  bool solved_;
  // What the stages read of ids[i], at i % kRing.
  Ahead ring_[kRing];
  // A tracker of no row, and the tracker last handed out.
  Ahead none_;
  const Ahead* last_ = &none_;
};

inline void TrkRowPass::AskValues(int32_t i) {
  Ahead& e = ring_[i & (kRing - 1)];
  e.shown = DatumValueOr<int32_t>(e.node[kShown], DT_INT, 1) != 0;
  e.locked = DatumValueOr<int32_t>(e.node[kDone], DT_INT, 0) != 0;
  e.backward = DatumValueOr<int32_t>(e.node[kBwd], DT_INT, 0) != 0;
  // The record of the frame as TrkRowRead::Hist finds it.
  e.hist = nullptr;
  e.histRow = false;
  if (const NodeHdr* a = e.node[kHist]) {
    const int32_t ty = a->Type();
    if (ty == DT_LIS) {
      const ListHdr* l = static_cast<const ListHdr*>(a);
      if (frame_ >= 0 && l->Elem_Type() == DT_TRKHIST && l->Elem_Len() == static_cast<int32_t>(sizeof(TrackerHist))) {
        e.hist = frame_ < l->Count() ? static_cast<const uint8_t*>(l->Data()) + static_cast<size_t>(frame_) * sizeof(TrackerHist)
                                     : l->Default();
        Ask(e.hist);
      }
    } else if (ty == DT_NOD) {
      e.histRow = true;
    }
  }
  e.offCount = Keys(e.node[kHasOff], e.offKeys);
  if (e.locked)
    e.enaCount = 0, e.enaKeys = nullptr;
  else
    e.enaCount = Keys(e.node[kEna], e.enaKeys);
  if (solved_) {
    const NodeHdr* solve = Node(e.row, TRACKER_SOLVE);
    if (solve && solve->Type() != DT_NOD && solve->Type() != DT_LIS) Ask(static_cast<const Datum*>(solve)->Bytes());
  }
}

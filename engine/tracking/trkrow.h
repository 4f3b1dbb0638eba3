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

#include "numeric/xform.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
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

class TrkRowRead {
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

  bool Shown() const { return Int(TRACKER_SHOWN, 1) != 0; }
  bool Locked() const { return Int(TRACKER_DONE, 0) != 0; }
  bool Backward() const { return Int(TRACKER_BWD, 0) != 0; }
  bool Selected() const { return Int(TRACKER_ISSEL, 0) != 0; }
  int32_t Obj() const { return Int(TRACKER_OBJ, -1); }
  int32_t SolvedState() const { return Int(TRACKER_ISSOLVED, 0); }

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

// A pass over many trackers' rows in list order that starts each tracker's
// reads before it hands out its reader: it asks for the row node some
// trackers ahead and checks that it is a table a few trackers later, so the
// reader's first loads (the row, then its slot block) do not wait on a chain
// of misses. (Asking ahead for the slots, nodes and values of the frame
// read, or reading the locked flag ahead, measured no faster.) The readers
// answer as any other; what is read ahead never changes an answer.
class TrkRowPass {
 public:
  // ids[first..end): tracker rows of the table found by SceneTableAt(db,
  // A_TRACKER); an id outside the table gives a reader of no row.
  TrkRowPass(const NodeTab* trackers, const int32_t* ids, int32_t first, int32_t end);
  // The reader of ids[first], then of each next id in turn; at most
  // end - first calls.
  TrkRowRead Next();

 private:
  static constexpr int32_t kRowAhead = 24, kCheckAhead = 20, kRing = 32;
  static_assert(kRing > kRowAhead && kRowAhead > kCheckAhead && kCheckAhead > 0);
  void AskRow(int32_t i);
  void CheckRow(int32_t i);
  const NodeTab* trackers_;
  const int32_t* ids_;
  int32_t next_, end_;
  // The row of ids[i] at i % kRing: as RowOf answered it, and once checked
  // the table it is (null otherwise).
  const NodeHdr* rows_[kRing];
};

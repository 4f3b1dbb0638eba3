/*
 * Converts row references while two scenes are merged, using one RuidConverter as the state shared
 * by all steps. RuidAttrTable builds the maps, then ConvertRefs collects the destination, collects
 * the source, and runs the final step. Between the last two steps the caller combines the tables
 * and fills each map's sorted list, because Finalise derives the final row indexes from it. Inside
 * a step, RefWalker follows the paths of RefSchema and rewrites indexes, while TreeRenamer
 * replaces identities wherever they are stored. Stored data is checked for type and length before
 * it is read, as a damaged scene may hold anything.
 */
#include "scene/ruined.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/crash.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/sceneundo.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

// A place missing here keeps its old index through a merge and then points at the wrong row, so a
// new attribute holding a row index needs an entry, and kRefSchemaCount must grow with it.
// Example: {A_SPLINE, {A_SHOT, -2, SHOT_SPLINES, -2}} reads as every element of the SHOT_SPLINES
// list of every shot row, each one an index into the spline table.
const RefPlace RefSchema[kRefSchemaCount] = {
    {A_OBJECT, {A_SCENE, SCENE_ACTOBJ, -1, -1}},
    {A_SPLINE, {A_SCENE, SCENE_SELSPLINE, -1, -1}},
    {A_MESH, {A_SCENE, SCENE_MEDIT, -1, -1}},
    {A_MESH, {A_SCENE, SCENE_SELMESH, -2, -1}},
    {A_SPLINE, {A_SHOT, -2, SHOT_SPLINES, -2}},
    {A_OBJECT, {A_TRACKER, -2, TRACKER_OBJ, -1}},
    {A_TRACKER, {A_TRACKER, -2, TRACKER_LINK, -1}},
    {A_OBJECT, {A_OBJECT, -2, OBJ_PARENT, -1}},
    {A_SHOT, {A_OBJECT, -2, OBJ_SHOT, -1}},
    {A_TRACKER, {A_OBJECT, -2, OBJ_TRACKERS, -2}},
    {A_OBJECT, {A_OBJECT, -2, OBJ_OTHER, -1}},
    {A_OBJECT, {A_MESH, -2, MESH_PARENT, -1}},
    {A_OBJECT, {A_MESH, -2, MESH_TXOBJ, -1}},
    {A_SHOT, {A_MESH, -2, MESH_TXTR_SHOT, -1}},
    {0, {A_MESH, -2, MESH_TRACKER_LINK, -2}},
    {0, {A_MESH, -2, MESH_TRILINK, -2}},
    {A_TRACKER, {A_LITE, -2, LITE_RAYSRC, -2}},
    {A_TRACKER, {A_LITE, -2, LITE_RAYDST, -2}},
    {0, {A_BLIP, -2, -2, -2}},  // every blip of every frame of every shot
    {A_OBJECT, {A_SPLINE, -2, SPLINE_OBJ, -1}},
    {A_SHOT, {A_SPLINE, -2, SPLINE_SHOT, -1}},
    {A_SHOT, {A_PREPSET, -2, PREPSET_SHOT, -1}},
    {A_OBJECT, {A_FLEX, -2, FLEX_OBJ, -1}},
    {A_FLEX, {A_CURVE, -2, CURVE_FLEX, -1}},
    {A_OBJECT, {A_CURVE, -2, CURVE_CAMERA, -1}},
};

namespace {

constexpr int32_t kVtxTrkLinkLen = 12;  // shot at 0, tracker at 8
constexpr int32_t kTripleLinkLen = 32;  // tracker at 0, shot at 4
constexpr int32_t kBlipLen = 32;        // identity at 0, object (int16) at 30

// What a path of up to four indexes (ended by -1) reaches, found without the
// database's checks: a damaged scene may hold anything anywhere.
struct Reach {
  int32_t type = DT_NUL;  // DT_NOD, DT_LIS, a list element's or a datum's type; DT_NUL: nothing
  int32_t len = 0;        // element or datum length
  int32_t count = 0;      // slots or elements of a table or list
};

// Walks down from the root one index at a time. A path that leaves a table's range, meets an empty
// slot or tries to go below a datum answers DT_NUL. A path ending on a node describes the node
// itself, with count set for a table or list; a path ending on a list element gives the element's
// type and length, with count left at 0.
Reach ReachPath(const SceneDb& db, const int32_t* p) {
  Reach r;
  const NodeHdr* nd = db.Root();
  int32_t i = 0;
  for (; i < 4 && p[i] != -1; ++i) {
    if (nd->Type() == DT_NOD) {
      const NodeTab* t = static_cast<const NodeTab*>(nd);
      if (p[i] < 0 || p[i] >= t->Count() || !t->Get(p[i])) return r;
      nd = t->Get(p[i]);
      continue;
    }
    if (nd->Type() != DT_LIS) return r;
    const ListHdr* l = static_cast<const ListHdr*>(nd);
    // An element: the path must end here.
    if (p[i] < 0 || p[i] >= l->Count() || (i + 1 < 4 && p[i + 1] != -1)) return r;
    r.type = l->Elem_Type();
    r.len = l->Elem_Len();
    return r;
  }
  r.type = nd->Type();
  if (r.type == DT_NOD) {
    r.count = static_cast<const NodeTab*>(nd)->Count();
  } else if (r.type == DT_LIS) {
    r.count = static_cast<const ListHdr*>(nd)->Count();
  } else {
    r.len = static_cast<const Datum*>(nd)->Elem_Len();
  }
  return r;
}

// One conversion pass over the places of RefSchema.
class RefWalker {
 public:
  RefWalker(RuidConverter& cv, SceneDb& db, int32_t mode) : cv(cv), db(db), mode(mode) {}

  // For each entry, last becomes the position of the final index in the path: {A_TRACKER, -2,
  // TRACKER_OBJ, -1} gives 2. Walk starts at level 1 because the table number at level 0 is always
  // fixed.
  void Run() {
    for (const RefPlace& e : RefSchema) {
      int32_t p[4] = {e.path[0], -1, -1, -1};
      int32_t last = 0;
      while (last < 3 && e.path[last + 1] != -1) ++last;
      Walk(e, p, 1, last);
    }
  }

  // Counts references beyond the collected rows and object numbers too large for a blip. A
  // reference whose row was collected but not kept by the merge also becomes -1 in the final step,
  // yet is not counted.
  int32_t dangling = 0;

 private:
  // Recursive: fixed indexes are copied into p, a -2 is expanded into a loop, and Convert runs
  // once the whole path is filled in. The second argument of Convert tells whether the last index
  // was expanded, which means the reference is an element that may be deleted instead of a fixed
  // attribute slot.
  void Walk(const RefPlace& e, int32_t* p, int32_t level, int32_t last) {
    if (level > last) {
      Convert(e, p, e.path[last] == -2);
      return;
    }
    if (e.path[level] != -2) {
      p[level] = e.path[level];
      Walk(e, p, level + 1, last);
      return;
    }
    // Every row or element at this level, last to first (so deleting is safe).
    int32_t prefix[4] = {p[0], p[1], p[2], p[3]};
    // The path is cut at this level so that ReachPath describes the container whose rows or
    // elements are about to be visited.
    for (int32_t i = level; i < 4; ++i) prefix[i] = -1;
    const Reach r = ReachPath(db, prefix);
    if (r.type != DT_NOD && r.type != DT_LIS) return;
    // The count is read once. Deleting element i moves only the elements after it, and those have
    // been visited already.
    for (int32_t i = r.count - 1; i >= 0; --i) {
      p[level] = i;
      // Deeper calls left their indexes in p; without this reset they would become part of the
      // next row's path.
      for (int32_t k = level + 1; k < 4; ++k) p[k] = -1;
      Walk(e, p, level + 1, last);
    }
  }

  // New value of a reference x to a row of table, or x when the table has no map.
  int32_t Map(int32_t x, int32_t table) {
    // Negative values mean no reference and pass through unchanged, as do references to a table
    // without a map. Otherwise, with 3 destination rows collected, source index 2 becomes position
    // 3 + 2 = 5 in the collecting step, and finals[5] replaces it in the final step.
    if (x < 0 || table <= 0 || table >= kRuidMapCount || !cv.maps[table]) return x;
    const Tab<int32_t>& to = mode == kRefsFinal ? cv.maps[table]->finals : cv.maps[table]->positions;
    if (x >= to.Count()) {
      ++dangling;
      return -1;
    }
    return to[x];
  }

  void Delete(const int32_t* p) { db.DeleteItems(1, p[0], p[1], p[2], p[3]); }

  // Rewrites the one value at p according to its stored type. Values of another type or an
  // unexpected length are left as they are.
  void Convert(const RefPlace& e, const int32_t* p, bool iterated) {
    const Reach r = ReachPath(db, p);
    const int32_t ty = r.type, len = r.len;
    const bool final = mode == kRefsFinal;
    switch (ty) {
      case DT_INT: {
        if (len != 4 || e.reftable <= 0 || !cv.maps[e.reftable]) return;
        int32_t x = 0;
        db.GetValue(DT_INT, &x, 4, p[0], p[1], p[2], p[3]);
        const int32_t y = Map(x, e.reftable);
        // In the final step an element without a target is dropped from its list, including one
        // that was already -1. A fixed slot such as OBJ_PARENT stores -1 instead. The collecting
        // step deletes nothing and leaves -1 in the list for the final step to remove.
        if (final && y == -1 && iterated) {
          Delete(p);
        } else if (y != x) {
          db.SetValue(DT_INT, &y, 4, p[0], p[1], p[2], p[3]);
        }
        return;
      }
      case DT_VTXTRKLINK:
      case DT_TRIPLELINK: {
        const bool vtx = ty == DT_VTXTRKLINK;
        // The exact length check also keeps the read within rec, which is sized for the longer of
        // the two records.
        if (len != (vtx ? kVtxTrkLinkLen : kTripleLinkLen)) return;
        unsigned char rec[kTripleLinkLen];
        db.GetValue(ty, rec, len, p[0], p[1], p[2], p[3]);
        const int32_t shotAt = vtx ? 0 : 4, trkAt = vtx ? 8 : 0;
        int32_t shot, trk;
        std::memcpy(&shot, rec + shotAt, 4);
        std::memcpy(&trk, rec + trkAt, 4);
        const int32_t nshot = Map(shot, A_SHOT), ntrk = Map(trk, A_TRACKER);
        // The record is a pair, so losing either the shot or the tracker drops the whole element.
        if (final && iterated && (nshot == -1 || ntrk == -1)) {
          Delete(p);
          return;
        }
        if (nshot == shot && ntrk == trk) return;
        // Only the two index fields are patched; the other bytes of the record go back as they
        // were read.
        std::memcpy(rec + shotAt, &nshot, 4);
        std::memcpy(rec + trkAt, &ntrk, 4);
        db.SetValue(ty, rec, len, p[0], p[1], p[2], p[3]);
        return;
      }
      case DT_BLIP: {
        if (len != kBlipLen) return;
        unsigned char rec[kBlipLen];
        db.GetValue(ty, rec, len, p[0], p[1], p[2], p[3]);
        int16_t obj;
        std::memcpy(&obj, rec + 30, 2);
        // A blip is never deleted here: when its object is gone, it stays in the frame with object
        // -1.
        int32_t y = Map(obj, A_OBJECT);
        // The object field is 16 bits wide, so a converted value of 32768 or more is stored as -1
        // rather than wrapping to some other number.
        if (y > std::numeric_limits<int16_t>::max()) {
          ++dangling;  // cannot be held by the record
          y = -1;
        }
        if (y == obj) return;
        const int16_t nobj = static_cast<int16_t>(y);
        std::memcpy(rec + 30, &nobj, 2);
        db.SetValue(ty, rec, len, p[0], p[1], p[2], p[3]);
        return;
      }
      default:
        return;  // nothing, or not a reference
    }
  }

  RuidConverter& cv;
  SceneDb& db;
  int32_t mode;
};

// The identity stored in row r's attribute, false when it has none.
bool RowRuid(const NodeTab* rows, int32_t r, int32_t attr, RUID& out) {
  const NodeHdr* rn = rows->Get(r);
  if (!rn || rn->Type() != DT_NOD) return false;
  const NodeTab* row = static_cast<const NodeTab*>(rn);
  if (attr >= row->Count()) return false;
  const NodeHdr* d = row->Get(attr);
  if (!d || d->Type() != DT_LONGID || static_cast<const Datum*>(d)->Elem_Len() != 8) return false;
  std::memcpy(&out, static_cast<const Datum*>(d)->Bytes(), 8);
  return true;
}

// Null when the table is absent or is not a table node; Collect then treats it as having no rows.
const NodeTab* Rows(const SceneDb& db, int32_t table) {
  const NodeTab* root = db.Root();
  if (table >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(table);
  return n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n) : nullptr;
}

// Identity replacement below a node.
class TreeRenamer {
 public:
  TreeRenamer(SceneDb& db, const RUID* oldIds, const RUID* newIds, int32_t n)
      : db(db), oldIds(oldIds), newIds(newIds), n(n) {}

  // The new identity for the eight bytes at p; false when not in the list.
  bool Lookup(const void* p, RUID& out) const {
    RUID v;
    std::memcpy(&v, p, 8);
    // With equal old identities the first entry wins, so every stored copy gets the same
    // replacement. Collect depends on this and gives the other rows their own identity afterwards.
    const RUID* it = std::lower_bound(oldIds, oldIds + n, v);
    if (it == oldIds + n || *it != v) return false;
    out = newIds[it - oldIds];
    return true;
  }

  static bool Holds(int32_t ty, int32_t len) {
    return (ty == DT_LONGID && len == 8) || (ty == DT_BLIP && len >= 8);
  }

  // Handles one slot of a table: a table or list below it is searched in turn, and a matching
  // datum is replaced whole through an undo record instead of being edited in place. Copying the
  // full length first keeps the bytes of a blip that follow its identity.
  void Slot(NodeTab* t, int32_t i) {
    NodeHdr* c = t->Get(i);
    if (!c) return;
    if (c->Type() == DT_NOD || c->Type() == DT_LIS) {
      Node(c);
      return;
    }
    Datum* d = static_cast<Datum*>(c);
    RUID v;
    if (!Holds(d->Type(), d->Elem_Len()) || !Lookup(d->Bytes(), v)) return;
    std::unique_ptr<char[]> b(new char[static_cast<size_t>(d->Elem_Len())]);
    std::memcpy(b.get(), d->Bytes(), static_cast<size_t>(d->Elem_Len()));
    std::memcpy(b.get(), &v, 8);
    db.PutUndo(new NTabChgUndo(t, i, new Datum(d->Type(), b.get(), d->Elem_Len())));
  }

  // The caller must have checked the list with Holds, because Lookup reads eight bytes without
  // looking at the element length.
  void Element(ListHdr* l, int32_t e) {
    RUID v;
    if (!Lookup(l->Elem(e), v)) return;
    std::unique_ptr<char[]> b(new char[static_cast<size_t>(l->Elem_Len())]);
    std::memcpy(b.get(), l->Elem(e), static_cast<size_t>(l->Elem_Len()));
    std::memcpy(b.get(), &v, 8);
    db.PutUndo(new ListChgUndo(l, e, b.get()));
  }

  void Node(NodeHdr* nd) {
    if (!nd) return;
    if (nd->Type() == DT_NOD) {
      NodeTab* t = static_cast<NodeTab*>(nd);
      for (int32_t i = 0; i < t->Count(); ++i) Slot(t, i);
    } else if (nd->Type() == DT_LIS) {
      ListHdr* l = static_cast<ListHdr*>(nd);
      if (!Holds(l->Elem_Type(), l->Elem_Len())) return;
      for (int32_t e = 0; e < l->Count(); ++e) Element(l, e);
    }
  }

 private:
  // The identity arrays are borrowed and must outlive this object.
  SceneDb& db;
  const RUID* oldIds;
  const RUID* newIds;
  int32_t n;
};

// Appends the rows of db to every map. For the source it also mints new identities and replaces
// the old ones throughout the tree. Being above all old identities also matters between tables:
// each table makes its own pass over the whole tree, and a fresh identity equal to an old one of a
// later table would be replaced a second time.
void Collect(RuidConverter& cv, SceneDb& db, int32_t mode) {
  if (mode == kRefsCollectSrc) {
    // New identities must lie above every identity of both scenes, whatever
    // clock made them, so that none is handed out twice.
    RUID top = MaxSceneRuid(db);
    for (const auto& m : cv.maps)
      if (m)
        for (int32_t i = 0; i < m->ruids.Count(); ++i) top = std::max(top, m->ruids[i]);
    RaiseLastRuid(top);
  }
  for (const auto& mp : cv.maps) {
    if (!mp) continue;
    RuidMap& m = *mp;
    const NodeTab* rows = Rows(db, m.table);
    const int32_t n = rows ? rows->Count() : 0;
    // Must be taken before appending. With 3 destination rows and 2 source rows, the source gets
    // base 3 and positions 3 and 4.
    m.base = m.ruids.Count();
    m.positions.SetCount(n);
    for (int32_t i = 0; i < n; ++i) {
      m.positions[i] = m.base + i;
      // A row without an identity is still appended, as 0, so that position stays equal to base +
      // row.
      RUID id = 0;
      RowRuid(rows, i, m.attr, id);
      m.ruids.Append(id);
    }
    if (mode != kRefsCollectSrc || n == 0) continue;

    // Renew the identities: every stored copy in the tree, row order.
    std::vector<std::pair<RUID, RUID>> ren(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      RUID fresh = NewRuid();
      ren[static_cast<size_t>(i)] = {m.ruids[m.base + i], fresh};
      // The map must hold the new identity, since Finalise looks it up among the identities the
      // merge kept.
      m.ruids[m.base + i] = fresh;
    }
    std::vector<std::pair<RUID, RUID>> byOld = ren;
    // The stable sort keeps row order among equal identities. If rows 0 and 2 both hold 7, every
    // stored 7 becomes row 0's new identity, and the loop below then gives row 2 its own.
    std::stable_sort(byOld.begin(), byOld.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RUID> oldIds(byOld.size()), newIds(byOld.size());
    for (size_t i = 0; i < byOld.size(); ++i) {
      oldIds[i] = byOld[i].first;
      newIds[i] = byOld[i].second;
    }
    const int32_t whole[] = {-1, -1, -1, -1, -1};
    ConvertRefsInTree(db, oldIds.data(), newIds.data(), n, whole);
    // Each row's own identity, also where a damaged scene left it missing or
    // shared with another row.
    for (int32_t i = 0; i < n; ++i) {
      RUID have = 0;
      const RUID want = ren[static_cast<size_t>(i)].second;
      if (RowRuid(Rows(db, m.table), i, m.attr, have) && have == want) continue;
      const int32_t row[4] = {m.table, i, -1, -1}, slot[4] = {m.table, i, m.attr, -1};
      const Reach at = ReachPath(db, slot);
      // Writes only into an empty slot or an existing eight-byte identity; a slot holding anything
      // else is left alone.
      if (ReachPath(db, row).type == DT_NOD && (at.type == DT_NUL || (at.type == DT_LONGID && at.len == 8)))
        db.SetValue(DT_LONGID, &want, 8, m.table, i, m.attr);
    }
  }
}

// Sorts the kept identities, drops duplicates, and takes each identity's place in that list as its
// final row. With sorted {10, 20, 40} and ruids {40, 15, 10}, finals becomes {2, -1, 0}. This is
// right only if the merged table has its rows in ascending identity order.
void Finalise(RuidConverter& cv) {
  for (const auto& mp : cv.maps) {
    if (!mp) continue;
    RuidMap& m = *mp;
    int64_t* s = m.sorted.Data();
    const int32_t ns = m.sorted.Count();
    std::sort(s, s + ns);
    m.sorted.SetCount(static_cast<int32_t>(std::unique(s, s + ns) - s));
    const int64_t* b = m.sorted.Data();
    const int64_t* e = b + m.sorted.Count();
    m.finals.SetCount(m.ruids.Count());
    for (int32_t p = 0; p < m.ruids.Count(); ++p) {
      const int64_t* it = std::lower_bound(b, e, m.ruids[p]);
      m.finals[p] = it != e && *it == m.ruids[p] ? static_cast<int32_t>(it - b) : -1;
    }
  }
}

}  // namespace

// Replaces maps left from an earlier merge, so nothing collected before survives. A table for
// which RuidAttribute answers a negative number gets no map, and Map leaves references to it
// unchanged.
void RuidAttrTable(RuidConverter& cv) {
  for (int32_t t = 0; t < kRuidMapCount; ++t) {
    const int32_t attr = RuidAttribute(t);
    if (attr < 0) {
      cv.maps[t].reset();
      continue;
    }
    cv.maps[t] = std::make_unique<RuidMap>();
    cv.maps[t]->table = t;
    cv.maps[t]->attr = attr;
  }
}

int32_t ConvertRefs(RuidConverter& cv, SceneDb& db, int32_t mode) {
  switch (mode) {
    // Converts nothing: when the destination is collected first its base is 0, so its row indexes
    // already equal their positions.
    case kRefsCollectDest:
      Collect(cv, db, mode);
      return 0;
    case kRefsCollectSrc: {
      Collect(cv, db, mode);
      RefWalker w(cv, db, mode);
      w.Run();
      return w.dangling;
    }
    // Finalise has to come before the walk, because Map reads finals in this mode.
    case kRefsFinal: {
      Finalise(cv);
      RefWalker w(cv, db, mode);
      w.Run();
      return w.dangling;
    }
    default:
      ZV_ASSERT_TEXT(false, "0");
      return 0;
  }
}

// The walk stops at the parent of the last index, since a datum is replaced through the table slot
// or list element that holds it. A path that leads nowhere changes nothing.
void ConvertRefsInTree(SceneDb& db, const RUID* oldIds, const RUID* newIds, int32_t n, const int32_t* path) {
  if (n <= 0) return;
  TreeRenamer r(db, oldIds, newIds, n);
  int32_t len = 0;
  while (len < 5 && path[len] != -1) ++len;
  if (len == 0) {
    r.Node(db.Root());
    return;
  }
  // Down to the parent of the last index, through tables only.
  NodeHdr* nd = db.Root();
  for (int32_t i = 0; i < len - 1; ++i) {
    if (nd->Type() != DT_NOD) return;
    NodeTab* t = static_cast<NodeTab*>(nd);
    if (path[i] < 0 || path[i] >= t->Count() || !t->Get(path[i])) return;
    nd = t->Get(path[i]);
  }
  const int32_t last = path[len - 1];
  if (nd->Type() == DT_NOD) {
    NodeTab* t = static_cast<NodeTab*>(nd);
    if (last >= 0 && last < t->Count()) r.Slot(t, last);
  } else if (nd->Type() == DT_LIS) {
    ListHdr* l = static_cast<ListHdr*>(nd);
    if (last >= 0 && last < l->Count() && TreeRenamer::Holds(l->Elem_Type(), l->Elem_Len())) r.Element(l, last);
  }
}

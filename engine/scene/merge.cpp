/*
 * Appends the rows of a source scene behind those of a destination and makes the result
 * consistent. The source is checked and prepared first, then references are collected from both
 * scenes while their row numbers are still their own. Only then are tables copied, names made
 * unique and rows sorted by identity; the final reference pass runs once these rows have stopped
 * moving. Row counts taken before the copy tie the steps together: they give the insert position,
 * the first row to rename and the alignment of parallel tables. Phase handling goes through a
 * replaceable hook object.
 */
#include "scene/merge.h"

#include <string>
#include <unordered_set>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scene/keysel.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scene/ruined.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "foundation/hookslot.h"
#include "scenedb/typedrows.h"

namespace {

MergeHooks gHeadless;
// Starts at the headless object, so MergeScene can call through it before any hooks are installed.
MergeHooks* gHooks = &gHeadless;



int32_t SceneInt(const SceneDb& db, int32_t attr, int32_t dflt) {
  return DatumValueOr<int32_t>(SafeNodeAt(db, A_SCENE, attr), DT_INT, dflt);
}

// Folds ASCII letters only: CAM and cam compare equal, while bytes outside A to Z stay as they are
// and keep names apart.
std::string Folded(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A slot that holds no text gives an empty name, which MakeNameUnique neither renames nor
// remembers.
void RowName(const SceneDb& db, int32_t table, int32_t row, int32_t attr, Str& out) {
  out.Clear();
  if (db.GetSafeType(table, row, attr) == DT_STR) db.GetString(out, table, row, attr);
}

// Appends the source's rows of a table behind the destination's.
void AppendRows(SceneDb& dst, const SceneDb& src, int32_t table, int32_t at) {
  const int32_t n = TableRows(src, table);
  // Returns before MakeNode, so a table without rows in the source is not created in the
  // destination.
  if (!n) return;
  if (dst.GetSafeType(table) != DT_NOD) dst.MakeNode(table);
  dst.CopyNodesFrom(n, src, table, at, -1, table, 0, -1);
}

bool Refuse(Str* why, const char* text) {
  if (why) why->Assign(text);
  return false;
}

}  // namespace

void MergeHooks::UnsolvePhase(SceneDoc& src, int32_t phase) {
  const NodeHdr* n = SafeNodeAt(src, A_PHASE, phase, PHASE_SOLVED);
  if (DatumValueOr<int32_t>(n, DT_INT, 0) != 0) src.SetInt(0, A_PHASE, phase, PHASE_SOLVED);
}

MergeHooks* SetMergeHooks(MergeHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}

MergeHooks& CurrentMergeHooks() { return *gHooks; }

// Works like a carry by hand: trailing nines turn to zeros from the right, then the digit before
// them is raised. Where no digit is left to raise, a 1 is inserted in front of the zeros: Cam99
// becomes Cam00, the walk stops at m, and the result is Cam100. An empty name becomes 1.
void IncrementNameNumber(Str& name) {
  int32_t i = name.Len() - 1;
  while (i >= 0 && name.CharAt(i) == '9') {
    name.SetCharAt(i, '0');
    --i;
  }
  if (i >= 0 && name.CharAt(i) >= '0' && name.CharAt(i) <= '8') {
    name.SetCharAt(i, static_cast<char>(name.CharAt(i) + 1));
    return;
  }
  Str out;
  out.AssignMid(name, 0, i + 1);
  out.AppendChar('1');
  Str rest;
  rest.AssignMid(name, i + 1, name.Len() - i - 1);
  out.AppendStr(rest);
  name = out;
}

// Rows before first are only remembered, not renamed. Each row's final name enters the set, so
// later rows are compared with the new name: after Cam1, a row cam1 becomes cam2, and a following
// Cam2 then becomes Cam3.
void MakeNameUnique(SceneDb& db, int32_t table, int32_t first, int32_t attr) {
  const int32_t n = TableRows(db, table);
  std::unordered_set<std::string> earlier;
  Str name;
  for (int32_t r = 0; r < n; ++r) {
    RowName(db, table, r, attr, name);
    if (r >= first && name.Len() > 0) {
      bool changed = false;
      while (earlier.count(Folded(name.Text()))) {
        IncrementNameNumber(name);
        changed = true;
      }
      // Only changed names are written, so rows that keep theirs add no change to the
      // destination's record.
      if (changed) db.SetString(name.Text(), table, r, attr);
    }
    if (name.Len() > 0) earlier.insert(Folded(name.Text()));
  }
}

int32_t SortRowsByRuid(SceneDb& db, int32_t table, int32_t attr, int32_t parallel) {
  const int32_t n = TableRows(db, table);
  if (parallel >= 0) {
    ZV_ASSERT_TEXT(TableRows(db, parallel) == n, "GetCount(a0) == GetCount(a0s)");
    // Swaps use the same row number in both tables, so a parallel table of another length is left
    // out.
    if (TableRows(db, parallel) != n) parallel = -1;
  }
  if (n < 2) return 0;
  std::vector<int64_t> ids(static_cast<size_t>(n));
  // Identities are read once and swapped along with the rows. A row without one counts as 0.
  for (int32_t i = 0; i < n; ++i)
    ids[static_cast<size_t>(i)] = DatumValueOr<int64_t>(SafeNodeAt(db, table, i, attr), DT_LONGID, 0);
  int32_t swaps = 0;
  // Adjacent swaps repeat until a pass makes none. Identities 5, 3, 4 become 3, 5, 4 and then 3,
  // 4, 5 in the first pass, the second finds nothing to do, and the answer is 2. Equal identities
  // keep their order.
  for (bool again = true; again;) {
    again = false;
    for (int32_t i = 0; i + 1 < n; ++i) {
      if (ids[static_cast<size_t>(i) + 1] >= ids[static_cast<size_t>(i)]) continue;
      std::swap(ids[static_cast<size_t>(i)], ids[static_cast<size_t>(i) + 1]);
      db.SwapItems(table, i);
      if (parallel >= 0) db.SwapItems(parallel, i);
      ++swaps;
      again = true;
    }
  }
  return swaps;
}

// Definitions lie in pairs, the name at an even position and its content right behind it, so pos
// must be even and the search steps by two.
void MergeUserAttrs(SceneDb& dst, const SceneDb& src, int32_t kind, int32_t pos) {
  Str name;
  if (src.GetSafeType(A_SCENE, SCENE_UATTR, kind, pos) == DT_STR) src.GetString(name, A_SCENE, SCENE_UATTR, kind, pos);
  if (dst.GetSafeType(A_SCENE, SCENE_UATTR) != DT_NOD) dst.MakeNode(A_SCENE, SCENE_UATTR);
  if (dst.GetSafeType(A_SCENE, SCENE_UATTR, kind) != DT_NOD) dst.MakeNode(A_SCENE, SCENE_UATTR, kind);
  const int32_t n = dst.GetCount(A_SCENE, SCENE_UATTR, kind);
  Str other;
  for (int32_t j = 0; j < n; j += 2) {
    other.Clear();
    if (dst.GetSafeType(A_SCENE, SCENE_UATTR, kind, j) == DT_STR) dst.GetString(other, A_SCENE, SCENE_UATTR, kind, j);
    if (other.Compare(name) == 0) return;
  }
  // With two definitions present n is 4, and the new pair takes positions 4 and 5.
  dst.SetString(name.Text(), A_SCENE, SCENE_UATTR, kind, n);
  dst.CopyNodesFrom(1, src, A_SCENE, SCENE_UATTR, kind, n + 1, -1, A_SCENE, SCENE_UATTR, kind, pos + 1, -1);
}

bool CanMergeScene(const SceneDb& src, Str* why) {
  if (src.Root()->Count() == 0 || src.GetSafeType(A_SCENE) != DT_NOD)
    return Refuse(why, "The scene to merge holds no scene settings");
  // Row k of one table belongs to row k of the other, and MergeScene copies both to the same start
  // row; unequal counts would leave rows without a partner.
  if (TableRows(src, A_BLIP) != TableRows(src, A_SHOT))
    return Refuse(why, "The scene to merge does not hold one blip store per shot");
  if (TableRows(src, A_SPLINK) != TableRows(src, A_SPLINE))
    return Refuse(why, "The scene to merge does not hold one link row per roto spline");
  if (TableRows(src, A_CURVEAUX) != TableRows(src, A_CURVE))
    return Refuse(why, "The scene to merge does not hold one point table per curve");
  return true;
}

int32_t MergeScene(SceneDoc& dst, SceneDoc& src, bool uniqueTrackerNames, Str* why) {
  if (!CanMergeScene(src, why)) return 0;
  if (why) why->Clear();
  RuidConverter cv;
  RuidAttrTable(cv);
  // Raised only after the refusal above and lowered before the return at the end, so the count
  // stays balanced.
  ++src.suppress;
  // New identities for the source must lie above every identity it holds.
  RaiseLastRuid(MaxSceneRuid(src));

  // The source takes on the destination's direction before its rows are copied, since the merged
  // scene keeps one such setting.
  const int32_t dbwd = SceneInt(dst, SCENE_GEOHBWD, 0);
  if (SceneInt(src, SCENE_GEOHBWD, 0) != dbwd) SetGeoHDirection(src, dbwd != 0);
  for (int32_t p = 0; p < TableRows(src, A_PHASE); ++p) gHooks->UnsolvePhase(src, p);

  ConvertRefs(cv, dst, kRefsCollectDest);
  ConvertRefs(cv, src, kRefsCollectSrc);
  // Both passes must have filled ruids by now; sorted starts as a plain copy, with no ordering
  // done here.
  for (auto& m : cv.maps) {
    if (!m) continue;
    m->sorted.SetCount(m->ruids.Count());
    for (int32_t i = 0; i < m->ruids.Count(); ++i) m->sorted[i] = m->ruids[i];
  }

  int32_t old[A_NUM_TABLES];
  // With 3 shots here and 2 in the source, the old count is 3 and the copies land in rows 3 and 4.
  // Appending changes the live counts, so these are taken before the first copy.
  for (int32_t t = 1; t < A_NUM_TABLES; ++t) old[t] = TableRows(dst, t);

  AppendRows(dst, src, A_SHOT, old[A_SHOT]);
  AppendRows(dst, src, A_TRACKER, old[A_TRACKER]);
  dst.SetInt(SceneInt(dst, SCENE_NEXT_TRACKER, 0) + SceneInt(src, SCENE_NEXT_TRACKER, 0), A_SCENE,
             SCENE_NEXT_TRACKER);
  if (uniqueTrackerNames) MakeNameUnique(dst, A_TRACKER, old[A_TRACKER], TRACKER_NAME);
  // Attribute 0 serves as the name in these four tables. Their names are made unique whatever
  // uniqueTrackerNames says.
  for (int32_t t : {A_OBJECT, A_MESH, A_EXTRA, A_LITE}) {
    AppendRows(dst, src, t, old[t]);
    MakeNameUnique(dst, t, old[t], 0);
  }
  // Placed by the old shot count, so that the copied blip stores line up with the copied shots.
  AppendRows(dst, src, A_BLIP, old[A_SHOT]);
  AppendRows(dst, src, A_SPLINE, old[A_SPLINE]);
  AppendRows(dst, src, A_SPLINK, old[A_SPLINE]);
  AppendRows(dst, src, A_PREPSET, old[A_PREPSET]);
  AppendRows(dst, src, A_FLEX, old[A_FLEX]);
  MakeNameUnique(dst, A_FLEX, old[A_FLEX], FLEX_NAME);
  AppendRows(dst, src, A_CURVE, old[A_CURVE]);
  AppendRows(dst, src, A_CURVEAUX, old[A_CURVE]);
  MakeNameUnique(dst, A_CURVE, old[A_CURVE], CURVE_NAME);
  AppendRows(dst, src, A_PHASE, old[A_PHASE]);
  MakeNameUnique(dst, A_PHASE, old[A_PHASE], PHASE_NAME);
  AppendRows(dst, src, A_NOTE, old[A_NOTE]);
  if (TableRows(dst, A_NOTE) > old[A_NOTE]) {
    // Copied notes are renumbered from the destination's counter: with it at 7, two new notes
    // become 7 and 8 and the counter ends at 9.
    int32_t next = SceneInt(dst, SCENE_NEXTNOTE, 0);
    for (int32_t r = old[A_NOTE]; r < TableRows(dst, A_NOTE); ++r) dst.SetInt(next++, A_NOTE, r, NOTE_NUMBER);
    dst.SetInt(next, A_SCENE, SCENE_NEXTNOTE);
  }

  SortRowsByRuid(dst, A_SHOT, RuidAttribute(A_SHOT), -1);
  SortRowsByRuid(dst, A_TRACKER, RuidAttribute(A_TRACKER), -1);
  SortRowsByRuid(dst, A_OBJECT, RuidAttribute(A_OBJECT), -1);
  SortRowsByRuid(dst, A_MESH, RuidAttribute(A_MESH), -1);
  SortRowsByRuid(dst, A_EXTRA, RuidAttribute(A_EXTRA), -1);
  SortRowsByRuid(dst, A_LITE, RuidAttribute(A_LITE), -1);
  // The link rows are swapped in step with their splines, as the point tables are with their
  // curves below.
  SortRowsByRuid(dst, A_SPLINE, RuidAttribute(A_SPLINE), A_SPLINK);
  SortRowsByRuid(dst, A_PREPSET, RuidAttribute(A_PREPSET), -1);
  SortRowsByRuid(dst, A_FLEX, RuidAttribute(A_FLEX), -1);
  SortRowsByRuid(dst, A_CURVE, RuidAttribute(A_CURVE), A_CURVEAUX);
  SortRowsByRuid(dst, A_PHASE, RuidAttribute(A_PHASE), -1);
  SortRowsByRuid(dst, A_NOTE, RuidAttribute(A_NOTE), -1);

  // Has to follow the sorts, because swapping rows changes the row numbers that references must
  // end up with.
  ConvertRefs(cv, dst, kRefsFinal);

  if (src.GetSafeType(A_SCENE, SCENE_UATTR) == DT_NOD) {
    for (int32_t k = 0; k < src.GetCount(A_SCENE, SCENE_UATTR); ++k) {
      if (src.GetSafeType(A_SCENE, SCENE_UATTR, k) != DT_NOD) continue;
      for (int32_t j = 0; j < src.GetCount(A_SCENE, SCENE_UATTR, k); j += 2) MergeUserAttrs(dst, src, k, j);
    }
  }
  ClearKeySelection(dst);
  --src.suppress;
  return 1;
}

int32_t MergeSceneFile(SceneDoc& dst, const char* path, bool uniqueTrackerNames, Str* why) {
  // The scratch document lives only for this call and is filled before dst is touched, so a failed
  // read leaves dst unchanged.
  SceneDoc src;
  if (!ReadScene(src, path)) {
    if (why) why->Assign(SceneIoReadErrorText());
    return 0;
  }
  return MergeScene(dst, src, uniqueTrackerNames, why);
}

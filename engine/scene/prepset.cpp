/*
 * Keeps named copies of a shot's preprocessing attributes in A_PREPSET rows, under the same
 * attribute numbers as in the shot, so settings travel either way as plain node copies.
 * CopyShotPreprocessing fills a row from the shot, and ApplyPrepSet writes back the groups that
 * the row's PREPSET_AFFECTS bits choose. Being active is only a flag: SetActivePrepSet copies no
 * settings, so a caller that wants them in the shot calls ApplyPrepSet too. Import applies active
 * rows again after replacing them, while export refreshes active rows from the shot first.
 */
#include "scene/prepset.h"

#include <cstring>
#include <vector>

#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/upgrade.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// Both ends are included: Range(v, 45, 57) adds 13 numbers.
void Range(std::vector<int32_t>& v, int32_t a, int32_t b) {
  for (int32_t i = a; i <= b; ++i) v.push_back(i);
}

// This list is the union of the lists in Groups() and must stay so: an attribute only here would
// be stored in rows but not applied, and one only in a group would not be captured from the shot.
const std::vector<int32_t>& CopiedAttributes() {
  static const std::vector<int32_t> list = [] {
    std::vector<int32_t> v;
    Range(v, 18, 32);
    Range(v, 45, 57);
    for (int32_t a : {65, 66, 82, 70, 71, 72, 75, 76, 113, 114, 117, 118, 119, 120, 124, 125, 141, 142}) v.push_back(a);
    for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) v.push_back(SHOT_CURVE0 + c), v.push_back(SHOT_CORNER0 + c);
    Range(v, SHOT_ADVPARM0, SHOT_ADVPARM_LAST);
    return v;
  }();
  return list;
}

struct Group {
  int32_t bit;
  std::vector<int32_t> attrs;
};

const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = [] {
    std::vector<Group> g;
    g.push_back({kPrepResolution, {18, 26, 27, 82, 118, 66}});
    Group color{kPrepColor, {19, 20, 21, 75, 76, 141, 142}};
    for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) color.attrs.push_back(SHOT_CURVE0 + c), color.attrs.push_back(SHOT_CORNER0 + c);
    g.push_back(color);
    Group lens{kPrepLens, {71, 23, 70, 119, 124, 125, 24, 25, 120}};
    Range(lens.attrs, 29, 32);
    Range(lens.attrs, SHOT_ADVPARM0, SHOT_ADVPARM_LAST);
    g.push_back(lens);
    g.push_back({kPrepRoi, {22, 72}});
    Group stab{kPrepStabilize, {}};
    Range(stab.attrs, 45, 57);
    g.push_back(stab);
    g.push_back({kPrepBlur, {28, 65, 113, 114, 117}});
    return g;
  }();
  return groups;
}

bool HasNode(const SceneDb& db, int32_t table, int32_t row, int32_t attr) {
  return attr < db.GetSafeCount(table, row) && db.GetSafeType(table, row, attr) != DT_NUL;
}

bool IsRow(const SceneDb& db, int32_t row) { return RowExists(db, A_PREPSET, row); }

bool NameIs(const SceneDb& db, int32_t row, const char* name) {
  if (db.GetSafeType(A_PREPSET, row, PREPSET_NAME) != DT_STR) return false;
  Str s;
  db.GetString(s, A_PREPSET, row, PREPSET_NAME);
  return std::strcmp(s.Text(), name) == 0;
}

}  // namespace

int32_t AddPrepSet(SceneDoc& doc, int32_t shot, const char* name) {
  const int32_t n = TableRows(doc, A_PREPSET);
  doc.MakeNode(A_PREPSET, n);
  doc.SetLongId(NewRuid(), A_PREPSET, n, PREPSET_RUID);
  doc.SetInt(shot, A_PREPSET, n, PREPSET_SHOT);
  doc.SetString(name, A_PREPSET, n, PREPSET_NAME);
  doc.SetInt(0, A_PREPSET, n, PREPSET_ACTIVE);
  // -1 has all bits set, so each group passes the test in ApplyPrepSet.
  doc.SetInt(-1, A_PREPSET, n, PREPSET_AFFECTS);
  doc.SetInt(kPrepKindScene, A_PREPSET, n, PREPSET_KIND);
  doc.SetString("", A_PREPSET, n, PREPSET_DESC);
  doc.SetInt(0, A_PREPSET, n, PREPSET_PICKED);
  return n;
}

void DeletePrepSet(SceneDoc& doc, int32_t row) { doc.DeleteItems(1, A_PREPSET, row); }

// Attributes the shot does not hold are passed over, so whatever the row already had there stays.
void CopyShotPreprocessing(SceneDoc& doc, int32_t shot, int32_t row) {
  for (int32_t a : CopiedAttributes())
    if (HasNode(doc, A_SHOT, shot, a)) doc.CopyNodesFrom(1, doc, A_PREPSET, row, a, -1, A_SHOT, shot, a, -1);
}

void ApplyPrepSet(SceneDoc& doc, int32_t shot, int32_t row) {
  // A row without this value reads as -1 and applies each group; 0x0A would apply color and lens
  // only.
  const int32_t affects = RowRead(doc, A_PREPSET, row).Int(PREPSET_AFFECTS, -1);
  const int32_t n = doc.GetCount(A_PREPSET, row);
  for (const Group& g : Groups()) {
    if (!(affects & g.bit)) continue;
    // A row with fewer than 57 slots skips this group as a whole, even if it holds some of
    // attributes 45 to 55.
    if (g.bit == kPrepStabilize && n < 57) continue;
    for (int32_t a : g.attrs) {
      if (!HasNode(doc, A_PREPSET, row, a)) continue;
      // A value of another type than the shot's (a damaged or foreign file) stays out of the shot.
      const int32_t want = doc.GetSafeType(A_SHOT, shot, a);
      if (want != DT_NUL && want != doc.GetSafeType(A_PREPSET, row, a)) continue;
      doc.CopyNodesFrom(1, doc, A_SHOT, shot, a, -1, A_PREPSET, row, a, -1);
    }
  }
}

// If several rows are active, the lowest wins; SetActivePrepSet clears them all before it sets
// one.
int32_t FindActivePrepSet(const SceneDoc& doc, int32_t shot) {
  const int32_t n = TableRows(doc, A_PREPSET);
  for (int32_t i = 0; i < n; ++i) {
    const RowRead set(doc, A_PREPSET, i);
    if (IsRow(doc, i) && set.Int(PREPSET_SHOT, -1) == shot && set.Int(PREPSET_ACTIVE, 0) != 0) return i;
  }
  return -1;
}

void SetActivePrepSet(SceneDoc& doc, int32_t shot, int32_t row) {
  const int32_t n = TableRows(doc, A_PREPSET);
  for (int32_t i = 0; i < n; ++i) {
    const RowRead set(doc, A_PREPSET, i);
    if (IsRow(doc, i) && set.Int(PREPSET_SHOT, -1) == shot && set.Int(PREPSET_ACTIVE, 0) != 0)
      doc.SetInt(0, A_PREPSET, i, PREPSET_ACTIVE);
  }
  if (row >= 0) doc.SetInt(1, A_PREPSET, row, PREPSET_ACTIVE);
}

void ClearPrepSetSelection(SceneDoc& doc, int32_t shot) {
  const int32_t n = TableRows(doc, A_PREPSET);
  for (int32_t i = 0; i < n; ++i)
    if (IsRow(doc, i) && RowRead(doc, A_PREPSET, i).Int(PREPSET_SHOT, -1) == shot)
      doc.SetInt(0, A_PREPSET, i, PREPSET_PICKED);
}

int32_t FindPrepSetByName(const SceneDoc& doc, int32_t shot, const char* name, int32_t skip) {
  const int32_t n = TableRows(doc, A_PREPSET);
  for (int32_t i = 0; i < n; ++i) {
    if (i == skip || !IsRow(doc, i)) continue;
    if (shot >= 0 && RowRead(doc, A_PREPSET, i).Int(PREPSET_SHOT, -1) != shot) continue;
    if (NameIs(doc, i, name)) return i;
  }
  return -1;
}

int32_t ImportPrepSets(SceneDoc& doc, int32_t shot, int32_t kind, const char* path) {
  SceneDb file;
  file.suppress = 1;
  // The picks are cleared before the file is read, so they are gone even when the answer is -1.
  if (shot >= 0) ClearPrepSetSelection(doc, shot);
  if (!path || !ReadScene(file, path)) return -1;
  const int32_t vn = VersionNumber(SceneFileVersion(file));
  // Matching stops at the row count from before the import, so rows appended by this file are not
  // matched again: with 4 rows here and two new ones of the same name in the file, both are
  // appended, as rows 4 and 5.
  const int32_t b = TableRows(doc, A_PREPSET);
  const int32_t c = TableRows(file, A_PREPSET);
  for (int32_t d = 0; d < c; ++d) {
    if (!IsRow(file, d)) continue;
    Str name;
    if (file.GetSafeType(A_PREPSET, d, PREPSET_NAME) == DT_STR) file.GetString(name, A_PREPSET, d, PREPSET_NAME);
    bool matched = false;
    // The loop goes on after a match, because with shot -1 the same name may occur in several
    // shots.
    for (int32_t i = 0; i < b; ++i) {
      if (!IsRow(doc, i) || !NameIs(doc, i, name.Text())) continue;
      const int32_t rowShot = RowRead(doc, A_PREPSET, i).Int(PREPSET_SHOT, -1);
      if (shot >= 0 && rowShot != shot) continue;
      matched = true;
      const int32_t active = RowRead(doc, A_PREPSET, i).Int(PREPSET_ACTIVE, 0);
      const int64_t ruid = doc.GetLongId(A_PREPSET, i, PREPSET_RUID);
      // This replaces the whole row, so its shot, active flag and RUID are read beforehand and put
      // back afterwards. The upgrade gets the file's version because the copied data is still in
      // that version's form.
      doc.CopyNodesFrom(1, file, A_PREPSET, i, -1, A_PREPSET, d, -1);
      UpgradePrepSetRow(doc, i, vn);
      doc.SetInt(rowShot, A_PREPSET, i, PREPSET_SHOT);
      doc.SetInt(active, A_PREPSET, i, PREPSET_ACTIVE);
      doc.SetLongId(ruid, A_PREPSET, i, PREPSET_RUID);
      doc.SetInt(kind, A_PREPSET, i, PREPSET_KIND);
      if (active) {
        // The settings go to the row's own shot, since the shot argument may be -1 here.
        ApplyPrepSet(doc, rowShot, i);
        CurrentShotHooks().UpdateShotAspects(doc, rowShot, 0);
      }
      if (shot >= 0) doc.SetInt(1, A_PREPSET, i, PREPSET_PICKED);
    }
    if (shot >= 0 && !matched) {
      const int32_t n = TableRows(doc, A_PREPSET);
      doc.CopyNodesFrom(1, file, A_PREPSET, n, -1, A_PREPSET, d, -1);
      UpgradePrepSetRow(doc, n, vn);
      doc.SetInt(shot, A_PREPSET, n, PREPSET_SHOT);
      doc.SetInt(0, A_PREPSET, n, PREPSET_ACTIVE);
      doc.SetInt(kind, A_PREPSET, n, PREPSET_KIND);
      // A new RUID keeps a file imported into two shots from giving both rows the same identity.
      doc.SetLongId(NewRuid(), A_PREPSET, n, PREPSET_RUID);
      doc.SetInt(1, A_PREPSET, n, PREPSET_PICKED);
    }
  }
  return c;
}

int32_t ExportPrepSets(SceneDoc& doc, int32_t shot, int32_t selection, const char* path) {
  SceneDb out;
  out.suppress = 1;
  out.MakeNode(A_SCENE);
  out.MakeNode(A_PREPSET);
  out.SetDouble(kCurrentFileVersion, A_SCENE, SCENE_VERSION);
  int32_t copied = 0;
  const int32_t n = TableRows(doc, A_PREPSET);
  for (int32_t i = 0; i < n; ++i) {
    if (!IsRow(doc, i) || RowRead(doc, A_PREPSET, i).Int(PREPSET_SHOT, -1) != shot) continue;
    // A row without a kind reads as -1, which cannot equal 0, 1 or 2; kPrepPicked, also -1, is
    // handled before that comparison.
    const bool pass = selection == kPrepAllOfShot ||
                      (selection == kPrepPicked ? RowRead(doc, A_PREPSET, i).Int(PREPSET_PICKED, 0) != 0
                                                : RowRead(doc, A_PREPSET, i).Int(PREPSET_KIND, -1) == selection);
    if (!pass) continue;
    const bool refresh = RowRead(doc, A_PREPSET, i).Int(PREPSET_ACTIVE, 0) != 0;
    // Refreshing an active row writes to the document, so with no undo group open a temporary one
    // is opened around it and abandoned afterwards. If the caller already holds a group, none is
    // opened or abandoned here and the refreshed row remains part of the caller's changes.
    const bool ownGroup = refresh && doc.holding == 0;
    if (ownGroup) doc.BeginUndo();
    if (refresh) CopyShotPreprocessing(doc, shot, i);
    // Copying before AbandonUndo gets the refreshed settings into the file. Indexing by copied
    // leaves no gaps: rows 2 and 5 become 0 and 1.
    out.CopyNodesFrom(1, doc, A_PREPSET, copied, -1, A_PREPSET, i, -1);
    if (ownGroup) doc.AbandonUndo();
    ++copied;
  }
  if (path && !WriteScene(out, path)) return -1;
  return copied;
}

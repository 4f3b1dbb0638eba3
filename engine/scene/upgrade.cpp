/*
 * Brings a scene read from a file of an earlier layout up to the current one, in place.
 * RunUpgradeLadder builds a template scene of the current layout, then takes the scene table,
 * shots, objects, trackers, meshes, child lists, small tables and presets in that order, as later
 * stages read what earlier ones wrote. Most steps test a row's slot count: slots count from 0, so
 * n() <= k means slot k is absent. The steps stand in rising slot order and lengthen the row as
 * they go, so moving one changes what the later tests see. One Ladder is shared by the stages and
 * carries the file's version, the count of changes and the reason for a refusal.
 */
#include "scene/upgrade.h"

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/meshrow.h"
#include "scenedb/genkey.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scenedb/node.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"

namespace {

// The default item colour.
constexpr int32_t kColorTrackerDefault = 0x818283;

// A numeric preference as a double, whether the store keeps it as an int or a
// double.
double PrefNumber(int32_t id) {
  // An id without a definition is read as a double, the same as one whose definition names any
  // type but DT_INT.
  const PrefDef* def = FindPrefDef(id);
  if (def && def->type == DT_INT) return PrefInt(id);
  return PrefDouble(id);
}

// State of one run, handed to the table stages by reference. A non-empty refused ends the run
// after the scene and shot stages, which are the ones that can set it.
struct Ladder {
  SceneDoc& d;
  // The version read from the file. It stays as it was when UpgradeScene stamps the current
  // version into the scene, so later stages can still tell an old file from a current one.
  double fileVersion;
  // The same version as a whole number from VersionNumber, for example 1508 for 2015.08, so that
  // the tests compare integers and not rounded doubles.
  int32_t vn;
  // Counts steps that changed something, not slots: a step that writes nine values adds one. Some
  // repairs are made without being counted.
  int32_t count = 0;
  bool rebuildChildren = false;  // some object predates the child lists
  std::string refused = {};      // why the file cannot be upgraded; the ladder stops
};

// The wording completes the refusal sentences built in SlotsTake and RunUpgradeLadder, so each
// text carries its own article.
const char* KindText(int32_t type) {
  switch (type) {
    case DT_NOD: return "a table";
    case DT_LIS: return "a list";
    case DT_INT: return "an integer";
    case DT_DBL: return "a number";
    case DT_STR: return "a text";
    default: return "a value of another type";
  }
}

// Whether the slots first, first + 1, ... of a row (row < 0: the scene
// table) can take the values of the given types that a step writes: each is
// empty or holds a value of that type. Otherwise the ladder is refused.
bool SlotsTake(Ladder& L, int32_t t, int32_t r, int32_t first, std::initializer_list<int32_t> types, const char* what) {
  int32_t a = first;
  // The types are matched to consecutive slots by position, so the caller's list has to follow the
  // attribute order exactly.
  for (int32_t ty : types) {
    const int32_t have = r < 0 ? L.d.GetSafeType(t, a) : L.d.GetSafeType(t, r, a);
    // An empty slot is always acceptable, since the step is about to fill it. Only a value of a
    // different type refuses the upgrade, because the step would otherwise overwrite data it does
    // not understand.
    if (have != DT_NUL && have != ty) {
      Str why;
      if (r < 0)
        why.Format("the %s hold %s in scene attribute %d where %s belongs", what, KindText(have), a, KindText(ty));
      else
        why.Format("the %s of row %d hold %s in attribute %d where %s belongs", what, r, KindText(have), a,
                   KindText(ty));
      // Only the first clash is reported. Nothing has been written by this check, so the caller
      // can return with the slots as they were.
      L.refused = why.Text();
      return false;
    }
    ++a;
  }
  return true;
}

// Writers for one row (row < 0: the scene table itself).
struct RowW {
  // A view of one row that holds only a reference and two indices. It keeps no count or type, so
  // n() and type() reflect each write at once, which the chains of n() tests depend on.
  SceneDoc& d;
  int32_t t, r;
  int32_t n() const { return r < 0 ? d.GetCount(t) : d.GetCount(t, r); }
  int32_t a0() const { return t; }
  // The scene table has no rows, so an attribute's path is (table, slot) there and (table, row,
  // slot) elsewhere. With r < 0, a1 gives the slot and a2 gives -1 to end the path; otherwise a1
  // gives the row and a2 the slot.
  int32_t a1(int32_t a) const { return r < 0 ? a : r; }
  int32_t a2(int32_t a) const { return r < 0 ? -1 : a; }
  int32_t type(int32_t a) const { return d.GetSafeType(a0(), a1(a), a2(a)); }
  // Stores a value; a slot holding another kind of node is replaced.
  void Put(int32_t a, int32_t ty, const void* src, int32_t len) const {
    const int32_t have = type(a);
    // A value is stored in place when the slot is empty or already holds the same type at the same
    // length; texts may change length. Anything else, such as a double going into an integer slot,
    // gets a fresh node, because the existing one has the wrong type or size.
    if (have == DT_NUL || (have == ty && (ty == DT_STR || d.GetLen(a0(), a1(a), a2(a)) == len)))
      d.SetValue(ty, src, len, a0(), a1(a), a2(a));
    else
      d.PutNode(new Datum(ty, src, len), a0(), a1(a), a2(a));
  }
  void Int(int32_t a, int32_t v) const { Put(a, DT_INT, &v, 4); }
  void Dbl(int32_t a, double v) const { Put(a, DT_DBL, &v, 8); }
  void Id(int32_t a, int64_t v) const { Put(a, DT_LONGID, &v, 8); }
  void Txt(int32_t a, const char* v) const {
    // Null is stored as an empty text. The length passed on below includes the terminating zero,
    // so an empty text has length 1.
    if (!v) v = "";
    Put(a, DT_STR, v, static_cast<int32_t>(std::strlen(v)) + 1);
  }
  void Node(int32_t a) const { d.MakeNode(a0(), a1(a), a2(a)); }
  void Vec(int32_t a, double x, double y, double z) const {
    const Vector v(x, y, z);
    Put(a, DT_VEC, &v, 24);
  }
  void List(int32_t a, int32_t ty, const void* dflt, int32_t len) const { d.MakeList(ty, dflt, len, a0(), a1(a), a2(a)); }
  void IntList(int32_t a, int32_t dflt) const { List(a, DT_INT, &dflt, 4); }
  void CharList(int32_t a, char dflt) const { List(a, DT_CHAR, &dflt, 1); }
  void EnaList(int32_t a) const {
    // The default element is all ones, that is, flag bit 31 set together with the largest frame
    // number.
    const int32_t dflt = -1;
    List(a, DT_ENAKEY, &dflt, 4);
  }
  // A key list {v} (default frame -1, given key type); with a key at frame 0
  // holding key (v when key is null).
  void Keys(int32_t a, double v0, double v1, double v2, int32_t keytype, bool withKey, const double* key = nullptr) const {
    // The list's default element gets frame -1, which sets it apart from the key at frame 0 that
    // may be written below.
    GenKey k{{v0, v1, v2}, -1, keytype};
    List(a, DT_GENKEY, &k, 32);
    if (!withKey) return;
    // Replaces only the three values, so the first key can differ from the list's default. The
    // soft distance weight uses this: its default is 20 while its key at frame 0 holds 0.
    if (key) std::memcpy(k.val, key, sizeof k.val);
    k.frame = 0;
    d.SetValue(DT_GENKEY, &k, 32, a0(), a1(a), a2(a), 0);
  }
  // The length is checked along with the type, so a damaged integer of another size yields dflt
  // instead of being read as four bytes.
  int32_t GetIntOr(int32_t a, int32_t dflt) const {
    if (type(a) != DT_INT || d.GetLen(a0(), a1(a), a2(a)) != 4) return dflt;
    return d.GetInt(a0(), a1(a), a2(a));
  }
  double GetDblOr(int32_t a, double dflt) const {
    if (type(a) != DT_DBL || d.GetLen(a0(), a1(a), a2(a)) != 8) return dflt;
    return d.GetDouble(a0(), a1(a), a2(a));
  }
  // Extends the row with empty slots up to slot a.
  void Extend(int32_t a) const {
    // Guarantees that slot a exists, so n() is at least a + 1 afterwards. With 30 slots and a =
    // 35, six empty slots are added at index 30. The steps call it after a hook that may write
    // fewer slots than the step stands for; without it the next run would repeat the step.
    const int32_t have = n();
    if (have > a) return;
    if (r < 0)
      d.InsertItems(a + 1 - have, t, have);
    else
      d.InsertItems(a + 1 - have, t, r, have);
  }
};

// Fills the slots a row lacks (past its end or empty) from a template row of
// today's layout.
int32_t FillFromTemplate(SceneDoc& d, const SceneDb& tmpl, int32_t t, int32_t r, int32_t tr) {
  // tr < 0 selects the template's scene table, just as r < 0 selects the document's; the two are
  // passed together as -1 for the scene.
  const int32_t want = tr < 0 ? tmpl.GetCount(t) : tmpl.GetCount(t, tr);
  int32_t filled = 0;
  for (int32_t a = 0; a < want; ++a) {
    const int32_t have = r < 0 ? d.GetSafeType(t, a) : d.GetSafeType(t, r, a);
    const int32_t src = tr < 0 ? tmpl.GetSafeType(t, a) : tmpl.GetSafeType(t, tr, a);
    // Stored values are never overwritten: a slot is filled only when it is empty here and holds
    // something in the template. The result counts the slots filled, so a complete row answers 0.
    if (have != DT_NUL || src == DT_NUL) continue;
    if (r < 0)
      d.CopyNodesFrom(1, tmpl, t, a, -1, t, a, -1);
    else
      d.CopyNodesFrom(1, tmpl, t, r, a, -1, t, tr, a, -1);
    ++filled;
  }
  return filled;
}

// ---- scene ----

void UpgradeScene(Ladder& L, const SceneDb& tmpl, const char* path) {
  SceneDoc& d = L.d;
  DocRoomHooks& rooms = CurrentDocRoomHooks();
  const RowW s{d, A_SCENE, -1};
  int32_t& c = L.count;
  // Taken before any table is added. The tests that follow read the count afresh, because each
  // step may raise it.
  const int32_t tables = d.GetCount();
  if (tables <= 10) d.MakeNode(A_PREPSET), ++c;
  if (d.GetCount() <= 13) {
    for (int32_t t = A_FLEX; t <= A_CURVEAUX; ++t) d.MakeNode(t);
    ++c;
  }
  if (d.GetCount() <= 14) d.MakeNode(A_PHASE), ++c;
  if (d.GetCount() <= 15) d.MakeNode(A_NOTE), ++c;

  if (s.n() <= 12) s.Int(SCENE_MEDIT, -1), ++c;
  if (s.n() <= 13) s.Dbl(SCENE_VERSION, kUnversionedFile), ++c;
  // Stamps the scene as current. L.fileVersion is left alone, so the version tests further down
  // and in the other stages still see what the file said.
  if (L.fileVersion < kCurrentFileVersion) s.Dbl(SCENE_VERSION, kCurrentFileVersion);
  if (s.n() <= 22) {
    for (int32_t k = 0; k < 9; ++k) s.Dbl(SCENE_PNEAR + k, PrefNumber(PREF_PNEAR + k));
    ++c;
  }
  if (s.n() <= 26) {
    for (int32_t k = 0; k < 3; ++k) s.Dbl(SCENE_SPINAL_WEIGHT + k, PrefNumber(PREF_SPINAL_WEIGHT + k));
    s.Int(SCENE_SPINAL_UPDALL, PrefInt(PREF_SPINAL_WEIGHT + 3));
    ++c;
  }
  if (s.n() <= 33) {
    // The reset below writes all seven slots, so their types are checked first. Returning with
    // L.refused set also skips the rest of this stage, and RunUpgradeLadder then enters no shot.
    if (!SlotsTake(L, A_SCENE, -1, SCENE_HOLD_MODE,
                   {DT_INT, DT_INT, DT_INT, DT_INT, DT_INT, DT_INT, DT_DBL}, "hold-region settings"))
      return;
    ResetHoldSettings(d), ++c;
  }
  if (s.n() <= 34) s.Node(SCENE_KEYSEL), ++c;
  if (s.n() <= 37) {
    SetSceneInfo(d, "");
    StampSceneTime(d, true);
    StampSceneTime(d, false);
    ++c;
  }
  if (s.n() <= 38) s.Node(SCENE_ICONS), ++c;
  if (s.n() <= 39) s.Int(SCENE_SPLCHG, 0), ++c;
  if (s.n() <= 42) {
    s.Node(SCENE_LAYINFO);
    s.Node(SCENE_PANEINFO);
    s.Txt(SCENE_LIVEVIEW, "Quad");
    ++c;
  }
  // Covers rows that are long enough but hold something other than a text here; the length test
  // above does not catch those.
  if (s.type(SCENE_LIVEVIEW) != DT_STR) s.Txt(SCENE_LIVEVIEW, "Quad");
  // A stored layout whose slot 1 is not a text is in a form that is not used any more, so the room
  // hooks write the layouts again. An empty node is left as it is.
  if (d.GetSafeType(A_SCENE, SCENE_PANEINFO) == DT_NOD && d.GetCount(A_SCENE, SCENE_PANEINFO) > 0 &&
      d.GetSafeType(A_SCENE, SCENE_PANEINFO, 0, 1) != DT_STR)
    rooms.StoreLayoutsInScene(d), ++c;
  if (L.vn < 1508) rooms.StoreLayoutsInScene(d), ++c;
  if (s.n() <= 59) CopyFineTunePrefsToScene(d), ++c;
  if (s.n() <= 61) {
    s.Dbl(SCENE_INTER_OCULAR, PrefNumber(PREF_INTEROCULAR));
    s.Dbl(SCENE_VERGE_DIST, PrefNumber(PREF_VERGEDIST));
    ++c;
  }
  if (s.n() <= 62) s.Int(SCENE_RUNTEXTURE, 0), ++c;
  if (s.n() <= 65) {
    s.IntList(SCENE_SELMESH, -1);
    s.Vec(SCENE_TXTR_ALTWEAK, 0, 1, 1);
    ++c;
  }
  if (s.n() <= 67) s.Int(SCENE_ANIMS, -1), s.Int(SCENE_ANIME, -1), ++c;
  if (s.n() <= 68) s.Node(SCENE_UATTR), ++c;
  if (s.n() <= 70) {
    s.Node(SCENE_ROOMS);
    s.Int(SCENE_CURROOM, -1);
    rooms.LoadRooms(d);
    rooms.StoreRoomsInScene(d);
    ++c;
  }
  if (s.n() <= 72) s.Id(SCENE_RUID, NewRuid()), s.Id(SCENE_MAXRUID, NewRuid()), ++c;
  if (s.n() <= 74) s.Node(SCENE_CHOSENPHASES), s.Id(SCENE_ROOTPHASE, 0), ++c;
  if (s.n() <= 75) s.Int(SCENE_CURPANEL, 9), ++c;
  if (s.n() <= 76) s.Txt(SCENE_SOLVELOG, ""), ++c;
  if (s.n() <= 77) {
    s.Node(SCENE_EXPORTERS);
    if (AppPrefs && AppPrefs->GetSafeType(PREF_EXPORTLIST) == DT_NOD) {
      int32_t k = 0;
      for (int32_t i = 0; i < AppPrefs->GetCount(PREF_EXPORTLIST); ++i) {
        // Entries that are not texts are skipped, and k advances only on a copy, so the scene's
        // list has no gaps. With entries text, number, text, the scene receives indices 0 and 1.
        if (AppPrefs->GetType(PREF_EXPORTLIST, i) != DT_STR) continue;
        Str text;
        AppPrefs->GetString(text, PREF_EXPORTLIST, i);
        d.SetString(text.Text(), A_SCENE, SCENE_EXPORTERS, k++);
      }
    }
    ++c;
  }
  if (s.n() <= 79) s.Id(SCENE_PLANAR_TRACKER, 0), s.Int(SCENE_PLANAR_VALUE, -1), ++c;
  if (s.n() <= 80) s.Int(SCENE_NEXTNOTE, 1), ++c;
  if (s.n() <= 81) s.Int(SCENE_AMBIENTCOLOR, PrefColor(PREFCOLOR_AMBIENT)), ++c;
  if (s.n() <= 82) s.Int(SCENE_GEOHBWD, 0), ++c;
  if (s.n() <= 85) {
    s.Int(SCENE_GEOH_EFFORT, PrefInt(PREF_geoDensity));
    s.Dbl(SCENE_GEOH_SLOPE, PrefNumber(PREF_geoSlope));
    s.Int(SCENE_GEOH_FINE_EFFORT, PrefInt(PREF_geoFineDensity));
    ++c;
  }
  // Length alone does not decide here: a row that has the slots but whose valid mark is 0 is
  // filled as well. The mark is set to 1 last, so the next run leaves the values alone.
  if (s.n() <= 93 || s.GetIntOr(SCENE_TC_VALID, 0) == 0) {
    for (int32_t k = 0; k < 3; ++k) s.Dbl(SCENE_TC_UITHRES + k, PrefNumber(PREF_tc_uithres + k));
    s.Int(SCENE_TC_SHORT, PrefInt(PREF_tc_short));
    s.Dbl(SCENE_TC_FARISH, PrefNumber(PREF_tc_farish));
    s.Int(SCENE_TC_FIXES, PrefInt(PREF_tc_fixes));
    s.Int(SCENE_TC_SHOWING, PrefInt(PREF_tc_showing));
    s.Int(SCENE_TC_VALID, 1);
    ++c;
  }
  if (s.n() <= 95) s.Int(SCENE_AUTOCLEAN, PrefInt(PREF_autoclean)), s.Int(SCENE_AUTOPLACE, PrefInt(PREF_AUTOPLACE)), ++c;
  if (s.n() <= 96) s.Int(SCENE_DEDUPEMODE, -1), ++c;
  if (s.n() <= 97) {
    s.Node(SCENE_VUCACHE);
    std::vector<std::string> configs;
    // The hook fills a plain vector first; the texts are stored under their vector index, so the
    // order the hook gives is the order in the scene.
    rooms.NewSceneViewConfigs(d, configs);
    for (size_t k = 0; k < configs.size(); ++k)
      d.SetString(configs[k].c_str(), A_SCENE, SCENE_VUCACHE, static_cast<int32_t>(k));
    ++c;
  }
  if (s.n() <= 98) s.Int(SCENE_CURFRAME, -1), ++c;
  if (s.n() <= 100) {
    // Read once so that both slots receive the same token.
    const int64_t token = LoadMachineToken();
    s.Id(SCENE_MAKEMACH, token);
    s.Id(SCENE_SAVEMACH, token);
    ++c;
  }
  if (s.n() <= 101) s.Int(SCENE_SHADOWCOLOR, PrefColor(PREFCOLOR_SHADOW)), ++c;
  if (s.n() <= 102) s.Int(SCENE_MAXITERS, PrefInt(PREF_maxiters)), ++c;
  if (s.n() <= 105) {
    s.Int(SCENE_STOPONITERS, PrefInt(PREF_stopOnIters));
    s.Dbl(SCENE_STOPONHPIX, PrefNumber(PREF_stopOnHPix));
    s.Int(SCENE_TROUBLEMODE, PrefInt(PREF_troubleMode));
    ++c;
  }
  if (s.n() <= 106) s.Txt(SCENE_FILENAME, path ? path : ""), ++c;
  if (s.n() <= 107) s.Int(SCENE_FLAG107, 1), ++c;
  if (s.n() <= 108) s.Dbl(SCENE_SMALLVTXSIZ, PrefNumber(PREF_smallVertexSize)), ++c;
  if (s.n() <= 109) s.Int(SCENE_KEEPWORLDSIZE, PrefInt(PREF_keepWorldSize)), ++c;
  // For files before 2015.08 the rooms are loaded and stored again, whatever the step for missing
  // rooms did. currentRoom is set to 0 between the two calls, so the store sees room 0 as the
  // current one.
  if (L.vn < 1508) {
    rooms.LoadRooms(d);
    d.currentRoom = 0;
    rooms.StoreRoomsInScene(d);
  }
  // Runs last so that the steps above, which know better values than the template, have the first
  // say; the template then covers only slots that are still empty.
  if (FillFromTemplate(d, tmpl, A_SCENE, -1, -1) > 0) ++c;
}

// ---- preprocessor keys (shots and presets) ----

struct OldLevelKey {
  // frame is followed by four bytes of padding so that the doubles start at offset 8. The struct
  // is filled by memcpy from stored bytes, so its layout must stay as it is.
  int32_t frame, pad;
  double low, mid, high;
};
struct OldRoiKey {
  int32_t frame, pad;
  double minX, minY, maxX, maxY;
};
static_assert(sizeof(OldLevelKey) == 32 && sizeof(OldRoiKey) == 40, "old key sizes");

// Copies a list's elements into one packed buffer, element i at i * len, and answers their number
// in n. len must be the stored element length. Callers take this copy before they make the new
// list in the same slot, as the old elements are gone after that.
std::vector<char> ListBytes(SceneDoc& d, int32_t t, int32_t r, int32_t a, int32_t len, int32_t& n) {
  n = d.GetCount(t, r, a);
  const NodeHdr* node = d.GetNode(t, r, a);
  const int32_t ty = node && node->Type() == DT_LIS ? static_cast<const ListHdr*>(node)->Elem_Type() : DT_NUL;
  std::vector<char> out(static_cast<size_t>(n) * len);
  for (int32_t i = 0; i < n; ++i) d.GetValue(ty, out.data() + static_cast<size_t>(i) * len, len, t, r, a, i);
  return out;
}

void PutKey(SceneDoc& d, int32_t t, int32_t r, int32_t a, int32_t i, double v0, double v1, double v2, int32_t frame,
            int32_t type) {
  GenKey k{{v0, v1, v2}, frame, type};
  d.SetValue(DT_GENKEY, &k, 32, t, r, a, i);
}

UpgradeHooks gHeadlessUpgradeHooks;
// Starts at the headless hooks and is put back to them when null is installed, so the calls
// through it need no null check.
UpgradeHooks* gUpgradeHooks = &gHeadlessUpgradeHooks;

// Element type of a list slot; DT_NUL when the slot holds no list.
int32_t ListElemType(const SceneDb& d, int32_t t, int32_t r, int32_t a) {
  if (d.GetSafeType(t, r, a) != DT_LIS) return DT_NUL;
  const NodeHdr* n = d.GetNode(t, r, a);
  return n ? static_cast<const ListHdr*>(n)->Elem_Type() : DT_NUL;
}

int32_t ListElemLen(const SceneDb& d, int32_t t, int32_t r, int32_t a) {
  if (d.GetSafeType(t, r, a) != DT_LIS) return 0;
  const NodeHdr* n = d.GetNode(t, r, a);
  return n ? static_cast<const ListHdr*>(n)->Elem_Len() : 0;
}

// Corner lists 151-155 that are missing: default 1 for channel 4, else 0,
// one element per control point of the channel.
void MakeMissingCornerLists(SceneDoc& d, int32_t t, int32_t r) {
  for (int32_t j = 0; j < SHOT_CURVE_CHANNELS; ++j) {
    const int32_t a = SHOT_CORNER0 + j;
    // Lists that exist are kept even when their length does not match the channel's points; only
    // empty slots are filled here.
    if (d.GetSafeType(t, r, a) != DT_NUL) continue;
    const char flag = j == 4 ? 1 : 0;
    d.MakeList(DT_CHAR, &flag, 1, t, r, a);
    const int32_t pts = d.GetSafeType(t, r, SHOT_CURVE0 + j) == DT_NOD ? d.GetCount(t, r, SHOT_CURVE0 + j) : 0;
    // Inserts as many elements as the channel has points. A channel whose curve slot holds no node
    // gets an empty list.
    if (pts > 0) d.InsertItems(pts, t, r, a, 0);
  }
}

// The fifth curve channel: its point node, its corner list and its reset curve.
void AddFifthCurveChannel(SceneDoc& d, int32_t t, int32_t r) {
  // The point node and the corner list are made before the hook is called, so the reset finds both
  // in place. The corner default of 1 matches channel 4 in MakeMissingCornerLists.
  d.MakeNode(t, r, SHOT_CURVE0 + 4);
  const char one = 1;
  d.MakeList(DT_CHAR, &one, 1, t, r, SHOT_CORNER0 + 4);
  gUpgradeHooks->ResetColorCurve(d, t, r, 4);
}

// Old transform keys: a Transform with its valid flag and key types.
struct OldTransformKey {
  // The pose takes the first 96 of the 104 bytes, which puts valid at offset 96 and keytypes at
  // 100; ClearPathKeyTypes addresses the second of these directly.
  Transform xf;
  int32_t valid;
  int32_t keytypes;
};
static_assert(sizeof(OldTransformKey) == 104, "old transform key size");

// Path lists 6 and 7 of old transform keys become position-and-angle keys.
void ConvertOldPathLists(SceneDoc& d, int32_t o) {
  const bool camera = IsCamera(d, o);
  for (int32_t a : {int32_t{OBJ_PATHHIST}, int32_t{OBJ_PATHSEED}}) {
    const HexKey dflt{};
    if (ListElemType(d, A_OBJECT, o, a) != DT_OLDXFKEY || ListElemLen(d, A_OBJECT, o, a) != 104) {
      // Raw: as stored
      if (ListElemType(d, A_OBJECT, o, a) != DT_HEXKEY) d.MakeList(DT_HEXKEY, &dflt, 56, A_OBJECT, o, a);
      continue;
    }
    int32_t n;
    // The old keys are copied out before MakeList replaces the list in the same slot with an empty
    // one of 56-byte keys.
    const std::vector<char> old = ListBytes(d, A_OBJECT, o, a, 104, n);
    d.MakeList(DT_HEXKEY, &dflt, 56, A_OBJECT, o, a);  // Raw: as stored
    // prev is the last valid key, not simply the preceding one. Angles are therefore unwrapped
    // across invalid frames: with keys 0 and 3 valid, key 3 is unwrapped against key 0.
    HexKey prev{};
    bool havePrev = false;
    for (int32_t i = 0; i < n; ++i) {
      OldTransformKey ok;
      std::memcpy(&ok, old.data() + static_cast<size_t>(i) * 104, 104);
      HexKey k{};
      // An invalid key keeps its index and its key types but gets an all-zero pose, since its
      // transform has no meaning. Indices must not shift, because key i is written back at i.
      if (ok.valid) {
        TransformToHexKey(ok.xf, camera, k);
        if (havePrev) UnwrapHexKeyAngles(k, prev, camera);
        prev = k;
        havePrev = true;
      }
      k.valid = ok.valid;
      k.keytypes = ok.keytypes;
      // A tilt skip bit skips pan and roll as well.
      if (k.keytypes & (1 << (PATH_KEY_SKIP_SHIFT + 3))) k.keytypes |= 3 << (PATH_KEY_SKIP_SHIFT + 4);
      d.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, a, i);  // Raw: as stored
    }
  }
}

// The planar attributes 41-57 a tracker row lacks, with their defaults.
void MakeMissingPlanarAttrs(SceneDoc& d, int32_t t) {
  const RowW w{d, A_TRACKER, t};
  // Each slot is tested on its own, by type and not by row length, so a row that has some of the
  // planar attributes keeps them and gains only the rest.
  if (w.type(TRACKER_PLNFLAGS) == DT_NUL) w.Int(TRACKER_PLNFLAGS, 1);
  if (w.type(TRACKER_CHANNEL) == DT_NUL) w.Int(TRACKER_CHANNEL, 0);
  if (w.type(TRACKER_PLNCENTER) == DT_NUL) TrackerEdit(d, t).SetPlanarCenter(Point(0.5, 0.5));
  const GenKey key{{0, 0, 0}, -1, kBreakKey};
  for (int32_t a = 44; a <= 51; ++a)
    if (w.type(a) == DT_NUL) w.List(a, DT_GENKEY, &key, 32);
  const Vector zero(0, 0, 0);
  for (int32_t a = 52; a <= 55; ++a)
    if (w.type(a) == DT_NUL) w.List(a, DT_VEC, &zero, 24);
  const Point p0(0, 0);
  if (w.type(TRACKER_PLNMASKPTS) == DT_NUL) w.List(TRACKER_PLNMASKPTS, DT_POINT, &p0, 16);
  if (w.type(TRACKER_PLNMASKFLG) == DT_NUL) w.CharList(TRACKER_PLNMASKFLG, 0);
}

// Resets the advanced lens parameters of a shot or preset row from its lens
// model; answers the slots changed. A model outside the known ones (a
// damaged file) is left alone.
int32_t ResetAdvLensParmsCount(SceneDoc& d, int32_t t, int32_t r) {
  const int32_t type = d.GetSafeType(t, r, SHOT_PRELENSTYPE) == DT_INT && d.GetLen(t, r, SHOT_PRELENSTYPE) == 4
                           ? d.GetInt(t, r, SHOT_PRELENSTYPE)
                           : 1;
  // The model is read as 1 when the slot is missing or is not a 4-byte integer, and that default
  // goes through the same range test as a stored model.
  if (type < LENS_TYPE_MIN || type > LENS_TYPE_MAX) return 0;
  return ResetLensParms(d, type, t, r, SHOT_ADVPARM0, LENS_RESET_CHANGED);
}

// Blip parameters a shot's SHOT_BLIPAR table lacks.
int32_t UpgradeBlipParams(SceneDoc& d, int32_t shot) {
  // The table has to exist before the parameters below are stored in it. Making it is not counted
  // by itself; a new table that is still short is counted by the steps that follow.
  if (ShotRow(d, shot).Type(SHOT_BLIPAR) != DT_NOD) ShotEdit(d, shot).NewBlipParms();
  int32_t c = 0;
  if (ShotRow(d, shot).NodeCount(SHOT_BLIPAR) <= 9) {
    const uint32_t section = static_cast<uint32_t>(ConfigGetInt(AppConfig, ConfigTag("glob"), ConfigTag("dcor")));
    // The two densities come from the application's configuration when the key is present there,
    // else from the given default. Presence is asked first, so a configured value of 0 is used and
    // not taken for missing.
    const auto value = [&](const char* key, double dflt) {
      return ConfigHas(AppConfig, section, ConfigTag(key)) ? ConfigGetDouble(AppConfig, section, ConfigTag(key))
                                                           : dflt;
    };
    ShotEdit(d, shot).SetBlipParm(SHOT_BLIPAR_SMLDENS, value("sdns", 0.002));
    ShotEdit(d, shot).SetBlipParm(SHOT_BLIPAR_BIGDENS, value("bdns", 0.001));
    ++c;
  }
  if (ShotRow(d, shot).NodeCount(SHOT_BLIPAR) <= 20) CurrentShotHooks().InitBlipParams(d, shot, 2), ++c;
  return c;
}

}  // namespace

int32_t UpgradeHooks::PlanarRefFrame(SceneDoc& doc, int32_t tracker) {
  return TrackerRow(doc, tracker).Int(TRACKER_PLNREFFRM, 0);  // 0 where it is no 4-byte number
}

// The leading :: selects the free function. Without it the name would find this member, which
// takes the same arguments, and the call would recurse without end.
void UpgradeHooks::ResetColorCurve(SceneDoc& doc, int32_t table, int32_t row, int32_t channel) {
  ::ResetColorCurve(doc, table, row, channel);
}

// Answers the previous hooks so that a caller can put them back later. The pointer is only stored,
// never deleted here, so the installed object must outlive its use.
UpgradeHooks* SetUpgradeHooks(UpgradeHooks* hooks) {
  UpgradeHooks* old = gUpgradeHooks;
  gUpgradeHooks = hooks ? hooks : &gHeadlessUpgradeHooks;
  return old;
}

UpgradeHooks& CurrentUpgradeHooks() { return *gUpgradeHooks; }

// Rounds to the nearest integer because the decimal versions have no exact binary form: (2015.08 -
// 2000) * 100 may come out a hair beside 1508, and truncating could then give 1507 and pick the
// wrong steps.
int32_t VersionNumber(double version) { return static_cast<int32_t>(std::rint((version - 2000.0) * 100.0)); }

double SceneFileVersion(const SceneDb& db) {
  // A scene without a version slot, or with one that is not an 8-byte double, counts as
  // unversioned instead of failing.
  if (db.GetSafeType(A_SCENE) != DT_NOD || db.GetCount(A_SCENE) <= SCENE_VERSION) return kUnversionedFile;
  if (db.GetSafeType(A_SCENE, SCENE_VERSION) != DT_DBL || db.GetLen(A_SCENE, SCENE_VERSION) != 8)
    return kUnversionedFile;
  return db.GetDouble(A_SCENE, SCENE_VERSION);
}

// Three independent conversions, each recognised by the stored form and not by the file version.
// Their results no longer match the tests, so a second call changes nothing. Shots and presets
// share it because both keep these settings under the same slot numbers.
int32_t ConvertPrepKeys(SceneDoc& d, int32_t t, int32_t r) {
  const RowW w{d, t, r};
  int32_t c = 0;
  // The element length alone cannot tell old from new, as both kinds of key are 32 bytes; the type
  // of the first element decides.
  if (w.type(SHOT_PRELEVTRK) == DT_LIS && d.GetSafeType(t, r, SHOT_PRELEVTRK, 0) == DT_PRELEVKEY &&
      d.GetLen(t, r, SHOT_PRELEVTRK) == 32) {
    int32_t n;
    const std::vector<char> old = ListBytes(d, t, r, SHOT_PRELEVTRK, 32, n);
    // Made without a key at frame 0: the old keys are written from index 0, and a starter key
    // would survive in a list that had none.
    w.Keys(SHOT_PRELEVTRK, 0, 0.5, 1, 0, false);
    for (int32_t i = 0; i < n; ++i) {
      OldLevelKey k;
      std::memcpy(&k, old.data() + i * 32, 32);
      PutKey(d, t, r, SHOT_PRELEVTRK, i, k.low, k.mid, k.high, k.frame, 0);
    }
    ++c;
  }
  if (w.type(SHOT_PREROICTR) == DT_LIS && d.GetLen(t, r, SHOT_PREROICTR) == 40) {
    // The old 40-byte region key held both centre and size, so a row that predates the size list
    // needs that list before the keys can be split.
    if (w.n() <= 72) w.Keys(SHOT_PREROISIZ, 1, 1, 0, 0, true), ++c;
    int32_t n;
    const std::vector<char> old = ListBytes(d, t, r, SHOT_PREROICTR, 40, n);
    w.Keys(SHOT_PREROICTR, 0, 0, 0, 0, false);
    // Empties the size list so that its entries match the centre keys one for one. It is left as
    // it stands when there are no old keys to split.
    if (n > 0) d.DeleteItems(d.GetCount(t, r, SHOT_PREROISIZ), t, r, SHOT_PREROISIZ, 0);
    for (int32_t i = 0; i < n; ++i) {
      OldRoiKey k;
      std::memcpy(&k, old.data() + i * 40, 40);
      // The rectangle's edges become a centre and a size at the same index and frame. With minX
      // 0.2 and maxX 0.8 the centre is 0.5 and the size below is 0.6.
      PutKey(d, t, r, SHOT_PREROICTR, i, (k.minX + k.maxX) / 2, (k.minY + k.maxY) / 2, 0, k.frame, 0);
      PutKey(d, t, r, SHOT_PREROISIZ, i, k.maxX - k.minX, k.maxY - k.minY, 0, k.frame, 0);
    }
    ++c;
  }
  // The type of SHOT_PRECOLOR decides for all four settings. Each number becomes the value of a
  // key at frame 0, while the list's default element keeps the neutral value; a setting that is
  // not a double takes its neutral value for both.
  if (w.type(SHOT_PRECOLOR) == DT_DBL) {
    const int32_t attrs[4] = {SHOT_PRECOLOR, SHOT_PREHUE, SHOT_PREDISTORT, SHOT_PRESCALE};
    const double dflt[4] = {1.0, 0.0, 0.0, 1.0};
    for (int32_t k = 0; k < 4; ++k) {
      const double v = w.GetDblOr(attrs[k], dflt[k]);
      w.Keys(attrs[k], dflt[k], 0, 0, kBreakKey, true, std::array<double, 3>{v, 0, 0}.data());
    }
    ++c;
  }
  return c;
}

namespace {

// Eccentricity keys of files before 1904 held the square of today's value; answers the
// count of keys changed.
int32_t RootEccentricKeys(SceneDoc& d, int32_t t, int32_t r) {
  // The conversion cannot recognise its own result: a stored 1.44 becomes 1.2, and a second pass
  // would make it about 1.095. The callers therefore run it only for file versions before 2019.04.
  if (d.GetSafeType(t, r, SHOT_PREECCENTRIC) != DT_LIS || d.GetLen(t, r, SHOT_PREECCENTRIC) != 32) return 0;
  int32_t c = 0;
  for (int32_t k = 0; k < d.GetCount(t, r, SHOT_PREECCENTRIC); ++k) {
    GenKey key;
    d.GetValue(DT_GENKEY, &key, 32, t, r, SHOT_PREECCENTRIC, k);
    // One is its own square root, so such a key is neither rewritten nor counted. The keys
    // UpgradeShot makes with value 1 just before calling this pass through untouched.
    if (key.val[0] == 1.0) continue;
    // The absolute value keeps a negative number from turning into NaN.
    key.val[0] = std::sqrt(std::fabs(key.val[0]));
    d.SetValue(DT_GENKEY, &key, 32, t, r, SHOT_PREECCENTRIC, k);
    ++c;
  }
  return c;
}

void UpgradeShot(Ladder& L, const SceneDb& tmpl, int32_t i) {
  SceneDoc& d = L.d;
  ShotHooks& sh = CurrentShotHooks();
  const RowW w{d, A_SHOT, i};
  int32_t& c = L.count;
  // The rate is converted first so that everything after it finds a double; a 4-byte integer 24
  // becomes 24.0.
  if (w.type(SHOT_RATE) == DT_INT) w.Dbl(SHOT_RATE, w.GetIntOr(SHOT_RATE, 0));
  if (w.n() <= 33) {
    w.Dbl(SHOT_BIASTIME, 0.0);
    w.Int(SHOT_SYNC, 0);
    w.Int(SHOT_PRESUB, 1);
    // Colour, hue, distortion and scale are written here as plain numbers, the form the files of
    // that time had. ConvertPrepKeys near the end of this method turns them into key lists, and
    // the blur values are converted in the same way by a later step.
    w.Dbl(SHOT_PRECOLOR, 1.0);
    w.Dbl(SHOT_PREHUE, 0.0);
    w.Dbl(SHOT_PREDISTORT, 0.0);
    w.Dbl(SHOT_PRESCALE, 1.0);
    w.Int(SHOT_PREAPPLY, 0);
    w.Int(SHOT_PRECHAN, 0);
    w.Int(SHOT_PREINVERT, 0);
    w.Dbl(SHOT_PREBLUR, 0.0);
    for (int32_t a = SHOT_PREPADL; a <= SHOT_PREPADB; ++a) w.Dbl(a, 0.0);
    w.Keys(SHOT_PRELEVTRK, 0, 0.5, 1, 0, true);
    w.Keys(SHOT_PREROICTR, 0, 0, 0, 0, true);
    w.CharList(SHOT_SKIPFRAME, 0);
    ++c;
  }
  if (w.n() <= 35) sh.UpdateShotAspects(d, i, 0), w.Extend(35), ++c;
  // The default areal map is built once for the two map lists in this block, the first and last of
  // its steps. Longer rows need neither and skip the whole block.
  if (w.n() <= 73) {
    unsigned char map[kArealMapBytes];
    DefaultArealMap(map);
    if (w.n() <= 36) w.List(SHOT_AREALMAP, DT_AREALMAP, map, kArealMapBytes), ++c;
    if (w.n() <= 37) {
      const Point p0(0, 0);
      w.List(SHOT_AVGVEL, DT_POINT, &p0, 16);
      ++c;
    }
    // As with the hold settings, the types are checked before the reset overwrites the slots. The
    // return leaves this shot partly upgraded, and the loop in RunUpgradeLadder stops at it.
    if (w.n() <= 44) {
      if (!SlotsTake(L, A_SHOT, i, SHOT_SCNENA, {DT_INT, DT_DBL, DT_DBL, DT_DBL, DT_DBL, DT_DBL, DT_DBL},
                     "green-screen settings"))
        return;
      sh.ResetShotGreenScreen(d, i), ++c;
    }
    if (w.n() <= 57) InitShotStabParams(d, i, true), w.Extend(57), ++c;
    if (w.n() <= 64) w.Int(SHOT_KEEPALPHA, 0), ++c;
    if (w.n() <= 65) w.Dbl(SHOT_PREHIPASS, 0.0), ++c;
    if (w.n() <= 66) w.Int(SHOT_PREINTERP, 0), ++c;
    if (w.n() <= 67) w.Int(SHOT_SUPVFILT, 0), ++c;
    if (w.n() <= 68) {
      const int32_t end = w.GetIntOr(SHOT_END, 0);
      const int32_t il = w.GetIntOr(SHOT_INTLC, 0);
      // The end frame is inclusive, so the count is end + 1, and half of that, rounded down, for
      // interlace settings 1 and 2. An end of 99 gives 100 frames, or 50 when interlaced.
      w.Int(SHOT_FRAMECNT, (il == 1 || il == 2) ? (end + 1) / 2 : end + 1);
      ++c;
    }
    if (w.n() <= 69) w.Int(SHOT_STEREO, 0), ++c;
    if (w.n() <= 70) w.Keys(SHOT_PRECUBIC, 0, 0, 0, kBreakKey, true), ++c;
    if (w.n() <= 71) w.Txt(SHOT_PRELENSNAME, ""), ++c;
    if (w.n() <= 72) w.Keys(SHOT_PREROISIZ, 1, 1, 0, 0, true), ++c;
    if (w.n() <= 73) w.List(SHOT_CROSSMAP, DT_AREALMAP, map, kArealMapBytes), ++c;
  }
  if (w.n() <= 74) w.Node(SHOT_XBINDEX), ++c;
  if (w.n() <= 75) w.Txt(SHOT_PRECOLORNAME, ""), ++c;
  if (w.n() <= 76) w.Keys(SHOT_PREEXPOSE, 0, 0, 0, kBreakKey, true), ++c;
  if (w.n() <= 77) w.Int(SHOT_16BITOUT, -1), ++c;
  if (w.n() <= 81) {
    w.Txt(SHOT_RENDER_FILE, "");
    w.Txt(SHOT_RENDER_SET, "");
    w.Txt(SHOT_RENDER_COMPR, "");
    w.Int(SHOT_RENDER_READY, 0);
    ++c;
  }
  if (w.n() <= 82) w.Int(SHOT_PREMIRROR, 0), ++c;
  // The hook decides what it writes, so Extend makes sure that slot 102 exists and the steps below
  // see the length they expect.
  if (w.n() <= 102) sh.ResetShotStereo(d, i), w.Extend(102), ++c;
  if (w.n() <= 103) w.Node(SHOT_UATTR), ++c;
  if (w.n() <= 104) w.Int(SHOT_CORNERS, 0), ++c;
  if (w.n() <= 105) w.Id(SHOT_RUID, NewRuid()), ++c;
  if (w.n() <= 106) w.Int(SHOT_SURVEY, 0), ++c;
  if (w.n() <= 108) w.Int(SHOT_ROLLENA, 0), w.Dbl(SHOT_ROLLFRAC, PrefNumber(PREF_rollingShutter)), ++c;
  if (w.n() <= 111) w.Txt(SHOT_PREVIEW_FILE, ""), w.Txt(SHOT_PREVIEW_COMPR, ""), w.Txt(SHOT_PREVIEW_SET, ""), ++c;
  if (w.n() <= 112) w.Txt(SHOT_UVMAP_FILE, ""), ++c;
  if (w.n() <= 114) w.Dbl(SHOT_PRELUMABLUR, 0.0), w.Dbl(SHOT_PRECHROMABLUR, 0.0), ++c;
  if (w.n() <= 115) w.Int(SHOT_GEOHCHAN, 4), ++c;
  if (w.n() <= 116) w.Int(SHOT_SETTING116, 0), ++c;
  if (w.n() <= 118) w.Dbl(SHOT_PREDENOISE, 0.0), w.Int(SHOT_360VR, 0), ++c;
  if (w.GetIntOr(SHOT_PREAPPLY, 0) && L.vn < 1604)
  if (w.GetIntOr(SHOT_PREAPPLY, 0) && L.vn < 1604)
    UiMessageBox("Zentrovue",
                 "MANUAL CHANGES REQUIRED! On the Image Preprocessor's Output tab, enable Resampling and set the "
                 "size and aspect to the ORIGINAL distorted shot's--the desired output's. On the Shot Settings "
                 "panel, set the aspect ratio to the undistorted shot's--the input's.",
                 UIB_OK | UII_INFO);
  if (w.n() <= 120) w.Keys(SHOT_PREQUARTIC, 0, 0, 0, kBreakKey, true), w.Int(SHOT_PRELENSTYPE, 1), ++c;
  if (w.n() <= 121) w.Txt(SHOT_TEXT121, ""), ++c;
  if (w.n() <= 122) w.Int(SHOT_FRAMESTEP, 1), ++c;
  if (w.n() <= 123) w.Txt(SHOT_ALPHANAME, ""), ++c;
  if (w.n() <= 125) {
    w.Keys(SHOT_PREVSCALE, 1, 0, 0, kBreakKey, true);
    w.Keys(SHOT_PREECCENTRIC, 1, 0, 0, kBreakKey, true);
    ++c;
  }
  // Placed after the step that makes the eccentricity list, so the list exists in rows that lacked
  // it.
  if (L.vn <= 1903) c += RootEccentricKeys(d, A_SHOT, i);
  if (w.n() <= 127) w.Txt(SHOT_UVSEQ_UNDIST_FILE, ""), w.Txt(SHOT_UVSEQ_REDIST_FILE, ""), ++c;
  if (w.n() <= 134) {
    w.Txt(SHOT_NNMODEL, "");
    for (int32_t a = SHOT_NNTILEW; a <= SHOT_NNTILEBATCH; ++a) w.Int(a, 0);
    for (int32_t a = SHOT_NNMINAMP; a <= SHOT_NNDENSITY; ++a) w.Dbl(a, 0.0);
    ++c;
  }
  if (w.n() <= 135) w.Int(SHOT_LIMATCH, 0), ++c;
  if (w.n() <= 138) {
    w.Int(SHOT_MATCHFNO, PrefInt(PREF_MATCHFNO));
    w.Dbl(SHOT_SHUTTERANGLE, PrefNumber(PREF_shutterAngle));
    w.Dbl(SHOT_SHUTTERPHASE, PrefNumber(PREF_shutterPhase));
    ++c;
  }
  if (w.n() <= 140) w.Int(SHOT_IMGWIDTH, 0), w.Int(SHOT_IMGHEIGHT, 0), ++c;
  // Colour curves: storage and reset come from the shot hooks; a row of
  // today's file that lacks them is filled without being reported.
  const bool old = L.fileVersion < kCurrentFileVersion;
  if (w.n() <= 141) sh.ResetColorCurves(d, A_SHOT, i), w.Extend(SHOT_CURVEENA + 1), c += old;
  // The fifth channel and the corner lists join curve storage that exists
  // (rows the headless program writes have none).
  const int32_t beforeFifth = w.n();
  const bool curves = w.type(SHOT_CURVE0) == DT_NOD;
  if (beforeFifth <= 147 && curves) AddFifthCurveChannel(d, A_SHOT, i), ++c;
  // The length from before the fifth channel was added is used on purpose: adding that channel
  // writes a corner list at slot 155, after which a fresh count would hide that the other four
  // lists are missing.
  if (beforeFifth <= 155 && curves) MakeMissingCornerLists(d, A_SHOT, i);
  if (L.vn < 2201 && w.type(SHOT_PRECOLORNAME) == DT_STR && w.type(SHOT_PRELEVTRK) == DT_LIS) {
    Str name = ShotRow(d, i).Text(SHOT_PRECOLORNAME);
    // Files before 2022.01 that name a colour map lose their level keys; without a name the keys
    // stay.
    if (name.Len() > 0 && ShotRow(d, i).ListCount(SHOT_PRELEVTRK) > 0) ShotEdit(d, i).ClearKeys(SHOT_PRELEVTRK, GenKey{});
  }
  if (w.type(SHOT_PREBLUR) == DT_DBL) {
    for (int32_t a : {SHOT_PREBLUR, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR, SHOT_PREHIPASS, SHOT_PREDENOISE}) {
      // The number becomes the list's default element and no key is written. The type of
      // SHOT_PREBLUR stands for all five settings, and one that is not a double is taken as 0.
      const double v = w.GetDblOr(a, 0.0);
      GenKey k{{v, 0, 0}, 0, kBreakKey};
      w.List(a, DT_GENKEY, &k, 32);
    }
  }
  if (w.n() <= 287) w.Extend(287), c += old;
  if (ResetAdvLensParmsCount(d, A_SHOT, i) > 0) ++c;
  // Must stay below the steps that write the preprocessor settings as plain numbers, or those
  // would be left in their old form.
  c += ConvertPrepKeys(d, A_SHOT, i);
  if (old) c += UpgradeBlipParams(d, i);
  // In files up to 2012.11 two neighbouring shots, stereo 1 followed by stereo 2, may carry the
  // same RUID. The second gets a new one, so that a lookup by RUID finds a single shot. The first
  // row has no predecessor and is left out.
  if (i > 0 && L.fileVersion <= 2012.11 && w.GetIntOr(SHOT_STEREO, 0) == 2) {
    const RowW prev{d, A_SHOT, i - 1};
    if (prev.GetIntOr(SHOT_STEREO, 0) == 1 && prev.type(SHOT_RUID) == DT_LONGID && w.type(SHOT_RUID) == DT_LONGID &&
        ShotRow(d, i).Ruid() == ShotRow(d, i - 1).Ruid())
      w.Id(SHOT_RUID, NewRuid()), ++c;
  }
  if (FillFromTemplate(d, tmpl, A_SHOT, i, 0) > 0) ++c;
}

// Clears the key-type word of every key of an object path list, whatever
// the form its keys are kept in.
void ClearPathKeyTypes(SceneDoc& d, int32_t o, int32_t a) {
  const int32_t len = ListElemLen(d, A_OBJECT, o, a);
  const int32_t ty = ListElemType(d, A_OBJECT, o, a);
  // Byte offset of the key-type word, which is the last four bytes of either form: 52 in a 56-byte
  // key, 100 in a 104-byte one. Both forms are handled because this runs before the path lists are
  // converted.
  int32_t at;
  if (ty == DT_HEXKEY && len == 56)
    at = 52;
  else if (ty == DT_OLDXFKEY && len == 104)
    at = 100;
  else
    return;
  int32_t n;
  std::vector<char> keys = ListBytes(d, A_OBJECT, o, a, len, n);
  for (int32_t i = 0; i < n; ++i) {
    char* k = keys.data() + static_cast<size_t>(i) * len;
    int32_t types;
    // The buffer holds raw bytes, so the word is read by memcpy and not through an integer
    // pointer. Keys whose word is already 0 are not written again.
    std::memcpy(&types, k + at, 4);
    if (types == 0) continue;
    std::memset(k + at, 0, 4);
    d.SetValue(ty, k, len, A_OBJECT, o, a, i);  // Raw: as stored
  }
}

// Creates one geometric-hierarchy group of an object through the hooks.
// Attributes of the hierarchy range that the row already holds are kept as
// they are: a group only adds what is missing.
void InitGeoHGroup(SceneDoc& d, int32_t o, int32_t group) {
  // Holds clones of the slots that are already filled, because the initialisation below may
  // replace the nodes in the row itself.
  std::vector<std::pair<int32_t, NodeHdr*>> kept;
  const int32_t n = d.GetCount(A_OBJECT, o);  // Raw: as stored
  for (int32_t a = OBJ_GEOH_FIRST; a < n && a <= OBJ_GEOH_EXTRA; ++a) {
    // The range is continuous up to OBJ_GEOH_LAST and then has one separate slot, OBJ_GEOH_EXTRA;
    // what lies between belongs to other settings and is left out.
    if (a > OBJ_GEOH_LAST && a != OBJ_GEOH_EXTRA) continue;
    if (d.GetSafeType(A_OBJECT, o, a) == DT_NUL) continue;  // Raw: as stored
    const NodeHdr* node = d.GetNode(A_OBJECT, o, a);  // Raw: as stored
    if (node) kept.emplace_back(a, node->Clone());
  }
  InitObjGeoHAttrs(d, o, group);
  // Putting the clones back after the initialisation restores the file's values over the fresh
  // defaults. Each clone is handed to PutNode and is not freed here.
  for (const auto& k : kept) d.PutNode(k.second, A_OBJECT, o, k.first);  // Raw: as stored
}

// Path calls: an old file's slots are read and rewritten as they stand (old
// key records, lengths and types), which the typed rows read as defaults.
void UpgradeObject(Ladder& L, const SceneDb& tmpl, int32_t o) {
  SceneDoc& d = L.d;
  const RowW w{d, A_OBJECT, o};
  int32_t& c = L.count;
  if (L.fileVersion < 2008) {
    if (w.type(OBJ_FOVSEED) == DT_LIS) ResetObjFovKeyTypes(d, o, OBJ_FOVSEED);
    if (w.type(OBJ_FOVHIST) == DT_LIS) ResetObjFovKeyTypes(d, o, OBJ_FOVHIST);
    ++c;
  }
  // In files before 2011 the slot could hold the number of the preference itself. It is replaced
  // by the colour that the preference stands for.
  if (L.fileVersion < 2011 && w.GetIntOr(OBJ_COLOR, 0) == PREFCOLOR_OBJECT_MESH)
    w.Int(OBJ_COLOR, PrefColor(PREFCOLOR_OBJECT_MESH));
  if (w.n() <= 36) w.Dbl(OBJ_WEIGHT, 1.0), ++c;
  if (w.n() <= 40) {
    w.Int(OBJ_CKLFRM, -1);
    w.IntList(OBJ_CKLTYPE, 0);
    // The checkline list holds two entries per line, so each pair gets one type: 6 entries give
    // types 0 to 2. A slot that holds no list gives none.
    const int32_t pairs = w.type(OBJ_CKLINE) == DT_LIS ? d.GetCount(A_OBJECT, o, OBJ_CKLINE) / 2 : 0;  // Raw: as stored
    for (int32_t k = 0; k < pairs; ++k) ObjectEdit(d, o).SetCheckType(k, 0);
    w.Dbl(OBJ_CKLLENGTH, 10.0);
    ++c;
  }
  // Besides rows that are too short, this also catches a lock list whose first element is not an
  // integer; such a list is made anew and its contents are dropped.
  if (w.n() < 42 || (w.type(OBJ_AXIS_LOCK) == DT_LIS && d.GetCount(A_OBJECT, o, OBJ_AXIS_LOCK) > 0 &&  // Raw: as stored
                     d.GetSafeType(A_OBJECT, o, OBJ_AXIS_LOCK, 0) != DT_INT)) {  // Raw: as stored
    w.IntList(OBJ_AXIS_LOCK, 0);
    ++c;
  }
  if (w.n() <= 48) {
    for (int32_t a = OBJ_SOFT_XWEI; a <= OBJ_SOFT_FWEI; ++a) WriteObjAttrDefault(d, o, a);
    WriteObjAttrDefault(d, o, OBJ_SOFT_DWEI);
    ++c;
  }
  const int32_t before = w.n();
  if (before <= 49) w.Int(OBJ_NO_FAR_CONVERT, 0), ++c;
  if (before <= 50) w.Dbl(OBJ_IDENTIWEI, 0.0), ++c;
  // Catches a row that has the slot with another type in it. It does nothing after the line above
  // has written the weight.
  if (w.type(OBJ_IDENTIWEI) != DT_DBL) w.Dbl(OBJ_IDENTIWEI, 0.0);
  if (w.n() <= 51) w.Int(OBJ_OTHER, -1), ++c;
  if (w.n() <= 53) {
    const double zero[3] = {0, 0, 0}, twenty[3] = {20, 0, 0};
    // The soft distance weight list is made again, even if the step for slots up to 48 has just
    // written it: its default is 20 but its key at frame 0 holds 0. The distance constraint gets
    // 20 in both places.
    w.Keys(OBJ_SOFT_DWEI, 20, 0, 0, kBreakKey, true, zero);
    w.Keys(OBJ_DISTCNS, 20, 0, 0, kBreakKey, true, twenty);
    ++c;
  }
  if (w.n() <= 56) {
    for (int32_t a = OBJ_FILTCTL; a <= OBJ_FILTSTR; ++a) WriteObjAttrDefault(d, o, a);
    ClearPathKeyTypes(d, o, OBJ_PATHHIST);
    ClearPathKeyTypes(d, o, OBJ_PATHSEED);
    ++c;
  }
  if (w.n() <= 57) w.Node(OBJ_UATTR), ++c;
  if (w.n() <= 58) w.Id(OBJ_RUID, NewRuid()), ++c;
  if (w.n() <= 63) {
    w.Int(OBJ_PSCNMODE, PrefInt(PREF_psmode));
    w.Int(OBJ_PSCNHGRID, PrefInt(PREF_pshgrid));
    w.Int(OBJ_PSCNVGRID, PrefInt(PREF_psvgrid));
    w.Dbl(OBJ_PSCNDIST, -PrefNumber(PREF_pssdist));
    w.Id(OBJ_PSCNTARGET, 0);
    ++c;
  }
  // The child lists are rebuilt after all tables for rows that predate them.
  if (w.n() <= 106) L.rebuildChildren = true;
  // The test for the child lists above has to come before this, because the hierarchy groups
  // lengthen the row past the slots it looks at.
  if (w.n() <= 102) InitGeoHGroup(d, o, 1), w.Extend(78), ++c;
  if (w.type(OBJ_GEOHENA) != DT_LIS) w.EnaList(OBJ_GEOHENA);
  const struct {
    int32_t upTo, group;
  } groups[] = {{103, 2}, {104, 4}, {106, 8}, {107, 16}, {108, 32}, {112, 64}, {113, 128}};
  // Each pass leaves the row at least upTo + 1 slots long, so the same group is not added on the
  // next run. A row of 113 slots skips every entry but the last and gets group 128 alone.
  for (const auto& g : groups)
    if (w.n() <= g.upTo) InitGeoHGroup(d, o, g.group), w.Extend(g.upTo), ++c;
  if (w.n() <= 114) w.Int(OBJ_GEOHDEFORM, 0), ++c;
  if (ListElemType(d, A_OBJECT, o, OBJ_PATHSEED) == DT_OLDXFKEY) ConvertOldPathLists(d, o), ++c;
  // Files of version 2016.05 get an all-zero default element in both path lists. The keys
  // themselves are not touched.
  if (L.vn == 1605) {
    const HexKey dflt{};
    for (int32_t a : {int32_t{OBJ_PATHHIST}, int32_t{OBJ_PATHSEED}})
      if (ListElemType(d, A_OBJECT, o, a) == DT_HEXKEY && ListElemLen(d, A_OBJECT, o, a) == 56)
        d.SetListDefault(DT_HEXKEY, &dflt, 56, A_OBJECT, o, a);  // Raw: as stored
  }
  if (w.n() <= 115) w.Int(OBJ_EXPORTABLE, 1), ++c;
  if (w.n() <= 116) w.Int(OBJ_INDEPENDENT, 0), ++c;
  if (w.n() <= 124) ClearObjLensParms(d, o, 0x7FFFFFFE), ++c;
  if (w.n() <= 134) {
    w.Dbl(OBJ_STARTNORMAL, PrefNumber(PREF_startingNormalThres));
    w.Dbl(OBJ_STARTTRIPOD, PrefNumber(PREF_startingTripodThres));
    w.Dbl(OBJ_START360VR, PrefNumber(PREF_starting360VRThres));
    w.Int(OBJ_MAXIPNT, PrefInt(PREF_maxipnt));
    w.Int(OBJ_MAXIFRM, PrefInt(PREF_maxifrm));
    // The order must match the five consecutive attributes that start at OBJ_PNTJIGGLE, because
    // the loop pairs them by position.
    const int32_t jiggles[5] = {PREF_pntJiggle, PREF_fpathJiggle, PREF_rpathJiggle, PREF_pntpathJiggle,
                                PREF_refineJiggle};
    for (int32_t k = 0; k < 5; ++k) w.Int(OBJ_PNTJIGGLE + k, PrefInt(jiggles[k]));
    ++c;
  }
  if (w.n() <= 135) w.Int(OBJ_GLITCHMODE, PrefInt(PREF_glitchMode)), ++c;
  if (w.n() <= 136) w.Int(OBJ_TRIPODJIGGLE, PrefInt(PREF_tripodJiggle)), ++c;
  if (w.n() <= 137) {
    InitGeoHGroup(d, o, 512);
    w.IntList(OBJ_GEOH_EXTRA, -1);
    // Raw: as stored
    const auto count = [&](int32_t a) { return w.type(a) == DT_LIS ? d.GetCount(A_OBJECT, o, a) : 0; };
    // With exactly one mesh, and vertices but no weights, the vertex numbers are copied one for
    // one into the extra list. The element length test makes sure the entries can be read as
    // 4-byte integers.
    if (count(OBJ_MESHES) == 1 && count(OBJ_GEOHVERTS) > 0 && count(OBJ_GEOHWEIGHTS) == 0 &&
        ListElemLen(d, A_OBJECT, o, OBJ_GEOHVERTS) == 4) {
      for (int32_t k = 0; k < count(OBJ_GEOHVERTS); ++k)
        // Raw: the old file's list as it stands, before the typed rows can read it.
        d.SetInt(d.GetInt(A_OBJECT, o, OBJ_GEOHVERTS, k), A_OBJECT, o, OBJ_GEOH_EXTRA, k);
    }
    ++c;
  }
  if (w.n() <= 267) {
    w.Int(OBJ_ADVLENSTYPE, 1);
    w.CharList(OBJ_ADVPARMMODE, 0);
    w.Extend(267);
    ++c;
  }
  if (w.n() <= 270) {
    w.Keys(OBJ_ANADIST, 0, 0, 0, kBreakKey, false);
    w.Int(OBJ_ANADISTMODE, 0);
    w.Keys(OBJ_FOCUS, 0, 0, 0, kBreakKey, false);
    ++c;
  }
  // Read after the step above, which gives rows without a lens model the value 1. A model outside
  // the known range leaves the parameters alone, as for shots.
  const int32_t lens = w.GetIntOr(OBJ_ADVLENSTYPE, 0);
  if (lens >= LENS_TYPE_MIN && lens <= LENS_TYPE_MAX && ResetObjAdvParms(d, o, LENS_RESET_CHANGED) > 0) ++c;
  if (FillFromTemplate(d, tmpl, A_OBJECT, o, 0) > 0) ++c;
}

void UpgradeTracker(Ladder& L, int32_t t) {
  SceneDoc& d = L.d;
  const RowW w{d, A_TRACKER, t};
  int32_t& c = L.count;
  // A 4-byte id is replaced by a new 64-bit one before anything else, so the step that copies the
  // RUID into TRACKER_PLNSTACK finds it in the right form.
  if (w.type(TRACKER_RUID) == DT_INT) w.Id(TRACKER_RUID, NewRuid());
  if (w.type(TRACKER_SIZE) == DT_DBL) {
    // The aspect is kept at 1e-9 or above, as it goes through a square root and a division below.
    const double s = w.GetDblOr(TRACKER_SIZE, 0), a = std::max(w.GetDblOr(TRACKER_ASPECT, 1.0), 1e-9);
    const int32_t obj = w.GetIntOr(TRACKER_OBJ, 0);
    const int32_t shot = ObjectRow(d, obj).Int(OBJ_SHOT, -1);
    // Reached through the tracker's object and that object's shot, both of which have been
    // upgraded by now. If no aspect is found, 1 is used.
    const double r = ShotRow(d, shot).Aspect(1.0);
    // One size and one aspect become two sizes, the second scaled by the shot's aspect. Size 0.02
    // with aspect 4 in a shot of aspect 1.5 gives 0.02 * 2 = 0.04 and 0.02 / 2 * 1.5 = 0.015.
    w.Keys(TRACKER_SIZE, s * std::sqrt(a), s / std::sqrt(a) * r, 0, kBreakKey, false);
  }
  if (w.type(TRACKER_XSRCH) == DT_DBL)
    w.Keys(TRACKER_XSRCH, w.GetDblOr(TRACKER_XSRCH, 0), w.GetDblOr(TRACKER_YSRCH, 0), 0, kBreakKey, false);
  if (w.n() <= 31) {
    w.Dbl(TRACKER_WEIGHT, 1.0);
    w.Int(TRACKER_EXPORTABLE, 1);
    const unsigned char zero[16] = {};
    w.List(TRACKER_INDPATH, DT_INDIVKEY, zero, 16);
    ++c;
  }
  if (w.n() <= 32) w.Int(TRACKER_COLOR, kColorTrackerDefault), ++c;
  if (w.n() <= 33) w.Int(TRACKER_SHOWN, 1), ++c;
  if (w.n() <= 34) w.Int(TRACKER_POLAR, 0), ++c;
  if (w.n() <= 35) w.Int(TRACKER_GOTFAR, w.GetIntOr(TRACKER_WANTFAR, 0)), ++c;
  if (w.n() <= 36) {
    // The sign of the old weight carried a flag. A weight of -2 sets TRACKER_ISZWT to 1 and gives
    // a key of 2 at frame 0. The number must be read before Keys puts a list in its slot.
    const double weight = w.GetDblOr(TRACKER_WEIGHT, 1.0);
    w.Int(TRACKER_ISZWT, weight < 0 ? 1 : 0);
    const double key[3] = {std::fabs(weight), 0, 0};
    w.Keys(TRACKER_WEIGHT, 1, 0, 0, kBreakKey, true, key);
    ++c;
  }
  if (w.n() <= 38) w.Keys(TRACKER_OFFSET, 0, 0, 0, kBreakKey, true), w.Int(TRACKER_HASOFF, 0), ++c;
  if (w.n() <= 39) w.Int(TRACKER_ALTCOLOR, kColorTrackerDefault), ++c;
  if (w.n() <= 40) w.Node(TRACKER_UATTR), ++c;
  if (w.n() <= 57) MakeMissingPlanarAttrs(d, t), ++c;
  // A tracker starts as the only member of its planar stack, named by its own RUID. This and the
  // planar steps that follow are not counted as changes.
  if (w.n() <= 58) {
    if (w.type(TRACKER_RUID) == DT_LONGID)
      w.Id(TRACKER_PLNSTACK, TrackerRow(d, t).LongId(TRACKER_RUID));
    else
      w.Id(TRACKER_PLNSTACK, 0);
  }
  if (w.n() <= 61)
    w.Dbl(TRACKER_PLNROTMAX, 0.04363323129985824), w.Dbl(TRACKER_PLNSCLMAX, 0.015), w.Dbl(TRACKER_PLNASPMAX, 0.015);
  if (w.n() <= 63) w.Int(TRACKER_PLNOPTA, 4), w.Int(TRACKER_PLNOPTB, 4);
  if (w.n() <= 65) w.Int(TRACKER_PLNMODEA, 0), w.Int(TRACKER_PLNMODEB, 0);
  if (w.n() <= 71) {
    w.Int(TRACKER_PLNREFFRM, gUpgradeHooks->PlanarRefFrame(d, t));
    w.Int(TRACKER_PLNALPHACH, 1);
    w.Int(TRACKER_PLNAUTOMASK, 0);
    w.Dbl(TRACKER_PLNAMDIFF, 0.12);
    w.Dbl(TRACKER_PLNAMCOVER, 0.5);
    w.Dbl(TRACKER_PLNAMSPREAD, 0.02);
  }
  if (w.n() <= 72) w.Dbl(TRACKER_PLNWIDTH, 0.0);
  // The old files' corner tracks, found by their 12-byte elements, become
  // lists of vectors.
  const auto old12 = [&](int32_t a) {
    const NodeHdr* n = TrackerRow(d, t).Attr(a);
    return n && n->Type() == DT_LIS && static_cast<const ListHdr*>(n)->Elem_Len() == 12;
  };
  // Set when at least one of the four corners has the old elements, so the conversion counts as
  // one change however many corners it touches.
  bool fvec = false;
  for (int32_t a = TRACKER_PLNTRACK; a < TRACKER_PLNTRACK + 4; ++a) fvec |= old12(a);
  if (fvec) {
    for (int32_t corner = 0; corner < 4; ++corner) {
      const int32_t a = TRACKER_PLNTRACK + corner;
      if (!old12(a)) continue;
      int32_t n;
      // Copied out before NewPlanarTrack replaces the list. Each 12-byte element is three floats,
      // widened to doubles at the same index; corners already in the new form are skipped.
      const std::vector<char> old = ListBytes(d, A_TRACKER, t, a, 12, n);
      TrackerEdit e(d, t);
      e.NewPlanarTrack(corner, Vector(0, 0, 0));
      for (int32_t k = 0; k < n; ++k) {
        float f[3];
        std::memcpy(f, old.data() + k * 12, 12);
        e.SetPlanarTrack(corner, k, Vector(f[0], f[1], f[2]));
      }
    }
    ++c;
  }
  if (w.n() <= 73) {
    w.Int(TRACKER_CLIFF, 0);
    // Channel 4 is kept for planar trackers only; any other tracker that has it goes back to
    // channel 0.
    if (w.GetIntOr(TRACKER_CHANNEL, 0) == 4 && w.GetIntOr(TRACKER_TYPE, 0) != TRK_TYPE_PLANAR)
      w.Int(TRACKER_CHANNEL, 0);
    ++c;
  }
  if (w.n() <= 75) {
    w.Keys(TRACKER_XHAIR, PrefNumber(PREF_crossHairWid), 0, 0, kBreakKey, false);
    w.Keys(TRACKER_XHAIR + 1, 0, PrefNumber(PREF_crossHairHei), 0, kBreakKey, false);
    ++c;
  }
  // Also takes up the plain 0 that the step for short rows wrote a moment ago. The number is read
  // before the enable list replaces it, and a 0 leaves that list empty.
  if (w.type(TRACKER_HASOFF) == DT_INT) {
    const int32_t h = w.GetIntOr(TRACKER_HASOFF, 0);
    w.EnaList(TRACKER_HASOFF);
    if (h) {
      // On from frame 0; a backward tracker with history from its last
      // history frame backwards.
      int32_t from = 0;
      if (w.GetIntOr(TRACKER_BWD, 0) != 0 && w.type(TRACKER_HIST) == DT_LIS) {
        // Frames count from 0, so the last history frame is the count less one. With 100 entries
        // the key is set at frame 99; an empty history leaves it at 0.
        const int32_t n = TrackerRow(d, t).HistCount();
        if (n > 0) from = n - 1;
      }
      // Packs the enable key: bit 31 is the flag and the bits below hold the frame, so frame 99
      // gives 0x80000063. The arithmetic is unsigned because the top bit is the sign of an
      // int32_t.
      const int32_t on = static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(from));
      TrackerEdit(d, t).InsertOffsetEnable(0, on);
    }
  }
  if (w.n() <= 78) {
    for (int32_t a = TRACKER_ILLUM; a <= TRACKER_ILLUM + 2; ++a) w.Keys(a, 1, 0, 0, kBreakKey, false);
    ++c;
  }
  if (w.n() <= 79) w.EnaList(TRACKER_HANDANIM), ++c;
  if (w.n() <= 84) {
    // The model is a text and the input a number, as the preferences hold them.
    Str model;
    PrefString(PREF_nnSupvModel, model);
    w.Txt(TRACKER_NNMODEL, model.Text());
    w.Dbl(TRACKER_NNMINAMP, PrefNumber(PREF_nnSupvMinAmplitude));
    w.Dbl(TRACKER_NNINPUT, PrefNumber(PREF_NNSUPV_INPUT));
    w.Dbl(TRACKER_NNSRCHFRAC, PrefNumber(PREF_nnSupvSearchFraction));
    w.Dbl(TRACKER_NNSPOTRED, PrefNumber(PREF_nnSupvSpotReduction));
    ++c;
  }
}

void UpgradeMesh(Ladder& L, int32_t m) {
  SceneDoc& d = L.d;
  const RowW w{d, A_MESH, m};
  int32_t& c = L.count;
  // The defaults come from the mesh row's one table; a step writes a whole
  // group, as the files of that time lacked it.
  const auto put = [&](int32_t first, int32_t last) {
    // Writes the group without looking at what the slots hold, so a step must run only on rows
    // shorter than its group.
    for (int32_t a = first; a <= last; ++a) PutMeshDefault(d, m, a);
  };
  if (w.n() <= 23) put(MESH_NORMAL, MESH_SHADOW), ++c;
  if (w.n() <= 25) put(MESH_FILENAME, MESH_FILEDATE), ++c;
  if (w.n() <= 26) put(MESH_OPACITY, MESH_OPACITY), ++c;
  if (w.n() <= 43) CompleteMeshAttrs(d, m, MESH_TXTR_FNAME, MESH_TXTR_ALPHA), ++c;
  if (w.n() <= 44) put(MESH_TRACKER_LINK, MESH_TRACKER_LINK), ++c;
  if (w.n() <= 45) put(MESH_STROKEHDR, MESH_STROKEPOS), ++c;
  // The one step here that looks for a gap: a row can be long enough and still have an empty slot.
  // It follows the texture step, which is given the chance to fill the slot first.
  if (w.n() > 31 && w.type(MESH_TXTR_GARMASK) == DT_NUL) put(MESH_TXTR_GARMASK, MESH_TXTR_GARMASK), ++c;
  // Rows from before the tilt limit extracted without one.
  if (w.n() <= 47) w.Dbl(MESH_TILTLIMIT, 0.0), ++c;
  if (w.n() <= 49) put(MESH_TYPENO, MESH_SEGMENTS), ++c;
  if (w.n() <= 50) put(MESH_ISFAR, MESH_ISFAR), ++c;
  if (w.n() <= 51) put(MESH_TRILINK, MESH_TRILINK), ++c;
  if (w.n() <= 52) put(MESH_UATTR, MESH_UATTR), ++c;
  if (w.n() <= 53) put(MESH_RUID, MESH_RUID), ++c;
  if (w.n() <= 55) put(MESH_VTXCOLOR, MESH_SHOWVTX), ++c;
  if (w.n() <= 60) put(MESH_PINSHOT, MESH_PINUV), ++c;
  if (w.n() <= 63) put(MESH_LOCK, MESH_DEDUPESTATE), ++c;
  if (w.n() <= 66) put(MESH_ORIGVTX, MESH_ORIGTEX), ++c;
  if (w.n() <= 67) put(MESH_TXTR_ISLIT, MESH_TXTR_ISLIT), ++c;
  if (w.n() <= 68) put(MESH_ISEXPORTED, MESH_ISEXPORTED), ++c;
  if (w.n() <= 72) put(MESH_ILLUMR, MESH_ILLUMSHOT), ++c;
  if (w.n() <= 73) put(MESH_SHADOWLEVEL, MESH_SHADOWLEVEL), ++c;
  if (w.n() <= 74) put(MESH_VCFILE, MESH_VCFILE), ++c;
  if (w.n() <= 75) put(MESH_VCAXISMODE, MESH_VCAXISMODE), ++c;
  if (w.n() <= 76) put(MESH_TXTR_COMPACT, MESH_TXTR_COMPACT), ++c;
  if (w.n() <= 77) put(MESH_VCFRAMEOFFSET, MESH_VCFRAMEOFFSET), ++c;
}

// An int attribute of a row, dflt when it is missing or of another kind.
int64_t RowId(const SceneDb& d, int32_t t, int32_t r, int32_t a) {
  // Zero stands for no id, and the code below treats it so. An id of another type or length is
  // answered in the same way.
  if (d.GetSafeType(t, r, a) != DT_LONGID || d.GetLen(t, r, a) != 8) return 0;
  return d.GetLongId(t, r, a);
}

bool IsObjectRow(const SceneDb& d, int32_t o) {
  return RowExists(d, A_OBJECT, o);
}

// The object row whose RUID is id; -1 for none (and for 0).
int32_t ObjectByRuid(const SceneDb& d, int64_t id) {
  // Without this test, an id of 0 would match the first object that has no RUID. If two rows carry
  // the same RUID, the lower row is found.
  if (id == 0) return -1;
  for (int32_t o = 0; o < TableRows(d, A_OBJECT); ++o)
    if (IsObjectRow(d, o) && RowId(d, A_OBJECT, o, OBJ_RUID) == id) return o;
  return -1;
}

// Objects hung under a camera in the hierarchy are detached; answers how many.
int32_t DetachFromCameras(SceneDoc& d) {
  int32_t n = 0;
  for (int32_t o = 0; o < TableRows(d, A_OBJECT); ++o) {
    if (!IsObjectRow(d, o)) continue;
    const int32_t p = ObjectByRuid(d, RowId(d, A_OBJECT, o, OBJ_PARENTRUID));
    // A parent row that names itself as its own parent is taken for a camera. Only objects hanging
    // under such a row are detached.
    if (p < 0 || ObjectRow(d, p).Parent() != p) continue;
    SetGeoHParent(d, o, -1);
    ++n;
  }
  return n;
}

// Appends id to a list of RUIDs unless it is there already.
void AddRuidOnce(SceneDoc& d, int32_t o, int32_t a, int64_t id) {
  // A slot that holds no list of 8-byte ids is replaced by an empty one, so the reads below do not
  // meet elements of another size.
  if (d.GetSafeType(A_OBJECT, o, a) != DT_LIS || ListElemLen(d, A_OBJECT, o, a) != 8) {  // Raw: as stored
    const int64_t none = 0;
    d.MakeList(DT_LONGID, &none, 8, A_OBJECT, o, a);  // Raw: as stored
  }
  const int32_t n = d.GetCount(A_OBJECT, o, a);  // Raw: as stored
  // The duplicate check lets the rebuild run over lists that are already partly filled: known ids
  // stay where they are and only new ones go to the end.
  for (int32_t i = 0; i < n; ++i)
    if (d.GetLongId(A_OBJECT, o, a, i) == id) return;  // Raw: as stored
  d.SetLongId(id, A_OBJECT, o, a, n);  // Raw: as stored
}

// Every object's mesh and child lists from the meshes' parents and the
// objects' hierarchy parents.
void RebuildChildLists(SceneDoc& d) {
  for (int32_t m = 0; m < TableRows(d, A_MESH); ++m) {
    if (!RowExists(d, A_MESH, m)) continue;
    const int32_t p = MeshRow(d, m).Parent();
    const int64_t id = RowId(d, A_MESH, m, MESH_RUID);
    // Meshes without a RUID or without an existing parent row are passed over, as an id of 0 in
    // the list would name nothing.
    if (IsObjectRow(d, p) && id != 0) AddRuidOnce(d, p, OBJ_MESHES, id);
  }
  for (int32_t o = 0; o < TableRows(d, A_OBJECT); ++o) {
    if (!IsObjectRow(d, o)) continue;
    const int32_t p = ObjectByRuid(d, RowId(d, A_OBJECT, o, OBJ_PARENTRUID));
    const int64_t id = RowId(d, A_OBJECT, o, OBJ_RUID);
    // p != o keeps a row that is its own parent from being listed as its own child.
    if (p >= 0 && p != o && id != 0) AddRuidOnce(d, p, OBJ_CHILDREN, id);
  }
}

// Meshes of objects whose hierarchy binding predates attribute 114's second
// stage are bound again.
void RebindGeoHMeshes(SceneDoc& d) {
  for (int32_t m = 0; m < TableRows(d, A_MESH); ++m) {
    if (!RowExists(d, A_MESH, m)) continue;
    const int32_t p = MeshRow(d, m).Parent();
    if (IsObjectRow(d, p) && ObjectRow(d, p).Int(OBJ_GEOHDEFORM, 0) < 2) gUpgradeHooks->BindGeoHMesh(d, m);
  }
}

// Every loop skips table entries that are not rows. The rows are upgraded by length as elsewhere,
// except for phases, which are tested slot by slot.
void UpgradeSmallTables(Ladder& L) {
  SceneDoc& d = L.d;
  int32_t& c = L.count;
  for (int32_t r = 0; r < d.GetSafeCount(A_LITE); ++r) {
    if (d.GetSafeType(A_LITE, r) != DT_NOD) continue;
    const RowW w{d, A_LITE, r};
    if (w.n() <= 6) w.Int(LITE_TIMODE, 0), ++c;
    if (w.n() <= 7) w.Node(LITE_UATTR), ++c;
    if (w.n() <= 8) w.Id(LITE_RUID, NewRuid()), ++c;
    if (w.n() <= 9) w.Int(LITE_COLOR, 0xFFFFFF), ++c;
    if (w.n() <= 11) w.Int(LITE_SHOWN, 1), w.Int(LITE_EXPORTABLE, 1), ++c;
    if (w.n() <= 15) {
      for (int32_t a = LITE_ILLUMR; a <= LITE_ILLUMB; ++a) w.Keys(a, 1, 0, 0, kBreakKey, false);
      w.Id(LITE_ILLUMSHOT, 0);
      ++c;
    }
    if (w.n() <= 16) w.Int(LITE_SHADOWS, 1), ++c;
  }
  for (int32_t r = 0; r < d.GetSafeCount(A_EXTRA); ++r) {
    if (d.GetSafeType(A_EXTRA, r) != DT_NOD) continue;
    const RowW w{d, A_EXTRA, r};
    if (w.n() <= 2) w.Id(EXTRA_RUID, NewRuid()), ++c;
    if (w.n() <= 7) {
      w.Node(EXTRA_UATTR);
      w.Int(EXTRA_COLOR, PrefColor(PREFCOLOR_EXTRA_POINTS));
      w.Int(EXTRA_SHOW, 1);
      w.Int(EXTRA_LOCK, 0);
      w.Int(EXTRA_EXPORT, 1);
      ++c;
    }
  }
  for (int32_t r = 0; r < d.GetSafeCount(A_SPLINE); ++r) {
    if (d.GetSafeType(A_SPLINE, r) != DT_NOD) continue;
    const RowW w{d, A_SPLINE, r};
    if (w.n() <= 4) w.Int(SPLINE_SHOW, 1), ++c;
    if (w.n() <= 5) {
      Str name;
      // Names count from 1, so row 0 becomes Spline1.
      name.Format("Spline%d", r + 1);
      w.Txt(SPLINE_NAME, name.Text());
      w.Int(SPLINE_SHOW, 1);
      w.EnaList(SPLINE_ENA);
      // The enable flag in bit 31 with frame 0 in the lower bits, so the spline is on from the
      // first frame.
      const int32_t on = static_cast<int32_t>(0x80000000u);
      d.SetValue(DT_ENAKEY, &on, 4, A_SPLINE, r, SPLINE_ENA, 0);
      ++c;
    }
    if (w.n() <= 6) w.Node(SPLINE_UATTR), ++c;
    if (w.n() <= 7) w.Id(SPLINE_RUID, NewRuid()), ++c;
    if (w.n() <= 9) w.Int(SPLINE_LOCK, 0), w.Int(SPLINE_COLOR, kColorTrackerDefault), ++c;
    if (w.n() <= 10) {
      // The selection list gets one 0 per corner entry, so both lists have the same length.
      const int32_t corners = w.type(SPLINE_CORNER) == DT_LIS ? d.GetCount(A_SPLINE, r, SPLINE_CORNER) : 0;
      w.IntList(SPLINE_CPSEL, 0);
      for (int32_t k = 0; k < corners; ++k) d.SetInt(0, A_SPLINE, r, SPLINE_CPSEL, k);
      ++c;
    }
    if (w.n() <= 12) w.Int(SPLINE_INVERT, 0), w.Int(SPLINE_IGNORE, 0), ++c;
  }
  for (int32_t r = 0; r < d.GetSafeCount(A_FLEX); ++r) {
    if (d.GetSafeType(A_FLEX, r) != DT_NOD) continue;
    const RowW w{d, A_FLEX, r};
    if (w.n() <= 13) w.Dbl(FLEX_ERR, 0.0), ++c;
    if (w.n() <= 15) w.Int(FLEX_HASSTART, 1), w.Int(FLEX_HASEND, 1), ++c;
    if (w.n() <= 16) w.Id(FLEX_RUID, NewRuid()), ++c;
    if (w.n() <= 19) w.Int(FLEX_COLOR, kColorTrackerDefault), w.Int(FLEX_EXPORT, 1), w.Int(FLEX_LOCK, 0), ++c;
  }
  for (int32_t r = 0; r < d.GetSafeCount(A_CURVE); ++r) {
    if (d.GetSafeType(A_CURVE, r) != DT_NOD) continue;
    const RowW w{d, A_CURVE, r};
    if (w.n() <= 5)
      w.Dbl(CURVE_FILTSIZE, 3.0), w.Int(CURVE_SRCHWID, 5), w.Dbl(CURVE_SHARP, 1.0), w.Dbl(CURVE_REJECT, 0.25), ++c;
    if (w.n() <= 16) w.Id(CURVE_RUID, NewRuid()), ++c;
  }
  for (int32_t r = 0; r < d.GetSafeCount(A_PHASE); ++r) {
    if (d.GetSafeType(A_PHASE, r) != DT_NOD) continue;
    const RowW w{d, A_PHASE, r};
    if (w.type(PHASE_UATTR) != DT_NOD) w.Node(PHASE_UATTR), ++c;
    // The last slot of the range stands for the whole range: if it holds no node, every slot from
    // the first on is given one.
    if (w.type(A_PHASE_OBJ_LENSAUX) != DT_NOD) {
      for (int32_t a = A_PHASE_OBJ_CUBIC; a <= A_PHASE_OBJ_LENSAUX; ++a) w.Node(a);
      ++c;
    }
    if (w.type(A_PHASE_TRK_ISZWT) != DT_NOD) w.Node(A_PHASE_TRK_ISZWT), ++c;
    if (w.type(A_PHASE_OBJ_ADVPARM_LAST) != DT_NOD) {
      for (int32_t a = A_PHASE_OBJ_ADVPARM0; a <= A_PHASE_OBJ_ADVPARM_LAST; ++a) w.Node(a);
      ++c;
    }
    if (w.type(A_PHASE_OBJ_ANADIST) != DT_NOD) w.Node(A_PHASE_OBJ_ANADIST), ++c;
  }
  bool phaseChanged = false;
  // Runs after the loop above has given each phase its nodes. However many phases the hook
  // changes, the count goes up by one.
  for (int32_t r = 0; r < d.GetSafeCount(A_PHASE); ++r)
    if (d.GetSafeType(A_PHASE, r) == DT_NOD && gUpgradeHooks->UpgradePhaseParams(d, r) > 0) phaseChanged = true;
  if (phaseChanged) ++c;
  for (int32_t r = 0; r < d.GetSafeCount(A_NOTE); ++r) {
    if (d.GetSafeType(A_NOTE, r) != DT_NOD) continue;
    const RowW w{d, A_NOTE, r};
    if (w.n() <= 53) w.Int(NOTE_STATIONARY, 0), ++c;
  }
}

}  // namespace

// A preset keeps preprocessor settings under the shot's slot numbers, so the shot helpers work on
// its row. Most steps ask for a slot's type and not for the row length. Answers the number of
// changes; vn is the whole-number form of the file version.
int32_t UpgradePrepSetRow(SceneDoc& d, int32_t row, int32_t vn) {
  const RowW w{d, A_PREPSET, row};
  int32_t c = ConvertPrepKeys(d, A_PREPSET, row);
  if (w.type(PREPSET_RUID) == DT_NUL) w.Id(PREPSET_RUID, NewRuid()), ++c;
  if (w.type(PREPSET_AFFECTS) == DT_NUL) w.Int(PREPSET_AFFECTS, -1), ++c;
  if (w.type(PREPSET_KIND) == DT_NUL) w.Int(PREPSET_KIND, -1), ++c;
  if (w.type(PREPSET_DESC) == DT_NUL) w.Txt(PREPSET_DESC, ""), ++c;
  if (w.type(PREPSET_PICKED) == DT_NUL) w.Int(PREPSET_PICKED, 0), ++c;
  if (vn < 1904) c += RootEccentricKeys(d, A_PREPSET, row);
  if (vn <= 2200 && w.type(SHOT_PRECOLORNAME) == DT_STR && w.type(SHOT_PRELEVTRK) == DT_LIS) {
    Str name;
    d.GetString(name, A_PREPSET, row, SHOT_PRECOLORNAME);
    const int32_t keys = d.GetCount(A_PREPSET, row, SHOT_PRELEVTRK);
    // The same rule as for shots: in files before 2022.01 a named colour map drops the level keys.
    if (name.Len() > 0 && keys > 0) d.DeleteItems(keys, A_PREPSET, row, SHOT_PRELEVTRK, 0);
  }
  // The length test comes first so that a row ending before the blur slot is left alone. Here any
  // form other than a list is converted, and values that are not doubles become 0.
  if (w.n() > SHOT_PREBLUR && w.type(SHOT_PREBLUR) != DT_LIS) {
    for (int32_t a : {SHOT_PREBLUR, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR, SHOT_PREHIPASS, SHOT_PREDENOISE}) {
      const double v = w.GetDblOr(a, 0.0);
      GenKey k{{v, 0, 0}, 0, kBreakKey};
      w.List(a, DT_GENKEY, &k, 32);
    }
  }
  if (w.type(SHOT_CURVEENA) == DT_NUL) CurrentShotHooks().ResetColorCurves(d, A_PREPSET, row), ++c;
  // Taken after the curve reset and before the fifth channel is added, for the same reason as in
  // UpgradeShot: the new channel would hide how short the row was.
  const int32_t beforeFifth = w.n();
  if (w.type(SHOT_CURVE0 + 4) == DT_NUL && w.type(SHOT_CURVE0) == DT_NOD) {
    AddFifthCurveChannel(d, A_PREPSET, row);
    ++c;
    if (beforeFifth <= 155) MakeMissingCornerLists(d, A_PREPSET, row);
  }
  if (w.n() <= 287) w.Extend(287), ++c;
  if (ResetAdvLensParmsCount(d, A_PREPSET, row) > 0) ++c;
  return c;
}

// Runs the whole upgrade and answers the number of changes. refused may be null; otherwise it is
// empty after success and holds a sentence after a refusal. A caller has to look at it, as the
// count alone does not tell the two apart.
int32_t RunUpgradeLadder(SceneDoc& d, double fileVersion, const char* path, std::string* refused) {
  Ladder L{d, fileVersion, VersionNumber(fileVersion)};
  // Cleared at the start so that text from an earlier call is not mistaken for a refusal of this
  // one.
  if (refused) refused->clear();
  // The oldest scenes have ten tables; fewer is no scene at all.
  if (d.GetCount() < A_PREPSET || d.GetSafeType(A_SCENE) != DT_NOD) {
    Str why;
    if (d.GetCount() < A_PREPSET)
      why.Format("the file holds no scene: it has %d tables where a scene has at least %d", d.GetCount(), A_PREPSET);
    else
      why.Format("the file holds no scene: its scene table is %s", KindText(d.GetSafeType(A_SCENE)));
    if (refused) *refused = why.Text();
    // Answers before anything in the document has been touched and before suppress is raised.
    return 0;
  }
  // Today's layout of the scene table, a shot and a camera.
  SceneDoc tmpl(true);
  int32_t cam = 0;
  // The stages take row 0 of the template's shots and objects as the pattern for every shot and
  // object.
  NewScene(tmpl, &cam);

  // A counter, so it nests. Each way out below this line has to lower it again, the refusal
  // included.
  ++d.suppress;
  // A table slot that holds anything but a table becomes an empty one, so the stages can walk
  // every table without checking.
  for (int32_t t = 0; t < A_NUM_TABLES && t < d.GetCount(); ++t)
    if (d.GetSafeType(t) != DT_NOD) d.MakeNode(t);
  UpgradeScene(L, tmpl, path);
  for (int32_t i = 0; i < TableRows(d, A_SHOT) && L.refused.empty(); ++i)
    if (RowExists(d, A_SHOT, i)) UpgradeShot(L, tmpl, i);
  // Changes made before the refusal stay in the document, and the count returned covers them.
  if (!L.refused.empty()) {
    --d.suppress;
    if (refused) *refused = L.refused;
    return L.count;
  }
  for (int32_t o = 0; o < TableRows(d, A_OBJECT); ++o)
    if (RowExists(d, A_OBJECT, o)) UpgradeObject(L, tmpl, o);
  // Waits until all objects are upgraded, because a parent is looked up by RUID and may stand in a
  // later row than its child.
  L.count += DetachFromCameras(d);
  for (int32_t t = 0; t < TableRows(d, A_TRACKER); ++t)
    if (TrackerRow(d, t).Valid()) UpgradeTracker(L, t);
  for (int32_t m = 0; m < TableRows(d, A_MESH); ++m)
    if (RowExists(d, A_MESH, m)) UpgradeMesh(L, m);
  // Needs the RUIDs of meshes and objects, so both tables must be finished first.
  if (L.rebuildChildren) RebuildChildLists(d);
  RebindGeoHMeshes(d);
  UpgradeSmallTables(L);
  for (int32_t p = 0; p < d.GetSafeCount(A_PREPSET); ++p)
    if (d.GetSafeType(A_PREPSET, p) == DT_NOD) L.count += UpgradePrepSetRow(d, p, L.vn);
  --d.suppress;
  return L.count;
}

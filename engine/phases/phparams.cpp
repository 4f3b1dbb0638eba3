// The parameters of a phase row: values at PHASE_PARAM0 + p typed by the
// kind's setting table, animated parameters as key lists, references to
// objects, trackers and meshes by RUID, the main object and the tracker set.
// Rows come from files: a value of another type than asked reads as 0.
#include <algorithm>
#include <cmath>

#include "phases/phaserows.h"
#include "phases/phbase.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

// A scene without an integer axis setting counts as mode 0, so table lookups have a defined mode
// even in an incomplete document.
int32_t AxisMode(const SceneDb& db) {
  return db.GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? db.GetInt(A_SCENE, SCENE_AXES) : 0;
}

// Zero is the "no reference" id and gives -1 without a search, so an empty reference cannot match
// some row whose own id is 0.
int32_t RowByRuid(const SceneDb& db, RUID id, int32_t table, int32_t attr) {
  return id == 0 ? -1 : FindRowByRuid(db, id, table, attr);
}

// A row out of range, -1 included, or one without an id gives 0. The setters below rely on this:
// storing row -1 clears the reference instead of failing.
RUID RuidOfRow(const SceneDb& db, int32_t table, int32_t k, int32_t attr) {
  if (k < 0 || k >= db.GetSafeCount(table) || db.GetSafeType(table, k, attr) != DT_LONGID) return 0;
  return db.GetLongId(table, k, attr);
}

}  // namespace

// True also proves that doc is set and that row and p are not negative. The getters below call doc
// directly after this test and do no checks of their own, so the guards must stay here.
bool BasePhase::ParamType(int32_t p, int32_t type) const {
  return doc && row >= 0 && p >= 0 && doc->GetSafeType(A_PHASE, row, PHASE_PARAM0 + p) == type;
}

// The cell holds an id, not a row number, so the row is looked up anew at each call and stays
// right when object rows shift. -1 means not set, or that the object no longer exists.
int32_t BasePhase::GetMainObj(int32_t& out) const {
  out = -1;
  if (doc && row >= 0 && doc->GetSafeType(A_PHASE, row, PHASE_MAINOBJ) == DT_LONGID)
    out = RowByRuid(*doc, doc->GetLongId(A_PHASE, row, PHASE_MAINOBJ), A_OBJECT, OBJ_RUID);
  return out;
}

void BasePhase::SetMainObj(int32_t o) {
  if (doc && row >= 0) doc->SetLongId(RuidOfRow(*doc, A_OBJECT, o, OBJ_RUID), A_PHASE, row, PHASE_MAINOBJ);
}

// A row cut short before its first parameter would give a negative count, hence the clamp to 0.
int32_t BasePhase::NParam() {
  if (!doc || row < 0) return 0;
  return std::max(0, doc->GetSafeCount(A_PHASE, row) - PHASE_PARAM0);
}

// A setting row belongs to parameter p when it addresses cell PHASE_PARAM0 + p of the phase table.
// The first match wins. The scene's axis mode picks the table, so the same p can carry another
// label or range in another mode.
bool BasePhase::FindParmDef(int32_t p, SettingDef& out) {
  const SettingDef* table = nullptr;
  const int32_t n = GetParmTable(&table, doc ? AxisMode(*doc) : 0);
  for (int32_t i = 0; table && i < n; ++i)
    if (table[i].attr == A_PHASE && table[i].index[1] == PHASE_PARAM0 + p) {
      out = table[i];
      return true;
    }
  return false;
}

void BasePhase::ParamName(int32_t p, std::string& out) {
  SettingDef d;
  if (FindParmDef(p, d) && d.key)
    out = d.key;
  else
    out = "Param" + std::to_string(p);
}

// The sign comes from the optional fourth field of a numeric setting's range text. With the slide
// phase's table for axis mode 1, parameter 1 has "-1.0e10 1.0e10 0.1 -1.0" and gives -1; a range
// of three fields, or an unknown parameter, gives 1.
double BasePhase::ParamSign(int32_t p) {
  SettingDef d;
  if (!FindParmDef(p, d) || (d.code != DC_DOUBLE && d.code != DC_DISTANCE && d.code != DC_ANGLE)) return 1.0;
  SettingRange r;
  ParseSettingRange(d.choices ? d.choices : "", r);
  return r.fields >= 4 && r.scale < 0 ? -1.0 : 1.0;
}

void BasePhase::DeleteParam(int32_t p) {
  if (doc && row >= 0 && p >= 0 && PHASE_PARAM0 + p < doc->GetSafeCount(A_PHASE, row))
    doc->DeleteItems(1, A_PHASE, row, PHASE_PARAM0 + p);
}

// Both the list's default (frame -1) and a first key at frame 0 get v, so the parameter is
// animated from the start and has a key to edit.
void BasePhase::InitParamCurve(int32_t p, double v) {
  if (!doc || row < 0 || p < 0) return;
  const GenKey dflt{{v, 0.0, 0.0}, -1, kBreakKey};
  doc->MakeList(DT_GENKEY, &dflt, sizeof dflt, A_PHASE, row, PHASE_PARAM0 + p);
  const GenKey key{{v, 0.0, 0.0}, 0, kBreakKey};
  doc->SetValue(DT_GENKEY, &key, sizeof key, A_PHASE, row, PHASE_PARAM0 + p, 0);
}

bool BasePhase::IsParamAnimated(int32_t p) const { return ParamType(p, DT_LIS); }

void BasePhase::ScaleParamCurve(int32_t p, double f) {
  // The element size is compared before raw keys are copied in or out: a list read from a file may
  // hold something other than GenKey, and such a list is left alone.
  if (!IsParamAnimated(p) || doc->GetLen(A_PHASE, row, PHASE_PARAM0 + p) != sizeof(GenKey)) return;
  for (int32_t k = 0, n = doc->GetCount(A_PHASE, row, PHASE_PARAM0 + p); k < n; ++k) {
    GenKey g;
    doc->GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, row, PHASE_PARAM0 + p, k);
    g.val[0] *= f;
    doc->SetValue(DT_GENKEY, &g, sizeof g, A_PHASE, row, PHASE_PARAM0 + p, k);
  }
}

// A double is cut toward zero (2.9 gives 2, -2.9 gives -2). An animated parameter reads as 0 here,
// unlike in GetParamDouble.
int32_t BasePhase::GetParamInt(int32_t p) const {
  if (ParamType(p, DT_INT)) return doc->GetInt(A_PHASE, row, PHASE_PARAM0 + p);
  if (ParamType(p, DT_DBL)) return static_cast<int32_t>(doc->GetDouble(A_PHASE, row, PHASE_PARAM0 + p));
  return 0;
}

double BasePhase::GetParamDouble(int32_t p) const {
  if (ParamType(p, DT_DBL)) return doc->GetDouble(A_PHASE, row, PHASE_PARAM0 + p);
  if (ParamType(p, DT_INT)) return doc->GetInt(A_PHASE, row, PHASE_PARAM0 + p);
  // An animated parameter asked for without a frame gives its value at frame 0.
  if (IsParamAnimated(p)) return GetParamAt(p, 0);
  return 0.0;
}

double BasePhase::GetParamAt(int32_t p, int32_t frame) const {
  // This function and GetParamDouble call each other. A list with the wrong element size must
  // return 0.0 here, because GetParamDouble would send it straight back and the two would never
  // end.
  if (!IsParamAnimated(p) || doc->GetLen(A_PHASE, row, PHASE_PARAM0 + p) != sizeof(GenKey))
    return ParamType(p, DT_LIS) ? 0.0 : GetParamDouble(p);
  GenKeyCurve c(doc, 1, A_PHASE, row, PHASE_PARAM0 + p);
  return c.Eval1(frame);
}

bool BasePhase::ParamHasKeyAt(int32_t p, int32_t frame) {
  if (!IsParamAnimated(p) || doc->GetLen(A_PHASE, row, PHASE_PARAM0 + p) != sizeof(GenKey)) return false;
  // Binary search over the half-open range lo..hi, which needs the keys in ascending frame order.
  // With keys at 0, 10, 20 and 40, a search for 15 tries 20, then 10, and ends with lo = hi = 2:
  // no key.
  int32_t lo = 0, hi = doc->GetCount(A_PHASE, row, PHASE_PARAM0 + p);
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    GenKey g;
    doc->GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, row, PHASE_PARAM0 + p, mid);
    if (g.frame == frame) return true;
    if (g.frame < frame)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

void BasePhase::GetParamString(int32_t p, std::string& out) {
  out.clear();
  if (!ParamType(p, DT_STR)) return;
  Str s;
  doc->GetString(s, A_PHASE, row, PHASE_PARAM0 + p);
  out = s.Text();
}

int32_t BasePhase::GetParamObj(int32_t& out, int32_t p) const {
  out = ParamType(p, DT_LONGID) ? RowByRuid(*doc, doc->GetLongId(A_PHASE, row, PHASE_PARAM0 + p), A_OBJECT, OBJ_RUID)
                                : -1;
  return out;
}
int32_t BasePhase::GetParamTracker(int32_t& out, int32_t p) {
  out = ParamType(p, DT_LONGID)
            ? RowByRuid(*doc, doc->GetLongId(A_PHASE, row, PHASE_PARAM0 + p), A_TRACKER, TRACKER_RUID)
            : -1;
  return out;
}
int32_t BasePhase::GetParamMesh(int32_t& out, int32_t p) {
  out = ParamType(p, DT_LONGID) ? RowByRuid(*doc, doc->GetLongId(A_PHASE, row, PHASE_PARAM0 + p), A_MESH, MESH_RUID)
                                : -1;
  return out;
}

void BasePhase::SetParamInt(int32_t p, int32_t v) {
  if (doc && row >= 0 && p >= 0) doc->SetInt(v, A_PHASE, row, PHASE_PARAM0 + p);
}
void BasePhase::SetParamDouble(int32_t p, double v) {
  if (doc && row >= 0 && p >= 0) doc->SetDouble(v, A_PHASE, row, PHASE_PARAM0 + p);
}
void BasePhase::SetParamString(int32_t p, const char* text) {
  if (doc && row >= 0 && p >= 0) doc->SetString(text ? text : "", A_PHASE, row, PHASE_PARAM0 + p);
}

void BasePhase::SetParamKey(int32_t p, int32_t frame, double v) {
  if (!doc || row < 0 || p < 0) return;
  if (!IsParamAnimated(p) || doc->GetLen(A_PHASE, row, PHASE_PARAM0 + p) != sizeof(GenKey)) {
    // A plain value becomes the list's default.
    const double was = GetParamDouble(p);
    // The old value has to be read before MakeList replaces the cell. A plain 2.5 keyed at frame
    // 10 becomes a list with default 2.5 and one key at 10.
    const GenKey dflt{{was, 0.0, 0.0}, -1, kBreakKey};
    doc->MakeList(DT_GENKEY, &dflt, sizeof dflt, A_PHASE, row, PHASE_PARAM0 + p);
  }
  GenKeyCurve c(doc, 1, A_PHASE, row, PHASE_PARAM0 + p);
  c.SetKey1(frame, v);
}

void BasePhase::DeleteParamKeys(int32_t p, int32_t frame, int32_t flags) {
  if (!IsParamAnimated(p) || doc->GetLen(A_PHASE, row, PHASE_PARAM0 + p) != sizeof(GenKey)) return;
  GenKeyCurve c(doc, 1, A_PHASE, row, PHASE_PARAM0 + p);
  // Only the two known flag bits are passed on; other bits from the caller are dropped.
  c.DeleteKeys(frame, flags & (kDelKeysAll | kDelKeysFromFrame), (flags & kDelKeysAll) != 0);
}

void BasePhase::SetParamObj(int32_t p, int32_t o) {
  if (doc && row >= 0 && p >= 0) doc->SetLongId(RuidOfRow(*doc, A_OBJECT, o, OBJ_RUID), A_PHASE, row, PHASE_PARAM0 + p);
}
void BasePhase::SetParamTracker(int32_t p, int32_t t) {
  if (doc && row >= 0 && p >= 0)
    doc->SetLongId(RuidOfRow(*doc, A_TRACKER, t, TRACKER_RUID), A_PHASE, row, PHASE_PARAM0 + p);
}
void BasePhase::SetParamMesh(int32_t p, int32_t m) {
  if (doc && row >= 0 && p >= 0) doc->SetLongId(RuidOfRow(*doc, A_MESH, m, MESH_RUID), A_PHASE, row, PHASE_PARAM0 + p);
}

// ---------------------------------------------------------------- the tracker set

int32_t BasePhase::TkNSelected() const {
  // Counts stored ids, including those whose tracker has since been deleted.
  if (!doc || row < 0 || doc->GetSafeType(A_PHASE, row, PHASE_TRKSET) != DT_LIS) return 0;
  return doc->GetCount(A_PHASE, row, PHASE_TRKSET);
}

// -1 stands for an index out of range and also for a deleted tracker, so loops up to TkNSelected
// must test each result.
int32_t BasePhase::TkNthSelected(int32_t& out, int32_t i) const {
  out = -1;
  if (i >= 0 && i < TkNSelected())
    out = RowByRuid(*doc, doc->GetLongId(A_PHASE, row, PHASE_TRKSET, i), A_TRACKER, TRACKER_RUID);
  return out;
}

bool BasePhase::TkIsSelected(int32_t t) {
  if (!doc || row < 0) return false;
  const RUID id = RuidOfRow(*doc, A_TRACKER, t, TRACKER_RUID);
  return id != 0 && HasSortedRuid(*doc, id, A_PHASE, row, PHASE_TRKSET);
}

void BasePhase::TkSetSelected(int32_t t, bool on) {
  // Leaving early when the state already matches keeps an id from being inserted twice. The set is
  // kept in id order for the lookup, so its first entry need not be the tracker picked first.
  if (!doc || row < 0 || TkIsSelected(t) == on) return;
  const RUID id = RuidOfRow(*doc, A_TRACKER, t, TRACKER_RUID);
  if (id == 0) return;
  if (on)
    InsertSortedRuid(*doc, id, A_PHASE, row, PHASE_TRKSET);
  else
    RemoveSortedRuid(*doc, id, A_PHASE, row, PHASE_TRKSET);
}

void BasePhase::TkClearSelection() {
  // The count is 0 without a document or list, which also guards the use of doc below.
  const int32_t n = TkNSelected();
  if (n > 0) doc->DeleteItems(n, A_PHASE, row, PHASE_TRKSET, 0);
}

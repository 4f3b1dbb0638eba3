/*
 * Ties the spinners of the scene settings dialog to scene attributes and turns their drags, and
 * the dialog's buttons and lists, into undo steps. One static table links control, attribute,
 * preference and undo name, and both showing and dragging look their row up in it. A stored 0
 * stands for no value of the scene's own, which is why giving a value up writes 0. The stereo mode
 * is the exception: it is a preference and makes no undo step.
 */
#include "viewmodel/panels/scnsettings.h"

#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// Whole numbers are widened and a slot of another type reads as 0.0, so callers cannot tell an
// absent slot from a stored 0.
double Dbl(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2 = -1) {
  const int32_t t = db.GetSafeType(a0, a1, a2);
  return t == DT_DBL ? db.GetDouble(a0, a1, a2) : t == DT_INT ? db.GetInt(a0, a1, a2) : 0.0;
}

// The stored value of a perspective size (0: follows the preferences).
double Stored(const SceneDoc& doc, int32_t attr) { return Dbl(doc, A_SCENE, attr); }

}  // namespace

// The rows written as SCENE_PNEAR plus an offset depend on those attributes keeping their distance
// in the schema; the offsets do not follow the order of the rows.
const std::vector<SceneSettingRow>& SceneSettingRows() {
  static const std::vector<SceneSettingRow> rows = {
      {1628, SCENE_PNEAR, 34, "Perspective Near Plane"},
      {1630, SCENE_PNEAR + 1, 35, "Perspective Far Plane"},
      {1632, SCENE_PNEAR + 7, 41, "Perspective Orbit distance"},
      {1634, SCENE_PTRKSIZ, 36, "Perspective Tracker Size"},
      {1636, SCENE_PNEAR + 4, 38, "Perspective Camera Size"},
      {1638, SCENE_PNEAR + 5, 39, "Perspective Object Size"},
      {1640, SCENE_PNEAR + 3, 37, "Perspective Key Mark Size"},
      {1642, SCENE_PNEAR + 6, 40, "Perspective Light Size"},
      {1644, SCENE_BIGVTXSIZ, 42, "Perspective Big Vertex Size"},
      {2413, SCENE_SMALLVTXSIZ, 491, "Perspective Small Vertex Size"},
      {1878, SCENE_INTER_OCULAR, 68, "Perspective Interocular"},
      {1880, SCENE_VERGE_DIST, 69, "Perspective Vergence Distance"},
  };
  return rows;
}

// The pointer leads into the static table, so it stays valid and is not the caller's to free.
const SceneSettingRow* FindSceneSettingRow(int32_t control) {
  for (const SceneSettingRow& r : SceneSettingRows())
    if (r.control == control) return &r;
  return nullptr;
}

double ActiveWorldSize(const SceneDoc& doc) { return Dbl(doc, A_OBJECT, doc.activeObject, OBJ_WLDSZ); }

SceneSettingsPicks SceneSettingsPicksOf(const SceneDoc& doc) {
  const SceneRow row(doc);
  SceneSettingsPicks p;
  p.axes = row.Int(SCENE_AXES, 0);
  p.deDupe = row.Int(SCENE_DEDUPEMODE, 0);
  p.ambient = row.Int(SCENE_AMBIENTCOLOR, 0);
  p.shadow = row.Int(SCENE_SHADOWCOLOR, 0);
  return p;
}

SceneSettingShown SceneSettingValue(const SceneDoc& doc, int32_t control) {
  SceneSettingShown s;
  const SceneSettingRow* row = FindSceneSettingRow(control);
  if (!row) return s;
  const double w = ActiveWorldSize(doc);
  // The raw slot decides the keyed mark, even for the rows whose shown value comes from a scene
  // function given the world size.
  const double v = Stored(doc, row->attribute);
  switch (control) {
    case 1628: s.value = ScenePNear(doc, w); break;
    case 1630: s.value = ScenePFar(doc, w); break;
    case 1632: s.value = ScenePOrbDis(doc, w); break;
    case 1634: s.value = ScenePTrkSiz(doc, w); break;
    case 1636: s.value = ScenePCamSiz(doc, w); break;
    case 1638: s.value = ScenePObjSiz(doc, w); break;
    case 1640: s.value = ScenePKeySiz(doc, w); break;
    case 1642: s.value = ScenePLitSiz(doc, w); break;
    case 1644:
      // A stored value equal to the built-in 5 does not count as the scene's own: 0 and 5 both
      // show 5 unkeyed, 7 shows 7 keyed. The small vertex size below does the same with 1.
      s.value = v == 0 ? 5 : v;
      s.keyed = v != 0 && v != 5;
      return s;
    case 2413:
      s.value = v == 0 ? 1 : v;
      s.keyed = v != 0 && v != 1;
      return s;
    // Interocular and vergence distance show the slot as it is and never get the keyed mark.
    default: s.value = v; return s;
  }
  s.keyed = v != 0;
  return s;
}

std::vector<std::string> DeDupeEntries(int32_t prefValue) {
  static const char* const names[] = {"From preferences", "Never", "Imports", "Imports w/QBM", "Imports w/local QBM",
                                      "Scene, Single", "Scene, Versioned", "Mesh Area, Single", "Mesh Area, Versioned"};
  std::vector<std::string> out;
  // Entry i stands for the stored value i - 1: a preference of 2 marks entry 3, "*Imports w/QBM".
  // A value outside -1 to 7 marks nothing.
  for (int i = 0; i < 9; ++i) out.push_back((i - 1 == prefValue ? "*" : "") + std::string(names[i]));
  return out;
}

// The preference keeps the number and not the position, so entries may be reordered, but changing
// a number orphans preferences already saved with it.
const std::vector<std::pair<const char*, int32_t>>& StereoModeEntries() {
  static const std::vector<std::pair<const char*, int32_t>> e = {
      {"Left over Right", 1024}, {"Interlaced - left first", 256}, {"Interlaced - right first", 512},
      {"LUMA L-Cyan, R-Red (slow)", 113}, {"LUMA L-Red, R-Cyan (slow)", 78}, {"L-Blue, R-Red", 33},
      {"L-Green, R-Red", 17}, {"L-Cyan, R-Red", 49}, {"L-Red, R-Blue", 12}, {"L-Red, R-Green", 10},
      {"L-Red, R-Cyan", 14}, {"L-Green, R-Magenta", 21}, {"L-Magenta, R-Green", 42}, {"L-Yellow, R-Blue", 28},
      {"L-Blue, R-Yellow", 35}};
  return e;
}

int32_t StereoModePosition(int32_t value) {
  const auto& e = StereoModeEntries();
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].second == value) return static_cast<int32_t>(i);
  return -1;
}

// Here the position itself is stored in the scene, so reordering would change the meaning of saved
// scenes.
const std::vector<const char*>& AxisEntries() {
  static const std::vector<const char*> e = {"Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"};
  return e;
}

void SceneSettingsSpinner(SceneDoc& doc, int32_t control, int32_t flags, double value) {
  const SceneSettingRow* row = FindSceneSettingRow(control);
  if (!row) return;
  // Rewritten as a whole drag in one call, begin, change and end, so that clearing makes one step
  // under the row's own name.
  if (flags & 16) {  // the scene's own value goes: follow the preferences again
    value = 0;
    flags = 1 | 2 | 4;
  }
  if (flags & 1) {
    doc.BeginUndo();
    doc.MarkSubUndo();
  }
  if (flags & 2) {
    // Going back to the mark before each write keeps only the last value: a drag from 10 over 11
    // to 12 is undone as one change from 10 to 12. A change therefore needs an earlier begin, or
    // the begin flag in the same call.
    doc.RollbackSubUndo();
    doc.SetDouble(value, A_SCENE, row->attribute);
  }
  if (flags & 4)
    doc.AcceptUndo(row->undo);
  else if (flags & 8)
    doc.AbandonUndo();
}

bool SaveSceneSettingsAsked(SceneDoc& doc) {
  if (UiMessageBox("Zentrovue", "Save scene settings as permanent preferences?", UIB_OKCANCEL | UII_QUESTION) !=
      UIA_OK)
    return false;
  // A counter and not a flag, so nested holders each take back only their own hold.
  ++AppPrefs->suppress;
  SaveSceneSettingsAsPrefs(doc);
  --AppPrefs->suppress;
  return true;
}

void SceneSettingsLoadFromPrefs(SceneDoc& doc) {
  doc.BeginUndo();
  LoadSceneSettingsFromPrefs(doc, 255);
  doc.AcceptUndo("Set scene back to preferences");
}

void SceneSettingsReset(SceneDoc& doc) {
  doc.BeginUndo();
  ResetSceneSettings(doc);
  doc.AcceptUndo("Set scene back to defaults");
}

void SceneSettingsSetAxes(SceneDoc& doc, int32_t position) {
  doc.BeginUndo();
  doc.SetInt(position, A_SCENE, SCENE_AXES);
  doc.AcceptUndo("Change scene Axis setting");
}

void SceneSettingsSetDeDupe(SceneDoc& doc, int32_t position) {
  doc.BeginUndo();
  // Position 0, "From preferences", is stored as -1.
  doc.SetInt(position - 1, A_SCENE, SCENE_DEDUPEMODE);
  doc.AcceptUndo("Change scene mesh de-duplication setting");
}

void SceneSettingsSetColor(SceneDoc& doc, bool shadow, int32_t color) {
  doc.BeginUndo();
  doc.SetInt(color, A_SCENE, shadow ? SCENE_SHADOWCOLOR : SCENE_AMBIENTCOLOR);
  doc.AcceptUndo(shadow ? "Set scene shadow color" : "Set scene ambient color");
}

void SceneSettingsSetStereo(int32_t position) {
  const auto& e = StereoModeEntries();
  if (position < 0 || position >= static_cast<int32_t>(e.size()) || !AppPrefs) return;
  ++AppPrefs->suppress;
  SetPrefInt(PREF_perStereoMode, e[position].second);
  --AppPrefs->suppress;
}

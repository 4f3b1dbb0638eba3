/*
 * Works out how menu rows should look at the moment they are shown: ticked or not, greyed or not,
 * and with which text and shortcut. Ticks come first from checks other code registers in a shared
 * process-wide list, then from built-in rules that read the document, its menu state and the
 * preferences. Greying ends with whether the command has a handler, so handlers must be registered
 * before rows are queried. The text builders take names from the undo manager or the object table
 * and append the bound key after a tab.
 */
#include "commands/menustate.h"

#include <cmath>
#include <cstdio>

#include "commands/cmdids.h"
#include "commands/helpdocs.h"
#include "foundation/undo.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "commands/keymap.h"
#include "commands/menucmd.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

// Ties a menu row's command and context to the pair its key is bound under, for rows whose own
// command carries no binding.
struct KeyAlias {
  int32_t menuCommand, menuContext, keyCommand, keyContext;
};
constexpr KeyAlias kKeyAliases[] = {
    {CMD_MOVE, 5, IDM_VPT_MOVE, -3},
    {CMD_ROTATE, 5, IDM_VPT_ROTATE, -3},
    {CMD_SCALE, 5, IDM_VPT_SCALE, -3},
    {CMD_LOCK, 5, IDM_VPT_LOCKSEL, -1},
    {CMD_DELETE, 5, IDM_EDIT_DELETE, -1},
    {IDM_VPT_DELETE, -3, IDM_EDIT_DELETE, -1},
    {IDM_VPT_DELETE, -4, IDM_EDIT_DELETE, -1},
    {IDC_TRK_DELETE, 0, IDM_EDIT_DELETE, -1},
    {IDC_TRK_DELETE, 12, IDM_EDIT_DELETE, -1},
    {IDC_TRK_DELETE, 14, IDM_EDIT_DELETE, -1},
    {IDM_TRK_DELETE_SELECTED, -2, IDM_EDIT_DELETE, -1},
    {IDC_SUMM_SOLVE, 9, CMD_GO, -1},
    {IDM_TRK_ENABLED, -2, CMD_ENABLE, -2},
    {IDM_TRK_DONE, -2, CMD_TRK_DONE, -2},
    {IDM_TRK_EXACT_KEY_3D, -2, CMD_TRK_EXACT, -2},
    {IDM_TRK_BACKWARDS, -2, CMD_TRK_BACKWARDS, -2},
    {IDM_TRK_ZWT, -2, CMD_TRK_ZWT, -2},
    {CMD_TRK_BY_HAND, 0, IDM_TRK_HAND_ANIMATED, -2},
};

// Both command and context must match exactly; falling back to context -1 is left to the caller.
const KeyAlias* FindAlias(int32_t command, int32_t context) {
  for (const auto& a : kKeyAliases)
    if (a.menuCommand == command && a.menuContext == context) return &a;
  return nullptr;
}

// Pairs of menu id and panel number. No row leads to panel 1.
constexpr int32_t kPanelItems[][2] = {
    {IDM_WINDOW_TRACKER, 0},    {IDM_WINDOW_SLIST, 2},     {IDM_WINDOW_LENS, 3},      {IDM_WINDOW_SOLVER, 4},
    {IDM_WINDOW_XYZ, 5},        {IDM_WINDOW_LITE, 6},      {IDM_WINDOW_FEATURE, 7},   {IDM_WINDOW_ROTO, 8},
    {IDM_WINDOW_SUMM, 9},       {IDM_WINDOW_FLEX, 10},     {IDM_WINDOW_PHASE, 11},    {IDM_WINDOW_PLANAR, 12},
    {IDM_WINDOW_PLANAR2ND, 13}, {IDM_WINDOW_JEOTRACK, 14}, {IDM_WINDOW_HIERVIEW, 15},
};

struct CheckRange {
  int32_t first, last;
  MenuCheck check;
};

// Built on the first call, so a check can be registered during static initialisation whatever the
// order of the source files. There is no lock around it.
std::vector<CheckRange>& Checks() {
  static std::vector<CheckRange> checks;
  return checks;
}

}  // namespace

// Only an entry with the very same bounds is replaced. Overlapping ranges stay side by side and
// the one registered earlier answers, so registering a range again moves it behind the others. A
// null check just removes the entry.
void RegisterMenuCheck(int32_t first, int32_t last, MenuCheck check) {
  auto& checks = Checks();
  std::erase_if(checks, [&](const CheckRange& c) { return c.first == first && c.last == last; });
  if (check) checks.push_back({first, last, std::move(check)});
}

void ClearMenuChecks() { Checks().clear(); }

int32_t PanelOfMenuItem(int32_t id) {
  for (const auto& p : kPanelItems)
    if (p[0] == id) return p[1];
  return -1;
}

// The return value says whether the id has a tick state at all; the tick itself goes into checked,
// which is left untouched when the answer is false. Registered checks are asked first and so
// override the built-in rules below.
bool MenuItemCheck(SceneDoc& doc, int32_t id, bool& checked) {
  for (const auto& c : Checks())
    if (id >= c.first && id <= c.last) return checked = c.check(doc, id), true;
  for (const auto& r : kResampleItems)
    if (r.id == id) {
      // Factor and filter must both agree: with factor 4 and filter 1 only IDM_TRACK_L2x4 is
      // ticked, not the other factor 4 items.
      checked = ShotRow(doc, doc.activeShot).Int(SHOT_HIREZ, 0) == r.rez &&
                ShotRow(doc, doc.activeShot).Int(SHOT_SUPVFILT, 0) == r.filter;
      return true;
    }
  if (const int32_t panel = PanelOfMenuItem(id); panel >= 0) {
    checked = doc.currentPanel == panel;
    return true;
  }
  // The sign holds the direction, so it is dropped here: a rate of -0.5 ticks both half speed and
  // play reverse. The comparisons are exact, so a rate such as 0.3 ticks no speed item.
  const double speed = std::fabs(MenuStateOf(doc).pbrate);
  switch (id) {
    case IDM_VIEW_FBYF: checked = speed == 0.001; return true;
    case IDM_VIEW_QSPEED: checked = speed == 0.25; return true;
    case IDM_VIEW_HSPEED: checked = speed == 0.5; return true;
    case IDM_VIEW_NSPEED: checked = speed == 1.0; return true;
    case IDM_VIEW_DSPEED: checked = speed == 2.0; return true;
    case IDM_VIEW_PLAYREV: checked = MenuStateOf(doc).pbrate < 0; return true;
    case IDM_EDIT_REDOTXTR: checked = doc.GetInt(A_SCENE, SCENE_RUNTEXTURE) != 0; return true;
    case IDM_TRACK_SELONLY: checked = doc.GetInt(A_SCENE, SCENE_ONLYSEL) != 0; return true;
    case IDM_TRACK_LITRACKING: checked = ShotRow(doc, doc.activeShot).Int(SHOT_LIMATCH, 0) != 0; return true;
    case IDM_TRACK_ZWTCALC: checked = Trk(doc).enable_zwt_calc >= 1; return true;
    case IDM_SHOT_READ1F: checked = ReadOneFrame != 0; return true;
    case IDM_SHOT_RAWCACHE: checked = RawCache != 0; return true;
    case IDM_WINDOW_CLICKON: checked = ClickOnMode != 0; return true;
    case IDM_SHOT_ADDSEPALPHA: {
      const Str alpha = ShotRow(doc, doc.activeShot).AlphaName();
      checked = alpha.Len() > 0;
      return true;
    }
    default: break;
  }
  if (id >= IDM_TRACK_STEADY && id <= IDM_TRACK_SAME) {
    // One shot attribute holds four exclusive modes: 0 steady, 1 lazy, 2 predict, 3 same. The
    // first and last are tested here, the middle two below.
    checked = ShotRow(doc, doc.activeShot).Int(SHOT_HANDHELD, 0) == (id == IDM_TRACK_STEADY ? 0 : 3);
    return true;
  }
  if (id == IDM_TRACK_HANDHELD_LAZY || id == IDM_TRACK_HANDHELD_PREDICT) {
    checked = ShotRow(doc, doc.activeShot).Int(SHOT_HANDHELD, 0) == (id == IDM_TRACK_HANDHELD_LAZY ? 1 : 2);
    return true;
  }
  return false;
}

// Undo and redo depend only on whether a step exists and never reach the handler test. The stereo
// and help rows can be greyed early, but still need a handler to be enabled.
bool MenuItemGreyed(SceneDoc& doc, int32_t id) {
  Str t;
  if (id == IDM_EDIT_UNDO) return !doc.GetUndoText(t, 0);
  if (id == IDM_EDIT_REDO) return !doc.GetRedoText(t, 0);
  if (id == IDM_STEREO_OTHEREYE && StereoPartnerObject(doc, doc.activeObject) < 0) return true;
  // A document that is not installed.
  if (const int32_t k = HelpDocumentOf(id); k >= 0 && !DocumentInstalled(k)) return true;
  return !HasMenuHandler(id);
}

// The two outputs are written only when an alias is found.
bool KeyAliasOf(int32_t control, int32_t context, int32_t& command, int32_t& command_context) {
  const KeyAlias* a = FindAlias(control, context);
  if (!a) return false;
  command = a->keyCommand;
  command_context = a->keyContext;
  return true;
}

// Tries the row's own context, then its alias, then context -1, then the alias for -1, so the most
// specific binding wins. For example, CMD_DELETE in context 5 without a key of its own shows the
// key of IDM_EDIT_DELETE. On failure out is empty.
bool MenuKeyText(int32_t command, int32_t context, Str& out) {
  out.Clear();
  if (CommandKeyText(command, context, out)) return true;
  const KeyAlias* a = FindAlias(command, context);
  if (a && CommandKeyText(a->keyCommand, a->keyContext, out)) return true;
  if (CommandKeyText(command, -1, out)) return true;
  a = FindAlias(command, -1);
  if (a && CommandKeyText(a->keyCommand, a->keyContext, out)) return true;
  out.Clear();
  return false;
}

std::string ItemTextWithKey(const std::string& text, const Str* key) {
  // Cutting at the first tab removes a key added earlier, so the text can be refreshed repeatedly.
  // Without a tab the whole text is kept, and a null or empty key leaves the row without one.
  std::string base = text.substr(0, text.find('\t'));
  if (key && key->Len() > 0) {
    base += '\t';
    base += key->Text();
  }
  if (base.size() > 255) base.resize(255);
  return base;
}

// Lists steps from the nearest on. From entry condenseAfter, runs of equal neighbouring names
// share one entry, and counts holds the steps covered up to and including each entry. With
// condenseAfter 2, the steps A, A, B, B, B, C give A, A, "B (*3)", C and counts 1, 2, 5, 6.
void BuildUndoMenu(const UndoMgr& mgr, bool redo, int32_t condenseAfter, int32_t maxEntries,
                   std::vector<UndoMenuEntry>& entries, std::vector<int32_t>& counts) {
  entries.clear();
  counts.clear();
  auto name = [&](int32_t s, Str& out) {
    out.Clear();
    return redo ? mgr.GetRedoText(out, s) : mgr.GetUndoText(out, s);
  };
  const int32_t base = redo ? IDM_REDO_LIST_FIRST : IDM_UNDO_LIST_FIRST;
  const int32_t top = redo ? 51499 : 51449;
  int32_t s = 0;
  Str text, next;
  // The id limit applies even when maxEntries is larger, keeping ids inside the list's range.
  for (int32_t i = 0; i < maxEntries && base + i <= top; ++i) {
    if (!name(s, text)) break;
    std::string entry = text.Text();
    int32_t f = 1;
    if (i >= condenseAfter) {
      while (name(s + f, next) && std::string(next.Text()) == text.Text()) ++f;
      if (f > 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " (*%d)", f);
        entry += buf;
      }
    }
    entries.push_back({base + i, entry});
    s += f;
    counts.push_back(s);
  }
}

// An object that is its own parent heads a group, followed by the objects naming it as parent.
// Parents 0, 0, 2, 0 give the order 0, 1, 3, 2. Ids come from the object's row, not its place in
// the menu, so a chosen id maps straight back to the object.
std::vector<ObjectMenuItem> ObjectMenuItems(const SceneDoc& doc) {
  std::vector<ObjectMenuItem> items;
  const int32_t n = TableRows(doc, A_OBJECT);
  Str name;
  auto add = [&](int32_t o) {
    GetObjName(doc, o, name);
    items.push_back({IDM_OBJECT_FIRST + o, name.Text(), o == doc.activeObject});
  };
  for (int32_t cam = 0; cam < n; ++cam) {
    if (ObjectRow(doc, cam).Int(OBJ_PARENT, 0) != cam) continue;
    add(cam);
    for (int32_t o = 0; o < n; ++o)
      if (o != cam && ObjectRow(doc, o).Int(OBJ_PARENT, 0) == cam) add(o);
  }
  return items;
}

// Counts the active object's trackers only; hidden ones of other objects are left out.
int32_t HiddenTrackerCount(const SceneDoc& doc) {
  int32_t hidden = 0;
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t)
    if (TrackerRow(doc, t).Int(TRACKER_OBJ, 0) == doc.activeObject && TrackerRow(doc, t).Int(TRACKER_SHOWN, 0) == 0)
      ++hidden;
  return hidden;
}

// With no step to name, greyed is set and the text still carries the verb and any key.
std::string UndoItemText(const UndoMgr& mgr, bool redo, bool& greyed) {
  Str name;
  greyed = !(redo ? mgr.GetRedoText(name, 0) : mgr.GetUndoText(name, 0));
  std::string text = redo ? "Redo " : "Undo ";
  text += name.Text();
  Str key;
  if (CommandKeyText(redo ? IDM_EDIT_REDO : IDM_EDIT_UNDO, -1, key)) {
    text += '\t';
    text += key.Text();
  }
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string OnlyThisText(const SceneDoc& doc) {
  Str name;
  GetObjName(doc, doc.activeObject, name);
  char buf[1024];
  std::snprintf(buf, sizeof buf, "&Only %s's Trackers", name.Text());
  // The name is cut to fit the buffer first, then the whole text to 255 characters.
  return std::string(buf).substr(0, 255);
}

std::string RevealText(const SceneDoc& doc) {
  char buf[1024];
  // The count is taken afresh on each call, so the text must be rebuilt after trackers are hidden
  // or shown or the active object changes.
  std::snprintf(buf, sizeof buf, "Re&veal %d Trackers", HiddenTrackerCount(doc));
  std::string text(buf);
  Str key;
  if (MenuKeyText(IDM_EDIT_SHOWALL, -1, key)) {
    text += '\t';
    text += key.Text();
  }
  return text.substr(0, 255);
}

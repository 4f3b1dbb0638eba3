#include "commands/menustate.h"

#include <cmath>
#include <cstdio>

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

namespace {

struct KeyAlias {
  int32_t menuCommand, menuContext, keyCommand, keyContext;
};
constexpr KeyAlias kKeyAliases[] = {
    {1086, 5, 40166, -3},   {1089, 5, 40167, -3},   {1093, 5, 40168, -3},   {1080, 5, 40170, -1},
    {1115, 5, 40035, -1},   {40184, -3, 40035, -1}, {40184, -4, 40035, -1}, {1062, 0, 40035, -1},
    {1062, 12, 40035, -1},  {1062, 14, 40035, -1},  {40186, -2, 40035, -1}, {1304, 9, 1160, -1},
    {40189, -2, 1049, -2},  {40188, -2, 1054, -2},  {40192, -2, 1420, -2},  {40193, -2, 1050, -2},
    {40198, -2, 1418, -2},  {2264, 0, 40605, -2},
};

const KeyAlias* FindAlias(int32_t command, int32_t context) {
  for (const auto& a : kKeyAliases)
    if (a.menuCommand == command && a.menuContext == context) return &a;
  return nullptr;
}

struct BitItem {
  int32_t id;
  uint32_t bit;
};
constexpr BitItem kViewItems[] = {
    {40040, 0x1},      {40039, 0x2},      {40088, 0x4},      {40041, 0x8},      {40054, 0x10},
    {40056, 0x20},     {40080, 0x100},    {40081, 0x200},    {40087, 0x400},    {40132, 0x800},
    {40146, 0x1000},   {40218, 0x8000},   {40233, 0x10000},  {40242, 0x20000},  {40354, 0x40000},
    {40436, 0x100000}, {40437, 0x200000}, {40542, 0x400000}, {40679, 0x800000},
};
constexpr BitItem kTaffyItems[] = {
    {40435, 0x1},   {40434, 0x2},   {40442, 0x4},    {40439, 0x8},    {40443, 0x10},
    {40444, 0x20},  {40445, 0x40},  {40446, 0x80},   {40441, 0x100},  {40448, 0x200},
    {40507, 0x400}, {40508, 0x800}, {40520, 0x1000}, {40545, 0x2000}, {40617, 0x4000},
};

// Items checked when a field equals a value.
struct ValueItem {
  int32_t id;
  int32_t SceneDoc::*field;
  int32_t value;
};
const ValueItem kValueItems[] = {
    {40244, &SceneDoc::spinal_mode, 2},    {40246, &SceneDoc::spinal_mode, 1},
    {40349, &SceneDoc::rectangular_lasso, 0}, {40351, &SceneDoc::lasso_meshes, 0},
    {40059, &SceneDoc::sort_alpha, 2},     {40143, &SceneDoc::sort_alpha, 3},
    {40249, &SceneDoc::sort_alpha, 0},     {40432, &SceneDoc::sort_alpha, 1},
    {40565, &SceneDoc::show_path, 0},      {40566, &SceneDoc::show_path, 1},
    {40567, &SceneDoc::show_path, 2},      {40568, &SceneDoc::show_path, 3},
    {40586, &SceneDoc::tbar_bkg, 0},       {40587, &SceneDoc::tbar_bkg, 1},
    {40714, &SceneDoc::burnin_mode, 0},    {40717, &SceneDoc::burnin_mode, 1},
    {40716, &SceneDoc::burnin_mode, 3},    {40715, &SceneDoc::burnin_mode, 2},
    {40418, &SceneDoc::autogen_mode, 0},   {40419, &SceneDoc::autogen_mode, 1},
    {40420, &SceneDoc::autogen_mode, 2},   {40144, &SceneDoc::panToFollow, 1},
    {40344, &SceneDoc::panToFollow, 2},    {40329, &SceneDoc::float_panel, 0},
    {40033, &SceneDoc::float_panel, 1},    {40328, &SceneDoc::float_panel, 2},
};
// Items checked when a field is not 0.
struct FlagItem {
  int32_t id;
  int32_t SceneDoc::*field;
};
const FlagItem kFlagItems[] = {
    {40170, &SceneDoc::should_lock},      {40350, &SceneDoc::rectangular_lasso},
    {40352, &SceneDoc::lasso_meshes},     {40548, &SceneDoc::edit_pivots},
    {40599, &SceneDoc::lock_children},    {40601, &SceneDoc::adjust_rig},
    {40325, &SceneDoc::gl_camera_view},   {40326, &SceneDoc::gl_viewport},
    {40517, &SceneDoc::sw_mesh_render},   {40427, &SceneDoc::group_by_color},
    {40614, &SceneDoc::show_seed_keys},   {40678, &SceneDoc::show_obj_color_path},
    {40450, &SceneDoc::search_from_solved}, {40082, &SceneDoc::stop_on_autokey},
    {40083, &SceneDoc::preroll},          {40421, &SceneDoc::autosmooth},
    {40361, &SceneDoc::zdrop_lock},
};

constexpr int32_t kPanelItems[][2] = {
    {40026, 0},  {40027, 2},  {40029, 3},  {40030, 4},  {40031, 5},  {40067, 6},  {40070, 7},  {40075, 8},
    {40079, 9},  {40215, 10}, {40480, 11}, {40518, 12}, {40521, 13}, {40547, 14}, {40554, 15},
};

}  // namespace

int32_t PanelOfMenuItem(int32_t id) {
  for (const auto& p : kPanelItems)
    if (p[0] == id) return p[1];
  return -1;
}

bool MenuItemCheck(SceneDoc& doc, int32_t id, bool& checked) {
  for (const auto& v : kViewItems)
    if (v.id == id) return checked = doc.TestViewFlag(v.bit), true;
  for (const auto& t : kTaffyItems)
    if (t.id == id) return checked = doc.TestTaffyFlag(t.bit), true;
  for (const auto& v : kValueItems)
    if (v.id == id) return checked = doc.*v.field == v.value, true;
  for (const auto& f : kFlagItems)
    if (f.id == id) return checked = doc.*f.field != 0, true;
  for (const auto& r : kResampleItems)
    if (r.id == id) {
      checked = doc.GetInt(A_SHOT, doc.activeShot, SHOT_HIREZ) == r.rez &&
                doc.GetInt(A_SHOT, doc.activeShot, SHOT_SUPVFILT) == r.filter;
      return true;
    }
  if (const int32_t panel = PanelOfMenuItem(id); panel >= 0) {
    checked = doc.currentPanel == panel;
    return true;
  }
  const double speed = std::fabs(doc.pbrate);
  switch (id) {
    case 40024: checked = speed == 0.001; return true;
    case 40020: checked = speed == 0.25; return true;
    case 40021: checked = speed == 0.5; return true;
    case 40022: checked = speed == 1.0; return true;
    case 40023: checked = speed == 2.0; return true;
    case 40025: checked = doc.pbrate < 0; return true;
    case 40718: checked = (doc.burnin_when & 4) != 0; return true;
    case 40712: checked = (doc.burnin_when & 2) != 0; return true;
    case 40711: checked = (doc.burnin_when & 1) != 0; return true;
    case 40719: checked = (doc.burnin_when & 8) != 0; return true;
    case 40346: checked = doc.GetInt(A_SCENE, SCENE_RUNTEXTURE) != 0; return true;
    case 40036: checked = doc.GetInt(A_SCENE, SCENE_ONLYSEL) != 0; return true;
    case 40676: checked = doc.GetInt(A_SHOT, doc.activeShot, SHOT_LIMATCH) != 0; return true;
    case 40164: checked = doc.enable_zwt_calc >= 1; return true;
    case 40338: checked = ReadOneFrame != 0; return true;
    case 40648: checked = RawCache != 0; return true;
    case 40240: checked = ClickOnMode != 0; return true;
    case 40659: {
      Str alpha;
      if (doc.GetSafeType(A_SHOT, doc.activeShot, SHOT_ALPHANAME) != 0) doc.GetString(alpha, A_SHOT, doc.activeShot, SHOT_ALPHANAME);
      checked = alpha.Len() > 0;
      return true;
    }
    default: break;
  }
  if (id >= 40309 && id <= 40310) {
    checked = doc.GetInt(A_SHOT, doc.activeShot, SHOT_HANDHELD) == (id == 40309 ? 0 : 3);
    return true;
  }
  if (id == 40037 || id == 40148) {
    checked = doc.GetInt(A_SHOT, doc.activeShot, SHOT_HANDHELD) == (id == 40037 ? 1 : 2);
    return true;
  }
  if (id >= IDM_SAFE_AREA_FIRST && id < IDM_SCRIPT_BAR_FIRST) {
    checked = (static_cast<uint32_t>(doc.safe_mask) >> ((id - IDM_SAFE_AREA_FIRST) % 32)) & 1u;
    return true;
  }
  return false;
}

bool MenuItemGreyed(SceneDoc& doc, int32_t id) {
  Str t;
  if (id == IDM_EDIT_UNDO) return !doc.GetUndoText(t, 0);
  if (id == IDM_EDIT_REDO) return !doc.GetRedoText(t, 0);
  if (id == IDM_STEREO_OTHEREYE && StereoPartnerObject(doc, doc.activeObject) < 0) return true;
  return !HasMenuHandler(id);
}

bool KeyAliasOf(int32_t control, int32_t context, int32_t& command, int32_t& command_context) {
  const KeyAlias* a = FindAlias(control, context);
  if (!a) return false;
  command = a->keyCommand;
  command_context = a->keyContext;
  return true;
}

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
  std::string base = text.substr(0, text.find('\t'));
  if (key && key->Len() > 0) {
    base += '\t';
    base += key->Text();
  }
  if (base.size() > 255) base.resize(255);
  return base;
}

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

std::vector<ObjectMenuItem> ObjectMenuItems(const SceneDoc& doc) {
  std::vector<ObjectMenuItem> items;
  const int32_t n = doc.GetSafeCount(A_OBJECT);
  Str name;
  auto add = [&](int32_t o) {
    GetObjName(doc, o, name);
    items.push_back({IDM_OBJECT_FIRST + o, name.Text(), o == doc.activeObject});
  };
  for (int32_t cam = 0; cam < n; ++cam) {
    if (doc.GetInt(A_OBJECT, cam, OBJ_PARENT) != cam) continue;
    add(cam);
    for (int32_t o = 0; o < n; ++o)
      if (o != cam && doc.GetInt(A_OBJECT, o, OBJ_PARENT) == cam) add(o);
  }
  return items;
}

int32_t HiddenTrackerCount(const SceneDoc& doc) {
  int32_t hidden = 0;
  for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t)
    if (doc.GetInt(A_TRACKER, t, TRACKER_OBJ) == doc.activeObject && doc.GetInt(A_TRACKER, t, TRACKER_SHOWN) == 0)
      ++hidden;
  return hidden;
}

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
  return std::string(buf).substr(0, 255);
}

std::string RevealText(const SceneDoc& doc) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "Re&veal %d Trackers", HiddenTrackerCount(doc));
  std::string text(buf);
  Str key;
  if (MenuKeyText(IDM_EDIT_SHOWALL, -1, key)) {
    text += '\t';
    text += key.Text();
  }
  return text.substr(0, 255);
}

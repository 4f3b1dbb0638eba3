/*
 * Keeps an ordered list of rooms for each document and applies a chosen room to the program: its
 * panels, layout, time bar and dialog. Lists come from the factory table, the preferences or the
 * scene; in the last two a room is one tab-separated text, written by ToText and read by FromText.
 * RoomList is a thin view that looks up the document's list at each call. Changes to the list
 * shift positions, so RoomCommand takes the current room's name first and RestoreCurrent finds it
 * again afterwards. The room editor works on a form of selection rows, which RoomEditFormFor fills
 * and ApplyRoomEdit turns back into a room.
 */
#include "shell/rooms.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/crash.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/schema.h"
#include "shell/layouts.h"
#include "viewmodel/panels/lenspanel.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"

// Indexed by panel number, so the order has to follow the PNL_ values: entry 3 is "Lens", as in
// the Lens room's row below.
const char* const kPanelNames[PNL_COUNT] = {
    "Tracker", "Lifetimes", "Coordinates", "Lens",  "Solver",         "3-D Object", "Lights",    "Features",
    "Roto",    "Summary",   "Flex",        "Phase", "Planar", "Planar Options", "GeoHTrack",  "Hierarchy"};

// After the texts come builtin, panel, secondary, icon and flags. A panel of -2 hides the panels
// and a secondary of -2 means none. The builtin command also marks the room as one that cannot be
// deleted.
const FactoryRoomRow kFactoryRoomRows[kFactoryRoomCount] = {
    {"Summary", "Camera", "Summary Control Room : Autotracking and overall control.", CMD_PANEL_SUMMARY, 9, -2, 9, 0},
    {"Roto Masking", "Camera", "Roto Room: Mask out garbage or object areas for autotracking", CMD_PANEL_ROTO, 8, -2, 8,
     0},
    {"Features", "Camera", "Feature Panel: Detailed control of the auto-tracker.", CMD_PANEL_FEATURES, 7, -2, 7, 0},
    {"Trackers", "Camera", "Tracker Control Room: Supervised tracking and edit automatic trackers.", CMD_PANEL_TRACKER,
     0, 2, 0, 0},
    {"Planar", "Camera", "Planar Tracking Room: create and operate planar trackers.", CMD_PANEL_PLANAR, 12, 13, 12, 0},
    {"GeoHTrack", "Perspective", "Geometric Tracking Room: create and track hierarchies of deformable meshes.",
     CMD_PANEL_GEOH, 14, 15, 14, 0},
    {"Graphs", "Graph Editor", "Graph Editor: examine trackers, camera/object paths, etc.", CMD_HIDE_PANELS, -2, -2, 1,
     1},
    {"Lens", "Camera",
     "Lens Room: Set up the type of lens, plus single frame alignment controls. Also in the Solver room, if it fits.",
     CMD_PANEL_LENS, 3, -2, 3, 0},
    {"Solver", "Solver Output", "Solver Room: Configure and run the solver.", CMD_PANEL_SOLVER, 4, 3, 4, 0},
    {"Phases", "Phase Editor", "Phase editor: Create sophisticated multi-step solve procedures.", CMD_PANEL_PHASE, 11,
     -2, 11, 0},
    {"Coordinates", "Constrained Pts",
     "Coordinate System Room: control placement and alignment of the scene in 3-D space. Also in the Tracker room, "
     "if it fits.",
     CMD_PANEL_COORDS, 2, -2, 2, 0},
    {"3-D", "Quad", "3-D Room: Controls for meshes, texturing, opacity, etc.", CMD_PANEL_3D, 5, -2, 5, 0},
    {"Lights", "Quad", "Light Room: Determine light orientation or placement.", CMD_PANEL_LIGHTS, 6, -2, 6, 0},
};

namespace {

// Built once during static initialisation. The dialog stays at its default, as the table has no
// column for it.
const std::vector<RoomDef> kFactory = [] {
  std::vector<RoomDef> rooms;
  for (const FactoryRoomRow& f : kFactoryRoomRows) {
    RoomDef r;
    r.name = f.name;
    r.layout = f.layout;
    r.tooltip = f.tooltip;
    r.builtin = f.builtin;
    r.panel = f.panel;
    r.secondary = f.secondary;
    r.icon = f.icon;
    r.flags = f.flags;
    rooms.push_back(r);
  }
  return rooms;
}();

// Rooms store the dialog by its name here and not by command, so a changed name no longer matches
// stored rooms unless FromText translates the old one.
const RoomDialogEntry kDialogs[] = {
    {"Add many trackers", IDM_TRACK_MANYMORE},
    {"Clean up trackers", IDM_TRACK_CLEANUP},
    {"Coalesce nearby trackers", IDM_TRACK_COALESCE},
    {"Fine-tune trackers", IDM_LAUNCH_FINETUNE},
    {"Floating Camera", IDM_WINDOW_FLOATCAM},
    {"Floating Graph Editor", IDM_LAUNCH_GREDIT},
    {"Floating Hierarchy", IDM_LAUNCH_HIERVIEW},
    {"Floating DozovEvidu", IDM_LAUNCH_EAGLEI},
    {"Hold Region Prep", IDM_LAUNCH_HOLDTOOL},
    {"Image Preprocessor", IDM_SHOT_IMGPREP},
    {"Notes Editor", IDM_LAUNCH_EDITNOTES},
    {"Path Filtering", IDM_LAUNCH_FILTERING},
    {"Solver Locking", IDM_LAUNCH_SOFTLOCK},
    {"Stereo Geometry", IDM_STEREO_SETTINGS},
    {"Texture Panel", IDM_LAUNCH_TEXTURE},
    {"Floating Perspective", IDM_LAUNCH_PERSP},
};

// The row is not the panel number: "3-D Object" is row 0 but panel 5. The editor's selections
// count rows of this table, while rooms hold panel numbers. Panel 1, Lifetimes, is not offered.
const PanelChoice kChoices[] = {
    {"3-D Object", 5}, {"Coordinates", 2}, {"Features", 7}, {"Flex", 10},    {"GeoHTrack", 14},
    {"Hierarchy", 15}, {"Lens", 3},        {"Lights", 6},   {"Phase", 11},   {"Planar", 12},
    {"Planar Options", 13}, {"Solver", 4}, {"Roto", 8},     {"Summary", 9},  {"Tracker", 0},
};

// Keyed by the document's address, so ForgetRooms has to run when a document goes away; otherwise
// a later one at the same address would find the old list.
std::map<const SceneDoc*, std::vector<RoomDef>> lists;

bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  // The casts keep characters above 127 from reaching tolower as negative values, for which it is
  // undefined.
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Creates an empty list at the first request. References stay valid while other documents are
// added, because a std::map does not move its elements.
std::vector<RoomDef>& Rooms(const SceneDoc& doc) { return lists[&doc]; }

void Warn(const char* text) { UiMessageBox("Zentrovue", text, UIB_OK | UII_WARNING); }
bool Ask(const char* text) { return UiMessageBox("Zentrovue", text, UIB_OKCANCEL | UII_QUESTION) == UIA_OK; }

// Accepts the two special values -2 and -1 besides real panel numbers.
bool ValidPanel(int32_t p) { return p >= -2 && p < PNL_COUNT; }

// The current room found again by name after a change of the list, else the
// room of the current panel.
void RestoreCurrent(SceneDoc& doc, const std::string& name) {
  RoomList rooms(doc);
  int32_t i = rooms.FindByName(name.c_str());
  // The name is gone when its room was deleted or the new list lacks it. The result may still be
  // -1, which means no current room.
  if (i < 0) i = rooms.FindByPanel(doc.currentPanel);
  doc.currentRoom = i;
  CurrentViewHooks().RebuildRoomBar(doc);
}

void PrefRoomsFromTexts(SceneDb& store, const std::vector<std::string>& texts) {
  if (store.GetSafeType(PREF_ROOMS) != DT_NOD) store.MakeNode(PREF_ROOMS);
  const int32_t old = store.GetCount(PREF_ROOMS);
  // The old entries go first, so that a shorter list leaves no tail: 5 texts written over 13 would
  // otherwise keep the last 8.
  if (old > 0) store.DeleteItems(old, PREF_ROOMS, 0);
  for (size_t i = 0; i < texts.size(); ++i) store.SetString(texts[i].c_str(), PREF_ROOMS, static_cast<int32_t>(i));
}

// The rooms of a table of texts (other entries skipped); none when the
// path holds no table.
std::vector<RoomDef> RoomsOfTexts(const SceneDb& db, int32_t a0, int32_t a1 = -1) {
  std::vector<RoomDef> out;
  // A negative a1 means the table sits directly under a0, as in the preferences; otherwise it sits
  // under a0 and a1, as in the scene. The calls below choose their path by the same test.
  if (db.GetSafeType(a0, a1) != DT_NOD) return out;
  const int32_t n = db.GetCount(a0, a1);
  for (int32_t i = 0; i < n; ++i) {
    if ((a1 < 0 ? db.GetSafeType(a0, i) : db.GetSafeType(a0, a1, i)) != DT_STR) continue;
    Str text;
    if (a1 < 0)
      db.GetString(text, a0, i);
    else
      db.GetString(text, a0, a1, i);
    out.emplace_back();
    out.back().FromText(text.Text());
  }
  return out;
}

std::vector<std::string> FactoryTexts() {
  std::vector<std::string> texts;
  for (const RoomDef& r : kFactory) {
    texts.emplace_back();
    r.ToText(texts.back());
  }
  return texts;
}

}  // namespace

// ---------------------------------------------------------------- RoomDef

void RoomDef::ToText(std::string& out) const {
  out.clear();
  // A tab follows each field, the last one too, because FromText drops a field that has no tab
  // after it.
  for (const std::string* s : {&name, &layout, &tooltip, &dialog}) out += *s + '\t';
  // This order is the stored format and differs from the factory table's: flags come before
  // secondary and icon. New fields belong at the end, since FromText goes by position.
  for (int32_t v : {builtin, panel, flags, secondary, icon}) out += std::to_string(v) + '\t';
}

// Starts from a default room, so fields that a shorter text lacks keep their defaults. A null text
// reads like an empty one.
void RoomDef::FromText(const char* text) {
  *this = RoomDef();
  std::vector<std::string> fields;
  const char* p = text ? text : "";
  for (;;) {
    const char* tab = std::strchr(p, '\t');
    if (!tab) break;  // a field without its tab ends the reading
    fields.emplace_back(p, tab);
    p = tab + 1;
  }
  const size_t n = fields.size();
  if (n > 0) name = fields[0];
  if (n > 1) layout = fields[1];
  if (n > 2) tooltip = fields[2];
  // Translates a dialog name that the dialog table does not contain into the one it does.
  if (n > 3) dialog = fields[3] == "Image Preparation" ? std::string("Image Preprocessor") : fields[3];
  if (n > 4) builtin = std::atoi(fields[4].c_str());
  if (n > 5) panel = std::atoi(fields[5].c_str());
  if (n > 6) flags = std::atoi(fields[6].c_str());
  if (n > 7) secondary = std::atoi(fields[7].c_str());
  // A damaged text's panels read as none rather than as an index past the table.
  if (!ValidPanel(panel)) panel = -1;
  if (!ValidPanel(secondary)) secondary = -2;
  // A text with eight fields has no icon, so one is derived. Graphs is known by name because its
  // panel is negative; others need a factory room with the same command and panel, so builtin
  // CMD_PANEL_LENS with panel 3 gets icon 3. A room without a match keeps the default.
  if (n > 7) {
    if (panel < 0 && name == "Graphs") {
      icon = 1;
    } else if (panel >= 0) {
      for (const RoomDef& f : kFactory)
        if (f.builtin == builtin && f.panel == panel) {
          icon = f.icon;
          break;
        }
    }
  }
  // A stored icon is read last and so wins over the derived one.
  if (n > 8) icon = std::atoi(fields[8].c_str());
}

// The pointer leads into the program's own list and stays valid while it runs; FactoryRoomList
// gives a copy that can be changed.
const RoomDef* FactoryRooms(int32_t& count) {
  count = static_cast<int32_t>(kFactory.size());
  return kFactory.data();
}

std::vector<RoomDef> FactoryRoomList() { return kFactory; }

const RoomDialogEntry* RoomDialogs(int32_t& count) {
  count = static_cast<int32_t>(sizeof kDialogs / sizeof kDialogs[0]);
  return kDialogs;
}

const RoomDialogEntry* FindRoomDialog(const char* name) {
  if (!name) return nullptr;
  for (const RoomDialogEntry& e : kDialogs)
    if (EqualNoCase(name, e.name)) return &e;
  return nullptr;
}

const PanelChoice* PanelChoices(int32_t& count) {
  count = static_cast<int32_t>(sizeof kChoices / sizeof kChoices[0]);
  return kChoices;
}

// ---------------------------------------------------------------- RoomList

int32_t RoomList::Count() const { return static_cast<int32_t>(Rooms(doc_).size()); }

// The unsigned comparison also catches negative indices, since -1 turns into 4294967295. For an
// index out of range, out keeps what it held.
void RoomList::Get(int32_t index, RoomDef& out) const {
  const auto& r = Rooms(doc_);
  ZV_ASSERT_TEXT(static_cast<uint32_t>(index) < static_cast<uint32_t>(r.size()), "(unsigned int)idx < (unsigned int)cnt");
  if (static_cast<uint32_t>(index) < static_cast<uint32_t>(r.size())) out = r[static_cast<size_t>(index)];
}

// An index past the end appends instead of leaving a hole: index 20 in a list of 13 lands at 13.
// Negative indices are ignored.
void RoomList::Set(int32_t index, const RoomDef& room) {
  auto& r = Rooms(doc_);
  if (index >= 0 && index < static_cast<int32_t>(r.size()))
    r[static_cast<size_t>(index)] = room;
  else if (index >= 0)
    r.push_back(room);
}

// Adds a room showing the current layout and panel. A position outside the list appends, so
// callers must go on with the returned index and not with the one they passed.
int32_t RoomList::InsertNew(int32_t position) {
  auto& r = Rooms(doc_);
  RoomDef room;
  room.name = "Unnamed";
  GetLayoutName(UiState(doc_).currentLayout, room.layout);
  room.panel = doc_.currentPanel;
  if (position >= 0 && position < static_cast<int32_t>(r.size())) {
    r.insert(r.begin() + position, room);
    return position;
  }
  r.push_back(room);
  return static_cast<int32_t>(r.size()) - 1;
}

void RoomList::Clear() { Rooms(doc_).clear(); }

// Does not look at builtin and does not adjust currentRoom; RoomCommand refuses built-in rooms
// beforehand and restores the current room afterwards.
void RoomList::Delete(int32_t index) {
  auto& r = Rooms(doc_);
  if (index >= 0 && index < static_cast<int32_t>(r.size())) r.erase(r.begin() + index);
}

// Gives an empty text when there is no current room or its index lies outside the list.
void RoomList::CurrentName(std::string& out) const {
  const auto& r = Rooms(doc_);
  out.clear();
  if (doc_.currentRoom >= 0 && doc_.currentRoom < static_cast<int32_t>(r.size()))
    out = r[static_cast<size_t>(doc_.currentRoom)].name;
}

// Compares with case, unlike the dialog and layout searches of the editor, and returns the first
// of several equal names. A null name finds nothing.
int32_t RoomList::FindByName(const char* name) const {
  const auto& r = Rooms(doc_);
  for (size_t i = 0; name && i < r.size(); ++i)
    if (r[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t RoomList::FindByPanel(int32_t panel) const {
  // Negative values are not panels but "leave as is" and "hide", so rooms that share them must not
  // be found as a panel's room.
  if (panel < 0) return -1;
  const auto& r = Rooms(doc_);
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i].panel == panel) return static_cast<int32_t>(i);
  return -1;
}

bool RoomList::IsBuiltIn(int32_t index) const {
  const auto& r = Rooms(doc_);
  return index >= 0 && index < static_cast<int32_t>(r.size()) && r[static_cast<size_t>(index)].builtin > 0;
}

// Swaps the room with its neighbour; at either end nothing happens. currentRoom is not touched, so
// the caller has to find the current room again.
void RoomList::Move(int32_t index, int32_t direction) {
  auto& r = Rooms(doc_);
  const int32_t n = static_cast<int32_t>(r.size());
  if (index < 0 || index >= n) return;
  if (direction > 0 && index < n - 1) std::swap(r[index], r[index + 1]);
  if (direction < 0 && index >= 1) std::swap(r[index], r[index - 1]);
}

// Leaves the list empty when there is no preference store or it holds no rooms; there is no
// fallback to the factory list here, unlike in StoredRoomDefs.
void RoomList::LoadFromPrefs() {
  auto& r = Rooms(doc_);
  r.clear();
  if (AppPrefs) r = RoomsOfTexts(*AppPrefs, PREF_ROOMS);
}

void RoomList::ResetToFactory() {
  auto& r = Rooms(doc_);
  r.assign(kFactory.begin(), kFactory.end());
}

void RoomList::SaveAsPrefs() {
  if (!AppPrefs) return;
  // The texts are complete before the store is touched, as PrefRoomsFromTexts begins by deleting
  // the old ones.
  std::vector<std::string> texts;
  for (const RoomDef& room : Rooms(doc_)) {
    texts.emplace_back();
    room.ToText(texts.back());
  }
  // A counter and not a flag, so nested use works; each increment needs its decrement after the
  // writes.
  ++AppPrefs->suppress;
  PrefRoomsFromTexts(*AppPrefs, texts);
  --AppPrefs->suppress;
}

void ForgetRooms(SceneDoc& doc) { lists.erase(&doc); }

void WriteFactoryRooms(SceneDb& store) { PrefRoomsFromTexts(store, FactoryTexts()); }

void ResetPrefRoomsToFactory() {
  if (!AppPrefs) return;
  ++AppPrefs->suppress;
  WriteFactoryRooms(*AppPrefs);
  --AppPrefs->suppress;
}

// ---------------------------------------------------------------- scene storage

void StoreRoomsInScene(SceneDoc& doc) {
  if (doc.GetSafeType(A_SCENE, SCENE_ROOMS) != DT_NOD) doc.MakeNode(A_SCENE, SCENE_ROOMS);
  const int32_t old = doc.GetCount(A_SCENE, SCENE_ROOMS);
  // Old entries are removed first for the same reason as in the preferences: a shorter list must
  // not keep old rooms at its end.
  if (old > 0) doc.DeleteItems(old, A_SCENE, SCENE_ROOMS, 0);
  const auto& r = Rooms(doc);
  for (size_t i = 0; i < r.size(); ++i) {
    std::string text;
    r[i].ToText(text);
    doc.SetString(text.c_str(), A_SCENE, SCENE_ROOMS, static_cast<int32_t>(i));
  }
  // The index refers to the list just written, so the two belong together.
  doc.SetInt(doc.currentRoom, A_SCENE, SCENE_CURROOM);
}

void LoadRoomsFromScene(SceneDoc& doc) {
  auto& r = Rooms(doc);
  r = RoomsOfTexts(doc, A_SCENE, SCENE_ROOMS);
  int32_t cur = -1;
  if (doc.GetSafeType(A_SCENE, SCENE_CURROOM) == DT_INT) cur = doc.GetInt(A_SCENE, SCENE_CURROOM);
  // Accepts the stored index when it fits the list just read, so an index of 13 with 13 rooms
  // gives -1, no current room.
  doc.currentRoom = cur >= 0 && cur < static_cast<int32_t>(r.size()) ? cur : -1;
}

bool SceneHoldsRooms(const SceneDoc& doc) {
  return doc.GetSafeType(A_SCENE, SCENE_ROOMS) == DT_NOD && doc.GetCount(A_SCENE, SCENE_ROOMS) > 0;
}

// The first source that yields a room wins: the scene, then the preferences, then the factory. The
// document's live list is neither read nor changed.
std::vector<RoomDef> StoredRoomDefs(const SceneDoc& doc) {
  std::vector<RoomDef> rooms = RoomsOfTexts(doc, A_SCENE, SCENE_ROOMS);
  if (rooms.empty() && AppPrefs) rooms = RoomsOfTexts(*AppPrefs, PREF_ROOMS);
  if (rooms.empty()) rooms = kFactory;
  return rooms;
}

// ---------------------------------------------------------------- selecting

void SelectRoom(SceneDoc& doc, int32_t index, bool panel_only) {
  RoomList rooms(doc);
  // This also takes the -1 that FindByPanel returns to SelectRoomForPanel, so a panel without a
  // room changes nothing.
  if (index < 0 || index >= rooms.Count()) return;
  ViewHooks& hooks = CurrentViewHooks();
  // Works on a copy, so a hook that changes the room list cannot pull the room away in the middle
  // of the switch.
  RoomDef room;
  rooms.Get(index, room);
  doc.currentRoom = index;
  // A panel of -1 matches neither branch and leaves the panels as they are.
  if (room.panel >= 0)
    hooks.ShowPanel(doc, room.panel, room.secondary);
  else if (room.panel == -2)
    hooks.HideAllPanels(doc);
  if (panel_only) {
    hooks.RedrawAll(doc, 0);
    return;
  }
  if (!room.layout.empty()) {
    const int32_t k = FindLayout(room.layout.c_str());
    // An unknown layout name keeps the present layout; the rest of the room still applies.
    if (k >= 0) {
      // Must come before currentLayout changes, so that the panes are stored under the layout they
      // belong to.
      StoreCurrentPanes(doc);
      UiState(doc).currentLayout = k;
      CreateLayoutViews(doc);
    }
    hooks.RefreshPlayBar(doc, true);
  }
  // The time bar is switched just when its state differs from what the room wants.
  const bool hide = (room.flags & ROOM_HIDE_TIMEBAR) != 0;
  const bool has = hooks.HasTimeBar(doc);
  if (hide && has) hooks.ShowTimeBar(doc, false);
  if (!hide && !has) hooks.ShowTimeBar(doc, true);
  hooks.RedrawAll(doc, 0);
  // The dialog's command is posted last, after panels, layout and time bar are set. A name missing
  // from the dialog table is ignored.
  if (!room.dialog.empty())
    if (const RoomDialogEntry* e = FindRoomDialog(room.dialog.c_str())) hooks.PostMainCommand(e->command);
}

void SelectRoomForPanel(SceneDoc& doc, int32_t panel, bool panel_only) {
  SelectRoom(doc, RoomList(doc).FindByPanel(panel), panel_only);
}

void RoomCommand(SceneDoc& doc, int32_t command, int32_t index) {
  RoomList rooms(doc);
  ViewHooks& hooks = CurrentViewHooks();
  const bool valid = index >= 0 && index < rooms.Count();
  std::string current;
  // Taken before the list changes, because the index may then point to another room. If Lens is
  // current at 7 and moves right, RestoreCurrent finds it by name at 8.
  rooms.CurrentName(current);
  switch (command) {
    case IDM_TOPTAB_PANEL:
      if (!valid) return Warn("Can not switch to this room tab");
      SelectRoom(doc, index, true);
      return;
    case IDM_TOPTAB_EDIT:
      if (!valid) return Warn("Can not edit this room tab");
      // Editing the current room applies it again at once, so that its new layout and panels show;
      // a negative result skips this.
      if (hooks.EditRoom(doc, index, false) >= 0 && index == doc.currentRoom) SelectRoom(doc, index, false);
      hooks.RebuildRoomBar(doc);
      return;
    case IDM_TOPTAB_ADD: {
      // The index need not lie inside the list here, because InsertNew appends when it is past the
      // end.
      if (index < 0) return;
      const int32_t added = hooks.EditRoom(doc, index, true);
      if (added >= 0) SelectRoom(doc, added, false);
      hooks.RebuildRoomBar(doc);
      return;
    }
    case IDM_TOPTAB_MOVELEFT:
    case IDM_TOPTAB_MOVERIGHT:
      if (!valid) return Warn("Can not move this room tab");
      rooms.Move(index, command == IDM_TOPTAB_MOVELEFT ? -1 : 1);
      RestoreCurrent(doc, current);
      return;
    case IDM_TOPTAB_DELETE:
      if (!valid) return Warn("Can not delete this room tab");
      if (rooms.IsBuiltIn(index)) return Warn("Can not delete this built-in room tab");
      if (!Ask("Delete this room tab?")) return;
      // Tested again after the question, in case the list changed while the message box was open.
      if (index < rooms.Count() && !rooms.IsBuiltIn(index)) rooms.Delete(index);
      RestoreCurrent(doc, current);
      return;
    case IDM_TOPTAB_SAVE2PREFS:
      if (Ask("Save the current room tab configuration as the preferences for future scenes?")) rooms.SaveAsPrefs();
      return;
    case IDM_TOPTAB_RESET2PREFS:
      if (!Ask("Reset the current room tab configuration to the configuration in the preferences?")) return;
      // The list is replaced in this document alone; the preferences stay as they are.
      rooms.LoadFromPrefs();
      RestoreCurrent(doc, current);
      return;
    case IDM_TOPTAB_RESET2FACT:
      if (!Ask("Reset the current room tab configuration to the factory defaults?")) return;
      rooms.ResetToFactory();
      RestoreCurrent(doc, current);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- the room editor

RoomDef RoomForEdit(SceneDoc& doc, int32_t index, bool adding) {
  RoomList rooms(doc);
  RoomDef room;
  // A new room is described here with the same starting values as in InsertNew but not yet added,
  // so leaving the editor without applying changes nothing in the list.
  if (adding || index < 0 || index >= rooms.Count()) {
    room.name = "Unnamed";
    GetLayoutName(UiState(doc).currentLayout, room.layout);
    room.panel = doc.currentPanel;
  } else {
    rooms.Get(index, room);
  }
  return room;
}

RoomEditForm RoomEditFormFor(SceneDoc& doc, const RoomDef& room, bool adding) {
  RoomEditForm f;
  f.name = room.name;
  f.tooltip = room.tooltip;
  int32_t nc = 0;
  const PanelChoice* choices = PanelChoices(nc);
  // Panel rows 0 and 1 stand for "leave as is" and "hide", so choices start at 2; the secondary
  // list has one leading row. The factory Solver room, panel 4 with secondary 3, gives panel_sel
  // 13 and secondary_sel 7.
  f.panel_sel = room.panel == -2 ? 1 : 0;
  f.secondary_sel = 0;
  for (int32_t i = 0; i < nc; ++i) {
    if (room.panel >= 0 && choices[i].panel == room.panel) f.panel_sel = i + 2;
    if (room.secondary >= 0 && choices[i].panel == room.secondary) f.secondary_sel = i + 1;
  }
  // Row 0 means no layout. A name that is not in the layout table shows as row 0 too, and
  // ApplyRoomEdit then clears it.
  f.layout_sel = 0;
  for (size_t k = 0; k < LayoutTable.size(); ++k)
    if (!room.layout.empty() && EqualNoCase(LayoutTable[k].name, room.layout.c_str())) {
      f.layout_sel = static_cast<int32_t>(k) + 1;
      break;
    }
  f.dialog_sel = 0;
  int32_t nd = 0;
  const RoomDialogEntry* dialogs = RoomDialogs(nd);
  for (int32_t i = 0; i < nd; ++i)
    if (!room.dialog.empty() && EqualNoCase(room.dialog, dialogs[i].name)) {
      f.dialog_sel = i + 1;
      break;
    }
  f.show_timebar = (room.flags & ROOM_HIDE_TIMEBAR) == 0;
  // A room being added is not locked, whatever its builtin value.
  f.lock_builtin = !adding && room.builtin > 0;
  (void)doc;
  return f;
}

int32_t ApplyRoomEdit(SceneDoc& doc, int32_t index, bool adding, const RoomEditForm& f) {
  RoomList rooms(doc);
  // Starts from the existing room, so values the form does not carry, such as builtin and icon,
  // survive the edit.
  RoomDef room = RoomForEdit(doc, index, adding);
  int32_t nc = 0, nd = 0;
  const PanelChoice* choices = PanelChoices(nc);
  const RoomDialogEntry* dialogs = RoomDialogs(nd);
  room.name = f.name;
  // A built-in room keeps its panel and dialog whatever the form says; name, secondary panel,
  // layout, tooltip and time bar can be changed.
  if (adding || room.builtin <= 0) {
    if (f.panel_sel == 0)
      room.panel = -1;
    else if (f.panel_sel == 1)
      room.panel = -2;
    else if (f.panel_sel - 2 < nc)
      room.panel = choices[f.panel_sel - 2].panel;
    if (f.dialog_sel <= 0 || f.dialog_sel > nd)
      room.dialog.clear();
    else
      room.dialog = dialogs[f.dialog_sel - 1].name;
  }
  room.secondary = f.secondary_sel <= 0 || f.secondary_sel > nc ? -2 : choices[f.secondary_sel - 1].panel;
  if (f.layout_sel <= 0 || !GetLayoutName(f.layout_sel - 1, room.layout)) room.layout.clear();
  room.tooltip = f.tooltip;
  if (f.show_timebar)
    room.flags &= ~ROOM_HIDE_TIMEBAR;
  else
    room.flags |= ROOM_HIDE_TIMEBAR;
  // No factory room has Flex or Hierarchy as its main panel, so there is no icon to take over and
  // the panel number serves instead. An icon already set is kept.
  if (room.panel == PNL_FLEX && room.icon < 0) room.icon = PNL_FLEX;
  if (room.panel == PNL_HIERARCHY && room.icon < 0) room.icon = PNL_HIERARCHY;
  // InsertNew puts a placeholder into the list, which Set then overwrites with the edited room.
  // The index must be replaced first, as the room may have been appended.
  if (adding) index = rooms.InsertNew(index);
  rooms.Set(index, room);
  CurrentViewHooks().RebuildRoomBar(doc);
  return index;
}

// ---------------------------------------------------------------- document hooks

void ShellDocRoomHooks::CurrentRoomName(SceneDoc& doc, Str& out) {
  std::string name;
  RoomList(doc).CurrentName(name);
  out.Assign(name.c_str());
}
// Fills the list from the preferences; the scene's own rooms are read by LoadRoomsFromScene.
void ShellDocRoomHooks::LoadRooms(SceneDoc& doc) { RoomList(doc).LoadFromPrefs(); }
int32_t ShellDocRoomHooks::FindRoomByName(SceneDoc& doc, const char* name) { return RoomList(doc).FindByName(name); }
int32_t ShellDocRoomHooks::FindRoomByPanel(SceneDoc& doc, int32_t panel) { return RoomList(doc).FindByPanel(panel); }
// The leading colons are needed: without them the call would find this method itself and recurse
// without end.
void ShellDocRoomHooks::StoreRoomsInScene(SceneDoc& doc) { ::StoreRoomsInScene(doc); }
void ShellDocRoomHooks::ResetLayout(SceneDoc& doc) { UiState(doc).currentLayout = 0; }
void ShellDocRoomHooks::StoreLayoutsInScene(SceneDoc& doc) {
  // A save (its values stored inside a group it abandons after the write)
  // stores what the program shows, the live panes first. Since the values
  // leave the scene again, a scene read without stored layouts has none at
  // every save: reading the file then would drop the live panes and turn the
  // current layout to the first one.
  if (doc.holding != 0) {
    ::StoreLayoutsInScene(doc, true);
    return;
  }
  // Unrecorded: a new scene (no layouts stored yet: the personal or factory
  // file is read) or an older scene whose panes are not stored by key (the
  // factory layouts).
  const bool none = doc.GetSafeType(A_SCENE, SCENE_LAYINFO) != DT_NOD || doc.GetCount(A_SCENE, SCENE_LAYINFO) == 0;
  // Entry 1 of the first stored pane tells the two forms apart: a text there is the key, another
  // type means panes stored without keys.
  const bool oldKeys = doc.GetSafeType(A_SCENE, SCENE_PANEINFO) == DT_NOD && doc.GetCount(A_SCENE, SCENE_PANEINFO) > 0 &&
                       doc.GetSafeType(A_SCENE, SCENE_PANEINFO, 0, 1) != DT_STR;
  if (none) {
    LoadLayoutFile(doc, false);
    // The layouts have just been read anew, so an index into the former list would no longer fit.
    UiState(doc).currentLayout = 0;
    ::StoreLayoutsInScene(doc, false);
  } else if (oldKeys) {
    LoadLayoutFile(doc, true);
    ::StoreLayoutsInScene(doc, false);
  } else {
    ::StoreLayoutsInScene(doc, true);
  }
}

void ShellDocRoomHooks::NewSceneViewConfigs(SceneDoc& doc, std::vector<std::string>& out) {
  // The table has to be loaded before it is formatted, since FormatAll takes its texts from the
  // same table.
  AppVucTable().VucLoad(doc, true);
  out = AppVucTable().FormatAll(false);
}

bool ShellDocRoomHooks::SaveViewConfigs(SceneDoc& doc, std::vector<std::string>& out) {
  (void)doc;
  // Without a window attached (batch runs) the scene keeps what it stored.
  bool live = false;
  for (const auto& e : AppVucTable().entries) live = live || e->window;
  // On false, out is left untouched, so the caller must look at the result before using it.
  if (!live) return false;
  VucSaveAll();
  out = AppVucTable().FormatAll(false);
  return true;
}

void ShellDocRoomHooks::CloseViewWindows(SceneDoc& doc) { VucCloseWindows(doc); }

// Stops the build if the two separately defined indices ever drift apart.
static_assert(PNL_LENS == kLensPanelIndex, "the Lens panel's index as the lens dialogs know it");

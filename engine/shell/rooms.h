// Rooms: named working set-ups of a panel (and a secondary panel below it), a
// view layout, the time bar and a dialog to open. The document holds the room
// list and the current room; the list is stored in the scene and, as the
// user's defaults for new scenes, in the preferences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thingdoc.h"

class SceneDb;

// The sixteen main panels.
enum PanelId : int32_t {
  PNL_TRACKER = 0, PNL_LIFETIMES, PNL_COORDINATES, PNL_LENS, PNL_SOLVER, PNL_3D_OBJECT, PNL_LIGHTS,
  PNL_FEATURES, PNL_ROTO, PNL_SUMMARY, PNL_FLEX, PNL_PHASE, PNL_PLANAR, PNL_PLANAR_OPTIONS,
  PNL_GEOHTRACK, PNL_HIERARCHY,
  PNL_COUNT
};
// Panel names in PanelId order: carrier titles and remote-control names.
extern const char* const kPanelNames[PNL_COUNT];

struct RoomDef {
  std::string name;     // the tab's text and the room's identity
  std::string layout;   // view layout to show; empty keeps the current one
  std::string tooltip;
  std::string dialog;   // entry of the room dialog table; empty none
  int32_t builtin = 0;  // above 0 for the factory rooms
  int32_t panel = -1;   // -1 keep the current panel, -2 none
  int32_t secondary = -2;
  int32_t icon = -1;
  int32_t flags = 0;    // bit 0: hide the time bar

  void Assign(const RoomDef& o) { *this = o; }
  // Nine tab-ended fields: name, layout, tooltip, dialog, built-in id, panel,
  // flags, secondary, icon.
  void ToText(std::string& out) const;
  void FromText(const char* text);
};
constexpr int32_t ROOM_HIDE_TIMEBAR = 1;

const RoomDef* FactoryRooms(int32_t& count);
// The same rooms as a list.
std::vector<RoomDef> FactoryRoomList();
// The factory rooms as constant rows, for tables that point into their texts.
struct FactoryRoomRow {
  const char *name, *layout, *tooltip;
  int32_t builtin, panel, secondary, icon, flags;
};
constexpr int32_t kFactoryRoomCount = 13;
extern const FactoryRoomRow kFactoryRoomRows[kFactoryRoomCount];

struct RoomDialogEntry {
  const char* name;
  int32_t command;
};
const RoomDialogEntry* RoomDialogs(int32_t& count);
// The entry of that name, case ignored; null when none.
const RoomDialogEntry* FindRoomDialog(const char* name);

struct PanelChoice {
  const char* name;
  int32_t panel;
};
// The panels the room editor offers, in its order.
const PanelChoice* PanelChoices(int32_t& count);

// The accessor of a document's room list.
class RoomList {
 public:
  explicit RoomList(SceneDoc& doc) : doc_(doc) {}
  int32_t Count() const;
  void Get(int32_t index, RoomDef& out) const;
  // An index at or past the end appends.
  void Set(int32_t index, const RoomDef& room);
  int32_t InsertNew(int32_t position);
  void Clear();
  void Delete(int32_t index);
  void CurrentName(std::string& out) const;
  int32_t FindByName(const char* name) const;
  int32_t FindByPanel(int32_t panel) const;
  bool IsBuiltIn(int32_t index) const;
  void Move(int32_t index, int32_t direction);
  void LoadFromPrefs();
  void ResetToFactory();
  void SaveAsPrefs();

 private:
  SceneDoc& doc_;
};
// Forgets a document's rooms.
void ForgetRooms(SceneDoc& doc);

// The factory room texts as preference 85's elements (recording is the
// caller's business).
void WriteFactoryRooms(SceneDb& store);
// The same on the preference store, with recording suppressed.
void ResetPrefRoomsToFactory();

void StoreRoomsInScene(SceneDoc& doc);
// The scene's rooms and current room index into the document.
void LoadRoomsFromScene(SceneDoc& doc);
// The scene holds a room list of its own (one entry or more).
bool SceneHoldsRooms(const SceneDoc& doc);
// The rooms stored in the scene; the preferences' where it holds none, the
// factory rooms where neither does.
std::vector<RoomDef> StoredRoomDefs(const SceneDoc& doc);

void SelectRoom(SceneDoc& doc, int32_t index, bool panel_only);
void SelectRoomForPanel(SceneDoc& doc, int32_t panel, bool panel_only);

void RoomCommand(SceneDoc& doc, int32_t command, int32_t index);

// ---- the "Edit Room Tab" dialog's values ----
struct RoomEditForm {
  std::string name, tooltip;
  int32_t panel_sel = 0;      // 0 keep, 1 none, then the panel choices
  int32_t secondary_sel = 0;  // 0 none, then the panel choices
  int32_t layout_sel = 0;     // 0 keep, then the layouts in table order
  int32_t dialog_sel = 0;     // 0 none, then the room dialogs
  bool show_timebar = true;
  bool lock_builtin = false;  // panel and dialog lists disabled
};
// The room the dialog opens on: a copy, or a new "Unnamed" room.
RoomDef RoomForEdit(SceneDoc& doc, int32_t index, bool adding);
RoomEditForm RoomEditFormFor(SceneDoc& doc, const RoomDef& room, bool adding);
// OK: writes the room back (inserting a new one when adding); answers its index.
int32_t ApplyRoomEdit(SceneDoc& doc, int32_t index, bool adding, const RoomEditForm& form);

// The program's room, layout and view-configuration hooks.
class ShellDocRoomHooks final : public DocRoomHooks {
 public:
  void CurrentRoomName(SceneDoc& doc, Str& out) override;
  void LoadRooms(SceneDoc& doc) override;
  int32_t FindRoomByName(SceneDoc& doc, const char* name) override;
  int32_t FindRoomByPanel(SceneDoc& doc, int32_t panel) override;
  void StoreRoomsInScene(SceneDoc& doc) override;
  void ResetLayout(SceneDoc& doc) override;
  void StoreLayoutsInScene(SceneDoc& doc) override;
  // The view-configuration cache: a new scene's entries from the
  // preferences, a save's from the windows (none attached: the scene's stay),
  // and closing the cached windows.
  void NewSceneViewConfigs(SceneDoc& doc, std::vector<std::string>& out) override;
  bool SaveViewConfigs(SceneDoc& doc, std::vector<std::string>& out) override;
  void CloseViewWindows(SceneDoc& doc) override;
};

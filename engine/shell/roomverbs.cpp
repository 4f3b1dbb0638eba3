// Panels, rooms and layouts for remote clients: a panel outside the table or a
// placement mode nobody knows answers "BADARG"; names that match no room or
// layout change nothing.
#include "shell/roomverbs.h"

#include <string>

#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/verbs.h"
#include "scene/doc.h"
#include "shell/layouts.h"
#include "shell/rooms.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/uistate.h"

namespace {

// Equals PNL_COUNT in rooms.h, where PNL_HIERARCHY is 15 and last. A panel added there is refused
// here until this number grows with it.
constexpr int32_t kPanelCount = 16;
// The value RoomDef::secondary starts with: no panel below the main one.
constexpr int32_t kNoSecondary = -2;

// Pops the argument before judging it, so both outcomes leave the same arguments behind. Panels 0
// to 15 pass; -1 or 16 sends "BADARG".
bool PanelArg(ListenerConn& c, int32_t& panel) {
  panel = c.ArgInt(1);
  c.Pop(1);
  if (panel >= 0 && panel < kPanelCount) return true;
  c.SendWord("BADARG");
  return false;
}

void SetCurPanel(ListenerConn& c, SceneDoc* doc) {
  int32_t panel = 0;
  // PanelArg comes first in the test so that the argument is popped and checked even without a
  // document.
  if (PanelArg(c, panel) && doc) CurrentViewHooks().ShowPanel(*doc, panel, kNoSecondary);
}

void SetFloat(ListenerConn& c, SceneDoc* doc) {
  const int32_t mode = c.ArgInt(1);
  c.Pop(1);
  if (doc && !SetFloatPanel(*doc, mode)) c.SendWord("BADARG");
}

void Room(ListenerConn& c, SceneDoc* doc) {
  std::string name;
  // With no document or a negative current room the name stays empty, and the client still gets
  // its quoted answer.
  if (doc && doc->currentRoom >= 0) RoomList(*doc).CurrentName(name);
  c.SendQuoted(name.c_str());
}

void SetRoom(ListenerConn& c, SceneDoc* doc) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (!doc) return;
  const int32_t k = RoomList(*doc).FindByName(name.c_str());
  if (k >= 0) SelectRoom(*doc, k, false);
}

void SetRoomByPanel(ListenerConn& c, SceneDoc* doc) {
  int32_t panel = 0;
  if (PanelArg(c, panel) && doc) SelectRoomForPanel(*doc, panel, false);
}

void View(ListenerConn& c, SceneDoc* doc) {
  std::string name;
  if (doc) GetLayoutName(UiState(*doc).currentLayout, name);
  c.SendQuoted(name.c_str());
}

// Selects the named layout; false when none bears the name.
bool ChooseLayout(ListenerConn& c, SceneDoc* doc, std::string& name) {
  // Filled before any test, since SetRoomWithView stores this text in the room afterwards.
  name = c.ArgString(1);
  c.Pop(1);
  if (!doc) return false;
  const int32_t k = FindLayout(name.c_str());
  if (k < 0) return false;
  SelectLayout(*doc, k, true);
  CurrentViewHooks().RefreshPlayBar(*doc, false);
  return true;
}

void SetView(ListenerConn& c, SceneDoc* doc) {
  std::string name;
  ChooseLayout(c, doc, name);
}

void SetRoomWithView(ListenerConn& c, SceneDoc* doc) {
  std::string name;
  // ChooseLayout is false for a null document, so the short circuit keeps doc->currentRoom from
  // being read through null.
  if (!ChooseLayout(c, doc, name) || doc->currentRoom < 0) return;
  RoomList rooms(*doc);
  if (doc->currentRoom >= rooms.Count()) return;
  RoomDef room;
  rooms.Get(doc->currentRoom, room);
  room.layout = name;
  // The range check above makes this a replacement; at or past the end, Set would append a second
  // room.
  rooms.Set(doc->currentRoom, room);
  CurrentViewHooks().RebuildRoomBar(*doc);
}

}  // namespace

bool SetFloatPanel(SceneDoc& doc, int32_t mode) {
  if (mode < 0 || mode > 2) return false;
  ViewHooks& hooks = CurrentViewHooks();
  // Read before HideAllPanels, so the panel shown again does not depend on what hiding does to the
  // document.
  const int32_t panel = doc.currentPanel;
  if (mode != 2) hooks.HideAllPanels(doc);
  UiState(doc).float_panel = mode;
  // Shown after float_panel is stored, so the new mode is already in place. With no current panel
  // only the redraw follows.
  if (panel >= 0) hooks.ShowPanel(doc, panel, kNoSecondary);
  hooks.RedrawAll(doc, 0);
  return true;
}

void RegisterRoomListenerVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
  } rows[] = {
      {LVERB_SETCURPANEL1, SetCurPanel},   {LVERB_SETFLOATPANEL1, SetFloat},
      {LVERB_ROOM, Room},                  {LVERB_SETROOM1, SetRoom},
      {LVERB_SETROOMBYPAN1, SetRoomByPanel}, {LVERB_VIEW, View},
      {LVERB_SETVIEW1, SetView},           {LVERB_SETROOMWITHVIEW1, SetRoomWithView},
  };
  // "ROOM" and "VIEW" run on the connection's thread and read the document.
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, r.code == LVERB_ROOM || r.code == LVERB_VIEW);
}

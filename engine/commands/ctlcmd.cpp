/*
 * Executes control commands by id: play bar, frame stepping, panels, layouts, object switching,
 * visibility and solving. DoControlCommand hands menu ids to the window hooks and looks other ids
 * up in a handler table that is filled with the built-ins on first use and can be changed by
 * registration. Each built-in gathers the installed hook sets when it starts and does its work on
 * the document through them. Hook sets without an installed implementation fall back to headless
 * instances, so commands also run without windows. Commands from the table end with a refresh of
 * the views.
 */
#include "commands/ctlcmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "commands/cmdids.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "commands/keyacts.h"
#include "commands/keymap.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "foundation/errlog.h"
#include "phases/passthru.h"
#include "phases/solveall.h"
#include "solver/autoplace.h"
#include "commands/menucmd.h"

namespace {

// Row attributes the executor toggles.
constexpr int32_t kLiteCastShadow = 16;
// Separate bits of one value: a mesh that both casts and catches holds 3.
constexpr int32_t kShadowCast = 2, kShadowCatch = 1;

// Stands in whenever nothing is installed, so CurrentControlHooks can return a reference in every
// case.
ControlHooks headlessHooks;
ControlHooks* installedHooks = nullptr;

ControlHooks& Hooks() { return CurrentControlHooks(); }

// The forms a command uses, read once when it begins.
struct Forms {
  // These are references to hook objects owned elsewhere; a Forms is meant to live for one command
  // only.
  ControlHooks& windows;
  ControlKeyHooks& keys;
  ControlPlayHooks& play;
  ControlViewHooks& view;
  ControlPanelHooks& panel;
  ControlTrackHooks& track;
  ControlThingHooks& thing;
  ControlSolveHooks& solve;

  // The values are matched to the fields by position, so a new field needs its entry at the same
  // place here.
  static Forms Installed() {
    return {CurrentControlHooks(),      CurrentControlKeyHooks(),   CurrentControlPlayHooks(),
            CurrentControlViewHooks(),  CurrentControlPanelHooks(), CurrentControlTrackHooks(),
            CurrentControlThingHooks(), CurrentControlSolveHooks()};
  }
};

// An int that may be missing (0 then).
int32_t ShotStart(const SceneDoc& doc) { return ShotRow(doc, doc.activeShot).Start(); }
int32_t ShotEnd(const SceneDoc& doc) { return ShotRow(doc, doc.activeShot).End(); }

// Keeps the order of the selection and drops indices outside the mesh table, so callers can use
// each result as a row. An empty result also covers a selection attribute that is not a list. Show
// and Shadows take the first entry as the one that decides the new state.
std::vector<int32_t> SelectedMeshes(const SceneDoc& doc) {
  std::vector<int32_t> out;
  if (doc.GetSafeType(A_SCENE, SCENE_SELMESH) != DT_LIS) return out;
  const int32_t n = doc.GetCount(A_SCENE, SCENE_SELMESH);
  const int32_t meshes = TableRows(doc, A_MESH);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t m = doc.GetInt(A_SCENE, SCENE_SELMESH, k);
    if (m >= 0 && m < meshes) out.push_back(m);
  }
  return out;
}

// An object that is its own parent is not moving. A missing parent reads as 0, so object 0 is then
// not moving and any other object is.
bool IsMoving(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_PARENT, 0) != o; }

// ---- play bar and frame stepping ----

void StepFrame(const Forms& f, SceneDoc& doc, int32_t id) {
  switch (id) {
    case CMD_REWIND:
      SetCurrentFrame(doc, ShotStart(doc));
      f.view.PanCamViewsToFollow(doc);
      break;
    case CMD_TO_END:
      SetCurrentFrame(doc, ShotEnd(doc));
      f.view.PanCamViewsToFollow(doc);
      break;
    case CMD_BACK1:
    case CMD_FORWARD1: {
      const bool back = id == CMD_BACK1;
      // A step stops at the ends of the active shot: in a shot of 10..50, stepping back from 10
      // gives max(9, 10), which is 10.
      SetCurrentFrame(doc, back ? std::max(doc.currentFrame - 1, ShotStart(doc))
                                : std::min(doc.currentFrame + 1, ShotEnd(doc)));
      // A step that comes while another change's group is open (a question of
      // that change is up and its box runs the posted commands) moves the
      // frame but tracks nothing: the track's group cannot open inside it.
      const double rate = MenuStateOf(doc).pbrate;
      // Tracking follows a step only if its direction agrees with the sign of the play rate; a
      // rate of 0 tracks in neither direction.
      if (f.panel.TrackingPanelOpen(doc) && (back ? rate < 0 : rate > 0) && !doc.holding) {
        const char* name = back ? "Track Backwards 1 Frame" : "Track Forwards 1 Frame";
        doc.BeginUndoMerge(name);
        f.track.TrackTrackers(doc, back ? 1 : 0, -1);
        doc.AcceptUndo(name);
      }
      break;
    }
  }
}

// Flips a play-bar toggle when the command came from elsewhere; its state,
// -1 without the button.
int32_t ToggleState(const Forms& f, SceneDoc& doc, int32_t id, int32_t value) {
  // A value of 1 asks for the button to be flipped first; with other values its present state is
  // only read. Without a button nothing is set and -1 is returned.
  int32_t state = f.play.PlayBarButtonState(doc, id);
  if (state >= 0 && value == 1) {
    state = state ? 0 : 1;
    f.play.SetPlayBarButtonState(doc, id, state);
  }
  return state;
}

// The button, if there is one, says whether to play; otherwise the command toggles on play_state.
// Starting needs state 0 and stopping needs state 1, so a command that comes while the state is 2
// changes nothing in play_state.
void Play(const Forms& f, SceneDoc& doc, int32_t id, int32_t value) {
  const int32_t state = ToggleState(f, doc, id, value);
  const bool want = state >= 0 ? state == 1 : MenuStateOf(doc).play_state == 0;
  if (want && MenuStateOf(doc).play_state == 0)
    f.play.StartPlayback(doc);
  else if (!want && MenuStateOf(doc).play_state == 1)
    MenuStateOf(doc).play_state = 2;
}

void Direction(const Forms& f, SceneDoc& doc, int32_t id, int32_t value) {
  const int32_t state = ToggleState(f, doc, id, value);
  if (state < 0) return;
  // Only the sign changes: a rate of -24 with the button off becomes 24, and with the button on it
  // stays -24.
  const double size = std::abs(MenuStateOf(doc).pbrate);
  MenuStateOf(doc).pbrate = state == 1 ? -size : size;
  f.play.UpdatePlayButtons(doc);
}

void Fill(const Forms& f, SceneDoc& doc) {
  // The nested command does its own refresh, so the views are refreshed once inside and once more
  // when this command ends.
  if (f.keys.ShiftDown() && f.keys.CtrlDown())
    DoControlCommand(doc, CMD_FILL_ALL, 0);
  else
    f.view.ZoomCamViews(doc, 0);
}

// ---- 3-D panel ----

void Show(const Forms& f, SceneDoc& doc) {
  // Selected meshes come first, then selected trackers, and the current thing is toggled only when
  // neither is selected.
  const std::vector<int32_t> meshes = SelectedMeshes(doc);
  if (!meshes.empty()) {
    doc.BeginUndoMerge("Show Mesh");
    // The first mesh decides for all, so a mixed selection ends up uniform: if the first is shown,
    // every selected mesh is hidden.
    const bool show = !MeshRow(doc, meshes[0]).Shown();
    for (int32_t m : meshes) MeshEdit(doc, m).SetShown(show);
    doc.AcceptUndo("Show Mesh");
    return;
  }
  std::vector<int32_t> trackers;
  f.track.SelectedTrackers(doc, trackers);
  if (trackers.empty()) {
    const ThingInfo thing = f.thing.CurrentThing(doc);
    // This test comes before BeginUndo, so a thing that cannot be toggled leaves no undo group
    // open.
    if (!thing.exists || !thing.canShowHide) return;
    doc.BeginUndo();
    f.thing.ToggleCurrentThingShown(doc);
    doc.AcceptUndo("Show/Hide something");
    return;
  }
  doc.BeginUndoMerge("Show Trackers");
  const bool show = TrackerRow(doc, trackers[0]).Int(TRACKER_SHOWN, 0) == 0;
  for (int32_t t : trackers) TrackerEdit(doc, t).SetShown(show);
  doc.AcceptUndo("Show Trackers");
}

// Meshes take precedence. Only the cast command, and only with no mesh selected, applies to a
// light.
void Shadows(const Forms& f, SceneDoc& doc, int32_t id) {
  const std::vector<int32_t> meshes = SelectedMeshes(doc);
  if (id == CMD_CAST_SHADOWS && meshes.empty()) {
    const ThingInfo thing = f.thing.CurrentThing(doc);
    if (thing.exists && thing.light >= 0) {
      doc.BeginUndo();
      // A missing attribute reads as 0, so the first toggle turns the light's shadows on.
      doc.SetInt(LiteRow(doc, thing.light).Int(kLiteCastShadow, 0) ? 0 : 1, A_LITE, thing.light, kLiteCastShadow);
      doc.AcceptUndo("Change Light Cast Shadows");
      return;
    }
  }
  if (meshes.empty()) return;
  const int32_t bit = id == CMD_CAST_SHADOWS ? kShadowCast : kShadowCatch;
  // Taken from the first mesh before any is changed, then applied to all of them.
  const bool set = (MeshRow(doc, meshes[0]).ShadowBits() & bit) == 0;
  doc.BeginUndo();
  for (int32_t m : meshes) {
    const int32_t s = MeshRow(doc, m).ShadowBits();
    // The other bit is preserved: a mesh with 1 becomes 3 when casting is set and goes back to 1
    // when it is cleared.
    MeshEdit(doc, m).SetShadow(set ? (s | bit) : (s & ~bit));
  }
  doc.AcceptUndo("Cast/Catch Shadows");
}

// ---- objects ----

// The next object from o in direction dir (+1 or -1) over all objects, wrapping.
int32_t StepObject(int32_t o, int32_t dir, int32_t n) { return ((o + dir) % n + n) % n; }

// Steps through the objects of the active shot only and makes the one found the current thing,
// unlike SwitchActiveObject, which visits objects of all shots.
void NextObjectItem(const Forms& f, SceneDoc& doc, int32_t dir) {
  const int32_t n = TableRows(doc, A_OBJECT);
  if (n <= 0) return;
  const ThingInfo thing = f.thing.CurrentThing(doc);
  // Stepping starts from the current thing if it is an object, otherwise from the active object;
  // an index outside the table starts at 0.
  int32_t o = thing.exists && thing.object >= 0 && thing.object < n ? thing.object : doc.activeObject;
  if (o < 0 || o >= n) o = 0;
  // At most n steps, the last of which is back at the start, so the only object of a shot finds
  // itself. The index wraps both ways: from 0 with dir -1 and 4 objects it goes to 3.
  for (int32_t step = 0; step < n; ++step) {
    o = StepObject(o, dir, n);
    if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) == doc.activeShot) break;
  }
  // The loop can also end without a match, when no object belongs to the active shot; nothing is
  // changed then.
  if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) != doc.activeShot) return;
  doc.BeginUndo();
  f.thing.SetCurrentObjectThing(doc, o, IsMoving(doc, o));
  doc.AcceptUndo("Next Object");
}

void SwitchActiveObject(const Forms& f, SceneDoc& doc, int32_t dir) {
  const int32_t n = TableRows(doc, A_OBJECT);
  if (n <= 0) return;
  // The active object is clamped first, so with none active (-1) the step is taken from object 0.
  const int32_t o = StepObject(std::clamp(doc.activeObject, 0, n - 1), dir, n);
  // Must be read before the switch, since both bounds come from the document's active shot.
  const int32_t oldStart = ShotStart(doc), oldEnd = ShotEnd(doc);
  double scale = 1, offset = 0;
  f.play.GetTimeBar(doc, scale, offset);
  doc.BeginUndoMerge("Change active object");
  std::vector<int32_t> list;
  // Mode 0 collects the selection into the list while the old object is still active, and mode 1
  // hands that list over after the switch. The order of these three calls matters.
  f.track.TransferTrkSelection(doc, list, 0);
  SetActiveObject(doc, o);
  f.track.TransferTrkSelection(doc, list, 1);
  doc.AcceptUndo("Change active object");
  // With the same frame range the user's zoom and scroll of the time bar are kept; with another
  // range they may not suit it, so the bar is fitted again.
  if (ShotStart(doc) == oldStart && ShotEnd(doc) == oldEnd)
    f.play.SetTimeBar(doc, scale, offset);
  else
    f.play.FitTimeBar(doc);
  f.windows.UpdateWindowTitle(doc);
}

// ---- layouts, solving, placement ----

void SwitchLayout(const Forms& f, SceneDoc& doc, int32_t id) {
  const char* name = f.panel.CommandName(id);
  if (name) {
    std::string wanted = name;
    // Layouts are looked up by the command name without its ending, so "Top View" would look for
    // "Top". The length test keeps the subtraction from wrapping on short names.
    if (wanted.size() >= 5 && wanted.compare(wanted.size() - 5, 5, " View") == 0) wanted.resize(wanted.size() - 5);
    const int32_t found = f.panel.FindLayout(doc, wanted.c_str());
    if (found >= 0) {
      // The panes are stored while viewType still names the layout being left.
      f.panel.StoreCurrentPanes(doc);
      MenuStateOf(doc).viewType = found;
      f.panel.ShowLayout(doc, found);
    }
  }
  // Runs even when no layout was found.
  f.play.RefreshPlayBar(doc, true);
}

void AutoPlace(const Forms& f, SceneDoc& doc) {
  AutoPlaceWork work;
  doc.BeginUndo();
  f.solve.AutoPlaceCoordSys(doc, work, doc.activeObject, f.keys.ShiftDown());
  doc.AcceptUndo("Auto-assign coordinate system");
  // The fill comes after the undo group is closed, so it is not part of the placement's undo step.
  DoControlCommand(doc, CMD_FILL_ALL, 0);
  FreeAutoPlaceWork(work);
}

// Ties a command to the panel number it toggles. The table below serves both registration and
// PanelOfSwitch, so a new panel command needs one entry there.
struct PanelSwitch {
  int32_t id, panel;
};
constexpr PanelSwitch kPanelSwitches[] = {
    {CMD_PANEL_TRACKER, 0},         {CMD_PANEL_COORDS, 2}, {CMD_PANEL_LENS, 3},
    {CMD_PANEL_SOLVER, 4},          {CMD_PANEL_3D, 5},     {CMD_PANEL_LIGHTS, 6},
    {CMD_PANEL_FEATURES, 7},        {CMD_PANEL_ROTO, 8},   {CMD_PANEL_SUMMARY, 9},
    {CMD_PANEL_FLEX, 10},           {CMD_PANEL_PHASE, 11}, {CMD_PANEL_PLANAR, 12},
    {CMD_PANEL_PLANAR_OPTIONS, 13}, {CMD_PANEL_GEOH, 14},  {CMD_PANEL_HIERARCHY, 15}};

using Table = std::unordered_map<int32_t, ControlHandler>;
using Builtin = std::function<void(const Forms& f, SceneDoc& doc, int32_t id, int32_t value)>;

// A built-in command reads its forms once and passes them down.
ControlHandler Bound(Builtin run) {
  // The hooks are fetched at each call and not at registration, so hooks installed or replaced
  // later take effect for commands already in the table.
  return [run = std::move(run)](SceneDoc& doc, int32_t id, int32_t value) { run(Forms::Installed(), doc, id, value); };
}

void RegisterBuiltins(Table& t) {
  const auto add = [&t](int32_t id, Builtin run) { t[id] = Bound(std::move(run)); };
  for (int32_t id : {CMD_REWIND, CMD_BACK1, CMD_FORWARD1, CMD_TO_END})
    add(id, [](const Forms& f, SceneDoc& doc, int32_t id, int32_t) { StepFrame(f, doc, id); });
  add(CMD_PLAY, [](const Forms& f, SceneDoc& doc, int32_t id, int32_t value) { Play(f, doc, id, value); });
  add(CMD_DIRECTION, [](const Forms& f, SceneDoc& doc, int32_t id, int32_t value) { Direction(f, doc, id, value); });
  add(CMD_FIT_TIME, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { f.play.FitTimeBar(doc); });
  add(CMD_FILL, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { Fill(f, doc); });
  add(CMD_DELETE,
      [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { f.windows.SendMenuCommand(doc, IDM_EDIT_DELETE); });
  add(CMD_SHOW, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { Show(f, doc); });
  for (int32_t id : {CMD_CAST_SHADOWS, CMD_CATCH_SHADOWS})
    add(id, [](const Forms& f, SceneDoc& doc, int32_t id, int32_t) { Shadows(f, doc, id); });
  add(CMD_RELOAD_MESH, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) {
    const ThingInfo thing = f.thing.CurrentThing(doc);
    if (thing.exists && thing.mesh >= 0) f.thing.ReloadMesh(doc, thing.mesh);
  });
  add(CMD_FAR, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) {
    const std::vector<int32_t> meshes = SelectedMeshes(doc);
    if (!meshes.empty()) f.thing.ToggleMeshesFar(doc, meshes);
  });
  // The panel number is captured by value, so the handler does not refer to the loop variable.
  for (const PanelSwitch& p : kPanelSwitches)
    add(p.id, [panel = p.panel](const Forms& f, SceneDoc& doc, int32_t, int32_t) { f.panel.TogglePanel(doc, panel); });
  add(CMD_GO, [](const Forms& f, SceneDoc& doc, int32_t id, int32_t value) {
    GoHandler(f.windows, f.solve)(doc, id, value);
  });
  add(CMD_AUTO_PLACE, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { AutoPlace(f, doc); });
  add(CMD_PREV_OBJECT, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { NextObjectItem(f, doc, -1); });
  add(CMD_NEXT_OBJECT, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { NextObjectItem(f, doc, +1); });
  add(CMD_SWITCH_OBJECT, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { SwitchActiveObject(f, doc, +1); });
  add(CMD_SWITCH_OBJECT_BACK,
      [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { SwitchActiveObject(f, doc, -1); });
  // The id range has gaps that are not layouts, and IsLayoutCommand leaves them out.
  for (int32_t id = CMD_LAYOUT_CAMERA_VIEW; id <= CMD_LAYOUT_GRAPH_EDITOR; ++id)
    if (IsLayoutCommand(id))
      add(id, [](const Forms& f, SceneDoc& doc, int32_t id, int32_t) { SwitchLayout(f, doc, id); });
  add(CMD_FILL_VIEWPORT, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) { f.view.FillFocusedView(doc); });
  add(CMD_FILL_ALL, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) {
    f.view.FillLayoutViewports(doc);
    f.view.ZoomCamViews(doc, 1);
  });
  add(CMD_MINIMIZE, [](const Forms& f, SceneDoc& doc, int32_t, int32_t) {
    // Playback is told to stop before the window is minimized.
    if (MenuStateOf(doc).play_state == 1) MenuStateOf(doc).play_state = 2;
    f.windows.MinimizeMainWindow(doc);
  });
}

// The table is built at the first call, so registering does not depend on the order of static
// initialization. RegisterBuiltins must work on the table it is given: calling Handlers from there
// would re-enter the unfinished initialization.
Table& Handlers() {
  static Table table = [] {
    Table t;
    RegisterBuiltins(t);
    return t;
  }();
  return table;
}

}  // namespace

// ---- hooks ----

void ControlHooks::UpdateWindowTitle(SceneDoc& doc) { CurrentDocHooks().UpdateWindowTitle(doc); }

// The key map in use is asked first and the built-in action table second, both for the main
// context. Null means neither names the id; SwitchLayout then leaves the layout as it is.
const char* ControlPanelHooks::CommandName(int32_t id) {
  if (const char* name = AppKeyMap.ActionName(id, KCTX_MAIN)) return name;
  for (int32_t i = 0; i < kKeyActionCount; ++i)
    if (kKeyActionTable[i].command == id && kKeyActionTable[i].context == KCTX_MAIN) return kKeyActionTable[i].name;
  return nullptr;
}

// Replaces the contents of the list with the selected trackers of the active object, in that
// object's order. Entries outside the tracker table are skipped, and a tracker attribute that is
// not a list gives an empty result.
void ControlTrackHooks::SelectedTrackers(SceneDoc& doc, std::vector<int32_t>& out) {
  out.clear();
  const int32_t o = doc.activeObject;
  if (ObjectRow(doc, o).Type(OBJ_TRACKERS) != DT_LIS) return;
  const int32_t n = ObjectRow(doc, o).TrackerCount();
  const int32_t rows = TableRows(doc, A_TRACKER);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t t = ObjectRow(doc, o).Tracker(k);
    if (t >= 0 && t < rows && TrackerRow(doc, t).Selected()) out.push_back(t);
  }
}

// This default only collects (mode 0); handing the list over with mode 1 does nothing here.
void ControlTrackHooks::TransferTrkSelection(SceneDoc& doc, std::vector<int32_t>& list, int32_t mode) {
  if (mode == 0) SelectedTrackers(doc, list);
}

// Returns the hooks installed before, so a caller can put them back. Null restores the headless
// ones. Ownership is not taken, so the object must stay alive while installed.
ControlHooks* SetControlHooks(ControlHooks* hooks) {
  ControlHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

ControlHooks& CurrentControlHooks() { return installedHooks ? *installedHooks : headlessHooks; }

// Makes the same kind of slot as the one above for each interface: a headless instance, an
// installed pointer, a setter returning the old pointer and a getter. ControlKeyHooks, for
// example, yields SetControlKeyHooks and CurrentControlKeyHooks.
#define CONTROL_HOOK_SLOT(Iface)                                 \
  namespace {                                                    \
  Iface headless##Iface;                                         \
  Iface* installed##Iface = nullptr;                             \
  }                                                              \
  Iface* Set##Iface(Iface* hooks) {                              \
    Iface* old = installed##Iface;                               \
    installed##Iface = hooks;                                    \
    return old;                                                  \
  }                                                              \
  Iface& Current##Iface() { return installed##Iface ? *installed##Iface : headless##Iface; }

CONTROL_HOOK_SLOT(ControlKeyHooks)
CONTROL_HOOK_SLOT(ControlPlayHooks)
CONTROL_HOOK_SLOT(ControlViewHooks)
CONTROL_HOOK_SLOT(ControlPanelHooks)
CONTROL_HOOK_SLOT(ControlTrackHooks)
CONTROL_HOOK_SLOT(ControlThingHooks)
CONTROL_HOOK_SLOT(ControlSolveHooks)
#undef CONTROL_HOOK_SLOT

// ---- the executor ----

void RegisterControlCommand(int32_t id, ControlHandler handler) {
  // Registering replaces any earlier handler, built-ins included, and an empty handler removes the
  // entry.
  if (handler)
    Handlers()[id] = std::move(handler);
  else
    Handlers().erase(id);
}

// Tells only about the table; menu ids that DoControlCommand passes on are not counted.
bool HasControlCommand(int32_t id) { return Handlers().count(id) != 0; }

// The scope is set first, so it is in the document whichever way the solve is started. With
// assistant clients connected the request is only announced to them and no solve runs from here.
void GoHandler::operator()(SceneDoc& doc, int32_t, int32_t) const {
  solve_->SetPhaseRunScope(doc, 2, -1);
  if (windows_->CountAssistantClients() > 0)
    windows_->NotifyUiEvent(0, UIEV_SOLVE_REQUEST);
  else
    solve_->RunSolveStep(doc, 0);
}

// Goes through the table, so a replaced CMD_GO handler is honoured and the usual refresh follows.
void GoCommand(SceneDoc& doc) { DoControlCommand(doc, CMD_GO, 0); }

void RefreshAfterCommand(SceneDoc& doc) {
  ControlHooks& h = Hooks();
  h.RedrawTimeBar(doc);
  h.RedrawViewArea(doc);
  h.RedrawErrorLine(doc);
  h.UpdateObjectSelector(doc);
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

int64_t DoControlCommand(SceneDoc& doc, int32_t id, int32_t value) {
  // Menu ids return the hook's own result and skip the refresh below. Every other id returns 0,
  // and an unknown one still refreshes.
  if (id >= ID_MENU_FIRST) return Hooks().SendMenuCommand(doc, id);
  Table& table = Handlers();
  const auto it = table.find(id);
  if (it != table.end()) {
    // A copy: a handler may register others while it runs.
    const ControlHandler handler = it->second;
    handler(doc, id, value);
  }
  RefreshAfterCommand(doc);
  return 0;
}

// Calls must be paired with DecNestCount, as the count is not clamped or reset here.
void IncNestCount(SceneDoc& doc) { ++doc.suppress; }
void DecNestCount(SceneDoc& doc) { --doc.suppress; }

// The state points at groups, which is built on phase, so both must stay alive until the placement
// returns. On success the failure text is cleared, so a caller's old message does not remain.
int32_t RunAutoPlace(SceneDoc& doc, int32_t& object, bool onlySelected, std::string* failure) {
  PassThruPhase phase(doc);
  AutoPlaceState state;
  const SceneGroups groups(phase);
  state.scene = &groups;
  const int32_t r = AutoPlaceCoordSys(state, object, onlySelected ? 1 : 0);
  if (!state.status.empty()) SetStatusText(state.status.c_str());
  if (failure) *failure = r ? std::string() : state.failure;
  return r;
}

void FreeAutoPlaceWork(AutoPlaceWork& work) {
  // Bound by reference so that the null lands in the array; a second call then frees only null
  // pointers, which does nothing. The buffers must come from the malloc family.
  for (void*& b : work.buffers) {
    std::free(b);
    b = nullptr;
  }
}

// Only the application's document has a current frame here; a different database, or no document
// at all, gives 0.
int32_t AreaCurrentFrame(const SceneDb* db) {
  return AppDoc && db == static_cast<const SceneDb*>(AppDoc) ? AppDoc->currentFrame : 0;
}

int32_t AreaActiveObject(const SceneDb* db) {
  return AppDoc && db == static_cast<const SceneDb*>(AppDoc) ? AppDoc->activeObject : -1;
}

// Gives -1 for an id that toggles no panel.
int32_t PanelOfSwitch(int32_t id) {
  for (const PanelSwitch& p : kPanelSwitches)
    if (p.id == id) return p.panel;
  return -1;
}

// Two id ranges and two single ids count as layouts.
bool IsLayoutCommand(int32_t id) {
  return (id >= CMD_LAYOUT_CAMERA_VIEW && id <= CMD_LAYOUT_BACK_VIEW) || id == CMD_LAYOUT_CONSTRAINED_PTS ||
         id == CMD_LAYOUT_MY || (id >= CMD_LAYOUT_CUSTOM && id <= CMD_LAYOUT_GRAPH_EDITOR);
}

void TrackingControlHooks::TrackTrackers(SceneDoc& doc, int32_t direction, int32_t limit) {
  (void)limit;
  // The limit is not used; the free function is always given -1. The leading :: is needed because
  // the plain name would find this member instead.
  if (TableRows(doc, A_TRACKER) <= 0) return;
  ::TrackTrackers(doc, direction, -1, nullptr, TrackStepOf(doc));
}

void TrackingControlHooks::TransferTrkSelection(SceneDoc& doc, std::vector<int32_t>& list, int32_t mode) {
  // Without tracker rows the tracking access object is not requested, and the default version
  // leaves an empty list in mode 0.
  if (TableRows(doc, A_TRACKER) <= 0) {
    ControlTrackHooks::TransferTrkSelection(doc, list, mode);
    return;
  }
  TrkAxs& axs = Trk(doc);
  axs.TransferTrkSelection(list, mode);
}

// Only records the scope in the document; the solve started afterwards is a separate call, so this
// one has to come first.
void ControlSolveHooks::SetPhaseRunScope(SceneDoc& doc, int32_t mode, int32_t target) {
  doc.solveClearMode = mode;
  doc.solvePhase = target;
}

void RunSolveWithoutWindow(SceneDoc& doc, int32_t mode) { RunSolveHeadless(doc, mode); }

// The default step solves without a window.
void ControlSolveHooks::RunSolveStep(SceneDoc& doc, int32_t mode) {
  RunSolveWithoutWindow(doc, mode);
}

// The dialog-command executor: every panel button, play-bar control and
// keyboard-only command ends here. Each command id has a handler; the
// subsystem that owns the work registers it, and the executor's own handlers
// (frame steps, play direction, 3-D tool state, show and shadow toggles,
// active-object switches, layout names, minimise) are there from the start.
// Ids from 40000 up are menu commands and go to the main window unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <vector>

#include "commands/cmdids.h"
#include "commands/uievents.h"

class SceneDb;
class SceneDoc;

// The automatic-placement work record: the pass-through phase over the scene
// and three work buffers (malloc'ed, each may be absent).
struct AutoPlaceWork {
  void* phase = nullptr;  // owned by the placement code
  void* buffers[3] = {nullptr, nullptr, nullptr};
};
void FreeAutoPlaceWork(AutoPlaceWork& work);
// Automatic placement of object (a stereo eye: then the placed camera) over
// the regular scene, inside the caller's undo group; 1 when placed, else 0
// with the failure text in *failure (when given).
int32_t RunAutoPlace(SceneDoc& doc, int32_t& object, bool onlySelected, std::string* failure);

// What the current item is, as the executor asks it.
struct ThingInfo {
  bool exists = false;
  int32_t object = -1;  // camera or moving object
  int32_t mesh = -1;
  int32_t light = -1;
  bool canShowHide = false;
};

// What the executor needs of the windows: its final refresh, the main
// window, and the user-interface events with the assistant's connections.
// The base class is the headless form: no windows, events go nowhere.
class ControlHooks {
 public:
  virtual ~ControlHooks() = default;
  // WM_COMMAND with the id to the main window; its answer.
  virtual int64_t SendMenuCommand(SceneDoc& doc, int32_t id) { return (void)doc, (void)id, 0; }
  // The final refresh, called in this order.
  virtual void RedrawTimeBar(SceneDoc& doc) { (void)doc; }
  virtual void RedrawViewArea(SceneDoc& doc) { (void)doc; }  // with all children
  virtual void RedrawErrorLine(SceneDoc& doc) { (void)doc; }
  virtual void UpdateObjectSelector(SceneDoc& doc) { (void)doc; }
  virtual void RefreshPanels(SceneDoc& doc) { (void)doc; }       // WM_REFRESH to each panel window
  virtual void RefreshListWindows(SceneDoc& doc) { (void)doc; }  // WM_REFRESH to the refresh list
  virtual void UpdateWindowTitle(SceneDoc& doc);
  virtual void MinimizeMainWindow(SceneDoc& doc) { (void)doc; }
  virtual int32_t CountAssistantClients() { return 0; }
  virtual void NotifyUiEvent(int32_t id, int32_t kind) { (void)id, (void)kind; }
  // The same for the window the event belongs to (a dialog, panel or view).
  virtual void NotifyUiEvent(int32_t id, void* window, int32_t kind) {
    (void)window;
    NotifyUiEvent(id, kind);
  }
};

ControlHooks* SetControlHooks(ControlHooks* hooks);
ControlHooks& CurrentControlHooks();

// The modifier keys the commands read. The base class is the headless form:
// no key is held.
class ControlKeyHooks {
 public:
  virtual ~ControlKeyHooks() = default;
  virtual bool ShiftDown() { return false; }
  virtual bool CtrlDown() { return false; }
};

ControlKeyHooks* SetControlKeyHooks(ControlKeyHooks* hooks);
ControlKeyHooks& CurrentControlKeyHooks();

// The time bar and the play bar. The base class is the headless form: no
// bars, no playback.
class ControlPlayHooks {
 public:
  virtual ~ControlPlayHooks() = default;
  virtual void FitTimeBar(SceneDoc& doc) { (void)doc; }
  virtual void GetTimeBar(SceneDoc& doc, double& scale, double& offset) { (void)doc, scale = 1, offset = 0; }
  virtual void SetTimeBar(SceneDoc& doc, double scale, double offset) { (void)doc, (void)scale, (void)offset; }
  // State index of a play-bar toggle (CMD_PLAY, CMD_DIRECTION), -1 when the
  // play bar has no such button; setting it redraws the button.
  virtual int32_t PlayBarButtonState(SceneDoc& doc, int32_t id) { return (void)doc, (void)id, -1; }
  virtual void SetPlayBarButtonState(SceneDoc& doc, int32_t id, int32_t state) { (void)doc, (void)id, (void)state; }
  virtual void UpdatePlayButtons(SceneDoc& doc) { (void)doc; }
  virtual void RefreshPlayBar(SceneDoc& doc, bool refill) { (void)doc, (void)refill; }
  virtual void StartPlayback(SceneDoc& doc) { (void)doc; }
};

ControlPlayHooks* SetControlPlayHooks(ControlPlayHooks* hooks);
ControlPlayHooks& CurrentControlPlayHooks();

// The views' pan and zoom. The base class is the headless form: no views.
class ControlViewHooks {
 public:
  virtual ~ControlViewHooks() = default;
  virtual void PanCamViewsToFollow(SceneDoc& doc) { (void)doc; }
  // SceneDoc::ZoomCamViews: 0 reset (with its Ctrl and Shift variants), 1 plain reset.
  virtual void ZoomCamViews(SceneDoc& doc, int32_t mode) { (void)doc, (void)mode; }
  // "Zoom to Fill" to the focused window when it is a viewport, else zoom
  // mode 1 to it when it is a camera view.
  virtual void FillFocusedView(SceneDoc& doc) { (void)doc; }
  // "Zoom to Fill" to every viewport of the current layout.
  virtual void FillLayoutViewports(SceneDoc& doc) { (void)doc; }
};

ControlViewHooks* SetControlViewHooks(ControlViewHooks* hooks);
ControlViewHooks& CurrentControlViewHooks();

// The panel switches and the layouts by name. The base class is the headless
// form: no panels, no layouts; command names from the keyboard map.
class ControlPanelHooks {
 public:
  virtual ~ControlPanelHooks() = default;
  virtual void TogglePanel(SceneDoc& doc, int32_t panel) { (void)doc, (void)panel; }
  virtual void HideAllPanels(SceneDoc& doc) { (void)doc; }
  // Whether a tracker, planar or hierarchy panel is open.
  virtual bool TrackingPanelOpen(SceneDoc& doc) { return (void)doc, false; }
  // The keyboard map's name of a command (context of the main window).
  virtual const char* CommandName(int32_t id);
  // Layout index by name without regard to case, -1 when none.
  virtual int32_t FindLayout(SceneDoc& doc, const char* name) { return (void)doc, (void)name, -1; }
  virtual void StoreCurrentPanes(SceneDoc& doc) { (void)doc; }
  // Makes the layout the document's current one and creates its views.
  virtual void ShowLayout(SceneDoc& doc, int32_t layout) { (void)doc, (void)layout; }
};

ControlPanelHooks* SetControlPanelHooks(ControlPanelHooks* hooks);
ControlPanelHooks& CurrentControlPanelHooks();

// The trackers the commands work on: the selection, moved across an
// active-object change, and tracking at the current frame. The base class is
// the headless form: the selection as the tracker list has it, nothing tracked.
class ControlTrackHooks {
 public:
  virtual ~ControlTrackHooks() = default;
  // The active object's selected trackers in list order (headless: the
  // object's tracker list filtered by TRACKER_ISSEL).
  virtual void SelectedTrackers(SceneDoc& doc, std::vector<int32_t>& out);
  // Mode 0 copies the selected trackers into list; mode 1 selects the
  // trackers of the active object linked to the listed ones.
  virtual void TransferTrkSelection(SceneDoc& doc, std::vector<int32_t>& list, int32_t mode);
  // Tracks the selected trackers at the current frame (direction 1 backwards).
  virtual void TrackTrackers(SceneDoc& doc, int32_t direction, int32_t limit) { (void)doc, (void)direction, (void)limit; }
};

ControlTrackHooks* SetControlTrackHooks(ControlTrackHooks* hooks);
ControlTrackHooks& CurrentControlTrackHooks();

// The tracker layer's form: tracking the trackers at the current frame and
// the selection moved across an active-object change.
class TrackingControlHooks : public ControlTrackHooks {
 public:
  void TrackTrackers(SceneDoc& doc, int32_t direction, int32_t limit) override;
  void TransferTrkSelection(SceneDoc& doc, std::vector<int32_t>& list, int32_t mode) override;
};

// The current item and the meshes the commands change. The base class is the
// headless form: no current item, nothing reloaded.
class ControlThingHooks {
 public:
  virtual ~ControlThingHooks() = default;
  virtual ThingInfo CurrentThing(SceneDoc& doc) { return (void)doc, ThingInfo{}; }
  // Makes an object item the current item (moving: not a camera); records undo.
  virtual void SetCurrentObjectThing(SceneDoc& doc, int32_t object, bool moving) {
    (void)doc, (void)object, (void)moving;
  }
  // Inverts the current item's shown state; records undo.
  virtual void ToggleCurrentThingShown(SceneDoc& doc) { (void)doc; }
  // Shows or hides the current item when it can be hidden; false (nothing
  // done) when there is none or it cannot.
  virtual bool SetCurrentThingShown(SceneDoc& doc, bool shown) { return (void)doc, (void)shown, false; }
  // Re-reads a mesh from its file, asking for another when it is gone.
  virtual void ReloadMesh(SceneDoc& doc, int32_t mesh) { (void)doc, (void)mesh; }
  // Far meshes on or off for the selected meshes (in list order).
  virtual void ToggleMeshesFar(SceneDoc& doc, const std::vector<int32_t>& meshes) { (void)doc, (void)meshes; }
};

ControlThingHooks* SetControlThingHooks(ControlThingHooks* hooks);
ControlThingHooks& CurrentControlThingHooks();

// The solve's user interface: the next run's scope, the run, and the
// automatic coordinate-system placement. The base class is the headless form.
class ControlSolveHooks {
 public:
  virtual ~ControlSolveHooks() = default;
  // Automatic coordinate-system placement of the active object (inside an undo group).
  // Headless: the placement runs and a failure is silent.
  virtual void AutoPlaceCoordSys(SceneDoc& doc, AutoPlaceWork& work, int32_t object, bool shift) {
    (void)work;
    RunAutoPlace(doc, object, shift, nullptr);
  }
  // The clear mode and phase of the next solve run.
  virtual void SetPhaseRunScope(SceneDoc& doc, int32_t mode, int32_t target);
  // One solve of the scene (mode 1: full automatic). Headless: the run
  // without a window, on the solver's thread, as one undo step.
  virtual void RunSolveStep(SceneDoc& doc, int32_t mode);
};

// The headless form of RunSolveStep, for the forms that fall back on it.
void RunSolveWithoutWindow(SceneDoc& doc, int32_t mode);

ControlSolveHooks* SetControlSolveHooks(ControlSolveHooks* hooks);
ControlSolveHooks& CurrentControlSolveHooks();

// A command's handler: document, id and value (0 the control was clicked,
// 1 the command came from elsewhere).
using ControlHandler = std::function<void(SceneDoc& doc, int32_t id, int32_t value)>;
// Gives an id its handler (replacing any); an empty handler removes it.
void RegisterControlCommand(int32_t id, ControlHandler handler);
bool HasControlCommand(int32_t id);

// Executes one command on the document. Ids from 40000 go to the main window
// and its answer comes back, with no refresh; every other id runs its
// handler, if any, and then refreshes the whole user interface (answer 0).
int64_t DoControlCommand(SceneDoc& doc, int32_t id, int32_t value);

// The final refresh alone, in its order.
void RefreshAfterCommand(SceneDoc& doc);

// CMD_GO's handler bound to what it runs through: the executor's windows
// (the assistant's connections and its request) and the solve's user
// interface. The built-in handler binds the installed forms at each run; the
// program registers one bound to its own.
class GoHandler {
 public:
  GoHandler(ControlHooks& windows, ControlSolveHooks& solve) : windows_(&windows), solve_(&solve) {}
  // The next run's scope, then the solve (or the assistant's request).
  void operator()(SceneDoc& doc, int32_t id, int32_t value) const;

 private:
  ControlHooks* windows_;
  ControlSolveHooks* solve_;
};

// "Go!" as DoControlCommand runs CMD_GO: its handler, then the final refresh.
void GoCommand(SceneDoc& doc);

// Raise and lower the document's undo suppression: while above zero every
// record is dropped instead of being kept.
void IncNestCount(SceneDoc& doc);
void DecNestCount(SceneDoc& doc);

// The frame and the active object of a panel area bound to db: the program
// document's while db is it, else frame 0 and no object (-1).
int32_t AreaCurrentFrame(const SceneDb* db);
int32_t AreaActiveObject(const SceneDb* db);

// The panel index behind a panel-switch id, -1 for other ids.
int32_t PanelOfSwitch(int32_t id);
// Whether the id switches the viewport layout.
bool IsLayoutCommand(int32_t id);

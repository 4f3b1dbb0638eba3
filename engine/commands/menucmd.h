// Main-menu commands: the frame every command shares (focus, commands held
// while an undo group is open, shared working state), the handlers each part
// of the program registers for its ids (named in commands/cmdids.h), and the
// commands that only touch the document.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "tracking/trackstep.h"

class SceneDoc;
class UiHooks;

// What the commands need of the main window. The base class is the
// headless form: no windows; posted commands run at once.
class MenuHooks {
 public:
  virtual ~MenuHooks() = default;
  // Takes the keyboard focus away from every window.
  virtual void DropFocus() {}
  // Redraws the time bar, the view area and the error line and refreshes the panels.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  // Fits the time bar to the active shot.
  virtual void FitTimeBar(SceneDoc& doc) { (void)doc; }
  // Client width of the time bar (of the view area when it is hidden); 0 when none.
  virtual int32_t TimeBarWidth(SceneDoc& doc) {
    (void)doc;
    return 0;
  }
  // Sends a command to the main window (headless: runs it at once).
  virtual void SendCommand(SceneDoc& doc, int32_t id);
  // Asks the main window to close.
  virtual void CloseMainWindow() {}
  virtual void SetWaitCursor(bool on) { (void)on; }
  // Redraws the main window and all its children at once.
  virtual void RepaintMainWindow() {}
  // A command was held while an undo group is open outside any command:
  // RunHeldMenuCommands is to be called once it may have closed.
  virtual void CommandHeld(SceneDoc& doc) { (void)doc; }
};

MenuHooks* SetMenuHooks(MenuHooks* hooks);
MenuHooks& CurrentMenuHooks();

// What the commands need of the views: the scene's windows closed and set up
// again, rooms, layouts, camera and perspective views. The base class is the
// headless form: no views.
class MenuViewHooks {
 public:
  virtual ~MenuViewHooks() = default;
  // Closes the windows that belong to the scene being replaced.
  virtual void CloseSceneWindows(SceneDoc& doc) { (void)doc; }
  // Rebuilds rooms, layouts and window placements from the scene.
  virtual void SetupWindowsFromState(SceneDoc& doc) { (void)doc; }
  virtual void SelectRoomForPanel(SceneDoc& doc, int32_t panel) {
    (void)doc;
    (void)panel;
  }
  // Replaces the splash layout by a fresh one and shows its views.
  virtual void ShowSplashLayout(SceneDoc& doc) { (void)doc; }
  virtual void RefitCamViews(SceneDoc& doc) { (void)doc; }
  virtual void CreateLayoutViews(SceneDoc& doc) { (void)doc; }
  virtual void PanCamViewsToFollow(SceneDoc& doc) { (void)doc; }
  // Perspective views locked to one object are locked to another.
  virtual void RelockPerspectives(SceneDoc& doc, int32_t from, int32_t to) {
    (void)doc, (void)from, (void)to;
  }
};

MenuViewHooks* SetMenuViewHooks(MenuViewHooks* hooks);
MenuViewHooks& CurrentMenuViewHooks();

// The tools the commands ask or open: the creation under way, the notes
// editor, the program's files and the problem-software check. The base class
// is the headless form: nothing under way, nothing opened.
class MenuToolHooks {
 public:
  virtual ~MenuToolHooks() = default;
  virtual void CheckProblemSoftware() {}
  // 0 when no creation is under way.
  virtual int32_t CreationState(SceneDoc& doc) {
    (void)doc;
    return 0;
  }
  // Opens the notes editor on a note row.
  virtual void OpenNoteEditor(SceneDoc& doc, int32_t note) {
    (void)doc;
    (void)note;
  }
  // Opens a file of the program folder with the shell; false when it cannot.
  virtual bool OpenProgramFile(const char* path) {
    (void)path;
    return false;
  }
};

MenuToolHooks* SetMenuToolHooks(MenuToolHooks* hooks);
MenuToolHooks& CurrentMenuToolHooks();

// The menu commands' tracker work: the selection moved across an
// active-object change, re-tracking, the zero-weighted trackers, the tracker
// cache and the camera views' object. The base class is the headless form.
class MenuTrackHooks {
 public:
  virtual ~MenuTrackHooks() = default;
  // The tracker cache is cleared before the scene changes.
  virtual void ResetTrkCache(SceneDoc& doc) { (void)doc; }
  // Moves the tracker selection aside (0) or onto the active object's trackers (1).
  virtual void TransferTrkSelection(SceneDoc& doc, int32_t direction) {
    (void)doc;
    (void)direction;
  }
  // Tracks the selected trackers again at the current frame (while tracking).
  virtual void RetrackSelected(SceneDoc& doc, int32_t direction) {
    (void)doc;
    (void)direction;
  }
  virtual void RecalcZwts(SceneDoc& doc) { (void)doc; }
  // Points every camera view at the object.
  virtual void SetCamViewsObject(SceneDoc& doc, int32_t o) {
    (void)doc;
    (void)o;
  }
};

MenuTrackHooks* SetMenuTrackHooks(MenuTrackHooks* hooks);
MenuTrackHooks& CurrentMenuTrackHooks();

// The tracker layer's form, its status line the user-interface form it is
// made with; the program's wraps it.
class TrackingMenuHooks : public MenuTrackHooks {
 public:
  explicit TrackingMenuHooks(UiHooks& ui) : ui_(ui) {}
  void TransferTrkSelection(SceneDoc& doc, int32_t direction) override;
  void RetrackSelected(SceneDoc& doc, int32_t direction) override;
  void RecalcZwts(SceneDoc& doc) override;
  void ResetTrkCache(SceneDoc& doc) override;
  // Points every camera view the document lists at the object.
  void SetCamViewsObject(SceneDoc& doc, int32_t o) override;

 private:
  UiHooks& ui_;
  std::vector<int32_t> moving_;  // the selection taken aside by direction 0
};

// A command's work: the document and the notification word (0 from a menu
// or key, 1 from an accelerator or the object selector).
using MenuHandler = std::function<void(SceneDoc& doc, int32_t flag)>;

// Registers the handler of a fixed command (replacing an earlier one); a
// null handler removes it.
void RegisterMenuCommand(int32_t id, MenuHandler handler);
// Whether a fixed command has a handler. Ids of the dynamic ranges answer
// whether their range is served.
bool HasMenuHandler(int32_t id);
// Serves or withdraws a dynamic range by its first id.
void ServeMenuRange(int32_t first, MenuHandler handler);
// Registers the handlers of every command that only touches the document
// (the view models register those of their own state: RegisterUiStateCommands).
void RegisterDocumentMenuCommands();
// Forgets every handler (tests).
void ClearMenuCommands();

// After a scene was read into the document (or a new one built around a
// shot, unnamed): its file goes to the top of the recent files, the windows
// are set up from the scene, and with the open-increment preference the scene
// takes its next numbered name (also listed); the title follows.
void SceneLoaded(SceneDoc& doc, bool unnamed);
// File > Merge's work: the file is read into a bare document and merged as
// one "File Merge" unit, names made unique (trackers' only when asked).
// 1 merged, 0 refused (why says so), -1 the file could not be read.
int32_t MergeSceneFromFile(SceneDoc& doc, const char* path, bool uniqueTrackerNames, Str* why);

// Runs one command. A command that arrives while an undo group is open is
// held and runs once the group has closed.
void DoMenuCommand(SceneDoc& doc, int32_t id, int32_t flag);
// Runs the held commands when no group is open; answers how many ran.
int32_t RunHeldMenuCommands(SceneDoc& doc);
size_t HeldMenuCommandCount();

// State of the menus, the time bar, playback and the layout commands that
// the document keeps beside the scene (made on first use, on any thread).
struct MenuDocState {
  // Read by the playback thread and the frame-step tracking while the user
  // interface writes them; kept in the main window's view state.
  std::atomic<double> pbrate{0.001};    // play speed; negative backwards, 0.001 frame by frame
  std::atomic<int32_t> tracking_on{0};  // a tracking panel is open: frame steps track
  std::atomic<double> play_rate{0};     // the active shot's rate as playback last took it
  std::atomic<int32_t> play_state{0};   // 0 stopped, 1 playing, 2 stop requested
  // Previous and stored play ranges; ends never saved restore to the shot's end.
  int32_t prevFirst = 0, prevLast = 10000000;
  int32_t savedFirst[4] = {0, 0, 0, 0}, savedLast[4] = {10000000, 10000000, 10000000, 10000000};
  // The time bar's mapping, which a graph editor locked to it reads and moves.
  double tbarScale = 1.0;       // pixels per frame
  int32_t tbarOffset = 0;       // pixels
  int32_t viewType = 0;         // the layout the layout commands chose last
  int32_t tbarClickX = 0;       // x of the last right click in the time bar
  std::vector<int32_t> undoCounts;  // steps covered up to each drop-down entry
  double morwenaLast = -1e9;    // when the assistant command last ran
};
MenuDocState& MenuStateOf(SceneDoc& doc);
const MenuDocState& MenuStateOf(const SceneDoc& doc);
// Asks a running playback to stop (play_state 2); nothing while stopped.
void StopPlayback(SceneDoc& doc);
// The play state the frame-step tracking takes.
TrackStep TrackStepOf(const SceneDoc& doc);

// ---- document commands, callable on their own ----
// The frame under a time-bar x position.
int32_t TimeBarFrameAt(const MenuDocState& st, int32_t x);
// Runs a time-bar command (IDM_TBAR_GOTOCLICK .. IDM_TBAR_SETENDCURR) with the click at the recorded x.
void TimeBarCommand(SceneDoc& doc, int32_t id);
// Fits the time bar to the play range over a width in pixels.
void FitTimeBarToPlay(SceneDoc& doc, int32_t width);
// Moves the current frame into the play range (to its end when playing backwards).
void KeepFrameInPlay(SceneDoc& doc);
// Sets the playback speed, keeping the direction.
void SetPlaySpeed(SceneDoc& doc, double magnitude);
// Adds a moving object to the active object's camera (a stereo pair when
// stereo is set); answers the new active object.
int32_t AddMovingObject(SceneDoc& doc, bool stereo);
// The next free suffix of the stereo object names ("01", "02", ...).
std::string NextStereoObjectSuffix(const SceneDoc& doc);
// Makes object k active as the object list does; false when k is no object.
bool ChooseObject(SceneDoc& doc, int32_t k);

// The Track menu's resampling items: the active shot's factor and filter.
struct ResampleItem {
  int32_t id, rez, filter;
};
constexpr ResampleItem kResampleItems[] = {
    {IDM_TRACK_LINx1, 1, 0}, {IDM_TRACK_LINx4, 4, 0}, {IDM_TRACK_L2x4, 4, 1},
    {IDM_TRACK_L3x4, 4, 2},  {IDM_TRACK_M2x4, 4, 3},  {IDM_TRACK_LINx8, 8, 0},
    {IDM_TRACK_L2x8, 8, 1},  {IDM_TRACK_L3x8, 8, 2},  {IDM_TRACK_M2x8, 8, 3},
};

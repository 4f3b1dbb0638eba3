// The scene document as the engine sees it: the scene's database first (every
// scene operation works on it), then the document's own state. The parts of
// the document that belong to the user interface are added by the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scenedb/scene.h"
#include "scenedb/solvesummary.h"

class CamViewLink;
class SolveUiHook;

// What the document keeps of its shots' readers and fetchers; the shots
// folder supplies the real table.
class DocShotCaches {
 public:
  virtual ~DocShotCaches() = default;
  // Frees every shot's reader and fetcher (scene replacement and exit).
  virtual void Clear() = 0;
};

// Seconds on the documents' monotonic clock. Tests may install their own
// clock (null restores the steady clock); answers the previous one.
using DocClockFn = double (*)();
DocClockFn SetDocClock(DocClockFn fn);
double DocClockSeconds();

// Stopwatch on the documents' clock.
class DocTimer {
 public:
  void Start() { start_ = DocClockSeconds(); }
  double Elapsed() const { return DocClockSeconds() - start_; }

 private:
  double start_ = 0;
};

class SceneDoc : public SceneDb {
 public:
  // A headless document only loads scenes (for merging): it never owns
  // windows, drawing handles, bitmaps or menus.
  explicit SceneDoc(bool headless = false);
  ~SceneDoc() override = default;

  // Frees what the document owns and empties the scene; the object stays
  // usable as an empty document.
  void Teardown();

  // Saving (scene/docsave.cpp). AskSave: true when the caller may go on.
  bool AskSave();
  // Gives the document the next version's file name; nothing is written.
  void NextVersionName();

  // Appends a line to the solver log; any thread. A line starting with '\r'
  // replaces the previous one. While a solve run has the log open the line
  // also goes into the run's text, and every 2 seconds solveLogShow runs.
  void SolverLogAppend(const char* line);

  const bool headless;
  // The shots' readers and fetchers; made by the shots folder on first use.
  std::unique_ptr<DocShotCaches> shot_caches;
  std::mutex doc_lock;  // held by worker tasks around each write into the scene
  std::mutex log_lock;  // guards solver_log
  std::vector<std::string> solver_log;
  // The run's log (scene/solverlog.h): open while a solve runs; the whole
  // text SCENE_SOLVELOG gets, stored in batches by the run; when it last showed.
  int32_t solveLogOpen = 0;
  std::string solveLogText;
  double solveLogShown = 0;
  std::function<void()> solveLogShow;
  // The running solve's stop word: 0 go on, 1 the solver stopped itself, 2 the
  // user asked to stop.
  std::atomic<int32_t> solveStop{0};
  // The summary of the last solve run over the document (empty before one).
  SolveSummary solveSummary;
  // The run's automatic placement: the scene's SCENE_AUTOPLACE as the solve took it.
  int32_t solveFullAuto = 0;
  // Set by the caller of a run: 0 keep the phases' solved flags, 1 clear the
  // chosen phase's, 2 every phase's; the phase row to solve (-1 the root).
  int32_t solveClearMode = 0, solvePhase = -1;
  std::atomic<int32_t> solveRunning{0};
  // The dialog of the solve run in progress (null: none), given by whoever
  // starts the run for its length; the run's hooks answer it.
  std::atomic<SolveUiHook*> solveUi{nullptr};
  // Set by batch processing: a solve shows no message boxes.
  int32_t quietMode = 0;

  Str file_name;         // full path of the open scene; empty when never saved
  DocTimer autosave_timer;
  DocTimer version_timer;
  int32_t batch_job = 0;   // set while a batch job runs
  int32_t background_job = 0;  // set while a progress job's worker runs
  // Scenes (by RUID) whose image-coordinate conversion the user declined.
  std::vector<int64_t> uv_declined;

  // Working state kept in step with the scene (scene/actobj.h).
  int32_t activeObject = 0;  // A_OBJECT row; equals SCENE_ACTOBJ when consistent
  int32_t activeShot = 0;    // OBJ_SHOT of the active object
  int32_t currentFrame = 0;  // within SHOT_START .. SHOT_END of the active shot
  int32_t playFirst = 0;     // play range, within the same bounds
  int32_t playLast = 0;
  // User-interface state the scene commands consult: the room is saved with
  // the scene, the panel chooses a new scene's room.
  int32_t currentPanel = -1;  // -1 when none
  int32_t currentRoom = -1;
  // The camera views in the document's view order; views add and remove
  // themselves (not owned).
  std::vector<CamViewLink*> camViews;
  // The tracker access layer, owned here and made by the tracking library.
  std::shared_ptr<void> trackerPart;
  // The mesh caches, one slot per mesh, made by the mesh library.
  std::shared_ptr<void> meshCachePart;
  // The software renderer's buffer of the document's windows, made by the renderer.
  std::shared_ptr<void> fragPart;
  // The menus' and the time bar's state (commands/menucmd.h), made on first use.
  std::shared_ptr<void> menuPart;
  // The user interface's state (viewmodel/base/uistate.h), made with the
  // document by the maker the view models install, else on first use.
  mutable std::once_flag uiPartMade;
  mutable std::shared_ptr<void> uiPart;
};

// Makes a document's user-interface state (viewmodel/base/uistate.h) when
// the document is made; null (the default) leaves it to be made on first use.
using DocUiMaker = std::shared_ptr<void> (*)();
DocUiMaker SetDocUiMaker(DocUiMaker maker);

// The open scene document the program's commands act on (null until start-up
// makes it and again during shut-down).
extern SceneDoc* AppDoc;

// What scene operations need of other parts of the program. The base class is
// the headless form: it shows nothing.
class DocHooks {
 public:
  virtual ~DocHooks() = default;
  // Tells the user that a locked item refused a change.
  virtual void ComplainLocked() {}

  // ---- active object and current frame ----
  // Rebuilds the main window's title.
  virtual void UpdateWindowTitle(SceneDoc& doc) { (void)doc; }
  // Recomputes the number shown for the shot's first frame.
  virtual void UpdateFirstFrameNumber(SceneDoc& doc, int32_t shot) {
    (void)doc;
    (void)shot;
  }
  // Shows the current frame's number in the frame-control window, if any.
  virtual void ShowFrameNumber(SceneDoc& doc) { (void)doc; }
  virtual void RefreshPlayBar(SceneDoc& doc) { (void)doc; }
  virtual void RebuildRoomBar(SceneDoc& doc) { (void)doc; }
  // Releases the views' mesh buffers and the mesh caches (called only by
  // ::FlushMeshCaches).
  virtual void FlushMeshCaches(SceneDoc& doc) { (void)doc; }

  // ---- opening and saving scenes ----
  // The file dialog: save (else open) mode, path is the start and, on
  // success, the chosen file; filter holds description and pattern pairs
  // separated by "|". False when cancelled (headless: always). The program's
  // form pauses 500 ms before the first search dialog of an open.
  virtual bool AskFileName(SceneDoc& doc, bool save, Str& path, const char* filter, const char* title,
                           const char* startFolder) {
    (void)doc, (void)save, (void)path, (void)filter, (void)title, (void)startFolder;
    return false;
  }
  // Appends a time-stamped line to the error log.
  virtual void ErrorLogAdd(const char* text) { (void)text; }
  // Rebuilds every shot's reader and cache.
  virtual void ClearShotCaches(SceneDoc& doc) { (void)doc; }
  // The pixel size of the image of one frame of a shot; false when no image
  // can be opened.
  virtual bool ShotImageSize(SceneDoc& doc, int32_t shot, int32_t frame, int32_t& w, int32_t& h) {
    (void)doc, (void)shot, (void)frame;
    w = h = 0;
    return false;
  }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
DocHooks* SetDocHooks(DocHooks* hooks);
DocHooks& CurrentDocHooks();

// The tracker cache, the tracker selection and the current item as scene
// operations keep them. The base class is the headless form: it leaves
// tracking data alone and knows no current item.
class DocTrackHooks {
 public:
  virtual ~DocTrackHooks() = default;
  // Brings the tracker cache in line with the tracker table.
  virtual void RebuildTrkCache(SceneDoc& doc) { (void)doc; }
  // Marks the cached tracker selection out of date.
  virtual void MarkTrkSelectionStale(SceneDoc& doc) { (void)doc; }
  // Raises the program-wide count of selection changes.
  virtual void RaiseSelectionChangeCount() {}
  // The object of the current item when it is a camera or moving object, else -1.
  virtual int32_t CurrentThingObject(SceneDoc& doc) {
    (void)doc;
    return -1;
  }
};

DocTrackHooks* SetDocTrackHooks(DocTrackHooks* hooks);
DocTrackHooks& CurrentDocTrackHooks();

// The meshes and view state an open and a save carry. The base class is the
// headless form: meshes stay in the scene file, no view state is converted.
class DocMeshHooks {
 public:
  virtual ~DocMeshHooks() = default;
  // Writes large meshes to files of their own before a save; negative when
  // the user cancelled.
  virtual int32_t DeDupeMeshesForSave(SceneDoc& doc) {
    (void)doc;
    return 0;
  }
  // Reloads the meshes whose geometry lives in files.
  virtual void ReloadFileMeshes(SceneDoc& doc) { (void)doc; }
  // Converts the stored view state of an older file; answers the count.
  virtual int32_t UpgradeViewState(SceneDoc& doc, int32_t versionNumber) {
    (void)doc, (void)versionNumber;
    return 0;
  }
};

DocMeshHooks* SetDocMeshHooks(DocMeshHooks* hooks);
DocMeshHooks& CurrentDocMeshHooks();

// The rooms, the view layouts and the view-configuration cache a new scene,
// an open and a save keep in the scene. The base class is the headless form.
class DocRoomHooks {
 public:
  virtual ~DocRoomHooks() = default;
  // Name of the document's current room (empty when none).
  virtual void CurrentRoomName(SceneDoc& doc, Str& out) {
    (void)doc;
    out.Clear();
  }
  // Loads the room definitions from the preferences into the document.
  virtual void LoadRooms(SceneDoc& doc) { (void)doc; }
  // Index of the room with that name, or of the first room showing the
  // panel; -1 when none.
  virtual int32_t FindRoomByName(SceneDoc& doc, const char* name) {
    (void)doc;
    (void)name;
    return -1;
  }
  virtual int32_t FindRoomByPanel(SceneDoc& doc, int32_t panel) {
    (void)doc;
    (void)panel;
    return -1;
  }
  // Writes every room as a text into the scene's room list and the current
  // room's index beside it. The headless form copies the texts of the room
  // preference as they stand.
  virtual void StoreRoomsInScene(SceneDoc& doc);
  // Makes the first view layout the document's current one (a new scene).
  virtual void ResetLayout(SceneDoc& doc) { (void)doc; }
  // Reads the view layouts from the layout file and stores them in the scene
  // (after ResetLayout).
  virtual void StoreLayoutsInScene(SceneDoc& doc) { (void)doc; }
  // Loads the view-configuration cache as for a new scene and answers each
  // entry's text, in cache order.
  virtual void NewSceneViewConfigs(SceneDoc& doc, std::vector<std::string>& out) {
    (void)doc;
    out.clear();
  }

  // Asks every window with a view-configuration entry to store its state and
  // answers the cache's entries as texts, in cache order. False when there is
  // no cache (the scene's stored entries are then kept).
  virtual bool SaveViewConfigs(SceneDoc& doc, std::vector<std::string>& out) {
    (void)doc;
    out.clear();
    return false;
  }
  // Closes the cached view windows except the main window.
  virtual void CloseViewWindows(SceneDoc& doc) { (void)doc; }
};

DocRoomHooks* SetDocRoomHooks(DocRoomHooks* hooks);
DocRoomHooks& CurrentDocRoomHooks();

// The locked-item complaint, through the installed hooks.
void ComplainLocked();
// After meshes or their drawing changed: every view frees its buffers of all
// meshes, then the document's mesh caches go; every caller uses this one
// function, which reaches the program through DocHooks::FlushMeshCaches.
void FlushMeshCaches(SceneDoc& doc);

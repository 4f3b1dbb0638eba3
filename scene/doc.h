// The scene document as the engine sees it: the scene's database first (every
// scene operation works on it), then the document's own state. The parts of
// the document that belong to the user interface are added by the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "scene/scene.h"

class CamViewLink;

class SceneDoc : public SceneDb {
 public:
  SceneDoc() = default;
  ~SceneDoc() override = default;

  // Working state kept in step with the scene (scene/actobj.h).
  int32_t activeObject = 0;  // A_OBJECT row; equals SCENE_ACTOBJ when consistent
  int32_t activeShot = 0;    // OBJ_SHOT of the active object
  int32_t currentFrame = 0;  // within SHOT_START .. SHOT_END of the active shot
  int32_t playFirst = 0;     // play range, within the same bounds
  int32_t playLast = 0;
  // User-interface state the scene commands consult.
  int32_t currentPanel = -1;  // -1 when none
  int32_t currentLayout = 0;
  int32_t currentRoom = -1;
  // The camera views in the document's view order; views add and remove
  // themselves (not owned).
  std::vector<CamViewLink*> camViews;
};

// The open scene document the program's commands act on (null until start-up
// makes it and again during shut-down).
extern SceneDoc* AppDoc;

// What scene operations need of other parts of the program. The base class is
// the headless form: it shows nothing and leaves tracking data alone.
class DocHooks {
 public:
  virtual ~DocHooks() = default;
  // Tells the user that a locked item refused a change.
  virtual void ComplainLocked() {}
  // Re-orients one object's geometric-hierarchy tracking data for the given
  // tracking direction.
  virtual void ReorientGeoHTrack(SceneDoc& doc, int32_t object, bool backwards) {
    (void)doc;
    (void)object;
    (void)backwards;
  }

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
  // Releases the views' mesh caches.
  virtual void FlushMeshCaches(SceneDoc& doc) { (void)doc; }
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

  // ---- new scene: rooms, layouts and view configurations ----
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
  // Reads the view layouts from the layout file and stores them in the scene
  // (the document's current layout is already 0).
  virtual void StoreLayoutsInScene(SceneDoc& doc) { (void)doc; }
  // Loads the view-configuration cache as for a new scene and answers each
  // entry's text, in cache order.
  virtual void NewSceneViewConfigs(SceneDoc& doc, std::vector<std::string>& out) {
    (void)doc;
    out.clear();
  }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
DocHooks* SetDocHooks(DocHooks* hooks);
DocHooks& CurrentDocHooks();

// The locked-item complaint, through the installed hooks.
void ComplainLocked();

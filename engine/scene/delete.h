// Deleting trackers, cameras and moving objects with every row reference
// renumbered, and resetting solve results. Every change is recorded for undo;
// the caller keeps a group open and names it.
#pragma once

#include <cstdint>

#include "scenedb/objattr.h"

class SceneDoc;

// What deleting needs of phases, meshes and roto splines. The base class is
// the headless form: there are no phase tables to clean; a mesh or spline is
// deleted as a row, with the scene's own references to it renumbered.
class DeleteHooks {
 public:
  virtual ~DeleteHooks() = default;
  // Take a row out of the phases' own tables (before the row is deleted).
  virtual void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) {
    (void)doc;
    (void)tracker;
  }
  virtual void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) {
    (void)doc;
    (void)o;
  }
  virtual void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) {
    (void)doc;
    (void)shot;
  }
  // Deletes a mesh row; headless: the row, SCENE_MEDIT and SCENE_SELMESH.
  virtual void DeleteMesh(SceneDoc& doc, int32_t mesh);
  // Deletes a roto spline; headless: its A_SPLINE and A_SPLINK rows, its
  // entries in every shot's SHOT_SPLINES and SCENE_SELSPLINE.
  virtual void DeleteSpline(SceneDoc& doc, int32_t spline);
};

// After row deleted of its table went: the scene's int attribute naming a row
// of that table becomes -1 when it named the row, one less when it named a
// later one.
void RenumberSceneRow(SceneDoc& doc, int32_t attr, int32_t deleted);

// Installs the hooks (null restores the headless default); returns the previous ones.
DeleteHooks* SetDeleteHooks(DeleteHooks* hooks);
DeleteHooks& CurrentDeleteHooks();

// Deletes every tracker whose TRACKER_ISSEL is set.
void DeleteTrackers(SceneDoc& doc);
// Deletes the listed trackers; an index listed twice is deleted once, an
// index outside the table is an internal error and skipped.
void DeleteTrackers(SceneDoc& doc, const int32_t* list, int32_t count);
// Applies an old-to-new tracker map (one entry per tracker row before the
// deletion, -1 for a deleted tracker) to the selection, tracker links, light
// rays and mesh links; mesh links left without a tracker are deleted.
void RemapTrackerRefs(SceneDoc& doc, const int32_t* map, int32_t count);
// Deletes the trackers made from detected blips on objects of the shot.
void DeleteShotTrackers(SceneDoc& doc, int32_t shot);

// Deletes an object with its hierarchy children, its moving objects (for a
// camera), meshes and trackers, and a camera's shot with its splines, blips
// and presets. On success answers 1 with o holding the index the row had when
// it was deleted (-1 when it was already gone). When the deletion would leave
// no object, nothing is changed: the user is warned "The last camera can not
// be deleted" and the answer is 0.
int32_t DeleteObject(SceneDoc& doc, int32_t& o);

// Reset modes of ResetSolve.
enum : int32_t {
  RESET_INTERACTIVE = 0,  // solver panel: refine-mode objects are kept and reported
  RESET_SILENT = 1,       // during spinal editing
  RESET_PHASE = 2,        // asked by a phase: the log stays, paths become unsolved
};

// Clears solved paths, fields of view, lens values, scene errors and tracker
// solutions.
void ResetSolve(SceneDoc& doc, int32_t mode);

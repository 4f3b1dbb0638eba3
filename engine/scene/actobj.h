// The active object (the camera or moving object being worked on), its shot,
// the current frame and the play range: changing them and keeping the
// document's copy in step with the scene.
#pragma once

#include <cstdint>

#include "foundation/undo.h"
#include "scenedb/ruid.h"

class SceneDoc;

// What the active-object logic knows of a camera view: the object it shows,
// found again by identity after rows were renumbered. The program's camera
// views derive from it and add themselves to SceneDoc::camViews.
class CamViewLink {
 public:
  virtual ~CamViewLink() = default;
  // Points the view at o: its row, identity and shot.
  void SetObject(const SceneDoc& doc, int32_t o);
  // Keeps the object when the stored row still carries the stored identity
  // (re-reading only its shot); else looks the identity up, or falls back to
  // the default object when it is gone.
  void RefindObject(const SceneDoc& doc);
  // The object shown when the view's own is gone: the active object.
  virtual int32_t DefaultObject(const SceneDoc& doc) const;
  // Whether the view has the keyboard focus.
  virtual bool HasFocus() const { return false; }

  int32_t object = -1;
  RUID ruid = 0;
  int32_t shot = -1;
  int32_t instance = 0;  // instance number of the view's kind
};

// Recorded first in the group of an active-object change: undoing the group
// ends with re-deriving the document's state from the restored scene.
class SetActiveUndo final : public IUndo {
 public:
  explicit SetActiveUndo(SceneDoc* doc) : doc(doc) {}
  void Undo() override;
  void Redo() override {}
  void Describe(Str& out) const override { out.Assign("SetActiveUndo"); }
  int64_t MemSize() const override { return static_cast<int64_t>(sizeof(*this)); }

  SceneDoc* doc;
};

// Marks the cached tracker selection out of date on undo and redo.
class ReloadSelectionUndo final : public IUndo {
 public:
  explicit ReloadSelectionUndo(SceneDoc* doc) : doc(doc) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("ReloadSelectionUndo"); }
  int64_t MemSize() const override { return static_cast<int64_t>(sizeof(*this)); }

  SceneDoc* doc;
};

// Makes o the active object, deselects every tracker and gives the play range
// the whole of o's shot; a camera view is pointed at o when none shows it.
// Records undo: must run inside an undo group. Answers 0.
int32_t SetActiveObject(SceneDoc& doc, int32_t o);

// Re-derives the active object and shot from the scene, clamps the current
// frame and play range to the shot, re-finds the camera views' objects and
// refreshes the caches and bars. Records nothing of its own.
void RefreshActiveObject(SceneDoc& doc);

// Sets the current frame, raised to the active shot's first frame and then
// lowered to its last. No undo.
void SetCurrentFrame(SceneDoc& doc, int32_t frame);

// The object the solver, lens, filter and soft-lock panels and the time bar
// examine: the current item when it is a camera or moving object and the
// follow-selection preference is on, else the active object. Stored in *out;
// answers out.
int32_t* GetExaminedObject(SceneDoc& doc, int32_t* out);

// Writers of the scene's rows by name, beside the typed rows of
// typedrows.h: one per stored value, each checking its row and value. A
// write to a row that is not there, or of a value out of its range, is an
// internal error and writes nothing, as is one to a slot holding a value of
// another type.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "scenedb/scene.h"

// A tracker (table A_TRACKER).
class TrackerEdit {
 public:
  TrackerEdit(SceneDb& db, int32_t t) : db_(db), t_(t) {}

  // TRACKER_SOLVE: the solved position, finite. False when nothing was written.
  bool SetSolvedPos(const Vector& v);

 private:
  bool RowThere() const;

  SceneDb& db_;
  int32_t t_;
};

// Writers of the scene's rows by name, beside the typed rows of
// typedrows.h: one per stored value, each checking its row and the type the
// slot holds. A write to a row that is not there, or to a slot holding a
// value of another type, is an internal error and writes nothing.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "scenedb/objattr.h"
#include "scenedb/scene.h"

// A tracker (table A_TRACKER).
class TrackerEdit {
 public:
  TrackerEdit(SceneDb& db, int32_t t) : db_(db), t_(t) {}

  // TRACKER_SOLVE: the solved position, stored as given (readers skip a
  // position that is not finite). False when nothing was written.
  bool SetSolvedPos(const Vector& v);
  // TRACKER_SEED: the seed position, stored as given.
  bool SetSeedPos(const Vector& v);
  // TRACKER_DONE: locked against tracking and editing (stored 1 or 0).
  bool SetLocked(bool on);
  // TRACKER_ISSEED, TRACKER_ISZWT, TRACKER_WANTFAR: the seed position is a
  // constraint, the tracker is a zero-weighted one, it is solved as far
  // (each stored 1 or 0).
  bool SetIsSeed(bool on);
  bool SetZwt(bool on);
  bool SetWantFar(bool on);
  // TRACKER_LINK: the tracker row it is linked to, -1 none; a value below
  // -1 is an internal error and is not written.
  bool SetLink(int32_t row);

 private:
  bool Writable(int32_t attr, int32_t type, const char* writer) const;
  bool SetFlag(int32_t attr, bool on, const char* writer);

  SceneDb& db_;
  int32_t t_;
};

// A camera or moving object (table A_OBJECT).
class ObjectEdit {
 public:
  ObjectEdit(SceneDb& db, int32_t o) : db_(db), o_(o) {}

  // OBJ_SOLVEMD; a code outside SolveMode is an internal error and is not
  // written.
  bool SetSolveMode(SolveMode m);

 private:
  bool Writable(int32_t attr, int32_t type, const char* writer) const;

  SceneDb& db_;
  int32_t o_;
};

/*
 * Ties a strait solver to one object row of a scene document and hands it to the interpreter as a
 * thing. Tracker queries look the object's row up afresh on each call, from the id read at
 * construction and the original row index.
 */
#include "solver/straitscene.h"

#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "solver/solverscene.h"

SceneStrait::SceneStrait(SceneDoc& doc, int32_t object) : doc_(doc), object_(object) {
  if (doc.GetSafeType(A_OBJECT, object, OBJ_RUID) != DT_NUL) objectId_ = doc.GetLongId(A_OBJECT, object, OBJ_RUID);
  BindSolverToScene(*this, doc, object);
}

void SceneStrait::GetTrackers(std::vector<int32_t>& out) const {
  out.clear();
  const int32_t o = ResolveRow(doc_, A_OBJECT, objectId_, object_);
  // A negative row counts as zero trackers, so the caller gets an empty list.
  const int32_t n = o < 0 ? 0 : doc_.GetSafeCount(A_OBJECT, o, OBJ_TRACKERS);
  out.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) out.push_back(doc_.GetInt(A_OBJECT, o, OBJ_TRACKERS, i));
}

// Keeps one entry per row from GetTrackers, in the same order, with 0 where the row is out of
// range or has no id: with three trackers, rows {2, -1} give {id of row 2, 0}.
void SceneStrait::GetTrackerIds(std::vector<int64_t>& out) const {
  std::vector<int32_t> rows;
  GetTrackers(rows);
  out.clear();
  const int32_t count = doc_.GetSafeCount(A_TRACKER);
  for (const int32_t t : rows)
    out.push_back(t >= 0 && t < count && doc_.GetSafeType(A_TRACKER, t, TRACKER_RUID) != DT_NUL
                      ? static_cast<int64_t>(doc_.GetLongId(A_TRACKER, t, TRACKER_RUID))
                      : 0);
}

ZvxStraitThing::ZvxStraitThing(KdvInterp* interp, int32_t object, Strait* solver, int32_t line)
    : ZvxSolverThing(interp, object, solver, line) {}

// The unchecked cast relies on the constructor accepting only a Strait.
Strait* ZvxStraitThing::StraitSolver() const { return static_cast<Strait*>(Solver()); }

// The copy gets the same solver pointer, so both things act on one solver.
KdvRef ZvxStraitThing::Clone() const {
  return KdvRef::Adopt(new ZvxStraitThing(Interp(), objIdx, StraitSolver(), Line()));
}

KdvRef NewStraitThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line) {
  return KdvRef::Adopt(new ZvxStraitThing(interp, object, new SceneStrait(doc, object), line));
}

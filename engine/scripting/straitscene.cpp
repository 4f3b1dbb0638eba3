/*
 * Ties the straight-line solver to a camera object and wraps it for scripts. Unlike a stored list,
 * its trackers are read anew from the scene on each request, after the object's row is resolved.
 */
#include "scripting/straitscene.h"

#include <utility>

#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "scripting/solverscene.h"

SceneStrait::SceneStrait(SceneDoc& doc, int32_t object) : doc_(doc), object_(object) {
  // When the row has no identity, objectId_ stays 0 and later lookups use object_.
  if (::ObjectRow(doc, object).HasRuid()) objectId_ = ::ObjectRow(doc, object).Ruid();
  BindSolverToScene(*this, doc, object);
}

void SceneStrait::GetTrackers(std::vector<int32_t>& out) const {
  TrackerRowSet set;
  set.Read(doc_, ResolveRow(doc_, A_OBJECT, objectId_, object_));
  out = std::move(set.rows);
}

void SceneStrait::GetTrackerIds(std::vector<int64_t>& out) const {
  TrackerRowSet set;
  // Reads the same way as GetTrackers, so entries of both lists match by index while the scene is
  // unchanged between the calls.
  set.Read(doc_, ResolveRow(doc_, A_OBJECT, objectId_, object_));
  out.assign(set.ids.begin(), set.ids.end());
}

ZvxStraitThing::ZvxStraitThing(KdvInterp* interp, int32_t object, Strait* solver, int32_t line)
    : ZvxSolverThing(interp, object, solver, line) {}

Strait* ZvxStraitThing::StraitSolver() const { return static_cast<Strait*>(Solver()); }

KdvRef* ZvxStraitThing::Clone() {
  return new ZvxStraitThing(Interp(), objIdx, StraitSolver(), Line());
}

KdvHold NewStraitThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line) {
  return KdvHold::Adopt(new ZvxStraitThing(interp, object, new SceneStrait(doc, object), line));
}

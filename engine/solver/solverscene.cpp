/*
 * Fills a lens solver from its object's shot and later finds the scene rows that solver belongs
 * to. BindSolverToScene copies the shot values and attaches a SolverScene, whose row lookups go
 * through ResolveRow, which prefers a stored identity to a stored row number. The outline hooks
 * are one shared pointer and must be installed before binding to have an effect, since the outline
 * is fetched there.
 */
#include "solver/solverscene.h"

#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "solver/solverthing.h"

namespace {
SolverOutlineHooks headlessOutline;
SolverOutlineHooks* outlineHooks = &headlessOutline;
}  // namespace

SolverOutlineHooks* SetSolverOutlineHooks(SolverOutlineHooks* hooks) {
  // The built-in form is reported as null, so a caller can hand the result straight back to
  // restore what was there.
  SolverOutlineHooks* old = outlineHooks == &headlessOutline ? nullptr : outlineHooks;
  outlineHooks = hooks ? hooks : &headlessOutline;
  return old;
}

int32_t ResolveRow(const SceneDoc& doc, int32_t table, RUID id, int32_t fallback) {
  // A non-zero identity does not fall back on the row number when its row is gone: that row may
  // now hold something else.
  if (id != 0) return FindRowByRuid(doc, id, table, RuidAttribute(table));
  return fallback >= 0 && fallback < doc.GetSafeCount(table) ? fallback : -1;
}

SolverScene::SolverScene(SceneDoc& doc, int32_t object) : doc(doc), objectRow_(object) {
  if (doc.GetSafeType(A_OBJECT, object, OBJ_RUID) != DT_NUL) objectId_ = doc.GetLongId(A_OBJECT, object, OBJ_RUID);
}

int32_t SolverScene::ObjectRow() const { return ResolveRow(doc, A_OBJECT, objectId_, objectRow_); }

int32_t SolverScene::MeshRow(QyLensSolver& solver) const {
  if (solver.mesh < 0) return -1;
  const int32_t row = ResolveRow(doc, A_MESH, meshId_, solver.mesh);
  // Once the mesh is gone this leaves -1, and later calls stop at the first test.
  solver.mesh = row;
  return row;
}

KdvRef SolverScene::MeshValue(QyLensSolver& solver, KdvInterp* interp, int32_t line) {
  const int32_t row = MeshRow(solver);
  if (row < 0) return KdvRef();
  return KdvRef::Adopt(new ZvxMeshThing(interp, line, row));
}

bool SolverScene::Call(QyLensSolver&, KdvInterp*, const char*, KdvThing* const*, int32_t, int32_t, KdvRef&) {
  return false;
}

void BindSolverToScene(QyLensSolver& s, SceneDoc& doc, int32_t object) {
  s.objIdx = object;
  s.shotIdx = doc.GetInt(A_OBJECT, object, OBJ_SHOT);
  const int32_t shot = s.shotIdx;
  s.firstFrame = doc.GetInt(A_SHOT, shot, SHOT_START);
  s.imageWidth = ShotImageWidth(DocShotCacheTable(doc), shot);
  s.refFrame = doc.currentFrame;
  s.aspect = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT);
  s.invAspect = 1.0 / s.aspect;
  s.squeeze = doc.GetDouble(A_SHOT, shot, SHOT_SQEZ);
  s.invSqueeze = 1.0 / s.squeeze;
  // The outline of the shot's last roto spline, taken once.
  const int32_t splines = doc.GetSafeCount(A_SHOT, shot, SHOT_SPLINES);
  if (splines > 0) s.outline = outlineHooks->SplineOutline(doc, doc.GetInt(A_SHOT, shot, SHOT_SPLINES, splines - 1), s.refFrame);
  s.sceneSide = std::make_unique<SolverScene>(doc, object);
}

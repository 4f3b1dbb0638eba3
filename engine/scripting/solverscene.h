// The scene side of a lens solver. The solver is filled from its camera
// object's shot; it keeps the identities of the object, its trackers and its
// grid mesh and finds their rows again before each write (rows move after
// deletions and undo).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lens/lenssolver.h"
#include "solver/solveroutline.h"
#include "scenedb/ruid.h"

class SceneDoc;

// Current row of a row identity in a table; the fallback row (checked against
// the table) when the identity is 0; -1 when the row is gone.
int32_t ResolveRow(const SceneDoc& doc, int32_t table, RUID id, int32_t fallback);

// An object's tracker rows as read once, with their identities (0 for none),
// so writes can find each tracker again after rows move.
struct TrackerRowSet {
  std::vector<int32_t> rows;
  std::vector<RUID> ids;
  // Reads the object's trackers (rows outside the table left out); empty when
  // the object is -1.
  void Read(const SceneDoc& doc, int32_t object);
  // The current row of a tracker read as row; -1 when it was not read or is gone.
  int32_t Current(const SceneDoc& doc, int32_t row) const;
};

class SolverScene : public QySolverScene {
 public:
  SolverScene(SceneDoc& doc, int32_t object);
  bool Call(QyLensSolver& solver, KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
            int32_t line, KdvHold& result) override;
  KdvHold MeshValue(QyLensSolver& solver, KdvInterp* interp, int32_t line) override;

  // Current rows of the camera object and of the grid mesh (which the solver's
  // "mesh" follows); -1 when gone.
  int32_t ObjectRow() const;
  int32_t MeshRow(QyLensSolver& solver) const;

  // The grid mesh of the lens: made on the first call (and again when the
  // scene lost it), faces rebuilt when the size changes, vertices every time.
  // False with an error text below 2 columns or rows, without a lens model or
  // without the object.
  bool MakeGridMesh(QyLensSolver& solver, int32_t nu, int32_t nv, std::string& error);
  // Labels the grid trackers of the object at the solver's "refFrame"; empty
  // on success, else the failure text.
  std::string AssignTrackerNames(QyLensSolver& solver);
  // Moves the tracked positions and keys of the solver's trackers into the
  // output image, as one undo step. False with an error text without a model.
  bool ApplyLensToTrackers(QyLensSolver& solver, std::string& error);

  SceneDoc& doc;

 private:
  RUID objectId_ = 0;
  int32_t objectRow_ = -1;
  RUID meshId_ = 0;
  int32_t meshCols_ = 0, meshRows_ = 0;
};

// Fills the solver from the object's shot (frames, aspect, squeeze, width,
// first frame, reference frame, roto outline) and gives it its scene side.
void BindSolverToScene(QyLensSolver& solver, SceneDoc& doc, int32_t object);

// Phase rows of the scene database: creating, copying, deleting, connecting
// and selecting them, graph tests over their input pins, and keeping their
// per-shot, per-object and per-tracker outputs aligned with the scene's rows.
// Every change is a scene write recorded for undo; the caller groups the
// writes of one user action. Rows come from files, so every read checks the
// stored type, and every walk over input pins refuses to follow a pin back to
// a row already on its path: a cycle never makes a walk run away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scenedb/ruid.h"

class SceneDoc;
class SceneDb;
class PhaseNode;

// A new phase object of the kind over the document and row (a prototype with
// no document and row -1), or null for a kind without a phase class. The
// caller owns it; it is built for one operation.
std::unique_ptr<PhaseNode> NewPhaseObject(int32_t kind, SceneDoc* doc, int32_t row);
// The phase object of a row from its PHASE_KIND; null for no row.
std::unique_ptr<PhaseNode> MakePhase(SceneDoc& doc, int32_t row);

// The kinds a user can create, sorted by category, then name (byte order).
struct PhaseKindEntry {
  std::string name, category;
  int32_t kind;
};
std::vector<PhaseKindEntry> BuildPhaseKindList();

// Appends a row of the kind with its defaults and runs the phase's InitNew;
// -1, with the table unchanged, for a kind outside 1..PHASE_KIND_LAST.
int32_t NewPhaseRow(SceneDoc& doc, int32_t kind);
// Appends a copy of the whole row with a new name and RUID; -1 for no row.
int32_t DuplicatePhaseRow(SceneDoc& doc, int32_t row);
// Deletes the row, clears the root and the selection of it, and leaves every
// pin that named it unconnected (that row unsolved).
void DeletePhaseRow(SceneDoc& doc, int32_t row);

// Stored identity of a row (0 when the row or its RUID is missing).
RUID PhaseRowRuid(const SceneDb& db, int32_t row);
// The row whose PHASE_RUID is id; -1 for 0 or when none.
int32_t FindPhaseRow(const SceneDb& db, RUID id);
// Number of input pins of a row and the RUID in pin `pin` (0 unconnected).
int32_t PhasePinCount(const SceneDb& db, int32_t row);
RUID PhasePinRuid(const SceneDb& db, int32_t row, int32_t pin);
// The row connected to the pin, -1 when unconnected or naming no row.
int32_t PhasePinRow(const SceneDb& db, int32_t row, int32_t pin);

// Stores the RUID in the pin (creating pins up to it) and clears the row's
// solved flag.
void ConnectPhaseInput(SceneDoc& doc, int32_t row, int32_t pin, RUID id);
// Removes the pin (later pins move down) and clears the row's solved flag.
void DisconnectPhaseInput(SceneDoc& doc, int32_t row, int32_t pin);

void SetRootPhase(SceneDoc& doc, int32_t row);
bool IsRootPhase(const SceneDb& db, int32_t row);
// The row's flag is set and every connected input is solved in turn; a pin
// naming no row, or closing a cycle, is passed over.
bool IsPhaseSolved(const SceneDb& db, int32_t row);
// The row is the root, or some other row that takes it as input is reachable.
bool IsPhaseReachable(const SceneDb& db, int32_t row);
// True when following the input pins from the row meets a row already on the
// current path; marks holds one byte per row, all 0 on entry and on return.
bool PhaseCycleFrom(const SceneDb& db, int32_t row, std::vector<uint8_t>& marks);
// True when any row lies on a cycle of input pins.
bool PhaseGraphHasCycle(const SceneDb& db);

void ClearPhaseSelection(SceneDoc& doc);
bool IsPhaseSelected(const SceneDb& db, int32_t row);
// Adds or removes the row's RUID, keeping SCENE_CHOSENPHASES sorted.
void SetPhaseSelected(SceneDoc& doc, int32_t row, bool on);

// The first row other than skip whose box meets the box at pos of size
// (negative sizes allowed; touching counts); -1 when none.
int32_t FindOverlappingPhase(const SceneDb& db, Point pos, Point size, int32_t skip);

// Clears the row's solved flag (when set) and every element of its per-shot,
// per-object and per-tracker outputs; the stored tracker selection and the
// parameters stay.
void ClearPhaseRowOutputs(SceneDoc& doc, int32_t row);

// A shot shifted in time by d frames: when the row's main object is on the
// shot, its frame-number parameters move by d (kept within the shot, values
// below 0 stay) and the keys of its animated parameters move with it.
void ShiftPhaseParams(SceneDb& db, int32_t row, int32_t shot, int32_t d);

// Runs UpgradeParams of every row's phase object; the sum of the results.
int32_t UpgradeAllPhases(SceneDoc& doc);

// Before scene row k (shot, object, tracker) is deleted: removes element k of
// the outputs of that kind from every phase row (k < 0: every element whose
// RUID is 0). The tracker form also removes it from PHASE_TRKSET and
// A_PHASE_TRKSEL.
void RemoveShotFromPhases(SceneDoc& doc, int32_t k);
void RemoveObjectFromPhases(SceneDoc& doc, int32_t k);
void RemoveTrackerFromPhases(SceneDoc& doc, int32_t k);

// Removes id from a sorted list of RUIDs at (a0, a1, a2) when present;
// answers whether it did. Inserts it in order; answers whether it did.
bool RemoveSortedRuid(SceneDoc& doc, RUID id, int32_t a0, int32_t a1, int32_t a2 = -1);
bool InsertSortedRuid(SceneDoc& doc, RUID id, int32_t a0, int32_t a1, int32_t a2 = -1);
// Whether id is in the sorted list.
bool HasSortedRuid(const SceneDb& db, RUID id, int32_t a0, int32_t a1, int32_t a2 = -1);

/*
 * Answers the phase panel's questions and makes its edits from one source, the scene's list of
 * chosen phase ids. ChosenPhaseRow narrows the list to a single row, and the functions for one
 * phase give up when it is -1, while the colour functions walk the whole list. Where a phase's own
 * behaviour is needed, MakePhase builds a temporary object from the row, which is gone when the
 * call returns.
 */
#include "viewmodel/panels/phasepanel.h"

#include <cstdio>
#include <memory>

#include "phases/phasenode.h"
#include "foundation/str.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

}  // namespace

int32_t ChosenPhaseCount(const SceneDb& db) { return db.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES); }

int32_t ChosenPhaseRow(const SceneDb& db) {
  // The slot's type is checked first, so the id is read only from a slot that holds one.
  if (ChosenPhaseCount(db) != 1 || db.GetSafeType(A_SCENE, SCENE_CHOSENPHASES, 0) != DT_LONGID) return -1;
  return FindPhaseRow(db, db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, 0));
}

PhaseSelectorLines PhaseSelector(const SceneDb& db) {
  PhaseSelectorLines out;
  const int32_t n = ChosenPhaseCount(db);
  if (n != 1) {
    char head[64];
    if (n == 0)
      std::snprintf(head, sizeof head, "(no phases)");
    else
      std::snprintf(head, sizeof head, "(%d phases)", n);
    out.lines.push_back(head);
  }
  for (int32_t r = 0, rows = TableRows(db, A_PHASE); r < rows; ++r)
    out.lines.push_back(SlotText(db, A_PHASE, r, PHASE_NAME));
  const int32_t sel = ChosenPhaseRow(db);
  out.sel = sel >= 0 ? sel : 0;
  return out;
}

int32_t PhaseOfSelectorLine(const SceneDb& db, int32_t line) {
  if (ChosenPhaseCount(db) != 1) --line;
  return line >= 0 && line < TableRows(db, A_PHASE) ? line : -1;
}

bool IsPreferencePhaseColor(int32_t colour) { return colour == PHASE_COLOR_DEFAULT; }

bool ChosenPhasesColor(const SceneDb& db, int32_t& colour) {
  const int32_t n = ChosenPhaseCount(db);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = FindPhaseRow(db, db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    // A chosen id without a row counts as having the preference colour.
    const int32_t v = r >= 0 ? PhaseRow(db, r).Int(PHASE_COLOR, PHASE_COLOR_DEFAULT) : PHASE_COLOR_DEFAULT;
    if (i == 0)
      colour = v;
    else if (v != colour)
      return false;
  }
  // When the colours differ, colour is left holding the first phase's; with none chosen it is not
  // written.
  return n > 0;
}

int32_t ChosenPhaseKind(const SceneDb& db) {
  const int32_t row = ChosenPhaseRow(db);
  return row >= 0 ? PhaseRow(db, row).Kind() : 0;
}

int32_t PhaseParmAxes(const SceneDb& db) { return SceneRow(db).Int(SCENE_AXES, 0); }

bool ChosenPhaseParamsChanging(SceneDoc& doc) {
  const int32_t row = ChosenPhaseRow(doc);
  if (row < 0) return false;
  // Cleared before the phase object is made, so the object is built from a row already marked
  // unsolved. No undo group is opened here.
  if (PhaseRow(doc, row).Int(PHASE_SOLVED, 0)) doc.SetInt(0, A_PHASE, row, PHASE_SOLVED);
  if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, row)) ph->ParamsChanged();
  return true;
}

bool PressChosenPhaseButton(SceneDoc& doc, int32_t button) {
  const int32_t row = ChosenPhaseRow(doc);
  if (row < 0) return false;
  // The answer is true even when no object could be made; it tells only that a single phase is
  // chosen.
  if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, row)) ph->OnButton(button);
  return true;
}

void SetChosenPhasesColor(SceneDoc& doc, uint32_t colour) {
  doc.BeginUndo();
  for (int32_t i = 0, n = ChosenPhaseCount(doc); i < n; ++i) {
    const int32_t r = FindPhaseRow(doc, doc.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    if (r >= 0) doc.SetInt(static_cast<int32_t>(colour), A_PHASE, r, PHASE_COLOR);
  }
  doc.AcceptUndo("Change phase color");
}

bool ChoosePhaseLine(SceneDoc& doc, int32_t line) {
  const int32_t row = PhaseOfSelectorLine(doc, line);
  if (row < 0) return false;
  doc.BeginUndo();
  ClearPhaseSelection(doc);
  SetPhaseSelected(doc, row, true);
  doc.AcceptUndo("Select phase");
  return true;
}

bool RenameChosenPhase(SceneDoc& doc, const char* text) {
  const int32_t row = ChosenPhaseRow(doc);
  // Null text compares as an empty name.
  if (row < 0 || SlotText(doc, A_PHASE, row, PHASE_NAME) == (text ? text : "")) return false;
  doc.BeginUndoMerge("Change Name");
  doc.SetString(text, A_PHASE, row, PHASE_NAME);
  doc.AcceptUndo("Change Name");
  return true;
}

bool ChosenPhaseParmTable(SceneDoc& doc, const SettingDef*& table, int32_t& count) {
  table = nullptr, count = 0;
  const int32_t row = ChosenPhaseRow(doc);
  std::unique_ptr<PhaseNode> ph = row >= 0 ? MakePhase(doc, row) : nullptr;
  if (!ph) return false;
  // The node is destroyed on return, so the table it hands out must not be part of it.
  count = ph->GetParmTable(&table, PhaseParmAxes(doc));
  return true;
}

std::string ChosenPhaseKindName(SceneDoc& doc) {
  std::string kind;
  const int32_t row = ChosenPhaseRow(doc);
  if (row >= 0)
    if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, row)) ph->KindName(kind);
  return kind;
}

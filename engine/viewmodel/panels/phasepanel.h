// The phase panel without its window: the selector's lines, the phases the
// scene has chosen, and the panel's edits of them (colour, choice, name), each
// one undo step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDb;
class SceneDoc;
struct SettingDef;

// Phases chosen in the scene (SCENE_CHOSENPHASES).
int32_t ChosenPhaseCount(const SceneDb& db);
// The row of the one chosen phase; -1 when none or several are chosen.
int32_t ChosenPhaseRow(const SceneDb& db);
// The selector's lines: a head line "(no phases)" or "(N phases)" unless
// exactly one phase is chosen, then every phase's name in row order; sel is
// the line to show.
struct PhaseSelectorLines {
  std::vector<std::string> lines;
  int32_t sel = 0;
};
PhaseSelectorLines PhaseSelector(const SceneDb& db);
// The phase a selector line names; -1 for the head line or past the end.
int32_t PhaseOfSelectorLine(const SceneDb& db, int32_t line);

// The colour every chosen phase has (PHASE_COLOR, PHASE_COLOR_DEFAULT for
// the preference colour); false when none is chosen or their colours differ.
bool ChosenPhasesColor(const SceneDb& db, int32_t& colour);
// The colour stands for the preference colour.
bool IsPreferencePhaseColor(int32_t colour);
// The one chosen phase's kind (PHASE_KIND), 0 when none.
int32_t ChosenPhaseKind(const SceneDb& db);
// The scene's axes as the phases' parameter tables take them (SCENE_AXES).
int32_t PhaseParmAxes(const SceneDb& db);

// The one chosen phase's parameter table and its length, as its kind gives
// them for the scene's axes; false (table null, count 0) when no single phase
// is chosen or it cannot be made.
bool ChosenPhaseParmTable(SceneDoc& doc, const SettingDef*& table, int32_t& count);
// The one chosen phase's kind name; empty when none.
std::string ChosenPhaseKindName(SceneDoc& doc);

// The one chosen phase's parameters are about to change: it is no longer
// solved and the phase hears of it; false when no single phase is chosen.
bool ChosenPhaseParamsChanging(SceneDoc& doc);
// A press of the one chosen phase's parameter button; false when no single
// phase is chosen.
bool PressChosenPhaseButton(SceneDoc& doc, int32_t button);

// Gives every chosen phase the colour ("Change phase color").
void SetChosenPhasesColor(SceneDoc& doc, uint32_t colour);
// Makes the phase of the selector line the only one chosen ("Select
// phase"); false (nothing done) when the line names no phase.
bool ChoosePhaseLine(SceneDoc& doc, int32_t line);
// Renames the one chosen phase; typing merges into one step ("Change
// Name"). False when no single phase is chosen or the name is the same.
bool RenameChosenPhase(SceneDoc& doc, const char* text);

// The scene hooks that phase rows fill: removing deleted shots, objects and
// trackers from every row's outputs, upgrading the rows of older scenes, and
// unsolving the phases a merge brings in. Each form holds the hooks installed
// when it is made, which keep the rest.
#pragma once

#include <memory>

#include "scene/delete.h"
#include "scene/merge.h"
#include "scene/timeshift.h"
#include "scene/upgrade.h"
#include "tracking/trkimp.h"

struct PhaseForms {
  std::unique_ptr<DeleteHooks> del;
  std::unique_ptr<UpgradeHooks> upgrade;
  std::unique_ptr<MergeHooks> merge;
  std::unique_ptr<TimeShiftHooks> shift;
  std::unique_ptr<TrkEditHooks> edit;  // the zero-weighted re-solves' scene phase
};

// Made anew over the hooks installed now (tests and benchmarks that run no table).
PhaseForms MakePhaseForms();

// The same forms one by one over the form each goes over, kept for the run.
DeleteHooks& PhaseDeleteForm(DeleteHooks& below);
UpgradeHooks& PhaseUpgradeForm(UpgradeHooks& below);
TimeShiftHooks& PhaseTimeShiftForm(TimeShiftHooks& below);
MergeHooks& PhaseMergeForm();
// The tracker edits' form whose scene phase is the pass-through phase.
TrkEditHooks& PhaseTrkEditForm(TrkEditHooks& below);

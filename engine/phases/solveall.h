// A whole solve of the scene as the solve dialog runs it: the phase graph
// from its root (or one chosen phase) or the plain scene through a
// pass-through phase, on a solver thread that alone writes the scene while
// it runs, as one undo step "3-D solver".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SceneDoc;

class SolveUiHook;

// The run's result: non-zero on success. Runs on the solver's thread; the
// document holds dialog (null: none) as its run's dialog while it runs.
int32_t SolveAllPhases(SceneDoc& doc, SolveUiHook* dialog = nullptr);

// What the dialog of a run shows: its captions in order, the list of log
// lines (a progress line replacing the last), the result and how often the
// log was shown before the end.
struct SolveRunView {
  std::vector<std::string> captions;
  std::vector<std::string> list;
  int32_t result = 0;
  int32_t refreshes = 0;
  // Called on the solver's thread with each caption (a watcher may ask to stop).
  std::function<void(const std::string&)> onCaption;
};

// One solve of the current scene without a window, as the dialog would run
// it: the caller sets doc.solveClearMode and doc.solvePhase first. Opens the
// undo group (the document must hold none), empties the log, resets the stop
// word, runs SolveAllPhases on a thread of the thread factory under the
// document's lock, and accepts the group as "3-D solver". Answers the result.
// A failed or stopped run logs "Cancelled or failed solving.".
int32_t RunSolveHeadless(SceneDoc& doc, int32_t fullAuto, SolveRunView* view = nullptr);

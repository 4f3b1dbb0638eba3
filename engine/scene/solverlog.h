// The solver log of a run: lines queue for the solve dialog and collect into
// the scene's SCENE_SOLVELOG text, which is stored in batches (each time the
// dialog is refreshed and at the end) rather than once per line.
#pragma once

#include <string>
#include <vector>

class SceneDoc;

// A line of the log; a line starting with '\r' replaces the previous one.
void SolverLogAppend(SceneDoc& doc, const char* line);
// Frees the queued lines.
void SolverLogClear(SceneDoc& doc);
// Opens the run's log: the text and SCENE_SOLVELOG become empty.
void SolverLogOpen(SceneDoc& doc);
// Stores the run's text as SCENE_SOLVELOG when it changed (the solver's thread).
void SolverLogStore(SceneDoc& doc);
// Stores and closes the run's log.
void SolverLogClose(SceneDoc& doc);
// Moves the queued lines out (the dialog's refresh; any thread).
std::vector<std::string> SolverLogTake(SceneDoc& doc);

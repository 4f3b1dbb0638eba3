// Undo steps around the edits a window starts: a modal dialog's edits, kept
// as one step when it is confirmed and rolled back otherwise, and a plain
// group of edits.
#pragma once

#include <functional>

class SceneDoc;

// Runs the dialog (run answers whether it was confirmed): its edits become
// one step named label, or are rolled back. Answers run's answer.
bool RunDialogStep(SceneDoc& doc, const char* label, const std::function<bool()>& run);
// Runs the edits as one step named label; run answers false to abandon them
// (their changes rolled back). Answers run's answer.
bool RunEditStep(SceneDoc& doc, const char* label, const std::function<bool()>& run);
// Runs the edits as one step named label.
void RunUndoStep(SceneDoc& doc, const char* label, const std::function<void()>& edits);
// Runs the edits as one step named label, then redraws every view.
void RunRedrawnStep(SceneDoc& doc, const char* label, const std::function<void()>& edits);

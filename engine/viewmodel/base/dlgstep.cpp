/*
 * Each wrapper opens an undo step on the document, runs the caller's callback inside it and then
 * closes the step.
 */
#include "viewmodel/base/dlgstep.h"

#include "commands/menucmd.h"
#include "scene/doc.h"
#include "viewmodel/base/heldstep.h"

bool RunDialogStep(SceneDoc& doc, const char* label, const std::function<bool()>& run) {
  doc.BeginDialogUndo();
  const bool ok = run();
  // Exactly one closing call must follow BeginDialogUndo, whichever answer run gives.
  if (ok)
    doc.AcceptDialogUndo(label);
  else
    doc.CancelDialogUndo();
  return ok;
}

bool RunEditStep(SceneDoc& doc, const char* label, const std::function<bool()>& run) {
  return RunStoreStep(doc, label, run);
}

// There is no cancel path here: whatever edits does is accepted.
void RunUndoStep(SceneDoc& doc, const char* label, const std::function<void()>& edits) {
  doc.BeginUndo();
  edits();
  doc.AcceptUndo(label);
}

void RunRedrawnStep(SceneDoc& doc, const char* label, const std::function<void()>& edits) {
  RunUndoStep(doc, label, edits);
  CurrentMenuHooks().RedrawAll(doc);
}

/*
 * Folds a spinner drag into one undo entry, using the caller's dragged id and the document's
 * holding count to tell whether a notification belongs to the drag under way.
 */
#include "viewmodel/base/spindrag.h"

#include <string>

#include "foundation/errlog.h"
#include "scene/doc.h"

namespace {

void Refused(const char* who, const char* what) {
  if (AppErrorLog) AppErrorLog->Add((std::string(who) + what).c_str());
}

}  // namespace

bool SpinnerDragStep(SceneDoc& doc, int32_t& dragged, int32_t id, int32_t flags, const char* who, const char* label,
                     const std::function<void()>& write) {
  if (flags & SPN_BEGIN) {
    if (doc.holding != 0 || dragged != 0) {
      Refused(who, ": a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    dragged = id;
    doc.BeginUndo();
  }
  // One call may carry several flags: BEGIN with CHANGE passes, since the branch above has just
  // recorded id and opened the group.
  if ((flags & (SPN_CHANGE | SPN_END | SPN_CANCEL)) && (dragged != id || doc.holding != 1)) {
    Refused(who, ": a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPN_CHANGE) {
    // What the drag wrote so far goes; the new value is the drag's one change.
    doc.AbandonUndo();
    // Reopening the group keeps the drag alive for the next notification.
    doc.BeginUndo();
    write();
  }
  if (flags & SPN_END) {
    doc.AcceptUndo(label);
    dragged = 0;
  } else if (flags & SPN_CANCEL) {
    doc.AbandonUndo();
    dragged = 0;
  }
  return true;
}

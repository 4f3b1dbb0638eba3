/*
 * Maps a mouse message and the current mode to one step for the window to carry out, changing no
 * state itself. Idle, scrubbing and dragging answer the same message differently.
 */
#include "viewmodel/panels/trkvumouse.h"

#include "viewmodel/panels/trkview.h"

namespace {

TrkVuStep Step(TrkVuAct act, bool releaseCapture = false, bool endDragCursor = false, int32_t mode = -1) {
  TrkVuStep s;
  s.act = act, s.mode = mode, s.releaseCapture = releaseCapture, s.endDragCursor = endDragCursor;
  return s;
}

bool Dragging(int32_t mode) { return mode == TVM_MOVE || mode == TVM_MOVE_KEEP_OFFSET || mode == TVM_OFFSET; }

}  // namespace

TrkVuStep TrkVuDecide(int32_t mode, TrkVuEvent ev, bool ctrl) {
  const bool idle = mode == TVM_IDLE, scrub = mode == TVM_SCRUB;
  switch (ev) {
    // Asked for in every mode; TrkViewMouse::Press itself refuses unless idle.
    case TrkVuEvent::LeftDown: return Step(TrkVuAct::Press);
    // Modes other than idle and scrub all give Drag, and TrkViewMouse::Move ignores those it does
    // not handle.
    case TrkVuEvent::Move: return Step(scrub ? TrkVuAct::Scrub : idle ? TrkVuAct::None : TrkVuAct::Drag);
    case TrkVuEvent::LeftUp: return Dragging(mode) ? Step(TrkVuAct::Release, true, true) : Step(TrkVuAct::None);
    case TrkVuEvent::RightDown:
      if (idle) return Step(TrkVuAct::ToggleKey, true);
      if (scrub) return Step(TrkVuAct::CancelScrub, false, false, TVM_IDLE);
      return Step(TrkVuAct::Cancel, true, true);
    case TrkVuEvent::CaptureLost:
      if (scrub) return Step(TrkVuAct::CancelScrub, false, false, TVM_IDLE);
      // The capture is already gone, so unlike a right press this does not ask for its release.
      return idle ? Step(TrkVuAct::None) : Step(TrkVuAct::Cancel, false, true);
    case TrkVuEvent::MiddleDown:
      return idle && ctrl ? Step(TrkVuAct::BeginScrub, false, false, TVM_SCRUB) : Step(TrkVuAct::None);
    case TrkVuEvent::MiddleUp:
      return scrub ? Step(TrkVuAct::EndScrub, false, false, TVM_IDLE) : Step(TrkVuAct::None);
  }
  return Step(TrkVuAct::None);
}

// The tracker view's mouse decisions: for a message and the mouse's mode,
// what the view's mouse does and what the window does around it. The
// window (gui/views/trkvu.cpp) translates its messages and carries the
// step out; the operations and their undo steps are TrkViewMouse's.
#pragma once

#include <cstdint>

// The mouse messages of the view besides the wheel and the planar mode's
// (a double click counts as a press; a capture lost to another window).
enum class TrkVuEvent : int32_t { LeftDown, Move, LeftUp, RightDown, CaptureLost, MiddleDown, MiddleUp };

// What one asks of the view's mouse.
enum class TrkVuAct : int32_t {
  None,
  Press,        // TrkViewMouse::Press; the window captures when a drag began
  Drag,         // TrkViewMouse::Move
  Release,      // TrkViewMouse::Release: the drag's step is accepted
  ToggleKey,    // TrkViewMouse::RightPress: the key at the current frame
  Cancel,       // TrkViewMouse::Cancel: the drag is abandoned
  BeginScrub,   // time scrubbing
  Scrub,
  EndScrub,
  CancelScrub,
};

struct TrkVuStep {
  TrkVuAct act = TrkVuAct::None;
  int32_t mode = -1;            // the mouse's mode set before the act (-1: kept)
  bool releaseCapture = false;  // after the act, the window lets the capture go
  bool endDragCursor = false;   // then shows the cursor again where the drag began
};

// mode: TrkViewMouse::mode; ctrl: the Ctrl key of the message.
TrkVuStep TrkVuDecide(int32_t mode, TrkVuEvent ev, bool ctrl);

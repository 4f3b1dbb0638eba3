// The tracker view's mouse decisions: mode x message x Ctrl -> the act, the
// mode set, and the window's capture and cursor.
#include "viewmodel/panels/trkvumouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewmodel/panels/trkview.h"

namespace {

// The step as text: act, then "m<mode>" when set, "x" capture let go, "c" cursor back.
std::string Text(const TrkVuStep& s) {
  static const char* const kActs[] = {"none",   "press",      "drag",  "release",  "key",
                                      "cancel", "scrub-from", "scrub", "scrub-end", "scrub-cancel"};
  std::string t = kActs[static_cast<int>(s.act)];
  if (s.mode >= 0) t += " m" + std::to_string(s.mode);
  if (s.releaseCapture) t += " x";
  if (s.endDragCursor) t += " c";
  return t;
}

// A press always goes to the mouse (it decides whether a drag begins); a
// move drags or scrubs in its mode; a release accepts a drag only; a right
// press toggles the key when idle, ends a scrub, and abandons a drag; a
// lost capture abandons a drag or a scrub without letting a capture go;
// Ctrl and the middle button scrub from idle only.
TEST(TrkVuDecide, ModeMessageAndCtrlChooseTheAct) {
  const int32_t drags[] = {TVM_MOVE, TVM_MOVE_KEEP_OFFSET, TVM_OFFSET};
  struct Case {
    TrkVuEvent ev;
    bool ctrl;
    const char* idle;
    const char* drag;  // each of the three drag modes
    const char* scrub;
  };
  const std::vector<Case> cases = {
      {TrkVuEvent::LeftDown, false, "press", "press", "press"},
      {TrkVuEvent::LeftDown, true, "press", "press", "press"},
      {TrkVuEvent::Move, false, "none", "drag", "scrub"},
      {TrkVuEvent::Move, true, "none", "drag", "scrub"},
      {TrkVuEvent::LeftUp, false, "none", "release x c", "none"},
      {TrkVuEvent::RightDown, false, "key x", "cancel x c", "scrub-cancel m0"},
      {TrkVuEvent::RightDown, true, "key x", "cancel x c", "scrub-cancel m0"},
      {TrkVuEvent::CaptureLost, false, "none", "cancel c", "scrub-cancel m0"},
      {TrkVuEvent::MiddleDown, false, "none", "none", "none"},
      {TrkVuEvent::MiddleDown, true, "scrub-from m55", "none", "none"},
      {TrkVuEvent::MiddleUp, false, "none", "none", "scrub-end m0"},
      {TrkVuEvent::MiddleUp, true, "none", "none", "scrub-end m0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.ev)) + (c.ctrl ? " ctrl" : ""));
    EXPECT_EQ(Text(TrkVuDecide(TVM_IDLE, c.ev, c.ctrl)), c.idle);
    for (const int32_t m : drags) EXPECT_EQ(Text(TrkVuDecide(m, c.ev, c.ctrl)), c.drag) << m;
    EXPECT_EQ(Text(TrkVuDecide(TVM_SCRUB, c.ev, c.ctrl)), c.scrub);
  }
  EXPECT_EQ(TVM_SCRUB, 55);
  EXPECT_EQ(TVM_IDLE, 0);
}

}  // namespace

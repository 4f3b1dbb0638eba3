// Buttons and their flyout, driven by real mouse and keyboard input.
#include "controls/gui.h"

#include "controls/butt.h"
#include "controls/control.h"
#include "prefs/prefs.h"
#include "tests/controls/hostkit.h"

namespace {

constexpr int32_t kId = 1201;
const Note kClick{WM_COMMAND, kId, BUTT_CLICK}, kRight{WM_COMMAND, kId, BUTT_RCLICK},
    kPress{WM_COMMAND, kId, BUTT_PRESS}, kDouble{WM_COMMAND, kId, BUTT_DBLCLICK};
using Notes = std::vector<Note>;

struct Fixture {
  HWND host, button;
  Butt* b;
  Fixture() {
    host = HostWindow(100, 100, 400, 300);
    button = Child(host, "Butt", "Go", kId, 0, 40, 40, 80, 24);
    b = ControlOf<Butt>(button);
    MouseTo(host, 300, 250);
    TakeNotes();
  }
};

}  // namespace

HOST_CASE(ButtNotifications) {
  Fixture f;
  // A click.
  ClickAt(f.host, 60, 50);
  CHECK_EQ(TakeNotes(), Notes{kClick});
  // Pressed, dragged out and released: nothing; dragged back in: a click.
  MouseTo(f.host, 60, 50);
  LeftDown();
  CHECK_EQ(f.b->pressed, 1);
  MouseTo(f.host, 200, 50);
  CHECK_EQ(f.b->pressed, 0);
  LeftUp();
  CHECK_EQ(TakeNotes(), Notes{});
  MouseTo(f.host, 60, 50);
  LeftDown();
  MouseTo(f.host, 200, 50);
  MouseTo(f.host, 61, 51);
  CHECK_EQ(f.b->pressed, 1);
  LeftUp();
  CHECK_EQ(TakeNotes(), Notes{kClick});
  // A right click reports code 1 and keeps state and check.
  f.b->AddStateText("A");
  f.b->AddStateText("B");
  f.b->state = 1;
  f.b->toggle = 1;
  f.b->check = 1;
  MouseTo(f.host, 60, 50);
  RightDown();
  RightUp();
  CHECK_EQ(TakeNotes(), Notes{kRight});
  CHECK_EQ(f.b->state, 1);
  CHECK_EQ(f.b->check, 1);
  CHECK_EQ(f.b->captureMode, 0);
  f.b->ClearStates();
  f.b->toggle = 0;
  f.b->check = 0;
  // A double click: the first click, then code 170.
  MouseTo(f.host, 60, 50);
  LeftDown();
  LeftUp();
  DoubleClickNext();
  LeftDown();
  LeftUp();
  CHECK_EQ(TakeNotes(), (Notes{kClick, kDouble}));
}

HOST_CASE(ButtPressConsumed) {
  Fixture f;
  f.b->notifyPress = 1;
  // The parent consumes the press: no click follows.
  OnNote = [&](const Note& n, HWND from) {
    if (n.code == BUTT_PRESS) ControlOf<Butt>(from)->pressConsumed = 1;
  };
  ClickAt(f.host, 60, 50);
  CHECK_EQ(TakeNotes(), Notes{kPress});
  CHECK_EQ(f.b->pressConsumed, 0);
  // Not consumed: press then click.
  OnNote = nullptr;
  ClickAt(f.host, 60, 50);
  CHECK_EQ(TakeNotes(), (Notes{kPress, kClick}));
}

HOST_CASE(ButtStatesAndToggle) {
  Fixture f;
  // States wrap: [A, B, C] at 2 moves to 0 on a click.
  f.b->AddStateText("A");
  f.b->AddStateText("B");
  f.b->AddStateText("C");
  f.b->state = 2;
  ClickAt(f.host, 60, 50);
  CHECK_EQ(f.b->state, 0);
  CHECK_EQ(TakeNotes(), Notes{kClick});
  ClickAt(f.host, 60, 50);
  CHECK_EQ(f.b->state, 1);
  CHECK_EQ(TakeNotes(), Notes{kClick});
  f.b->ClearStates();
  // Toggle: -1 -> 0 -> 1, through the mouse and through Enter.
  f.b->toggle = 1;
  f.b->check = -1;
  ClickAt(f.host, 60, 50);
  CHECK_EQ(f.b->check, 0);
  KeyTap(VK_RETURN);
  CHECK_EQ(f.b->check, 1);
  CHECK_EQ(TakeNotes(), (Notes{kClick, kClick}));
  // BM_CLICK clicks too.
  SendMessageA(f.button, BM_CLICK, 0, 0);
  CHECK_EQ(f.b->check, 0);
  CHECK_EQ(TakeNotes(), Notes{kClick});
  // A disabled button takes no click.
  EnableWindow(f.button, FALSE);
  ClickAt(f.host, 60, 50);
  CHECK_EQ(TakeNotes(), Notes{});
}

HOST_CASE(ButtAutoRepeat) {
  Fixture f;
  f.b->autoRepeat = 1;
  MouseTo(f.host, 60, 50);
  LeftDown();
  Pump(1700);  // first tick after a second, then six a second
  const Notes held = TakeNotes();
  CHECK(held.size() >= 2);
  for (const Note& n : held) CHECK_EQ(n, kClick);
  // Outside the button the repetition pauses.
  MouseTo(f.host, 200, 50);
  TakeNotes();
  Pump(500);
  CHECK_EQ(TakeNotes(), Notes{});
  MouseTo(f.host, 60, 50);
  Pump(400);
  CHECK(!TakeNotes().empty());
  LeftUp();
  CHECK_EQ(TakeNotes(), Notes{kClick});  // the release is a click
  Pump(500);
  CHECK_EQ(TakeNotes(), Notes{});  // and the repetition has ended
}

HOST_CASE(ButtFlyout) {
  Fixture f;
  f.b->hasFlyout = 1;
  f.b->AddStateText("A");
  f.b->AddStateText("B");
  f.b->AddStateText("C");
  f.b->state = 1;
  RECT br;
  GetWindowRect(f.button, &br);
  const int32_t margin = 5 << HostDpi, itemH = 24;

  // With macDrop the current entry opens over the button; releasing at once
  // picks that same entry: nothing changes, the flyout closes.
  SetPrefInt(PREF_macDrop, 1);
  MouseTo(f.host, 60, 50);
  LeftDown();
  CHECK(f.b->flyout != nullptr);
  if (f.b->flyout) {
    RECT fr;
    GetWindowRect(f.b->flyout, &fr);
    CHECK_EQ(fr.top, br.top - margin - itemH * 1);
    CHECK_EQ(fr.left, br.left - margin);
    CHECK_EQ(fr.bottom - fr.top, 3 * itemH + 2 * margin);
  }
  LeftUp();
  CHECK(f.b->flyout == nullptr);
  CHECK_EQ(TakeNotes(), Notes{});
  CHECK_EQ(f.b->state, 1);

  // Without it the flyout opens below; the release over the button arms it.
  SetPrefInt(PREF_macDrop, 0);
  MouseTo(f.host, 60, 50);
  LeftDown();
  CHECK(f.b->flyout != nullptr);
  if (!f.b->flyout) return;
  RECT fr;
  GetWindowRect(f.b->flyout, &fr);
  CHECK_EQ(fr.top, br.bottom + 1);
  LeftUp();
  CHECK(f.b->flyout != nullptr);
  CHECK_EQ(f.b->armed, 1);
  CHECK_EQ(f.b->highlight, 1);
  // Half wheel notches add up: two of them move the highlight by one.
  Wheel(-60);
  CHECK_EQ(f.b->highlight, 1);
  Wheel(-60);
  CHECK_EQ(f.b->highlight, 2);
  Wheel(120);
  CHECK_EQ(f.b->highlight, 1);
  // Up with the cursor inside the flyout beeps and changes nothing; outside it moves.
  MouseTo(POINT{fr.left + 20, fr.bottom - margin - 2});
  CHECK_EQ(f.b->highlight, 2);  // the cursor over the last entry highlights it
  KeyTap(VK_UP);
  CHECK_EQ(f.b->highlight, 2);
  MouseTo(f.host, 300, 250);
  KeyTap(VK_UP);
  CHECK_EQ(f.b->highlight, 1);
  KeyTap(VK_HOME);
  CHECK_EQ(f.b->highlight, 0);
  // A click on an entry picks it and closes.
  MouseTo(POINT{fr.left + 20, fr.top + margin + 2 * itemH + itemH / 2});
  LeftDown();
  LeftUp();
  CHECK(f.b->flyout == nullptr);
  CHECK_EQ(f.b->state, 2);
  CHECK_EQ(TakeNotes(), Notes{kClick});
  // Escape closes without a pick; a flyout button of one state does not open.
  MouseTo(f.host, 60, 50);
  LeftDown();
  LeftUp();
  CHECK(f.b->flyout != nullptr);
  KeyTap(VK_ESCAPE);
  CHECK(f.b->flyout == nullptr);
  CHECK_EQ(TakeNotes(), Notes{});
  // A press outside closes it; so does a release over the button once armed.
  ClickAt(f.host, 60, 50);
  CHECK(f.b->flyout != nullptr && f.b->armed == 1);
  MouseTo(f.host, 300, 250);
  LeftDown();
  CHECK(f.b->flyout == nullptr);
  LeftUp();
  ClickAt(f.host, 60, 50);
  CHECK(f.b->flyout != nullptr);
  MouseTo(POINT{fr.left + 20, fr.top + margin + itemH / 2});
  LeftDown();
  CHECK_EQ(f.b->highlight, 0);
  MouseTo(f.host, 60, 50);
  LeftUp();
  CHECK(f.b->flyout == nullptr);
  CHECK_EQ(f.b->state, 2);
  CHECK_EQ(TakeNotes(), Notes{});
  f.b->ClearStates();
  f.b->AddStateText("only");
  ClickAt(f.host, 60, 50);
  CHECK(f.b->flyout == nullptr);
}

HOST_CASE(ButtDestroyedByItsParent) {
  Fixture f;
  // The parent destroys the button while handling its click.
  OnNote = [&](const Note& n, HWND from) {
    if (n.code == BUTT_CLICK) DestroyWindow(from);
  };
  ClickAt(f.host, 60, 50);
  CHECK_EQ(TakeNotes(), Notes{kClick});
  CHECK(!IsWindow(f.button));
  CHECK(GetCapture() == nullptr);
}

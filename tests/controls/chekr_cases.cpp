// Check boxes and radio groups under real clicks.
#include "controls/gui.h"

#include "controls/chekr.h"
#include "controls/control.h"
#include "tests/controls/hostkit.h"

namespace {
using Notes = std::vector<Note>;
Note Clicked(int32_t id) { return Note{WM_COMMAND, id, BN_CLICKED}; }
int32_t Check(HWND w) { return static_cast<int32_t>(SendMessageA(w, BM_GETCHECK, 0, 0)); }
}  // namespace

HOST_CASE(ChekrRadioGroups) {
  HWND host = HostWindow(100, 100, 400, 300);
  // Automatic radios: a group of three, then one of the next group.
  HWND r1 = Child(host, "Chekr", "one", 11, BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 120, 20);
  HWND r2 = Child(host, "Chekr", "two", 12, BS_AUTORADIOBUTTON, 10, 40, 120, 20);
  HWND r3 = Child(host, "Chekr", "three", 13, BS_AUTORADIOBUTTON, 10, 70, 120, 20);
  HWND r4 = Child(host, "Chekr", "four", 14, BS_AUTORADIOBUTTON | WS_GROUP, 10, 100, 120, 20);
  SendMessageA(r1, BM_SETCHECK, 1, 0);
  SendMessageA(r3, BM_SETCHECK, 1, 0);
  SendMessageA(r4, BM_SETCHECK, 1, 0);
  ClickAt(host, 15, 50);
  CHECK_EQ(TakeNotes(), Notes{Clicked(12)});
  CHECK_EQ(Check(r1), 0);
  CHECK_EQ(Check(r2), 1);
  CHECK_EQ(Check(r3), 0);
  CHECK_EQ(Check(r4), 1);
  // Clicking the first of the group clears the rest of it only.
  ClickAt(host, 15, 20);
  CHECK_EQ(Check(r1), 1);
  CHECK_EQ(Check(r2), 0);
  CHECK_EQ(Check(r4), 1);
  TakeNotes();

  // Plain radio buttons (style 4) do not clear their checked siblings.
  HWND p1 = Child(host, "Chekr", "p1", 21, BS_RADIOBUTTON | WS_GROUP, 200, 10, 120, 20);
  HWND p2 = Child(host, "Chekr", "p2", 22, BS_RADIOBUTTON, 200, 40, 120, 20);
  SendMessageA(p1, BM_SETCHECK, 1, 0);
  ClickAt(host, 205, 50);
  CHECK_EQ(Check(p1), 1);
  CHECK_EQ(Check(p2), 1);
  CHECK_EQ(TakeNotes(), Notes{Clicked(22)});
}

HOST_CASE(ChekrBoxes) {
  HWND host = HostWindow(100, 100, 400, 300);
  HWND three = Child(host, "Chekr", "three states", 31, BS_AUTO3STATE, 10, 10, 150, 20);
  HWND box = Child(host, "Chekr", "box", 32, BS_AUTOCHECKBOX, 10, 40, 150, 20);
  HWND left = Child(host, "Chekr", "left text", 33, BS_AUTOCHECKBOX | BS_LEFTTEXT, 10, 70, 150, 20);
  // Three clicks of a three-state box come back to 0, notifying each time.
  int32_t seen[3];
  for (int i = 0; i < 3; ++i) {
    ClickAt(host, 15, 20);
    seen[i] = Check(three);
  }
  CHECK_EQ(seen[0], 1);
  CHECK_EQ(seen[1], 2);
  CHECK_EQ(seen[2], 0);
  CHECK_EQ(TakeNotes(), (Notes{Clicked(31), Clicked(31), Clicked(31)}));
  // A plain box flips; a disabled one ignores the click.
  ClickAt(host, 15, 50);
  CHECK_EQ(Check(box), 1);
  EnableWindow(box, FALSE);
  ClickAt(host, 15, 50);
  CHECK_EQ(Check(box), 1);
  CHECK_EQ(TakeNotes(), Notes{Clicked(32)});
  // With the text on the left the box sits at the right end: a click there.
  ClickAt(host, 155, 80);
  CHECK_EQ(Check(left), 1);
  // BM_CLICK and BM_SETCHECK.
  SendMessageA(left, BM_CLICK, 0, 0);
  CHECK_EQ(Check(left), 0);
  SendMessageA(left, BM_SETCHECK, 1, 0);
  CHECK_EQ(Check(left), 1);
  CHECK_EQ(TakeNotes(), (Notes{Clicked(33), Clicked(33)}));
}

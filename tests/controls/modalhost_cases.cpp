// The modal form of the panel host: the caller's state reaches the setup,
// the control table, the refresh, OK and Cancel; OK may keep the dialog open;
// the close box runs Cancel; the results are the def's. Windows of its own,
// freed at once or late, or held past their end; templates chosen as they
// open; the name dialog on a template built in memory.
#include "controls/gui.h"

#include <functional>
#include <memory>
#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/execglue.h"
#include "controls/namedlg.h"
#include "controls/panelhost.h"
#include "tests/controls/hostkit.h"

namespace {

constexpr int kDialog = 9001, kBox = 101, kStep = 102;

// What the dialog's functions saw.
struct Record {
  int setups = 0, refreshes = 0, steps = 0, boxOn = 0, boxOff = 0, oks = 0, cancels = 0, closes = 0;
  bool refuseFirstOk = false;
  std::string order;
};

void Setup(HWND dlg, Record& r) {
  ++r.setups;
  CheckDlgButton(dlg, kBox, BST_UNCHECKED);
  r.order += "S";
}
void Refresh(HWND, Record& r) {
  ++r.refreshes;
  r.order += "r";
}
void Box(HWND, Record& r, const PanelEvent& e) {
  (e.checked ? r.boxOn : r.boxOff)++;
  r.order += "b";
}
void Step(HWND, Record& r, const PanelEvent& e) {
  r.steps += e.id == kStep ? 1 : 100;
  r.order += "t";
}
bool Ok(HWND, Record& r) {
  r.order += "o";
  return ++r.oks > 1 || !r.refuseFirstOk;
}
bool Cancel(HWND, Record& r) {
  ++r.cancels;
  r.order += "c";
  return true;
}
void Closed(HWND, Record& r) {
  ++r.closes;
  r.order += "x";
}

constexpr ModalCommandRow kCommands[] = {{kBox, ModalFn<Box>, BN_CLICKED}, {kStep, ModalFn<Step>}, {0, nullptr}};

const ModalHostDef kHost = {
    .name = "Modal host case",
    .dialog = kDialog,
    .setup = ModalFn<Setup>,
    .refresh = ModalFn<Refresh>,
    .commands = kCommands,
    .ok = ModalFn<Ok>,
    .cancel = ModalFn<Cancel>,
    .okResult = 7,
    .cancelResult = 9,
    .closed = ModalFn<Closed>,
};

INT_PTR RunDriven(Record& r, std::function<void(HWND)> drive) {
  WhenDialog(std::move(drive));
  return RunModalDialog(kHost, nullptr, &r);
}

void Click(HWND dlg, int id) { SendMessageA(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

}  // namespace

HOST_CASE(ModalHostRunsTableRefreshAndOk) {
  Record r;
  r.refuseFirstOk = true;
  bool stateSeen = false, openAfterRefusedOk = false;
  const INT_PTR result = RunDriven(r, [&](HWND dlg) {
    stateSeen = ModalStateOf(dlg) == &r;
    Click(dlg, kBox);   // on
    Click(dlg, kBox);   // off
    Click(dlg, kStep);
    Click(dlg, IDOK);   // refused: stays open
    openAfterRefusedOk = IsWindowVisible(dlg) != FALSE;
    Click(dlg, IDOK);
  });
  CHECK_EQ(result, 7);
  CHECK(stateSeen);
  CHECK(openAfterRefusedOk);
  CHECK_EQ(r.setups, 1);
  CHECK_EQ(r.boxOn, 1);
  CHECK_EQ(r.boxOff, 1);
  CHECK_EQ(r.steps, 1);
  CHECK_EQ(r.oks, 2);
  CHECK_EQ(r.cancels, 0);
  CHECK_EQ(r.closes, 1);
  // A refresh after the setup and after each command, none once it ended.
  CHECK_EQ(r.order, std::string("Srbrbrtroox"));
}

HOST_CASE(ModalHostCloseBoxRunsCancel) {
  Record r;
  const INT_PTR result = RunDriven(r, [](HWND dlg) { SendMessageA(dlg, WM_CLOSE, 0, 0); });
  // The close box comes as Cancel, posted by the dialog manager.
  CHECK_EQ(result, 9);
  CHECK_EQ(r.cancels, 1);
  CHECK_EQ(r.oks, 0);
  CHECK_EQ(r.closes, 1);
  CHECK_EQ(r.order, std::string("Srcx"));
}

namespace {

HWND g_last = nullptr;

// A window of its own that closes itself in its first refresh when asked.
void RefreshOrClose(HWND dlg, Record& r) {
  Refresh(dlg, r);
  if (r.refuseFirstOk) DestroyWindow(dlg);
}

const ModalHostDef kWindowHost = {
    .name = "Window host case",
    .dialog = kDialog,
    .setup = ModalFn<Setup>,
    .refresh = ModalFn<RefreshOrClose>,
    .commands = kCommands,
    .cancel = ModalFn<Cancel>,
    .closed = [](HWND dlg, void* state) {
      Record& r = *static_cast<Record*>(state);
      r.order += dlg ? "x" : "n";
      ++r.closes;
    },
    .window = &g_last,
    .quietRefresh = 4,
};

}  // namespace

HOST_CASE(HostWindowsKeepTheirOwnStates) {
  Record a, b;
  HWND wa = OpenHostWindow(kWindowHost, nullptr, &a);
  HWND wb = OpenHostWindow(kWindowHost, nullptr, &b);
  CHECK(wa && wb && wa != wb);
  CHECK(g_last == wb);
  CHECK(IsWindowVisible(wa) && IsWindowVisible(wb));
  CHECK(ModalStateOf(wa) == &a);
  CHECK(ModalStateOf(wb) == &b);
  Click(wa, kBox);
  SendMessageA(wb, WM_REFRESH, 0, 0);
  SendMessageA(wb, WM_REFRESH, 4, 0);  // a quiet flag: no refresh
  Click(wb, kStep);
  SendMessageA(wb, WM_CLOSE, 0, 0);  // the close box is Cancel, at once
  CHECK(!IsWindow(wb));
  CHECK(g_last == nullptr);
  CHECK(IsWindow(wa));
  Click(wa, IDCANCEL);
  CHECK(!IsWindow(wa));
  CHECK_EQ(a.order, std::string("Srbrcx"));
  CHECK_EQ(b.order, std::string("Srrtrcx"));
  CHECK_EQ(a.closes, 1);
  CHECK_EQ(b.closes, 1);
}

HOST_CASE(HostWindowClosedByItsFirstRefresh) {
  Record r;
  r.refuseFirstOk = true;  // here: close in the refresh
  HWND w = OpenHostWindow(kWindowHost, nullptr, &r);
  CHECK(w == nullptr);
  CHECK(g_last == nullptr);
  CHECK_EQ(r.order, std::string("Srx"));
  CHECK_EQ(r.closes, 1);
}

namespace {

// The UI events the host announces.
struct EventCount final : ControlHooks {
  int events = 0;
  void NotifyUiEvent(int32_t, void*, int32_t) override { ++events; }
};

// A window's closed sees its controls gone only when it frees late.
struct LateRecord {
  HWND box = nullptr;
  bool boxAliveAtClose = true;
  int closes = 0, messagesAfterDestroy = 0;
  bool destroyed = false;
};

bool CountLate(HWND, LateRecord& r, UINT msg, WPARAM, LPARAM, INT_PTR*) {
  if (msg == WM_DESTROY) r.destroyed = true;
  else if (r.destroyed) ++r.messagesAfterDestroy;
  return false;
}

void CloseLate(HWND, LateRecord& r) {
  ++r.closes;
  r.boxAliveAtClose = IsWindow(r.box) != FALSE;
}

ModalHostDef LateHost(bool late) {
  return {
      .name = "Late window case",
      .dialog = kDialog,
      .setup = [](HWND dlg, void* r) { static_cast<LateRecord*>(r)->box = GetDlgItem(dlg, kBox); },
      .message = ModalFn<CountLate>,
      .closed = ModalFn<CloseLate>,
      .freesLate = late,
  };
}

}  // namespace

HOST_CASE(HostWindowFreedLateOutlivesItsControls) {
  for (const bool late : {false, true}) {
    const ModalHostDef def = LateHost(late);
    LateRecord r;
    HWND w = OpenHostWindow(def, nullptr, &r);
    CHECK(w && r.box);
    DestroyWindow(w);
    CHECK(!IsWindow(w));
    CHECK_EQ(r.closes, 1);
    CHECK_EQ(r.boxAliveAtClose, !late);
    if (late) CHECK_EQ(r.messagesAfterDestroy, 0);  // nothing reaches it past WM_DESTROY
  }
}

HOST_CASE(NameDialogTakesTheTextQuietly) {
  EventCount events;
  ControlHooks* before = SetControlHooks(&events);
  struct Case {
    int button;
    INT_PTR result;
    const char* name;
  };
  for (const Case& c : {Case{IDOK, IDOK, "Spline 2"}, Case{IDCANCEL, IDCANCEL, "Spline 1"}}) {
    Str name;
    name.Assign("Spline 1");
    std::string title, shown;
    WhenDialog([&](HWND dlg) {
      char text[64] = "";
      GetWindowTextA(dlg, text, sizeof text);
      title = text;
      GetDlgItemTextA(dlg, kNameEditId, text, sizeof text);
      shown = text;
      SetDlgItemTextA(dlg, kNameEditId, "Spline 2");
      Click(dlg, c.button);
    });
    CHECK_EQ(SetNameDialog(nullptr, name), c.result);
    CHECK_EQ(title, std::string("Set Name"));
    CHECK_EQ(shown, std::string("Spline 1"));
    CHECK_EQ(std::string(name.Text()), std::string(c.name));
  }
  SetControlHooks(before);
  CHECK_EQ(events.events, 0);  // no template id, no events for its buttons
}

namespace {

// A held window: its end waits for the hold, its state outlives it.
struct HeldRecord {
  int closes = 0, cancels = 0;
  bool closedWithWindow = false;
};

const ModalHostDef kHeldHost = {
    .name = "Held window case",
    .dialog = kDialog,
    .cancel = [](HWND, void* r) {
      ++static_cast<HeldRecord*>(r)->cancels;
      return true;
    },
    .closed = [](HWND dlg, void* r) {
      auto& h = *static_cast<HeldRecord*>(r);
      ++h.closes;
      h.closedWithWindow = dlg != nullptr;
    },
};

}  // namespace

HOST_CASE(HostHoldPutsOffTheEndAndTheFree) {
  {  // closed while held: ended once the hold goes
    HeldRecord r;
    HWND w = OpenHostWindow(kHeldHost, nullptr, &r);
    auto hold = std::make_unique<HostHold>(w);
    SendMessageA(w, WM_CLOSE, 0, 0);
    CHECK_EQ(r.cancels, 1);
    CHECK(IsWindow(w));
    CHECK_EQ(r.closes, 0);
    hold.reset();
    CHECK(!IsWindow(w));
    CHECK_EQ(r.closes, 1);
    CHECK(r.closedWithWindow);
  }
  {  // destroyed while held twice: the state outlives the window, freed once at the last release
    HeldRecord r;
    HWND w = OpenHostWindow(kHeldHost, nullptr, &r);
    auto first = std::make_unique<HostHold>(w);
    auto second = std::make_unique<HostHold>(w);
    DestroyWindow(w);
    CHECK(!IsWindow(w));
    CHECK_EQ(r.closes, 0);
    first.reset();
    CHECK_EQ(r.closes, 0);
    second.reset();
    CHECK_EQ(r.closes, 1);
    CHECK(!r.closedWithWindow);
  }
  {  // not held: freed with the window, as before
    HeldRecord r;
    HWND w = OpenHostWindow(kHeldHost, nullptr, &r);
    DestroyWindow(w);
    CHECK_EQ(r.closes, 1);
    CHECK(r.closedWithWindow);
  }
}

namespace {

constexpr int kChosen = 9002;

// The dialogs opened and closed, by the ids they were announced as.
struct OpenCloseIds final : ControlHooks {
  std::string ids;
  void NotifyUiEvent(int32_t id, void*, int32_t kind) override {
    if (kind == UIEV_DIALOG_OPEN) ids += "o" + std::to_string(id);
    if (kind == UIEV_DIALOG_CLOSE) ids += "c" + std::to_string(id);
  }
};

std::string Caption(HWND w) {
  char text[64] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}

HostTemplate g_pick;

const ModalHostDef kChosenHost = {
    .name = "Chosen template case",
    .dialog = kDialog,
    .templateOf = [](void*) { return g_pick; },
};

int32_t g_panelPick = 0;

INT_PTR CALLBACK ChosenPanelProc(HWND, UINT, WPARAM, LPARAM);
const PanelHostDef kChosenPanel = {
    .name = "Chosen panel case",
    .dialog = kDialog,
    .dialogOf = [](SceneDoc&) { return g_panelPick; },
};
INT_PTR CALLBACK ChosenPanelProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kChosenPanel, dlg, msg, wparam, lparam);
}

}  // namespace

HOST_CASE(HostTemplateChosenAsItOpens) {
  OpenCloseIds events;
  ControlHooks* before = SetControlHooks(&events);
  struct Case {
    HostTemplate pick;
    const char* caption;
    const char* ids;
  };
  const Case cases[] = {
      {{kChosen, 0}, "Chosen template", "o9002c9002"},
      {{kChosen, kDialog}, "Chosen template", "o9001c9001"},  // made from one, announced as another
      {{kDialog, 0}, "Modal host case", "o9001c9001"},
  };
  for (const Case& c : cases) {
    g_pick = c.pick;
    events.ids.clear();
    HWND w = OpenHostWindow(kChosenHost, nullptr, nullptr);
    CHECK(w);
    CHECK_EQ(Caption(w), std::string(c.caption));
    CHECK_EQ(HostDialogOf(w), c.pick.dialog);
    DestroyWindow(w);
    CHECK_EQ(events.ids, std::string(c.ids));
    // The modal form the same.
    events.ids.clear();
    std::string caption;
    WhenDialog([&](HWND dlg) {
      caption = Caption(dlg);
      Click(dlg, IDCANCEL);
    });
    RunModalDialog(kChosenHost, nullptr, nullptr);
    CHECK_EQ(caption, std::string(c.caption));
    CHECK_EQ(events.ids, std::string(c.ids));
  }
  // A panel's template chosen as it opens; two open at once keep their own.
  int fakeDoc = 0;
  SceneDoc& doc = *reinterpret_cast<SceneDoc*>(&fakeDoc);  // the panel reads nothing of it
  events.ids.clear();
  g_panelPick = kChosen;
  HWND a = OpenHostedPanel(kChosenPanel, ChosenPanelProc, doc);
  g_panelPick = kDialog;
  HWND b = OpenHostedPanel(kChosenPanel, ChosenPanelProc, doc);
  CHECK(a && b);
  CHECK_EQ(Caption(a), std::string("Chosen template"));
  CHECK_EQ(Caption(b), std::string("Modal host case"));
  CHECK_EQ(PanelDialogOf(kChosenPanel, a), kChosen);
  CHECK_EQ(PanelDialogOf(kChosenPanel, b), kDialog);
  DestroyWindow(a);
  DestroyWindow(b);
  CHECK_EQ(events.ids, std::string("o9002o9001c9002c9001"));
  SetControlHooks(before);
}

// Panel carriers with two test panels in the places of the Tracker and the
// Coordinates panels: docked reuse, floating carriers one or many, the
// secondary panel, remembered places and activation by a click.
#include "controls/gui.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/carrier.h"
#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "controls/control.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "shell/rooms.h"
#include "tests/controls/hostkit.h"
#include "viewmodel/base/uistate.h"

namespace {

// A child dialog template of w x h dialog units without controls.
struct alignas(4) TestTemplate {
  DLGTEMPLATE head;
  WORD menu = 0, cls = 0, title = 0;
  TestTemplate(short w, short h) : head{} {
    head.style = WS_CHILD | DS_CONTROL;
    head.cx = w;
    head.cy = h;
  }
};
TestTemplate g_tracker(120, 80), g_coords(100, 50);

int32_t g_overlays[16] = {};

template <int32_t Panel>
INT_PTR CALLBACK TestPanelProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      Panels().wnd[Panel] = dlg;
      return TRUE;
    case WM_DESTROY:
      OnPanelDestroyed(Panel, dlg);
      return FALSE;
    case WM_MAKE_OVERLAY:
      ++g_overlays[Panel];
      return TRUE;
    default:
      return FALSE;
  }
}

// The document and panels of one case; everything closed at its end.
struct PanelFixture {
  SceneDoc doc{true};
  HWND main;
  SceneDoc* savedDoc;
  HWND savedMain;
  explicit PanelFixture(int32_t mode) {
    static bool registered = RegisterCarrierClass(GetModuleHandleA(nullptr));
    (void)registered;
    savedDoc = AppDoc;
    savedMain = AppMainWnd;
    main = HostWindow(20, 20, 500, 400);
    AppMainWnd = main;
    AppDoc = &doc;
    int32_t camera = 0;
    NewScene(doc, &camera);
    UiState(doc).float_panel = mode;
    PanelDialogDef t;
    t.proc = TestPanelProc<0>;
    t.memory = &g_tracker.head;
    RegisterPanelDialog(0, t);
    PanelDialogDef c;
    c.proc = TestPanelProc<2>;
    c.memory = &g_coords.head;
    RegisterPanelDialog(2, c);
    RoomList(doc).ResetToFactory();
    SetPrefInt(PREF_secondPan, 0);
    std::memset(g_overlays, 0, sizeof g_overlays);
  }
  ~PanelFixture() {
    UiState(doc).float_panel = 0;
    HideAllPanels(doc);
    Panels() = PanelState();
    ClearPanelDialogs();
    ForgetRooms(doc);
    AppDoc = savedDoc;
    AppMainWnd = savedMain;
  }
};

HWND CarrierOf(int32_t panel) { return Panels().wnd[panel] ? GetParent(Panels().wnd[panel]) : nullptr; }
bool Floating(HWND carrier) { return carrier && !(GetWindowLongPtrA(carrier, GWL_STYLE) & WS_CHILD); }
std::string Title(HWND w) {
  char t[64] = "";
  GetWindowTextA(w, t, sizeof t);
  return t;
}
SIZE Client(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return {r.right, r.bottom};
}

}  // namespace

HOST_CASE(CarrierDockedIsReused) {
  PanelFixture f(0);
  ShowPanel(f.doc, 0, -1);
  HWND c = CarrierOf(0);
  CHECK(c != nullptr);
  CHECK(!Floating(c));
  CHECK(GetParent(c) == f.main);
  CHECK_EQ(Title(c), std::string("Tracker"));
  CHECK_EQ(f.doc.currentPanel, 0);
  CHECK(Panels().current_wnd == Panels().wnd[0]);
  // The panel fills the carrier's client origin.
  RECT pr{};
  GetWindowRect(Panels().wnd[0], &pr);
  POINT origin = {0, 0};
  ClientToScreen(c, &origin);
  CHECK_EQ(pr.left, origin.x);
  CHECK_EQ(pr.top, origin.y);
  HWND first = Panels().wnd[0];
  ShowPanel(f.doc, 2, -1);
  CHECK(!IsWindow(first));
  CHECK(Panels().wnd[0] == nullptr);
  CHECK(CarrierOf(2) == c);
  CHECK_EQ(Title(c), std::string("Coordinates"));
  CHECK_EQ(f.doc.currentPanel, 2);
  // No panel: the carrier goes.
  HideAllPanels(f.doc);
  CHECK(!IsWindow(c));
  CHECK_EQ(f.doc.currentPanel, -1);
  CHECK(Panels().current_wnd == nullptr);
  // A panel whose dialog has not come leaves no carrier but is current.
  ShowPanel(f.doc, 3, -1);
  CHECK_EQ(f.doc.currentPanel, 3);
  CHECK(FindWindowExA(f.main, nullptr, "Carrier", nullptr) == nullptr);
}

HOST_CASE(CarrierManyFloating) {
  PanelFixture f(FLOAT_MANY);
  TogglePanel(f.doc, 0);
  TogglePanel(f.doc, 2);
  HWND c0 = CarrierOf(0), c2 = CarrierOf(2);
  CHECK(Floating(c0) && Floating(c2) && c0 != c2);
  CHECK_EQ(f.doc.currentPanel, 2);
  // The carrier's client area is the panel's size.
  RECT pr{};
  GetWindowRect(Panels().wnd[2], &pr);
  CHECK_EQ(Client(c2).cx, pr.right - pr.left);
  CHECK_EQ(Client(c2).cy, pr.bottom - pr.top);
  // Closing the current panel's carrier makes the other one current.
  SendMessageA(c2, WM_CLOSE, 0, 0);
  CHECK(!IsWindow(c2));
  CHECK_EQ(f.doc.currentPanel, 0);
  CHECK(Panels().current_wnd == Panels().wnd[0]);
  CHECK_EQ(g_overlays[0], 1);
  // Toggling an open panel closes it.
  TogglePanel(f.doc, 0);
  CHECK(!IsWindow(c0));
  CHECK(Panels().wnd[0] == nullptr);
  // While playing, closing only asks playback to stop.
  TogglePanel(f.doc, 2);
  MenuStateOf(f.doc).play_state = 1;
  SendMessageA(CarrierOf(2), WM_CLOSE, 0, 0);
  CHECK(CarrierOf(2) != nullptr);
  CHECK_EQ(MenuStateOf(f.doc).play_state.load(), 2);
  MenuStateOf(f.doc).play_state = 0;
}

HOST_CASE(CarrierOneFloatingClosesToDocked) {
  PanelFixture f(1);
  bool asked = false;
  OnHostMessage = [&](UINT msg, WPARAM wparam, LPARAM, LRESULT& result) {
    if (msg != WM_COMMAND || LOWORD(wparam) != IDM_WINDOW_FLTNONE) return false;
    asked = true;
    SetFloatMode(f.doc, 0);  // what the main window does with the command
    result = 0;
    return true;
  };
  ShowPanel(f.doc, 0, -1);
  HWND c = CarrierOf(0);
  CHECK(Floating(c));
  CHECK_EQ(Title(c), std::string("Tracker"));
  // Showing another panel replaces the single floating carrier.
  ShowPanel(f.doc, 2, -1);
  CHECK(!IsWindow(c));
  c = CarrierOf(2);
  CHECK(Floating(c));
  SendMessageA(c, WM_CLOSE, 0, 0);
  Pump(100);
  CHECK(asked);
  CHECK_EQ(UiState(f.doc).float_panel, 0);
  CHECK_EQ(f.doc.currentPanel, 2);
  CHECK(CarrierOf(2) != nullptr && !Floating(CarrierOf(2)));
}

HOST_CASE(CarrierSecondaryPanel) {
  PanelFixture f(0);
  ShowPanel(f.doc, 0, 2);
  CHECK(Panels().wnd[2] == nullptr);  // "secondPan" off
  SetPrefInt(PREF_secondPan, 1);
  ShowPanel(f.doc, 0, 2);
  HWND c = CarrierOf(0);
  CHECK(CarrierOf(2) == c);
  RECT first{}, second{};
  GetWindowRect(Panels().wnd[0], &first);
  GetWindowRect(Panels().wnd[2], &second);
  CHECK_EQ(second.top, first.bottom);
  CHECK_EQ(second.left, first.left);
  // Floating: the carrier holds both.
  UiState(f.doc).float_panel = 1;
  ShowPanel(f.doc, 0, 2);
  c = CarrierOf(0);
  CHECK(Floating(c) && CarrierOf(2) == c);
  GetWindowRect(Panels().wnd[0], &first);
  GetWindowRect(Panels().wnd[2], &second);
  CHECK_EQ(Client(c).cy, (first.bottom - first.top) + (second.bottom - second.top));
  CHECK_EQ(Client(c).cx, std::max(first.right - first.left, second.right - second.left));
}

HOST_CASE(CarrierReopensWhereItClosed) {
  PanelFixture f(1);
  ShowPanel(f.doc, 0, -1);
  HWND c = CarrierOf(0);
  RECT r{};
  GetWindowRect(c, &r);
  CHECK_EQ(r.left, 100);
  CHECK_EQ(r.top, 100);
  SetWindowPos(c, nullptr, 310, 240, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  HideAllPanels(f.doc);
  CHECK(!IsWindow(c));
  ShowPanel(f.doc, 0, -1);
  GetWindowRect(CarrierOf(0), &r);
  CHECK_EQ(r.left, 310);
  CHECK_EQ(r.top, 240);
}

HOST_CASE(CarrierClickMakesItsPanelCurrent) {
  PanelFixture f(FLOAT_MANY);
  TogglePanel(f.doc, 0);
  HWND c0 = CarrierOf(0);
  SetWindowPos(c0, nullptr, 560, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  TogglePanel(f.doc, 2);
  HWND c2 = CarrierOf(2);
  SetWindowPos(c2, nullptr, 560, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetForegroundWindow(c2);
  Pump(100);
  CHECK_EQ(f.doc.currentPanel, 2);
  SetWindowTextA(c0, "Tracker*");
  const int32_t before = g_overlays[0];
  ClickAt(c0, 20, 20);
  Pump(100);
  CHECK_EQ(f.doc.currentPanel, 0);
  CHECK(Panels().current_wnd == Panels().wnd[0]);
  CHECK_EQ(g_overlays[0], before + 1);
}

namespace {

// Notes the calls that reach it; its first main-window layout installs NEXT
// in its place, as a form swapped in the middle of an operation.
struct NotingCarrier final : CarrierHooks {
  std::string calls;
  CarrierHooks* next = nullptr;
  void LayoutMainWindow(SceneDoc&) override {
    calls += 'L';
    if (next) SetCarrierHooks(std::exchange(next, nullptr));
  }
  void RebuildRoomBar(SceneDoc&) override { calls += 'B'; }
  void RedrawAll(SceneDoc&) override { calls += 'A'; }
  void RedrawViewArea(SceneDoc&) override { calls += 'V'; }
  void DropOverlay(SceneDoc&) override { calls += 'O'; }
};

}  // namespace

// Each operation reads the carriers' hooks once as it begins: a form installed
// during it takes the next operation, not the rest of this one.
HOST_CASE(CarrierOperationKeepsTheHooksItBeganWith) {
  struct Op {
    const char* name;
    int32_t mode;
    void (*run)(SceneDoc&);
    const char* calls;  // what the first form hears
  };
  const Op ops[] = {
      {"show docked", 0, [](SceneDoc& d) { ShowPanel(d, 0, -1); }, "OLVB"},
      {"toggle floating", FLOAT_MANY, [](SceneDoc& d) { TogglePanel(d, 0); }, "OLVBB"},
      {"float mode", 0,
       [](SceneDoc& d) {
         d.currentPanel = 0;
         SetFloatMode(d, 0);
       },
       "OLVBLV"},
      {"hide all", 0, [](SceneDoc& d) { HideAllPanels(d); }, "LBV"},
  };
  for (const Op& op : ops) {
    PanelFixture f(op.mode);
    NotingCarrier first, second;
    first.next = &second;
    CarrierHooks* saved = SetCarrierHooks(&first);
    op.run(f.doc);
    CHECK_EQ(first.calls, std::string(op.calls));
    CHECK_EQ(second.calls, std::string());
    HideAllPanels(f.doc);
    CHECK_EQ(second.calls, std::string("LBV"));
    SetCarrierHooks(saved);
  }
}

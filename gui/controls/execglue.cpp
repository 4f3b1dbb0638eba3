/*
 * Carries out the command executor's requests on real windows: hook methods look up handles in the
 * shared AppControlWindows record and repaint, message or query what they find there. Those
 * handles can be null or already destroyed, so they are tested before use. The hook classes keep
 * no state of their own, which lets the accessors hand out single global objects. Commands and
 * refreshes go out with SendMessageA, so they have been handled when the call returns.
 */
#include "controls/gui.h"

#include "controls/execglue.h"

#include <algorithm>
#include <string>

#include "commands/cmdids.h"
#include "commands/keymap.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/panels.h"
#include "commands/lockwarn.h"

ControlWindows AppControlWindows;

namespace {

Win32ControlHooks g_hooks;
Win32ControlKeyHooks g_keyHooks;
Win32ControlSolveHooks g_solveHooks;

// RDW_UPDATENOW paints before the call returns; extra adds RDW_ALLCHILDREN where the child windows
// must repaint too.
void Redraw(HWND hwnd, UINT extra) {
  if (hwnd && IsWindow(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | extra);
}

void Refresh(HWND hwnd) {
  if (hwnd && IsWindow(hwnd)) SendMessageA(hwnd, WM_REFRESH, 0, 0);
}

// Null when there is no bar, no such item or an item of another class; the class test must come
// before the cast to Butt.
Butt* PlayBarButton(int32_t id) {
  HWND bar = AppControlWindows.playBar;
  HWND b = bar ? GetDlgItem(bar, id) : nullptr;
  return b && IsClass(b, "Butt") ? ControlOf<Butt>(b) : nullptr;
}

void Beep() { MessageBeep(0xFFFFFFFF); }

}  // namespace

void AddRefreshWindow(HWND hwnd) {
  // Adding a again to {a, b} gives {b, a}: one entry, now refreshed last.
  RemoveRefreshWindow(hwnd);
  AppControlWindows.refreshList.push_back(hwnd);
}

void RemoveRefreshWindow(HWND hwnd) {
  auto& list = AppControlWindows.refreshList;
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

int64_t Win32ControlHooks::SendMenuCommand(SceneDoc&, int32_t id) {
  // A zero high word marks the id as a menu command. An answer of 0 can also mean that there is no
  // main window.
  return AppMainWnd ? SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0) : 0;
}

void Win32ControlHooks::RedrawTimeBar(SceneDoc&) { Redraw(AppControlWindows.timeBar, 0); }
void Win32ControlHooks::RedrawViewArea(SceneDoc&) { Redraw(AppControlWindows.viewArea, RDW_ALLCHILDREN); }
void Win32ControlHooks::RedrawErrorLine(SceneDoc&) { Redraw(AppControlWindows.errorLine, RDW_ALLCHILDREN); }

void Win32ControlHooks::RefreshPanels(SceneDoc&) {
  for (HWND panel : Panels().wnd) Refresh(panel);
}

void Win32ControlHooks::RefreshListWindows(SceneDoc&) {
  // A window may leave the list while it refreshes.
  const std::vector<HWND> list = AppControlWindows.refreshList;
  for (HWND hwnd : list) Refresh(hwnd);
}

void Win32ControlHooks::MinimizeMainWindow(SceneDoc&) {
  if (AppMainWnd) ShowWindow(AppMainWnd, SW_MINIMIZE);
}

// The sign bit of GetKeyState means down, as of the last message this thread took from its queue.
bool Win32ControlKeyHooks::ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }
bool Win32ControlKeyHooks::CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

int32_t Win32ControlPlayHooks::PlayBarButtonState(SceneDoc&, int32_t id) {
  const Butt* b = PlayBarButton(id);
  // Negative states are raised to 0, so -1 means only that the button was not found.
  return b ? std::max(b->state, 0) : -1;
}

void Win32ControlPlayHooks::SetPlayBarButtonState(SceneDoc&, int32_t id, int32_t state) {
  if (Butt* b = PlayBarButton(id)) b->SetState(state);
}

void Win32ControlViewHooks::FillFocusedView(SceneDoc& doc) {
  HWND focus = GetFocus();
  if (focus && IsClass(focus, "Viewport")) SendMessageA(focus, WM_COMMAND, IDM_VPT_ZOOM_FILL, 0);
  // Camera views zoom themselves through ZoomCamViews once they exist.
  (void)doc;
}

void Win32ControlViewHooks::FillLayoutViewports(SceneDoc&) {
  // Copied, so the loop stays valid if a handler changes the layout's list.
  const std::vector<HWND> views = AppControlWindows.layoutViews;
  for (HWND v : views)
    if (v && IsWindow(v) && IsClass(v, "Viewport")) SendMessageA(v, WM_COMMAND, IDM_VPT_ZOOM_FILL, 0);
}

void Win32ControlSolveHooks::AutoPlaceCoordSys(SceneDoc& doc, AutoPlaceWork&, int32_t object, bool shift) {
  std::string failure;
  if (RunAutoPlace(doc, object, shift, &failure)) return;
  // The message box is owned by the top-level window above the view area, which stays disabled
  // while the box is open.
  HWND owner = AppControlWindows.viewArea ? GetAncestor(AppControlWindows.viewArea, GA_ROOT) : nullptr;
  MessageBoxA(owner, failure.c_str(), "Zentrovue: Automatic coordinate-system assignment", MB_OK | MB_ICONERROR);
}

int32_t Win32ControlHooks::CountAssistantClients() { return 0; }

// Forwards to the three-argument form, so a subclass that overrides that one receives both kinds
// of call.
void Win32ControlHooks::NotifyUiEvent(int32_t id, int32_t kind) { NotifyUiEvent(id, nullptr, kind); }

void Win32ControlHooks::NotifyUiEvent(int32_t id, void* window, int32_t kind) {
  (void)id, (void)window, (void)kind;
}

ControlHooks& ProgramControlHooks() { return g_hooks; }
ControlKeyHooks& ProgramControlKeyHooks() { return g_keyHooks; }
ControlSolveHooks& PlacementControlSolveHooks() { return g_solveHooks; }

void InstallLockBeep() { SetLockBeep(Beep); }

int32_t KeyContextOf(HWND hwnd, WPARAM command) {
  char name[128] = "?";
  if (IsWindow(hwnd)) GetClassNameA(hwnd, name, sizeof name);
  const int32_t context = KeyContextOfClass(name);
  // LOWORD drops the notification code: 0x00010203 is recorded as 0x0203.
  RecordLastCommand(static_cast<int32_t>(LOWORD(command)), context);
  return context;
}

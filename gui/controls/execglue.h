// The dialog-command executor's Win32 side: the windows its refresh reaches,
// the main window's menu commands, the play bar's toggles, the fill commands
// and the modifier keys; and the locked warning's beep.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <vector>

#include "commands/ctlcmd.h"

// The keyboard context of the window that receives a WM_COMMAND; records the
// command for the keyboard-map editor.
int32_t KeyContextOf(HWND hwnd, WPARAM command);

// Panels, views and tool windows redraw their content on it.
constexpr UINT WM_REFRESH = 4013;

// The windows the executor reaches, kept by the main window as it makes them.
struct ControlWindows {
  HWND timeBar = nullptr;
  HWND viewArea = nullptr;
  HWND errorLine = nullptr;
  HWND playBar = nullptr;
  std::vector<HWND> refreshList;  // floating panels and tool windows
  std::vector<HWND> layoutViews;  // view windows of the current layout
};
extern ControlWindows AppControlWindows;

// Adds a window to the refresh list (a duplicate is removed first), or removes it.
void AddRefreshWindow(HWND hwnd);
void RemoveRefreshWindow(HWND hwnd);

// The executor's windows: the refresh, the main window, and the events for
// the remote-control listener's snoopers.
// The executor's windows; user-interface events go nowhere and no
// assistant is counted (the program's form, the listener's, says otherwise).
class Win32ControlHooks : public ControlHooks {
 public:
  int64_t SendMenuCommand(SceneDoc& doc, int32_t id) override;
  void RedrawTimeBar(SceneDoc& doc) override;
  void RedrawViewArea(SceneDoc& doc) override;
  void RedrawErrorLine(SceneDoc& doc) override;
  void RefreshPanels(SceneDoc& doc) override;
  void RefreshListWindows(SceneDoc& doc) override;
  void MinimizeMainWindow(SceneDoc& doc) override;
  int32_t CountAssistantClients() override;
  void NotifyUiEvent(int32_t id, int32_t kind) override;
  void NotifyUiEvent(int32_t id, void* window, int32_t kind) override;
};

// The modifier keys as the keyboard has them.
class Win32ControlKeyHooks final : public ControlKeyHooks {
 public:
  bool ShiftDown() override;
  bool CtrlDown() override;
};

// The play bar's toggles; the program's play-bar form holds it beside Play
// and the play buttons' looks.
class Win32ControlPlayHooks final : public ControlPlayHooks {
 public:
  int32_t PlayBarButtonState(SceneDoc& doc, int32_t id) override;
  void SetPlayBarButtonState(SceneDoc& doc, int32_t id, int32_t state) override;
};

// The fill commands to the viewports; the camera views' form holds it.
class Win32ControlViewHooks final : public ControlViewHooks {
 public:
  void FillFocusedView(SceneDoc& doc) override;
  void FillLayoutViewports(SceneDoc& doc) override;
};

// The solve's placement in the windows; the solve itself runs without a
// window (the program's form runs it in its dialog).
class Win32ControlSolveHooks final : public ControlSolveHooks {
 public:
  // The placement with its failures in a message box over the main window.
  void AutoPlaceCoordSys(SceneDoc& doc, AutoPlaceWork& work, int32_t object, bool shift) override;
};


// The executor's Win32 hooks (windows, keys, the solve's placement), and the locked warning's beep.
ControlHooks& ProgramControlHooks();
ControlKeyHooks& ProgramControlKeyHooks();
ControlSolveHooks& PlacementControlSolveHooks();
void InstallLockBeep();

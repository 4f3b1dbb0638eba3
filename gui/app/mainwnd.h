// The main window: its procedure, its panes and their layout, the refresh
// broadcast, the status line, auto-save, and the small services other
// windows call (movie compression settings, problem-library warning, cursor
// wrap).
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>
#include <vector>

#include "controls/control.h"
#include "controls/execglue.h"  // WM_REFRESH
#include "shell/winlayout.h"
#include "viewmodel/base/vucache.h"  // WM_SAVE_VIEW_STATE

class SceneDoc;

// Private messages of the main window.
constexpr UINT WM_PLAYBACK = 1160;
constexpr UINT WM_TAB_CHOSEN = 1934;
constexpr UINT WM_TAB_MENU = 1935;
constexpr UINT WM_LISTENER_VERB = 3858;     // lParam: a hand-over token of the connection
constexpr UINT WM_LISTENER_HANDOFF = 3859;  // lParam: a hand-over token of the connection
constexpr UINT WM_DROP_FOCUS = 3861;
constexpr UINT WM_ASSIST_STATE = 3862;
constexpr UINT WM_RUN_SOLVE = 3863;
constexpr UINT WM_WARNING = 3864;      // lParam: a hand-over token of the text
constexpr UINT WM_IMPORT_MESH = 3865;  // lParam: a hand-over token of the path
constexpr UINT WM_RUN_SCRIPT = 3866;   // lParam: a hand-over token of the path
// WM_SAVE_VIEW_STATE (3867): viewmodel/base/vucache.h; WM_REBUILD_MENUS (3872): controls/control.h.
constexpr UINT WM_LANGUAGE = 3870;
constexpr UINT WM_ASSERT = 3871;  // lParam: a hand-over token of the text
constexpr UINT WM_UPDATE_TITLE = 3873;

constexpr UINT_PTR TIMER_PREFETCH = 6;
constexpr UINT_PTR TIMER_AUTOSAVE = 8;

// Flags of RedrawAll.
constexpr int32_t REDRAW_NO_TIMEBAR = 1, REDRAW_NOT_PANEL = 2, REDRAW_NO_SELECTOR = 4;

// The main window's share of the document.
struct MainUi {
  HWND main_wnd = nullptr;
  HWND pane[PANE_COUNT] = {};
  HWND panel_wnds[16] = {};
  HMENU context_menus = nullptr;
  WindowLayoutFiles layout;
  LaySize playbar_natural{-1, -1};  // measured once per run at normal DPI
  DWORD error_status_tick = 0;  // when an error-log message took the status line
  bool error_status = false;
};
MainUi& AppUi();

// The procedure of the "Zentrovue" window class.
LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The refresh broadcast to the panes, panels and tool windows.
void RedrawAll(SceneDoc& doc, int32_t flags);

// The status line, unless an error-log message took it less than 3 s ago.
void SetStatusText(const char* text);
// An error-log message in the status line.
void ShowErrorStatus(const char* text);

// Panes and layout.
void CreateMainPanes(SceneDoc& doc);
// Places the panes; with measure, takes it as the client area, moves nothing
// and answers the view area's placement in it.
void LayoutMainWindow(SceneDoc& doc, RECT* measure);
void LoadWindowLayout(SceneDoc& doc);
HWND PaneWindow(const char* name);
LaySize PaneSize(SceneDoc& doc, int32_t pane);
void FitMainWindowToCamera(SceneDoc& doc, RECT* proposed);
void Relayout(SceneDoc& doc);
void RefitMainWindow(SceneDoc& doc);
// The window procedure of panes whose classes arrive with later parts.
LRESULT CALLBACK PanePlaceholderProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The auto-save check of the timer.
void AutoSaveTick(SceneDoc& doc);

// The movie compression dialog: 1 OK (settings rewritten), 2 Cancel, 0
// closed, -1 without owner or dialog.
int ShowWmfSettings(HWND owner, std::string& settings, const char* extension);
// The AVI compressor dialog over the settings text "C:%d K:%d Q:%d B:%d": the
// writer's compressors, key frames, quality and data rate; results as above.
int ShowAviSettings(HWND owner, std::string& settings);
// The writers' settings dialogs (AVI, EXR, JPEG) as the engine's writers show them.
class WriterSettingsHooks;
WriterSettingsHooks& ProgramWriterDialogs();
// Warns once per run (three times per build) about a library known to break
// OpenGL programs.
void WarnProblemDll(HWND owner);
// Wraps the cursor at the monitor's edges during a drag; see the engine's
// WrapPoint. point is a mouse message's lParam in the window's client area.
int WrapCursor(HWND window, int unused, LPARAM point, int* x_origin, int* y_origin);
// WrapCursor for a client point, the form the drags' wrap hook takes.
int32_t WrapClientCursor(HWND window, POINT client, int32_t* x_origin, int32_t* y_origin);
// The drags' cursor wrap: WrapClientCursor.
class CursorWrapHooks;
CursorWrapHooks& ProgramCursorWrap();

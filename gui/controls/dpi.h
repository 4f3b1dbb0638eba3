// High-DPI awareness: optional system functions looked up at run time.
#pragma once

#include "controls/gui.h"

using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SetDialogDpiChangeBehaviorFn = BOOL(WINAPI*)(HWND, int, int);
using GetDialogDpiChangeBehaviorFn = int(WINAPI*)(HWND);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Null until found; callers test them first.
extern SetProcessDpiAwarenessFn pSetProcessDpiAwareness;
extern GetDpiForMonitorFn pGetDpiForMonitor;
extern SetProcessDpiAwarenessContextFn pSetProcessDpiAwarenessContext;
extern AdjustWindowRectExForDpiFn pAdjustWindowRectExForDpi;
extern SetDialogDpiChangeBehaviorFn pSetDialogDpiChangeBehavior;
extern GetDialogDpiChangeBehaviorFn pGetDialogDpiChangeBehavior;
extern GetDpiForWindowFn pGetDpiForWindow;

// While set, dialog preparation sizes dialog children itself for high DPI.
extern int32_t SelfScaleDialogs;
extern int32_t SelfScaleNestedDialogs;

// Declares the process DPI-aware per monitor; 1 when a DPI query is available.
int InitDpiAwareness();
// 1 when the window (null: the desktop) gets the doubled layout.
int IsHighDpi(HWND hwnd);
// The effective DPI of the monitor that holds the point (80, 80), where the main
// window starts; 96 when unknown.
UINT StartMonitorDpi();

// WM_DPICHANGED (not in every header set).
constexpr UINT kWmDpiChanged = 0x02E0;
// A view's answer to WM_DPICHANGED: moved to the suggested rectangle (lparam)
// without activation or a z-order change, and redrawn.
void MoveToSuggestedRect(HWND hwnd, LPARAM lparam);

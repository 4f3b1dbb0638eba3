// The program's push button: text or icon faces, toggles, multi-state
// buttons, auto-repeat, press and right-click reports, and the flyout
// palette that lists all states of a button.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <vector>

#include "foundation/str.h"

class DibBitmap;
struct IconSheet;

// Notification codes (high word of the WM_COMMAND wParam).
constexpr int32_t BUTT_CLICK = 0, BUTT_RCLICK = 1, BUTT_PRESS = 2, BUTT_DBLCLICK = 170;

class Butt {
 public:
  struct Entry {
    int32_t icon = -1;  // an icon cell, or -1 for a text entry
    Str text;
  };

  HWND window = nullptr, parent = nullptr, flyout = nullptr, attached = nullptr;
  Str text;
  int32_t highDpi = 0;
  int32_t enabled = 1;
  int32_t pressed = 0;
  int32_t state = 0;  // -1: no state
  int32_t check = 0;  // > 0 checked, 0 unchecked, < 0 undetermined
  int32_t hasCheck = 0;  // a check was ever set (a plain push button has none)
  COLORREF checkedColor = 0;
  int32_t toggle = 0, autoRepeat = 0, large = 0, hasFlyout = 0, framed = 1, hover = 0;
  int32_t notifyPress = 0, pressConsumed = 0;
  std::vector<Entry> states;
  int32_t captureMode = 0;  // 0 none, 1 left, 2 right
  int32_t repeatRunning = 0;
  HIMAGELIST listNormal = nullptr, listDisabled = nullptr, listPressed = nullptr;
  DibBitmap *bmNormal = nullptr, *bmHover = nullptr, *bmPressed = nullptr, *bmDisabled = nullptr, *bmExtra = nullptr;
  int32_t cellWidth = 0, cellHeight = 0, iconIndex = 0;
  int32_t checkedCell = -1, hoverCell = -1, pressedCell = -1;
  // flyout
  int32_t highlight = 0, armed = 0, itemWidth = 0, itemHeight = 0, margin = 0, wheelRest = 0;

  void SetText(const char* t);
  void SetCheck(int32_t v);
  void SetState(int32_t index);
  void SetCheckEnable(int32_t check, int32_t enable);
  void ClearStates();
  void AddStateIcon(int32_t icon);
  void AddStateText(const char* text);
  void SetIcon(const IconSheet& sheet, int32_t icon);

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT FlyoutProc(HWND fly, UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  void Paint();
  void PaintFace(HDC dc, const RECT& rc);
  void PaintBitmapIcon(HDC dc, const RECT& rc);
  void PaintCaption(HDC dc, const RECT& rc);
  void Notify(int32_t code);
  void Advance();
  void Finish();
  void OpenFlyout();
  LRESULT RouteToFlyout(UINT msg, WPARAM wparam, LPARAM lparam);
  void ChooseState(int32_t index);
  void PaintFlyout(HWND fly);
  // The open flyout's keys and its release.
  void FlyoutKey(HWND fly, WPARAM wparam);
  void FlyoutRelease(HWND fly, LPARAM lparam);
  void CloseFlyout();
  int32_t EntryAt(int32_t y) const;
  int32_t IconCell() const;
  // The pointer's messages, an open flyout's first.
  LRESULT PointerMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void OnMouseMove(LPARAM lparam);
  void OnLeftDown();
  void OnLeftUp();
  void OnRightUp();
  void OnCaptureChanged();
  // A release without the pointer over the button: the capture ends unclicked.
  bool ReleasedOutside();
  // Tells the owner code and, when the button lives on, ends the press.
  void EndPress(int32_t code);
  LRESULT DialogCode(LPARAM lparam) const;
  void Click();
};

// Class procedures of "Butt" and "Flyout".
LRESULT CALLBACK ButtWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK FlyoutWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// A shaded face: the middle colour at the split fraction, growing to the top
// and bottom colours at the edges; one solid colour while the preference
// "btn_gradient" is off.
void PaintButtonFace(HDC dc, const RECT& rect, COLORREF top, COLORREF middle, COLORREF bottom, double split);

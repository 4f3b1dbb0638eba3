// The numeric spinner: steps on its sides, scrubs by dragging, takes typed
// expressions in an in-place edit box, resets on a right click, and tells
// its parent of every change with flags that group a drag into one change.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "uikit/spinval.h"

constexpr UINT WM_SPINNER_NOTIFY = 1906;
constexpr UINT WM_SPINNER_EDIT = 1907;
constexpr UINT WM_SPINNER_ENTRY = 1908;
constexpr UINT WM_SPINNER_RCLICK = 1909;
constexpr LRESULT SPINNER_HANDLED = 0xBEEF;

// Cursor wrap during drags: may move the cursor to the opposite monitor edge
// and shift the drag origin; answers which coordinates moved (1 x, 2 y). The
// base class is the headless form: no wrap.
class CursorWrapHooks {
 public:
  virtual ~CursorWrapHooks() = default;
  virtual int32_t Wrap(HWND hwnd, POINT clientPoint, int32_t* originX, int32_t* originY) {
    return (void)hwnd, (void)clientPoint, (void)originX, (void)originY, 0;
  }
};
// Installs hooks (null: the headless form); answers the previous ones.
CursorWrapHooks* SetCursorWrapHooks(CursorWrapHooks* hooks);
CursorWrapHooks& CurrentCursorWrapHooks();
// The monitor size WrapCursor measured last (0 until then).
extern int32_t WrapMonitorWidth, WrapMonitorHeight;

class Spinner {
 public:
  HWND window = nullptr, parent = nullptr;
  // The drag's cursor wrap, bound when the spinner is made.
  CursorWrapHooks& cursorWrap = CurrentCursorWrapHooks();
  int32_t highDpi = 0;
  int32_t enabled = 1;
  SpinnerModel m;
  int32_t textWidth = 0;
  bool cursorHidden = false;

  void Setup(int32_t kind, double minimum, double value, double maximum, double step);
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void Paint();
  void OpenEditBox();
  // Takes the value as if the user had typed it ("%.12lg") and tells the
  // parent as typing does.
  void EnterValue(double v);

 private:
  void EnterText(const std::string& text);
  void Notify(int32_t flags);
  void StoreAndPaint(double v);
  void ShowCursorAgain();
  void EndPress(bool cancel);
  // The pointer's messages.
  void OnLeftDown(LPARAM lparam);
  void OnDrag(LPARAM lparam);
  void OnLeftUp();
  void OnRightDown();
  void Entry(WPARAM wparam, LPARAM lparam);
  bool Narrow() const;
};

LRESULT CALLBACK SpinnerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Sets the decimals of the spinner window (see SpinnerModel::SetDecimals).
void SpinnerSetDecimals(HWND spinner, int32_t n);
// Spinner::Setup on a spinner window.
void SpinnerSetup(HWND spinner, int32_t kind, double minimum, double value, double maximum, double step);
// Stores a value into a spinner window as its owner loads it (no notification).
void SpinnerStore(HWND spinner, double v);

// Text controls: "REdit", an edit field that tells its parent only of real
// changes; "Textr", a wrapping UTF-8 label; "Groupr", a group box.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "foundation/str.h"

constexpr UINT WM_REDIT_CHANGED = 1471;    // to the parent: wParam id, lParam the REdit
constexpr UINT WM_REDIT_COMMIT = 1472;     // Enter in the inner edit
constexpr UINT WM_REDIT_FOCUSTO = 1844;    // Tab: lParam the window to focus
constexpr UINT WM_REDIT_SETNOTIFY = 3860;  // lParam text: set, commit and notify

class REdit {
 public:
  HWND window = nullptr, edit = nullptr, parent = nullptr;
  Str committed;
  int32_t pending = 0;        // Enter commits even an unchanged text
  int32_t commitOnLeave = 0;  // typing does not commit; Enter and leaving do
  WNDPROC editProc = nullptr;

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT ChildMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // Message handlers: the window's end, the edit child's notifications,
  // a commit (Return) and the focus handed on (Tab).
  void OnDestroy();
  LRESULT OnEditCommand(UINT code);
  void OnCommit();
  void FocusTo(HWND to);
  // Replaces the text as if typed and committed, tells the parent, redraws.
  void SetTextNotify(const char* text);

 private:
  void ReadChild(Str& out) const;
  void Commit(const Str& text);
  void PutChild(const char* text);
};

LRESULT CALLBACK REditWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK TextrWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK GrouprWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

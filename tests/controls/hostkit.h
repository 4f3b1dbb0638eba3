// The GUI test host's own small harness (Debian's native GoogleTest cannot
// enter a Winelib link): cases registered by HOST_CASE, checks that record
// failures and go on, a parent window that records notifications, and real
// mouse and keyboard input through SendInput.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// ---- cases and checks
using HostCaseFn = void (*)();
struct HostCaseReg {
  HostCaseReg(const char* name, HostCaseFn fn, bool shot);
};
#define HOST_CASE(name)                                                  \
  static void name();                                                    \
  static const HostCaseReg name##_reg(#name, name, false);               \
  static void name()
// A screenshot case: it shows windows, writes what the screen must show and
// waits for the test script to compare (see ShotPhase).
#define SHOT_CASE(name)                                                  \
  static void name();                                                    \
  static const HostCaseReg name##_reg(#name, name, true);                \
  static void name()

void HostFail(const char* file, int line, const std::string& what);
#define CHECK(cond)                                                           \
  do {                                                                        \
    if (!(cond)) HostFail(__FILE__, __LINE__, "CHECK(" #cond ")");          \
  } while (0)
#define CHECK_EQ(a, b)                                                        \
  do {                                                                        \
    const auto va_ = (a);                                                     \
    const auto vb_ = (b);                                                     \
    if (!(va_ == vb_)) {                                                      \
      std::ostringstream os_;                                                 \
      os_ << "CHECK_EQ(" #a ", " #b "): " << va_ << " vs " << vb_;           \
      HostFail(__FILE__, __LINE__, os_.str());                                \
    }                                                                         \
  } while (0)

// The high-DPI flag the host runs with (its -dpi option).
extern int32_t HostDpi;
inline int32_t Px(int32_t v) { return v << HostDpi; }

// ---- the parent window
struct Note {
  UINT msg;      // WM_COMMAND or WM_REDIT_CHANGED
  int32_t id;
  int32_t code;  // the WM_COMMAND code (0 for WM_REDIT_CHANGED)
  bool operator==(const Note& o) const { return msg == o.msg && id == o.id && code == o.code; }
};
std::ostream& operator<<(std::ostream& os, const Note& n);
std::ostream& operator<<(std::ostream& os, const std::vector<Note>& v);

// A fresh top-level parent at (x, y) of the screen with that client size;
// destroyed with its children at the end of the case.
HWND HostWindow(int32_t x, int32_t y, int32_t w, int32_t h);
// Notifications received since the last Take.
std::vector<Note> TakeNotes();
// Called for every notification before it is recorded (null: none).
extern std::function<void(const Note&, HWND from)> OnNote;

// Sees every message of the parent first; true: answered with the result.
extern std::function<bool(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result)> OnHostMessage;

// A child control of the class, at (x, y) of the parent with that size.
HWND Child(HWND parent, const char* cls, const char* text, int32_t id, DWORD style, int32_t x, int32_t y, int32_t w,
           int32_t h);

// ---- messages and input
// Runs the message loop for that long.
void Pump(int32_t ms);
// Screen point of a client point of a window.
POINT ScreenOf(HWND hwnd, int32_t x, int32_t y);
// Real input: moves the cursor, presses and releases buttons, turns the wheel,
// types keys; each is followed by a short pump.
void MouseTo(POINT p);
void MouseTo(HWND hwnd, int32_t x, int32_t y);
// When the last move to a new point reached the windows (GetTickCount): MouseTo
// returns later, after its own pumps and any warps again.
DWORD LastMoveArrival();
void LeftDown();
void LeftUp();
// The next LeftDown may follow the last one at once (a double click).
void DoubleClickNext();
void RightDown();
void RightUp();
void MiddleDown();
void MiddleUp();
void ClickAt(HWND hwnd, int32_t x, int32_t y);
void Wheel(int32_t delta);
void KeyTap(WORD vk, bool shift = false);
void TypeText(const wchar_t* text);

// ---- screenshots
// Expected screen pixels of one phase: written, then the script compares
// the screen with them while the host waits.
class ShotPhase {
 public:
  explicit ShotPhase(const char* name) : name_(name) {}
  void Pixel(int32_t x, int32_t y, COLORREF c, int32_t tol, const char* what);
  // Shows the screen to the script and waits until it has compared it.
  void Show();

 private:
  std::string name_;
  std::ostringstream lines_;
};

// ---- modal dialogs
// The next modal dialog of this thread is handed to f once it stands;
// gDriven counts those handed over.
void WhenDialog(std::function<void(HWND)> f);
extern int32_t gDriven;

// What every control of the program shares: the object in the window's
// user-data slot, repainting at once, the mouse-focus rule, the text
// messages, and a guard that keeps exceptions inside window procedures.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#include "foundation/crash.h"
#include "foundation/errlog.h"
#include "foundation/str.h"

// A mouse-wheel turn forwarded by the main window to the window under the cursor.
constexpr UINT WM_FWD_MOUSEWHEEL = 3840;
// Set your menu's check marks before it opens; answers the menu.
constexpr UINT WM_REBUILD_MENUS = 3872;

// The main window (owner of the clipboard), null before it stands.
extern HWND AppMainWnd;

// The object of the window, or of its dialog item `id` unless id is -1.
void* GetControlObject(HWND hwnd, int id);
template <class T>
T* ControlOf(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}
inline void SetControlObject(HWND hwnd, void* obj) {
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(obj));
}

// A failure inside a view window's message, logged with the view's name.
void LogViewFailure(const char* name, UINT msg, const char* what);

// A view window of its own over param, owned by the main window, with its
// small icon; null when not made. The second form places it at the view
// cache's stored place of vucId, else at the default place, width x height.
HWND OpenViewWindowAt(const char* cls, const char* title, DWORD style, int x, int y, int w, int h, int32_t icon,
                      void* param);
HWND OpenViewWindow(const char* cls, const char* title, DWORD style, int32_t vucId, int width, int height,
                    int32_t icon, void* param);
// The style of a floating view: an owned pop-up with a caption (under Wine's desktop an owned
// overlapped window missed middle-button drags once the main window had come to the front).
constexpr DWORD kFloatingViewStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
// With one floating view at a time (the preference), opening a view again closes the first
// open one of windows (captioned only: only those with a caption); true when one was closed.
bool CloseOnlyView(std::vector<HWND> windows, bool captionedOnly);

// A view object's messages: make builds it on WM_CREATE from the create
// parameter (null fails the creation) and its WndProc takes that message and
// the rest; after its WndProc has had WM_DESTROY it is deleted.
template <class View, class Make>
LRESULT ViewObjectMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, Make make) {
  if (msg == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    View* view = make(cs ? cs->lpCreateParams : nullptr);
    if (!view) return -1;
    SetControlObject(hwnd, view);
    return view->WndProc(msg, wparam, lparam);
  }
  View* view = ControlOf<View>(hwnd);
  if (!view) return DefWindowProcA(hwnd, msg, wparam, lparam);
  if (msg != WM_DESTROY) return view->WndProc(msg, wparam, lparam);
  view->WndProc(msg, wparam, lparam);
  SetControlObject(hwnd, nullptr);
  delete view;
  return 0;
}

// The window procedure of a view object: make builds it on WM_CREATE from the
// create parameter (null fails the creation) and Create starts it; WndProc
// takes its messages; on WM_DESTROY, Destroy ends it and it is deleted. A
// failure is logged and the mouse let go.
template <class View>
LRESULT ViewWindowProc(const char* name, View* (*make)(HWND, void*), HWND hwnd, UINT msg, WPARAM wparam,
                       LPARAM lparam) {
  try {
    if (msg == WM_CREATE) {
      View* view = make(hwnd, reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
      if (!view) return -1;
      SetControlObject(hwnd, view);
      view->Create();
      return 0;
    }
    View* view = ControlOf<View>(hwnd);
    if (!view) return DefWindowProcA(hwnd, msg, wparam, lparam);
    if (msg == WM_DESTROY) {
      view->Destroy();
      SetControlObject(hwnd, nullptr);
      delete view;
      return 0;
    }
    return view->WndProc(msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogViewFailure(name, msg, e.what());
  } catch (...) {
    LogViewFailure(name, msg, "an unknown failure");
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  return 0;
}

// Repaints the whole window now.
void RedrawNow(HWND hwnd);

// Presses and forwarded wheels take the keyboard focus; a move takes it
// unless an edit field has it.
void GrabFocusOnMouse(HWND hwnd, UINT msg);

// WM_GETTEXT of a stored text: copies at most size - 1 bytes and a zero;
// answers the number of bytes copied.
LRESULT CopyTextOut(const Str& text, WPARAM size, LPARAM buffer);
// The window text of a creation (empty for a resource ordinal).
const char* CreationText(LPARAM createStruct);
// The text of a WM_SETTEXT (null counts as empty).
inline const char* SetTextArg(LPARAM lparam) {
  return lparam ? reinterpret_cast<const char*>(lparam) : "";
}

// Class name test without regard to case.
bool IsClass(HWND hwnd, const char* name);

// Runs a message handler; an exception must not leave a window procedure. Running out of
// memory ends the program, or with outOfMemoryLogged is logged and the message answered 0.
template <class F>
LRESULT GuardedCall(const char* where, F&& f, bool outOfMemoryLogged = false) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    if (outOfMemoryLogged)
      LogTimestamped("Out of memory while handling a message.");
    else
      ImminentCrash("Out of memory while handling a message.");
  } catch (const std::exception& e) {
    Str text;
    text.Format("%s: %s", where, e.what());
    ImminentCrash(text.Text());
  } catch (...) {
    ImminentCrash(where);
  }
  return 0;
}

// A text control's object for the window being made: its window, parent and the creation text.
template <class T>
T* NewTextControl(HWND hwnd, LPARAM createStruct) {
  auto* t = new T;
  t->window = hwnd;
  t->parent = GetParent(hwnd);
  t->text.Assign(CreationText(createStruct));
  return t;
}

// What a control class answers to the WM_CREATE that made its object.
enum class OnCreate { Object, Zero, Default };

// The window procedure of a control class over its object: made by make on
// WM_CREATE (the default procedure takes what comes before), then every
// message to its HandleMessage. A failure is the kind's.
template <class T, class Make>
LRESULT ControlClassMessage(const char* kind, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, OnCreate created,
                            Make make) {
  return GuardedCall(kind, [&]() -> LRESULT {
    T* t = ControlOf<T>(hwnd);
    if (!t) {
      if (msg != WM_CREATE) return DefWindowProcA(hwnd, msg, wparam, lparam);
      t = make();
      SetControlObject(hwnd, t);
      if (created == OnCreate::Zero) return 0;
      if (created == OnCreate::Default) return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    return t->HandleMessage(msg, wparam, lparam);
  });
}

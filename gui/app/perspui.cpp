/*
 * Answers the perspective views' hook interfaces with Win32 calls: mouse capture, cursors, menus,
 * message boxes, timers and redraws. Each interface has one static object, which the Program
 * functions at the end hand out by reference. A view is tied to its window by its hwnd, and most
 * calls do nothing for a view without one. Only the pointer object keeps state between calls,
 * namely the cursor to put back. Handle drags take another path, through a set of callbacks that
 * is installed and uninstalled as a whole.
 */
#include "app/perspui.h"

#include "app/prevdlg.h"

#include "controls/gui.h"

#include "app/mainwnd.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "scene/doc.h"
#include "commands/menucmd.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "features/harvest.h"
#include "geoh/jeosolve.h"
#include "scripting/scriptrun.h"
#include "viewmodel/panels/spinal.h"
#include "tools/notesdlg.h"
#include "viewmodel/persp/persbar.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/persdrag.h"
#include "viewmodel/persp/persframe.h"
#include "viewmodel/base/thing.h"
#include "views/camvu.h"
#include "views/perspect.h"
#include "viewports/glfont.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

HWND W(Perspect& v) { return static_cast<HWND>(v.hwnd); }
// The window record of a view that has one.
PerspectWindow* Win(Perspect& v) { return v.hwnd ? dynamic_cast<PerspectWindow*>(&v) : nullptr; }

// A note's text measured with the view's font, else through GDI.
void MeasureNote(void* ctx, const char* text, double& w, double& h) {
  // ctx is what PickNote below was handed, the result of Win, and may therefore be null.
  auto* v = static_cast<PerspectWindow*>(ctx);
  if (v && v->glFont && v->glFont->Loaded()) {
    const FontBox b = v->glFont->Measure(text);
    w = b.right - b.left;
    h = b.bottom - b.top;
    return;
  }
  // A null window gives the screen's device context. No font is selected into it, so the text is
  // measured with the one it already has.
  HDC dc = GetDC(v ? v->Wnd() : nullptr);
  SIZE sz{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &sz);
  ReleaseDC(v ? v->Wnd() : nullptr, dc);
  w = sz.cx, h = sz.cy;
}

class Win32PerspPointerHooks final : public PerspPointerHooks {
 public:
  void Capture(Perspect& v) override {
    if (W(v)) SetCapture(W(v));
  }
  void Release(Perspect& v) override {
    // Only this view's own capture is released; one that another window has taken meanwhile is
    // left alone.
    if (W(v) && GetCapture() == W(v)) ReleaseCapture();
  }
  void SetCursor(Perspect& v, int32_t id) override {
    HCURSOR c = GetCursorById(id, W(v) && IsHighDpi(W(v)) ? 1 : 0);
    HCURSOR before = ::SetCursor(c);
    // Only the first cursor is kept. If an arrow is replaced by a hand and then by a cross, the
    // arrow is still the one saved, and RestoreCursor brings it back and clears the field for the
    // next round.
    if (!saved_) saved_ = before;
  }
  void RestoreCursor(Perspect&) override {
    if (saved_) ::SetCursor(saved_);
    saved_ = nullptr;
  }
  // Windows counts these calls, so each hide needs one matching show or the cursor stays hidden.
  void ShowCursor(bool show) override { ::ShowCursor(show ? TRUE : FALSE); }
  void CursorTo(Perspect& v, int32_t x, int32_t y) override {
    POINT p{x, y};
    // Without a window, x and y are taken as screen coordinates as they are.
    if (W(v)) ClientToScreen(W(v), &p);
    SetCursorPos(p.x, p.y);
  }
  void WrapCursor(Perspect& v, int32_t x, int32_t y, int32_t* ax, int32_t* ay) override {
    // The offsets go in and come back through local ints. The position is packed into two 16-bit
    // halves as in a mouse message, so a y of -5 is carried as 65531.
    int xo = *ax, yo = *ay;
    ::WrapCursor(W(v), 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), &xo, &yo);
    *ax = xo, *ay = yo;
  }
  // The top bit of the 16-bit answer means that the key is down now, which makes the value
  // negative; the low bit is ignored.
  bool KeyDown(int32_t vk) override { return GetAsyncKeyState(vk) < 0; }
  void Beep() override { MessageBeep(MB_OK); }

 private:
  HCURSOR saved_ = nullptr;
};

Win32PerspPointerHooks g_pointerHooks;

class Win32PerspNavHooks final : public PerspNavHooks {
 public:
  int32_t AskMayaNav() override {
    const int r = MessageBoxA(AppMainWnd,
                              "Enable Maya-style alt/opt-Left/Middle/Right 3D navigation also? Normally, alt/opt and "
                              "control combinations select the orbit/pan/truck mode. You can change this via the "
                              "preferences.",
                              "Zentrovue Perspective View", MB_YESNOCANCEL);
    // Cancel, or a box that could not be shown, gives -1, kept apart from a plain No.
    return r == IDYES ? 1 : r == IDNO ? 0 : -1;
  }
  void RedrawView(Perspect& v) override {
    if (W(v)) RedrawWindow(W(v), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
  }
  void RedrawAll(SceneDoc& doc) override { ::RedrawAll(doc, 0); }
  void OpenMenu(Perspect& v, int32_t x, int32_t y) override {
    HWND w = W(v);
    if (!w) return;
    // The window builds the menu and returns its handle as the message result; the menu is not
    // destroyed here.
    HMENU m = reinterpret_cast<HMENU>(SendMessageA(w, WM_REBUILD_MENUS, 0, 0));
    if (!m) return;
    POINT p{x, y};
    // TrackPopupMenu wants screen coordinates. The chosen item reaches the view's window as
    // WM_COMMAND.
    ClientToScreen(w, &p);
    TrackPopupMenu(m, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, w, nullptr);
  }
  void SetStatusText(const char* text) override { ::SetStatusText(text); }
  // The wheel's step while GeoH tracking runs in the view's direction.
  void GeoHTrackAll(SceneDoc& doc, int32_t frame, bool backwards) override {
    // Playback stops only on a result above zero; zero and negative results let it run on.
    if (::GeoHTrackAll(doc, frame, backwards ? 1 : 0) > 0) StopPlayback(doc);
  }
  bool TimeBarClient(SceneDoc&, int32_t& left, int32_t& right) override {
    HWND bar = AppControlWindows.timeBar;
    RECT r{};
    // On false, left and right are untouched. IsWindow catches a handle whose window has been
    // destroyed.
    if (!bar || !IsWindow(bar) || !GetClientRect(bar, &r)) return false;
    left = r.left, right = r.right;
    return true;
  }
  void UpdateToolbarStates(Perspect& v) override {
    if (PerspectWindow* w = Win(v)) w->UpdateToolbarStates();
  }
  void ClickSelect(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override {
    const int32_t point[2] = {x, y};
    // The picked item is owned here and freed before the redraw, so PerspClickSelect must not keep
    // the pointer.
    std::unique_ptr<Thing> item(v.PickThing(v.ViewFrame(), point, nullptr, 0));
    PerspClickSelect(v, item.get(), x, y, keys, alt);
    item.reset();
    if (v.doc) ::RedrawAll(*v.doc, 0);
  }
};

Win32PerspNavHooks g_hooks;

class Win32PerspNoteHooks final : public PerspNoteHooks {
 public:
  int32_t PickNote(Perspect& v, int32_t frame, int32_t x, int32_t y) override {
    // MeasureNote gets the view's window record back as its context, which lets it use the view's
    // own font.
    return v.PickNote(frame, x, y, MeasureNote, Win(v));
  }
  void ShowNote(SceneDoc& doc, int32_t row) override { ShowNoteSettings(doc, row); }
  // As in the camera view: a double click on a note opens the notes editor on it.
  void OpenNoteSettings(SceneDoc& doc, int32_t row) override { ::OpenNoteSettings(doc, AppMainWnd, row); }
};

Win32PerspNoteHooks g_noteHooks;

class Win32PerspCmdHooks final : public PerspCmdHooks {
 public:
  void MakeCurrent(Perspect& v) override {
    if (PerspectWindow* w = Win(v))
      if (w->glContext) w->surface.Begin();
  }
  void MainCommand(SceneDoc&, int32_t id) override {
    // Sent, not posted: the main window has handled the command when this returns.
    if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
  }
  int32_t RunScript(SceneDoc& doc, const char* title) override { return ::PostRunScript(doc, title); }
  void AddManyTrackers(Perspect& v, int32_t object, int32_t frame) override {
    if (v.doc) ::AddManyTrackers(*v.doc, object, frame, UiState(*v.doc).lastLasso, AppMainWnd);
  }
  bool ToolbarCommand(Perspect& v, int32_t id) override {
    PerspectWindow* w = Win(v);
    // A view without a window record reports the command as not handled.
    return w && w->ToolbarCommand(id);
  }
  int32_t AskModeToggle() override {
    const int r = MessageBoxA(AppMainWnd,
                              "You've clicked on a perspective mode that is already on. If you select a perspective "
                              "mode that is already selected, toggle it back off and go to navigation mode (YES), or "
                              "stay in the selected mode (NO). You can change this in the Preferences later.",
                              kPerspViewCaption, MB_YESNO | MB_ICONQUESTION);
    // 1 goes back to navigation mode, 0 stays in the mode.
    return r == IDYES ? 1 : 0;
  }
  bool PreviewMovie(Perspect& v) override { return RunPreviewMovieDialog(v); }
  void Unavailable(Perspect&, const char* what) override {
    const std::string text = std::string(what) + " is not available in this version.";
    MessageBoxA(AppMainWnd, text.c_str(), kPerspViewCaption, MB_OK | MB_ICONINFORMATION);
  }
  void StartTimer(Perspect& v, int32_t id, int32_t ms) override {
    // Ticks arrive as WM_TIMER at the view's window; starting an id that is already running
    // replaces its timer.
    if (W(v)) SetTimer(W(v), static_cast<UINT_PTR>(id), static_cast<UINT>(ms), nullptr);
  }
  void StopTimer(Perspect& v, int32_t id) override {
    if (W(v)) KillTimer(W(v), static_cast<UINT_PTR>(id));
  }
  void RefreshBrushLabels(Perspect& v) override {
    if (PerspectWindow* w = Win(v)) w->UpdateToolbarTexts();
  }
};

class Win32PerspClickHooks final : public PerspClickHooks {
 public:
  void FlashViews(SceneDoc& doc) override { ::FlashViews(doc); }
  void Beep() override { MessageBeep(MB_OK); }
  void InsertFlexPoint(Perspect& v, int32_t flex, int32_t x, int32_t y, int32_t frame) override {
    v.InsertFlexPoint(flex, x, y, frame);
  }
};

Win32PerspCmdHooks g_cmdHooks;
Win32PerspClickHooks g_clickHooks;

// "Frame On Selected" through the engine's framing, with a real wait between steps.
class Win32PerspFrameHooks final : public PerspFrameHooks {
 public:
  bool FrameTargetFree(Perspect& v, Transform& target) override { return PerspFrameTargetFree(v, target); }
  bool FrameTargetLocked(Perspect& v, double& zoom, Point& pan) override {
    return PerspFrameTargetLocked(v, zoom, pan);
  }
  // The calling thread handles no messages during the wait.
  void Pause(int32_t ms) override { Sleep(static_cast<DWORD>(ms)); }
};
Win32PerspFrameHooks g_frameHooks;

}  // namespace

PerspNavHooks& ProgramPerspNavHooks() { return g_hooks; }
PerspPointerHooks& ProgramPerspPointerHooks() { return g_pointerHooks; }
PerspNoteHooks& ProgramPerspNoteHooks() { return g_noteHooks; }
PerspCmdHooks& ProgramPerspCmdHooks() { return g_cmdHooks; }
PerspClickHooks& ProgramPerspClickHooks() { return g_clickHooks; }
PerspFrameHooks& ProgramPerspFrameHooks() { return g_frameHooks; }

// Fills one complete set of drag callbacks and hands it over in a single call, the plain handle
// step together with the four spinal stages: begin, drag, release and abort.
void InstallPerspectNavUi() {
  // Handle drags of the current object also drive spinal editing while it
  // is on (its begin refuses other items and the Off mode).
  PerspHandleDrag d;
  d.drag = PerspHandleDragStep;
  d.spinalBegin = [](SceneDoc& doc, int32_t kind) { SpinalBegin(doc, kind); };
  d.spinalDrag = [](SceneDoc& doc) { SpinalDrag(doc); };
  d.spinalRelease = [](SceneDoc& doc) { SpinalRelease(doc); };
  d.spinalAbort = [](SceneDoc& doc) { SpinalAbort(doc); };
  SetPerspHandleDrag(d);
}
// A default-built set replaces the installed one.
void UninstallPerspectNavUi() { SetPerspHandleDrag(PerspHandleDrag()); }

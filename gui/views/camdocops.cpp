// The document's operations over every camera view (listing, zooming,
// panning to follow, blinking the flash list), the checkline-type command's
// question, and the hooks through which the executor and the menus reach
// them.
#include "views/camvu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "controls/testdoors.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camcmds.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/viewhooks.h"

namespace {

// With the test doors open, the screen's pixels of flash phase 1 go to the
// file $ZENTROVUE_FLASH_SHOT (a 24-bit bottom-up BMP), so a test sees the
// 250 ms of the phase without racing it.
void CaptureFlashPhase() {
  const char* path = std::getenv("ZENTROVUE_FLASH_SHOT");
  // Unless the doors are open and the variable is set and not empty, the function leaves here,
  // before any GDI object exists that would need freeing.
  if (!TestDoorsOpen() || !path || !*path) return;
  const RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A positive height makes the section bottom-up, the row order the file wants, so the pixels can
  // be written out without turning them over.
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may batch the blit, and the pixels are read straight from memory below, so the batch has
    // to be carried out first.
    GdiFlush();
    // Each bitmap row is padded to a multiple of four bytes: at w = 5, 15 bytes of colour become
    // (15 + 3) & ~3 = 16.
    const DWORD rowBytes = static_cast<DWORD>((w * 3 + 3) & ~3);
    const DWORD size = rowBytes * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    // A 24-bit bitmap has no colour table here, so the pixels start right behind the two headers.
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + size;
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD done = 0;
      WriteFile(f, &fh, sizeof fh, &done, nullptr);
      WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &done, nullptr);
      WriteFile(f, bits, size, &done, nullptr);
      CloseHandle(f);
    }
    // The bitmap must leave the device context before DeleteObject, which fails on a bitmap that
    // is still selected.
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// Stores the phase before asking for the redraw, so the views can draw by it, then holds the
// calling thread for ms milliseconds.
void FlashPhase(SceneDoc& doc, int32_t phase, DWORD ms) {
  UiState(doc).flash_phase = phase;
  // The end is drawn too: the rings go, whoever asked for the flash.
  CurrentViewHooks().RedrawAll(doc, 0);
  if (TestDoorsOpen()) {
    std::fprintf(stderr, "camview: flash phase %d\n", phase);
    std::fflush(stderr);
  }
  // The capture sits between the redraw and the sleep, while phase 1 is the state on show.
  if (phase == 1) CaptureFlashPhase();
  if (ms) Sleep(ms);
}

// The executor's camera-view hooks; the viewports' fill is the Win32 form's.
class CamViewControlHooks final : public ControlViewHooks {
 public:
  // Only a reference is kept, so the viewports object has to outlive this one.
  explicit CamViewControlHooks(Win32ControlViewHooks& viewports) : viewports_(viewports) {}
  // The leading :: is needed: without it the name would find this member again and call itself
  // without end.
  void PanCamViewsToFollow(SceneDoc& doc) override { ::PanCamViewsToFollow(doc); }
  void ZoomCamViews(SceneDoc& doc, int32_t mode) override { ::ZoomCamViews(doc, mode); }
  void FillFocusedView(SceneDoc& doc) override {
    HWND focus = GetFocus();
    CamView* v = nullptr;
    // The fill goes to the focused camera view only if that view shows this same document;
    // otherwise the viewports take it.
    if (focus && IsCamViewWindow(focus, &v) && v && v->doc == &doc)
      v->Zoom(1);
    else
      viewports_.FillFocusedView(doc);
  }
  void FillLayoutViewports(SceneDoc& doc) override { viewports_.FillLayoutViewports(doc); }

 private:
  Win32ControlViewHooks& viewports_;
};

// "Flash selected": the active object's selected trackers blink.
void FlashSelected(SceneDoc& doc, int32_t) {
  TrkAxs& axs = Trk(doc);
  // The list is emptied first, so it holds just the present selection; with nothing selected the
  // phases still run on an empty list.
  UiState(doc).flash_list.clear();
  for (int32_t i = 0; i < axs.NSelected(); ++i) UiState(doc).flash_list.push_back(axs.NthSelected(i));
  FlashViews(doc);
  CurrentViewHooks().RedrawAll(doc, 0);
}

}  // namespace

// Refills out with the document's docked views in the window order of the view area, then its
// floating ones, and returns how many there are.
int32_t ListCamViews(SceneDoc& doc, std::vector<CamView*>& out) {
  out.clear();
  out.reserve(8);
  // Without a known view area, the parent of the first docked view of this document stands in for
  // it; if there is none, only floating views are listed.
  HWND area = AppControlWindows.viewArea;
  if (!area)
    for (CamView* v : OpenCamViews())
      if (v->doc == &doc && !v->floating && IsWindow(v->hwnd)) {
        area = GetParent(v->hwnd);
        break;
      }
  if (area)
    for (HWND c = GetWindow(area, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      CamView* v = nullptr;
      if (IsCamViewWindow(c, &v) && v && v->doc == &doc) out.push_back(v);
    }
  for (CamView* v : OpenCamViews())
    if (v->doc == &doc && v->floating && IsWindow(v->hwnd)) out.push_back(v);
  return static_cast<int32_t>(out.size());
}

void ZoomCamViews(SceneDoc& doc, int32_t mode) {
  std::vector<CamView*> views;
  ListCamViews(doc, views);
  for (CamView* v : views) v->Zoom(mode);
}

void PanCamViewsToFollow(SceneDoc& doc) {
  std::vector<CamView*> views;
  ListCamViews(doc, views);
  for (CamView* v : views) {
    v->PanToFollow();
    InvalidateRect(v->hwnd, nullptr, FALSE);
  }
}

// Blocks the caller for at least 80 + 250 + 80 = 410 ms and leaves the phase at -1. The caller
// fills flash_list beforehand; nothing here sets or clears it.
void FlashViews(SceneDoc& doc) {
  FlashPhase(doc, 0, 80);
  FlashPhase(doc, 1, 250);
  FlashPhase(doc, 0, 80);
  FlashPhase(doc, -1, 0);
}

namespace {
struct PickedOrder {
  // This pointer is only compared with other documents' addresses, never followed.
  SceneDoc* doc = nullptr;
  std::vector<int32_t> order;
} g_picked;
}  // namespace

// Call this after the selection has changed, since it reads the tracker's new state. With the
// order {4, 7}, noting 4 while it is selected gives {7, 4}; noting it once deselected gives {7}.
void CamNotePicked(SceneDoc& doc, int32_t t, bool restart) {
  if (g_picked.doc != &doc || restart) g_picked.order.clear();
  g_picked.doc = &doc;
  std::erase(g_picked.order, t);
  if (Trk(doc).IsTrkSelected(t)) g_picked.order.push_back(t);
}

// Returns the noted trackers in picking order, dropping those that are out of range or no longer
// selected by now. A selected tracker that was never noted does not appear.
std::vector<int32_t> CamPickedTrackers(SceneDoc& doc) {
  std::vector<int32_t> out;
  if (g_picked.doc != &doc) return out;
  TrkAxs& axs = Trk(doc);
  const int32_t n = SceneTrackerCount(doc);
  for (int32_t t : g_picked.order)
    if (t >= 0 && t < n && axs.IsTrkSelected(t)) out.push_back(t);
  return out;
}

void SetCheckLineTypeCommand(SceneDoc& doc, int32_t type) {
  const bool stored = SetCheckLineType(doc, type, [](const char* question) {
    // A captured mouse would keep its messages from the message box, so the capture goes first.
    if (GetCapture()) ReleaseCapture();
    switch (MessageBoxA(AppMainWnd, question, "Zentrovue", MB_YESNOCANCEL | MB_ICONINFORMATION)) {
      case IDYES: return CKL_ANSWER_YES;
      case IDNO: return CKL_ANSWER_NO;
      // Closing the box, or a failure to show it, counts as Cancel as well.
      default: return CKL_ANSWER_CANCEL;
    }
  });
  if (stored) CurrentViewHooks().RedrawAll(doc, 0);
}

ControlViewHooks& ProgramControlViewHooks() {
  static Win32ControlViewHooks viewports;
  // Function statics are destroyed in reverse order, so hooks goes before the viewports it refers
  // to.
  static CamViewControlHooks hooks(viewports);
  return hooks;
}

void RegisterFlashCommand() { RegisterMenuCommand(IDM_EDIT_FLASH, FlashSelected); }

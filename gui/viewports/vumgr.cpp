/*
 * Lets the user edit the viewport layouts in a modal dialog with a live preview. OpenViewManager
 * fills a VuMgrState with a working copy of LayoutTable and runs the dialog on it; button handlers
 * and preview mouse messages change that copy and then repaint. The copy reaches LayoutTable
 * through Commit on OK, or earlier through SaveAll. The preview finds the state through its window
 * user data, which InitManager sets and WM_DESTROY clears. A combo box row number is used directly
 * as an index into the layouts, so the list must keep their order.
 */
#include "viewports/vumgr.h"

#include <cstring>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/offscreen.h"
#include "controls/panelhost.h"
#include "controls/text.h"
#include "foundation/crash.h"
#include "foundation/folders.h"
#include "foundation/statreg.h"
#include "scene/doc.h"
#include "shell/layouts.h"
#include "viewmodel/base/layouts.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t IDD_VUMGR = 126, IDD_VIEWTYPE = 127, IDD_LAYOUTNAME = 128;
enum : int32_t {
  // VM_NAME is the combo box of two dialogs: layout names in the manager, pane kinds in the type
  // dialog.
  VM_PREVIEW = 1188, VM_DUPLICATE = 1190, VM_DELETE_LAYOUT = 1191, VM_SPLIT_HOR = 1192, VM_SPLIT_VERT = 1193,
  VM_DELETE_PANE = 1194, VM_NAME = 1123, VM_RESET = 1195, VM_SAVE_ALL = 1196, VM_NAME_EDIT = 1198,
};
// Bit of the scene's view flags that sends the preview's painting through the offscreen buffer.
constexpr uint32_t kViewFlagOffscreen = 0x2;
// Size in bytes with the terminator, so a name holds at most 1023.
constexpr size_t kNameBuffer = 1024;

const TipEntry kVuMgrTips[] = {
    {1, "Stop editing and close; use these layouts for the current scene."},
    {2, "Stop editing, do not change any layouts"},
    {VM_PREVIEW, "Double-click to change panes, drag gutters, or shift-drag to drag individually. Right-click to "
                 "reset gutter."},
    {VM_DUPLICATE, "Duplicate the current layout and edit the duplicate."},
    {VM_DELETE_LAYOUT, "Delete the current layout."},
    {VM_SPLIT_HOR, "Split the selected pane horizontally: into a new top and a new bottom pane."},
    {VM_SPLIT_VERT, "Split the selected pane vertically: into a new left and a new right pane."},
    {VM_DELETE_PANE, "Delete the selected pane."},
    {VM_NAME, "Editable name of the current layout being edited.The '7' key selects 'My Layout'"},
    {VM_RESET, "Reset the layouts back to your personal presets  or even to the factory layouts."},
    {VM_SAVE_ALL, "Save the layouts as your personal set of defaults."},
    {0, nullptr},
};
TipTable kVuMgrTipTable = {"vumgr", kVuMgrTips, nullptr};
StaticRegistration<TipTable> kVuMgrTipReg(TipTableList, kVuMgrTipTable);

// Stays null until InstallViewManager runs; InitManager then opens the dialog without tips.
VuMgrTipsFn g_tips = nullptr;

// The window side of one open manager.
struct VuMgrState : ViewManager {
  // Borrowed from the caller of OpenViewManager, which outlives the modal run.
  SceneDoc* doc = nullptr;
  HWND dialog = nullptr;
  HWND preview = nullptr;
  // Held from InitManager or the latest WM_SIZE until the preview's WM_DESTROY, which must set it
  // back to null.
  OffscreenDC* offscreen = nullptr;
  // The cursor shown before a drag began, put back when the drag is cancelled.
  HCURSOR savedCursor = nullptr;

  // Without a preview window the rectangle stays zero, so both sizes come out as 0.
  void Size(int32_t& w, int32_t& h) const {
    RECT r{};
    if (preview) GetClientRect(preview, &r);
    w = r.right - r.left, h = r.bottom - r.top;
  }
  void Redraw() const {
    // No background erase is asked for, because Paint covers the whole client area itself.
    if (preview) InvalidateRect(preview, nullptr, FALSE);
  }
};

// ---- "Set Viewport Type": the selected pane's kind

void ShowPaneKind(HWND dlg, VuMgrState& m) {
  // The kind serves as the row number, which holds because ViewTypeSetup adds the names in order
  // from 0. The caller must have checked that a pane is selected.
  SendDlgItemMessageA(dlg, VM_NAME, CB_SETCURSEL, static_cast<WPARAM>(m.Current()->panes[m.selected].kind), 0);
}

void ViewTypeSetup(HWND dlg, VuMgrState& m) {
  HWND list = GetDlgItem(dlg, VM_NAME);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int32_t k = 0; k < VKIND_COUNT; ++k) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ViewKindName(k)));
  ShowPaneKind(dlg, m);
}

// Refused (once-only and shown by another pane): the list goes back.
bool ViewTypeTake(HWND dlg, VuMgrState& m) {
  const LRESULT k = SendDlgItemMessageA(dlg, VM_NAME, CB_GETCURSEL, 0, 0);
  if (!m.SetPaneKind(static_cast<int32_t>(k))) {
    ShowPaneKind(dlg, m);
    return false;
  }
  m.Redraw();
  return true;
}

const ModalHostDef kViewTypeHost = {
    .name = "Set Viewport Type",
    .dialog = IDD_VIEWTYPE,
    .setup = ModalFn<ViewTypeSetup>,
    .ok = ModalFn<ViewTypeTake>,
    .cancelResult = 0,
};

// ---- the duplicate's name

struct LayoutName {
  char text[kNameBuffer] = "";
};

void LayoutNameSetup(HWND dlg, LayoutName& n) {
  // One less than the buffer, which leaves room for the terminator that GetDlgItemTextA writes.
  SendDlgItemMessageA(dlg, VM_NAME_EDIT, EM_LIMITTEXT, kNameBuffer - 1, 0);
  SetDlgItemTextA(dlg, VM_NAME_EDIT, n.text);
}

bool LayoutNameTake(HWND dlg, LayoutName& n) {
  GetDlgItemTextA(dlg, VM_NAME_EDIT, n.text, static_cast<int>(kNameBuffer));
  return true;
}

const ModalHostDef kLayoutNameHost = {
    .name = "Layout name",
    .dialog = IDD_LAYOUTNAME,
    .setup = ModalFn<LayoutNameSetup>,
    .ok = ModalFn<LayoutNameTake>,
};

void FillLayoutCombo(VuMgrState& m) {
  HWND c = GetDlgItem(m.dialog, VM_NAME);
  SendMessageA(c, CB_RESETCONTENT, 0, 0);
  // The rows are added in table order; ChooseLayout and RenameFromCombo rely on row n being layout
  // n.
  for (const ViewLayout& l : m.layouts) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.name.c_str()));
  SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(m.current), 0);
}

// Draws the layout as white panes on light grey. It takes the target DC as an argument, so the
// same code serves the screen and the offscreen buffer.
void Paint(VuMgrState& m, HWND hwnd, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int32_t w = client.right, h = client.bottom, g = m.Gutter();
  SetBkMode(dc, TRANSPARENT);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(160, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(m.highDpi));
  SetTextColor(dc, RGB(0, 0, 0));
  if (const ViewLayout* lay = m.Current()) {
    for (size_t i = 0; i < lay->panes.size(); ++i) {
      const LayoutPane& p = lay->panes[i];
      const PxRect px = PanePixels(p, w, h);
      RECT r{px.left, px.top, px.right, px.bottom};
      // Only edges inside the window give up gutter space; an edge on the border, at fraction 0 or
      // 1, stays flush. A pane reaching from 0 to 0.5 across loses g pixels on its right, its
      // neighbour loses g on its left, and the grey gap between them is 2g wide.
      if (p.ulfx != 0) r.left += g;
      if (p.ulfy != 0) r.top += g;
      if (p.lrfx != 1) r.right -= g;
      if (p.lrfy != 1) r.bottom -= g;
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      if (static_cast<int32_t>(i) == m.selected) {
        // The frame is drawn one pixel inside the pane because the pen is two pixels wide. LineTo
        // leaves out its end point, so the last stroke runs on to r.top to close the corner.
        MoveToEx(dc, r.left + 1, r.top + 1, nullptr);
        LineTo(dc, r.right - 1, r.top + 1);
        LineTo(dc, r.right - 1, r.bottom - 1);
        LineTo(dc, r.left + 1, r.bottom - 1);
        LineTo(dc, r.left + 1, r.top);
      }
      DrawTextU8(dc, ViewKindName(p.kind), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
  }
  // The pen must be out of the DC before DeleteObject, as GDI does not delete a selected object.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SetBkMode(dc, OPAQUE);
}

void SetCursorFor(int32_t id, int32_t highDpi) { SetCursor(GetCursorById(id, highDpi)); }

// Ends a drag without keeping its result. The release argument is false when the capture has
// already gone to another window.
void EndDragCancelled(VuMgrState& m, bool release) {
  if (m.dragMode == 0) return;
  // The drag is cancelled before the capture is released, since ReleaseCapture sends
  // WM_CAPTURECHANGED during the call and that handler comes back here and tests dragMode.
  m.CancelDrag();
  if (release) ReleaseCapture();
  m.Redraw();
  if (m.savedCursor) SetCursor(m.savedCursor);
}

LRESULT OnPreviewPaint(VuMgrState& m, HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // The buffer is used only when the view flag is set and a buffer exists; otherwise painting goes
  // straight to the window.
  if (m.doc && UiState(*m.doc).TestViewFlag(kViewFlagOffscreen) && m.offscreen) {
    Paint(m, hwnd, m.offscreen->dc);
    m.offscreen->Present(dc);
  } else {
    Paint(m, hwnd, dc);
  }
  EndPaint(hwnd, &ps);
  return 0;
}


// The preview's presses and drags over the pane edges; false when msg is none.
bool OnPreviewMouse(VuMgrState& m, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The coordinates are signed: with the mouse captured, a drag can leave the preview to the left
  // or above, where an unsigned 16-bit value would read -5 as 65531.
  const int32_t x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  int32_t w = 0, h = 0;
  m.Size(w, h);
  switch (msg) {
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (m.Press(x, y, w, h)) {
        SetCapture(hwnd);
        // SetCursor returns the cursor it replaces, and this first call saves it. The next line
        // may set a more exact shape for modes 1 and 2 but must not overwrite the saved one.
        m.savedCursor = SetCursor(GetCursorById(kVuMgrCursorBoth, m.highDpi));
        if (m.dragMode == 1 || m.dragMode == 2) SetCursorFor(GutterCursor(m.dragMode), m.highDpi);
      } else {
        // Press can change the selected pane even when no drag starts, so the frame is drawn
        // again.
        m.Redraw();
      }
      return true;
    case WM_MOUSEMOVE:
      if (m.dragMode == 0) return true;
      m.MoveDrag(x, y, w, h, ((wparam & MK_SHIFT) ? kDragShift : 0) | ((wparam & MK_CONTROL) ? kDragControl : 0));
      m.Redraw();
      return true;
    case WM_LBUTTONUP:
      if (m.dragMode == 0) return true;
      // The drag is ended before ReleaseCapture; the WM_CAPTURECHANGED it causes would otherwise
      // find a running drag and cancel it.
      m.EndDrag();
      ReleaseCapture();
      return true;
    case WM_RBUTTONDOWN:
      if (m.dragMode != 0) {
        EndDragCancelled(m, true);
      } else {
        m.ResetPanes();
        m.Redraw();
      }
      return true;
    case WM_CAPTURECHANGED:
      // lparam is the window gaining the capture. The capture is already lost here, so it is not
      // released again.
      if (reinterpret_cast<HWND>(lparam) != hwnd) EndDragCancelled(m, false);
      return true;
    case WM_LBUTTONDBLCLK:
      // The selection can be -1 or point past the panes, and ShowPaneKind indexes them without a
      // check of its own.
      if (m.dragMode == 0 && m.selected >= 0 && m.Current() &&
          m.selected < static_cast<int32_t>(m.Current()->panes.size()))
        RunModalDialog(kViewTypeHost, m.dialog, &m);
      return true;
    default:
      return false;
  }
}

LRESULT OnPreviewMessage(VuMgrState& m, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (OnPreviewMouse(m, hwnd, msg, wparam, lparam)) return 0;
  switch (msg) {
    case WM_SIZE:
      // The buffer is tied to the window's size, so each resize releases the old one before
      // attaching a new one.
      m.highDpi = IsHighDpi(hwnd);
      OffscreenDC::Release(m.offscreen);
      m.offscreen = OffscreenDC::Attach(hwnd);
      m.Redraw();
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done; Paint fills the background, and a separate erase would flicker.
      return 1;
    case WM_PAINT:
      return OnPreviewPaint(m, hwnd);
    case WM_SETCURSOR: {
      if (LOWORD(lparam) != HTCLIENT) break;
      POINT pt{};
      GetCursorPos(&pt);
      ScreenToClient(hwnd, &pt);
      int32_t w = 0, h = 0;
      m.Size(w, h);
      SetCursorFor(ViewManagerCursor(m, pt.x, pt.y, w, h), m.highDpi);
      // TRUE stops further processing, which would put the default cursor back. Windows does not
      // send this message while the mouse is captured, so a drag keeps its own cursor.
      return TRUE;
    }
    case WM_GETDLGCODE:
      // Escape ends a drag here, not the dialog.
      return m.dragMode ? DLGC_WANTALLKEYS : 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && m.dragMode != 0) {
        EndDragCancelled(m, true);
        return 0;
      }
      break;
    case WM_DESTROY:
      OffscreenDC::Release(m.offscreen);
      m.offscreen = nullptr;
      // Messages that arrive after this find no state in VuMgrWndProc and get the default
      // handling, so they cannot reach the VuMgrState on OpenViewManager's stack.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      m.preview = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void InitManager(HWND dlg, VuMgrState& m) {
  m.dialog = dlg;
  m.highDpi = IsHighDpi(dlg);
  m.preview = GetDlgItem(dlg, VM_PREVIEW);
  if (m.preview) {
    // Sending WM_SIZE to the preview may replace this buffer later; releasing first keeps a single
    // one attached at a time.
    OffscreenDC::Release(m.offscreen);
    m.offscreen = OffscreenDC::Attach(m.preview);
    // From here on the preview's messages reach OnPreviewMessage.
    SetWindowLongPtrA(m.preview, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m));
    m.highDpi = IsHighDpi(m.preview);
  }
  if (g_tips) g_tips(m.doc, &kVuMgrTipTable, dlg, false);
  FillLayoutCombo(m);
}

void RenameFromCombo(HWND, VuMgrState& m, const PanelEvent&) {
  HWND c = GetDlgItem(m.dialog, VM_NAME);
  char text[kNameBuffer] = "";
  GetWindowTextA(c, text, sizeof text);
  m.Rename(text);
  // The name is read back from the layout rather than taken from the edit field, so the list shows
  // what Rename really stored.
  const ViewLayout* lay = m.Current();
  if (!lay) return;
  // A combo box cannot change a row's text in place, so the row is deleted and inserted at the
  // same index, which keeps row and layout numbers equal.
  SendMessageA(c, CB_DELETESTRING, static_cast<WPARAM>(m.current), 0);
  SendMessageA(c, CB_INSERTSTRING, static_cast<WPARAM>(m.current), reinterpret_cast<LPARAM>(lay->name.c_str()));
  SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(m.current), 0);
  SetWindowTextA(c, lay->name.c_str());
}

void Duplicate(HWND, VuMgrState& m, const PanelEvent&) {
  LayoutName name;
  // The buffer starts zeroed and at most 1023 bytes are copied, so a longer name is cut and still
  // terminated.
  std::strncpy(name.text, m.DuplicateName().c_str(), sizeof name.text - 1);
  if (RunModalDialog(kLayoutNameHost, m.dialog, &name) != IDOK) return;
  m.AddDuplicate(name.text);
  m.Redraw();
  FillLayoutCombo(m);
}

void ResetReload(HWND, VuMgrState& m, const PanelEvent&) {
  const int answer = MessageBoxA(m.dialog,
                                 "Go back to the factory layouts(YES) or only\rback to your personal layouts(NO)?",
                                 "Zentrovue", MB_YESNOCANCEL);
  if (answer != IDYES && answer != IDNO) return;
  LoadLayoutFile(*m.doc, answer == IDYES);
  // The working copy is taken afresh from the table, which drops the edits made in this dialog and
  // not yet committed.
  m.LoadWorkingLayouts(LayoutTable);
  // The old layout and pane numbers may not exist in the reloaded list, so both start over.
  m.current = 0;
  m.selected = -1;
  m.Redraw();
  FillLayoutCombo(m);
}

void SaveAll(HWND, VuMgrState& m, const PanelEvent&) {
  if (MessageBoxA(m.dialog, "Save all layouts for future runs?", "Zentrovue", MB_YESNO) != IDYES) return;
  // The text written to disk is made from LayoutTable, so the edits must be committed first.
  // Closing the dialog with Cancel afterwards does not take them back.
  m.CommitLayouts(LayoutTable);
  const std::string path = FolderFile(UserFolder, kLayoutFileName);
  std::string why;
  if (WriteLayoutFile(path, WriteLayoutText(LayoutTable), why)) return;
  // The layouts stay committed; the user learns they are not on disk.
  const std::string text = "The layouts could not be saved to " + path + ": " + why +
                           ".\r\nThey are in use until the program ends.";
  MessageBoxA(m.dialog, text.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING);
}

bool Commit(HWND, VuMgrState& m) {
  m.CommitLayouts(LayoutTable);
  // The scene's layout number changes only on OK; after Cancel the scene keeps the one it had.
  UiState(*m.doc).currentLayout = m.current;
  return true;
}

void ChooseLayout(HWND dlg, VuMgrState& m, const PanelEvent&) {
  const LRESULT sel = SendDlgItemMessageA(dlg, VM_NAME, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when no row is chosen; the current layout then stays.
  if (sel >= 0 && sel < static_cast<LRESULT>(m.layouts.size())) m.current = static_cast<int32_t>(sel);
  // A pane number belongs to one layout and means nothing in the next.
  m.selected = -1;
  m.Redraw();
}

void DeleteLayout(HWND, VuMgrState& m, const PanelEvent&) {
  if (!m.DeleteLayout()) return;
  m.Redraw();
  FillLayoutCombo(m);
}

void Split(HWND, VuMgrState& m, const PanelEvent& e) {
  // Both split buttons come here, and the id tells them apart: true splits into top and bottom,
  // false into left and right.
  if (m.SplitPane(e.id == VM_SPLIT_HOR)) m.Redraw();
}

void DeletePane(HWND, VuMgrState& m, const PanelEvent&) {
  m.DeletePane();
  m.Redraw();
}

// VM_NAME has two rows told apart by their notification: picking a list entry changes the layout,
// typing in the field renames it. The zero row ends the table.
constexpr ModalCommandRow kManagerCommands[] = {
    {VM_NAME, ModalFn<ChooseLayout>, CBN_SELCHANGE},
    {VM_NAME, ModalFn<RenameFromCombo>, CBN_EDITCHANGE},
    {VM_DUPLICATE, ModalFn<Duplicate>},
    {VM_DELETE_LAYOUT, ModalFn<DeleteLayout>},
    {VM_SPLIT_HOR, ModalFn<Split>},
    {VM_SPLIT_VERT, ModalFn<Split>},
    {VM_DELETE_PANE, ModalFn<DeletePane>},
    {VM_RESET, ModalFn<ResetReload>},
    {VM_SAVE_ALL, ModalFn<SaveAll>},
    {0, nullptr},
};

const ModalHostDef kManagerHost = {
    .name = "View manager",
    .dialog = IDD_VUMGR,
    .setup = ModalFn<InitManager>,
    .commands = kManagerCommands,
    .ok = ModalFn<Commit>,
    .cancelResult = 0,
};

}  // namespace

LRESULT CALLBACK VuMgrWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    auto* m = reinterpret_cast<VuMgrState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // The control gets messages before InitManager has stored the state, and again after
    // WM_DESTROY has cleared it.
    if (!m) return DefWindowProcA(hwnd, msg, wparam, lparam);
    return OnPreviewMessage(*m, hwnd, msg, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

void OpenViewManager(SceneDoc& doc, HWND owner) {
  StoreCurrentPanes(doc);
  VuMgrState m;
  m.doc = &doc;
  m.highDpi = UiState(doc).high_dpi;
  m.LoadWorkingLayouts(LayoutTable);
  // A reference, so after the dialog has run it shows the number that Commit wrote.
  int32_t& layout = UiState(doc).currentLayout;
  // A stored number outside the list falls back to the first layout: 5 with three layouts gives 0.
  m.current = layout >= 0 && layout < static_cast<int32_t>(m.layouts.size()) ? layout : 0;
  m.selected = -1;
  RunModalDialog(kManagerHost, owner, &m);
  // The preview's WM_DESTROY releases the buffer and clears the pointer, so one still set here
  // means that step did not happen.
  if (m.offscreen) ImminentCrash("!offs");
  // Checked again because the table itself may have become shorter, through a reset or a commit,
  // while the scene kept its old number.
  if (layout < 0 || layout >= static_cast<int32_t>(LayoutTable.size())) layout = 0;
  CreateLayoutViews(doc);
  CurrentViewHooks().RefreshPlayBar(doc, true);
}

void InstallViewManager(VuMgrTipsFn tips) {
  g_tips = tips;
  // The main window is read when the command runs, not when it is registered.
  RegisterMenuCommand(IDM_WINDOW_VUMGR, [](SceneDoc& doc, int32_t) { OpenViewManager(doc, AppMainWnd); });
}

/*
 * Fills a placeholder window's rectangle in a dialog with controls built from a list of items.
 * GUIAreaProc makes a GUIArea for its window and deletes it on WM_DESTROY; CreateControls takes
 * positions from LayoutAreaItems, makes the windows and stores their handles in the items.
 * DestroyControls or ClearItems must run before controls are made again, since CreateControls
 * overwrites those handles. Spinner setup, special lists and tooltips go through AreaServices,
 * whose entries may be null.
 */
#include "controls/gui.h"

#include "controls/guiarea.h"

#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/fonts.h"

GUIAreaServices AreaServices;

namespace {

DWORD StyleOf(const AreaWindow& w) {
  DWORD style = WS_CHILD | WS_VISIBLE | w.classStyle;
  if (w.flags & AW_TABSTOP) style |= WS_TABSTOP;
  if (w.flags & AW_BORDER) style |= WS_BORDER;
  if (w.flags & AW_GROUP) style |= WS_GROUP;
  return style;
}

HWND Make(const AreaWindow& w, const GuiItem& item, HWND parent, HFONT font) {
  // A null class means that the row has no such window.
  if (!w.cls) return nullptr;
  const char* text = w.text == AreaWindow::kLabel ? item.label.c_str()
                     : w.text == AreaWindow::kDefault ? item.dflt.c_str()
                                                      : "";
  // A window class is looked up under the module that registered it, so the parent's module is
  // used.
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
  HWND hwnd = CreateWindowExA(0, w.cls, text, StyleOf(w), w.rect.left, w.rect.top, w.rect.Width(), w.rect.Height(),
                              parent, nullptr, module, nullptr);
  if (hwnd) SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

void DestroyMade(GuiItem& item) {
  // A nonzero ctlId names a control that belongs to the dialog, which the area must leave alive.
  if (item.ctlId != 0) return;
  if (item.labelWindow) DestroyWindow(static_cast<HWND>(item.labelWindow));
  if (item.controlWindow) DestroyWindow(static_cast<HWND>(item.controlWindow));
  item.labelWindow = item.controlWindow = nullptr;
}

// Dialog units to pixels in the area's dialog. A dialog the program scaled
// itself for high DPI keeps its font's dialog units, so rows are doubled here.
DluToPixelsY AreaMapY(HWND dialog) {
  // If 17 units map to 34 pixels, a dialog with this property gets 68.
  const int32_t k = GetPropA(dialog, kSelfScaledProp) ? 2 : 1;
  return [dialog, k](int32_t dlu) {
    RECT r = {0, dlu, 10, dlu};
    MapDialogRect(dialog, &r);
    return static_cast<int32_t>(r.top) * k;
  };
}

}  // namespace

AreaRect GUIArea::ParentRect() const {
  RECT r = {};
  GetWindowRect(window, &r);
  // A null source window stands for the screen; the rectangle is converted as its 2 corner points.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return AreaRect{r.left, r.top, r.right, r.bottom};
}

int32_t GUIArea::VisibleRows() const {
  return AreaVisibleRows(ParentRect().Height(), AreaMapY(parent));
}

void GUIArea::FillChoiceList(GuiItem& item) {
  HWND list = static_cast<HWND>(item.controlWindow);
  if (!list) return;
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& t : item.choiceTexts) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
}

void GUIArea::CreateControls() {
  const int32_t s = IsHighDpi(parent);
  const DluToPixelsY mapY = AreaMapY(parent);
  // The program's dialogs carry the font of their DPI; the area's controls match them.
  HFONT font = DialogFontFor(s);
  for (const AreaItemLayout& lay : LayoutAreaItems(*this, ParentRect(), s, mapY)) {
    GuiItem& item = *items[static_cast<size_t>(lay.item)];
    // A negative row marks an item bound to a control the dialog already has, so it is looked up
    // and not made.
    if (lay.row < 0) {
      item.controlWindow = GetDlgItem(parent, item.ctlId);
    } else {
      item.labelWindow = Make(lay.label, item, parent, font);
      HWND ctl = Make(lay.control, item, parent, font);
      item.controlWindow = ctl;
      if (ctl) {
        // The window was created with id 0; it gets its real id before the spinner setup runs.
        SetWindowLongPtrA(ctl, GWLP_ID, lay.controlId);
        if (IsSpinnerCode(item.code) && AreaServices.setupSpinner) AreaServices.setupSpinner(ctl, item);
      }
    }
    if (!item.controlWindow) continue;
    if (item.code == DC_CHOICE) FillChoiceList(item);
    if (item.code == DC_REFERENCE && AreaServices.fillRefList) AreaServices.fillRefList(*this, item);
    if (item.code == DC_NNMODEL && AreaServices.fillModelList) AreaServices.fillModelList(*this, item);
  }
  if (!AreaServices.attachTooltip) return;
  // Runs over all the items, shown or not; those without a control are skipped.
  for (GuiItem* item : items) {
    HWND ctl = static_cast<HWND>(item->controlWindow);
    if (!ctl || item->tooltip.empty()) continue;
    if (IsClass(ctl, "REdit")) {
      // The tip must sit on the window under the mouse, here the edit inside the "REdit", looked
      // for at client point (8, 8). ChildWindowFromPoint answers ctl itself when no child lies
      // there.
      POINT inner = {8, 8};
      if (HWND edit = ChildWindowFromPoint(ctl, inner); edit && edit != ctl) ctl = edit;
    }
    AreaServices.attachTooltip(ctl, *item);
  }
}

void GUIArea::DestroyControls() {
  for (GuiItem* item : items) DestroyMade(*item);
}

void GUIArea::ClearItems() {
  std::vector<GuiItem*> old;
  // Emptied before anything is destroyed, so a message handled during DestroyWindow finds no items
  // instead of deleted ones.
  old.swap(items);
  for (GuiItem* item : old) {
    DestroyMade(*item);
    delete item;
  }
}

void GUIArea::EnableControls(bool enable) {
  // Controls bound from the dialog are switched too; labels keep their state.
  for (GuiItem* item : items)
    if (item->controlWindow) EnableWindow(static_cast<HWND>(item->controlWindow), enable);
}

void GUIArea::ScrollTo(int32_t first) {
  DestroyControls();
  // The old windows must be gone before the new first item is laid out. The controls made next do
  // not hold the current values yet, hence the full Refresh at the end.
  firstVisible = ClampFirstVisible(first);
  CreateControls();
  Refresh(-1);
}

LRESULT CALLBACK GUIAreaProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("GUIArea", [&]() -> LRESULT {
    switch (msg) {
      case WM_CREATE: {
        auto* area = new GUIArea;
        area->window = hwnd;
        area->parent = GetParent(hwnd);
        SetControlObject(hwnd, area);
        // Disabled, so the placeholder takes no mouse or keyboard input; the controls over it are
        // its siblings and stay enabled.
        EnableWindow(hwnd, FALSE);
        return 0;
      }
      case WM_PAINT: {
        PAINTSTRUCT ps;
        // Draws nothing, but the pair marks the window as painted; without it WM_PAINT would keep
        // coming.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_DESTROY: {
        GUIArea* area = ControlOf<GUIArea>(hwnd);
        // Cleared before the delete, so the window does not hold a pointer to a deleted area.
        SetControlObject(hwnd, nullptr);
        // The dialog destroys the controls itself.
        delete area;
        return 0;
      }
      default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
  });
}

GUIArea* GetGUIArea(HWND dialog, int id) {
  HWND hwnd = GetDlgItem(dialog, id);
  // The class is tested before the cast, since the id may belong to another kind of control.
  return hwnd && IsClass(hwnd, "GUIArea") ? ControlOf<GUIArea>(hwnd) : nullptr;
}

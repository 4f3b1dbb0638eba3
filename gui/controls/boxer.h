// The program's drop-down list: the selected item's text on a button face
// with a drop arrow; a press opens a pop-up list with its own scroll bar,
// hover highlight, keys and wheel, and optional colour swatches. It answers
// the combo-box messages panels send and notifies with combo-box codes. A
// control whose low style bits are not 3 is a name field: its text part
// opens the name dialog, which renames the shown text.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "controls/rscroll.h"
#include "foundation/str.h"
#include "uikit/boxmodel.h"

struct OffscreenDC;

class Boxer final : public RScroll {
 public:
  Boxer(HWND hwnd, DWORD style);
  ~Boxer() override;

  // Operations of panels; none of them notifies.
  void ResetContent();
  int32_t AddString(const char* text, int32_t colour);
  void SetCurSel(int32_t id);
  void GetSelText(Str& out) const;
  int32_t IdToPos(int32_t id) const { return model.IdToPos(id); }

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT ListProc(HWND list, UINT msg, WPARAM wparam, LPARAM lparam);

  // Scroll bar of the open list.
  int32_t ScrollTop() override { return model.listTop; }
  int32_t ViewExtent() override { return model.visibleRows * model.rowHeight; }
  int32_t ContentExtent() override { return model.Count() * model.rowHeight; }
  int32_t PageOverlap() override { return model.rowHeight; }
  void BarRect(RECT& r) override;
  int32_t ClassConstant() override { return 8; }
  bool CaptureOnDrag() override { return false; }
  void SetScrollTop(int32_t top) override { model.listTop = top; }
  void Redraw() override;
  int32_t DpiShift() override { return highDpi; }

  HWND hwnd, parent;
  HWND popup = nullptr;
  OffscreenDC* buffer = nullptr;
  int32_t highDpi = 0;
  bool nameField = false;
  BoxerModel model;
  int32_t barWidth = 12;

 private:
  void Notify(int32_t code);
  void DropDown();
  void CloseList();
  void SelectPos(int32_t pos);
  void PaintControl();
  void PaintList(HWND list);
  void NameDialog();
  // The combo box messages; false for any other.
  bool ComboMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // A press: the list drops down, or the name field's dialog opens.
  void OnLeftDown(LPARAM lparam);
  // The open list's release and keys.
  LRESULT ListRelease(HWND list, POINT p);
  LRESULT ListKey(HWND list, WPARAM wparam);
};

LRESULT CALLBACK BoxerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK BoxerUpWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

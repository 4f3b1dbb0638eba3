#include "controls/gui.h"

#include <string>
#include <vector>

#include "controls/areaport.h"
#include "controls/boxer.h"
#include "controls/control.h"
#include "controls/guiarea.h"
#include "controls/spinner.h"
#include "commands/ctlcmd.h"
#include "uikit/areavals.h"

namespace {

HWND Ctl(const GuiItem& item) { return static_cast<HWND>(item.controlWindow); }

// The area's controls as the value moves see them.
class WindowPort final : public AreaPort {
 public:
  explicit WindowPort(GUIArea& area) : area_(area) {}

  void SendOwner(uint32_t msg, int64_t wparam) override {
    SendMessageA(area_.parent, msg, static_cast<WPARAM>(wparam), reinterpret_cast<LPARAM>(area_.window));
  }
  void SetText(GuiItem& item, const std::string& text) override { SetWindowTextA(Ctl(item), text.c_str()); }
  void SetLabelText(GuiItem& item, const std::string& text) override {
    if (item.labelWindow) SetWindowTextA(static_cast<HWND>(item.labelWindow), text.c_str());
  }
  std::string GetText(GuiItem& item) override {
    const LRESULT n = SendMessageA(Ctl(item), WM_GETTEXTLENGTH, 0, 0);
    std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 11, 0);
    SendMessageA(Ctl(item), WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    return buf.data();
  }
  void StoreSpinner(GuiItem& item, double v) override { SpinnerStore(Ctl(item), v); }
  double SpinnerValue(GuiItem& item) override {
    Spinner* s = ControlOf<Spinner>(Ctl(item));
    return s ? s->m.value : 0;
  }
  void SetSpinnerKeyed(GuiItem& item, bool keyed) override {
    Spinner* s = ControlOf<Spinner>(Ctl(item));
    if (!s || s->m.keyed == (keyed ? 1 : 0)) return;
    s->m.keyed = keyed ? 1 : 0;
    RedrawNow(Ctl(item));
  }
  void SetCheck(GuiItem& item, int32_t state) override { SendMessageA(Ctl(item), BM_SETCHECK, state, 0); }
  bool IsChecked(GuiItem& item) override { return SendMessageA(Ctl(item), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void CheckRadio(int32_t first, int32_t last, int32_t checked) override {
    CheckRadioButton(area_.parent, first, last, checked);
  }
  int32_t GetCurSel(GuiItem& item) override {
    return static_cast<int32_t>(SendMessageA(Ctl(item), CB_GETCURSEL, 0, 0));
  }
  void SetCurSel(GuiItem& item, int32_t sel) override { SendMessageA(Ctl(item), CB_SETCURSEL, sel, 0); }
  void ResetList(GuiItem& item) override { SendMessageA(Ctl(item), CB_RESETCONTENT, 0, 0); }
  void AddListString(GuiItem& item, const std::string& text) override {
    SendMessageA(Ctl(item), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  bool CtrlDown() override { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
  bool ShiftDown() override { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }
  int32_t CurrentFrame() override { return AreaCurrentFrame(area_.doc); }
  int32_t ActiveObject() override { return AreaActiveObject(area_.doc); }

 private:
  GUIArea& area_;
};

}  // namespace

void GUIArea::Refresh(int32_t index) {
  WindowPort port(*this);
  AreaValues(*this, port).Refresh(index);
}

int32_t GUIArea::OnCommand(WPARAM wparam) {
  WindowPort port(*this);
  return AreaValues(*this, port).OnCommand(static_cast<uint32_t>(wparam));
}

int32_t GUIArea::OnSpinnerNotify(WPARAM wparam) {
  WindowPort port(*this);
  return AreaValues(*this, port).OnSpinnerNotify(static_cast<uint32_t>(wparam));
}

bool GUIArea::OnEditCommit(WPARAM wparam) {
  WindowPort port(*this);
  return AreaValues(*this, port).OnEditCommit(static_cast<uint32_t>(wparam));
}

void InstallAreaValueServices() {
  AreaServices.setupSpinner = [](HWND spinner, const GuiItem& item) {
    // The row's range and default are in the units the spinner shows.
    SpinnerSetup(spinner, item.spinKind, item.minimum, item.value, item.maximum, item.step);
    if (item.decimals != 0) SpinnerSetDecimals(spinner, item.decimals);
  };
  AreaServices.fillRefList = [](GUIArea& area, GuiItem& item) {
    WindowPort port(area);
    AreaValues(area, port).FillRefList(item);
  };
  AreaServices.fillModelList = [](GUIArea& area, GuiItem& item) {
    WindowPort port(area);
    AreaValues(area, port).FillModelList(item);
  };
}

/*
 * Prompts for a name in a small modal dialog whose template is assembled in memory. SetNameDialog
 * writes the template word by word and hands it with kNameHost to RunModalTemplate, which calls
 * SetUpName as the dialog opens and TakeName on OK. The Str travels as the host's void* state, so
 * both functions work on the caller's own object, and Cancel ends the dialog without writing to
 * it.
 */
#include "controls/gui.h"

#include "controls/namedlg.h"

#include <string>
#include <vector>

#include "controls/control.h"
#include "controls/panelhost.h"

namespace {

// A dialog template built in memory, so it needs no resource script.
class TemplateWriter {
 public:
  void Word(WORD w) { data_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const char* s) {
    // Each byte becomes one 16-bit unit; going through unsigned char keeps a byte above 0x7F from
    // sign-extending into 0xFFxx.
    for (; *s; ++s) Word(static_cast<unsigned char>(*s));
    Word(0);
  }
  void AlignDword() {
    // Item headers must start on a DWORD boundary. data_ counts words, so an odd size, say 27, is
    // two bytes off and takes one zero word.
    if (data_.size() % 2) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const char* text) {
    AlignDword();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    // 0xFFFF says that a predefined class atom follows instead of a class name string.
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);
  }
  // The pointer goes into data_, so it holds only until the next Word call, which may move the
  // storage.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(data_.data()); }

 private:
  std::vector<WORD> data_;
};

void SetUpName(HWND dlg, Str& name) {
  SetWindowTextA(dlg, "Set Name");
  HWND edit = GetDlgItem(dlg, kNameEditId);
  SetWindowTextA(edit, name.Text());
  // Centred over the main window (or the owner).
  HWND over = AppMainWnd ? AppMainWnd : GetWindow(dlg, GW_OWNER);
  RECT o{}, d{};
  if (over && GetWindowRect(over, &o) && GetWindowRect(dlg, &d)) {
    const int w = d.right - d.left, h = d.bottom - d.top;
    // With an owner from 100 to 900 and w = 200, the left edge is (1000 - 200) / 2 = 400, leaving
    // 300 on either side.
    SetWindowPos(dlg, nullptr, (o.left + o.right - w) / 2, (o.top + o.bottom - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
}

bool TakeName(HWND dlg, Str& name) {
  HWND edit = GetDlgItem(dlg, kNameEditId);
  const int n = GetWindowTextLengthA(edit);
  // The reported length leaves out the terminator, hence the extra character here and in the count
  // passed below.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(edit, text.data(), n + 1);
  name.Assign(text.c_str());
  return true;
}

// No template id: nothing prepared or announced, in the system's colours.
const ModalHostDef kNameHost = {
    .name = "name dialog",
    .prepare = false,
    .setup = ModalFn<SetUpName>,
    .setsFocus = true,
    .ok = ModalFn<TakeName>,
    .plainColours = true,
    .quietCommands = true,
};

}  // namespace

INT_PTR SetNameDialog(HWND owner, Str& name) {
  TemplateWriter t;
  t.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.Dword(0);
  // Must equal the number of Item calls below.
  t.Word(3);  // items
  t.Word(0);
  t.Word(0);
  t.Word(186);
  t.Word(46);
  t.Word(0);  // no menu
  t.Word(0);  // the dialog class
  t.Text("Set Spline Name");
  t.Word(8);
  t.Text("MS Shell Dlg");
  t.Item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 7, 172, 14, kNameEditId, 0x0081, "");
  t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 74, 26, 50, 14, IDOK, 0x0080, "OK");
  t.Item(WS_TABSTOP | BS_PUSHBUTTON, 129, 26, 50, 14, IDCANCEL, 0x0080, "Cancel");
  return RunModalTemplate(kNameHost, t.Get(), owner, &name);
}

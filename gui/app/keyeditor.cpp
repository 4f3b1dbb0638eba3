#include "controls/gui.h"

#include "app/keyeditor.h"
#include "app/winutil.h"

#include <shellapi.h>
#undef MessageBox

#include <string>
#include <vector>

#include "app/menus.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "scene/doc.h"
#include "commands/keyedit.h"
#include "commands/keymap.h"

namespace {

enum : int {
  IDC_KEY_CONTEXT = 1653,
  IDC_KEY_KEY = 1284,
  IDC_KEY_ALT = 1287,
  IDC_KEY_CTRL = 1286,
  IDC_KEY_SHIFT = 1285,
  IDC_KEY_ACTION = 1283,
  IDC_KEY_NONE = 1657,
  IDC_KEY_CHANGETO = 1656,
  IDC_KEY_LAST = 1654,
  IDC_KEY_SAVE = 1289,
  IDC_KEY_FACTORY = 1288,
  IDC_KEY_LISTING = 1655,
};

int32_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return static_cast<int32_t>(i);
  return -1;
}

void Select(HWND dlg, int id, const std::vector<std::string>& v, int32_t i) {
  HWND box = GetDlgItem(dlg, id);
  const LRESULT pos = i >= 0 ? SendMessageA(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(v[static_cast<size_t>(i)].c_str()))
                             : -1;
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(pos), 0);
}

void Fill(HWND dlg, int id, const std::vector<std::string>& v) {
  HWND box = GetDlgItem(dlg, id);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  for (const std::string& s : v) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

// The controls' state into the editor.
void Read(HWND dlg, KeyEditor& ed) {
  ed.keySel = IndexOf(ed.keys, ComboSelText(dlg, IDC_KEY_KEY));
  ed.contextSel = IndexOf(ed.contexts, ComboSelText(dlg, IDC_KEY_CONTEXT));
  ed.actionSel = IndexOf(ed.actions, ComboSelText(dlg, IDC_KEY_ACTION));
  ed.shift = IsDlgButtonChecked(dlg, IDC_KEY_SHIFT) == BST_CHECKED;
  ed.ctrl = IsDlgButtonChecked(dlg, IDC_KEY_CTRL) == BST_CHECKED;
  ed.alt = IsDlgButtonChecked(dlg, IDC_KEY_ALT) == BST_CHECKED;
}

void ShowActions(HWND dlg, KeyEditor& ed, bool refill) {
  if (refill) Fill(dlg, IDC_KEY_ACTION, ed.actions);
  Select(dlg, IDC_KEY_ACTION, ed.actions, ed.actionSel);
}

void Report(HWND dlg, KeyEditor& ed, KeyApply r) {
  if (r != KeyApply::EnterRefused) return;
  HWND owner = ed.map.doc && AppMainWnd ? AppMainWnd : dlg;
  MessageBoxA(owner, "The ENTER key cannot be assigned", "Zentrovue", MB_OK | MB_ICONERROR);
}

void Action(HWND dlg, KeyEditor& ed, const PanelEvent&) {
  Read(dlg, ed);
  Report(dlg, ed, ed.ApplyBinding());
}

// The key and its modifiers show what the chord does.
void Chord(HWND dlg, KeyEditor& ed, const PanelEvent&) {
  Read(dlg, ed);
  ed.ShowBinding();
  ShowActions(dlg, ed, false);
}

void Context(HWND dlg, KeyEditor& ed, const PanelEvent&) {
  Read(dlg, ed);
  ed.ContextChanged();
  ShowActions(dlg, ed, true);
}

void Factory(HWND dlg, KeyEditor& ed, const PanelEvent& e) {
  if (MessageBoxA(AppMainWnd ? AppMainWnd : dlg, "Reset to factory keyboard assignments?", "Zentrovue",
                  MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  ed.map.ResetToFactory(ed.map.bindings);
  Chord(dlg, ed, e);
}

void SaveMap(HWND, KeyEditor& ed, const PanelEvent&) { ed.map.Save(KeyMap::IniPath().c_str()); }

void Listing(HWND dlg, KeyEditor&, const PanelEvent&) { WriteKeyListing(dlg); }

void ChangeTo(HWND dlg, KeyEditor& ed, const PanelEvent&) {
  char last[1024] = "";
  GetDlgItemTextA(dlg, IDC_KEY_LAST, last, sizeof last);
  Read(dlg, ed);
  const KeyApply r = ed.ChangeTo(last);
  Select(dlg, IDC_KEY_CONTEXT, ed.contexts, ed.contextSel);
  ShowActions(dlg, ed, true);
  Report(dlg, ed, r);
}

void NoChord(HWND dlg, KeyEditor& ed, const PanelEvent&) {
  Read(dlg, ed);
  ed.ClearChord();
  ShowActions(dlg, ed, false);
}

void Setup(HWND dlg, KeyEditor& ed) {
  ed.Init();
  Fill(dlg, IDC_KEY_KEY, ed.keys);
  Select(dlg, IDC_KEY_KEY, ed.keys, ed.keySel);
  Fill(dlg, IDC_KEY_CONTEXT, ed.contexts);
  Select(dlg, IDC_KEY_CONTEXT, ed.contexts, ed.contextSel);
  ShowActions(dlg, ed, true);
  const int32_t panel = ed.map.doc ? ed.map.doc->currentPanel : -1;
  SetDlgItemTextA(dlg, IDC_KEY_LAST, ed.LastActionText(panel).c_str());
}

constexpr ModalCommandRow kCommands[] = {
    {IDC_KEY_ACTION, ModalFn<Action>, CBN_SELCHANGE},
    {IDC_KEY_KEY, ModalFn<Chord>, CBN_SELCHANGE},
    {IDC_KEY_SHIFT, ModalFn<Chord>},
    {IDC_KEY_CTRL, ModalFn<Chord>},
    {IDC_KEY_ALT, ModalFn<Chord>},
    {IDC_KEY_CONTEXT, ModalFn<Context>, CBN_SELCHANGE},
    {IDC_KEY_FACTORY, ModalFn<Factory>},
    {IDC_KEY_SAVE, ModalFn<SaveMap>},
    {IDC_KEY_LISTING, ModalFn<Listing>},
    {IDC_KEY_CHANGETO, ModalFn<ChangeTo>},
    {IDC_KEY_NONE, ModalFn<NoChord>},
    {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "keyboard map",
    .dialog = kKeyEditorDialogId,
    .setup = ModalFn<Setup>,
    .commands = kCommands,
};

}  // namespace

void WriteKeyListing(HWND owner) {
  std::string path;
  if (!WriteKeyListingFile(AppKeyMap, path)) {
    MessageBoxA(owner, "Could not open output file, failed", "Zentrovue", MB_OK | MB_ICONWARNING);
    return;
  }
  const std::string dos = WindowsPathOf(path.c_str());
  const std::string url = "file:" + dos;
  ShellExecuteA(owner, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void EditKeyboardMap(SceneDoc& doc) {
  SceneDoc* prev = AppKeyMap.doc;
  AppKeyMap.doc = &doc;
  KeyEditor ed(AppKeyMap);
  RunModalDialog(kHost, AppMainWnd, &ed);
  AppKeyMap.doc = prev;
  if (AppMainWnd) {
    if (HMENU menu = GetMenu(AppMainWnd)) ShowMenuKeys(menu, -1, -1);
    RedrawWindow(AppMainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
}

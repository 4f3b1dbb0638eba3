#include "controls/gui.h"

#include "app/language.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogtexts.h"
#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/winutil.h"
#include "commands/cmdids.h"
#include "controls/dialog.h"
#include "controls/panelhost.h"
#include "controls/dlgtrans.h"
#include "controls/namedlg.h"
#include "controls/uimenu.h"
#include "foundation/folders.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "foundation/errlog.h"
#include "uitext/langfile.h"
#include "commands/menucmd.h"
#include "uitext/menutree.h"
#include "shell/startup.h"
#include "uitext/translate.h"
#include "shell/update.h"
#include "uitext/uitext.h"
#include "viewmodel/panels/prefsteps.h"
#include "viewports/glfont.h"

extern HINSTANCE AppInstance;

namespace {

constexpr const char* kMainMenuName = "zentrovue_main_menu";
constexpr const char* kContextMenuName = "zentrovue_right-click_menu";

// ---------------------------------------------------------------- language dialog

constexpr int kLanguageList = 2343, kMenusBox = 2344, kEnglishNote = 2345, kTranslatedNote = 2346,
              kScriptsBox = 2347, kDialogsBox = 2350;

void ShowLanguageNote(HWND dlg, const char* name) {
  const LanguageNote* row = FindLanguageNoteByName(name);
  SetDlgItemTextA(dlg, kTranslatedNote, row ? row->note : "");
  Str labels[3];
  LanguageLabels(name, labels);
  SetDlgItemTextA(dlg, kDialogsBox, labels[0].Text());
  SetDlgItemTextA(dlg, kMenusBox, labels[1].Text());
  SetDlgItemTextA(dlg, kScriptsBox, labels[2].Text());
}

// The first of the user's preferred display languages ("en-US" when none).
std::string DisplayLanguage() {
  ULONG count = 0, size = 0;
  std::string out;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
    std::vector<WCHAR> names(size);
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
      for (const WCHAR* p = names.data(); *p; ++p) out += static_cast<char>(*p < 128 ? *p : '?');
  }
  return out.empty() ? "en-US" : out;
}

void ShowSystemLanguageNote(HWND dlg) {
  const std::string code = NoteCodeForDisplayLanguage(DisplayLanguage().c_str());
  const LanguageNote* row = FindLanguageNoteByCode(code.c_str());
  SetDlgItemTextA(dlg, kTranslatedNote, row ? row->note : "");
}

bool StoreChoice(HWND dlg, int32_t&) {
  Str selected;
  GetComboSelStr(dlg, kLanguageList, selected);
  LanguageChoice c;
  c.language = LanguageChoiceValue(selected.Text());
  c.menus = IsDlgButtonChecked(dlg, kMenusBox) == BST_CHECKED;
  c.scripts = IsDlgButtonChecked(dlg, kScriptsBox) == BST_CHECKED;
  c.dialogs = IsDlgButtonChecked(dlg, kDialogsBox) == BST_CHECKED;
  StoreLanguageChoice(AppPrefs, c);
  return true;
}

void InitLanguageDialog(HWND dlg, int32_t&) {
  int32_t count = 0;
  const LanguageNote* notes = LanguageNotes(count);
  SetDlgItemTextA(dlg, kEnglishNote, count > 0 ? notes[0].note : "");
  Str language;
  PrefString(PREF_ttlanguage, language);
  if (language.Len())
    ShowLanguageNote(dlg, language.Text());
  else {
    ShowLanguageNote(dlg, "English");
    ShowSystemLanguageNote(dlg);
  }
  const std::vector<LanguageFileRef> files = ScanLanguageFiles(".csv");
  HWND list = GetDlgItem(dlg, kLanguageList);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("English"));
  for (const LanguageFileRef& f : files) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.title.c_str()));
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(LanguageListSelection(files, language.Text())), 0);
  const LanguageChoice now = LanguageChoiceOf();
  CheckDlgButton(dlg, kMenusBox, now.menus ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, kScriptsBox, now.scripts ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, kDialogsBox, now.dialogs ? BST_CHECKED : BST_UNCHECKED);
}

void LanguagePicked(HWND dlg, int32_t&, const PanelEvent&) {
  Str selected;
  GetComboSelStr(dlg, kLanguageList, selected);
  ShowLanguageNote(dlg, selected.Text());
}

constexpr ModalCommandRow kCommands[] = {{kLanguageList, ModalFn<LanguagePicked>, CBN_SELCHANGE}, {0, nullptr}};

// OK answers 1, Cancel 2.
const ModalHostDef kHost = {
    .name = "The language dialog",
    .dialog = 244,
    .setup = ModalFn<InitLanguageDialog>,
    .commands = kCommands,
    .ok = ModalFn<StoreChoice>,
    .okResult = 1,
    .cancelResult = 2,
};


// ---------------------------------------------------------------- update, links, documents


// True when path lies inside folder (both engine paths, no ".." parts).
bool Inside(const std::string& path, const char* folder) {
  if (!folder || !*folder || path.find("..") != std::string::npos) return false;
  std::string f = folder;
  if (f.back() != '/') f += '/';
  return path.compare(0, f.size(), f) == 0;
}

bool IsHttpsLink(const char* target) { return strncasecmp(target, "https://", 8) == 0; }

void SayNoBrowser(const std::string& link) {
  const std::string text = "No web browser opened the link\n" + link + "\nOpen it in a web browser yourself.";
  UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_WARNING);
}

// Opens an https link with the shell's browser. The shell's handler may start
// and then find no browser (Wine's winebrowser ends with a non-zero code): a
// thread waits for it and, when it failed, says so on the user-interface thread.
void OpenLink(const char* link) {
  SHELLEXECUTEINFOA sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  sei.hwnd = AppMainWnd;
  sei.lpVerb = "open";
  sei.lpFile = link;
  sei.nShow = SW_SHOWNORMAL;
  const std::string url = link;
  if (!ShellExecuteExA(&sei)) {
    SayNoBrowser(url);
    return;
  }
  if (!sei.hProcess) return;  // handed to a browser that runs already
  HANDLE process = sei.hProcess;
  auto waiter = StartThread([process, url] {
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process, 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (ended && code != 0) CurrentUiHooks().PostToUi([url] { SayNoBrowser(url); });
  });
  if (!waiter) CloseHandle(process);
}

class Win32UpdateHooks final : public UpdateHooks {
 public:
  void StripState(void* window, int32_t control, bool lit) override {
    SendStrip(window, WM_STRIP_BUTTON_STATE, control, lit ? 1 : 0);
  }
  void StripColor(void* window, int32_t control, int32_t colour) override {
    SendStrip(window, WM_STRIP_BUTTON_COLOR, control, colour);
  }
  void StripText(void* window, int32_t control, const char* text) override {
    SendStrip(window, WM_STRIP_BUTTON_TEXT, control, reinterpret_cast<LPARAM>(text ? text : ""));
  }
  bool ReadMessageStamp(std::string& out) override {
    char data[256];
    DWORD size = sizeof data, type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, "SOFTWARE\\Zentrovue", "AUmst", RRF_RT_REG_SZ | RRF_NOEXPAND, &type, data,
                     &size) != ERROR_SUCCESS)
      return false;
    // Only a value whose data ends with its NUL counts.
    if (size == 0 || data[size - 1] != 0) return false;
    out = data;
    return true;
  }
  void WriteMessageStamp(const char* stamp) override {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Zentrovue", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExA(key, "AUmst", 0, REG_SZ, reinterpret_cast<const BYTE*>(stamp),
                   static_cast<DWORD>(std::strlen(stamp) + 1));
    RegCloseKey(key);
  }
  // Only https links, documents of the program folder and the downloads
  // folder go to the shell.
  void Open(const char* target, bool explicitBrowser) override {
    if (!target || !*target) return;
    if (IsHttpsLink(target)) {
      if (explicitBrowser && LaunchBrowser(target)) return;
      OpenLink(target);
      return;
    }
    const std::string path = target;
    const std::string downloads = FolderFile(UserFolder, "Downloads");
    if (!Inside(path, ProgramFolder) && path != downloads && !Inside(path, downloads.c_str())) {
      Str line;
      line.Format("Not opened: %s", target);
      LogTimestamped(line.Text());
      return;
    }
    ShellExecuteA(AppMainWnd, "open", WindowsPathOf(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  bool StartInstaller(const char* path) override {
    std::string command = "\"" + WindowsPathOf(path) + "\"";
    return StartDetached(command);
  }

 private:
  // Starts the command line in a process group of its own and lets it run.
  static bool StartDetached(std::string command) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                        &si, &pi))
      return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
  }
  static void SendStrip(void* window, UINT msg, int32_t control, LPARAM value) {
    HWND strip = static_cast<HWND>(window);
    if (strip && IsWindow(strip)) SendMessageA(strip, msg, static_cast<WPARAM>(control), value);
  }
  // The program that opens web pages, started with the link.
  static bool LaunchBrowser(const char* link) {
    const std::string probe = FolderFile(UserFolder, "dummy_browser_finder.html");
    if (FILE* f = std::fopen(probe.c_str(), "wb")) {
      std::fputs("<html></html>\n", f);
      std::fclose(f);
    } else {
      return false;
    }
    char program[MAX_PATH] = "";
    const std::string dosProbe = WindowsPathOf(probe.c_str()), dosUser = WindowsPathOf(UserFolder);
    const bool found =
        reinterpret_cast<INT_PTR>(FindExecutableA(dosProbe.c_str(), dosUser.c_str(), program)) > 32 && program[0];
    std::remove(probe.c_str());
    if (!found) return false;
    std::string command = "\"" + std::string(program) + "\" \"" + link + "\"";
    return StartDetached(command);
  }
};

Win32UpdateHooks g_updateHooks;

// ---------------------------------------------------------------- language template

void ExportLanguageTemplate(SceneDoc& doc) {
  Str name;
  if (SetNameDialog(GetDlgOwner(), name) != IDOK || name.Len() == 0) return;
  Str path;
  path.Assign(FolderFile(FolderFile(UserFolder, "scripts").c_str(), (std::string(name.Text()) + ".xml").c_str()).c_str());
  if (!CurrentDocHooks().AskFileName(doc, true, path, "XML File|*.xml", "Set the file name in which to save the language",
                                     nullptr))
    return;
  LangFile file;
  file.language = name.Text();
  file.path = path.Text();
  file.codePageNo = static_cast<int32_t>(GetACP());
  std::vector<LangMenuItem> items;
  if (AppMainWnd)
    if (HMENU bar = GetMenu(AppMainWnd)) CollectLangMenuItems(*ReadUiMenu(bar), items);
  if (HMENU context = AppUi().context_menus) CollectLangMenuItems(*ReadUiMenu(context), items);
  if (!WriteLangTemplate(file, items, DialogTitleTable, DialogTitleCount, DialogControlTable, DialogControlCount))
    MessageBoxA(GetDlgOwner(), "Could not write the language file.", "Zentrovue", MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------- commands

// Links, update and language template of the main menu (the documents are
// the menu code's).
void InstallCommands() {
  RegisterMenuCommand(IDM_HELP_READMSG, [](SceneDoc&, int32_t) { OpenMessagesLink(AppUi().pane[PANE_SUPPORT]); });
  RegisterMenuCommand(IDM_HELP_FEATURES, [](SceneDoc&, int32_t) { OpenSuggestionsLink(); });
  RegisterMenuCommand(IDM_HELP_SUPPORT, [](SceneDoc&, int32_t) { OpenWebLink(2); });
  RegisterMenuCommand(IDM_HELP_WEBSITE, [](SceneDoc&, int32_t) { OpenWebLink(4); });
  RegisterMenuCommand(IDM_HELP_TUTORIAL, [](SceneDoc&, int32_t) { OpenWebLink(5); });
  RegisterMenuCommand(IDM_HELP_CHECKNOW, [](SceneDoc&, int32_t) { StartMenuUpdateCheck(AppUi().pane[PANE_SUPPORT]); });
  RegisterMenuCommand(IDM_HELP_INSTALL, [](SceneDoc&, int32_t) {
    if (!InstallUpdate(false)) return;
    if (MessageBoxA(GetDlgOwner(), "Ready to install new version?", kUpdateBoxTitle,
                    MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL) != IDOK)
      return;
    if (InstallUpdate(true) && AppMainWnd) PostMessageA(AppMainWnd, WM_CLOSE, 0, 0);
  });
  RegisterMenuCommand(IDM_FILE_NEWLANG, [](SceneDoc& doc, int32_t) { ExportLanguageTemplate(doc); });
}

}  // namespace

void StartLanguageDialog() {
  if (BatchMode) return;  // unattended runs never ask
  RunLanguageDialog(nullptr);
}

void InstallLanguageSupport() {
  InstallCommands();
}

UpdateHooks& ProgramUpdateHooks() { return g_updateHooks; }

void ApplyLanguages(HWND main, HMENU contextMenus) {
  HMENU bar = main ? GetMenu(main) : nullptr;
  // The hand-made file first; it translates the main menu only while the
  // machine translation of menus is off.
  if (ApplyLangFile(ScanLanguageFiles(".xml")) && bar && CurrentLangFile) {
    TranslateMenuFromFile(bar, *CurrentLangFile);
  }
  CollectUiTexts();
  if (bar) CollectMenuTextsOf(bar, kMainMenuName);
  if (contextMenus) CollectMenuTextsOf(contextMenus, kContextMenuName);
  SortUiTextByOwner();
  const std::vector<LanguageFileRef> files = ScanLanguageFiles(".csv");
  const int32_t chosen = ImportTipLanguage(files);
  if (chosen < 0) return;
  if (PrefInt(PREF_ttMenus)) {
    TranslateMenu(bar, kMainMenuName);
    TranslateMenu(contextMenus, kContextMenuName);
  }
  // The OpenGL views' font set beside the tip language's file, when there is one.
  LoadFontSet(files[static_cast<size_t>(chosen)].path.c_str());
}

int32_t RunLanguageDialog(HWND owner) {
  int32_t nothing = 0;
  return static_cast<int32_t>(RunModalDialog(kHost, owner, &nothing));
}

void StartAppUpdateCheck(HWND strip) {
  // The makers' public key for installer signatures lies beside the program;
  // without it no downloaded installer is ever started.
  UpdateSettings& settings = CurrentUpdateSettings();
  if (settings.signerPublicKey.empty())
    if (FILE* f = std::fopen(FolderFile(ProgramFolder, "updatekey.pem").c_str(), "rb")) {
      char buf[4096];
      const size_t n = std::fread(buf, 1, sizeof buf, f);
      std::fclose(f);
      settings.signerPublicKey.assign(buf, n);
    }
  StartUpdateCheck(strip);
}

void MainScriptHooks::TranslateMenus(HWND main) { ApplyLanguages(main, AppUi().context_menus); }

void MainScriptHooks::LanguageDialog(HWND owner) { RunLanguageDialog(owner); }

// Services of the main window that other windows call: the auto-save check's
// window side, the movie compression dialog, the problem-library warning and
// the cursor wrap.
#include "app/mainwnd.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mainhooks.h"
#include "app/title.h"
#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "foundation/uihooks.h"
#include "imageio/exr.h"
#include "imageio/jpegrdr.h"
#include "imageio/movout.h"
#include "movie/avi.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "shell/autosave.h"
#include "shell/wmfsettings.h"
#include "uikit/wrapcursor.h"
#include "controls/spinner.h"

// Connects the main window to the auto-save check, shows the modal settings dialogs of the movie
// and image writers, warns about a conflicting DLL and wraps the cursor at monitor edges. The
// dialogs share one path: ShowFormDialog runs a SettingsForm, whose two functions fill the
// controls from a settings text and make a text from them again. They work on a copy, so the
// caller's text changes only on OK. The WMF dialog also needs a file extension, which
// ShowWmfSettings leaves in a file-level variable before the dialog opens.
extern HINSTANCE AppInstance;

namespace {

// Made afresh for one auto-save tick. It holds references to the document and to the hooks
// installed at that moment, so it must not outlive either.
class WindowAutoSaveHost final : public AutoSaveHost {
 public:
  explicit WindowAutoSaveHost(SceneDoc& doc) : doc_(doc), main_(CurrentMainHooks()) {}
  // A message box or modal dialog owned by the main window disables it, which is how one is
  // noticed here. With no main window the answer is false.
  bool MainWindowDisabled() override { return AppMainWnd && !IsWindowEnabled(AppMainWnd); }
  // GetCapture sees only windows of the calling thread, so the question has to be asked on the
  // interface thread.
  bool MouseCaptured() override { return GetCapture() != nullptr; }
  std::string FocusClass() override {
    // Stays "" when no window of this thread has the focus.
    char cls[64] = "";
    if (HWND f = GetFocus()) GetClassNameA(f, cls, sizeof cls);
    return cls;
  }
  int32_t AskUseAutoSave(const char* text) override {
    switch (MessageBoxA(AppMainWnd, text, "Zentrovue", MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES: return UIA_YES;
      case IDNO: return UIA_NO;
      // Covers Cancel, Escape and a message box that could not be shown (0), so a failure counts
      // as cancel.
      default: return UIA_CANCEL;
    }
  }
  void Status(const char* text) override { SetStatusText(text); }
  void Beep() override { MessageBeep(MB_OK); }
  void UpdateTitle() override { UpdateWindowTitle(doc_, doc_.file_name.Text()); }
  // The menu command returns nothing, so success is read from doc_.changed: 5 before and 5 after
  // means not saved, while 0 or a different count afterwards means saved.
  bool Save() override {
    const int32_t before = doc_.changed;
    main_.DoMenuCommand(doc_, IDM_FILE_SAVE, 0);
    return !doc_.changed || doc_.changed != before;
  }

 private:
  SceneDoc& doc_;
  MainHooks& main_;
};

// ---------------------------------------------------------------- writer settings

// A writer's settings dialog: its controls filled from the text, and the
// text made from them on OK.
struct SettingsForm {
  int resource;
  const char* what;
  void (*fill)(HWND dlg, const std::string& text);
  // Receives the old text as well: the OpenEXR form falls back on its method when the list has no
  // selection, while the AVI and JPEG forms use the controls alone.
  std::string (*take)(HWND dlg, const std::string& text);
};
// What the dialog procedures share: the form being run and the working copy of the text.
struct SettingsRun {
  const SettingsForm* form;
  std::string text;
};

// A missing control reads as 0 instead of being dereferenced.
double SpinnerValue(HWND dlg, int id) {
  auto* spin = ControlOf<Spinner>(GetDlgItem(dlg, id));
  return spin ? spin->m.value : 0;
}

// ---------------------------------------------------------------- dialog 220

constexpr int kCodecList = 2170, kBitRate = 2171;
// The form's functions are plain pointers with no room for the extension, so it waits here. Fill
// and take must see the same value, because the selection is a position in the codec list made
// from it.
std::string g_wmf_extension;

const SettingsForm kWmfForm = {
    220, "WMF settings dialog",
    [](HWND dlg, const std::string& text) {
      const WmfSettings s = ParseWmfSettings(text);
      for (const WmfCodec* c : WmfOfferedCodecs(g_wmf_extension))
        SendDlgItemMessageA(dlg, kCodecList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c->name));
      SendDlgItemMessageA(dlg, kCodecList, CB_SETCURSEL, static_cast<WPARAM>(WmfInitialChoice(s, g_wmf_extension)), 0);
      // Shown in thousands: 1500000 appears as 1500.
      SpinnerSetup(GetDlgItem(dlg, kBitRate), SPK_PLAIN, 0, s.b / 1000.0, 1000000, 1.0);
    },
    [](HWND dlg, const std::string& text) {
      const LRESULT sel = SendDlgItemMessageA(dlg, kCodecList, CB_GETCURSEL, 0, 0);
      return WmfApplyDialog(text, g_wmf_extension, sel == CB_ERR ? -1 : static_cast<int32_t>(sel),
                            SpinnerValue(dlg, kBitRate));
    }};

// ---------------------------------------------------------------- dialog 221

constexpr int kAviList = 2172, kAviKeys = 2173, kAviQuality = 2174, kAviRate = 2175;

// strtol stops at the first character that is no digit and gives 0 for an empty field: "250x"
// reads as 250. The range is applied afterwards, so an overlong number ends at hi.
int EditNumber(HWND dlg, int id, int lo, int hi) {
  char t[32] = "";
  GetDlgItemTextA(dlg, id, t, sizeof t);
  const long v = std::strtol(t, nullptr, 10);
  return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

const SettingsForm kAviForm = {
    221, "AVI settings dialog",
    [](HWND dlg, const std::string& text) {
      const AviSettings s = ParseAviSettings(text.c_str());
      // The first compressor stays chosen when the text names none of those listed.
      int chosen = 0;
      for (int i = 0; i < AviCompressorCount(); ++i) {
        SendDlgItemMessageA(dlg, kAviList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AviCompressorAt(i).label));
        if (AviCompressorAt(i).fourcc == s.compressor) chosen = i;
      }
      SendDlgItemMessageA(dlg, kAviList, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
      // SetDlgItemInt is given an unsigned number here, so a negative setting would appear as a
      // huge one; it is shown as 0.
      SetDlgItemInt(dlg, kAviKeys, static_cast<UINT>(s.keyEvery < 0 ? 0 : s.keyEvery), FALSE);
      SetDlgItemInt(dlg, kAviQuality, static_cast<UINT>(s.quality < 0 ? 0 : s.quality), FALSE);
      SetDlgItemInt(dlg, kAviRate, static_cast<UINT>(s.bytesPerSecond <= 0 ? 0 : s.bytesPerSecond / 1000), FALSE);
    },
    [](HWND dlg, const std::string&) {
      const LRESULT sel = SendDlgItemMessageA(dlg, kAviList, CB_GETCURSEL, 0, 0);
      AviSettings s;
      // The list position leads back to the compressor, so the items must stay in AviCompressorAt
      // order. No selection (-1) gives 0.
      s.compressor = sel >= 0 && sel < AviCompressorCount() ? AviCompressorAt(static_cast<int>(sel)).fourcc : 0;
      s.keyEvery = EditNumber(dlg, kAviKeys, 0, 100000);
      s.quality = EditNumber(dlg, kAviQuality, 0, 10000);
      // The upper limit keeps the product within an int: 2000000 * 1000 is 2000000000, below
      // 2147483647.
      s.bytesPerSecond = EditNumber(dlg, kAviRate, 0, 2000000) * 1000;
      Str out;
      FormatAviSettings(s, out);
      // A std::string must not be built from a null pointer, hence the test.
      return std::string(out.Text() ? out.Text() : "");
    }};

// ---------------------------------------------------------------- dialogs 173 and 174

constexpr int kJpegQuality = 1573;
const SettingsForm kJpegForm = {
    173, "JPEG settings dialog",
    [](HWND dlg, const std::string& text) {
      const int q = ParseJPEGSettings(text.c_str());
      SpinnerSetup(GetDlgItem(dlg, kJpegQuality), SPK_INT, 0, q < 0 ? 0 : q > 100 ? 100 : q, 100, 1);
    },
    [](HWND dlg, const std::string&) {
      // Rounded to the nearest whole number: 92.6 gives "jpg: 93".
      return "jpg: " + std::to_string(static_cast<int>(std::lround(SpinnerValue(dlg, kJpegQuality))));
    }};

constexpr int kExrMethod = 1577, kExrLevel = 1575;
const SettingsForm kExrForm = {
    174, "OpenEXR settings dialog",
    [](HWND dlg, const std::string& text) {
      int code = 0;
      double level = 0;
      ParseEXRSettings(text.c_str(), &code, &level);
      for (const char* name : kExrCompressionNames)
        SendDlgItemMessageA(dlg, kExrMethod, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // A method outside 0 to 9 selects nothing (-1); take then sees no selection.
      SendDlgItemMessageA(dlg, kExrMethod, CB_SETCURSEL, code >= 0 && code < 10 ? static_cast<WPARAM>(code) : -1, 0);
      SpinnerSetup(GetDlgItem(dlg, kExrLevel), SPK_PLAIN, 0, level < 0 ? 0 : level > 500 ? 500 : level, 500, 1);
    },
    [](HWND dlg, const std::string& text) {
      int code = 0;
      double level = 0;
      ParseEXRSettings(text.c_str(), &code, &level);
      const LRESULT sel = SendDlgItemMessageA(dlg, kExrMethod, CB_GETCURSEL, 0, 0);
      // Without a selection the method of the old text is kept; the range test on output turns an
      // unknown one into entry 0.
      if (sel >= 0 && sel < 10) code = static_cast<int>(sel);
      char out[300];
      std::snprintf(out, sizeof out, "exr: <%s>,%g", kExrCompressionNames[code >= 0 && code < 10 ? code : 0],
                    SpinnerValue(dlg, kExrLevel));
      return std::string(out);
    }};

void FillForm(HWND dlg, SettingsRun& run) { run.form->fill(dlg, run.text); }

// Never refuses: run.text is replaced and the answer is true.
bool TakeForm(HWND dlg, SettingsRun& run) {
  run.text = run.form->take(dlg, run.text);
  return true;
}

// OK answers 1, Cancel 2 and the close box 0.
bool CloseBox(HWND dlg, SettingsRun&, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  if (msg != WM_CLOSE) return false;
  // Ended here with 0, which keeps the close box apart from Cancel's 2.
  EndModalDialog(dlg, 0);
  *result = TRUE;
  return true;
}

// The form's dialog over the owner on a copy of the text, taken back on OK.
int ShowFormDialog(HWND owner, const SettingsForm& form, std::string& settings) {
  // Without an owner no dialog is tried, and the answer is the same -1 as for a dialog that failed
  // to run.
  if (!owner) return -1;
  SettingsRun run{&form, settings};
  const ModalHostDef def = {
      .name = form.what,
      .dialog = form.resource,
      .setup = ModalFn<FillForm>,
      .ok = ModalFn<TakeForm>,
      .okResult = 1,
      .cancelResult = 2,
      .message = ModalFn<CloseBox>,
  };
  const INT_PTR r = RunModalDialog(def, owner, &run);
  if (r == -1) return -1;
  if (r == 1) settings = run.text;
  return static_cast<int>(r);
}

// The writers' form dialogs: AVI, EXR and JPEG; -1 for other tags.
class FormWriterSettings final : public WriterSettingsHooks {
 public:
  int Show(void* window, const char* tag, Str& settings) override;
};
FormWriterSettings g_writerForms;

// A null tag counts as "" and gives -1. The window arrives as an untyped HWND, and settings is
// assigned only after OK.
int FormWriterSettings::Show(void* window, const char* tag, Str& settings) {
  const std::string t = tag ? tag : "";
  if (t != "avi" && t != "exr" && t != "jpg") return -1;
  std::string text = settings.Text() ? settings.Text() : "";
  HWND owner = static_cast<HWND>(window);
  const int r = t == "avi"   ? ShowAviSettings(owner, text)
                : t == "exr" ? ShowFormDialog(owner, kExrForm, text)
                             : ShowFormDialog(owner, kJpegForm, text);
  if (r == 1) settings.Assign(text.c_str());
  return r;
}

// Limits the warning to this run, while the preference counts warnings across runs.
bool g_problem_dll_shown = false;

}  // namespace

void AutoSaveTick(SceneDoc& doc) {
  WindowAutoSaveHost host(doc);
  AutoSave(doc, host);
}

int ShowAviSettings(HWND owner, std::string& settings) {
  return ShowFormDialog(owner, kAviForm, settings);
}

WriterSettingsHooks& ProgramWriterDialogs() { return g_writerForms; }

int ShowWmfSettings(HWND owner, std::string& settings, const char* extension) {
  g_wmf_extension = extension ? extension : "";
  return ShowFormDialog(owner, kWmfForm, settings);
}

void WarnProblemDll(HWND owner) {
  if (!ProblemDllWarningDue(PrefInt(PREF_PROBLEM_SW_COUNT), kProgramBuild, g_problem_dll_shown)) return;
  HMODULE m = nullptr;
  // Only asks whether the DLL is loaded in this process. The flag leaves its reference count
  // alone, so there is no handle to free.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "NahimicOSD.dll", &m) || !m) return;
  // Set before the message box, whose message loop could lead back here.
  g_problem_dll_shown = true;
  const std::string text = ProblemDllText(CurrentMainScriptHooks().LookupUiText("nahimic_warning"));
  MessageBoxA(owner, text.c_str(), "Zentrovue has detected incompatible software!",
              MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  SetPrefInt(PREF_PROBLEM_SW_COUNT, PrefInt(PREF_PROBLEM_SW_COUNT) + 1);
}

// Answers which axes wrapped as bits: 1 for x, 2 for y, 3 for both, 0 for none or when the
// preference is off.
int WrapCursor(HWND window, int, LPARAM point, int* x_origin, int* y_origin) {
  if (!PrefInt(PREF_wrapcursor)) return 0;
  // Client coordinates go negative left of or above the window, so each word is read as signed:
  // 0xFFF6 is -10, not 65526.
  POINT pt = {static_cast<SHORT>(LOWORD(point)), static_cast<SHORT>(HIWORD(point))};
  ClientToScreen(window, &pt);
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoA(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &mi)) return 0;
  int32_t x = pt.x, y = pt.y;
  WrapPoint(x, y, x_origin, y_origin, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom);
  // Only a point that wrapped moves the cursor: setting it where it is sends another
  // mouse move, which would come back here.
  const int32_t moved = (x != pt.x ? 1 : 0) | (y != pt.y ? 2 : 0);
  if (moved) SetCursorPos(x, y);
  return moved;
}

int32_t WrapClientCursor(HWND window, POINT client, int32_t* x_origin, int32_t* y_origin) {
  // Packing into 16-bit words matches the signed unpacking in WrapCursor.
  const int32_t r = WrapCursor(window, 0, MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)),
                               x_origin, y_origin);
  // The spinner ignores jumps of an eighth of the monitor (a wrap's).
  WrapMonitorWidth = WrapExtentW;
  WrapMonitorHeight = WrapExtentH;
  return r;
}

namespace {
class MonitorCursorWrap final : public CursorWrapHooks {
 public:
  int32_t Wrap(HWND hwnd, POINT client, int32_t* originX, int32_t* originY) override {
    return WrapClientCursor(hwnd, client, originX, originY);
  }
};
}  // namespace

CursorWrapHooks& ProgramCursorWrap() {
  // Built on the first call and kept until the program ends, so the reference may be stored.
  static MonitorCursorWrap wrap;
  return wrap;
}

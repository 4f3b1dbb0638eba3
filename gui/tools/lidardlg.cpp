#include "controls/gui.h"

#include "tools/lidardlg.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/guiarea.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "foundation/errlog.h"
#include "mesh/lidar.h"
#include "mesh/meshfile.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "uikit/spinval.h"

namespace {

constexpr UINT kMsgFinished = WM_APP + IDD_LIDAR;
constexpr UINT_PTR kTimer = 1;
constexpr int32_t kProgressBackground = 261, kProgressBar = 262;

const char* const kAxisModes[] = {"Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"};
const char* const kColorModes[] = {"0..255", "Auto", "0..1"};

struct Tip {
  int id;
  const char* text;
};
const Tip kTips[] = {
    {LDC_BUDGET, "Decimate lidar data to approximately this many million points"},
    {LDC_RECENTER, "Recenter lidar data to the origin if it is substantially offcenter"},
    {LDC_AXES, "Interpret the LIDAR file as being in this axis mode. NOT the scene's axis mode."},
    {LDC_COLOR, "Set the range of the color values"},
    {LDC_PROGRESS, "Progress bar"},
};

struct LidarDlg {
  SceneDoc* doc = nullptr;
  zv::LidarReader* reader = nullptr;
  bool running = false;
  HCURSOR savedCursor = nullptr;
};

void Notify(HWND w, int32_t id, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, w, kind); }

void Fill(HWND dlg, int id, const char* const* items, int n, int sel) {
  SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < n; ++i) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i]));
  SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(sel >= 0 && sel < n ? sel : 0), 0);
}

int Selected(HWND dlg, int id) {
  const LRESULT r = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
  return r == CB_ERR ? 0 : static_cast<int>(r);
}

void Init(HWND dlg, LidarDlg& st) {
  zv::LidarReader& r = *st.reader;
  r.cancel = 0;
  const zv::LidarOptions& choices = zv::LidarChoices();
  std::string name = r.Path();
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  SetDlgItemTextA(dlg, LDC_FILE, name.c_str());
  char text[64];
  std::snprintf(text, sizeof text, "%.1fM", r.Estimate() / 1e6);
  SetDlgItemTextA(dlg, LDC_ESTIMATE, text);
  HWND budget = GetDlgItem(dlg, LDC_BUDGET);
  SpinnerSetup(budget, SPK_PLAIN, 0, PrefDouble(PREF_lidarLimit, 10.0), 2000, 0.1);
  SpinnerSetDecimals(budget, 1);
  CheckDlgButton(dlg, LDC_RECENTER, choices.recenter ? BST_CHECKED : BST_UNCHECKED);
  Fill(dlg, LDC_AXES, kAxisModes, 3, choices.axisMode);
  Fill(dlg, LDC_COLOR, kColorModes, 3, choices.colorMode);
  HWND bar = GetDlgItem(dlg, LDC_PROGRESS);
  PlainProgressBar(bar);
  SendMessageA(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(kProgressBackground)));
  SendMessageA(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(kProgressBar)));
  SendMessageA(bar, PBM_SETRANGE32, 0, 100);
  SendMessageA(bar, PBM_SETPOS, 0, 0);
  AttachTipTable(dlg, kTips);
  SetTimer(dlg, kTimer, 1000, nullptr);
}

void Start(HWND dlg, LidarDlg& st) {
  zv::LidarOptions& choices = zv::LidarChoices();
  choices.recenter = IsDlgButtonChecked(dlg, LDC_RECENTER) == BST_CHECKED;
  choices.axisMode = Selected(dlg, LDC_AXES);
  choices.colorMode = Selected(dlg, LDC_COLOR);
  zv::LidarOptions o = zv::LidarOptionsFromPrefs();
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, LDC_BUDGET));
  const double millions = s ? s->m.value : 0.0;
  o.limit = std::isfinite(millions) && millions > 0 ? millions * 1e6 : 0.0;
  for (int id : {IDOK, LDC_AXES, LDC_COLOR, LDC_RECENTER}) EnableWindow(GetDlgItem(dlg, id), FALSE);
  st.savedCursor = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
  st.running = true;
  st.reader->onFinished = [dlg] { PostMessageA(dlg, kMsgFinished, 0, 0); };
  if (!st.reader->Start(o)) {
    st.running = false;
    EndDialog(dlg, IDCANCEL);
  }
}

void ShowProgress(HWND dlg, const LidarDlg& st) {
  const double p = st.reader->Percent();
  char text[64];
  std::snprintf(text, sizeof text, "Completed %.1f%%", p);
  SetDlgItemTextA(dlg, LDC_PERCENT, text);
  SendDlgItemMessageA(dlg, LDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(std::lround(p < 0 ? 0 : p > 100 ? 100 : p)), 0);
}

INT_PTR Handle(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = reinterpret_cast<LidarDlg*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dlg, GWLP_USERDATA, lparam);
      st = reinterpret_cast<LidarDlg*>(lparam);
      PrepareDialog(dlg, IDD_LIDAR);
      Init(dlg, *st);
      Notify(dlg, IDD_LIDAR, UIEV_DIALOG_OPEN);
      return TRUE;
    case WM_COMMAND: {
      if (!st) return TRUE;
      const int id = LOWORD(wparam);
      Notify(dlg, id, UIEV_BEFORE_COMMAND);
      if (id == IDOK && !st->running) {
        Start(dlg, *st);
      } else if (id == IDCANCEL) {
        if (st->running)
          st->reader->cancel = 1;
        else
          EndDialog(dlg, IDCANCEL);
      }
      Notify(dlg, id, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SETCURSOR:
      if (st && st->running) {
        SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      if (st && st->running && wparam == kTimer) ShowProgress(dlg, *st);
      return TRUE;
    case kMsgFinished:
      if (st && st->running) {
        st->reader->Wait();
        st->running = false;
        ShowProgress(dlg, *st);
        EndDialog(dlg, IDOK);
      }
      return TRUE;
    case WM_CLOSE:
      if (st && !st->running) EndDialog(dlg, IDCANCEL);
      return TRUE;  // ignored while reading
    case WM_DESTROY:
      KillTimer(dlg, kTimer);
      if (st && st->savedCursor) SetCursor(st->savedCursor);
      Notify(dlg, IDD_LIDAR, UIEV_DIALOG_CLOSE);
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK LidarDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(dlg, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Lidar Reader Settings: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Lidar Reader Settings: an unknown failure");
  }
  return 0;
}

}  // namespace

bool RunLidarSettingsDialog(SceneDoc& doc, zv::LidarReader& reader) {
  LidarDlg st;
  st.doc = &doc;
  st.reader = &reader;
  const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_LIDAR), AppMainWnd, LidarDlgProc,
                                    reinterpret_cast<LPARAM>(&st));
  reader.Wait();
  reader.onFinished = nullptr;
  return r == IDOK;
}

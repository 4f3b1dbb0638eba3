/*
 * Shows a modal dialog that gathers reading options, starts the reader and stays open until the
 * reader reports its finish. Init fills the controls from the stored choices and a preference; OK
 * runs Start, which copies them back, locks them and starts the reading. The reader's callback
 * posts kMsgFinished, whose handler waits for the reader and ends the dialog. The running flag
 * decides what OK, Cancel, the timer and closing do at each stage.
 */
#include "controls/gui.h"

#include "tools/lidardlg.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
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

const TipRow kTips[] = {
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

// A selection outside 0..n-1 falls back to the first item, so with three items a stored 3 or -1
// selects item 0.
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
  // Shown in millions with one decimal: an estimate of 12,340,000 reads "12.3M".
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
  // The timer runs from the start, but its ticks show nothing until a reading is under way.
  SetTimer(dlg, kTimer, 1000, nullptr);
}

void Start(HWND dlg, LidarDlg& st) {
  zv::LidarOptions& choices = zv::LidarChoices();
  // Written through the reference from LidarChoices, the call Init also reads its selections from.
  choices.recenter = IsDlgButtonChecked(dlg, LDC_RECENTER) == BST_CHECKED;
  choices.axisMode = Selected(dlg, LDC_AXES);
  choices.colorMode = Selected(dlg, LDC_COLOR);
  zv::LidarOptions o = zv::LidarOptionsFromPrefs();
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, LDC_BUDGET));
  const double millions = s ? s->m.value : 0.0;
  // The spinner counts millions, so 2.5 becomes 2,500,000. A zero, negative, non-finite or missing
  // value gives 0.
  o.limit = std::isfinite(millions) && millions > 0 ? millions * 1e6 : 0.0;
  // Cancel is left out of this list because it is the way to stop a reading.
  for (int id : {IDOK, LDC_AXES, LDC_COLOR, LDC_RECENTER}) EnableWindow(GetDlgItem(dlg, id), FALSE);
  st.savedCursor = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
  st.running = true;
  // Posting returns at once, so the callback never waits on the dialog, while the handler of this
  // message itself waits on the reader.
  st.reader->onFinished = [dlg] { PostMessageA(dlg, kMsgFinished, 0, 0); };
  // A reading that fails to start ends the dialog here, without relying on a finish message.
  if (!st.reader->Start(o)) {
    st.running = false;
    EndModalDialog(dlg, IDCANCEL);
  }
}

void ShowProgress(HWND dlg, const LidarDlg& st) {
  const double p = st.reader->Percent();
  char text[64];
  std::snprintf(text, sizeof text, "Completed %.1f%%", p);
  SetDlgItemTextA(dlg, LDC_PERCENT, text);
  // Only the bar's position is clamped to 0..100 and rounded: 42.4 puts it at 42, while the text
  // keeps the decimal.
  SendDlgItemMessageA(dlg, LDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(std::lround(p < 0 ? 0 : p > 100 ? 100 : p)), 0);
}

// OK starts the reading, which ends the dialog; Cancel stops it.
bool StartReading(HWND dlg, LidarDlg& st) {
  if (!st.running) Start(dlg, st);
  return false;
}

// During a reading this only raises the reader's flag; the dialog stays until the finish message
// arrives. That message ends it with IDOK even after a cancel, so the caller must ask the reader
// how it went.
bool Cancel(HWND, LidarDlg& st) {
  if (!st.running) return true;
  st.reader->cancel = 1;
  return false;
}

bool Message(HWND dlg, LidarDlg& st, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = TRUE;
  switch (msg) {
    case WM_SETCURSOR:
      if (!st.running) return false;
      SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
      // A dialog procedure hands back its real result through DWLP_MSGRESULT; TRUE keeps the
      // default handling from replacing the wait cursor.
      SetWindowLongPtrA(dlg, DWLP_MSGRESULT, TRUE);
      return true;
    case WM_TIMER:
      if (st.running && wparam == kTimer) ShowProgress(dlg, st);
      return true;
    case kMsgFinished:
      if (!st.running) return true;
      st.reader->Wait();
      st.running = false;
      ShowProgress(dlg, st);
      EndModalDialog(dlg, IDOK);
      return true;
    case WM_CLOSE:
      if (!st.running) EndModalDialog(dlg, IDCANCEL);
      return true;  // ignored while reading
    default: return false;
  }
}

void Closed(HWND dlg, LidarDlg& st) {
  KillTimer(dlg, kTimer);
  if (st.savedCursor) SetCursor(st.savedCursor);
}

const ModalHostDef kHost = {
    .name = "Lidar Reader Settings",
    .dialog = IDD_LIDAR,
    .setup = ModalFn<Init>,
    .ok = ModalFn<StartReading>,
    .cancel = ModalFn<Cancel>,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

}  // namespace

bool RunLidarSettingsDialog(SceneDoc& doc, zv::LidarReader& reader) {
  LidarDlg st;
  st.doc = &doc;
  st.reader = &reader;
  const INT_PTR r = RunModalDialog(kHost, AppMainWnd, &st);
  // The callback holds the dialog's handle, now gone. Waiting first means no reading is left that
  // could be calling onFinished while it is cleared.
  reader.Wait();
  reader.onFinished = nullptr;
  return r == IDOK;
}

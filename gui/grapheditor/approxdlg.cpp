#include "grapheditor/approxdlg.h"

#include <cmath>
#include <exception>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/spinner.h"
#include "foundation/errlog.h"
#include "listener/snoop.h"
#include "scene/doc.h"
#include "uikit/spinval.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/base/heldstep.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/viewhooks.h"

namespace {

constexpr int kStopId = 1792, kErrorId = 1794, kReportId = 1795;
constexpr double kStopMin = 0, kStopMax = 1000, kErrMin = 0, kErrMax = 1000;
// The last values used, kept for the rest of the run.
int32_t g_lastStop = 0;
double g_lastError = 0;

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }
void Notify(HWND w, int32_t id, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, w, kind); }

double SpinValue(HWND dlg, int id) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  return s ? s->m.value : 0.0;
}
int32_t StopCount(HWND dlg) {
  const double v = SpinValue(dlg, kStopId);
  return std::isfinite(v) ? static_cast<int32_t>(std::lround(std::fmin(std::fmax(v, kStopMin), kStopMax))) : 24;
}
double ErrorLimit(HWND dlg) {
  const double v = SpinValue(dlg, kErrorId);
  return std::isfinite(v) ? std::fmin(std::fmax(v, kErrMin), kErrMax) : 1.0;
}

// The open dialog's editor and its previewed reduction.
struct ApproxRun {
  explicit ApproxRun(Gredit& e) : ed(e), step(*e.doc, "Approximate keys") {}
  Gredit& ed;
  PreviewStep step;
};

// Runs the reduction again from the keys as they were when the dialog opened
// and shows its report.
void Preview(HWND dlg, ApproxRun& run) {
  Str report;
  run.step.Show([&] { run.ed.ApproximateKeys(StopCount(dlg), ErrorLimit(dlg), report); });
  SetDlgItemTextA(dlg, kReportId, report.Text());
  CurrentViewHooks().RedrawAll(*run.ed.doc, 0);
}

INT_PTR Handle(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* run = reinterpret_cast<ApproxRun*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dlg, GWLP_USERDATA, lparam);
      run = reinterpret_cast<ApproxRun*>(lparam);
      PrepareDialog(dlg, IDD_APPROX_KEYS);
      VucEntry* e = VucAttach(IDM_GRED_APPROXIMATE_KEYS, 0, 0, AsVuc(dlg));
      int32_t stop = 24;
      double err = 1;
      if (!(e && e->GetInt("stopcnt", stop, 24)) && g_lastStop != 0) stop = g_lastStop;
      if (!(e && e->GetDouble("errlim", err, 1)) && g_lastError != 0) err = g_lastError;
      const double s = std::isfinite(static_cast<double>(stop)) ? std::fmin(std::fmax(stop, kStopMin), kStopMax) : 24;
      err = std::isfinite(err) ? std::fmin(std::fmax(err, kErrMin), kErrMax) : 1;
      SpinnerSetup(GetDlgItem(dlg, kStopId), SPK_INT, kStopMin, std::round(s), kStopMax, 1);
      SpinnerSetup(GetDlgItem(dlg, kErrorId), SPK_PLAIN, kErrMin, err, kErrMax, 0.01);
      Preview(dlg, *run);
      VucRect r;
      if (e && e->GetRect("placement", r) && r.right > r.left)
        SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      Notify(dlg, IDD_APPROX_KEYS, UIEV_DIALOG_OPEN);
      return TRUE;
    }
    case WM_SPINNER_NOTIFY:
      if (run) Preview(dlg, *run);
      return TRUE;
    case WM_COMMAND: {
      if (!run) return TRUE;
      const int id = LOWORD(wparam);
      Notify(dlg, id, UIEV_BEFORE_COMMAND);
      if (id == IDOK) {
        run->step.Accept();
        EndDialog(dlg, IDOK);
      } else if (id == IDCANCEL) {
        run->step.Cancel();
        CurrentViewHooks().RedrawAll(*run->ed.doc, 0);
        EndDialog(dlg, IDCANCEL);
      }
      Notify(dlg, id, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SAVE_VIEW_STATE:
      if (VucEntry* e = VucSaveWindow(AsVuc(dlg))) {
        e->SetInt("stopcnt", StopCount(dlg));
        e->SetDouble("errlim", ErrorLimit(dlg));
      }
      g_lastStop = StopCount(dlg);
      g_lastError = ErrorLimit(dlg);
      return TRUE;
    case WM_DESTROY:
      VucDetach(AsVuc(dlg));
      Notify(dlg, IDD_APPROX_KEYS, UIEV_DIALOG_CLOSE);
      return FALSE;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

}  // namespace

INT_PTR CALLBACK ApproxKeysDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(dlg, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Approximate Keys: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Approximate Keys: an unknown failure");
  }
  return 0;
}

void RunApproxKeysDialog(Gredit& ed) {
  ApproxRun run(ed);
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_APPROX_KEYS), AppMainWnd, ApproxKeysDlgProc,
                  reinterpret_cast<LPARAM>(&run));
}

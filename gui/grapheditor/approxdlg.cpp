/*
 * Runs the key reduction as a live preview behind a modal dialog. Each refresh reads the two
 * spinners and shows the reduction through one PreviewStep, which Accept keeps and Revert cancels.
 * Load and Save carry the spinner values from one opening to the next.
 */
#include "grapheditor/approxdlg.h"

#include <cmath>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "controls/spinner.h"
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

double SpinValue(HWND dlg, int id) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  return s ? s->m.value : 0.0;
}
int32_t StopCount(HWND dlg) {
  // Finiteness is tested first because fmax(NaN, 0) is 0, which would turn a NaN into a stop count
  // of 0 and not 24. Finite values are clamped, then rounded: 24.6 gives 25 and 1200 gives 1000.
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

// The spinners from the remembered values, else the run's last ones.
void Load(HWND dlg, ApproxRun&, VucEntry* e) {
  int32_t stop = 24;
  double err = 1;
  // The cache entry comes first, then the value kept for the run, then 24. A kept 0 counts as
  // none.
  if (!(e && e->GetInt("stopcnt", stop, 24)) && g_lastStop != 0) stop = g_lastStop;
  if (!(e && e->GetDouble("errlim", err, 1)) && g_lastError != 0) err = g_lastError;
  const double s = std::isfinite(static_cast<double>(stop)) ? std::fmin(std::fmax(stop, kStopMin), kStopMax) : 24;
  err = std::isfinite(err) ? std::fmin(std::fmax(err, kErrMin), kErrMax) : 1;
  SpinnerSetup(GetDlgItem(dlg, kStopId), SPK_INT, kStopMin, std::round(s), kStopMax, 1);
  SpinnerSetup(GetDlgItem(dlg, kErrorId), SPK_PLAIN, kErrMin, err, kErrMax, 0.01);
}

void Save(HWND dlg, ApproxRun&, VucEntry* e) {
  if (e) {
    e->SetInt("stopcnt", StopCount(dlg));
    e->SetDouble("errlim", ErrorLimit(dlg));
  }
  // Kept even without a cache entry, so that Load has something to fall back on.
  g_lastStop = StopCount(dlg);
  g_lastError = ErrorLimit(dlg);
}

bool Accept(HWND, ApproxRun& run) {
  run.step.Accept();
  return true;
}

bool Revert(HWND, ApproxRun& run) {
  run.step.Cancel();
  CurrentViewHooks().RedrawAll(*run.ed.doc, 0);
  return true;
}

// The ModalFn handlers work on the ApproxRun whose address RunApproxKeysDialog passes in.
const ModalHostDef kHost = {
    .name = "Approximate Keys",
    .dialog = IDD_APPROX_KEYS,
    .refresh = ModalFn<Preview>,
    .ok = ModalFn<Accept>,
    .cancel = ModalFn<Revert>,
    .place = IDM_GRED_APPROXIMATE_KEYS,
    .load = ModalFn<Load>,
    .save = ModalFn<Save>,
    .spinner = [](HWND, void*, int, int) { return true; },
};

}  // namespace

void RunApproxKeysDialog(Gredit& ed) {
  // On the stack, since the modal call returns only after the dialog is done with it.
  ApproxRun run(ed);
  RunModalDialog(kHost, AppMainWnd, &run);
}

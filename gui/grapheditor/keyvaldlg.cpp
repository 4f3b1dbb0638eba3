/*
 * Runs the modal dialog that edits key values through a spinner and nine digits with plus and
 * minus buttons. Every control changes one KeyValueContext, which lives on the stack of
 * RunKeyValuesDialog for as long as the dialog is up. Show then copies the value back to the
 * controls and redraws the views, and the final OK or cancel is handed to FinishKeyValues.
 */
#include "grapheditor/keyvaldlg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "commands/cmdids.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "uikit/spinval.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/panels/keyvalues.h"
#include "viewmodel/base/viewhooks.h"

namespace {

// Each digit takes three ids from kFirstDigit on: text, plus, minus. Digit 8 has 1786 to 1788,
// just below kSetAll, so the ranges do not overlap.
constexpr int kSpinId = 1760, kTitleId = 1761, kFirstDigit = 1762, kSetAll = 1789, kShiftAll = 1790;
// The placement is kept under the Value tool's id.
constexpr int32_t kPlacementId = IDM_GRED_VALUE;

double SpinValue(HWND dlg) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, kSpinId));
  return s ? s->m.value : 0.0;
}

void Show(HWND dlg, KeyValueContext& c) {
  // Only the spinner is limited to the range; the digits below show c.value as it is.
  SpinnerStore(GetDlgItem(dlg, kSpinId), std::clamp(c.value, c.minimum, c.maximum));
  std::string d[9];
  KeyValueDigits(c.value, d);
  for (int i = 0; i < 9; ++i) SetDlgItemTextA(dlg, kFirstDigit + 3 * i, d[i].c_str());
  CurrentViewHooks().RedrawAll(*c.doc, 0);
}

void Setup(HWND dlg, KeyValueContext& c) {
  SetDlgItemTextA(dlg, kTitleId, c.title.Text());
  SpinnerSetup(GetDlgItem(dlg, kSpinId), SPK_PLAIN, c.minimum, c.value, c.maximum,
               KeyValueSpinnerStep(c, ObjectWorldSize(*c.doc, c.doc->activeObject, 1.0)));
  SpinnerSetDecimals(GetDlgItem(dlg, kSpinId), 4);
  CheckRadioButton(dlg, kSetAll, kShiftAll, kSetAll);
  for (int i = 0; i < 9; ++i)
    for (int k = 1; k <= 2; ++k)
      if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, kFirstDigit + 3 * i + k))) b->autoRepeat = 1;
}

// The + and - buttons beside each digit (a right click steps by ten).
void Digit(HWND, KeyValueContext& c, const PanelEvent& e) {
  // Id 1770 is offset 8: 8 / 3 = 2 is the digit, and the remainder 2 means minus (1 would be
  // plus).
  const int i = (e.id - kFirstDigit) / 3;
  const bool plus = (e.id - kFirstDigit) % 3 == 1;
  ChangeKeyValue(c, KeyValueDigitButton(c.value, i, plus, e.code == BUTT_RCLICK));
}

void Mode(HWND dlg, KeyValueContext& c, const PanelEvent&) {
  ChooseKeyValueMode(c, IsDlgButtonChecked(dlg, kShiftAll) == BST_CHECKED, SpinValue(dlg));
}

bool Spun(HWND dlg, KeyValueContext& c, int, int) {
  ChangeKeyValue(c, SpinValue(dlg));
  return true;
}

// Each digit's buttons, then the mode pair.
constexpr auto kCommands = [] {
  // Twenty rows are filled; the last stays zero and marks the end, since the host receives just a
  // pointer.
  std::array<ModalCommandRow, 9 * 2 + 3> rows{};
  size_t n = 0;
  for (int i = 0; i < 9; ++i)
    for (int k = 1; k <= 2; ++k) rows[n++] = {kFirstDigit + 3 * i + k, ModalFn<Digit>};
  rows[n++] = {kSetAll, ModalFn<Mode>};
  rows[n++] = {kShiftAll, ModalFn<Mode>};
  return rows;
}();

const ModalHostDef kHost = {
    .name = "Set Key Value(s)",
    .dialog = IDD_SET_KEY_VALUES,
    .setup = ModalFn<Setup>,
    .refresh = ModalFn<Show>,
    .commands = kCommands.data(),
    .place = kPlacementId,
    .spinner = ModalFn<Spun>,
};

}  // namespace

void RunKeyValuesDialog(HWND owner, Gredit& ed, zv::ChannelNode* node, int32_t channel) {
  KeyValueContext c;
  const bool open = node ? OpenKeyValue(ed, node, channel, ed.doc->currentFrame, c) : OpenKeyValues(ed, c);
  if (!open) return;
  const INT_PTR r = RunModalDialog(kHost, owner, &c);
  // Must follow every successful open, also after a cancel, so that the edit is closed either way.
  FinishKeyValues(c, r == IDOK);
  CurrentViewHooks().RedrawAll(*ed.doc, 0);
}

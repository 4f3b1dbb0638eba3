// The Fine-Tune Trackers panel (template 185) apart from its window: the
// scene's fine-tune settings and their spinners, the shot's HiRez choice,
// the panel's own target and make-golden choices, Reset, Get Prefs, Set
// Prefs, Run, and one undo step per spinner drag.
#pragma once

#include <cstdint>

#include "commands/cmdids.h"

class SceneDoc;

enum : int32_t {
  IDD_FINETUNE = 185,
  FTC_HIREZ = 1022,
  FTC_AUTO = 1806,
  FTC_KSPACE = 1808,
  FTC_TSIZE = 1813,
  FTC_TASP = 1814,
  FTC_USRCH = 1815,
  FTC_VSRCH = 1816,
  FTC_RUN = 1817,
  FTC_ALL = 1820,
  FTC_SELECTED = 1821,
  FTC_GOLD = 1822,
  FTC_RESET = 1823,
  FTC_GETPREFS = 1824,
  FTC_SETPREFS = 1825,
};
// The panel's entry in the view-configuration cache (its menu command).
constexpr int32_t kFineTuneVucId = IDM_LAUNCH_FINETUNE;

// One spinner: its scene attribute, range, step, decimals, factory value
// and the undo name of a change.
struct FineTuneSpinner {
  int32_t id, attr;
  const char* label;
  double minimum, maximum, step;
  int32_t decimals;
  double factory;
  const char* undoName;
  bool integer;
};
constexpr int32_t kFineTuneSpinnerCount = 5;
extern const FineTuneSpinner kFineTuneSpinners[kFineTuneSpinnerCount];
const FineTuneSpinner* FindFineTuneSpinner(int32_t id);

// The HiRez list: item text and its (SHOT_HIREZ, SHOT_SUPVFILT) pair.
struct HiRezItem {
  const char* text;
  int32_t hirez, filter;
};
constexpr int32_t kHiRezItemCount = 9;
extern const HiRezItem kHiRezItems[kHiRezItemCount];
// The item of a pair; 0 ("No resampling") when none matches.
int32_t HiRezItemOf(int32_t hirez, int32_t filter);

// Tool-tips of the panel's controls, ended by id 0.
struct FineTuneTip {
  int32_t id;
  const char* text;
};
extern const FineTuneTip kFineTuneTips[];

// The process-wide choices: target 0 all auto-trackers, 1 the selected
// ones; make golden 0/1.
int32_t& FineTuneTarget();
int32_t& FineTuneMakeGold();

// What the panel shows.
struct FineTuneView {
  int32_t target = 0, makeGold = 0, autoTune = 0, hirezItem = 0;
  double values[kFineTuneSpinnerCount] = {};  // clamped into the spinners' ranges
};
void FineTunePanelView(const SceneDoc& doc, FineTuneView& out);

// What a command asks of the window.
enum : int32_t { FTR_NONE = 0, FTR_REDRAW = 1, FTR_CLOSE = 2 };
// Runs a command of the panel (item: the HiRez list's selection for 1022);
// owner: the progress dialog's owner for Run. Changes are one named undo
// step each; Run stops a running playback instead of fine-tuning.
int32_t FineTunePanelCommand(SceneDoc& doc, int32_t id, int32_t item, void* owner);

// The spinners' drag (the notification's flags: 1 begin, 2 change, 4 end,
// 8 cancel): one undo step per drag under the spinner's undo name. Answers
// true when the panel must show the scene's values again (a cancel).
struct FineTuneDrag {
  int32_t id = 0;
};
bool FineTunePanelSpinner(SceneDoc& doc, FineTuneDrag& drag, int32_t id, int32_t flags, double value);

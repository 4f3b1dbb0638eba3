// The clean-up dialog apart from its window: the process-wide dialog state
// (modal with a live preview, or "Unlock UI" modeless and inert), the
// preview held in an open undo group, the label texts and what each control
// does. The window shows what this decides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracking/cleanup.h"

// Dialog states.
enum : int32_t {
  CLD_NONE = 0,
  CLD_MODAL = 1,          // open, the preview undo group held
  CLD_MODELESS = 2,       // "Unlock UI": inert, no preview
  CLD_REOPEN_MODAL = 3,   // closing to re-open modal; the tool survives
  CLD_REOPEN_MODELESS = 4,
};

// Controls of the dialog.
enum : int32_t {
  CLC_FIX = 1828, CLC_CLOSE = 1829, CLC_ALL = 1831, CLC_SELECTED = 1832, CLC_THRES = 1834, CLC_BAD = 1835,
  CLC_FAR = 1836, CLC_SHORT = 1837, CLC_HIERR = 1838, CLC_SEL_FAR = 1839, CLC_SEL_SHORT = 1841,
  CLC_SEL_HIERR = 1842, CLC_DELETE = 1846, CLC_MAKEFAR = 1847, CLC_SHOW = 1848, CLC_UNSOLVED = 1850,
  CLC_SEL_UNSOLVED = 1851, CLC_MINFRAMES = 1853, CLC_MINSHIFT = 1855, CLC_BADFRAC = 1857, CLC_DISABLE = 1858,
  CLC_CLEAR = 1859, CLC_TOTALERR = 1861, CLC_CLEARBLIPS = 1862, CLC_PERCENT = 1863, CLC_HPIX = 1864,
  CLC_SEL_BAD = 1865, CLC_UNLOCK = 1866, CLC_FRAME = 1868, CLC_AUTO = 2193, CLC_DEFAULTS = 2145,
  CLC_GETPREFS = 2237, CLC_SETPREFS = 2238,
};

// What a command asks of the window.
enum : int32_t {
  CLR_STAY = 0,
  CLR_END_FIX = 6,    // end the modal dialog with 6
  CLR_END_CLOSE = 7,  // end it with 7
  CLR_TO_MODELESS = 10,  // end the modal dialog; it re-opens modeless
  CLR_TO_MODAL = 11,     // destroy the modeless window; it re-opens modal
};

struct CleanupLabels {
  std::string all, autoOnly, selected;
  std::string bad, farish, shortLived, hiErr, unsolved;
  bool clearBlipsEnabled = false;
  std::string titleSuffix;  // " (UNSOLVED, parameter setting only)" or empty
};

class CleanupDialogModel {
 public:
  explicit CleanupDialogModel(SceneDoc& doc);

  SceneDoc& doc;
  std::unique_ptr<CleanupTool> tool;
  double dragStart = 0;
  // Trackers the window should blink after a select toggle.
  std::vector<int32_t> flash;

  // Opening at the dialog state: state 1 begins holding the preview.
  void Init();
  // Abandons the previous preview, rescans, shows the bad frames and
  // selects the chosen categories.
  void Refresh();
  CleanupLabels Labels();
  // A command with the control's check or pressed state; answers a CLR_ code.
  int32_t Command(int32_t id, int32_t checked);
  // A spinner notification; shown receives the value the spinner must show
  // (answers true when it must be put back).
  bool Spinner(int32_t id, int32_t flags, double value, double& shown);
  // The close box in state 1: every change is discarded.
  void CloseBox();
  // What the spinners show.
  double SpinnerValue(int32_t id) const;

 private:
  // Command's steps.
  int32_t ApplyFixes();
  int32_t CloseAndSave();
  void SetThresholdUnit(bool percent);
  void ShowFound(int32_t id, int32_t checked);
  int32_t ToggleModal();
};

// The process-wide state and the tool kept across a re-opening.
int32_t& CleanupDialogState();
std::unique_ptr<CleanupDialogModel>& KeptCleanupDialog();

// The menu command by state: 0 beep, 1 run modally, 2 create modeless. The
// model to use is KeptCleanupDialog() afterwards.
int32_t CleanupOpenAction(SceneDoc& doc);
// The dialog window is gone: states 1 and 2 free the model (state 0); 3 and 4
// keep it. Answers true when the menu command must be posted again.
bool CleanupDialogDestroyed();

// x rounded to the nearest 0.05.
double RoundTo005(double x);

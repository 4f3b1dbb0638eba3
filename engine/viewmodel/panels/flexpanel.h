// The Flex panel's model: its controls' states from the current flex and
// curve, its commands and spinner drags as undo steps, and the run record of
// curve tracking on a worker thread. The rough import of a curve from the
// selected trackers' motion is in viewmodel/camera/flexrough.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/threads.h"
#include "numeric/xform.h"
#include "roto/curvetrack.h"
#include "viewmodel/camera/flexrough.h"

class SceneDoc;

// ---- curve tracking

// The dialog's run: options kept from one run to the next; running is set by
// Start and cleared by the worker before it calls done.
struct CurveTrackRun {
  int32_t curve = -1;
  int32_t doAll = 0, keyMode = 0, continuousUpdate = 0, animRangeOnly = 0;
  std::atomic<int32_t> running{0};
  CurveTrackJob job;

  ~CurveTrackRun() { Wait(); }
  // Before each dialog: the curve, nothing running, no progress.
  void Reset(int32_t c);
  // Starts the worker on the active object; false when it could not start.
  bool Start(SceneDoc& doc, std::function<void()> done);
  void Cancel() { job.cancel.store(1); }
  double Progress() const { return job.progress.load(); }
  // Waits until the worker has ended.
  void Wait();

 private:
  std::unique_ptr<ThreadHandle> thread_;
};

// The process's run record.
CurveTrackRun& TheCurveTrackRun();

// The curve's tracking settings the run dialog shows and edits.
struct CurveTrackSettings {
  bool has = false;  // the curve exists: the settings are its own
  std::string name;
  double filterSize = 3, searchWidth = 5, sharpness = 0.5, reject = 0.5;
};
// The stored settings (a whole number stored as an integer reads as that
// number); the defaults above for a missing value or curve.
CurveTrackSettings CurveTrackSettingsOf(const SceneDoc& doc, int32_t curve);
// Stores them on the curve (the search width as a whole number); false, and
// nothing written, when the curve does not exist.
bool StoreCurveTrackSettings(SceneDoc& doc, int32_t curve, const CurveTrackSettings& s);

// ---- the panel

// Control ids of the panel and its dialogs (the buttons' ids are command ids).
enum FlexPanelId : int32_t {
  IDC_FLEX_FNAME = 1442,
  IDC_FLEX_SHOWF = 1443,
  IDC_FLEX_KEYALL = 1444,
  IDC_FLEX_CNAME = 1447,
  IDC_FLEX_CRVENA = 1448,
  IDC_FLEX_SHOWC = 1449,
  IDC_FLEX_SPNSTIFF = 1454,
  IDC_FLEX_SPNSTRET = 1456,
  IDC_FLEX_SPNENDY = 1458,
  IDC_FLEX_STARTEXACT = 1460,
  IDC_FLEX_ENDEXACT = 1462,
  IDC_FLEX_SPNCOUNT = 1464,
  IDC_FLEX_FPARENT = 1465,
  IDC_FLEX_CPARENT = 1466,
  IDC_FLEX_HPIXERR = 1467,
  IDC_RCT_SPNMINCNT = 1469,
  IDC_RCT_SPNSTEP = 1471,
  IDC_RCT_OUTOF = 1472,
  IDC_CRVRUN_GRPNM = 1477,
  IDC_CRVRUN_DOALL = 1478,
  IDC_CRVRUN_DOKEYED = 1479,
  IDC_CRVRUN_UPDATE = 1480,
  IDC_CRVRUN_PROGRESS = 1481,
  IDC_CRVRUN_SPNFLTSIZ = 1483,
  IDC_CRVRUN_SPNSRCHWID = 1485,
  IDC_CRVRUN_SPNSHARP = 1487,
  IDC_CRVRUN_SPNREJECT = 1489,
  IDC_CRVRUN_DOUNKEYED = 1490,
  IDC_CRVRUN_DOEITHER = 1491,
  IDC_CRVRUN_ANIMRNG = 1492,
};

// Spinner notification flags.
constexpr int32_t kFlexSpinBegin = 1, kFlexSpinValue = 2, kFlexSpinEnd = 4, kFlexSpinCancel = 8;
// List notifications.
constexpr int32_t kFlexListSelect = 1, kFlexListEdit = 5, kFlexListRefresh = 7;

// What the panel's controls show.
struct FlexPanelView {
  bool newFlexLit = false;
  std::vector<std::string> flexNames;
  int32_t flexSel = -1;
  bool flexControls = false;  // parent list, spinners, show, the Exact boxes, Clear, Solve, Delete
  std::vector<std::string> parents;
  int32_t parentSel = -1;
  std::string error;
  double count = 16, stiff = 1, stretch = 1, endiness = 1;
  bool showFlex = false;
  bool startExactEnabled = false, startExact = false, endExactEnabled = false, endExact = false;
  bool startLit = false, endLit = false;
  std::vector<std::string> curveNames;
  int32_t curveSel = -1;
  bool curveControls = false;  // its flex list, Show, Enable, Delete
  std::vector<std::string> curveFlexes;
  int32_t curveFlexSel = -1;
  bool showCurve = false, enableCurve = false;
  bool truncateEnabled = false, roughEnabled = false, roughLit = false, keyAll = false;
};

// What the panel asks of the program.
class FlexPanelHost {
 public:
  virtual ~FlexPanelHost() = default;
  // The flex creation tool is on.
  virtual bool CreationToolOn() { return false; }
  virtual void SetCreationTool(bool on) { (void)on; }
  virtual void RedrawAll() {}
  // Runs the curve-tracking dialog modally over the run record.
  virtual void RunCurveTrackDialog(CurveTrackRun& run) { (void)run; }
};

// The hover text of the Start Pt (start) or End Pt button: the current
// flex's point or how its end follows the curve, else the registered help
// (translated unless original is asked).
std::string FlexPointTip(SceneDoc& doc, bool start, bool original = false);

class FlexPanel {
 public:
  FlexPanel(SceneDoc& doc, FlexPanelHost& host) : doc_(doc), host_(host) {}

  FlexPanelView Refresh();
  // A control's command with its notification code and, for the name
  // lists, the list index or the edited text.
  void Command(int32_t id, int32_t code, int32_t index = -1, const std::string& text = std::string());
  // A spinner's notification with its value.
  void Spinner(int32_t id, int32_t flags, double value);
  // Closing: the picks end.
  void Closed();

  // The camera-view drag state while a spinner is dragged.
  int32_t dragState = 0;

 private:
  // The current flex and curve, -1 when gone.
  int32_t Current(int32_t& curve);
  // Command's steps: one undo step around a change, a switch inverted, the
  // flexes' commands and the curves'; false for an id not theirs.
  void Step(const char* name, const std::function<void()>& change);
  void Invert(int32_t table, int32_t row, int32_t attr, int32_t dflt, const char* name);
  bool FlexCommand(int32_t id, int32_t code, int32_t index, const std::string& text, int32_t flex, int32_t curve);
  bool CurveCommand(int32_t id, int32_t code, int32_t index, int32_t flex, int32_t curve);
  void EndPointCommand(bool isStart, int32_t code, int32_t flex);

  SceneDoc& doc_;
  FlexPanelHost& host_;
};

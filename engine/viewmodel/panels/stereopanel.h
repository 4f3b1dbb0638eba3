// The stereo geometry window (dialog 204) without its window: the five
// settings kept for the run and with the window's settings record, the edit
// frame, what each row shows, the buttons, the spinners' drags with live
// placement, and the key stepping. Works on the current shot's matched pair
// and writes only its left-eye shot; without a pair nothing happens.
#pragma once

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "tracking/stereodom.h"

class SceneDoc;
class VucEntry;

enum : int32_t {
  IDD_STEREO = 204,
  IDC_STER_IODMOD = 1927,  // row i: mode 1927 + 6i, lock +1, value +2, weight +3
  IDC_STER_IODBTN = 1928,
  IDC_STER_IODSPN = 1929,
  IDC_STER_IODWSPN = 1930,
  IDC_STER_ROLLWSPN = 1960,
  IDC_STER_DOMIN = 1965,
  IDC_STER_KEY = 1399,
  IDC_STER_PREVKEY = 1725,
  IDC_STER_NEXTKEY = 1726,
  IDC_STER_SHOACT = 1968,
  IDC_STER_SHODIF = 1969,
  IDC_STER_IODHOLD = 1970,
  IDC_STER_VERGHOLD = 1971,
  IDC_STER_IODACT = 1972,  // 1972 + i: the actual texts
  IDC_STER_VRGDISCMD = 1978,
  IDC_STER_VRGDISACT = 1979,
  IDC_STER_GET1F = 1980,
  IDC_STER_GETPB = 1981,
  IDC_STER_GETALL = 1982,
  IDC_STER_SETL1F = 1983,  // 1983 + 4 * group: Set 1f, PB, All, Live of left, both, right
  IDC_STER_SETRLIVE = 1994,
  IDC_STER_WSEED = 1995,
  IDC_STER_WSOLVE = 1996,
  IDC_STER_MORE = 1997,
  IDC_STER_CIOD = 1998,  // 1998 + i: the colour swatches
};
constexpr int32_t StereoRowId(int32_t channel, int32_t part) { return IDC_STER_IODMOD + 6 * channel + part; }

// The window's settings record: its menu command's id.
constexpr int32_t kStereoDlgVucId = IDM_STEREO_SETTINGS;

// The five settings shared by every use of the window during the run.
struct StereoPanelSettings {
  int32_t showMode = 0;  // 0 actual values, 1 differences
  int32_t makeKeys = 0;  // key mode: edit at the current frame, else at the shot's first
  int32_t saveTo = 3;    // where Set and Live write: 1 seed path, 2 solved path
  int32_t live = 0;      // 0 off, 1 left camera, 2 both, 3 right camera
  int32_t showMore = 0;  // the lower part shown
};
StereoPanelSettings& StereoPanel();

// The current shot's left eye when it is one eye of a matched pair, else -1.
int32_t StereoPanelShot(const SceneDoc& doc);
// The frame edited: the current frame in key mode, else the left eye's first.
int32_t StereoEditFrame(const SceneDoc& doc, int32_t leftShot);

// Opening: key mode on when the pair's locks vary or a value or weight has
// more than one key, then the stored settings (each kept when absent).
void StereoPanelOpened(SceneDoc& doc, const VucEntry* entry);
// WM_SAVE_VIEW_STATE: the five settings.
void StereoPanelSaveState(VucEntry& entry);

struct StereoChannelView {
  int32_t mode = 0;
  bool lockPressed = false, lockEnabled = false;
  double value = 0.0;
  bool valueKeyed = false, valueEnabled = false;
  double weight = 60.0;
  bool weightKeyed = false, weightEnabled = false;
  double actual = 0.0;  // actual or difference, internal units
  std::string actualText;
};
struct StereoPanelView {
  bool pair = false;
  int32_t leftShot = -1, editFrame = 0, dominance = 0;
  StereoChannelView ch[6];
  bool holdPressed[2] = {false, false}, holdEnabled[2] = {false, false};  // distance, vergence
  bool keyPressed = false;
  int32_t live = 0, showMode = 0, saveTo = 3;
  bool showMore = false;
  std::string vrgCmd, vrgAct;
};
// What the window shows.
StereoPanelView StereoPanelValues(SceneDoc& doc);
// The text of an actual value: "%.3lf" (angles in degrees), "(too big)" beyond 1e10.
std::string StereoActualText(int32_t channel, double v);

// A spinner's range: lo, initial, hi, step and whether it shows an angle.
struct StereoSpinnerRange {
  double lo, initial, hi, step;
  bool angle;
};
StereoSpinnerRange StereoSpinnerOf(int32_t id);

// Modifier keys held with a click.
enum : int32_t { STKEY_SHIFT = 1, STKEY_CTRL = 2 };
// What the window does after a command.
enum : int32_t { STER_NONE = 0, STER_REFRESH = 1, STER_BROADCAST = 2, STER_LAYOUT = 4 };

// A button, check box or box: code is the notification (0 a plain click),
// selection the box's new item. Answers the STER_* follow-up.
int32_t StereoDlgCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t selection,
                         const StereoAskFn& ask);
// A spinner notification (SPF_* flags) with the spinner's value; false, and
// nothing done, for other controls, without a pair, or without its drag.
bool StereoDlgSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys);
// The spinner being dragged (0 none).
int32_t StereoDlgDragged();
// After the window is gone: an open drag is abandoned.
void StereoPanelClosed(SceneDoc& doc);
// "|<" (dir -1) and ">|" (+1): the frame they go to (the current one when already at that end).
int32_t StereoKeyStepTarget(SceneDoc& doc, int32_t dir);

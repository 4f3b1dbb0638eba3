/*
 * Supplies the shot set-up code with its dialogs: the full and simple shot settings, the preset
 * name prompt, the changing-images choice and the survey list editor, along with the menu commands
 * that lead to them. DialogShotSetupHooks is the bridge: the set-up code hands it a record or list
 * by reference and gets back a small result code. In the shot settings, a change goes from the
 * control to a ShotInfo function that works on the ShotSetupRecord, and Refresh then redraws the
 * form from record and document. The time shift is the exception, being read at OK.
 */
#include "controls/gui.h"

#include "app/shotdlg.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/carrier.h"
#include "app/lister.h"
#include "app/timebar.h"
#include "app/tooltips.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/filedlg.h"
#include "controls/panelhost.h"
#include "controls/spinner.h"
#include "foundation/errlog.h"
#include "foundation/uihooks.h"
#include "imageio/ifl.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/rotoforms.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "shots/sepalphacmd.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotopen.h"
#include "shots/shotpreset.h"
#include "shots/shotsetup.h"
#include "shots/shottiming.h"
#include "shots/surveylist.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/panels/shotinfo.h"
#include "viewmodel/prep/prepui.h"
#include "foundation/hookform.h"

namespace {

constexpr int kFull = 103, kSimple = 240, kPresetName = 157, kWorkflow = 202, kSurvey = 216;
// Both the control id of the More button and the result with which it ends the dialog;
// ShowShotInfo turns it into 2.
constexpr int kMore = 2336;

// One tooltip, keyed by dialog and control together, because the forms share control ids: 2249,
// for example, has a different text in 240 than in 103.
struct Tip {
  int dialog, id;
  const char* text;
};
const Tip kTips[] = {
    {240, 1398, "Open the image preprocessor to modify the images. "},
    {240, 2336, "Switch to a larger panel with more settings. See Image Input preferences to always skip this panel."},
    {240, 1876, "If part of a stereo shot, set to Left or Right. Always open Left first!"},
    {240, 2335, "Frame rate for this shot. Click More... to select other rates. Modify this list in preferences."},
    {240, 2337,
     "Set the #bits/channel for processing and storage. Asterisk marks suggested formats. Click More... to set "
     "processing and storage independently."},
    {240, 1327, "Select an existing camera preset"},
    {240, 1197, "Shows a description of image size and the shot's overall memory requirements"},
    {240, 2249, "Declare that the footage is a 360 VR shot or is to be converted to/from a 360 VR shot."},
    {103, 1398, "Open the image preprocessor to modify the images"},
    {103, 1031, "First frame of the shot to be solved for"},
    {103, 1035, "Last frame of the shot to be solved for"},
    {103, 1876, "If part of a stereo shot, set to Left or Right. Always open Left first!"},
    {103, 1008, "Standard film rate. Beware of near-film rates from digital cameras, see ~Film button"},
    {103, 2121, "Near-film 23.976 rate for digital cameras that use a 4:5 pulldown from 29.97 fps"},
    {103, 1009, "Exact 25 fps for film cameras"},
    {103, 1010, "NTSC 29.97 frame rate. "},
    {103, 1043,
     "Exact frame rate. You can adjust this, but for non-integer rates, be sure to enter the EXACT value, not an "
     "approximate rate."},
    {103, 1011, "Progressive, non-interlaced"},
    {103, 1012, "Interlaced, starting with even line #'s. Discouraged."},
    {103, 1013, "Interlaced, starting with odd line #'s. Discouraged."},
    {103, 1014,
     "Interlaced, but instead of processing both fields as separate frames, process only the first fields."},
    {103, 1435,
     "Interlaced, but instead of processing both fields as separate frames, process only the second fields."},
    {103, 1918, "Process image processor effects with 8 bit per channel"},
    {103, 1919, "Process image processor effects with 16 bits per channel"},
    {103, 2334, "Process image processor effects with half-float channel data"},
    {103, 1920, "Process image processor effects with floating-point channel data"},
    {103, 1921, "Store images in RAM cache with 8 bits per channel"},
    {103, 1922, "Store images in RAM cache with 16 bits per channel"},
    {103, 1923, "Store images in RAM cache with half-floats per channel"},
    {103, 1924, "Store images in RAM cache with floats per channel"},
    {103, 2306,
     "Add a separate alpha-channel sequence to the shot, or remove an existing one by canceling the file dialog and "
     "clicking Yes."},
    {103, 1576,
     "Preserve any alpha channel. Required if it will be output, or for alpha-keying. Otherwise alpha channels are "
     "dropped."},
    {103, 1870,
     "Whether to adjust the frame numbers to correspond to theimage numbers in a frame sequence for this shot, when it "
     "is the active shot. Its bias will temporarily affect frame numbers simultaneously displayed from other shots. "
     "Initialized from a preference."},
    {103, 1327, "Select an existing camera preset"},
    {103, 1015, "Set aspect to 4:3"},
    {103, 1016, "Set aspect to 16:9"},
    {103, 1017, "Set aspect to 2.35"},
    {103, 1037, "Set aspect for square pixels"},
    {103, 2409,
     "Set the pixel aspect ratio and squeeze factor to 2.0, for anamorphic shots. Click again to toggle both between "
     "1.0 and 2.0."},
    {103, 1021, "You can set the initial aspect EXACTLY here. Subject to override in the image preprocessor."},
    {103, 1039,
     "Set the aspect via the pixel aspect. For anamorphic footage, set the squeeze factor first! Subject to override "
     "in the image preprocessor."},
    {103, 1138,
     "Set the sensor (plate) width. Must correspond to the *used* image pixels, not the raw sensor size. Locked to "
     "sensor height by the sensor aspect"},
    {103, 1142,
     "Set the sensor (plate) height. Must correspond to the *used* image pixels, not the raw sensor size. Locked to "
     "sensor width by the sensor aspect"},
    {103, 1436, "Select millimeters or inches for sensor (plate) size"},
    {103, 1146,
     "Specify the anamorphic squeeze applied by the lens---increasing the overall aspect. Typically 1.33 or 2.0. Set "
     "this *before* setting the pixel aspect."},
    {103, 1152, "Set the aspect of the sensor, indirectly affecting the other aspects."},
    {103, 1330,
     "Set to the number of frames added(+number) or removed(-number) from the BEGINNING of the shot, to shift "
     "existing tracking and animation to continue to match up."},
    {103, 1027, "Exposure scaling adjustment for floating-point data"},
    {103, 1022,
     "Filtering and subsampling applied *inside* a tracker as part of supervised or automatic tracking. Also on "
     "Track menu."},
    {103, 1197, "Shows a description of image size and the shot's overall memory requirements"},
    {103, 2134,
     "Enable or disable rolling-shutter compensation (CMOS cameras) in the solve for this camera and any "
     "moving-objects attached to it"},
    {103, 2135,
     "Rolling shutter readout time as a fraction of the frame time. Ex: 0.3 for a 5 msec readout @ 60 fps "
     "(5/16.67msec)."},
    {103, 2249,
     "Declare that the footage is a 360 VR shot, that it is a 360 VR shot but it is to be converted to linear or "
     "from linear, or that it is not a 360 VR shot."},
    {202, 1897, "You have saved the output of the image preprocessor to disk, and are now loading the saved sequence."},
    {202, 1898, "You have rendered some CGI footage and wish to re-distort it, then composite with the original footage."},
    {202, 1899, "Changing images for other reasons."},
};

// Top left corner of the last shot settings window, shared by both forms. The value (0, 0) stands
// for "none yet" and makes InitShotInfo centre the dialog.
POINT g_lastShotInfoPos = {0, 0};

void AttachTips(HWND dlg, int dialog) {
  for (const Tip& t : kTips)
    if (t.dialog == dialog)
      if (HWND w = GetDlgItem(dlg, t.id)) AttachTooltip(w, t.text);
}

void CenterOnParent(HWND dlg) {
  RECT p, r;
  // A dialog without a parent is centred on the desktop.
  GetWindowRect(GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow(), &p);
  GetWindowRect(dlg, &r);
  // Edge sum less the dialog's size, halved: with a parent from 100 to 900 and a dialog 300 wide,
  // left is (100 + 900 - 300) / 2 = 350, which leaves 250 on either side.
  SetWindowPos(dlg, nullptr, (p.left + p.right - (r.right - r.left)) / 2, (p.top + p.bottom - (r.bottom - r.top)) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Replaces the list's rows and selects row sel; -1 leaves nothing selected.
void FillCombo(HWND dlg, int id, const std::vector<std::string>& items, int sel) {
  SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
  for (const std::string& s : items) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}

void SetCheck(HWND dlg, int id, bool on) { SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
bool GetCheck(HWND dlg, int id) { return SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Shows a button as pressed in or not, to mark the current choice. Does nothing if the form has no
// such button.
void Lit(HWND dlg, int id, bool on) {
  if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, id))) b->SetCheck(on ? 1 : 0);
}

// The depth radios' captions, with "*" on the native depth.
void MarkNativeDepth(HWND dlg, int control, int32_t native, int32_t depth) {
  char text[64] = "";
  GetDlgItemTextA(dlg, control, text, sizeof text);
  std::string t = text;
  // Refresh comes through here again and again, so an old asterisk is taken off before a new one
  // may be added. Otherwise the caption would gain one each time.
  if (!t.empty() && t.back() == '*') t.pop_back();
  if (depth == native) t += "*";
  SetDlgItemTextA(dlg, control, t.c_str());
}

std::string DisplayLines(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The texts separate lines with a bare carriage return, while a Windows control needs the
    // pair: "a\rb" becomes "a\r\nb".
    if (c == '\r')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

void SetupSpinners(ShotSetupRecord& rec, HWND dlg) {
  for (const ShotInfoSpinnerRow& row : ShotInfoSpinnerRows()) {
    double lo, hi;
    // The range is asked for at every set-up, as it comes from the record and can change with
    // other settings.
    ShotInfoSpinnerRange(rec, row, lo, hi);
    double v = ShotInfoSpinnerShown(rec, row.id);
    // Only the number shown is brought into range, not the record: with limits 0 and 1, a value of
    // 1.5 is shown as 1.
    v = v < lo ? lo : (v > hi ? hi : v);
    SpinnerSetup(GetDlgItem(dlg, row.id), row.kind, lo, v, hi, row.step);
  }
}

void FillPresets(ShotSetupRecord& rec, HWND dlg) {
  LoadShotPresets();
  std::vector<std::string> texts;
  ShotPresetComboTexts(texts);
  // Row 0 stands before the presets, so a match at index 2 selects row 3, and an answer of -1
  // selects row 0.
  FillCombo(dlg, 1327, texts, FindMatchingPreset(rec) + 1);
}

// Redraws the whole form, since one setting can alter others. The full and the simple form have
// different controls, so each branch touches just its own; the stereo button, presets and details
// at the end are common to both.
void Refresh(ShotSetupRecord& rec, HWND dlg) {
  SetWindowTextA(dlg, ShotInfoTitle(rec).c_str());
  ShotCacheTable& t = DocShotCacheTable(*rec.doc);
  const ShotSetupShown shown = ShotSetupShownOf(*rec.doc, rec.shot);
  if (rec.full) {
    const int32_t il = shown.interlace;
    for (int id : {1011, 1012, 1013, 1014, 1435}) SetCheck(dlg, id, id == InterlaceRadio(il));
    SendDlgItemMessageA(dlg, 2249, CB_SETCURSEL, static_cast<WPARAM>(shown.vr360), 0);
    SendDlgItemMessageA(dlg, 1022, CB_SETCURSEL,
                        static_cast<WPARAM>(HiRezEntryOf(shown.hiRez, shown.superFilter)), 0);
    // The position in each array is the depth value itself, so the order matters although the ids
    // do not run in sequence: depth 2 checks 2334 on the processing side and 1923 on the storage
    // side.
    const int src[] = {1918, 1919, 2334, 1920}, out[] = {1921, 1922, 1923, 1924};
    const int32_t srcDepth = shown.sourceDepth, outDepth = ShotProcessingDepth(t, rec.shot);
    for (int i = 0; i < 4; ++i) {
      SetCheck(dlg, src[i], i == srcDepth);
      SetCheck(dlg, out[i], i == outDepth);
      MarkNativeDepth(dlg, src[i], rec.nativeDepth, i);
      MarkNativeDepth(dlg, out[i], rec.nativeDepth, i);
    }
    SetCheck(dlg, 1576, shown.keepAlpha);
    SetCheck(dlg, 1870, shown.matchFrameNumbers);
    SetCheck(dlg, 2134, shown.rollingShutter);
    SetupSpinners(rec, dlg);
    Lit(dlg, 2306, shown.alphaSequence);
    const double rate = shown.rate;
    // Compared exactly, so a rate such as 23.98 lights none of the four buttons.
    Lit(dlg, 2121, rate == 23.976);
    Lit(dlg, 1008, rate == 24);
    Lit(dlg, 1009, rate == 25);
    Lit(dlg, 1010, rate == 29.97);
    // The time shift can be set only while images are being changed, and keeping alpha only when
    // the images have alpha bytes.
    EnableWindow(GetDlgItem(dlg, 1330), rec.changingImages != 0);
    EnableWindow(GetDlgItem(dlg, 1576), rec.alphaBytes != 0);
    // State 0 reads "mm" and state 1 "in", from the order in which InitShotInfo adds the texts. A
    // sensorUnit above 10 selects state 1.
    if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, 1436))) b->SetState(rec.sensorUnit > 10 ? 1 : 0);
  } else {
    int32_t sel = 0;
    const std::vector<std::string> rates = RateComboEntries(shown.rate, sel);
    FillCombo(dlg, 2335, rates, sel);
    // The depth value serves directly as the row number, so DepthComboEntries has to list the
    // depths in that order.
    FillCombo(dlg, 2337, DepthComboEntries(rec.nativeDepth), shown.sourceDepth);
    SendDlgItemMessageA(dlg, 2249, CB_SETCURSEL, static_cast<WPARAM>(shown.vr360), 0);
  }
  if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, 1876))) b->SetText(ShotStereoCaption(rec));
  InvalidateRect(GetDlgItem(dlg, 1876), nullptr, FALSE);
  FillPresets(rec, dlg);
  SetDlgItemTextA(dlg, 1197, DisplayLines(ShotDetailsText(rec)).c_str());
}

void InitShotInfo(HWND dlg, ShotSetupRecord& rec) {
  // Lets the set-up code reach the open form; ShotInfoClosed sets it back to null.
  rec.dialog = dlg;
  if (rec.full) {
    if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, 1436))) {
      b->ClearStates();
      b->AddStateText("mm");
      b->AddStateText("in");
    }
    for (const char* e : HiRezEntries()) SendDlgItemMessageA(dlg, 1022, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  }
  for (const char* e : VrModeEntries()) SendDlgItemMessageA(dlg, 2249, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  AttachTips(dlg, rec.full ? kFull : kSimple);
  // Comes after the fixed lists and button texts are filled, because Refresh selects among them by
  // index.
  Refresh(rec, dlg);
  if (g_lastShotInfoPos.x != 0 || g_lastShotInfoPos.y != 0)
    SetWindowPos(dlg, nullptr, g_lastShotInfoPos.x, g_lastShotInfoPos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  else
    CenterOnParent(dlg);
}

std::string ComboText(HWND dlg, int id) {
  const LRESULT sel = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
  // With nothing selected the answer is negative, and the text stays empty.
  if (sel < 0) return "";
  char text[256] = "";
  SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
  return text;
}

// OK takes the time shift and, asked when many frames go, flushes the stale ones.
bool ShotInfoOk(HWND dlg, ShotSetupRecord& rec) {
  SceneDoc& doc = *rec.doc;
  if (rec.full)
    if (Spinner* sp = ControlOf<Spinner>(GetDlgItem(dlg, 1330))) rec.timeShift = static_cast<int32_t>(sp->m.value);
  const int32_t stale = FlushShotStaleFrames(DocShotCacheTable(doc), rec.shot, false);
  // Three stale frames pass without a question and four bring it up, unless the preference hides
  // it. Any answer but OK returns false and keeps the form open.
  if (stale > 3 && PrefInt(PREF_noFlushMsg, 1) == 0) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%d frames will be flushed from the cache. Proceed?\r(To hide this popup, see the preference in "
                  "the 'Image Input' section)",
                  stale);
    if (UiMessageBox("Zentrovue", text, UIB_OKCANCEL | UII_QUESTION) != UIA_OK) return false;
  }
  return true;
}

void SensorUnit(HWND dlg, ShotSetupRecord& rec, const PanelEvent& e) {
  Butt* b = ControlOf<Butt>(GetDlgItem(dlg, e.id));
  // The button's present state, 0 or 1, tells the record which unit is wanted; a missing button
  // counts as 0.
  ShotInfoButton(rec, e.id, b ? b->state : 0);
  Refresh(rec, dlg);
}

void SeparateAlpha(HWND dlg, ShotSetupRecord& rec, const PanelEvent&) {
  SetSeparateAlpha(*rec.doc, rec.shot);
  // The change can affect what the images hold, so the record is measured again before the form is
  // drawn from it. Preprocessor does the same for the same reason.
  MeasureShot(rec, false);
  Refresh(rec, dlg);
}

// The Image Preprocessor for the shot shown, without the aspect fix-up.
void Preprocessor(HWND dlg, ShotSetupRecord& rec, const PanelEvent&) {
  std::string why;
  // A negative answer is a failure, with the reason in why. The shot is measured and redrawn in
  // either case.
  if (OpenImagePreprocessor(*rec.doc, dlg, rec.shot, 0, why) < 0)
    MessageBoxA(dlg, why.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING);
  MeasureShot(rec, false);
  Refresh(rec, dlg);
}

void Preset(HWND dlg, ShotSetupRecord& rec, const PanelEvent& e) {
  // Passes the raw row number, row 0 included, and not a preset index as FindMatchingPreset gives
  // it.
  ShotPresetComboChosen(rec, e.sel);
  Refresh(rec, dlg);
}

// The rate, depth, high-resolution and 360-degree lists.
void Combo(HWND dlg, ShotSetupRecord& rec, const PanelEvent& e) {
  // The rate rows are built to suit the current rate, so the text goes along with the row number.
  ShotInfoCombo(rec, e.id, e.sel, ComboText(dlg, e.id).c_str());
  Refresh(rec, dlg);
}

// Every other button and check box.
void Button(HWND dlg, ShotSetupRecord& rec, const PanelEvent& e) {
  double pixel = 0;
  // The pixel aspect as it stands in its spinner goes along with every click; it is 0 on a form
  // without that spinner.
  if (Spinner* sp = ControlOf<Spinner>(GetDlgItem(dlg, 1039))) pixel = sp->m.value;
  // These three are check boxes, whose new state is read from the control. All other ids are plain
  // clicks and pass 0.
  const bool isCheck = e.id == 1576 || e.id == 1870 || e.id == 2134;
  // False means that nothing changed, and both redraws are skipped.
  if (ShotInfoButton(rec, e.id, isCheck ? (GetCheck(dlg, e.id) ? 1 : 0) : 0, pixel)) {
    CurrentCarrierHooks().RedrawAll(*rec.doc);
    Refresh(rec, dlg);
  }
}

// A drag shows only the details; other changes all of the dialog.
bool ShotInfoSpun(HWND hwnd, ShotSetupRecord& rec, int id, int kind) {
  Spinner* sp = ControlOf<Spinner>(GetDlgItem(hwnd, id));
  if (ShotInfoSpinner(rec, id, kind, sp ? sp->m.value : 0)) {
    // A full Refresh sets up every spinner again, including the one under the mouse, so during a
    // drag only the details text is renewed.
    if (kind != SPINNER_DRAG)
      Refresh(rec, hwnd);
    else
      SetDlgItemTextA(hwnd, 1197, DisplayLines(ShotDetailsText(rec)).c_str());
    CurrentCarrierHooks().RedrawAll(*rec.doc);
  }
  return false;
}

void ShotInfoClosed(HWND hwnd, ShotSetupRecord& rec) {
  RECT r;
  // Remembered however the form was closed, so switching from the simple to the full form also
  // keeps the place.
  if (GetWindowRect(hwnd, &r)) g_lastShotInfoPos = {r.left, r.top};
  rec.dialog = nullptr;
}

// The rows with an id of their own stand before the row with id 0, which takes the remaining
// controls. More ends the dialog with its own id as the result.
constexpr ModalCommandRow kShotInfoCommands[] = {
    {kMore, ModalEndWithId},
    {1436, ModalFn<SensorUnit>},
    {2306, ModalFn<SeparateAlpha>},
    {1398, ModalFn<Preprocessor>},
    {1327, ModalFn<Preset>, CBN_SELCHANGE},
    {2335, ModalFn<Combo>, CBN_SELCHANGE},
    {2337, ModalFn<Combo>, CBN_SELCHANGE},
    {1022, ModalFn<Combo>, CBN_SELCHANGE},
    {2249, ModalFn<Combo>, CBN_SELCHANGE},
    {0, ModalFn<Button>},
};

// The full and the simple form.
constexpr ModalHostDef ShotInfoHost(int32_t dialog) {
  // Both forms share all handlers and differ only in the template. The handlers rely on rec.full
  // to know which controls exist, so it must agree with the host that ShowShotInfo picks.
  return {
      .name = "Shot settings",
      .dialog = dialog,
      .setup = ModalFn<InitShotInfo>,
      .commands = kShotInfoCommands,
      .ok = ModalFn<ShotInfoOk>,
      .spinner = ModalFn<ShotInfoSpun>,
      .closed = ModalFn<ShotInfoClosed>,
  };
}
const ModalHostDef kFullHost = ShotInfoHost(kFull), kSimpleHost = ShotInfoHost(kSimple);

// ---- preset name ----
void PresetNameSetup(HWND hwnd, Str& name) {
  SetDlgItemTextA(hwnd, 1426, name.Text());
  HWND edit = GetDlgItem(hwnd, 1426);
  RECT r;
  GetWindowRect(edit, &r);
  SetCursorPos(r.right, r.bottom);
  CenterOnParent(hwnd);
  // Goes with setsFocus in the host below: setup has placed the focus itself, where a dialog would
  // otherwise give it to its first tab stop.
  SetFocus(edit);
}

bool PresetNameTake(HWND hwnd, Str& name) {
  char text[1024] = "";
  GetDlgItemTextA(hwnd, 1426, text, sizeof text);
  // An empty name is accepted like any other and left for the caller to judge.
  name.Assign(text);
  return true;
}

const ModalHostDef kPresetNameHost = {
    .name = "Preset name",
    .dialog = kPresetName,
    .setup = ModalFn<PresetNameSetup>,
    .setsFocus = true,
    .ok = ModalFn<PresetNameTake>,
};

// ---- changing-images assistant ----
void WorkflowSetup(HWND hwnd, int32_t&) {
  // One choice is marked from the start, so OK has an answer without a click.
  SetCheck(hwnd, 1899, true);
  AttachTips(hwnd, kWorkflow);
  CenterOnParent(hwnd);
}

// OK answers the chosen way.
bool WorkflowChosen(HWND hwnd, int32_t&) {
  int chosen = LENSWF_OTHER;
  // The LENSWF values are also the ids of the radio buttons, so the checked one is directly the
  // result. If none is checked, LENSWF_OTHER stands.
  for (int r : {LENSWF_SAVED, LENSWF_REDISTORT, LENSWF_OTHER})
    if (GetCheck(hwnd, r)) chosen = r;
  // Ends the dialog with the choice as its result; returning false then keeps the host from ending
  // it with its usual OK value.
  EndModalDialog(hwnd, chosen);
  return false;
}

const ModalHostDef kWorkflowHost = {
    .name = "Changing images",
    .dialog = kWorkflow,
    .setup = ModalFn<WorkflowSetup>,
    .ok = ModalFn<WorkflowChosen>,
};

// ---- survey list editor ----
void FillIflListBox(IFLReader& r, HWND dlg) {
  HWND list = GetDlgItem(dlg, 2130);
  // Rows are added in the reader's own order. Selection hands row numbers to the SurveyList
  // functions, so the list box must not sort.
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < r.NameCount(); ++i) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.Name(i)));
}

// Refilling the list loses its selection, so callers pass the row to mark afterwards. The views
// are redrawn only if the reader belongs to a document.
void ShowList(IFLReader& r, HWND dlg, int32_t sel) {
  FillIflListBox(r, dlg);
  if (sel >= 0) SendDlgItemMessageA(dlg, 2130, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  if (r.doc) CurrentCarrierHooks().RedrawAll(*r.doc);
}

// Gives -1 when no row is selected.
int32_t Selection(HWND dlg) { return static_cast<int32_t>(SendDlgItemMessageA(dlg, 2130, LB_GETCURSEL, 0, 0)); }

// How a control of the survey editor follows the window's size. The flag bits add up: 1 grows the
// height, 2 grows the width, 4 moves down, 8 moves right and 0x80 moves right by half the change.
// The start rectangle is in client coordinates, as measured at setup.
struct Anchor {
  int id, flags;
  RECT start;
};
// Layout of the one modal survey editor, taken anew by each SurveySetup.
std::vector<Anchor> g_surveyAnchors;
SIZE g_surveyStart;

void PlaceSurveyControls(HWND dlg, int cx, int cy) {
  // Measured against the size at setup, not the last one, so the halves dropped from dw / 2 do not
  // add up over many resizes. If the window gains 100 by 60, the list with flags 3 grows by both,
  // OK with 8 moves 100 right, and the buttons with 0x84 move 50 right and 60 down.
  const int dw = cx - g_surveyStart.cx, dh = cy - g_surveyStart.cy;
  for (const Anchor& a : g_surveyAnchors) {
    RECT r = a.start;
    if (a.flags & 8) r.left += dw, r.right += dw;
    if (a.flags & 0x80) r.left += dw / 2, r.right += dw / 2;
    if (a.flags & 4) r.top += dh, r.bottom += dh;
    if (a.flags & 2) r.right += dw;
    if (a.flags & 1) r.bottom += dh;
    MoveWindow(GetDlgItem(dlg, a.id), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

void SurveySetup(HWND hwnd, IFLReader& r) {
  RECT c;
  GetClientRect(hwnd, &c);
  g_surveyStart = {c.right, c.bottom};
  g_surveyAnchors.clear();
  const int layout[][2] = {{IDOK, 8}, {IDCANCEL, 8}, {2130, 3}, {2131, 0x84}, {2132, 0x84}, {2133, 0x84}};
  for (const auto& l : layout) {
    Anchor a{l[0], l[1], {}};
    GetWindowRect(GetDlgItem(hwnd, a.id), &a.start);
    // GetWindowRect answers in screen coordinates, but MoveWindow wants them relative to the
    // dialog. The rectangle is converted as two points.
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&a.start), 2);
    g_surveyAnchors.push_back(a);
  }
  CenterOnParent(hwnd);
  FillIflListBox(r, hwnd);
}

void SurveyDelete(HWND hwnd, IFLReader& r, const PanelEvent&) {
  // The new selection, or a negative number when nothing was done; in that case the list is left
  // as it is. Adding and moving follow the same rule.
  const int32_t sel = SurveyListDelete(r, Selection(hwnd));
  if (sel >= 0) ShowList(r, hwnd, sel);
}

void SurveySelect(HWND hwnd, IFLReader& r, const PanelEvent&) {
  // Redraws the views afterwards, so that they follow the image picked in the list.
  SurveyListSelect(r, Selection(hwnd));
  if (r.doc) CurrentCarrierHooks().RedrawAll(*r.doc);
}

void SurveyAdd(HWND hwnd, IFLReader& r, const PanelEvent&) {
  std::vector<std::string> files;
  // A cancelled or empty choice leaves the list alone.
  if (SelectImageFiles(hwnd, files) <= 0) return;
  const int32_t sel = SurveyListAdd(r, Selection(hwnd), files);
  if (sel >= 0) ShowList(r, hwnd, sel);
}

void SurveyMove(HWND hwnd, IFLReader& r, const PanelEvent& e) {
  // One handler serves both buttons: 2132 moves the entry up, and 2133, the only other id routed
  // here, moves it down.
  const int32_t sel = e.id == 2132 ? SurveyListMoveUp(r, Selection(hwnd)) : SurveyListMoveDown(r, Selection(hwnd));
  if (sel >= 0) ShowList(r, hwnd, sel);
}

bool SurveySized(HWND hwnd, IFLReader&, UINT msg, WPARAM, LPARAM lparam, INT_PTR* result) {
  if (msg != WM_SIZE) return false;
  if (!g_surveyAnchors.empty()) PlaceSurveyControls(hwnd, LOWORD(lparam), HIWORD(lparam));
  *result = 0;
  return true;
}

constexpr ModalCommandRow kSurveyCommands[] = {
    {2130, ModalFn<SurveyDelete>, LBN_DELETEREQUEST},
    {2130, ModalFn<SurveySelect>, LBN_SELCHANGE},
    {2131, ModalFn<SurveyAdd>},
    {2132, ModalFn<SurveyMove>},
    {2133, ModalFn<SurveyMove>},
    {0, nullptr},
};

// False keeps the editor open, so it can end with OK only when the list is accepted.
bool SurveyAccept(HWND, IFLReader& r) { return SurveyListAccept(r); }

// OK (1) once the list is accepted, Cancel 2.
const ModalHostDef kSurveyHost = {
    .name = "Survey list",
    .dialog = kSurvey,
    .setup = ModalFn<SurveySetup>,
    .commands = kSurveyCommands,
    .ok = ModalFn<SurveyAccept>,
    .okResult = 1,
    .cancelResult = 2,
    .message = ModalFn<SurveySized>,
};

// ---- the hooks ----
// The shot set-up's dialogs and messages; the splines' rescale through the
// roto layer's form.
class DialogShotSetupHooks final : public ShotSetupHooks {
 public:
  // Keeps references only, so the three hook objects must outlive this one.
  DialogShotSetupHooks(RotoShotSetupHooks& roto, DocHooks& doc, CarrierHooks& carrier)
      : roto_(roto), doc_(doc), carrier_(carrier) {}
  void RescaleSplinesForAspect(SceneDoc& doc, int32_t shot, double oldAspect) override {
    roto_.RescaleSplinesForAspect(doc, shot, oldAspect);
  }
  int32_t ShowShotInfo(ShotSetupRecord& rec) override {
    const INT_PTR r = RunModalDialog(rec.full ? kFullHost : kSimpleHost, AppMainWnd, &rec);
    // 1 is OK, 2 asks for the larger form, and 0 covers cancel, the close box and a dialog that
    // failed to open.
    return r == IDOK ? 1 : r == kMore ? 2 : 0;
  }
  void IndexingMessage(SceneDoc& doc, bool done) override {
    static const char kText[] =
        "*** Indexing your shot. May be unresponsive for seconds to minutes, please be patient!";
    // Called in pairs: first with done false to put the notice in the status line and window
    // title, then with true to take it away. The title is not saved in between but made again by
    // the document hooks.
    if (!done) {
      SetStatusText(kText);
      if (AppMainWnd) SetWindowTextA(AppMainWnd, kText);
    } else {
      SetStatusText("");
      doc_.UpdateWindowTitle(doc);
    }
  }
  void RedrawAll(SceneDoc& doc) override { carrier_.RedrawAll(doc); }
  void FitTimeBar(SceneDoc& doc) override { ::FitTimeBar(doc); }
  bool AskPresetName(Str& name) override {
    // Cleared first, so the prompt opens empty and a cancelled one leaves no old name behind.
    name.Clear();
    return RunModalDialog(kPresetNameHost, AppMainWnd, &name) == IDOK;
  }
  int32_t AskLensWorkflow(SceneDoc&) override {
    // The workflow handlers take an int32_t& that they do not read; this variable just gives them
    // something to bind to. The answer travels in the dialog's result.
    int32_t nothing = 0;
    return static_cast<int32_t>(RunModalDialog(kWorkflowHost, AppMainWnd, &nothing));
  }
  int32_t RunSurveyEditor(SceneDoc&, IFLReader& edited) override {
    return static_cast<int32_t>(RunModalDialog(kSurveyHost, AppMainWnd, &edited));
  }
  void StatusText(const char* text) override { SetStatusText(text); }
  void ErrorLog(const char* text) override { doc_.ErrorLogAdd(text); }

 private:
  RotoShotSetupHooks& roto_;
  DocHooks& doc_;
  CarrierHooks& carrier_;
};

RotoShotSetupHooks g_roto;

// A camera with a new shot on the images, as one dialog undo step.
bool NewShotFromFile(SceneDoc& doc, Str& name, bool survey) {
  const bool opened = RunDialogStep(doc, "opened shot", [&] {
    const NewShotCamera made = NewCameraForShot(doc, survey);
    int32_t shot = made.shot;
    // Only an answer of 1 means the shot was opened. Anything else reports the step as failed, and
    // the new camera is not made active.
    if (OpenShot(doc, shot, AppMainWnd, name, false) != 1) return false;
    ActivateShotCamera(doc, made.camera);
    return true;
  });
  // Done after a failure too, because a camera was already created by then.
  CurrentCarrierHooks().RedrawAll(doc);
  return opened;
}

}  // namespace

// A null path is taken as an empty name. Unlike NewShotFromFile, this makes no camera, starts no
// undo step and redraws nothing, which leaves all of that to the caller.
bool OpenShotFromMain(SceneDoc& doc, int32_t shot, HWND owner, const char* path) {
  Str name;
  name.Assign(path ? path : "");
  return OpenShot(doc, shot, owner, name, false) == 1;
}

void AddRightEyeFromMain(SceneDoc& doc, int32_t left) {
  // Only an existing shot marked as eye 1 can be given a partner; for any other the request is
  // dropped without a message.
  if (!IsShotRow(doc, left) || ShotStereoEye(doc, left) != 1) return;
  RunDialogStep(doc, "opened shot", [&] {
    int32_t right = -1;
    Str name;
    return AddShot(doc, AppMainWnd, left, right, name) == 1;
  });
  CurrentCarrierHooks().RedrawAll(doc);
}

ShotSetupHooks& ProgramShotSetupHooks(DocHooks& doc, CarrierHooks& carrier) {
  return HookFormOver<DialogShotSetupHooks>(g_roto, doc, carrier);
}

void RegisterShotDialogs() {
  RegisterMenuCommand(IDM_SHOT_ADDSHOT, [](SceneDoc& doc, int32_t) {
    Str name;
    NewShotFromFile(doc, name, false);
  });
  RegisterMenuCommand(IDM_SHOT_EDIT, [](SceneDoc& doc, int32_t) {
    // The whole edit is a single undo step, and an answer of 0 from the set-up reports it as not
    // done. The views are redrawn in both cases.
    RunDialogStep(doc, "Edit shot", [&] { return RunShotSetup(doc, doc.activeShot, AppMainWnd, 0, 1) != 0; });
    CurrentCarrierHooks().RedrawAll(doc);
  });
  RegisterMenuCommand(IDM_SHOT_CHGIMG, [](SceneDoc& doc, int32_t) {
    ChangeShotImages(doc, doc.activeShot, AppMainWnd);
    CurrentCarrierHooks().RedrawAll(doc);
  });
  RegisterMenuCommand(IDM_SHOT_EDITSURVEY, [](SceneDoc& doc, int32_t) {
    EditSurveyShotList(doc, doc.activeShot);
    CurrentCarrierHooks().RedrawAll(doc);
  });
  RegisterMenuCommand(IDM_FILE_ADDSURVEY, [](SceneDoc& doc, int32_t) {
    Str path;
    if (!CurrentDocHooks().AskFileName(doc, true, path, "IFL Files|*.ifl", "IFL File name for survey shot", nullptr))
      return;
    // Append mode creates a missing file but keeps the contents of an existing list, which "wb"
    // would wipe.
    if (FILE* f = std::fopen(path.Text(), "ab")) std::fclose(f);
    // No shot exists yet, hence the -1. The camera and shot are made only once the list has been
    // accepted, and the list's path then serves as the image name.
    if (EditIflList(doc, -1, path.Text())) NewShotFromFile(doc, path, true);
  });
}

namespace {

// An image list that cannot be rewritten where it is: the user picks a new
// place for it, starting from its own path.
bool AskIflPlace(Str& path, const char* filter, const char* title) {
  // The path is both the starting point and the answer. False means the user cancelled, and 260 is
  // the usual Windows path limit.
  return AskFileName(true, path, 260, filter, title, AppMainWnd, PREF_FOLDER_IMAGE) != nullptr;
}

}  // namespace

// Turning it off sets the hook to null rather than bringing back an earlier one.
void InstallIflPlaceDialog(bool on) { SetIflSavePathHook(on ? AskIflPlace : nullptr); }

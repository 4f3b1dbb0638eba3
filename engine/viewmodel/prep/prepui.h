// The image preprocessor window without its windows: the window object and
// its sticky values, the opening and closing protocol, the layout arithmetic,
// the checkline transfer, the preview's warp plan and its coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "prep/prepwarp.h"
#include "scene/doc.h"
#include "shots/prepckl.h"
#include "viewmodel/base/timescrub.h"

class SceneDoc;
class UndoValidateShot;
class PrepViewWarpHooks;

struct PrepRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const PrepRect&) const = default;
};

// Preview planes.
enum : int32_t { PREP_PLANE_PADDED = 0, PREP_PLANE_FINAL = 1 };
// Kinds of points placed in the preview.
enum : int32_t { PREP_PT_PADDED = 0, PREP_PT_FINAL = 1, PREP_PT_SOURCE = 2 };

class PrepUIHooks;
PrepUIHooks& CurrentPrepUIHooks();

class PrepUI : public TimeScrub {
 public:
  PrepUI() = default;
  PrepUI(SceneDoc* d, int32_t s);
  ~PrepUI() override;

  // The document and window forms, bound when the preprocessor is made.
  DocHooks& docHooks = CurrentDocHooks();
  PrepUIHooks& prepHooks = CurrentPrepUIHooks();

  // What the colour-curve panel asks of the window holding it.
  virtual SceneDoc* PrepDocument() { return doc; }
  virtual int32_t PrepShot() { return shot; }
  // The "Key" button: keys go to the current frame when on, else to frame 0.
  virtual bool KeyButtonOn() { return makekeys != 0; }
  virtual void* PrepWindow() { return frameWnd; }
  virtual void RedrawViews() {}
  virtual void RefreshPanel() {}
  virtual void Relayout() {}
  // Replaces the page shown (the window does the dialogs).
  virtual void ShowPage(int32_t p) { page = p; }

  // The frame shown: the frame spinner's value.
  int32_t GetFrame() override;
  void SetFrame(int32_t frame) override;
  // The prepset box, then the views.
  void Refresh() override;

  // Rebuilds warp_plan; view null: the document's current frame (opening
  // and closing), else the preview's client rectangle and the shown frame.
  void RebuildWarpPlan(const PrepRect* view, int32_t flags);
  // The fitted image size in the preview.
  void FittedSize(int32_t& w, int32_t& h) const;
  void ViewPointFromImage(const Point& p, int32_t kind, int32_t& x, int32_t& y) const;
  Point ImagePointFromView(double px, double py) const;

  // The camera's checklines into the store and back (inside an undo group).
  void LoadChecklines();
  void StoreChecklines();

  // ---- spinners and refresh

  // A spinner notification (flags: 1 begin, 2 change, 4 end, 8 cancel).
  void OnSpinner(int32_t control, int32_t flags);
  // The same for every spinner but those of the advanced lens pages.
  void OnKeyedSpinner(int32_t control, int32_t flags);
  // The spinner's value; showing one clamps it into the range (integers
  // rounded). The window overrides both to read and write its controls.
  virtual double SpinnerValue(int32_t control);
  virtual void ShowSpinner(int32_t control, double v);
  // Typed or dragged values: clamped into the range; false for NaN.
  bool TakeSpinnerValue(int32_t control, double& v);
  void RefreshViews(int32_t changing);
  // Refills the prepset box (prepsetItems, prepsetSel), then the page and panel refresh.
  virtual void RefreshPrepsetList();
  // ---- preview mouse tools (view pixels)

  // The stabiliser's point of interest at the shown frame, in view pixels.
  void PoiPixel(int32_t& x, int32_t& y) const;
  bool PoiAt(int32_t x, int32_t y) const;
  // The ROI's corner handle at the shown frame, in view pixels.
  void RoiCornerPixel(int32_t& x, int32_t& y) const;
  bool RoiCornerAt(int32_t x, int32_t y) const;
  bool NearRoiOutline(int32_t x, int32_t y) const;
  // -1, or index * 4 + part (0 line, 1 start, 2 end).
  int32_t ChecklineAt(int32_t x, int32_t y) const;
  // The cursor over the pixel: 0 left as it is (preprocessing applied, or a
  // drag under way), 1 the arrow, 2 the four-way arrow, 3 the diagonal one.
  int32_t CursorAt(int32_t x, int32_t y) const;
  void MouseDown(int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y);
  void MouseUp();
  // Right button or capture loss: the drag is abandoned.
  void MouseCancel();
  int32_t drag_mode = 0;
  double roi_work[4] = {0, 0, 1, 1};
  int32_t pressX = 0, pressY = 0, cklHit = -1, cklMoved = 0;

  // ---- pages

  // The shown page's spinner ranges, then its values and key markers at the current frame.
  void SetupPageSpinners();
  void RefreshPage();
  // A right-click on a spinner showing its key marker (keys: SCRUB_MK_SHIFT, SCRUB_MK_CONTROL).
  void OnPageKeyDelete(int32_t control, int32_t keys);
  std::map<int32_t, int32_t> keyMarks;
  // A list, check box or radio button of the pages' control table; false for
  // any other control.
  bool OnPageControl(int32_t control, int32_t code);
  // The Stabilize page's mode lists and the Output page's Resample box and
  // aspect buttons.
  bool OnStabilizeOutputControl(int32_t control, int32_t code);
  // The Color page's colour-map list, "Open" and "Reload".
  bool OnColorMapControl(int32_t control, int32_t code);
  // The Rez, Cropping, Output and Stabilize pages' buttons beyond the table.
  bool OnFormatControl(int32_t control, int32_t code);
  // The Output page's "Save Sequence" for the window's shot.
  void SaveSequence();
  // The Lens and advanced-lens pages' commands and the Color page's "Save".
  bool OnLensControl(int32_t control, int32_t code);
  // A parameter spinner of an advanced lens page (flags as OnSpinner, 16 a
  // right-click with keys as OnPageKeyDelete's); false for other controls.
  bool OnAdvLensSpinner(int32_t control, int32_t flags, int32_t keys = 0);
  // The advanced lens page's slots: ranges, values and key markers.
  void RefreshAdvLensSlots(bool setup);
  // The lens model changed as one step that brings the model's page back on undo.
  void ChangeLensModel(int32_t model);
  // The Color page's "Save": the written path, empty when cancelled or failed.
  std::string WriteColorCube();
  // The Kurves button's right-click: the curve channels off in one step.
  void DisableKurves();
  // The colour-curve panel and its gutter closed (the window destroys them).
  virtual void CloseKurves() { kurvesWnd = nullptr; }

  // ---- commands

  // A command of the window or a page; answers how the window goes on.
  int32_t OnCommand(int32_t control, int32_t code);
  // OnCommand's steps.
  void RefreshPrepsetsAndViews();
  int32_t ConfirmClose();
  void DeleteCheckline();
  void ChangeSubsample();
  int32_t PrepsetBoxCommand();
  // The state of a two- or multi-state button (the window overrides).
  virtual int32_t ButtonState(int32_t control) {
    auto it = buttonStates.find(control);
    return it == buttonStates.end() ? 0 : it->second;
  }
  // An OK / Cancel question (warning icon); true for OK.
  virtual bool Confirm(const char* text);
  virtual void Message(const char* text);
  // A Yes / No question; true for Yes.
  virtual bool Ask(const char* text);
  // Main window broadcast after the window's Undo or Redo.
  virtual void BroadcastMain() {}
  // A key of the shown page's settings at document frame a (image frame b).
  bool PageHasKeyAt(int32_t a, int32_t b) const;
  void NavigateTo(int32_t frame);

  std::map<int32_t, int32_t> buttonStates;  // the headless buttons
  std::vector<std::string> prepsetItems;
  int32_t prepsetSel = 4;
  int32_t cachedImageReleased = 0;
  // The key frame of the settings (frame 0 without makekeys), halved on
  // interlaced shots when halve is set.
  int32_t KeyFrame(bool halve) const;
  int32_t CurrentFrame(bool halve) const;
  bool Interlaced() const;
  // An undo record that re-validates the shot; with onRedo also at once.
  void ValidateShot(int32_t onRedo);

  struct SpinRange {
    double lo = -1e30, hi = 1e30;
    int32_t integer = 0;
  };
  std::map<int32_t, double> spinValues;     // the headless spinners
  std::map<int32_t, SpinRange> spinRanges;
  int32_t frame_dragging = 0;
  int32_t spinGroupOpen = 0;  // a parameter drag holds its undo group
  const char* undo_label = nullptr;
  int32_t refreshCount = 0;      // refreshes of the main views
  int32_t previewRedraws = 0;

  void* frameWnd = nullptr;
  void* controlsWnd = nullptr;
  void* tabsWnd = nullptr;
  void* viewWnd = nullptr;
  void* pageWnd = nullptr;
  void* tipWnd = nullptr;
  void* gutterWnd = nullptr;
  int32_t page = 0;
  int32_t dpiShift = 0;
  void* kurvesWnd = nullptr;
  double gutfrac = 0.7;
  int32_t layoutDpiShift = 0;
  int32_t minTrackWidth = 400, minTrackHeight = 400;
  int32_t dtype = PREP_PLANE_FINAL;
  int32_t uptype = 2;
  double xmargin = 0.0;
  int32_t show_trackers = 1;
  int32_t makekeys = 0;
  int32_t ana6_page = 0;

  std::unique_ptr<PrepWarpPlan> warp_plan;
  PrepRect view_rect;
  double view_aspect = 1.0;
  int32_t apply_first = 0;
  double spinFrame = 0;  // the frame spinner
  int32_t fixAspect = 0;
  double oldAspect = 0;
  UndoValidateShot* openRecord = nullptr;  // owned by the undo group

 private:
  // OnLensControl's steps; LensControlDone refreshes the list and the views.
  bool LensControlDone();
  void ImportLensDistortion();
  void ChooseLensPreset(int32_t row);
  void OpenLensPresetFile();
  void ReloadLensPreset();
  void SetDistortionDirection(int32_t control);
};

extern PrepUI* ActivePrepUI;
extern int32_t StickyPrepPage;
extern int32_t StickyMakeKeys;
extern int32_t create_ckl_mode;
// The Cropping page's "Maintain original aspect".
extern int32_t MaintainCropAspect;
// What "Apply to Trkers" moves the trackers through: 8 padding, 4 distortion,
// 2 stabilisation.
extern int32_t TrackerEffects;

// The field a plan is built for: interlace mode 1 frame & 1, 2 the other,
// 4 always 1, 0 and 3 none; -1 for a mode outside these.
int32_t PrepFieldOf(int32_t interlace, int32_t frame);

// ---- layout (client pixels)

struct PrepLayoutIn {
  int32_t width = 0, height = 0;  // the frame window's client area
  int32_t dpiShift = 0;
  bool kurves = false;
  double gutfrac = 0.7;
  // Sizes that fix the minimums: controls dialog and preview client heights,
  // the panel's window height and its curve control's client height.
  int32_t controlsClientH = 0, viewClientH = 0, panelWindowH = 0, curveClientH = 0;
};
struct PrepLayoutOut {
  PrepRect controls, gutter, panel;
};
PrepLayoutOut PrepLayoutRects(const PrepLayoutIn& in);

struct PrepMinTrackIn {
  int32_t dpiShift = 0;
  bool kurves = false;
  int32_t controlsW = 0, controlsH = 0, viewW = 0, viewH = 0;  // client sizes
  int32_t panelW = 0, panelH = 0, curveW = 0, curveH = 0;      // client sizes
  int32_t borderW = 0, borderH = 0;  // frame window size minus client size
};
void PrepMinTrackSize(const PrepMinTrackIn& in, int32_t& width, int32_t& height);

// The pages' plain controls, written once for the model and the dialogs:
// a list row, a check box, one bit of a word, or a radio button's value.
enum : int32_t { PPC_LIST = 0, PPC_CHECK = 1, PPC_BIT = 2, PPC_RADIO = 3 };
struct PrepPageControl {
  int32_t control, page, kind, attr, value;  // value: the bit or the radio button's value
  const char* undo;
};
const PrepPageControl* PrepPageControls(int32_t& n);
// What the control shows for the shot: the list row, or 1 / 0 checked.
int32_t PrepPageControlState(SceneDoc& doc, int32_t shot, const PrepPageControl& c);

// The row a Stabilize list (1516, 1517, 1519) shows for the stabiliser's mode word.
int32_t PrepStabilizeRow(SceneDoc& doc, int32_t shot, int32_t control);
// The row the Image page's subsample list ("None", "By 1/2", "By 1/4") shows
// for the shot's stored subsample (1, 2 or 4; other values read the row below).
int32_t PrepSubsampleRow(const SceneDoc& doc, int32_t shot);
// The Color page's colour-map rows ("- map not set -", then the file name of
// every cached map) and the row of the shot's map.
std::vector<std::string> PrepColorMapRows(SceneDoc& doc, int32_t shot, int32_t& sel);
// Output resampling is on (the output size and aspect controls are enabled).
bool PrepResampling(SceneDoc& doc, int32_t shot);
// The translation or the rotation is filtered (the cut frequency applies).
bool PrepCutFrequencyUsed(SceneDoc& doc, int32_t shot);

// How a command leaves the window.
enum : int32_t { PREP_GOON = 0, PREP_CLOSE_OK = 1, PREP_CLOSE_CANCEL = 2 };

// Which crowded controls stay shown: rect(id) answers a control's rectangle
// in the controls dialog; the answer lists (id, shown).
std::vector<std::pair<int32_t, bool>> PrepCrowdedControls(const std::function<PrepRect(int32_t)>& rect,
                                                          int32_t dpiShift);

// The fitted image of w x h pixels at the given aspect (width / height),
// anchored at the top left.
void PrepFitImage(int32_t w, int32_t h, double aspect, int32_t& outW, int32_t& outH);

// ---- opening and closing

// What the program supplies: the modal window. The headless form refuses.
class PrepUIHooks {
 public:
  virtual ~PrepUIHooks() = default;
  // False with the reason when no window can be shown.
  virtual bool CanRun(std::string& why) {
    why = "The Image Preprocessor needs the program's window.";
    return false;
  }
  // The window object: the program's form reads and writes its controls.
  virtual std::unique_ptr<PrepUI> MakeUI(SceneDoc& doc, int32_t shot) { return std::make_unique<PrepUI>(&doc, shot); }
  // Runs the window modally; non-zero for OK.
  virtual int32_t RunModal(PrepUI& ui, void* parent) {
    (void)ui, (void)parent;
    return 0;
  }
  // After Cancel: the main window's views and panels redrawn.
  virtual void RedrawAfterCancel(SceneDoc& doc) { (void)doc; }
  // The window's "Save Sequence": the program's sequence-writer dialog,
  // owned by the window. False when nothing was written (why empty when the
  // user cancelled).
  virtual bool SaveSequence(SceneDoc& doc, int32_t shot, void* owner, std::string& why) {
    (void)doc, (void)shot, (void)owner;
    why = "Saving a sequence needs the program's window.";
    return false;
  }
  // The PrepSet manager (dialog 246): modal over owner (the window), else
  // floating, toggled; false with the reason when it cannot be shown.
  virtual bool ShowPrepSetManager(SceneDoc& doc, void* owner, std::string& why) {
    (void)doc, (void)owner;
    why = "The PrepSet Manager needs the program's window.";
    return false;
  }
};
PrepUIHooks* SetPrepUIHooks(PrepUIHooks* hooks);
PrepUIHooks& CurrentPrepUIHooks();
// The views' copies of the open window's plan and checklines (the form of
// PrepViewWarpHooks).
PrepViewWarpHooks& PrepViewWarpForm();

// Opens the window for the shot and returns when it has closed: 1 OK, 0
// Cancel, -1 refused (why says so; nothing changed).
int32_t OpenImagePreprocessor(SceneDoc& doc, void* parent, int32_t shot, int32_t fixAspect, std::string& why);

// The window is open (its frame fetchers process with the whole pool).
void SetPrepUIActive(bool on);
// Swaps the flag, answering the value it had (the sequence writer clears it while it runs).
int32_t SwapPrepUIActive(int32_t on);

// The undo record of a lens-type change (onRedo: it acts on redo, else on
// undo): the open window's advanced-lens page is rebuilt.
ChangePUIAdvLensTypeUndo PrepLensTypeUndo(SceneDoc* doc, int32_t onRedo);
// The menu command, for a program with the window's hooks (until the window
// exists, the menu item stays greyed).
void InstallPrepUICommands();

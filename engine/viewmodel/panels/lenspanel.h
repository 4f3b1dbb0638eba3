// The Lens panel, the Classic lens's advanced dialog and the solver-control
// panels of the advanced lens models, without their windows: what each
// control shows, what each command and spinner edit changes (one undo step
// each), the zoom normalisation, the two refusals, the row tables of the five
// solver-control dialogs, key jumps and "+Keys", and the undo record that
// swaps the open advanced lens dialog when a model change is undone or redone.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/undo.h"

class SceneDoc;

enum : int32_t {
  IDD_LENS = 108,
  IDD_ADVLENS = 232,
  IDD_RAD4LENS = 255,
  IDD_ANA6LENS = 256,
  IDD_ANA6MLENS = 257,
  IDD_MODLENS = 258,
  IDD_FISHLENS = 262,
  // Lens panel
  IDC_LNS_FOV = 1130,
  IDC_LNS_FOCAL = 1131,
  IDC_LNS_KNOWN = 1669,
  IDC_LNS_FIXED = 1670,
  IDC_LNS_ESTIMATE = 1671,
  IDC_LNS_ZOOM = 1672,
  IDC_LNS_MAKEKEY = 1136,
  IDC_LNS_SENSOR = 2518,
  IDC_LNS_MODEL = 2414,
  IDC_LNS_DISTORT = 1134,
  IDC_LNS_CALCDIST = 1128,
  IDC_LNS_MORE = 2270,
  IDC_LNS_WORKFLOW = 1895,
  IDC_LNS_WEIGHT = 2005,
  IDC_LNS_ADDLINE = 1081,
  IDC_LNS_KILLLINE = 1084,
  IDC_LNS_ORIENT = 1606,
  IDC_LNS_SWAPENDS = 1611,
  IDC_LNS_LENGTH = 1608,
  IDC_LNS_FRAME = 1609,
  IDC_LNS_ALIGN = 1610,
  // Advanced Lens Controls (and shared by the solver-control panels)
  IDC_ADV_CALC0 = 2271,  // 2271 .. 2279
  IDC_ADV_ZOOMDIST = 2278,
  IDC_ADV_ROLLCALC = 2279,
  IDC_ADV_QUAD = 2280,
  IDC_ADV_CUBIC = 2281,
  IDC_ADV_QUART = 2282,
  IDC_ADV_CTRU = 2283,
  IDC_ADV_CTRV = 2284,
  IDC_ADV_ECC = 2285,
  IDC_ADV_SLOPE = 2286,
  IDC_ADV_SQFOV = 2287,
  IDC_ADV_ROLL = 2288,
  IDC_ADV_RESET = 2289,
  IDC_ADV_README = 2294,
  // Solver-control panels
  IDC_SC_PAGE0 = 2511,
  IDC_SC_PAGE1 = 2512,
  IDC_SC_PAGE2 = 2513,
  IDC_SC_SETMOST = 2514,
  IDC_SC_ADDKEYS = 2515,
  IDC_SC_PREVKEY = 2516,
  IDC_SC_NEXTKEY = 2517,
  IDC_SC_LABEL0 = 2415,
  IDC_SC_SPIN0 = 2447,
  IDC_SC_MODE0 = 2479,
};

// Modifier keys held with a click.
enum : int32_t { LENSKEY_SHIFT = 1, LENSKEY_CTRL = 2 };

// ---- shared ----
// The camera the lens panels work on: the examined object's root.
int32_t LensCamera(SceneDoc& doc);
// Whether the panel shows (and edits) the seed field of view of camera c:
// no solved samples, or the seed paths are shown.
bool LensShowsSeedFov(SceneDoc& doc, int32_t c);
// The shown sample at the frame: its validity (2 a key) and value.
int32_t LensShownFov(SceneDoc& doc, int32_t c, int32_t frame, double& fov);
// The twelve model texts in list order.
const char* LensModelComboText(int32_t pos);
// A model's parameter default and name, for the dialogs.
double LensPanelParmDefault(int32_t model, int32_t i);
const char* LensPanelParmName(int32_t model, int32_t i);
// The Lens panel's place in the panel list (the shell's PNL_LENS).
constexpr int32_t kLensPanelIndex = 3;
// The built-in workflow warning, registered as the UI text "lens_readme".
extern const char* const kLensReadme;
// The warning's text: the translation unless Control is held.
std::string LensReadmeText(bool control);
constexpr const char* kLensCaption = "Zentrovue";
constexpr const char* kLensReadmeCaption = "ADVANCED DIDA DAVAZORO WARNING!";

// ---- checkline orientation rows ----
extern const char* const kChecklineRowTexts[10];
extern const int32_t kChecklineRowTypes[10];
// The type word as shown (axes 2 and 3 exchanged when axes is non-zero).
int32_t ChecklineShownType(int32_t type, int32_t axes);
// The row of a shown type word, -1 when none.
int32_t ChecklineRowOf(int32_t shown);

// ---- Lens panel ----
struct LensPanelView {
  int32_t camera = -1, model = 1;
  double fov = 0;
  int32_t fovKeyed = 0;
  double focal = 0;
  int32_t focalKeyed = 0;
  int32_t modeRadio = 0;  // the checked radio's id, 0 none
  std::string sensor;     // caption of "Sensor size"
  int32_t weightEnabled = 0;
  double weight = 0;
  int32_t modelPos = 0;
  double distort = 0;
  int32_t distortKeyed = 0;
  int32_t calcState = 0;  // 0 unchecked, 1 checked, 2 indeterminate
  int32_t moreLit = 0;
  int32_t keyIcon = 6;
  int32_t addLine = 0;
  int32_t cklRow = -1, cklEnabled = 0, killEnabled = 0;
  int32_t lengthEnabled = 0;
  double length = 0;
  std::string frameCaption;
  int32_t distortDecimals = 5;
  double distortMin = -1, distortMax = 1;
};
void LensPanelValues(SceneDoc& doc, LensPanelView* out);
// The tooltip of "Sensor size".
std::string LensSensorTip(SceneDoc& doc);

// What the window has to do after a command.
enum : int32_t {
  LPA_NONE = 0,
  LPA_TOGGLE_ADV = 1,    // ToggleAdvLensControls
  LPA_SWAP_ADV = 2,      // close the open advanced dialog, post 40615
  LPA_EDIT_SHOT = 3,     // send 40034 to the main window
  LPA_UNLATCH_ADD = 4,   // "Add Line" refused: unlatch the button
};
// A control's command: code its notification, keys the modifiers, checked a
// box's new state, selection a list's, latched a toggle button's state.
int32_t LensPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t checked, int32_t selection,
                         int32_t latched);
// A spinner notification with the spinner's value; false for a control that
// is not one of the panel's spinners.
bool LensPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys);
// The spinner of a lens dialog whose drag is open (0 none).
int32_t LensDragControl();
// A lens dialog is going: a drag it left open is abandoned.
void LensDialogDestroyed(SceneDoc& doc);

// ---- Advanced Lens Controls (Classic) ----
// The zoom factor t = tan(fov/2) while bit 8 is set, else 1; 0 when the
// field of view is 0.
double AdvLensZoomFactor(SceneDoc& doc, int32_t c);
struct AdvLensView {
  int32_t modelPos = 0;
  int32_t checks[9] = {};  // 2271 .. 2279 in id order
  double values[9] = {};   // 2280 .. 2288
  int32_t blank[9] = {};   // shown blank (a zero zoom factor)
  int32_t zoomMarked = 0;
  int32_t rollEnabled = 1;
};
void AdvLensValues(SceneDoc& doc, AdvLensView* out);
// Bit of OBJ_CALCLD of check box 2271 .. 2279; 0 for other ids.
int32_t AdvLensCalcBit(int32_t id);
bool AdvLensSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value);
// LPA_SWAP_ADV after a model change.
int32_t AdvLensCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t selection);

// ---- solver-control panels ----
enum : int32_t { SCROW_NONE = 0, SCROW_PARM = 1, SCROW_ANADIST = 2, SCROW_ROLL = 3 };
struct SolverRow {
  int32_t kind = SCROW_NONE;
  int32_t parm = -1;  // SCROW_PARM
};
// The dialog of a model's advanced panel (232 for Classic).
int32_t AdvLensDialogOf(int32_t model);
// Whether a model is the dialog's own.
bool SolverDialogHasModel(int32_t dialog, int32_t model);
int32_t SolverDialogPages(int32_t dialog);
const char* SolverDialogTipTable(int32_t dialog);
// The row k (0..8) of a dialog's page.
SolverRow SolverDialogRow(int32_t dialog, int32_t page, int32_t k);
// The caption of dialog 262 for a model.
const char* FisheyeCaption(int32_t model);
struct SolverSpinSetup {
  int32_t kind = 0;  // 0 plain, 3 plain (wide), 4 angle
  double minimum = 0, value = 0, maximum = 0;
  int32_t decimals = 6;
  double normalLo = 0, normalHi = 0;  // equal: the whole range
};
SolverSpinSetup SolverRowSetup(int32_t dialog, int32_t model, const SolverRow& row);
// The mode button's state texts (2 or 4).
int32_t SolverRowStates(int32_t model, const SolverRow& row);
extern const char* const kSolveModeTexts[4];
extern const char* const kSetMostTexts[5];
// The page of a paged dialog (kept for the whole run).
int32_t& SolverDialogPage(int32_t dialog);

struct SolverRowView {
  int32_t shown = 0;
  std::string label;
  double value = 0;
  int32_t keyed = 0, state = 0, enabled = 1;
};
struct SolverPanelLook {
  int32_t own = 0;  // the camera's model is this dialog's
  int32_t modelPos = 0;
  SolverRowView rows[9];
};
void SolverControlValues(SceneDoc& doc, int32_t dialog, SolverPanelLook* out);
// Keys every "Animate at keys" parameter at its value; with all, at every
// frame with a lens key from the frame on, backwards while playing backwards.
void AddKeysOnAtKeysParms(SceneDoc& doc, int32_t c, int32_t frame, bool all);
// Whether any advanced parameter of the camera has a key at the frame.
bool ObjAdvParmsKeyedAt(SceneDoc& doc, int32_t c, int32_t frame);
// The frame a jump button goes to (dir -1 or +1).
int32_t LensKeyJump(SceneDoc& doc, int32_t c, int32_t dir);
// A command of a solver-control panel: LPA_SWAP_ADV after a model change;
// relayout set for a page change.
int32_t SolverControlCommand(SceneDoc& doc, int32_t dialog, int32_t id, int32_t code, int32_t keys,
                             int32_t selection, bool* relayout);
bool SolverControlSpinner(SceneDoc& doc, int32_t dialog, int32_t id, int32_t flags, double value, int32_t keys);

// ---- lens-type change undo ----
// Swaps the open advanced lens dialog for the one of the camera's model on
// undo (the record put before the change) or redo (the one put after).
class ChangeAdvLensTypeUndo final : public IUndo {
 public:
  ChangeAdvLensTypeUndo(SceneDoc* doc, int32_t after) : doc(doc), after(after) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Chg AdvLensType panel"); }
  int64_t MemSize() const override { return 24; }
  SceneDoc* doc;
  int32_t after;
};
void PutChangeAdvLensTypeUndo(SceneDoc& doc, int32_t after);
// The whole model change as one undo step "Change adv lens type"; false when
// the camera has that model already.
bool ChangeCameraLensModel(SceneDoc& doc, int32_t c, int32_t model);

// What the lens panels need of the rest of the program; the base is the
// headless form: no dialogs, no spinal editing, no scripts, no alignment.
class LensUiHooks {
 public:
  virtual ~LensUiHooks() = default;
  // Closes the open advanced lens dialog and posts 40615 (when a dialog is
  // open, or always); answers whether anything was posted.
  virtual bool SwapAdvLensDialog(SceneDoc& doc, bool always) { return (void)doc, (void)always, false; }
  virtual void SpinalBegin(SceneDoc& doc, int32_t mode) { (void)doc, (void)mode; }
  virtual void SpinalDrag(SceneDoc& doc) { (void)doc; }
  virtual void SpinalRelease(SceneDoc& doc) { (void)doc; }
  virtual void SpinalAbort(SceneDoc& doc) { (void)doc; }
  // Asks for the tool script of that title (the solver panel's hooks).
  virtual int32_t PostRunScript(SceneDoc& doc, const char* title);
  // Aligns the scene to the object's checklines; false when not available.
  virtual bool AlignToCheckLines(SceneDoc& doc, int32_t o, int32_t frame, bool fine, bool ask) {
    return (void)doc, (void)o, (void)frame, (void)fine, (void)ask, false;
  }
  // Sets the type of the current checkline (asks, records "Set checkline type").
  virtual void SetChecklineType(SceneDoc& doc, int32_t type);
  // Whether the Lens panel is the main docked panel.
  virtual bool LensPanelIsMain(SceneDoc& doc);
};
LensUiHooks* SetLensUiHooks(LensUiHooks* hooks);
LensUiHooks& CurrentLensUiHooks();

/*
 * Fills the lens panel, the advanced lens controls and the solver-control dialogs from the scene,
 * and turns their buttons and spinners into undoable edits. The value functions reset a view
 * struct and read it from the examined object's root camera; the command functions change the
 * scene through RunUndoStep and return a code that tells the dialog what to do next. A spinner
 * drag instead spans several calls: it opens an undo group at its begin, rolls back and re-applies
 * at a change, and accepts or abandons the group at the end. The open drag's control id is shared
 * by the three spinner functions, and the calls out to the window layer go through one replaceable
 * hook object.
 */
#include "viewmodel/panels/lenspanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/errlog.h"
#include "foundation/hookslot.h"
#include "foundation/statreg.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "lens/lensparms.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "uitext/uitext.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/timescrub.h"

const char* const kLensReadme =
    "This panel allows camera matches with more complex lens parameters. DON'T JUST TURN THEM ALL ON!!! Enable "
    "low-order terms first, higher-order terms as part of a Refine, keeping them only if they substantially reduce "
    "the scene's hpix error and reduce the canary error for independent ZWT trackers. Otherwise, a deformed or "
    "failed solve will result: that's math, not a bug.\r \rPer-frame distortion will usually cause jitter and is "
    "intended to guide your manual key placement for interpolated per-key solving.\r \rA camera match in "
    "downstream applications requires an appropriate lens workflow: with plugins in that app, a projection screen, "
    "or a UVMap/STMap. A vertex cache or UVMap sequence may be required for animated distortion.\r \rWhen these "
    "features are active, display of meshes will be notably slower in the camera view.\r \rAnamorphic DISTANCE "
    "will cause many complex changes in workflow; do NOT turn it on unless you really understand them.";

// Row r of this list goes with entry r of kChecklineRowTypes, so the two tables must keep the same
// order and length.
const char* const kChecklineRowTexts[10] = {
    "Not oriented",         "Parallel to X Axis", "Parallel to Y Axis",     "Parallel to Z Axis",
    "On X Axis",            "On Y Axis",          "On Z Axis",              "On X Axis, with length",
    "On Y Axis, with length", "On Z Axis, with length"};
// The low two bits hold the axis (1 X, 2 Y, 3 Z), 0x100 means lying on the axis and not just
// parallel to it, and 0x200 adds the length. So 0x302 is 0x200 + 0x100 + 2, "On Y Axis, with
// length". These are types as shown; ChecklineShownType turns them into the stored ones.
const int32_t kChecklineRowTypes[10] = {0, 0x001, 0x002, 0x003, 0x101, 0x102, 0x103, 0x301, 0x302, 0x303};
// Indexed by the mode number, so 2 and 3 are the two animated modes. The code that sets many modes
// at once relies on this order.
const char* const kSolveModeTexts[4] = {"Manual", "Calculate", "Animate at keys", "Animate by frame"};
// The first row is a prompt and not a mode, which puts each mode one row lower than in
// kSolveModeTexts: row 3 is mode 2, "Animate at keys".
const char* const kSetMostTexts[5] = {"(Set most to...)", "Manual", "Calculate", "Animate at keys",
                                      "Animate by frame"};

namespace {

// The view flag that makes the panel show and edit the seed FOV even when a solved one exists.
constexpr uint32_t kShowSeedFlag = 0x20000;
// Radians in a degree; the angles here are held in radians, so 60 * kDeg is about 1.0472.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

NamedTip kReadmeTip = {"lens_readme", kLensReadme, nullptr};
StaticRegistration<NamedTip> kReadmeReg(NamedTipList, kReadmeTip);

// gHooks starts at this default object, so calls through it work before a window layer has
// installed its own hooks.
LensUiHooks gHeadless;
LensUiHooks* gHooks = &gHeadless;
// Zero means no drag. It is set at a drag's begin and tested together with doc.holding == 1, so a
// change or end coming from a control that did not open the group is refused.
int32_t gDrag = 0;  // the lens spinner whose drag is open

void LogError(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

int32_t Objects(const SceneDb& db) { return TableRows(db, A_OBJECT); }
bool IsObject(const SceneDb& db, int32_t o) { return o >= 0 && o < Objects(db); }
int32_t Examined(SceneDoc& doc) {
  int32_t o = doc.activeObject;
  GetExaminedObject(doc, &o);
  return o;
}
int32_t ShotOf(const SceneDoc& doc, int32_t o) { return ObjAttrInt(doc, o, OBJ_SHOT, 0); }
// Reads a cell as a number whatever its numeric type. The type is asked first, so a cell that is
// neither a double, an integer nor a character gives 0.0 without being read.
double Num(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2) {
  const int32_t t = db.GetSafeType(a0, a1, a2);
  return t == DT_DBL ? db.GetDouble(a0, a1, a2) : t == DT_INT || t == DT_CHAR ? db.GetInt(a0, a1, a2) : 0.0;
}
// Unlike Num, this takes no doubles: such a cell gives 0, as does any other type that is not an
// integer or a character.
int32_t Int(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2, int32_t a3 = -1) {
  const int32_t t = db.GetSafeType(a0, a1, a2, a3);
  return t == DT_INT || t == DT_CHAR ? db.GetInt(a0, a1, a2, a3) : 0;
}
void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }
double Padded(const SceneDoc& doc, int32_t c) { return CurrentObjHooks().ShotPaddedPlateWidth(doc, ShotOf(doc, c)); }
bool IsFisheye(int32_t model) { return model >= 9 && model <= 12; }
// The factor that ties a fisheye's focal length to its scale, parameter 4: focal = padded plate
// width * factor / scale. With width 36, model 10 and scale 0.5 this gives 36 * 0.5 / 0.5 = 36.
// ApplyLensSpinner solves the same formula for the scale, so both places must keep using this
// function.
double FisheyeK(int32_t model) { return model == 9 || model == 11 ? 0.25 : 0.5; }
// A stored type outside the known range reads as model 1, so the code that branches on the result
// has a valid model to work with. ChangeCameraLensModel compares the raw stored type instead.
int32_t Model(const SceneDoc& doc, int32_t c) {
  const int32_t m = GetObjAdvLensType(doc, c);
  return m >= LENS_TYPE_MIN && m <= LENS_TYPE_MAX ? m : 1;
}

// The checkline that is the current item: its object and number.
bool CurrentCheckline(SceneDoc& doc, int32_t& o, int32_t& line) {
  std::unique_ptr<Thing> t(CurrentThing(doc));
  if (!t || t->Kind() != TK_CHECKLINE) return false;
  o = -1;
  t->OwnerObject(&o);
  line = t->LightIndex();
  return IsObject(doc, o) && line >= 0 && line < ObjectRow(doc, o).CheckLineCount();
}

// Writes to whichever FOV track the panel is showing and then refills that track from its keys.
// The track is chosen once, before the write, so that the value and the refill can't land in
// different tracks.
void SetShownFov(SceneDoc& doc, int32_t c, int32_t frame, double v, int32_t valid) {
  const bool seed = LensShowsSeedFov(doc, c);
  if (seed)
    SetObjFovSeed(doc, c, frame, v, valid);
  else
    SetObjFovHist(doc, c, frame, v, valid);
  FillObjFovFromKeys(doc, c, seed, true);
}

void DeleteChecklineItems(SceneDoc& doc, int32_t o, int32_t line) {
  ObjectEdit(doc, o).RemoveCheckLine(line);
}

}  // namespace

// Takes the type as the list shows it and stores it in the scene's own axis terms. An object has a
// single length value, so at most one of its lines should carry the length bit; giving it to this
// line takes it from the others, after a question. The question comes before the undo step opens,
// so a refusal leaves neither a change nor an undo entry.
void LensUiHooks::SetChecklineType(SceneDoc& doc, int32_t type) {
  int32_t o = -1, line = -1;
  if (!CurrentCheckline(doc, o, line)) return;
  // ChecklineShownType swaps two axes and is its own inverse, so the same call also converts from
  // shown to stored.
  const int32_t stored = ChecklineShownType(type, Int(doc, A_SCENE, SCENE_AXES, -1));
  if (stored & 0x200) {
    const int32_t n = ObjectRow(doc, o).CheckTypeCount();
    // One other line with a length is enough to ask, hence the break; the loop inside the step
    // below goes over all the lines.
    for (int32_t k = 0; k < n; ++k)
      if (k != line && (Int(doc, A_OBJECT, o, OBJ_CKLTYPE, k) & 0x200)) {
        if (UiMessageBox(kLensCaption, "Another line of this object already has a length. Move the length here?",
                         UIB_OKCANCEL | UII_QUESTION) != UIA_OK)
          return;
        break;
      }
  }
  // Clearing the other lines and setting this one form one step, so a single undo brings back the
  // line that had the length before.
  RunUndoStep(doc, "Set checkline type", [&] {
    if (stored & 0x200) {
      const int32_t n = ObjectRow(doc, o).CheckTypeCount();
      for (int32_t k = 0; k < n; ++k)
        if (k != line && (Int(doc, A_OBJECT, o, OBJ_CKLTYPE, k) & 0x200))
          ObjectEdit(doc, o).SetCheckType(k, Int(doc, A_OBJECT, o, OBJ_CKLTYPE, k) & ~0x200);
    }
    ObjectEdit(doc, o).SetCheckType(line, stored);
  });
  Redraw(doc);
}

bool LensUiHooks::LensPanelIsMain(SceneDoc& doc) { return doc.currentPanel == kLensPanelIndex; }

int32_t LensUiHooks::PostRunScript(SceneDoc& doc, const char* title) {
  return CurrentSolverPanelHooks().PostRunScript(doc, title);
}

LensUiHooks* SetLensUiHooks(LensUiHooks* hooks) { return SwapHooks(gHooks, &gHeadless, hooks); }
LensUiHooks& CurrentLensUiHooks() { return *gHooks; }

// ---------------------------------------------------------------- shared

int32_t LensCamera(SceneDoc& doc) {
  const int32_t o = Examined(doc);
  return IsObject(doc, o) ? GetObjRoot(doc, o) : -1;
}

// Decides which of the two FOV tracks is on show. LensShownFov, SetShownFov and the key deletion
// all ask here, so what is read is also what gets edited.
bool LensShowsSeedFov(SceneDoc& doc, int32_t c) {
  return !ObjHasSolvedFov(doc, c) || UiState(doc).TestViewFlag(kShowSeedFlag);
}

// Returns the sample's validity code, where SAMPLE_KEY marks a key, and puts the value in fov. The
// value is zeroed first, so fov holds a defined number even if the lookup writes nothing.
int32_t LensShownFov(SceneDoc& doc, int32_t c, int32_t frame, double& fov) {
  fov = 0;
  return LensShowsSeedFov(doc, c) ? GetObjFovSeedKey(doc, c, frame, fov) : GetObjFovHistKey(doc, c, frame, fov);
}

const char* LensModelComboText(int32_t pos) {
  return pos >= 0 && pos < LENS_MODEL_COUNT ? LensModelListText(LensModelMenuOrder[pos]) : "";
}

// With control the built-in text is returned directly. Otherwise the named tip is asked, and the
// built-in text stands in when it yields nothing.
std::string LensReadmeText(bool control) {
  if (control) return kLensReadme;
  std::string out;
  GetNamedTipText(kReadmeTip, out);
  return out.empty() ? std::string(kLensReadme) : out;
}

// With a nonzero axis setting Y and Z change places: 0x302 becomes 0x303 and back again, while X
// and unoriented types stay as they are. Only the low two bits change, so the on-axis and length
// bits survive. Applying it twice gives the original type, which lets callers use it in both
// directions.
int32_t ChecklineShownType(int32_t type, int32_t axes) {
  if (!axes) return type;
  const int32_t axis = type & 3;
  return axis == 2 ? (type & ~3) | 3 : axis == 3 ? (type & ~3) | 2 : type;
}

// The list row of a shown type, or -1 for a type the list doesn't have; a stored type must go
// through ChecklineShownType first.
int32_t ChecklineRowOf(int32_t shown) {
  for (int32_t r = 0; r < 10; ++r)
    if (kChecklineRowTypes[r] == shown) return r;
  return -1;
}

int32_t LensDragControl() { return gDrag; }

// Ends a drag whose dialog went away before its end or cancel arrived. Without this the undo group
// would stay open, and later drags would be refused because doc.holding is not 0. The group is
// abandoned, so the half-made change is lost; with no open drag nothing happens.
void LensDialogDestroyed(SceneDoc& doc) {
  if (!gDrag) return;
  // The drag's id is still needed here to tell whether the spinal hooks were begun, so gDrag is
  // cleared after this.
  if (gDrag == IDC_LNS_FOV || gDrag == IDC_LNS_FOCAL) gHooks->SpinalAbort(doc);
  if (doc.holding == 1) doc.AbandonUndo();
  gDrag = 0;
  Redraw(doc);
}

// ---------------------------------------------------------------- Lens panel

void LensPanelValues(SceneDoc& doc, LensPanelView* out) {
  LensPanelView& v = *out;
  v = LensPanelView();
  const int32_t o = Examined(doc), c = LensCamera(doc);
  v.camera = c;
  v.addLine = UiState(doc).create_ckl_mode != 0;
  v.frameCaption = "(not set)";
  if (!IsObject(doc, c)) return;
  const int32_t frame = doc.currentFrame, model = Model(doc, c);
  v.model = model;
  int32_t valid = LensShownFov(doc, c, frame, v.fov);
  v.fovKeyed = valid == SAMPLE_KEY;
  v.keyIcon = v.fovKeyed ? 7 : 6;
  // A fisheye shows the focal length worked out from its scale parameter and takes the key mark
  // from that parameter's keys. Other models derive it from the FOV, so there the two key marks
  // agree.
  if (IsFisheye(model)) {
    const double scale = GetObjAdvParm(doc, 4, c, frame);
    v.focal = scale != 0 ? Padded(doc, c) * FisheyeK(model) / scale : 0;
    v.focalKeyed = FindObjAdvParmKey(doc, 4, c, frame) >= 0;
  } else {
    v.focal = FovToFocal(doc, c, v.fov);
    v.focalKeyed = v.fovKeyed;
  }
  switch (ObjAttrInt(doc, c, OBJ_LENSMODE, 0)) {
    case 0: v.modeRadio = IDC_LNS_KNOWN; break;
    case 1: v.modeRadio = IDC_LNS_FIXED; break;
    case 2: v.modeRadio = IDC_LNS_ZOOM; break;
    case 3: v.modeRadio = IDC_LNS_ESTIMATE; break;
    default: v.modeRadio = 0; break;
  }
  {
    const int32_t shot = ShotOf(doc, o);
    // The preference is a divisor from stored millimetres to the shown unit, and a large one
    // stands for inches: with 25.4 a plate width of 25.4 prints as 1.000 in. Zero is treated as 1.
    // The height is width over aspect, so 36 at aspect 1.5 prints as "36.000 x 24.000 mm".
    const double u = PrefDouble(PREF_MMorIN, 1.0);
    const double w = Num(doc, A_SHOT, shot, SHOT_PLATEW) / (u != 0 ? u : 1.0);
    const double ref = Num(doc, A_SHOT, shot, SHOT_REFASP);
    char text[96];
    std::snprintf(text, sizeof text, "%.3lf x %.3lf %s", w, ref != 0 ? w / ref : 0.0, u > 10 ? "in" : "mm");
    v.sensor = text;
  }
  const int32_t partner = StereoPartnerObject(doc, c);
  // The weight is kept on the left eye's object for both cameras of a stereo pair, so it reads the
  // same from either eye; without a partner the field stays disabled.
  if (partner >= 0) {
    v.weightEnabled = 1;
    v.weight = ObjAttrDouble(doc, LeftEyeObject(doc, c), OBJ_IDENTIWEI, 0.0);
  }
  v.modelPos = LensModelListPos(model);
  const int32_t calc = GetObjCalcFlags(doc, c);
  // Model 1 keeps its distortion in a plain attribute with a calculate flag, while the other
  // models use parameter 0 with keys and a mode. The "more" light tells that settings beyond this
  // panel's own are in use: other calculate flags for model 1, a fisheye or a lens that isn't
  // plain for the rest.
  if (model == 1) {
    v.distort = GetObjDistort(doc, c);
    v.calcState = (calc & OCL_DISTORT) != 0;
    v.moreLit = (calc & ~OCL_DISTORT) != 0;
  } else {
    v.distort = GetObjAdvParm(doc, 0, c, frame);
    v.distortKeyed = FindObjAdvParmKey(doc, 0, c, frame) >= 0;
    const int32_t mode = GetObjAdvParmMode(doc, 0, c);
    // The check has three states: 0 for manual, 1 for calculated, and 2 for either animated mode,
    // which this panel can show but not tell apart.
    v.calcState = mode == 1 ? 1 : mode == 2 || mode == 3 ? 2 : 0;
    v.moreLit = IsFisheye(model) || !ObjLensIsPlain(doc, c);
    v.distortDecimals = 6;
    v.distortMin = LensParmMin(model, 0);
    v.distortMax = LensParmMax(model, 0);
  }
  int32_t ko = -1, line = -1;
  if (CurrentCheckline(doc, ko, line)) {
    // The length bit is untouched by the axis swap, so testing the shown type below is as good as
    // testing the stored one.
    const int32_t shown = ChecklineShownType(Int(doc, A_OBJECT, ko, OBJ_CKLTYPE, line), Int(doc, A_SCENE, SCENE_AXES, -1));
    v.cklRow = ChecklineRowOf(shown);
    v.cklEnabled = v.killEnabled = 1;
    if (shown & 0x200) {
      v.lengthEnabled = 1;
      v.length = ObjAttrDouble(doc, ko, OBJ_CKLLENGTH, 0.0);
    }
  }
  const int32_t f = ObjAttrInt(doc, o, OBJ_CKLFRM, -1);
  // The checkline frame is stored counting from zero, with -1 for not set. The caption adds the
  // shot's first frame number, so frame 10 in a shot numbered from 1001 reads "At 1011f".
  if (f >= 0) {
    char text[48];
    std::snprintf(text, sizeof text, "At %df", f + ShotFirstFrameNumber(DocShotCacheTable(doc), ShotOf(doc, o)));
    v.frameCaption = text;
  }
}

// Describes the path from the sensor through the raw and preprocessed images to the padded plate.
// With no valid examined object shot 0 is used. The lines end in a carriage return, as the
// readme's do.
std::string LensSensorTip(SceneDoc& doc) {
  const int32_t o = Examined(doc);
  const int32_t shot = IsObject(doc, o) ? ShotOf(doc, o) : 0;
  const double u0 = PrefDouble(PREF_MMorIN, 1.0), u = u0 != 0 ? u0 : 1.0;
  const char* unit = u > 10 ? "in" : "mm";
  const double platew = Num(doc, A_SHOT, shot, SHOT_PLATEW), ref = Num(doc, A_SHOT, shot, SHOT_REFASP);
  const double sqez = Num(doc, A_SHOT, shot, SHOT_SQEZ), aspect = Num(doc, A_SHOT, shot, SHOT_ASPECT);
  ShotCacheTable& table = DocShotCacheTable(doc);
  const int32_t rw = ShotReaderWidth(table, shot), rh = ShotReaderHeight(table, shot);
  int32_t iw = 0, ih = 0;
  CurrentDocHooks().ShotImageSize(doc, shot, doc.currentFrame, iw, ih);
  const double padded = CurrentObjHooks().ShotPaddedPlateWidth(doc, shot);
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "Sensor size: %.3lf x %.3lf %s, aspect %.3lg\r", platew / u,
                ref != 0 ? platew / u / ref : 0.0, unit, ref);
  out += line;
  // Pixel aspect is image aspect divided by width over height: aspect 1.5 on 3000 x 2000 gives 1.5
  // / 3000 * 2000 = 1. Zero sizes and aspects are tested in these lines, so an unread shot prints
  // 0 instead of dividing by zero.
  std::snprintf(line, sizeof line, "Raw image: %d x %d, pixel aspect %.3lg\r", rw, rh,
                rw != 0 ? ref / rw * rh : 0.0);
  out += line;
  if (std::fabs(sqez - 1) > 0.001)
    std::snprintf(line, sizeof line, "Anamorphic squeeze: %.3lf\r", sqez);
  else
    std::snprintf(line, sizeof line, "Anamorphic squeeze: none\r");
  out += line;
  std::snprintf(line, sizeof line, "Preprocessed image: %d x %d, pixel aspect %.3lg\r", iw, ih,
                iw != 0 ? aspect / iw * ih : 0.0);
  out += line;
  std::snprintf(line, sizeof line, "Effective size: %.3lf x %.3lf %s, aspect %.3lg\r", padded / u,
                aspect != 0 ? padded / u / aspect : 0.0, unit, aspect);
  out += line;
  out += "Click this button to open the 'Shot/Edit Shot' settings.";
  return out;
}

namespace {

// A lens panel command as its groups take it.
struct LensCmd {
  SceneDoc& doc;
  int32_t id, code, keys, checked, selection, latched;
  int32_t o, c, frame, model;  // the examined object, the lens camera, the frame, its lens model
};
// A group's answer when the panel is not redrawn.
constexpr int32_t kNoRedraw = -1;

// The lens mode, its keys, the distortion and the lens model.
int32_t LensModeCommand(const LensCmd& k) {
  SceneDoc& doc = k.doc;
  const int32_t c = k.c;
  switch (k.id) {
    case IDC_LNS_KNOWN: {
      // Starts as "no", so a camera without a solved FOV skips the question and goes straight to
      // known mode with its seed left alone.
      int32_t answer = UIA_NO;
      if (ObjHasSolvedFov(doc, c))
        answer = UiMessageBox(kLensCaption, "Copy solved FOV history to be the known seed FOV?",
                              UIB_YESNOCANCEL | UII_QUESTION);
      if (answer == UIA_CANCEL) break;
      RunUndoStep(doc, "Lens Mode", [&] {
        // The copy must come before the clear: the next call drops the solved history that it
        // copies from.
        if (answer == UIA_YES) CopySolvedFovToSeed(doc, c);
        ClearObjFovHist(doc, c);
        SetObjLensMode(doc, c, 0);
      });
      break;
    }
    case IDC_LNS_FIXED: RunUndoStep(doc, "Lens Mode", [&] { SetObjLensMode(doc, c, 1); }); break;
    case IDC_LNS_ZOOM: RunUndoStep(doc, "Lens Mode", [&] { SetObjLensMode(doc, c, 2); }); break;
    case IDC_LNS_ESTIMATE:
      // The question is asked only when a solved track exists, because then the shown FOV is not
      // the seed in which the guess has to be placed.
      if (ObjHasSolvedFov(doc, c) &&
          UiMessageBox(kLensCaption,
                       "Be sure to put your guess at the first frame of the\rseed track. The solved track is being "
                       "displayed",
                       UIB_OKCANCEL | UII_QUESTION) == UIA_CANCEL)
        break;
      RunUndoStep(doc, "Lens Mode", [&] { SetObjLensMode(doc, c, 3); });
      break;
    case IDC_LNS_MAKEKEY: {
      double fov = 0;
      const int32_t valid = LensShownFov(doc, c, k.frame, fov);
      RunUndoStep(doc, "Make FOV Key", [&] {
        // The button works as a toggle. On a key, the sample in the shown track is rewritten as a
        // plain valid one, so it is no longer a key. Otherwise the shown value becomes a key in
        // the seed track, even if it was read from the solved one; the refill therefore names the
        // seed explicitly.
        if (valid == SAMPLE_KEY) {
          SetShownFov(doc, c, k.frame, fov, SAMPLE_VALID);
        } else {
          SetObjFovSeed(doc, c, k.frame, fov, SAMPLE_KEY);
          FillObjFovFromKeys(doc, c, true, true);
        }
      });
      break;
    }
    case IDC_LNS_CALCDIST:
      RunUndoStep(doc, "Calc Distortion", [&] {
        if (k.model == 1) {
          const int32_t f = GetObjCalcFlags(doc, c);
          SetObjCalcFlags(doc, c, k.checked ? f | OCL_DISTORT : f & ~OCL_DISTORT);
        } else {
          ObjectEdit(doc, c).SetParmMode(0, k.checked ? ADVPARM_CALCULATE : ADVPARM_MANUAL);
        }
      });
      break;
    case IDC_LNS_MODEL:
      // Picking the model that is already set makes ChangeCameraLensModel return false, so the
      // dialog isn't swapped for nothing.
      if (k.code == 1 && ChangeCameraLensModel(doc, c, LensModelAtListPos(k.selection))) {
        gHooks->SwapAdvLensDialog(doc, true);
        return LPA_SWAP_ADV;
      }
      break;
    default: break;
  }
  return LPA_NONE;
}

// The alignment lines: adding, deleting, their type, ends and frame, and the alignment.
int32_t AlignLineCommand(const LensCmd& k) {
  SceneDoc& doc = k.doc;
  const int32_t o = k.o;
  const bool control = (k.keys & LENSKEY_CTRL) != 0;
  switch (k.id) {
    case IDC_LNS_ADDLINE:
      UiState(doc).create_ckl_mode = k.latched ? 1 : 0;
      // The mode is switched off again before the message box appears, so it isn't left on while
      // the user reads the warning; the return code lets the dialog release its button.
      if (UiState(doc).create_ckl_mode && !gHooks->LensPanelIsMain(doc)) {
        UiState(doc).create_ckl_mode = 0;
        UiMessageBox(kLensCaption, "The lens panel must be the main active panel.", UIB_OK | UII_WARNING);
        return LPA_UNLATCH_ADD;
      }
      break;
    case IDC_LNS_KILLLINE: {
      // A plain click deletes the current line, on whichever object owns it. Ctrl, or any other
      // notification code, asks and then deletes all the lines of the examined object.
      if (k.code == 0 && !control) {
        int32_t ko = -1, line = -1;
        if (CurrentCheckline(doc, ko, line)) RunUndoStep(doc, "Delete Checkline", [&] { DeleteChecklineItems(doc, ko, line); });
        break;
      }
      if (UiMessageBox(kLensCaption, "Delete all alignment lines?", UIB_OKCANCEL | UII_QUESTION) != UIA_OK) break;
      RunUndoStep(doc, "Delete all alignment lines", [&] {
        // Counting down means that removing a line can't renumber those still to be removed. The
        // checkline frame is reset in the same step, since no lines are left that refer to it.
        for (int32_t n = ObjectRow(doc, o).CheckLineCount() - 1; n >= 0; --n) DeleteChecklineItems(doc, o, n);
        SetObjCklFrm(doc, o, -1);
      });
      break;
    }
    case IDC_LNS_ORIENT:
      if (k.code == 1 && k.selection >= 0 && k.selection < 10)
        gHooks->SetChecklineType(doc, kChecklineRowTypes[k.selection]);
      // SetChecklineType redraws by itself after a change, so the redraw in LensPanelCommand is
      // skipped.
      return kNoRedraw;
    case IDC_LNS_SWAPENDS: {
      int32_t ko = -1, line = -1;
      if (!CurrentCheckline(doc, ko, line)) break;
      RunUndoStep(doc, "Swap Checkline Ends", [&] {
        // Both ends are read before either is written; otherwise the second write would put back
        // the point just stored.
        const Point a = GetObjCkline(doc, ko, line, 0), b = GetObjCkline(doc, ko, line, 1);
        SetObjCkline(doc, ko, line, 0, b);
        SetObjCkline(doc, ko, line, 1, a);
      });
      break;
    }
    case IDC_LNS_FRAME:
      // Code 1 stores the current frame as the checkline frame, and any other code goes to the
      // stored one. With no frame stored there is nowhere to go, and nothing is redrawn.
      if (k.code == 1) {
        RunUndoStep(doc, "Set checkline frame", [&] { SetObjCklFrm(doc, o, k.frame); });
      } else {
        const int32_t f = ObjAttrInt(doc, o, OBJ_CKLFRM, -1);
        if (f < 0) return kNoRedraw;
        SetCurrentFrame(doc, f);
      }
      break;
    case IDC_LNS_ALIGN: {
      // The fine choice needs both Shift and Ctrl, so it implies the control argument; Shift alone
      // changes nothing.
      const bool fine = control && (k.keys & LENSKEY_SHIFT);
      if (!gHooks->AlignToCheckLines(doc, o, ObjAttrInt(doc, o, OBJ_CKLFRM, -1), fine, control))
        CurrentUiHooks().PostStatusText("Align!: the checkline alignment is not available in this build.");
      return kNoRedraw;
    }
    default: break;
  }
  return LPA_NONE;
}

}  // namespace

// Splits the ids over two groups and redraws afterwards unless the group answered kNoRedraw. The
// redraw also follows a cancelled question, so the panel is drawn again from the scene's values.
// Without a valid camera no command does anything.
int32_t LensPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t checked, int32_t selection,
                         int32_t latched) {
  const int32_t o = Examined(doc), c = LensCamera(doc);
  if (!IsObject(doc, c)) return LPA_NONE;
  const LensCmd k{doc, id, code, keys, checked, selection, latched, o, c, doc.currentFrame, Model(doc, c)};
  int32_t action = LPA_NONE;
  switch (id) {
    case IDC_LNS_KNOWN:
    case IDC_LNS_FIXED:
    case IDC_LNS_ZOOM:
    case IDC_LNS_ESTIMATE:
    case IDC_LNS_MAKEKEY:
    case IDC_LNS_CALCDIST:
    case IDC_LNS_MODEL: action = LensModeCommand(k); break;
    case IDC_LNS_MORE: action = LPA_TOGGLE_ADV; break;
    case IDC_LNS_WORKFLOW:
      gHooks->PostRunScript(doc, k.model == 1 ? "Dida Davazoro" : "Advanced Dida Davazoro");
      return LPA_NONE;
    case IDC_LNS_SENSOR: return LPA_EDIT_SHOT;
    case IDC_LNS_ADDLINE:
    case IDC_LNS_KILLLINE:
    case IDC_LNS_ORIENT:
    case IDC_LNS_SWAPENDS:
    case IDC_LNS_FRAME:
    case IDC_LNS_ALIGN: action = AlignLineCommand(k); break;
    default: return LPA_NONE;
  }
  if (action == kNoRedraw) return LPA_NONE;
  Redraw(doc);
  return action;
}

namespace {

// A lens spinner's value applied to camera c at the frame while it drags.
void ApplyLensSpinner(SceneDoc& doc, int32_t id, int32_t c, int32_t frame, int32_t model, double value) {
  switch (id) {
    case IDC_LNS_FOV:
      SetShownFov(doc, c, frame, value, SAMPLE_KEY);
      gHooks->SpinalDrag(doc);
      break;
    case IDC_LNS_FOCAL:
      if (IsFisheye(model)) {
        // Solves the focal length formula for the scale: width 36, factor 0.5 and focal 36 give
        // 0.5. A zero or negative focal length is ignored, which also keeps the division defined.
        if (value > 0) KeyObjAdvParm(doc, 4, c, frame, Padded(doc, c) * FisheyeK(model) / value);
      } else {
        SetShownFov(doc, c, frame, FocalToFov(doc, c, value), SAMPLE_KEY);
      }
      gHooks->SpinalDrag(doc);
      break;
    case IDC_LNS_DISTORT:
      if (model == 1)
        ObjectEdit(doc, c).SetDistortion(value);
      else
        KeyObjAdvParm(doc, 0, c, frame, value);
      CurrentObjHooks().UpdateObjZWTs(doc, c);
      break;
    case IDC_LNS_WEIGHT:
      if (StereoPartnerObject(doc, c) >= 0) SetObjIdentiWei(doc, LeftEyeObject(doc, c), value);
      break;
    case IDC_LNS_LENGTH: {
      int32_t ko = -1, line = -1;
      if (CurrentCheckline(doc, ko, line)) ObjectEdit(doc, ko).SetCheckLength(value);
      break;
    }
    default: break;
  }
}

}  // namespace

// One call may carry several flags, and the tests run in the order begin, change, end or cancel,
// key click. A call with change and end together thus applies its value before the group is
// accepted. If both end and cancel are set, end wins. The result is false when the notification
// was refused.
bool LensPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys) {
  if (id != IDC_LNS_FOV && id != IDC_LNS_FOCAL && id != IDC_LNS_DISTORT && id != IDC_LNS_WEIGHT &&
      id != IDC_LNS_LENGTH) {
    LogError("Lens panel: a spinner notification from another control was ignored.");
    return false;
  }
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c)) return false;
  const int32_t frame = doc.currentFrame, model = Model(doc, c);
  const bool spinal = id == IDC_LNS_FOV || id == IDC_LNS_FOCAL;
  if (flags & SPN_BEGIN) {
    // A group already open belongs to some other change; beginning here would mix the two, so the
    // drag is refused and its later notifications fail the test below.
    if (doc.holding != 0) {
      LogError("Lens panel: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDrag = id;
    doc.BeginUndo();
    // The mark is the point each change rolls back to. Dragging from 30 through 35 to 40 leaves
    // one change from 30 to 40 in the group.
    doc.MarkSubUndo();
    if (spinal) gHooks->SpinalBegin(doc, 4);
  }
  if ((flags & (SPN_CHANGE | SPN_END | SPN_CANCEL)) && (doc.holding != 1 || gDrag != id)) {
    LogError("Lens panel: a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPN_CHANGE) {
    doc.RollbackSubUndo();
    ApplyLensSpinner(doc, id, c, frame, model, value);
  }
  if (flags & SPN_END) {
    // The spinal hook is called while the undo group is still open, here as well as in the cancel
    // branch; keep it ahead of the accept or abandon.
    if (spinal) gHooks->SpinalRelease(doc);
    doc.AcceptUndo(id == IDC_LNS_FOV       ? "Field of View"
                   : id == IDC_LNS_FOCAL   ? "Focal Length"
                   : id == IDC_LNS_DISTORT ? "Lens Distort"
                   : id == IDC_LNS_LENGTH  ? "Checkline length"
                                            : "Identical-FOV Weight");
    gDrag = 0;
  } else if (flags & SPN_CANCEL) {
    if (spinal) gHooks->SpinalAbort(doc);
    doc.AbandonUndo();
    gDrag = 0;
  }
  // Deleting keys makes an undo step of its own, so it waits until no group is open. Ctrl counts 8
  // and Shift 4. Both together make 12, which the FOV branch turns into 0, while the parameter
  // branches pass it on as it is.
  if ((flags & SPN_KEYCLICK) && doc.holding == 0) {
    const int32_t modifier = ((keys & LENSKEY_CTRL) ? 8 : 0) + ((keys & LENSKEY_SHIFT) ? 4 : 0);
    if (id == IDC_LNS_FOCAL && IsFisheye(model)) {
      RunUndoStep(doc, "Delete FL/Scale key(s)", [&] { UnkeyObjAdvParm(doc, 4, c, frame, modifier); });
    } else if (id == IDC_LNS_FOV || id == IDC_LNS_FOCAL) {
      const bool seed = LensShowsSeedFov(doc, c);
      RunUndoStep(doc, "Delete FOV key(s)", [&] {
        UnkeyObjFov(doc, c, frame, modifier == 12 ? 0 : modifier, seed);
        FillObjFovFromKeys(doc, c, seed, true);
      });
    } else if (id == IDC_LNS_DISTORT && model != 1) {
      RunUndoStep(doc, "Delete distortion key(s)", [&] { UnkeyObjAdvParm(doc, 0, c, frame, modifier); });
    }
  }
  Redraw(doc);
  return true;
}

// ---------------------------------------------------------------- Advanced Lens Controls

double AdvLensZoomFactor(SceneDoc& doc, int32_t c) {
  if (!(GetObjCalcFlags(doc, c) & OCL_ZOOMDISTORT)) return 1.0;
  double fov = 0;
  if (ObjHasSolvedFov(doc, c))
    GetObjFovHistKey(doc, c, doc.currentFrame, fov);
  else
    GetObjFovSeedKey(doc, c, doc.currentFrame, fov);
  return std::tan(fov / 2);
}

// The table follows the order of the nine check boxes' ids. Zero means "not a check box", which
// AdvLensCommand uses to pass on to its other buttons.
int32_t AdvLensCalcBit(int32_t id) {
  static const int32_t bits[9] = {OCL_DISTORT,     OCL_CUBIC,       OCL_QUARTIC,        OCL_LENSCENTER,
                                  OCL_ECCENTRIC,   OCL_SQUASHSLOPE, OCL_SQUASHFOV,      OCL_ZOOMDISTORT,
                                  OCL_ROLLSHUTTER};
  return id >= IDC_ADV_CALC0 && id < IDC_ADV_CALC0 + 9 ? bits[id - IDC_ADV_CALC0] : 0;
}

void AdvLensValues(SceneDoc& doc, AdvLensView* out) {
  AdvLensView& v = *out;
  v = AdvLensView();
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c)) return;
  const int32_t flags = GetObjCalcFlags(doc, c);
  v.modelPos = LensModelListPos(Model(doc, c));
  for (int32_t k = 0; k < 9; ++k) v.checks[k] = (flags & AdvLensCalcBit(IDC_ADV_CALC0 + k)) != 0;
  const double t = AdvLensZoomFactor(doc, c);
  const double terms[3] = {GetObjDistort(doc, c), GetObjCubic(doc, c), GetObjQuartic(doc, c)};
  for (int32_t k = 0; k < 3; ++k) {
    // The powers 2, 3 and 4 belong to the quadratic, cubic and quartic terms. With factor 0.5 a
    // stored quadratic term of 0.4 shows as 0.4 * 0.25 = 0.1. AdvLensSpinner applies the inverse,
    // and the two must stay matched. At factor 0 the fields are blanked, since no stored value
    // could be told from a shown 0.
    v.values[k] = terms[k] * std::pow(t, k + 2);
    v.blank[k] = t == 0;
  }
  Point ctr;
  ctr = ObjectRow(doc, c).Value<Point>(OBJ_LENSCENTER, DT_POINT, ctr);
  v.values[3] = ctr.x;
  v.values[4] = ctr.y;
  v.values[5] = ObjAttrDouble(doc, c, OBJ_ECCENTRIC, 1.0);
  v.values[6] = ObjAttrDouble(doc, c, OBJ_SQUASHSLOPE, 1.0);
  v.values[7] = ObjAttrDouble(doc, c, OBJ_SQUASHFOV, 60 * kDeg);
  v.values[8] = ObjAttrDouble(doc, c, OBJ_ROLLSHUTTER, 0.0);
  v.zoomMarked = (flags & OCL_ZOOMDISTORT) != 0;
  // Rolling shutter can be edited here only while the shot's own setting is 0.
  v.rollEnabled = ObjShotInt(doc, c, SHOT_ROLLENA, 0) == 0;
}

// Relies on the ids from IDC_ADV_QUAD to IDC_ADV_ROLL being consecutive: the range test, the test
// for a distortion term and the index into the undo names all depend on it. Key clicks do nothing
// here but redraw.
bool AdvLensSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value) {
  if (id < IDC_ADV_QUAD || id > IDC_ADV_ROLL) return false;
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c)) return false;
  if (flags & SPN_BEGIN) {
    if (doc.holding != 0) {
      LogError("Advanced Lens Controls: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDrag = id;
    doc.BeginUndo();
    doc.MarkSubUndo();
  }
  if ((flags & (SPN_CHANGE | SPN_END | SPN_CANCEL)) && (doc.holding != 1 || gDrag != id)) return false;
  if (flags & SPN_CHANGE) {
    doc.RollbackSubUndo();
    const double t = AdvLensZoomFactor(doc, c);
    const bool term = id <= IDC_ADV_QUART;
    if (!term || t != 0) {  // a zero zoom factor takes no edit
      const double a = term ? 1.0 / t : 1.0;
      // Read after the rollback, so the coordinate that isn't being dragged keeps its value when
      // the pair is written back.
      Point ctr = ObjectRow(doc, c).LensCenter(Point());
      ObjectEdit e(doc, c);
      switch (id) {
        // Undoes the scaling of AdvLensValues: a shown 0.1 at factor 0.5 is stored as 0.1 * 2 * 2
        // = 0.4.
        case IDC_ADV_QUAD: e.SetDistortion(value * a * a); break;
        case IDC_ADV_CUBIC: e.SetCubic(value * a * a * a); break;
        case IDC_ADV_QUART: e.SetQuartic(value * a * a * a * a); break;
        case IDC_ADV_CTRU:
        case IDC_ADV_CTRV:
          (id == IDC_ADV_CTRU ? ctr.x : ctr.y) = value;
          e.SetLensCenter(ctr);
          break;
        case IDC_ADV_ECC: e.SetEccentric(value); break;
        case IDC_ADV_SLOPE: e.SetSquashSlope(value); break;
        case IDC_ADV_SQFOV: e.SetSquashFov(value); break;
        case IDC_ADV_ROLL: e.SetRollShutter(value); break;
        default: break;
      }
    }
  }
  if (flags & SPN_END) {
    static const char* const names[9] = {"Quadratic Distortion",    "Cubic Distortion",     "Quartic Distortion",
                                         "U Lens Center",           "V Lens Center",        "Distortion Eccentricity",
                                         "Anamorphic Squash Slope", "Anamorphic Squash FOV", "Solver Rolling Shutter"};
    doc.AcceptUndo(names[id - IDC_ADV_QUAD]);
    gDrag = 0;
  } else if (flags & SPN_CANCEL) {
    doc.AbandonUndo();
    gDrag = 0;
  }
  Redraw(doc);
  return true;
}

int32_t AdvLensCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t selection) {
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c)) return LPA_NONE;
  if (const int32_t bit = AdvLensCalcBit(id)) {
    doc.BeginUndo();
    // The flag is flipped first and the result judged afterwards, inside an open group. A refused
    // setting is taken back by abandoning the group, so it leaves no undo entry. Both refusals
    // apply to switching a flag on; switching it off goes through.
    const int32_t flags = GetObjCalcFlags(doc, c) ^ bit;
    SetObjCalcFlags(doc, c, flags);
    const bool set = (flags & bit) != 0;
    if (set && bit == OCL_ECCENTRIC && GetObjDistort(doc, c) == 0 && GetObjCubic(doc, c) == 0 &&
        GetObjQuartic(doc, c) == 0) {
      UiMessageBox(kLensCaption,
                   "The quadratic, cubic, and/or quartic distortion values must be nonzero before initiating a solve "
                   "with Calculate Eccentricity turned on. Otherwise, the solve will be slow and/or fail. Compute "
                   "initial distortion estimates before enabling this.",
                   UIB_OK | UII_WARNING);
      doc.AbandonUndo();
    } else if (set && bit == OCL_SQUASHFOV && ObjAttrDouble(doc, c, OBJ_SQUASHSLOPE, 1.0) == 1.0) {
      UiMessageBox(kLensCaption,
                   "The squash slope must not be exactly 1.0 when initiating a solve with Calculate Squash Reference "
                   "FOV turned on. Otherwise, the solve will be slow and/or fail. Compute or enter an initial slope "
                   "estimate before enabling this.",
                   UIB_OK | UII_WARNING);
      doc.AbandonUndo();
    } else {
      doc.AcceptUndo("Change distortion settings");
    }
    Redraw(doc);
    return LPA_NONE;
  }
  switch (id) {
    case IDC_ADV_RESET:
      RunUndoStep(doc, "Reset lens distortion calculations", [&] {
        ClearObjLensParms(doc, c, OCL_ALL);
        ResetObjAdvParms(doc, c, 1);
      });
      Redraw(doc);
      return LPA_NONE;
    case IDC_ADV_README:
      UiMessageBox(kLensReadmeCaption, LensReadmeText((keys & LENSKEY_CTRL) != 0).c_str(), UIB_OK);
      return LPA_NONE;
    case IDC_LNS_MODEL:
      if (code == 1 && ChangeCameraLensModel(doc, c, LensModelAtListPos(selection))) {
        gHooks->SwapAdvLensDialog(doc, true);
        return LPA_SWAP_ADV;
      }
      return LPA_NONE;
    default: return LPA_NONE;
  }
}

// ---------------------------------------------------------------- solver-control panels

int32_t AdvLensDialogOf(int32_t model) {
  switch (model) {
    case 4: return IDD_MODLENS;
    case 2: case 6: return IDD_RAD4LENS;
    case 3: case 7: return IDD_ANA6LENS;
    case 5: case 8: return IDD_ANA6MLENS;
    case 9: case 10: case 11: case 12: return IDD_FISHLENS;
    default: return IDD_ADVLENS;
  }
}

bool SolverDialogHasModel(int32_t dialog, int32_t model) { return AdvLensDialogOf(model) == dialog; }

int32_t SolverDialogPages(int32_t dialog) { return dialog == IDD_ANA6LENS ? 3 : dialog == IDD_ANA6MLENS ? 2 : 1; }

const char* SolverDialogTipTable(int32_t dialog) {
  switch (dialog) {
    case IDD_RAD4LENS: return "advrad4lens";
    case IDD_ANA6LENS: return "advana6lens";
    case IDD_ANA6MLENS: return "advana6Mlens";
    case IDD_MODLENS: return "advmodlens";
    case IDD_FISHLENS: return "advfishlens";
    default: return "advlens";
  }
}

// Maps one of the nine rows on a page to what it edits. Parameters run on across pages at nine a
// page, so page 1, row 3 is parameter 12. A row or page out of range keeps the default SolverRow.
SolverRow SolverDialogRow(int32_t dialog, int32_t page, int32_t k) {
  SolverRow r;
  if (k < 0 || k > 8) return r;
  auto parm = [&](int32_t i) { r.kind = SCROW_PARM, r.parm = i; };
  switch (dialog) {
    case IDD_RAD4LENS:
    case IDD_FISHLENS:
      if (k < 8) parm(k); else r.kind = SCROW_ROLL;
      break;
    case IDD_MODLENS:
      if (k < 7) parm(k); else if (k == 7) r.kind = SCROW_ROLL;
      break;
    case IDD_ANA6LENS:
    case IDD_ANA6MLENS: {
      // 23 parameters fill pages 0 and 1 and leave 18 to 22 for the last page; 14 fill page 0 and
      // leave 9 to 13. In both cases the last page has five parameters, which is why the distance
      // can sit on row 5 and the rolling shutter on row 6. Changing a count means changing these
      // row numbers too.
      const int32_t last = dialog == IDD_ANA6LENS ? 2 : 1, n = dialog == IDD_ANA6LENS ? 23 : 14;
      if (page < 0 || page > last) break;
      if (page < last || k < 5) {
        if (9 * page + k < n) parm(9 * page + k);
      } else if (k == 5) {
        r.kind = SCROW_ANADIST;
      } else if (k == 6) {
        r.kind = SCROW_ROLL;
      }
      break;
    }
    default: break;
  }
  return r;
}

const char* FisheyeCaption(int32_t model) {
  switch (model) {
    case 9: return "Stereographic Fisheye Solver Controls";
    case 10: return "Equidistant Fisheye Solver Controls";
    case 11: return "Equisolid Fisheye Solver Controls";
    case 12: return "Orthographic Fisheye Solver Controls";
    default: return "Unknown Fisheye Solver Controls?";
  }
}

// The second, third and fourth numbers are the minimum, the default and the maximum, as the
// fisheye line shows by name. Special ranges are picked by the parameter's name, so renaming one
// in the lens tables would silently give it the general range. A missing name becomes an empty
// text and takes the general range.
SolverSpinSetup SolverRowSetup(int32_t dialog, int32_t model, const SolverRow& row) {
  SolverSpinSetup s;
  if (row.kind == SCROW_ROLL) return {0, -1.25, 0, 1.25, 4, 0, 0};
  if (row.kind == SCROW_ANADIST) return {3, -1e30, 0, 1e30, 3, 0, 0};
  if (row.kind != SCROW_PARM) return s;
  const char* name = LensParmName(model, row.parm);
  const std::string n = name ? name : "";
  switch (dialog) {
    case IDD_RAD4LENS: return {0, -25, LensParmDefault(model, row.parm), 25, 6, -0.5, 0.5};
    case IDD_ANA6LENS:
    case IDD_ANA6MLENS:
      if (n == "ROT") return {4, -15 * kDeg, 0, 15 * kDeg, 3, -2 * kDeg, 2 * kDeg};
      if (n == "HSCL" || n == "VSCL") return {0, 0.1, 1, 10, 3, 0.8, 1.2};
      return {0, -25, 0, 25, 6, -0.5, 0.5};
    case IDD_MODLENS:
      if (n == "Eccentricity") return {0, -10, 1, 10, 4, 0, 0};
      if (n == "VScale") return {0, 0.2, 1, 5, 4, 0.8, 1.2};
      return {0, -25, LensParmDefault(model, row.parm), 25, 6, -0.5, 0.5};
    case IDD_FISHLENS:
      return {0, LensParmMin(model, row.parm), LensParmDefault(model, row.parm), LensParmMax(model, row.parm), 6, 0,
              0};
    default: return s;
  }
}

// How many modes the row's button steps through, used as the modulus in CycleRowMode. Two covers
// manual and calculate, four adds the animated modes.
int32_t SolverRowStates(int32_t model, const SolverRow& row) {
  if (row.kind == SCROW_ROLL) return 2;
  if (row.kind == SCROW_ANADIST) return 4;
  return LensParmNoAnimation(model, row.parm) ? 2 : 4;
}

// Remembers the page of the two dialogs with several pages, one slot each, for as long as the
// program runs. It returns a reference so that the page buttons can assign to it. Other dialogs
// would share slot 0, so the code that reads a page checks SolverDialogPages first and uses 0 for
// them.
int32_t& SolverDialogPage(int32_t dialog) {
  static int32_t pages[2] = {0, 0};
  return pages[dialog == IDD_ANA6MLENS ? 1 : 0];
}

bool ObjAdvParmsKeyedAt(SceneDoc& doc, int32_t c, int32_t frame) { return ObjHasAdvParmKeyAt(doc, c, frame); }

void SolverControlValues(SceneDoc& doc, int32_t dialog, SolverPanelLook* out) {
  SolverPanelLook& v = *out;
  v = SolverPanelLook();
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c)) return;
  const int32_t model = Model(doc, c), frame = doc.currentFrame;
  v.modelPos = LensModelListPos(model);
  // A dialog may still be open for a model it doesn't serve. Then just the list position is filled
  // in and its rows stay at their defaults, since the parameter numbers would mean something else.
  v.own = SolverDialogHasModel(dialog, model);
  if (!v.own) return;
  const int32_t page = SolverDialogPages(dialog) > 1 ? SolverDialogPage(dialog) : 0;
  for (int32_t k = 0; k < 9; ++k) {
    const SolverRow row = SolverDialogRow(dialog, page, k);
    SolverRowView& r = v.rows[k];
    r.shown = row.kind != SCROW_NONE;
    if (row.kind == SCROW_PARM) {
      const char* name = LensParmName(model, row.parm);
      r.label = name ? name : "";
      r.value = GetObjAdvParm(doc, row.parm, c, frame);
      r.keyed = FindObjAdvParmKey(doc, row.parm, c, frame) >= 0;
      r.state = GetObjAdvParmMode(doc, row.parm, c);
    } else if (row.kind == SCROW_ANADIST) {
      r.label = "Anam.Distance";
      r.value = GetObjAnaDist(doc, c, frame);
      r.keyed = FindObjAnaDistKey(doc, c, frame) >= 0;
      r.state = ObjAttrInt(doc, c, OBJ_ANADISTMODE, 0);
    } else if (row.kind == SCROW_ROLL) {
      r.label = "Rolling shutter";
      r.value = ObjAttrDouble(doc, c, OBJ_ROLLSHUTTER, 0.0);
      r.enabled = ObjShotInt(doc, c, SHOT_ROLLENA, 0) == 0;
      r.state = (GetObjCalcFlags(doc, c) & OCL_ROLLSHUTTER) != 0;
    }
  }
}

// Keys the at-keys parameters with the value they already have at that frame. With all it goes
// from the given frame to the shot's end, or to its start when the playback rate is negative, and
// keys them at frames that already hold a key. With keys at 10 and 25, frame 10 and end 40, frames
// 10 and 25 are keyed.
void AddKeysOnAtKeysParms(SceneDoc& doc, int32_t c, int32_t frame, bool all) {
  const int32_t model = Model(doc, c), n = ObjLensParmCount(model);
  auto keyAt = [&](int32_t f) {
    for (int32_t i = 0; i < n; ++i)
      if (GetObjAdvParmMode(doc, i, c) == ADVPARM_ANIMATE_KEYS) KeyObjAdvParm(doc, i, c, f, GetObjAdvParm(doc, i, c, f));
  };
  if (!all) {
    keyAt(frame);
    return;
  }
  const int32_t dir = MenuStateOf(doc).pbrate.load() < 0 ? -1 : 1;
  const int32_t limit = dir < 0 ? ObjShotInt(doc, c, SHOT_START, 0) : ObjShotInt(doc, c, SHOT_END, 0);
  for (int32_t f = frame; dir > 0 ? f <= limit : f >= limit; f += dir)
    if (ObjAdvParmsKeyedAt(doc, c, f)) keyAt(f);
}

// Steps away from the current frame to the next one with a key, or stops at the shot's end or
// start when none comes first. With keys at 10 and 25 and end 40, going forward from 10 gives 25,
// and from there 40. At the bound itself it returns the current frame, which the caller takes as
// nothing to do.
int32_t LensKeyJump(SceneDoc& doc, int32_t c, int32_t dir) {
  const int32_t bound = dir < 0 ? ObjShotInt(doc, c, SHOT_START, 0) : ObjShotInt(doc, c, SHOT_END, 0);
  int32_t f = doc.currentFrame;
  if (f == bound) return f;
  f += dir;
  while ((dir < 0 ? f > bound : f < bound) && !ObjAdvParmsKeyedAt(doc, c, f)) f += dir;
  return f;
}

namespace {

// A solve-mode button of the row list: the row's mode steps on (back with
// code 1) as one step.
void CycleRowMode(SceneDoc& doc, int32_t dialog, int32_t id, int32_t code, int32_t c, int32_t model, int32_t n) {
  const int32_t page = SolverDialogPages(dialog) > 1 ? SolverDialogPage(dialog) : 0;
  const SolverRow row = SolverDialogRow(dialog, page, id - IDC_SC_MODE0);
  // Adding states before taking 1 away keeps the remainder from going negative: back from 0 of 4
  // is (0 + 4 - 1) % 4 = 3. With two states both directions do the same.
  auto cycle = [&](int32_t now, int32_t states) { return code == 1 ? (now + states - 1) % states : (now + 1) % states; };
  if (row.kind == SCROW_PARM && row.parm < n) {
    RunUndoStep(doc, "Set lens param solve mode", [&] {
      // A mode no mode is (a damaged file's) steps on from manual.
      const int32_t now = GetObjAdvParmMode(doc, row.parm, c);
      const int32_t from = ObjectEdit::ParmModeRefusal(row.parm, now) ? ADVPARM_MANUAL : now;
      ObjectEdit(doc, c).SetParmMode(row.parm, cycle(from, SolverRowStates(model, row)));
    });
  } else if (row.kind == SCROW_ANADIST) {
    RunUndoStep(doc, "Set anamorph distance mode",
                [&] { SetObjAnaDistMode(doc, c, cycle(ObjAttrInt(doc, c, OBJ_ANADISTMODE, 0), 4)); });
  } else if (row.kind == SCROW_ROLL) {
    // With two states a flip serves for forward and back alike, so code isn't looked at.
    RunUndoStep(doc, "Rolling shutter mode",
                [&] { SetObjCalcFlags(doc, c, GetObjCalcFlags(doc, c) ^ OCL_ROLLSHUTTER); });
  }
}

}  // namespace

int32_t SolverControlCommand(SceneDoc& doc, int32_t dialog, int32_t id, int32_t code, int32_t keys,
                             int32_t selection, bool* relayout) {
  if (relayout) *relayout = false;
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c)) return LPA_NONE;
  const int32_t model = Model(doc, c), n = ObjLensParmCount(model), frame = doc.currentFrame;
  const bool control = (keys & LENSKEY_CTRL) != 0, shift = (keys & LENSKEY_SHIFT) != 0;
  if (id >= IDC_SC_MODE0 && id < IDC_SC_MODE0 + 9) {
    // A click from a dialog that no longer fits the camera's model is dropped, since its row would
    // name another model's parameter.
    if (!SolverDialogHasModel(dialog, model)) return LPA_NONE;
    CycleRowMode(doc, dialog, id, code, c, model, n);
    Redraw(doc);
    return LPA_NONE;
  }
  switch (id) {
    case IDC_ADV_RESET:
      // Ctrl and Shift together reset everything, either one alone deletes keys with that key's
      // modifier, and neither resets values. The pair must be tested first, or the single-key
      // branch would catch it.
      if (control && shift) {
        RunUndoStep(doc, "Reset lens distortion calculations", [&] {
          ClearObjLensParms(doc, c, OCL_ALL);
          ResetObjAdvParms(doc, c, 1);
        });
      } else if (control || shift) {
        RunUndoStep(doc, "Delete advanced lens keys", [&] {
          for (int32_t i = 0; i < n; ++i) UnkeyObjAdvParm(doc, i, c, frame, control ? 8 : 4);
        });
      } else {
        RunUndoStep(doc, "Reset advanced lens key values", [&] { ResetObjAdvParms(doc, c, OBJ_RESET_COMPUTED); });
      }
      break;
    case IDC_ADV_README:
      UiMessageBox(kLensReadmeCaption, LensReadmeText(control).c_str(), UIB_OK);
      return LPA_NONE;
    case IDC_LNS_MODEL:
      if (code == 1 && ChangeCameraLensModel(doc, c, LensModelAtListPos(selection))) {
        gHooks->SwapAdvLensDialog(doc, true);
        return LPA_SWAP_ADV;
      }
      return LPA_NONE;
    case IDC_SC_PAGE0:
    case IDC_SC_PAGE1:
    case IDC_SC_PAGE2: {
      const int32_t p = id - IDC_SC_PAGE0;
      if (p >= SolverDialogPages(dialog)) return LPA_NONE;
      SolverDialogPage(dialog) = p;
      // Changing the page touches no scene data, so there is neither an undo step nor a redraw;
      // the dialog lays its rows out again from this answer.
      if (relayout) *relayout = true;
      return LPA_NONE;
    }
    case IDC_SC_SETMOST: {
      // Row 0 is the list's prompt and is ignored; rows 1 to 4 are modes 0 to 3.
      if (code != 1 || selection <= 0 || selection > 4) return LPA_NONE;
      const int32_t mode = selection - 1;
      RunUndoStep(doc, "Set multiple solve modes", [&] {
        for (int32_t i = 0; i < n; ++i)
          ObjectEdit(doc, c).SetParmMode(i, LensParmNoAnimation(model, i) && mode >= 2 ? ADVPARM_CALCULATE : mode);
      });
      break;
    }
    case IDC_SC_ADDKEYS:
      RunUndoStep(doc, "Add keys on at-keys parameters", [&] { AddKeysOnAtKeysParms(doc, c, frame, control); });
      break;
    case IDC_SC_PREVKEY:
    case IDC_SC_NEXTKEY: {
      const int32_t f = LensKeyJump(doc, c, id == IDC_SC_PREVKEY ? -1 : 1);
      if (f == frame) return LPA_NONE;
      SetCurrentFrame(doc, f);
      break;
    }
    default: return LPA_NONE;
  }
  Redraw(doc);
  return LPA_NONE;
}

// Unlike in LensPanelSpinner, the kinds of notification exclude each other here: a key click is
// handled alone, a cancel comes ahead of an end, and begin, change and end may share a call.
bool SolverControlSpinner(SceneDoc& doc, int32_t dialog, int32_t id, int32_t flags, double value, int32_t keys) {
  const int32_t c = LensCamera(doc);
  if (!IsObject(doc, c) || id < IDC_SC_SPIN0 || id >= IDC_SC_SPIN0 + 9) return false;
  const int32_t model = Model(doc, c), frame = doc.currentFrame;
  const int32_t page = SolverDialogPages(dialog) > 1 ? SolverDialogPage(dialog) : 0;
  SolverRow row = SolverDialogRow(dialog, page, id - IDC_SC_SPIN0);
  // The model may have changed since the dialog was laid out. Such a row is treated as empty: the
  // notification counts as handled and the panel is redrawn, but the scene isn't touched.
  if (!SolverDialogHasModel(dialog, model) || (row.kind == SCROW_PARM && row.parm >= ObjLensParmCount(model)))
    row.kind = SCROW_NONE;
  if (row.kind == SCROW_NONE) {
    Redraw(doc);
    return true;
  }
  if (flags & SPN_KEYCLICK) {
    // The rolling shutter has no keys, so a key click on it just redraws.
    if (doc.holding == 0 && row.kind != SCROW_ROLL) {
      const int32_t modifier = ((keys & LENSKEY_CTRL) ? 8 : 0) + ((keys & LENSKEY_SHIFT) ? 4 : 0);
      if (row.kind == SCROW_ANADIST)
        RunUndoStep(doc, "Delete anamorphic distance keys", [&] { UnkeyObjAnaDist(doc, c, frame, modifier); });
      else
        RunUndoStep(doc, "Delete advanced lens keys", [&] { UnkeyObjAdvParm(doc, row.parm, c, frame, modifier); });
    }
  } else if (flags & SPN_CANCEL) {
    // The group is abandoned only if this spinner opened it; an open group of another change is
    // left alone.
    if (doc.holding == 1 && gDrag == id) doc.AbandonUndo();
    gDrag = 0;
  } else {
    if (flags & SPN_BEGIN) {
      if (doc.holding != 0) {
        LogError("Solver controls: a spinner drag began while another change was open; it was ignored.");
        return false;
      }
      gDrag = id;
      doc.BeginUndo();
      doc.MarkSubUndo();
    }
    if ((flags & (SPN_CHANGE | SPN_END)) && (doc.holding != 1 || gDrag != id)) return false;
    if (flags & SPN_CHANGE) {
      doc.RollbackSubUndo();
      if (row.kind == SCROW_PARM)
        KeyObjAdvParm(doc, row.parm, c, frame, value);
      else if (row.kind == SCROW_ANADIST)
        KeyObjAnaDist(doc, c, frame, value);
      else
        ObjectEdit(doc, c).SetRollShutter(value);
    }
    if (flags & SPN_END) {
      std::string name = row.kind == SCROW_ANADIST ? "Set anamorphic distance"
                         : row.kind == SCROW_ROLL  ? "Set rolling shutter"
                                                   : std::string("Set lens ") + LensParmName(model, row.parm) + " (solver)";
      doc.AcceptUndo(name.c_str());
      gDrag = 0;
    }
  }
  Redraw(doc);
  return true;
}

// ---------------------------------------------------------------- lens-type change undo

void ChangeAdvLensTypeUndo::Undo() {
  if (after == 0 && doc) gHooks->SwapAdvLensDialog(*doc, false);
}

void ChangeAdvLensTypeUndo::Redo() {
  if (after == 1 && doc) gHooks->SwapAdvLensDialog(*doc, false);
}

void PutChangeAdvLensTypeUndo(SceneDoc& doc, int32_t after) { doc.PutUndo(new ChangeAdvLensTypeUndo(&doc, after)); }

bool ChangeCameraLensModel(SceneDoc& doc, int32_t c, int32_t model) {
  if (model < LENS_TYPE_MIN || model > LENS_TYPE_MAX) model = 1;
  // Compares with the raw stored type and not with Model(), so a camera holding an invalid type,
  // which is shown as model 1, can still be set to 1. False means nothing changed, and callers
  // then leave the dialog as it is.
  if (!IsObject(doc, c) || GetObjAdvLensType(doc, c) == model) return false;
  RunUndoStep(doc, "Change adv lens type", [&] {
    // The order is what makes the records work: one before the type is set and one after it. With
    // either on the wrong side, undo or redo would swap the dialog while the other type is still
    // in place.
    PutChangeAdvLensTypeUndo(doc, 0);
    SetObjAdvLensType(doc, c, model);
    PutChangeAdvLensTypeUndo(doc, 1);
  });
  Redraw(doc);
  return true;
}

double LensPanelParmDefault(int32_t model, int32_t i) { return LensParmDefault(model, i); }
const char* LensPanelParmName(int32_t model, int32_t i) { return LensParmName(model, i); }

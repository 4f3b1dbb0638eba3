// The Lens, advanced-lens and Color pages' commands: the solver's field of
// view and distortion taken over, the lens model, lens presets and files, the
// distortion direction, the .cube writer and the Kurves button's right-click;
// the lens-model rows, the advanced pages' parameter slots and their spinners.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "lens/calimap.h"
#include "lens/lensfile.h"
#include "lens/lensparms.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/lensfileset.h"
#include "scene/objects.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/objattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/colorcube.h"
#include "shots/prepckl.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/gyro.h"
#include "viewmodel/prep/preplens.h"
#include "viewmodel/prep/prepui.h"

namespace {

// Supplies the texts, tables and figures the lens pages show for a shot and carries out their
// commands. OnLensControl picks a handler by control id; a handler that edits the shot does so
// inside one undo group, and most end in LensControlDone, which redraws the panel and the views.
// The advanced parameters take a separate path: OnAdvLensSpinner edits them and
// RefreshAdvLensSlots displays them. Both turn a slot into a parameter through PrepAdvLensSlots
// from the lens model and ana6_page, so the two have to keep using the same mapping. Preset rows
// are counted from 1 against the lens cache, with row 0 meaning none.
struct ModelRow {
  const char* text;
  int32_t model;
};
// The position in this table is the row number in the list, while the number beside the text is
// what the shot stores. The two differ: row 1 is model 4 and row 2 is model 2. Reordering rows is
// harmless to stored shots, but changing a number is not.
const ModelRow kModelRows[] = {
    {"Classic", 1},
    {"Radial+Squash", 4},
    {"Radial 4th-order", 2},
    {"Std. Radial 4th-order", 6},
    {"Anamorphic 6th-order", 3},
    {"Anamorphic, Merged 6th-order", 5},
    {"Std. Anamorphic 6th-order", 7},
    {"Std. Anamorphic, Merged 6th-order", 8},
    {"Fisheye, Stereographic", 9},
    {"Fisheye, Equidistant", 10},
    {"Fisheye, Equisolid", 11},
    {"Fisheye, Orthographic", 12},
};
constexpr int32_t kModelRowCount = static_cast<int32_t>(sizeof kModelRows / sizeof kModelRows[0]);

constexpr const char* kLensFilter =
    "All Lens Presets|*.lni;*.dpx;*.exr;*.png;*.sgi;*.tif;*.tiff|Lens Preset|*.lni|DPX Image|*.dpx|"
    "OpenEXR Image|*.exr|PNG Image|*.png|SGI Image|*.sgi|TIFF Image|*.tif;*.tiff";

int32_t LensType(const SceneDoc& doc, int32_t shot) { return RowRead(doc, A_SHOT, shot).Int(SHOT_PRELENSTYPE, 1); }

// The preference is a "no message" switch that defaults to 1, so the questions appear only once it
// has been set to 0.
bool FlushQuestionsOn() { return PrefInt(PREF_noFlushMsg, 1) == 0; }

double ObjDouble(const SceneDoc& doc, int32_t obj, int32_t attr) { return RowRead(doc, A_OBJECT, obj).Dbl(attr, 0.0); }

}  // namespace

std::string PrepShotText(const SceneDoc& doc, int32_t shot, int32_t attr) {
  Str s = ShotRow(doc, shot).Text(attr);
  return s.Text() ? s.Text() : "";
}

int32_t PrepLensModelOfRow(int32_t row) {
  return row >= 0 && row < kModelRowCount ? kModelRows[row].model : 1;
}

int32_t PrepLensRowOfModel(int32_t model) {
  for (int32_t r = 0; r < kModelRowCount; ++r)
    if (kModelRows[r].model == model) return r;
  // A model number not in the table shows as row 0, the same row as model 1.
  return 0;
}

std::vector<std::string> PrepLensModelRows() {
  std::vector<std::string> rows;
  for (const ModelRow& r : kModelRows) rows.push_back(r.text);
  return rows;
}

PrepAdvLensPage PrepAdvLensPageOf(int32_t model) {
  switch (model) {
    case 2: case 6: return {253, "Rad4.Lens", 236};
    case 4: return {260, "Modern.Lens", 236};
    case 3: case 7: return {254, "Ana6.Lens", 236};
    case 5: case 8: return {259, "Ana6M.Lens", 236};
    // The fisheye models share dialog 253 with the radial ones and differ in the window text
    // alone.
    case 9: case 10: case 11: case 12: return {253, "Fish.Lens", 236};
    // Model 1 and unknown numbers take the struct's defaults, dialog 252 and "Classic Lens".
    default: return {};
  }
}

std::string PrepSensorText(double w) {
  char t[96];
  // A width of 36 gives "Sensor: 36.0mm/1.417in".
  std::snprintf(t, sizeof t, "Sensor: %.1fmm/%.3fin", w, w / 25.4);
  return t;
}

std::string PrepShotSensorText(SceneDoc& doc, int32_t shot) {
  return PrepSensorText(ShotPaddedPlateWidth(DocShotCacheTable(doc), shot));
}

int32_t PrepShotLensModel(const SceneDoc& doc, int32_t shot) { return LensType(doc, shot); }

bool PrepShotApplyDistortion(const SceneDoc& doc, int32_t shot) {
  return RowRead(doc, A_SHOT, shot).Int(SHOT_PREAPPLY, 0) != 0;
}

std::string PrepAdvLensParmName(int32_t model, int32_t param) {
  const char* n = LensParmName(model, param);
  // The name can be null, and a std::string must not be built from a null pointer.
  return n ? n : "";
}

std::string PrepNominalText(const char* format, double v) {
  // NaN and infinity are treated like 0, so a damaged or absent figure shows as blank. The format
  // passed in must hold exactly one floating-point conversion, since v is the only argument.
  if (v == 0 || !std::isfinite(v)) return "";
  char t[96];
  std::snprintf(t, sizeof t, format, v);
  return t;
}

int32_t PrepAdvLensGroup(int32_t model, int32_t group) {
  // Clamped rather than rejected: group 2 carried over from an Ana6 model becomes 1 here.
  if (model == 5 || model == 8) return group >= 1 ? 1 : 0;
  if (model == 3 || model == 7) return group < 0 ? 0 : group > 2 ? 2 : group;
  return 0;
}

int32_t PrepKeptAdvLensGroup(int32_t model, int32_t group) {
  const bool ana6 = model == 3 || model == 7, ana6m = model == 5 || model == 8;
  return ana6 || ana6m ? PrepAdvLensGroup(model, group) : group;
}

int32_t PrepAdvLensSlots(int32_t model, int32_t group, int32_t params[9]) {
  // A model outside 2 to 12 has no advanced parameters, so the count stays 0 and no slot is
  // filled.
  const int32_t count = model >= 2 && model <= 12 ? ShotLensParmCount(model) : 0;
  const int32_t g = PrepAdvLensGroup(model, group);
  int32_t n = 0;
  for (int32_t s = 0; s < 9; ++s) {
    // Each group covers nine consecutive parameters. With 23 parameters, group 2 starts at 18,
    // fills slots 0 to 4 with 18 to 22 and returns 5. Entries of params from the returned count on
    // are left unset, so callers must not read them.
    const int32_t p = s + 9 * g;
    if (p < count) params[n++] = p;
  }
  return n;
}

PrepAdvSpinSetup PrepAdvLensSpinSetup(int32_t model, int32_t p) {
  constexpr double deg = 0.017453292519943295;
  PrepAdvSpinSetup s;
  if (model >= 9 && model <= 12) {
    // The fisheye limits come from the lens library; the soft range equals the hard one and
    // decimals keeps its default of 6.
    s.lo = LensParmMin(model, p), s.dflt = LensParmDefault(model, p), s.hi = LensParmMax(model, p);
    s.softLo = s.lo, s.softHi = s.hi;
    return s;
  }
  const bool ana6 = model == 3 || model == 7, ana6m = model == 5 || model == 8;
  // The parameter numbers that need their own set-up on the anamorphic models; -1 means the model
  // has none.
  const int32_t angle = ana6 ? 22 : ana6m ? 13 : -1;
  const int32_t sq0 = ana6 ? 20 : ana6m ? 11 : -1;
  // The values are in the order kind, lo, dflt, hi, softLo, softHi, decimals. Angles are held in
  // radians, so the limit of 15 degrees is about 0.2618.
  if (p == angle) return {4, -15 * deg, 0, 15 * deg, -2 * deg, 2 * deg, 3};
  // The sq0 >= 0 test matters: with sq0 at -1, sq0 + 1 is 0, and parameter 0 of every other model
  // would be taken for one of this pair.
  if (p == sq0 || (sq0 >= 0 && p == sq0 + 1)) return {0, 0.1, 1, 10, 0.8, 1.2, 3};
  if (model == 4 && p == 3) return {0, -10, 1, 10, -10, 10, 4};
  if (model == 4 && p == 4) return {0, 0.2, 1, 5, 0.8, 1.2, 4};
  return s;
}

double PrepFocalLength(SceneDoc& doc, int32_t shot, int32_t frame) {
  const double w = ShotPaddedPlateWidth(DocShotCacheTable(doc), shot);
  const int32_t m = LensType(doc, shot);
  if (m >= 9 && m <= 12) {
    // On the fisheye models parameter 4 stands in for the field of view. With a 36 mm plate and a
    // value of 0.5, model 9 gives 9 / 0.5 = 18 and model 10 gives 18 / 0.5 = 36. A value of 0
    // yields 0 instead of a division by zero.
    const double p4 = GetShotAdvParm(doc, 4, shot, frame);
    const double d = (m == 9 || m == 11) ? w / 4 : w / 2;
    return p4 != 0 ? d / p4 : 0;
  }
  const double f = GetShotGyroFixFov(doc, shot, frame);
  // The field of view is in radians across the plate width: 36 mm at 90 degrees gives 18 / tan(45
  // degrees) = 18 mm.
  return (w / 2) / std::tan(f / 2);
}

std::string PrepCubeDefaultName(const std::string& shotName) {
  if (shotName.empty()) return "colormap";
  std::string s = shotName;
  // The drive is cut separately because a name such as "C:plate.mov" has no slash for the next
  // step to find.
  if (s.size() >= 2 && s[1] == ':') s = s.substr(2);
  const size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = s.substr(dot + 1);
    bool digits = true;
    for (char c : ext) digits = digits && c >= '0' && c <= '9';
    // An all-digit ending is a frame number and stays: "plate.0101" is kept whole, "plate.mov"
    // becomes "plate". An empty ending passes the digit loop, so it is tested on its own to turn
    // "plate." into "plate".
    if (!digits || ext.empty()) s = s.substr(0, dot);
  }
  // Names such as ".mov", or a path ending in a slash, have nothing left by now.
  return s.empty() ? "colormap" : s;
}

// The lens-type undo entries bracket the change, one put in with 0 before the edit and one with 1
// after it, so their order around SetShotPreLensType must be kept. Expects doc to be set;
// OnLensControl has tested it.
void PrepUI::ChangeLensModel(int32_t m) {
  doc->BeginUndo();
  doc->PutUndo(new ChangePUIAdvLensTypeUndo(PrepLensTypeUndo(doc, 0)));
  doc->PutUndo(new UndoValidateShot(doc, shot, 0, 0));
  SetShotPreLensType(*doc, shot, m);
  ValidateShot(1);
  doc->PutUndo(new ChangePUIAdvLensTypeUndo(PrepLensTypeUndo(doc, 1)));
  doc->AcceptUndo("Change lens type");
  // Going from Ana6 group 2 to an Ana6M model brings the group to 1, whereas a radial or fisheye
  // model leaves it at 2, ready for a return to Ana6. This has to precede ShowPage, which brings
  // up the page for the new model.
  ana6_page = PrepKeptAdvLensGroup(m, ana6_page);
  ShowPage(6);
}

// Returns the path written, or an empty string when the dialog was cancelled or the write failed;
// the caller refreshes only on a path.
std::string PrepUI::WriteColorCube() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(UserFolder ? UserFolder : ".") / "scripts" / "LensPresets";
  // The error code form does not throw, so a folder that can't be created still lets the user
  // choose another place in the dialog.
  std::filesystem::create_directories(folder, ec);
  std::string start = folder.string();
  if (!start.empty() && start.back() != '/' && start.back() != '\\') start += '\\';
  start += PrepCubeDefaultName(PrepShotText(*doc, shot, SHOT_NAME)) + ".cube";
  Str path;
  path.Assign(start.c_str());
  if (!docHooks.AskFileName(*doc, true, path, "Iridas Cube|*.cube", "Write .cube ColorMap File",
                                     PrefFolderText(PREF_FOLDER_IMAGE).c_str()) ||
      path.Len() == 0)
    return "";
  std::string why;
  // Samples per side of the cube; a preference of 4 is raised to 8 and one of 1000 lowered to 256.
  const int32_t sides = std::clamp(PrefInt(PREF_colorMapSides, 64), 8, 256);
  if (!WriteShotColorSettingsCube(*doc, shot, doc->currentFrame, sides, path.Text(), &why)) {
    Message(("Couldn't write the color map: " + why).c_str());
    return "";
  }
  DoMenuCommand(*doc, IDM_FILE_LOOKSCRIPT, 0);
  return path.Text();
}

void PrepUI::DisableKurves() {
  doc->BeginUndo();
  const int32_t bits = ShotRow(*doc, shot).Int(SHOT_CURVEENA, 0);
  // Clears the five low enable bits and leaves the rest: 0x3F becomes 0x20.
  ShotEdit(*doc, shot).SetCurveEnables(bits & ~0x1F);
  doc->AcceptUndo("Disable Kurves");
  if (kurvesWnd) CloseKurves();
  RefreshPrepsetList();
  RefreshViews(0);
  BroadcastMain();
}

// True means the control belongs here, even if nothing changed. False lets OnPageControl go on to
// its own table.
bool PrepUI::OnLensControl(int32_t control, int32_t code) {
  if (!doc) return false;
  switch (control) {
    case 1549:
      doc->BeginUndo();
      ImportShotStabFov(*doc, shot);
      // Solved after the import and in the same undo group, so one undo takes back both the field
      // of view and the new solve.
      GyroSolve(*doc, shot);
      doc->AcceptUndo("import fov");
      return LensControlDone();
    case 1554:
      ImportLensDistortion();
      return true;
    case 2414: {
      if (code != 1) return true;
      const int32_t m = PrepLensModelOfRow(ButtonState(control));
      // Choosing the current model again adds no undo step and does not revalidate the shot.
      if (m == LensType(*doc, shot)) return true;
      ChangeLensModel(m);
      RefreshPrepsetList();
      return true;
    }
    case 1884:
      if (code == 1) ChooseLensPreset(ButtonState(control));
      return true;
    case 2261:
      OpenLensPresetFile();
      return true;
    case 1885:
      ReloadLensPreset();
      return true;
    case 1403:
      SetDistortionDirection(control);
      return true;
    case 2265:
      if (!WriteColorCube().empty()) LensControlDone();
      return true;
    default: return false;
  }
}

// Returns true so that a case of OnLensControl can end by returning it directly.
bool PrepUI::LensControlDone() {
  RefreshPrepsetList();
  RefreshViews(0);
  return true;
}

// The camera's distortion keyed into the shot's, optionally cleared from the camera.
void PrepUI::ImportLensDistortion() {
  // Asked before the undo group opens, so Cancel has nothing to abandon. Yes clears the camera's
  // values after copying them; No copies them only.
  const int32_t a = UiMessageBox("Zentrovue",
                                 "Clear the distortion from the camera's lens panel,\rto avoid double-undistortion?",
                                 UIB_YESNOCANCEL | UII_QUESTION);
  if (a == UIA_CANCEL) return;
  const int32_t cam = ShotCameraObject(*doc, shot);
  doc->BeginUndo();
  if (cam >= 0) {
    // The camera's three values are keyed at frame 0. They must be read before the clearing below,
    // or zeros would be copied.
    KeyShotPreDistort(*doc, shot, 0, ObjDouble(*doc, cam, OBJ_DISTORT));
    KeyShotPreCubic(*doc, shot, 0, ObjDouble(*doc, cam, OBJ_CUBIC));
    KeyShotPreQuartic(*doc, shot, 0, ObjDouble(*doc, cam, OBJ_QUARTIC));
  }
  // The model becomes 1 even when the shot has no camera object and nothing was keyed.
  SetShotPreLensTypeAttr(*doc, shot, 1);
  if (a == UIA_YES && cam >= 0) {
    ObjectEdit e(*doc, cam);
    e.SetDistortion(0.0), e.SetCubic(0.0), e.SetQuartic(0.0), e.SetCalcFlags(0);
  }
  GyroSolve(*doc, shot);
  doc->AcceptUndo("import distortion");
  LensControlDone();
}

// Row k of the preset list: 0 none, else the k-th cached preset.
void PrepUI::ChooseLensPreset(int32_t k) {
  LensCaliCache& lenses = TheLensCaliCache();
  // k equal to Count() is valid, because row k is cache entry k - 1.
  if (k < 0 || k > lenses.Count()) return;
  doc->BeginUndo();
  if (k == 0) {
    ShotEdit(*doc, shot).SetPreLensName("");
    doc->AcceptUndo("Clear lens preset");
  } else {
    const std::string name = lenses.NameAt(k - 1);
    ShotEdit(*doc, shot).SetPreLensName(name.c_str());
    // The message about a refusal waits until the group is accepted, so the chosen name stays on
    // the shot and can still be undone.
    const std::string refused = ApplyLensPresetToShot(*doc, shot, name);
    doc->AcceptUndo("Set lens preset");
    if (!refused.empty()) Message(refused.c_str());
  }
  LensControlDone();
}

void PrepUI::OpenLensPresetFile() {
  Str path;
  path.Assign(PrepShotText(*doc, shot, SHOT_PRELENSNAME).c_str());
  if (!docHooks.AskFileName(*doc, false, path, kLensFilter, "Open Lens Preset File or Image Map",
                                     PrefFolderText(PREF_FOLDER_IMAGE).c_str()) ||
      path.Len() == 0)
    return;
  // Opened before any edit, so a file that won't load leaves the shot and the undo list untouched.
  // The reference obtained here is given back by the Release at the end.
  CaliMap* cali = TheLensCaliCache().GetLensFileCali(path.Text());
  if (!cali) {
    Message("Couldn't open this as a lens preset. Image maps must be 16-bit or floating point formats.");
    return;
  }
  doc->BeginUndo();
  ShotEdit(*doc, shot).SetPreLensName(path.Text());
  const std::string refused = ApplyLensPresetToShot(*doc, shot, path.Text());
  doc->AcceptUndo("Set lens preset to file");
  if (!refused.empty()) Message(refused.c_str());
  LensControlDone();
  cali->Release();
}

void PrepUI::ReloadLensPreset() {
  LensCaliCache& lenses = TheLensCaliCache();
  // Row 0 covers both a shot without a preset and a name the cache doesn't hold; there is nothing
  // to reload then, only the panel to refresh.
  const int32_t k = PrepLensPresetRow(*doc, shot);
  if (k < 1 || k > lenses.Count()) {
    LensControlDone();
    return;
  }
  if (FlushQuestionsOn() && !Confirm("This will eventually flush all frames using this lens setting, proceed?"))
    return;
  const std::string name = lenses.NameAt(k - 1);
  // The reload lies outside the undo group: undoing restores the shot's settings, not the previous
  // contents of the cache.
  lenses.ReloadLensCaliAt(k - 1);
  doc->BeginUndo();
  const std::string refused = ApplyLensPresetToShot(*doc, shot, name);
  doc->AcceptUndo("Reload lens preset");
  if (!refused.empty()) Message(refused.c_str());
  LensControlDone();
}

// The check box control: undistort (on) or distort the images.
void PrepUI::SetDistortionDirection(int32_t control) {
  if (FlushQuestionsOn() && !Confirm("Changing the distortion direction will flush the cache immediately, proceed?")) {
    // Declining leaves the check box on screen already flipped, and the refresh sets it back to
    // the stored state.
    RefreshPrepsetList();
    return;
  }
  doc->BeginUndo();
  doc->PutUndo(new UndoValidateShot(doc, shot, 0, 0));
  ShotEdit(*doc, shot).SetPreApply(ButtonState(control));
  // The aspects are worked out from the new direction, so this follows SetPreApply and comes
  // before the shot is validated.
  UpdateShotAspects(DocShotCacheTable(*doc), shot, 0);
  ValidateShot(1);
  doc->AcceptUndo("Apply distortion");
  LensControlDone();
}

int32_t PrepLensPresetRow(SceneDoc& doc, int32_t shot) {
  const std::string chosen = PrepShotText(doc, shot, SHOT_PRELENSNAME);
  if (chosen.empty()) return 0;
  const std::vector<std::string> names = TheLensCaliCache().Names();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == chosen) return static_cast<int32_t>(i) + 1;
  return 0;
}

// The order must stay that of Names(), since the row number is used as a cache index. Only file
// names are shown, so presets from different folders can look alike, yet PrepLensPresetRow
// compares whole names and tells them apart.
std::vector<std::string> PrepLensPresetRows() {
  std::vector<std::string> rows = {"- lens not set -"};
  for (const std::string& n : TheLensCaliCache().Names()) {
    const size_t slash = n.find_last_of("/\\");
    rows.push_back(slash == std::string::npos ? n : n.substr(slash + 1));
  }
  return rows;
}

void PrepLensPresetNominals(SceneDoc& doc, int32_t shot, double& focal, double& plate) {
  // Zeroed first, so both stay 0 when no preset is chosen or its file can't be loaded.
  focal = plate = 0;
  const int32_t k = PrepLensPresetRow(doc, shot);
  if (k < 1) return;
  LensCaliCache& lenses = TheLensCaliCache();
  if (CaliMap* m = lenses.GetLensFileCali(lenses.NameAt(k - 1))) {
    focal = m->focalLength, plate = m->backPlateWidth;
    m->Release();
  }
}

// The flags are bits: 1 starts a drag, 2 brings a value, 4 ends it; 8 alone cancels and 16 alone
// deletes keys. A call with 7 is a whole edit at once. False passes the control on to the ordinary
// keyed spinners.
bool PrepUI::OnAdvLensSpinner(int32_t control, int32_t flags, int32_t keys) {
  if (!doc || page != 6 || control < 2447 || control > 2455) return false;
  const int32_t m = LensType(*doc, shot);
  if (m < 2 || m > 12) return false;
  int32_t params[9];
  const int32_t n = PrepAdvLensSlots(m, ana6_page, params);
  const int32_t slot = control - 2447;
  // A slot past the model's parameters is swallowed here, so that it doesn't reach the keyed
  // spinners.
  if (slot >= n) return true;
  const int32_t p = params[slot];
  const char* pname = LensParmName(m, p);
  const std::string name = std::string("Set lens ") + (pname ? pname : "");
  if (flags == 16) {
    if (doc->holding) return true;
    doc->BeginUndo();
    UnkeyShotAdvParm(*doc, p, shot, CurrentFrame(false),
                     (keys & SCRUB_MK_CONTROL) ? 8 : (keys & SCRUB_MK_SHIFT) ? 4 : 0);
    doc->AcceptUndo("Delete advanced lens keys");
  } else if (flags == 8) {
    // A cancel can arrive when no drag was started, and only a group opened here may be abandoned.
    if (spinGroupOpen) {
      spinGroupOpen = 0;
      doc->AbandonUndo();
    }
    RefreshPrepsetList();
  } else {
    if (flags & 1) {
      if (doc->holding) return true;
      doc->BeginUndo();
      spinGroupOpen = 1;
      // Marks the point each new value rolls back to.
      doc->MarkSubUndo();
    }
    // A drag refused at its start still sends moves and an end; without this test they would edit
    // or close a group that isn't theirs.
    if (!spinGroupOpen) return true;
    if (flags & 2) {
      double v = SpinnerValue(control);
      if (TakeSpinnerValue(control, v)) {
        // Undoes the previous value of the same drag before keying the next, so dragging through
        // 1, 2 and 3 leaves just the key for 3 in the undo step.
        doc->RollbackSubUndo();
        KeyShotAdvParm(*doc, p, shot, KeyFrame(false), v);
      }
    }
    if (flags & 4) {
      spinGroupOpen = 0;
      doc->AcceptUndo(name.c_str());
      RefreshPrepsetList();
    }
  }
  RefreshViews(flags & 2);
  return true;
}

// With setup the slots' ranges are written too; without it only values and key markers change.
void PrepUI::RefreshAdvLensSlots(bool setup) {
  const int32_t m = LensType(*doc, shot);
  if (page != 6 || m < 2 || m > 12) return;
  ana6_page = PrepKeptAdvLensGroup(m, ana6_page);
  int32_t params[9];
  const int32_t n = PrepAdvLensSlots(m, ana6_page, params);
  const int32_t f = CurrentFrame(false);
  for (int32_t s = 0; s < n; ++s) {
    const int32_t c = 2447 + s;
    if (setup) {
      const PrepAdvSpinSetup u = PrepAdvLensSpinSetup(m, params[s]);
      spinRanges[c] = {u.lo, u.hi, 0};
    }
    ShowSpinner(c, GetShotAdvParm(*doc, params[s], shot, f));
    keyMarks[c] = FindShotAdvParmKey(*doc, params[s], shot, f) >= 0;
  }
  // Drops what a longer group left behind: going from nine slots to five removes controls 2452 to
  // 2455.
  for (int32_t s = n; s < 9; ++s) spinRanges.erase(2447 + s), keyMarks.erase(2447 + s);
}

/*
 * Edits and reports the chroma-key settings of the active shot. Values that belong to the scene
 * are written to the shot's row inside an undo step, while the overlay opacity, the mask display
 * and the eyedropper mode live in UiState and change without undo. Each row of the spinner table
 * ties a control id to its attribute, range and undo label, so spinner edits and the refresh both
 * work from it. The eyedropper flag set by a panel button is what makes a later camera-view click
 * count as a key pick.
 */
#include "viewmodel/panels/grnscrnpanel.h"

#include "features/blipparm.h"
#include "features/grnscrn.h"
#include "foundation/config.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camcmds.h"

// Row order matters: ScreenKeyingRefresh pairs rows 0 to 5 with its own array of defaults, and
// kScreenKeyTips picks tooltips by index. The opacity row comes last because its attr of -1 names
// no shot attribute to read.
const ScreenKeySpinner kScreenKeySpinners[7] = {
    {IDC_GS_LUMA, SHOT_SCNLUMA, "Brightness", 0, 1, 0.002, false, "Greenscreen luma",
     "Minimum brightness (0-1) of key pixels"},
    {IDC_GS_CHROMA, SHOT_SCNCHROMA, "Chrominance", 0, 1, 0.002, false, "Greenscreen chroma",
     "Minimum color saturation (0-1) of key pixels"},
    {IDC_GS_HUE, SHOT_SCNHUE, "Hue", -180, 180, 0.5, false, "Greenscreen hue",
     "Center hue angle (-180..+180) of key pixels"},
    {IDC_GS_HUETOL, SHOT_SCNHUETOL, "Hue Tolerance", 0, 90, 0.05, false, "Greenscreen hue toleranc",
     "Tolerance +/- degrees from center of key pixels"},
    {IDC_GS_RADIUS, SHOT_SCNRAD, "Radius", 0, 200, 1, false, "Greenscreen radius",
     "Radius around potential trackers to test for key color, hpix"},
    {IDC_GS_COVERAGE, SHOT_SCNCOV, "Coverage", 0, 100, 0.2, false, "Greenscreen coverage",
     "Required percentage (0-100%) of pixels within the radius that must not be keyed for a tracker to be OK."},
    {IDC_GS_ALPHA, -1, "Overlay alpha %", 0, 1, 0.002, true, nullptr,
     "The alpha value for the checkerboard overlay in the camera view, as a percentage 0 to 100."},
};

// The spinner entries take their text from kScreenKeySpinners, so that table has to stay defined
// above this one.
const ScreenKeyTip kScreenKeyTips[] = {
    {IDC_GS_ENABLE, "Enable chroma key testing during auto-tracking"},
    {IDC_GS_SWATCH,
     "An 'average' key color that will match the luma and chroma specifications. You can set it directly, but as "
     "minimum luma and chroma values are computed, the keyer won't look for this value exactly."},
    {IDC_GS_AUTO, "Re-compute the average key color automatically"},
    {IDC_GS_RESET, "Reset the entire panel to default settings"},
    {IDC_GS_LUMA, kScreenKeySpinners[0].tooltip},
    {IDC_GS_CHROMA, kScreenKeySpinners[1].tooltip},
    {IDC_GS_HUE, kScreenKeySpinners[2].tooltip},
    {IDC_GS_HUETOL, kScreenKeySpinners[3].tooltip},
    {IDC_GS_RADIUS, kScreenKeySpinners[4].tooltip},
    {IDC_GS_COVERAGE, kScreenKeySpinners[5].tooltip},
    {IDC_GS_ALPHA, kScreenKeySpinners[6].tooltip},
    {IDC_GS_MASK, "Show *only* a binary mask for the keying in the camera view."},
    {IDC_GS_EYEDROPPER,
     "Eyedropper mode. When on, click in the camera view to set the key color settings. The nominal color displayed "
     "for those settings will not be the same as the average color in the image!"},
    {0, nullptr},
};

const ScreenKeySpinner* FindScreenKeySpinner(int32_t id) {
  for (const ScreenKeySpinner& s : kScreenKeySpinners)
    if (s.id == id) return &s;
  return nullptr;
}

namespace {

// Guards the row reads and writes below, since a negative or too large index names no shot.
bool ShotValid(const SceneDoc& doc, int32_t shot) { return shot >= 0 && shot < TableRows(doc, A_SHOT); }

}  // namespace

bool SetupShotForKeying(SceneDoc& doc) {
  const int32_t shot = doc.activeShot;
  // The range test comes first so that the row is read only for a real shot. A shot with keying
  // already on is left alone, which keeps its tuned thresholds.
  if (!ShotValid(doc, shot) || ShotRow(doc, shot).Int(SHOT_SCNENA, 0) != 0) return false;
  ScreenKey key;
  key.Setup(doc, shot, 256);
  doc.BeginUndo();
  ShotEdit(doc, shot).SetGreenScreen(true);
  const int32_t o = doc.activeObject;
  constexpr int32_t kGreenConfig = static_cast<int32_t>(ConfigTag("ccf2"));
  if (o >= 0 && o < TableRows(doc, A_OBJECT)) {
    // Linking defaults are applied only together with a change of configuration, so an object
    // already on it keeps its own link settings.
    const bool same = ObjectRow(doc, o).CocoConfig() == kGreenConfig;
    if (!same) {
      ObjectEdit(doc, o).SetCocoConfig(kGreenConfig);
      CurrentObjectHooks().ApplyBlipLinkDefaults(doc, o);
    }
  }
  // Called before AcceptUndo so that what it writes belongs to the same step as the enable flag.
  key.AutoSetHue(doc.currentFrame);
  doc.AcceptUndo("Setup for green-screen");
  return true;
}

// True means the id belongs to the panel, even when nothing changed, for instance because there is
// no valid shot.
bool ScreenKeyingCommand(SceneDoc& doc, int32_t id, int32_t code, uint32_t colour) {
  const int32_t shot = doc.activeShot;
  switch (id) {
    case IDC_GS_ENABLE:
      if (!ShotValid(doc, shot)) return true;
      doc.BeginUndo();
      ShotEdit(doc, shot).SetGreenScreen(ShotRow(doc, shot).Int(SHOT_SCNENA, 0) == 0);
      doc.AcceptUndo("Green-screen enable");
      return true;
    case IDC_GS_SWATCH:
      // Notifications with a nonzero code are claimed but change nothing.
      if (code != 0 || !ShotValid(doc, shot)) return true;
      doc.BeginUndo();
      SetKeyFromColor(doc, shot, colour);
      doc.AcceptUndo("Set color from swatch");
      return true;
    case IDC_GS_AUTO: {
      if (!ShotValid(doc, shot)) return true;
      ScreenKey key;
      key.Setup(doc, shot, 256);
      doc.BeginUndo();
      key.AutoSetHue(doc.currentFrame);
      doc.AcceptUndo("Autoset hue");
      return true;
    }
    case IDC_GS_RESET:
      if (ShotValid(doc, shot)) {
        doc.BeginUndo();
        CurrentShotHooks().ResetShotGreenScreen(doc, shot);
        doc.AcceptUndo("Set greenscreen to defaults");
      }
      // These three lie outside both the shot test and the undo step: they are reset even without
      // a shot, and undoing the reset does not bring them back.
      UiState(doc).gscreen_alpha = PrefDouble(PREF_gscreenOverlayAlpha);
      UiState(doc).showGreenScreenMatte = 0;
      UiState(doc).pickMatteColor = 0;
      return true;
    case IDC_GS_MASK:
      UiState(doc).showGreenScreenMatte = 1 - UiState(doc).showGreenScreenMatte;
      return true;
    case IDC_GS_EYEDROPPER:
      UiState(doc).pickMatteColor = 1 - UiState(doc).pickMatteColor;
      return true;
    default:
      return false;
  }
}

bool ScreenKeyingSpinner(SceneDoc& doc, ScreenKeyDrag& drag, int32_t id, int32_t flags, double value) {
  const ScreenKeySpinner* sp = FindScreenKeySpinner(id);
  if (!sp) return false;
  if (sp->attr < 0) {
    UiState(doc).gscreen_alpha = value;
    return true;
  }
  const int32_t shot = doc.activeShot;
  // Opens the step and marks a point inside it to which each new value of the drag rolls back.
  const auto begin = [&] {
    drag.id = id;
    doc.BeginUndo();
    doc.MarkSubUndo();
  };
  // The flags are bits and can arrive together, so they are handled in the order begin, set,
  // accept, cancel. With no step open, flags of 7 open a step, store the value and accept it in
  // one call.
  if ((flags & 1) && !doc.holding) begin();
  if ((flags & 2) && ShotValid(doc, shot)) {
    // A value that arrives without a begin opens its own step here, unless some other edit already
    // holds one.
    if (drag.id != id) {
      if (doc.holding) return true;  // another change is open
      begin();
    }
    // Takes back the drag's previous value first, so moving through 0.2, 0.3 and 0.4 leaves only
    // 0.4 in the step.
    doc.RollbackSubUndo();
    // Raw: each spinner names its slot in the panel's table.
    doc.SetDouble(value, A_SHOT, shot, sp->attr);
  }
  if (flags & 4) {
    // The id test keeps this spinner's end from accepting a step that another control opened.
    if (doc.holding && drag.id == id) doc.AcceptUndo(sp->undoLabel);
    drag.id = 0;
  }
  if (flags & 8) {
    if (doc.holding && drag.id == id) doc.AbandonUndo();
    drag.id = 0;
  }
  return true;
}

void ScreenKeyingRefresh(const SceneDoc& doc, ScreenKeyingView& out) {
  const int32_t shot = doc.activeShot;
  // In the order of the first six spinner rows. They apply per attribute, so a shot that lacks one
  // value shows the default for that one only.
  const double defaults[6] = {0.375, 0.25, -135, 10, 20, 75};
  for (int i = 0; i < 6; ++i)
    out.values[i] = ShotValid(doc, shot) ? ShotRow(doc, shot).Dbl(kScreenKeySpinners[i].attr, defaults[i]) : defaults[i];
  out.alpha = UiState(doc).gscreen_alpha;
  out.enabled = ShotValid(doc, shot) && ShotRow(doc, shot).Int(SHOT_SCNENA, 0) != 0;
  out.mask = UiState(doc).showGreenScreenMatte != 0;
  out.eyedropper = UiState(doc).pickMatteColor != 0;
  ScreenKey key;
  // Built from the values just filled in rather than from the shot, so the swatch matches the
  // spinners even without a valid shot.
  key.Setup(out.values[0], out.values[1], out.values[2], out.values[3], 256);
  out.swatchR = key.swatchR, out.swatchG = key.swatchG, out.swatchB = key.swatchB;
}

bool ScreenKeyEyedropperClick(SceneDoc& doc, int32_t shot, const Point& uv) {
  if (UiState(doc).pickMatteColor == 0) return false;
  double rgb[3];
  // True still claims the click, which sets it apart from a click made with the eyedropper off.
  if (!ShotValid(doc, shot) || !SampleFrameColour(doc, shot, doc.currentFrame, uv, rgb)) return true;
  doc.BeginUndo();
  SetKeyFromColor(doc, shot, static_cast<uint32_t>(PackMatteColour(rgb)));
  doc.AcceptUndo("Set screen matte color");
  UiState(doc).pickMatteColor = 0;
  return true;
}

void ScreenKeyingClosed(SceneDoc& doc) {
  UiState(doc).keyingPanelOpen = 0;
  UiState(doc).showGreenScreenMatte = 0;
  UiState(doc).pickMatteColor = 0;
}

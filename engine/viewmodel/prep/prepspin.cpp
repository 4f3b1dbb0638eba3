// The preprocessor's spinners: one undo group per drag, re-applied from its
// mark at every change, keys at the window's key frame, and the spinners
// that follow one another (levels and gamma, crops and the effective centre).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/gyro.h"
#include "viewmodel/prep/prepspin.h"
#include "viewmodel/prep/prepui.h"

// Read by ApplyCentre. Nonzero makes a move of either centre rewrite the padding of both axes with
// equal totals; zero moves only the axis that was changed.
int32_t MaintainCropAspect = 1;

namespace {

// Wraps KeyShotGyroFreq so that RefilterShotGyro runs after each new frequency key. The downcast
// means this accessor may only be given a SceneDb that really is a SceneDoc.
int32_t KeyGyroFreq(SceneDb& db, int32_t shot, int32_t frame, double v) {
  const int32_t k = KeyShotGyroFreq(db, shot, frame, v);
  RefilterShotGyro(static_cast<SceneDoc&>(db), shot);
  return k;
}

// kBig serves as an open upper limit. Steps that use kTenthDegree are in radians: pi / 1800 is
// about 0.001745.
constexpr double kBig = 1e30, kTwoPi = 2 * std::numbers::pi, kTenthDegree = std::numbers::pi / 1800;

// Pages: 1 Filtering, 2 Color, 4 Stabilize (its maximum is set from the shot), 5 Lens, 6 the Classic lens
// page, 7 Adjust.
const PrepSpinDef kKeyed[] = {
    {1424, 1, 0, 0, 100, 0.1, KeyShotPreBlur, GetShotPreBlur, FindShotPreBlurKey, UnkeyShotPreBlur, true,
     "Pre-blur", "Delete blur keys"},
    {1804, 1, 0, 0, 100, 0.1, KeyShotPreHiPass, GetShotPreHiPass, FindShotPreHiPassKey, UnkeyShotPreHiPass, true,
     "Pre-hi-pass", "Delete high-pass keys"},
    {2248, 1, 0, 0, 100, 0.02, KeyShotPreDenoise, GetShotPreDenoise, FindShotPreDenoiseKey, UnkeyShotPreDenoise,
     true, "Pre-denoise", "Delete denoise keys"},
    {2194, 1, 0, 0, 100, 0.1, KeyShotPreLumaBlur, GetShotPreLumaBlur, FindShotPreLumaBlurKey,
     UnkeyShotPreLumaBlur, true, "Pre-luma-blur", "Delete luma blur keys"},
    {2195, 1, 0, 0, 100, 0.1, KeyShotPreChromaBlur, GetShotPreChromaBlur, FindShotPreChromaBlurKey,
     UnkeyShotPreChromaBlur, true, "Pre-chroma-blur", "Delete chroma blur keys"},
    {1392, 2, -180, 0, 180, 0.1, KeyShotPreHue, GetShotPreHue, FindShotPreHueKey, UnkeyShotPreHue, true,
     "Set hue gain", "Delete hue keys"},
    {1390, 2, 0, 1, 10, 0.005, KeyShotPreColor, GetShotPreColor, FindShotPreColorKey, UnkeyShotPreColor, true,
     "Set color level", "Delete color keys"},
    {1027, 2, -32, 0, 32, 0.02, KeyShotPreExpose, GetShotPreExpose, nullptr, UnkeyShotPreExpose, true,
     "Set exposure adj", "Delete exposure keys"},
    {1524, 4, 0.01, 1, kBig, 0.1, KeyGyroFreq, GetShotGyroFreq, FindShotGyroFreqKey, UnkeyShotGyroFreq, false,
     "stabilize frequency", "Delete freq keys"},
    // Adjust page: keyed at the shown frame, never halved; the two motion
    // values share the motion's keys.
    {1528, 7, -kTwoPi, 0, kTwoPi, kTenthDegree, KeyShotGyroFixMotU, GetShotGyroFixMotU, FindShotGyroFixMotKey,
     UnkeyShotGyroFixMot, false, "stabilizer motion u", "Delete motion keys"},
    {1533, 7, -kTwoPi, 0, kTwoPi, kTenthDegree, KeyShotGyroFixMotV, GetShotGyroFixMotV, FindShotGyroFixMotKey,
     UnkeyShotGyroFixMot, false, "stabilizer motion v", "Delete motion keys"},
    {1537, 7, -kTwoPi, 0, kTwoPi, kTenthDegree, KeyShotGyroFixRot, GetShotGyroFixRot, FindShotGyroFixRotKey,
     UnkeyShotGyroFixRot, false, "stabilizer rotation", "Delete rotation keys"},
    {1542, 7, 0.1, 1, 10, 0.001, KeyShotGyroFixScl, GetShotGyroFixScl, FindShotGyroFixSclKey,
     UnkeyShotGyroFixScl, false, "stabilizer scale", "Delete scale keys"},
    // Lens page.
    {1551, 5, 0.017453292519943295, 0.7853981633974483, 3.0543261909900767, 0.01, KeyShotGyroFixFov,
     GetShotGyroFixFov, FindShotGyroFixFovKey, UnkeyShotGyroFixFov, false, "field of view", "Delete FOV keys"},
    {1405, 5, 0.25, 1, 4, 0.005, KeyShotPreScale, GetShotPreScale, FindShotPreScaleKey, UnkeyShotPreScale, true,
     "image scaling", "Delete scale keys"},
    // The Classic lens page.
    {1402, 6, -1, 0, 1, 0.001, KeyShotPreDistort, GetShotPreDistort, FindShotPreDistortKey, UnkeyShotPreDistort,
     true, "Predistortion", "Delete distort keys"},
    {1883, 6, -1, 0, 1, 0.0001, KeyShotPreCubic, GetShotPreCubic, FindShotPreCubicKey, UnkeyShotPreCubic, true,
     "PreCubic", "Delete cubic distort keys"},
    {2263, 6, -1, 0, 1, 0.0001, KeyShotPreQuartic, GetShotPreQuartic, FindShotPreQuarticKey, UnkeyShotPreQuartic,
     true, "PreQuartic", "Delete quartic distort keys"},
    {2309, 6, 0.2, 1, 5, 0.001, KeyShotPreVScale, GetShotPreVScale, FindShotPreVScaleKey, UnkeyShotPreVScale, true,
     "vertical scaling", "Delete vertical scale keys"},
    {2310, 6, -10, 1, 10, 0.001, KeyShotPreEccentric, GetShotPreEccentric, FindShotPreEccentricKey,
     UnkeyShotPreEccentric, true, "eccentricity", "Delete eccentricity keys"},
};

// Spinners whose change alters the frames' size or geometry.
bool IsResolutionSpinner(int32_t c) {
  // A control listed here gets a validation record on each side of its change in OnKeyedSpinner.
  // The maximum zoom, 1532, is not among them.
  switch (c) {
    case 1358: case 1360: case 1362: case 1364: case 1366: case 1368: case 1370: case 1372:
    case 1536: case 1541: case 1544:
      return true;
    default: return false;
  }
}

// These two change what the window shows, not the shot's settings, so OnKeyedSpinner opens no undo
// group for them.
constexpr int32_t kFrameSpin = 1394, kMarginSpin = 1564;

}  // namespace

const PrepSpinDef* FindPrepSpin(int32_t control) {
  for (const PrepSpinDef& k : kKeyed)
    if (k.control == control) return &k;
  return nullptr;
}

// The n entries from the returned pointer are the page's own only while the rows of one page stay
// adjacent in kKeyed; a row added elsewhere would be counted but not reached. A page without keyed
// spinners gives null and n = 0.
const PrepSpinDef* PrepPageSpins(int32_t page, int32_t& n) {
  const PrepSpinDef* first = nullptr;
  n = 0;
  for (const PrepSpinDef& k : kKeyed)
    if (k.page == page) {
      if (!first) first = &k;
      ++n;
    }
  return first;
}

double PrepUI::SpinnerValue(int32_t control) {
  auto it = spinValues.find(control);
  return it == spinValues.end() ? 0.0 : it->second;
}

// A NaN leaves the former value standing. Clamping comes before rounding, and a control without an
// entry in spinRanges is stored as it is.
void PrepUI::ShowSpinner(int32_t control, double v) {
  if (std::isnan(v)) return;
  auto r = spinRanges.find(control);
  if (r != spinRanges.end()) {
    v = std::clamp(v, r->second.lo, r->second.hi);
    if (r->second.integer) v = std::round(v);
  }
  spinValues[control] = v;
}

// On success v comes back as the spinner now holds it: with a range of 0 to 100, a typed 130
// returns as 100. Go on with this v, or the scene and the spinner would disagree.
bool PrepUI::TakeSpinnerValue(int32_t control, double& v) {
  if (std::isnan(v)) return false;
  ShowSpinner(control, v);
  v = SpinnerValue(control);
  return true;
}

bool PrepUI::Interlaced() const {
  return doc && ShotRow(*doc, shot).Interlaced();
}

// Two frames of an interlaced shot share one halved number: with halve set, 6 and 7 both give 3.
int32_t PrepUI::CurrentFrame(bool halve) const {
  const int32_t f = static_cast<int32_t>(std::lround(spinFrame));
  return halve && Interlaced() ? f / 2 : f;
}

int32_t PrepUI::KeyFrame(bool halve) const { return makekeys ? CurrentFrame(halve) : 0; }

// Puts a validation record into the undo. With onRedo 0 it only marks the state before a change;
// with 1 it follows the change and also flushes now. The range test skips a shot that has no entry
// in the cache table.
void PrepUI::ValidateShot(int32_t onRedo) {
  doc->PutUndo(new UndoValidateShot(doc, shot, onRedo, 0));
  if (!onRedo) return;
  ShotCacheTable& t = DocShotCacheTable(*doc);
  if (shot >= 0 && shot < t.Count()) FlushShotStaleFrames(t, shot, true);
  docHooks.FlushMeshCaches(*doc);
}

// The preview is redrawn on every call. The panel refresh is left out while the frame spinner is
// dragged or a value is changing, unless uptype is 2.
void PrepUI::RefreshViews(int32_t changing) {
  ++previewRedraws;
  RedrawViews();
  if (uptype != 2 && (frame_dragging || changing)) return;
  ++refreshCount;
  RefreshPanel();
}

namespace {

// Levels from High, Low and Gamma: the mid point they put the key at.
double LevelsMid(double lo, double hi, double gamma) { return lo + (hi - lo) * std::pow(0.5, gamma); }

// One axis of the crop: a, w, b are the first crop, the part used and the second crop.
void ApplyCrop(PrepUI& ui, bool vertical) {
  const int32_t ca = vertical ? 1364 : 1358, cw = vertical ? 1366 : 1360, cb = vertical ? 1368 : 1362;
  const double a = ui.SpinnerValue(ca), w = ui.SpinnerValue(cw), b = ui.SpinnerValue(cb);
  // The padding is stored as a fraction of w, so a zero, negative or NaN width stops here.
  if (!(w > 0)) return;
  double pad[4];
  GetShotPadding(*ui.doc, ui.shot, pad);
  // pad is ordered first horizontal, first vertical, second horizontal, second vertical. Reading
  // it first keeps the other axis's pair unchanged.
  pad[vertical ? 1 : 0] = a / w;
  pad[vertical ? 3 : 2] = b / w;
  SetShotPadding(*ui.doc, ui.shot, pad);
  UpdateShotAspects(DocShotCacheTable(*ui.doc), ui.shot, 0);
  // Crops of 100 and 300 around a used 1000 show (700 - 100) / 1000 * 2 - 1 = 0.2, the difference
  // of the two stored fractions.
  ui.ShowSpinner(vertical ? 1372 : 1370, ((a + w + b) * 0.5 - a) / w * 2 - 1);
}

void ApplyCentre(PrepUI& ui, bool vertical) {
  double pad[4];
  GetShotPadding(*ui.doc, ui.shot, pad);
  if (MaintainCropAspect) {
    const double x = ui.SpinnerValue(1370), y = ui.SpinnerValue(1372);
    // c is the smallest half-total that keeps all four paddings at zero or above. With x = 0.2 and
    // y = -0.1 it is 0.1, giving 0, 0.15, 0.2 and 0.05: each axis totals 0.2, so the padded frame
    // keeps the proportions of the used part.
    const double c = std::max(std::fabs(x), std::fabs(y)) * 0.5;
    pad[0] = c - 0.5 * x, pad[1] = c - 0.5 * y, pad[2] = c + 0.5 * x, pad[3] = c + 0.5 * y;
    SetShotPadding(*ui.doc, ui.shot, pad);
    const double wu = ui.SpinnerValue(1360), hu = ui.SpinnerValue(1366);
    ui.ShowSpinner(1358, pad[0] * wu);
    ui.ShowSpinner(1362, pad[2] * wu);
    ui.ShowSpinner(1364, pad[1] * hu);
    ui.ShowSpinner(1368, pad[3] * hu);
    return;
  }
  const int32_t ca = vertical ? 1364 : 1358, cw = vertical ? 1366 : 1360, cb = vertical ? 1368 : 1362;
  const double x = ui.SpinnerValue(vertical ? 1372 : 1370);
  const double a = ui.SpinnerValue(ca), w = ui.SpinnerValue(cw), b = ui.SpinnerValue(cb);
  if (!(w > 0)) return;
  // Two pairs put the centre at x: keep the first crop and set the second to A, or keep the second
  // and set the first to B. From 100 and 300 around 1000, x = 0.1 allows 100 and 200 or 200 and
  // 300.
  const double t = (x + 1) * 0.5, A = x * w + a, B = b - x * w;
  double nl, nr;
  // The crop on the side the centre moves away from is reduced first. Only if it would fall below
  // zero does the opposite one grow: from 100 and 300 around 1000, x = -0.2 gives A = -100, so the
  // pair becomes 500 and 300.
  if (((a + w + b) * 0.5 - a) / w > t) {
    if (A >= 0) nl = a, nr = A;
    else nl = B, nr = b;
  } else {
    if (B >= 0) nl = B, nr = b;
    else nl = a, nr = A;
  }
  pad[vertical ? 1 : 0] = nl / w;
  pad[vertical ? 3 : 2] = nr / w;
  SetShotPadding(*ui.doc, ui.shot, pad);
  UpdateShotAspects(DocShotCacheTable(*ui.doc), ui.shot, 0);
  ui.ShowSpinner(ca, nl);
  ui.ShowSpinner(cb, nr);
}

// Applies one change; answers the undo name (null: none), or false for a control not handled.
bool ApplySpin(PrepUI& ui, int32_t c, double v, const char*& name) {
  SceneDoc& doc = *ui.doc;
  const int32_t s = ui.shot;
  name = nullptr;
  if (const PrepSpinDef* k = FindPrepSpin(c)) {
    k->key(doc, s, ui.KeyFrame(k->halve), v);
    name = k->undo;
    return true;
  }
  const int32_t kf = ui.KeyFrame(true);
  switch (c) {
    case 1382: case 1386: case 1388: {
      const double hi = ui.SpinnerValue(1382), lo = ui.SpinnerValue(1386), g = ui.SpinnerValue(1388);
      // With Low 0 and High 1, a gamma of 1 puts the mid point at 0.5 and a gamma of 2 at 0.25.
      const double mid = LevelsMid(lo, hi, g);
      SetShotLevelsKey(doc, s, kf, lo, mid, hi);
      ui.ShowSpinner(1384, mid);
      name = "Set levels";
      return true;
    }
    case 1384: {
      const double hi = ui.SpinnerValue(1382), lo = ui.SpinnerValue(1386), m = ui.SpinnerValue(1384);
      SetShotLevelsKey(doc, s, kf, lo, m, hi);
      // The inverse of LevelsMid: a mid point a quarter of the way up gives log 0.25 / log 0.5 =
      // 2. Where the ratio is undefined or not positive, the gamma spinner keeps its value, though
      // the key is already set.
      if (hi != lo && (m - lo) / (hi - lo) > 0) ui.ShowSpinner(1388, std::log((m - lo) / (hi - lo)) / std::log(0.5));
      name = "Set levels";
      return true;
    }
    case 1374: case 1376: case 1378: case 1380:
      SetShotRoiKey(doc, s, kf, ui.SpinnerValue(1374), ui.SpinnerValue(1376), ui.SpinnerValue(1378),
                    ui.SpinnerValue(1380));
      name = "Region of interest";
      return true;
    case 1358: case 1360: case 1362: ApplyCrop(ui, false), name = "horizontal padding"; return true;
    case 1364: case 1366: case 1368: ApplyCrop(ui, true), name = "vertical padding"; return true;
    case 1370: ApplyCentre(ui, false), name = "Horizontal center"; return true;
    case 1372: ApplyCentre(ui, true), name = "Vertical center"; return true;
    case 1532: ShotEdit(doc, s).SetGyroMaxScale(v), name = "Maximum zoom"; return true;
    case 1544: SetShotGyroOutHRes(doc, s, static_cast<int32_t>(std::lround(v))), name = "stab. output width"; return true;
    case 1536: SetShotGyroOutVRes(doc, s, static_cast<int32_t>(std::lround(v))), name = "Set output height"; return true;
    case 1541:
      SetShotGyroOutAsp(doc, s, v);
      UpdateShotAspects(DocShotCacheTable(doc), s, 0);
      name = "stab. output aspect";
      return true;
    case 1553: {
      // With p = 36 and v = 18, lens types 9 and 11 key 0.5 and types 10 and 12 key 1 as parameter
      // 4; other types key a field of view of 2 * atan(1), a right angle in radians.
      const double p = ShotPaddedPlateWidth(DocShotCacheTable(doc), s);
      const int32_t type = ShotRow(doc, s).Int(SHOT_PRELENSTYPE, 1);
      const int32_t k = ui.KeyFrame(false);
      if (v > 0) {
        if (type == 9 || type == 11) KeyShotAdvParm(doc, 4, s, k, p * 0.25 / v);
        else if (type == 10 || type == 12) KeyShotAdvParm(doc, 4, s, k, p * 0.5 / v);
        else KeyShotGyroFixFov(doc, s, k, 2 * std::atan(p * 0.5 / v));
      }
      name = "focal length";
      return true;
    }
    case kFrameSpin:
      if (ui.uptype == 2 || !ui.frame_dragging) doc.currentFrame = static_cast<int32_t>(std::lround(v));
      return true;
    case kMarginSpin: ui.xmargin = v; return true;
    default: return false;
  }
}

}  // namespace

// Takes the notification as bits: 1 starts a drag, 2 reports a change, 4 ends it; a value of
// exactly 8 cancels. The bits are handled in that order, so one call with 7 can carry a whole
// edit.
void PrepUI::OnKeyedSpinner(int32_t c, int32_t flags) {
  if (!doc) return;
  const bool own = c == kFrameSpin || c == kMarginSpin;
  if (flags == 8) {
    if (c == kFrameSpin) {
      frame_dragging = 0;
      doc->currentFrame = GetFrame();
    } else if (c != kMarginSpin && spinGroupOpen) {
      spinGroupOpen = 0;
      // Frames computed from the abandoned values may still be cached, so the flush follows the
      // abandon.
      doc->AbandonUndo();
      ShotCacheTable& t = DocShotCacheTable(*doc);
      if (shot >= 0 && shot < t.Count()) FlushShotStaleFrames(t, shot, true);
      docHooks.FlushMeshCaches(*doc);
    }
    RefreshPrepsetList();
    RefreshViews(0);
    return;
  }
  if (flags & 1) {
    // Cleared here so that a drag that applied nothing is recognised at its end and leaves no undo
    // step.
    undo_label = nullptr;
    if (c == kFrameSpin) {
      frame_dragging = 1;
    } else if (!own) {
      // A notification arriving inside another group (a re-entrant message
      // during a modal box) is dropped.
      if (doc->holding) return;
      doc->BeginUndo();
      spinGroupOpen = 1;
      // The record goes in before MarkSubUndo, so a rollback to the mark leaves it in place for
      // the whole drag.
      if (IsResolutionSpinner(c)) doc->PutUndo(new UndoValidateShot(doc, shot, 0, 0));
      doc->MarkSubUndo();
    }
  }
  if (!own && !spinGroupOpen) return;  // no drag of ours is open
  if (flags & 2) {
    // A NaN typed or pasted is refused: the drag goes on without it.
    double v = SpinnerValue(c);
    if (TakeSpinnerValue(c, v)) {
      // Each change starts again from the values before the drag: passing 3, 5 and 8 leaves one
      // key of 8, not the edits of every step.
      if (!own && !frame_dragging) doc->RollbackSubUndo();
      const char* name = nullptr;
      if (ApplySpin(*this, c, v, name)) {
        if (c == kFrameSpin) spinFrame = v;
        undo_label = name;
      }
    }
  }
  // The second validation record must follow the edit and come before AcceptUndo, so that it lies
  // in the same group.
  if ((flags & 6) && IsResolutionSpinner(c)) ValidateShot(1);
  if (flags & 4) {
    if (c == kFrameSpin) {
      frame_dragging = 0;
      doc->currentFrame = GetFrame();
    } else if (c != kMarginSpin) {
      spinGroupOpen = 0;
      if (undo_label) doc->AcceptUndo(undo_label);
      else doc->AbandonUndo();
    }
  }
  RefreshPrepsetList();
  RefreshViews(flags & 2);
}

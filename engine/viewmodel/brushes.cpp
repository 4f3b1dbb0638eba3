/*
 * Keeps one shared set of brush settings, copies it to and from a window's cache entry, and turns
 * mouse drags and wheel notches into new values. The command id selects the setting, so the same
 * get, set and drag functions serve all five numeric parameters. In the drag mode, button down
 * saves the starting value, each move recomputes from that saved value, and cancelling writes it
 * back. Button down therefore has to come before the other three steps.
 */
#include "viewmodel/brushes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/cmdids.h"
#include "viewmodel/perspnav.h"
#include "viewmodel/vucache.h"

namespace {

struct Limits {
  double lo, hi;
};
// The drag and wheel functions clamp to these. The lower end of kRange must stay above zero
// because the range is changed by multiplication, and zero could never grow again.
constexpr Limits kSize{1, 1000}, kStrength{0, 100}, kFlow{0, 2}, kRange{1e-8, 1e8}, kKernel{1, 50};

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Output longer than 63 characters is cut by snprintf, which matters for %.0lf with a very large
// stored value.
std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

void RedrawAll(Perspect& v) {
  if (v.doc) CurrentPerspNavHooks().RedrawAll(*v.doc);
}

}  // namespace

BrushSettings& Brush() {
  static BrushSettings b;
  return b;
}

// Each current value is passed as its own default, so a name missing from the entry leaves that
// setting as it was. Present but unusable values are replaced afterwards by the built-in defaults.
void ReadBrushSettings(const VucEntry& entry, BrushSettings& s) {
  const BrushSettings defaults;
  entry.GetDouble("g.fuzrad", s.brushSize, s.brushSize);
  entry.GetDouble("g.fuzstr", s.brushStrength, s.brushStrength);
  entry.GetDouble("g.fuzflow", s.brushFlow, s.brushFlow);
  entry.GetDouble("g.soften_range", s.softRange, s.softRange);
  entry.GetInt("g.relaxkernel", s.relaxKernel, s.relaxKernel);
  entry.GetInt("g.airbrush_thru", s.brushThru, s.brushThru);
  entry.GetInt("g.airbrush_updating", s.brushUpdating, s.brushUpdating);
  entry.GetInt("g.smudge_softly", s.softSmudge, s.softSmudge);
  entry.GetInt("g.lockRelaxBoundary", s.lockBoundary, s.lockBoundary);
  // A NaN has to be caught here: comparisons with it are false, so the later std::clamp calls
  // would let it through.
  if (!PositiveFinite(s.brushSize)) s.brushSize = defaults.brushSize;
  if (!PositiveFinite(s.softRange)) s.softRange = defaults.softRange;
  if (s.relaxKernel <= 0) s.relaxKernel = defaults.relaxKernel;
  if (!std::isfinite(s.brushStrength)) s.brushStrength = defaults.brushStrength;
  if (!std::isfinite(s.brushFlow)) s.brushFlow = defaults.brushFlow;
}

// Names and int or double types must match ReadBrushSettings, since a cached value is identified
// by both.
void WriteBrushSettings(VucEntry& entry, const BrushSettings& s) {
  entry.SetDouble("g.fuzrad", s.brushSize);
  entry.SetDouble("g.fuzstr", s.brushStrength);
  entry.SetDouble("g.fuzflow", s.brushFlow);
  entry.SetInt("g.relaxkernel", s.relaxKernel);
  entry.SetInt("g.airbrush_thru", s.brushThru);
  entry.SetInt("g.airbrush_updating", s.brushUpdating);
  entry.SetInt("g.smudge_softly", s.softSmudge);
  entry.SetInt("g.lockRelaxBoundary", s.lockBoundary);
  entry.SetDouble("g.soften_range", s.softRange);
}

double BrushParamValue(int32_t commandId, const BrushSettings& s) {
  switch (commandId) {
    case IDM_PERSP_JEOBRUSHSIZEMD: return s.brushSize;
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: return s.brushStrength;
    case IDM_PERSP_JEOBRUSHFLOWMD: return s.brushFlow;
    case IDM_PERSP_JEORANGEMD: return s.softRange;
    case IDM_PERSP_RELAXKERNELMD: return s.relaxKernel;
    default: return 0;
  }
}

void SetBrushParamValue(int32_t commandId, double value, BrushSettings& s) {
  switch (commandId) {
    case IDM_PERSP_JEOBRUSHSIZEMD: s.brushSize = value; break;
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: s.brushStrength = value; break;
    case IDM_PERSP_JEOBRUSHFLOWMD: s.brushFlow = value; break;
    case IDM_PERSP_JEORANGEMD: s.softRange = value; break;
    case IDM_PERSP_RELAXKERNELMD: s.relaxKernel = static_cast<int32_t>(value); break;
    default: break;
  }
}

// Takes the whole offset since button down, not the last step. With size 20, dx 30 and dy -10, d
// is 20 and the result 25; Shift makes d 100 and gives 45, Control makes it 2 and gives 20.5.
// Shift wins when both are held.
double BrushParamDrag(int32_t commandId, double saved, int32_t dx, int32_t dy, int32_t keys) {
  double d = (dx - dy) * 0.5;  // right or up increases
  if (keys & PMK_SHIFT)
    d *= 5;
  else if (keys & PMK_CONTROL)
    d *= 0.1;
  switch (commandId) {
    case IDM_PERSP_JEOBRUSHSIZEMD: return std::clamp(saved + 0.25 * d, kSize.lo, kSize.hi);
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: return std::clamp(saved + 0.25 * d, kStrength.lo, kStrength.hi);
    case IDM_PERSP_JEOBRUSHFLOWMD: return std::clamp(saved + 0.005 * d, kFlow.lo, kFlow.hi);
    // Exponential, so equal drags give equal ratios over the whole span: d = 20 multiplies by
    // about 1.105 at any size.
    case IDM_PERSP_JEORANGEMD: return std::clamp(saved * std::exp(0.005 * d), kRange.lo, kRange.hi);
    // Truncation makes the steps uneven: from 5, d must reach 40 to give 6, but any small negative
    // d already gives 4.
    case IDM_PERSP_RELAXKERNELMD: return std::trunc(std::clamp(saved + 0.025 * d, kKernel.lo, kKernel.hi));
    default: return saved;
  }
}

// This is 1.1 to the power of notches, so two notches up turn 100 into 121 and two down undo it,
// unless the clamp cut in between.
double BrushWheelFactor(int32_t notches) { return std::exp(notches * std::log(1.1)); }

double BrushWheelSize(double size, int32_t notches) {
  return std::clamp(size * BrushWheelFactor(notches), kSize.lo, kSize.hi);
}

std::vector<std::pair<int32_t, std::string>> BrushToolbarTexts(const BrushSettings& s) {
  return {
      {IDM_PERSP_JEOBRUSHSIZEMD, Format("Brush: %.0lf px", s.brushSize)},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, Format("Strength: %.0lf%%", s.brushStrength)},
      {IDM_PERSP_JEOBRUSHFLOWMD, Format("Flow: %.3lf", s.brushFlow)},
      {IDM_PERSP_JEORANGEMD, Format("Range: %6lg", s.softRange)},
      {IDM_PERSP_RELAXKERNELMD, "Kernel: " + std::to_string(s.relaxKernel)},
      {IDM_PERSP_JEOBRUPDATING, s.brushUpdating ? "Updating: On" : "Updating: Off"},
      {IDM_PERSP_JEOSURFORTHRU, s.brushThru ? "Brush: Thru" : "Brush: Surface"},
      {IDM_PERSP_SOFTSMUDGE, s.softSmudge ? "Softly: Yes" : "Softly: No"},
      {IDM_PERSP_RELAXLOCKBOUND, s.lockBoundary ? "Lock Edge: Yes" : "Lock Edge: No"},
  };
}

// ---------------------------------------------------------------- drag mode

int32_t JeoPaintParamPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  lastX = x, lastY = y;
  // Both Drag and Cancel depend on this value, so it is taken before anything changes.
  savedValue = BrushParamValue(commandId);
  if (commandId == IDM_PERSP_JEOBRUSHSIZEMD) v.MakeBrushCircle(v.width / 2, v.height / 2, Brush().brushSize, circle);
  RedrawAll(v);
  return 1;
}

int32_t JeoPaintParamPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  // The wrap receives the anchor's address and may move it, so it must run before the offset is
  // computed from lastX and lastY.
  CurrentPerspNavHooks().WrapCursor(v, x, y, &lastX, &lastY);
  SetBrushParamValue(commandId, BrushParamDrag(commandId, savedValue, x - lastX, y - lastY, keys));
  if (commandId == IDM_PERSP_JEOBRUSHSIZEMD) v.MakeBrushCircle(v.width / 2, v.height / 2, Brush().brushSize, circle);
  return 2;
}

// The last dragged value is already in the settings and stays; only the drawing aids are dropped.
int32_t JeoPaintParamPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  v.lassoPoints.clear();
  circle.clear();
  RedrawAll(v);
  return 1;
}

void JeoPaintParamPMode::Cancel(Perspect& v) {
  SetBrushParamValue(commandId, savedValue);
  if (commandId == IDM_PERSP_JEOBRUSHSIZEMD) {
    v.lassoPoints.clear();
    circle.clear();
  }
}

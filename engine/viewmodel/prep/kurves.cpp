/*
 * Edits a shot's five colour curves through mouse and menu input on a plot. The free functions do
 * the geometry, hit tests and texts, while KurveEditor reads the curves from the document and
 * wraps its changes in undo steps. A drag runs from LeftDown through Move to LeftUp or Cancel,
 * with mode naming the gesture in progress. Each effective Move first rolls back to the mark set
 * at the press, so movements do not add up. The plot holds a copy of the shot's display range, so
 * SetView has to run again whenever that range may have changed.
 */
#include "viewmodel/prep/kurves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/vucache.h"

// The range is ordered input minimum, output minimum, input maximum, output maximum. Margins
// double on high DPI: a 400 by 300 window has its plot at 20 to 380 by 10 to 280, or 40 to 360 by
// 20 to 260.
KurvePlot MakeKurvePlot(int32_t width, int32_t height, int32_t highDpi, const double range[4]) {
  KurvePlot p;
  const int32_t s = highDpi ? 2 : 1;
  p.highDpi = highDpi;
  p.left = 20 * s;
  p.right = width - 20 * s;
  p.top = 10 * s;
  p.bottom = height - 20 * s;
  for (int k = 0; k < 4; ++k) p.range[k] = range[k];
  return p;
}

void SampleKurve(const CurveKnots& knots, const KurvePlot& plot, int32_t n, std::vector<CurvePoint>& out) {
  out.clear();
  // Two samples are the least that span the range, and n - 1 is a divisor below.
  if (n < 2) n = 2;
  const double i0 = plot.range[0], i1 = plot.range[2];
  for (int32_t k = 0; k < n; ++k) {
    // The position is rounded to float before evaluation, and the same rounded value is stored, so
    // the sample pairs x with the curve's value at exactly that x.
    const double x = static_cast<float>(i0 + static_cast<double>(k) / (n - 1) * (i1 - i0));
    out.push_back({x, knots.Eval(x)});
  }
}

namespace {

// Returns the squared distance from p to the segment. The projection is clamped to the ends, and a
// segment of zero length is treated as the point a.
double SegmentDistance2(double ax, double ay, double bx, double by, double px, double py) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = ax + t * dx - px, ey = ay + t * dy - py;
  return ex * ex + ey * ey;
}

}  // namespace

// Control points are tried before the curve, so a point wins over the line running through it.
// *index is the point's index, or -1 for a hit on the line; it is left untouched on a miss.
bool HitKurveChannel(const std::vector<CurvePoint>& points, const std::vector<CurvePoint>& samples,
                     const KurvePlot& plot, double x, double y, double tol, int32_t* index) {
  int32_t best = -1;
  double bestD = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double dx = plot.Px(points[i].x) - x, dy = plot.Py(points[i].y) - y;
    const double d = dx * dx + dy * dy;
    // The strict comparison keeps the earlier of two equally distant points.
    if (best < 0 || d < bestD) best = static_cast<int32_t>(i), bestD = d;
  }
  if (best >= 0 && bestD <= kKurvePointHit2) {
    *index = best;
    return true;
  }
  // Adding to k, instead of subtracting from the unsigned size, keeps the loop from running on an
  // empty list.
  for (size_t k = 0; k + 1 < samples.size(); ++k) {
    const double d = SegmentDistance2(plot.Px(samples[k].x), plot.Py(samples[k].y), plot.Px(samples[k + 1].x),
                                      plot.Py(samples[k + 1].y), x, y);
    if (d <= tol * tol) {
      *index = -1;
      return true;
    }
  }
  return false;
}

// The marker is a triangle with its tip at input 1.0 on the output zero line, widening as y grows.
// At a scale of 1, a position 7 pixels past the tip has t = 0.5 and may be up to 4 pixels off
// centre.
bool HitInputMarker(const KurvePlot& plot, double x, double y) {
  const double t = (y - plot.Py(0.0)) / (14 * plot.Scale());
  return t >= 0 && t <= 1 && t >= std::fabs(x - plot.Px(1.0)) / (8 * plot.Scale());
}

// The same triangle turned sideways: its tip is at output 1.0 on the input zero line, and it
// widens towards smaller x.
bool HitOutputMarker(const KurvePlot& plot, double x, double y) {
  const double t = (plot.Px(0.0) - x) / (14 * plot.Scale());
  return t >= 0 && t <= 1 && t >= std::fabs(y - plot.Py(1.0)) / (8 * plot.Scale());
}

// Picks the first shown channel in the order Y, R, G, B, S, or -1 when none is shown.
int32_t PickEditChannel(int32_t shown) {
  if (shown & (kCurveY | kCurveR)) return (shown & kCurveY) ? 0 : 1;
  if (shown & (kCurveG | kCurveB)) return (shown & kCurveG) ? 2 : 3;
  return (shown & kCurveS) ? 4 : -1;
}

// Counting the points at or before x gives the insert position only because the points are sorted
// by x. Points at 0, 0.5 and 1 with x = 0.6 give 2. A spot within the pixel gap of either
// neighbour gives -1.
int32_t KurveInsertIndex(const std::vector<CurvePoint>& points, const KurvePlot& plot, double x) {
  int32_t i = 0;
  for (const CurvePoint& p : points)
    if (p.x <= x) ++i;
  const double px = plot.Px(x), gap = 8 * plot.Scale();
  if (i > 0 && px <= plot.Px(points[i - 1].x) + gap) return -1;
  if (i < static_cast<int32_t>(points.size()) && px >= plot.Px(points[i].x) - gap) return -1;
  return i;
}

// Keeps a dragged point between its neighbours so the order by x, and with it the index, stays
// valid. When both limits apply the next neighbour's wins: with neighbours at 100 and 110 and a
// gap of 8, a pointer at 105 goes to 108 and then to 102.
CurvePoint KurveDragTarget(const std::vector<CurvePoint>& points, int32_t i, const KurvePlot& plot, double px,
                           double py) {
  const double gap = 8 * plot.Scale();
  if (i > 0) {
    const double prev = plot.Px(points[i - 1].x);
    if (px <= prev + gap) px = std::round(prev + gap);
  }
  if (i + 1 < static_cast<int32_t>(points.size())) {
    const double next = plot.Px(points[i + 1].x);
    if (px >= next - gap) px = std::round(next - gap);
  }
  CurvePoint p{plot.Dx(px), plot.Dy(py)};
  // The limits above are in pixels; this one holds the converted point inside the displayed range.
  p.x = std::clamp(p.x, plot.range[0], plot.range[2]);
  p.y = std::clamp(p.y, plot.range[1], plot.range[3]);
  return p;
}

// Finds the maximum that puts 1.0 under the pointer. With a range of 0 to 2 and the pointer at
// 0.5, a quarter of the way, the maximum becomes 4. A pointer at or below zero keeps the maximum,
// and the lower limit of 1 keeps the 1.0 mark inside the plot.
double KurveMarkerMaximum(double maximum, double v) {
  const double m = v > 0 ? maximum / v : maximum;
  return std::clamp(m, 1.0, 1000.0);
}

// Each bit reports one spacing test on its own, and a distance exactly equal to the gap still
// counts as crowded. With a gap of 4 and sEnableRight at 100, hInLeft must exceed 104 for bit 1.
int32_t KurveCrowdedVisible(const KurveCrowd& c) {
  int32_t v = 0;
  if (c.hInLeft > c.sEnableRight + c.gap) v |= 1;
  if (c.hOutRight < c.yShowLeft - c.gap) v |= 2;
  if (c.hOutRight + c.gap < c.showLeft) v |= 4;
  if (c.enablesRight < c.hInLeft - c.gap) v |= 8;
  return v;
}

const char* KurveChannelName(int32_t c) {
  static const char* const names[] = {"Luminance (Y)", "Red (R)", "Green (G)", "Blue (B)", "Saturation (S)"};
  return c >= 0 && c < 5 ? names[c] : "Unknown (?)";
}

char KurveChannelLetter(int32_t c) { return c >= 0 && c < 5 ? "YRGBS"[c] : '?'; }

// LeftDown opens the undo step with this name and LeftUp accepts it with the same one. The index
// is printed from zero here, while the tip and status texts count from one.
std::string KurveDragName(int32_t c, int32_t i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Drag CP %c%d", KurveChannelLetter(c), i);
  return buf;
}

std::string KurvePointTip(int32_t c, int32_t i, CurvePoint p, bool keyed) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s CP%d at %.4lf, %.4lf%s", KurveChannelName(c), i + 1, p.x, p.y,
                keyed ? " keyed" : "");
  return buf;
}

std::string KurveLineTip(int32_t c) {
  return std::string(KurveChannelName(c)) +
         " channel. Right-click to make it on top as the edit channel; wider if it already is.";
}

std::string KurveInputTip(double maximum) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "Input value control. Maximum input value %.3lf. This marker controls where the input=1.0 value is. "
                "Drag it to control the maximum displayed input channel value.",
                maximum);
  return buf;
}

std::string KurveOutputTip(double maximum) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "Output value control. Maximum output value %.3lf. This marker controls where the output=1.0 value "
                "is. Drag it to control the maximum displayed output channel value.",
                maximum);
  return buf;
}

std::string KurveMovedStatus(int32_t i, CurvePoint p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "CP%d moved to %.3lf, %.3lf\n", i + 1, p.x, p.y);
  return buf;
}

// ---------------------------------------------------------------- editor

void KurveEditor::SetView(int32_t w, int32_t h) {
  width = w;
  height = h;
  // This unit range stays in use when there is no shot.
  double range[4] = {0, 0, 1, 1};
  if (shot >= 0) GetShotCurveParams(doc, shot, range);
  plot = MakeKurvePlot(w, h, highDpi, range);
}

// This is the frame that edits are written to. Points reads at the current frame whatever this
// setting is.
int32_t KurveEditor::KeyFrame() const { return keyAtCurrent ? doc.currentFrame : 0; }

int32_t KurveEditor::Enables() const { return ShotRow(doc, shot).Int(SHOT_CURVEENA, 0); }

void KurveEditor::Points(int32_t c, std::vector<CurvePoint>& out) const {
  GetShotCurvePoints(doc, shot, c, doc.currentFrame, out);
}

// The knots are rebuilt from the document on every call, so a hit test sees the latest edit. Setup
// has to run after the knots are filled and before sampling evaluates them.
bool KurveEditor::HitTestChannel(double x, double y, int32_t c, int32_t* index) {
  std::vector<CurvePoint> pts, samples;
  Points(c, pts);
  CurveKnots k;
  ShotCurveKnots(doc, shot, c, pts, k.x, k.y);
  k.Setup();
  SampleKurve(k, plot, std::max(2, plot.Samples()), samples);
  return HitKurveChannel(pts, samples, plot, x, y, lineTol, index);
}

// The edit channel is tested first, so it wins where curves overlap, and it is tested even when
// its show bit is clear. Callers rely on marker and miss codes being negative, since they take any
// hit of zero or more as a channel.
int32_t KurveEditor::HitTest(double x, double y, int32_t* index) {
  *index = -1;
  if (edit >= 0 && edit < 5 && HitTestChannel(x, y, edit, index)) return edit;
  for (int32_t c = 0; c < 5; ++c)
    if (c != edit && (shown & (1 << c)) && HitTestChannel(x, y, c, index)) return c;
  *index = -1;
  if (HitInputMarker(plot, x, y)) return kKurveHitInput;
  if (HitOutputMarker(plot, x, y)) return kKurveHitOutput;
  return kKurveHitNone;
}

// Takes curve units, not pixels. A spot too close to a neighbour returns -1 before anything is
// written, which lets LeftDown abandon its step.
int32_t KurveEditor::AddControlPoint(double x, double y) {
  std::vector<CurvePoint> pts;
  Points(edit, pts);
  const int32_t i = KurveInsertIndex(pts, plot, x);
  if (i < 0) return -1;
  InsertShotCurvePoint(doc, shot, edit, i);
  SetShotCurvePoint(doc, shot, edit, i, KeyFrame(), x, y);
  return i;
}

// Turns a channel on only while its curve is still at the default, so a channel that was shaped
// and then switched off stays off.
void KurveEditor::EnableAtReset(int32_t c) {
  const int32_t en = Enables();
  if (!(en & (1 << c)) && IsColorCurveDefault(doc, shot, c)) ShotEdit(doc, shot).SetCurveEnables(en | (1 << c));
}

bool KurveEditor::LeftDown(int32_t x, int32_t y) {
  if (mode != KURVE_NONE || shot < 0) return false;
  int32_t index = -1;
  const int32_t hit = HitTest(x, y, &index);
  if (hit >= 0 && index >= 0) {
    edit = hit;
    const std::string name = KurveDragName(hit, index);
    doc.BeginUndoMerge(name.c_str());
    EnableAtReset(hit);
    // The enable comes before this mark, so the rollbacks in Move undo only the point's movement
    // and leave the channel on.
    doc.MarkSubUndo();
    dragIndex = index;
    mode = KURVE_DRAG;
  } else if (hit >= 0) {
    doc.BeginUndo();
    edit = hit;
    // Whether the channel is at its reset state is judged before the point changes it.
    const bool atReset = IsColorCurveDefault(doc, shot, hit);
    const int32_t i = AddControlPoint(plot.Dx(x), plot.Dy(y));
    if (i < 0) {
      doc.AbandonUndo();
      // The press still counts as handled because the edit channel may have changed, but mode
      // stays KURVE_NONE and no drag starts.
      return true;
    }
    const int32_t en = Enables();
    if (atReset && !(en & (1 << hit))) ShotEdit(doc, shot).SetCurveEnables(en | (1 << hit));
    // The new point is part of the step before the mark, so rolling back a movement does not
    // remove it.
    doc.MarkSubUndo();
    dragIndex = i;
    mode = KURVE_NEWDRAG;
  } else if (hit == kKurveHitInput || hit == kKurveHitOutput) {
    // Nothing changes at the press itself; the range is first written in Move.
    doc.BeginUndo();
    doc.MarkSubUndo();
    mode = hit == kKurveHitInput ? KURVE_INMARK : KURVE_OUTMARK;
  } else {
    return false;
  }
  startX = x;
  startY = y;
  moved = false;
  return true;
}

bool KurveEditor::Move(int32_t x, int32_t y, std::string* status) {
  if (mode == KURVE_DRAG || mode == KURVE_NEWDRAG) {
    // Movement of under 3 pixels on both axes is taken as a click. Once the drag has started the
    // test no longer applies, so the point can be brought back to where it began.
    if (!moved && std::abs(x - startX) < 3 && std::abs(y - startY) < 3) return false;
    moved = true;
    doc.RollbackSubUndo();
    // The plot is rebuilt from the rolled-back document before pixels are converted.
    SetView(width, height);
    std::vector<CurvePoint> pts;
    Points(edit, pts);
    // The list is read again after the rollback, so the stored index is checked against it.
    if (dragIndex < 0 || dragIndex >= static_cast<int32_t>(pts.size())) return false;
    const CurvePoint p = KurveDragTarget(pts, dragIndex, plot, x, y);
    SetShotCurvePoint(doc, shot, edit, dragIndex, KeyFrame(), p.x, p.y);
    if (status) *status = KurveMovedStatus(dragIndex, p);
    return true;
  }
  if (mode == KURVE_INMARK || mode == KURVE_OUTMARK) {
    const bool in = mode == KURVE_INMARK;
    // Only the axis the marker slides along counts: x for the input marker, y for the output
    // marker.
    if (!moved && std::abs((in ? x : y) - (in ? startX : startY)) < 3) return false;
    moved = true;
    doc.RollbackSubUndo();
    // The pointer must be measured against the range as it was at the press. With the range from
    // the previous move, each movement would scale the maximum again.
    SetView(width, height);
    double range[4];
    GetShotCurveParams(doc, shot, range);
    if (in)
      range[2] = KurveMarkerMaximum(range[2], plot.Dx(x));
    else
      range[3] = KurveMarkerMaximum(range[3], plot.Dy(y));
    SetShotCurveParams(doc, shot, range);
    // The new range also changes the plot, which hit tests and drawing use next.
    SetView(width, height);
    return true;
  }
  return false;
}

// Closes the gesture under a name that depends on its kind. A false result means no edit gesture
// was in progress.
bool KurveEditor::LeftUp() {
  const char* name = nullptr;
  std::string drag;
  switch (mode) {
    case KURVE_DRAG:
      // A click without movement that changed nothing leaves no step.
      if (!moved && doc.RollbackSubUndo() == 0) {
        doc.AbandonUndo();
        mode = KURVE_NONE;
        return true;
      }
      drag = KurveDragName(edit, dragIndex);
      name = drag.c_str();
      break;
    case KURVE_NEWDRAG: name = "Add control point"; break;
    case KURVE_INMARK: name = "Adjust kurve input range"; break;
    case KURVE_OUTMARK: name = "Adjust kurve output range"; break;
    default: return false;
  }
  doc.AcceptUndo(name);
  mode = KURVE_NONE;
  SetView(width, height);
  return true;
}

bool KurveEditor::Cancel() {
  // The test relies on the edit gestures being consecutive in the enumeration, from KURVE_DRAG to
  // KURVE_OUTMARK. A scrub only has its mode cleared here, so callers end it themselves first.
  if (mode >= KURVE_DRAG && mode <= KURVE_OUTMARK) {
    doc.AbandonUndo();
    mode = KURVE_NONE;
    SetView(width, height);
    return true;
  }
  mode = KURVE_NONE;
  return false;
}

// A miss or a marker asks for the menu, a curve line becomes the edit channel, and a control point
// is deleted or loses a key.
KurveRightAction KurveEditor::RightDown(int32_t x, int32_t y, bool shift) {
  int32_t index = -1;
  const int32_t hit = HitTest(x, y, &index);
  if (hit < 0) return KURVE_RIGHT_MENU;
  if (index < 0) {
    edit = hit;
    return KURVE_RIGHT_REDRAW;
  }
  // The whole point goes when shift is held, or when its only key is the one at frame 0.
  const bool whole = shift || (ShotCurvePointKeyCount(doc, shot, hit, index) == 1 &&
                               FindShotCurveKey(doc, shot, hit, index, 0) == 0);
  // A channel keeps at least one point: without any it maps every input to 0.
  if (whole && ShotCurvePointCount(doc, shot, hit) <= 1) return KURVE_RIGHT_NONE;
  doc.BeginUndo();
  if (whole) {
    DeleteShotCurvePoint(doc, shot, hit, index);
    doc.AcceptUndo("Delete curve control point");
  } else {
    // Otherwise the point stays and just its key at the editing frame is removed.
    DeleteShotCurvePointKeys(doc, shot, hit, index, KeyFrame(), 0);
    doc.AcceptUndo("Remove CP key on frame");
  }
  return KURVE_RIGHT_EDITED;
}

bool KurveEditor::DoubleClick(int32_t x, int32_t y) {
  int32_t index = -1;
  const int32_t hit = HitTest(x, y, &index);
  // Only control points have a corner type, so lines and markers are ignored.
  if (hit < 0 || index < 0) return false;
  doc.BeginUndo();
  // The stored type is compared with 1, so any other value switches to 1 and 1 switches away from
  // it.
  ShotEdit(doc, shot).SetCurveCorner(hit, index, ShotRow(doc, shot).CurveCorner(hit, index) != 1);
  doc.AcceptUndo("Change CP corner type");
  return true;
}

// The index must be 0 to 4, as it selects the undo name unchecked. A channel that was just turned
// on is also shown and made the edit channel; turning one off leaves the display alone.
void KurveEditor::ToggleEnable(int32_t c) {
  static const char* const names[] = {"Toggle Y enable", "Toggle R enable", "Toggle G enable", "Toggle B enable",
                                      "Toggle S enable"};
  const int32_t en = Enables();
  doc.BeginUndo();
  ShotEdit(doc, shot).SetCurveEnables(en ^ (1 << c));
  doc.AcceptUndo(names[c]);
  if (!(en & (1 << c))) {
    shown |= 1 << c;
    edit = c;
  }
}

void KurveEditor::ClickShow(int32_t c, bool right) {
  // A right click only reveals and selects a channel; a left click toggles it. If that hides the
  // edit channel, the next shown one takes over: hiding Y while G is the only other one shown
  // makes G the edit channel.
  if (right) {
    shown |= 1 << c;
    edit = c;
    return;
  }
  shown ^= 1 << c;
  if (shown & (1 << c))
    edit = c;
  else if (edit == c)
    edit = PickEditChannel(shown);
}

void KurveEditor::SaveViewSettings(VucEntry& e) const {
  e.SetInt("editKurv", edit);
  e.SetInt("showKurv", shown);
  e.SetInt("histMode", histMode);
  e.SetInt("kernel", kernel);
}

void KurveEditor::LoadViewSettings(const VucEntry& e) {
  int32_t v = 0;
  // The shown set is loaded first because the edit channel below may fall back to it. The limit of
  // 31 allows exactly the five channel bits.
  if (e.GetInt("showKurv", v, shown) && v >= 0 && v < 32) shown = v;
  // -1 is accepted as no edit channel; other values outside 0 to 4 are replaced by a shown
  // channel.
  if (e.GetInt("editKurv", v, edit)) edit = v >= -1 && v < 5 ? v : PickEditChannel(shown);
  if (e.GetInt("histMode", v, histMode) && v >= 0 && v <= 2) histMode = v;
  // Only the kernel sizes the filter menu commands can set are taken; any other value leaves the
  // current one.
  if (e.GetInt("kernel", v, kernel) && (v == 0 || v == 3 || v == 5 || v == 9)) kernel = v;
}

// Choosing the active histogram again turns it off.
void KurveEditor::ClickHistogram(int32_t which) { histMode = histMode == which ? 0 : which; }

// The request uses the plot's pixel width and input range, so SetView must have run for the
// current range.
bool KurveEditor::ComputeHistograms(int32_t m) {
  KurveHistRequest req;
  req.mode = m;
  req.frame = doc.currentFrame;
  req.kernel = kernel;
  req.clip = clip != 0;
  req.plotWidth = plot.right - plot.left;
  req.inMin = plot.range[0];
  req.inMax = plot.range[2];
  // The leading colons select the free function; without them the name would resolve to this
  // method.
  return ::ComputeHistograms(req, hists);
}

bool KurveEditor::MenuCommand(int32_t id) {
  const int32_t en = Enables();
  // Shared by the single-channel copies. Copying a channel onto itself changes no curve but still
  // enables it, and without an edit channel neither the copy nor the enable is done.
  auto copy = [&](int32_t from, int32_t to, int32_t enable, const char* name) {
    doc.BeginUndo();
    if (edit >= 0) {
      if (from != to) CopyShotCurveChannel(doc, shot, from, to);
      ShotEdit(doc, shot).SetCurveEnables(en | (1 << enable));
    }
    doc.AcceptUndo(name);
  };
  switch (id) {
    case IDM_KURVE_RESET1:
      doc.BeginUndo();
      if (edit >= 0) ResetColorCurve(doc, A_SHOT, shot, edit);
      doc.AcceptUndo("Reset channel");
      break;
    case IDM_KURVE_RESETALL:
      doc.BeginUndo();
      for (int32_t c = 0; c < 5; ++c) ResetColorCurve(doc, A_SHOT, shot, c);
      doc.AcceptUndo("Reset all channels");
      break;
    case IDM_KURVE_SETMAXINP: {
      // Starting at 1.0 keeps the maximum from falling below 1, and it is also the result when the
      // histograms cannot be computed. Only the first four channels are considered.
      double m = 1.0;
      if (ComputeHistograms(1))
        for (int32_t c = 0; c < 4; ++c) m = std::max(m, static_cast<double>(hists[c].highestSeen));
      double range[4];
      GetShotCurveParams(doc, shot, range);
      range[2] = m;
      doc.BeginUndo();
      SetShotCurveParams(doc, shot, range);
      doc.AcceptUndo("Set Kurves max input value");
      break;
    }
    case IDM_KURVE_SETMAXOUT: {
      double range[4];
      GetShotCurveParams(doc, shot, range);
      // The output maximum is set to the current input maximum, so both axes end at the same
      // value.
      range[3] = range[2];
      doc.BeginUndo();
      SetShotCurveParams(doc, shot, range);
      doc.AcceptUndo("Set Kurves max output value");
      break;
    }
    case IDM_KURVE_WRITEMAP: break;
    case IDM_KURVE_COPY_Y_TO_RGB:
      doc.BeginUndo();
      for (int32_t c = 1; c < 4; ++c) CopyShotCurveChannel(doc, shot, 0, c);
      // Y is switched off once its curve has been copied to R, G and B; the S bit stays as it was.
      ShotEdit(doc, shot).SetCurveEnables((en & ~kCurveY) | kCurveR | kCurveG | kCurveB);
      doc.AcceptUndo("Copy Y to RGB");
      shown = kCurveR | kCurveG | kCurveB;
      edit = 1;
      break;
    case IDM_KURVE_COPYTO_Y: copy(edit, 0, 0, "Copy to Y"); break;
    case IDM_KURVE_COPYTO_R: copy(edit, 1, 1, "Copy to  R"); break;
    case IDM_KURVE_COPYTO_G: copy(edit, 2, 2, "Copy to G"); break;
    case IDM_KURVE_COPYTO_B: copy(edit, 3, 3, "Copy to B"); break;
    case IDM_KURVE_COPYFROM_Y: copy(0, edit, edit, "Copy from Y"); break;
    case IDM_KURVE_COPYFROM_R: copy(1, edit, edit, "Copy from R"); break;
    case IDM_KURVE_COPYFROM_G: copy(2, edit, edit, "Copy from G"); break;
    case IDM_KURVE_COPYFROM_B: copy(3, edit, edit, "Copy from B"); break;
    case IDM_EDIT_UNDO: doc.UndoStep(); break;
    case IDM_EDIT_REDO: doc.RedoStep(); break;
    case IDM_KURVE_SATURATE: clip = !clip; break;
    case IDM_KURVE_FILTNONE: kernel = 0; break;
    case IDM_KURVE_FILTLOW: kernel = 3; break;
    case IDM_KURVE_FILTMID: kernel = 5; break;
    case IDM_KURVE_FILTHIGH: kernel = 9; break;
    default: return false;
  }
  // Undo, redo and the range commands can change the displayed range, so the plot is rebuilt after
  // every handled command.
  SetView(width, height);
  return true;
}

bool KurveEditor::TipText(int32_t x, int32_t y, std::string& text) {
  int32_t index = -1;
  const int32_t hit = HitTest(x, y, &index);
  if (hit == kKurveHitInput) {
    text = KurveInputTip(plot.range[2]);
  } else if (hit == kKurveHitOutput) {
    text = KurveOutputTip(plot.range[3]);
  } else if (hit >= 0 && index < 0) {
    text = KurveLineTip(hit);
  } else if (hit >= 0) {
    const CurvePoint p = ShotCurvePointAt(doc, shot, hit, index, doc.currentFrame);
    // Both the position and the keyed note refer to the current frame, not to the frame that edits
    // are written to.
    text = KurvePointTip(hit, index, p, FindShotCurveKey(doc, shot, hit, index, doc.currentFrame) >= 0);
  } else {
    return false;
  }
  return true;
}

// A right press: ends a drag or scrub in progress, else the menu, a redraw or
// an edit at the point.
void KurveEditor::RightPress(const KurveEvent& e, KurveWindow& w) {
  // During a gesture the right button only ends it, so no menu opens and no point is deleted by
  // the same press.
  if (mode != KURVE_NONE) {
    if (mode == KURVE_SCRUB) {
      w.EndScrub(true);
      mode = KURVE_NONE;
    } else {
      Cancel();
      w.RedrawViews();
      w.Redraw();
    }
    // The mode is already KURVE_NONE here, so a capture-lost event caused by the release finds
    // nothing to cancel.
    w.Release();
    return;
  }
  const KurveRightAction a = RightDown(e.x, e.y, (e.keys & SCRUB_MK_SHIFT) != 0);
  if (a == KURVE_RIGHT_MENU) {
    w.Menu(e.x, e.y);
  } else if (a == KURVE_RIGHT_REDRAW) {
    w.Redraw();
  } else if (a == KURVE_RIGHT_EDITED) {
    w.RedrawViews();
    w.Redraw();
  }
}

void KurveEditor::Mouse(const KurveEvent& e, KurveWindow& w) {
  const int32_t x = e.x, y = e.y;
  switch (e.kind) {
    case KURVE_EV_LEFT_DOWN:
      if (mode != KURVE_NONE || !LeftDown(x, y)) return;
      // LeftDown can handle a press without starting a gesture, when a new point would be too
      // close to another, and the mouse must not stay captured then.
      if (mode != KURVE_NONE) w.Capture();
      if (mode == KURVE_NEWDRAG) w.RefreshPanel();
      w.UpdateButtons();
      w.RedrawViews();
      w.Redraw();
      return;
    case KURVE_EV_MOVE: {
      if (mode == KURVE_SCRUB) {
        w.DragScrub(e.keys, x, y);
        return;
      }
      if (mode == KURVE_NONE) return;
      std::string status;
      // A false result means the pointer is still within the click threshold or nothing could be
      // moved, so no redraw is needed.
      if (!Move(x, y, &status)) return;
      if (!status.empty()) w.Status(status);
      w.RedrawViews();
      w.Redraw();
      return;
    }
    case KURVE_EV_LEFT_UP:
      if (mode < KURVE_DRAG || mode > KURVE_OUTMARK) return;
      // The capture goes first; whatever the accepted step redraws may not cancel it.
      releasing = true;
      // If releasing raises a capture-lost event, the flag makes that event return early.
      // Otherwise Cancel would abandon the step before LeftUp could accept it.
      w.Release();
      LeftUp();
      releasing = false;
      w.RedrawViews();
      w.Redraw();
      return;
    case KURVE_EV_DOUBLE:
      if (mode == KURVE_NONE && DoubleClick(x, y)) {
        w.RedrawViews();
        w.Redraw();
      }
      return;
    case KURVE_EV_CAPTURE_LOST:
      if (releasing) return;
      // Losing the capture ends a scrub with true, as a right press does; letting go of the middle
      // button passes false.
      if (mode == KURVE_SCRUB) {
        w.EndScrub(true);
        mode = KURVE_NONE;
      } else if (Cancel()) {
        w.RedrawViews();
        w.Redraw();
      }
      return;
    case KURVE_EV_RIGHT_DOWN:
      RightPress(e, w);
      return;
    case KURVE_EV_MIDDLE_DOWN:
      // Scrubbing needs the control key and no other gesture in progress. The mode is set before
      // the scrub begins, so events raised by its start already see it.
      if (mode == KURVE_NONE && (e.keys & SCRUB_MK_CONTROL)) {
        mode = KURVE_SCRUB;
        w.BeginScrub(e.keys, x, y);
      }
      return;
    case KURVE_EV_MIDDLE_UP:
      if (mode == KURVE_SCRUB) {
        // The mode is cleared first, so a capture loss raised while the scrub ends cannot end it a
        // second time.
        mode = KURVE_NONE;
        w.EndScrub(false);
        w.Redraw();
      }
      return;
  }
}

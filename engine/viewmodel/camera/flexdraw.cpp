/*
 * Turns the shown flexes into plain pixel data, a curve strip plus squares for control points and
 * ends, and answers mouse hits from that same data, so drawing and picking agree. FlexDrawLists
 * asks the installed PerspFlexSource for points evaluated at the frame, samples the spline and
 * projects through the given Map3D. PickFlexes rebuilds the lists at each call and searches them
 * in table order with PickFlexList. The source pointer is shared by all callers; while the
 * headless source is installed there are no points, so the lists stay empty.
 */
#include "viewmodel/camera/flexdraw.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "numeric/cuspline.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/uistate.h"

using namespace thingrows;

namespace {

constexpr int32_t kFlexPoint = 105, kFlexPointSel = 106, kFlexCurve = 107, kFlexCurveSel = 108;
constexpr int32_t kFlexShownAttr = 1, kFlexWaysAttr = 4, kFlexStartAttr = 8, kFlexEndAttr = 10;
constexpr int32_t kPrefColour = 0x818283;
constexpr uint32_t kShowFlexes = 0x2000;
constexpr int32_t kSamplesPerPoint = 24;

// The selected flex and point of the current item: a flex item's own, or a
// curve item's flex (no flex point); -1 when none.
void CurrentFlexPart(SceneDoc& doc, int32_t& flex, int32_t& part) {
  flex = -1, part = -1;
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (!cur) return;
  if (cur->Kind() == TK_FLEX) {
    flex = cur->FlexIndex(), part = cur->PartIndex();
  } else if (cur->Kind() == TK_CURVE) {
    flex = TableRow(doc, A_CURVE, cur->CurveIndex()).Int(CURVE_FLEX, -1);
  }
}

// Half-width of a square's pick zone in pixels. With r = 2 and a slop of 2 it is 5, so offsets
// from -5 to 5 hit; a negative preference counts as 0.
int32_t Tolerance(int32_t r) { return r + std::max(0, PrefInt(PREF_handleSlop, 2)) + 1; }

}  // namespace

void FlexDrawLists(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift,
                   std::vector<FlexDrawList>& out) {
  out.clear();
  if (!(UiState(doc).view_flags & kShowFlexes)) return;
  const int32_t n = TableRows(doc, A_FLEX);
  if (n <= 0) return;
  int32_t curFlex = -1, curPart = -1;
  CurrentFlexPart(doc, curFlex, curPart);
  const int32_t s = hiDpiShift ? 1 : 0;
  // Sizes double on a high-DPI view: a preference of 2 gives h = 2 and big = 4, or 4 and 8 with s
  // = 1.
  const int32_t h = std::max(0, PrefInt(PREF_handleSize, 2)) << s;
  const int32_t big = h + (2 << s);
  PerspFlexSource& source = CurrentPerspFlexSource();
  for (int32_t f = 0; f < n; ++f) {
    if (!RowExists(doc, A_FLEX, f) || !TableRow(doc, A_FLEX, f).Int(kFlexShownAttr, 1)) continue;
    PerspFlexSpline sp;
    if (!source.FlexPoints(doc, f, frame, sp) || !CuSplineArraysUsable(sp)) continue;
    FlexDrawList d;
    d.flex = f;
    const bool current = f == curFlex;
    const int32_t own = TableRow(doc, A_FLEX, f).Int(FLEX_COLOR, kPrefColour);
    // The current flex takes the selected entry whatever its own colour. Otherwise kPrefColour
    // selects the ordinary curve entry, and another value leaves entry at -1 so that colour
    // applies.
    if (current || own == kPrefColour)
      d.entry = current ? kFlexCurveSel : kFlexCurve;
    else
      d.colour = static_cast<uint32_t>(own) & 0xFFFFFFu;
    const int32_t c = static_cast<int32_t>(sp.x.size());
    // Both ends are sampled: 4 points give 96 steps and 97 samples, with the parameter running
    // from 0 to 1.
    const int32_t steps = kSamplesPerPoint * c;
    // Samples that do not project are left out: the strip joins the last
    // sample that did to the next one that does.
    for (int32_t j = 0; j <= steps; ++j) {
      Pixel px;
      if (projection.Project(CuSplineEval3(sp.x.data(), sp.y.data(), sp.y2.data(), c, double(j) / steps), px))
        d.strip.push_back(px.x), d.strip.push_back(px.y);
    }
    if (current && TableRow(doc, A_FLEX, f).ListCount(kFlexWaysAttr) <= 0)
      for (int32_t j = 0; j < c; ++j) {
        Pixel px;
        if (!projection.Project(sp.y[size_t(j)], px)) continue;
        // curPart is -1 when the current item is a curve, so no square is enlarged then.
        const bool sel = j == curPart;
        d.points.push_back({px.x, px.y, sel ? big : h, sel ? kFlexPointSel : kFlexPoint, j});
      }
    // Parallel arrays, start first and end second. selPart holds the part numbers a flex item
    // uses, code the hit codes stored in the squares; PickFlexes converts back.
    const int32_t endAttr[2] = {FLEX_HASSTART, FLEX_HASEND}, posAttr[2] = {kFlexStartAttr, kFlexEndAttr};
    const int32_t code[2] = {FLEXDRAW_START, FLEXDRAW_END}, selPart[2] = {-2, -3};
    Transform parent;
    const bool placed = source.FlexTrans(doc, f, frame, parent);
    // Ends are listed for other flexes too, not just the current one, but need the parent
    // transform: without it the curve is still listed and the ends are left out.
    for (int32_t e = 0; e < 2 && placed; ++e) {
      if (!TableRow(doc, A_FLEX, f).Int(endAttr[e], 0)) continue;
      Pixel px;
      if (!projection.Project(TableRow(doc, A_FLEX, f).Vec(posAttr[e]) * parent, px)) continue;
      const bool sel = current && curPart == selPart[e];
      d.ends.push_back({px.x, px.y, sel ? big : h, sel ? kFlexPointSel : kFlexPoint, code[e]});
    }
    out.push_back(std::move(d));
  }
}

// The first match wins where parts overlap: control points before the curve, the curve before the
// ends.
int32_t PickFlexList(const FlexDrawList& d, int32_t hiDpiShift, int32_t x, int32_t y) {
  (void)hiDpiShift;
  auto on = [&](const FlexDrawSquare& q) {
    const int32_t t = Tolerance(q.r);
    return std::abs(x - q.x) <= t && std::abs(y - q.y) <= t;
  };
  for (const FlexDrawSquare& q : d.points)
    if (on(q)) return q.part;
  const PickPoint p{x, y};
  // Joins the sample at i - 2 to the one at i. A strip with fewer than two samples has no segment
  // and cannot be hit.
  for (size_t i = 2; i + 1 < d.strip.size(); i += 2) {
    const PickPoint a{static_cast<int32_t>(d.strip[i - 2]), static_cast<int32_t>(d.strip[i - 1])};
    const PickPoint b{static_cast<int32_t>(d.strip[i]), static_cast<int32_t>(d.strip[i + 1])};
    if (PickNearSegment(a, b, p)) return FLEXDRAW_CURVE;
  }
  for (const FlexDrawSquare& q : d.ends)
    if (on(q)) return q.part;
  return -1;
}

Thing* PickFlexes(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift, int32_t x, int32_t y) {
  std::vector<FlexDrawList> lists;
  FlexDrawLists(doc, frame, projection, hiDpiShift, lists);
  for (const FlexDrawList& d : lists) {
    const int32_t hit = PickFlexList(d, hiDpiShift, x, y);
    if (hit < 0) continue;
    // The FLEXDRAW codes are large positive numbers, so they pass the test for a miss above and
    // are mapped here to item parts: 0xFFFD becomes -3, while control point 4 stays 4.
    const int32_t part = hit == FLEXDRAW_CURVE ? -1 : hit == FLEXDRAW_START ? -2 : hit == FLEXDRAW_END ? -3 : hit;
    return FlexThing::Make(doc, d.flex, part);
  }
  return nullptr;
}

namespace {

PerspFlexSource gHeadlessFlexes;
PerspFlexSource* gFlexes = &gHeadlessFlexes;

}  // namespace

PerspFlexSource* SetPerspFlexSource(PerspFlexSource* source) {
  PerspFlexSource* prev = gFlexes;
  // The pointer is kept, not owned: a source must outlive its installation, and the one replaced
  // is not deleted.
  gFlexes = source ? source : &gHeadlessFlexes;
  return prev;
}
PerspFlexSource& CurrentPerspFlexSource() { return *gFlexes; }

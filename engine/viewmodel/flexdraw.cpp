/*
 * Turns each shown flex into a screen-space polyline and adds handle squares for the current one.
 * The spline comes from the installed flex source, is sampled evenly and goes point by point
 * through the caller's projection. Nothing is drawn here: each list carries a colour-table entry
 * or a raw colour for the caller to use.
 */
#include "viewmodel/flexdraw.h"

#include <memory>

#include "numeric/cuspline.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewmodel/persitems.h"
#include "viewmodel/thing.h"

namespace {

constexpr int32_t kFlexPoint = 105, kFlexPointSel = 106, kFlexCurve = 107, kFlexCurveSel = 108;
constexpr int32_t kFlexShownAttr = 1, kFlexWaysAttr = 4;
constexpr int32_t kPrefColour = 0x818283;

int32_t IntOr(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t dflt) {
  return doc.GetSafeType(table, row, attr) == DT_INT ? doc.GetInt(table, row, attr) : dflt;
}

}  // namespace

void FlexDrawLists(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift,
                   std::vector<FlexDrawList>& out) {
  out.clear();
  const int32_t n = doc.GetSafeType(A_FLEX) == DT_NOD ? doc.GetCount(A_FLEX) : 0;
  if (n <= 0) return;
  int32_t curFlex = -1, curPart = -1;
  {
    std::unique_ptr<Thing> cur(CurrentThing(doc));
    if (cur && cur->FlexIndex() >= 0) curFlex = cur->FlexIndex(), curPart = cur->PartIndex();
  }
  // The shift scales both sizes: a preference of 3 with hiDpiShift 1 gives h = 6 and 6 + 4 = 10
  // for the selected point.
  const double h = static_cast<double>(PrefInt(PREF_handleSize, 3) << hiDpiShift);
  const double big = h + (2 << hiDpiShift);
  for (int32_t f = 0; f < n; ++f) {
    if (!IntOr(doc, A_FLEX, f, kFlexShownAttr, 1)) continue;
    PerspFlexSpline sp;
    // All three arrays are read below with the one count c, so a spline with unequal lengths is
    // skipped before it can be read past an end.
    if (!CurrentPerspFlexSource().FlexPoints(doc, f, frame, sp) || sp.x.empty() || sp.y.size() != sp.x.size() ||
        sp.y2.size() != sp.x.size())
      continue;
    FlexDrawList d;
    d.flex = f;
    const bool current = f == curFlex;
    const int32_t own = IntOr(doc, A_FLEX, f, FLEX_COLOR, kPrefColour);
    // Being current overrides the flex's own colour, and entry stays -1 only for a custom colour.
    if (current || own == kPrefColour)
      d.entry = current ? kFlexCurveSel : kFlexCurve;
    else
      d.colour = static_cast<uint32_t>(own);
    const int32_t c = static_cast<int32_t>(sp.x.size());
    const int32_t steps = 24 * c;
    // Both ends are included: 4 points give 96 steps and 97 samples.
    for (int32_t j = 0; j <= steps; ++j) {
      Pixel px;
      const bool ok = projection.Project(CuSplineEval3(sp.x.data(), sp.y.data(), sp.y2.data(), c, double(j) / steps), px);
      if (ok || j == 0) d.strip.push_back(px.x), d.strip.push_back(px.y);
    }
    if (current && doc.GetSafeCount(A_FLEX, f, kFlexWaysAttr) <= 0)
      for (int32_t j = 0; j < c; ++j) {
        Pixel px;
        if (!projection.Project(sp.y[size_t(j)], px)) continue;
        d.squares.push_back({double(px.x), double(px.y), j == curPart ? big : h, j == curPart ? kFlexPointSel : kFlexPoint});
      }
    out.push_back(std::move(d));
  }
}

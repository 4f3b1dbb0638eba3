/*
 * Pins down when FetchRequestEqual accepts a stored frame's request for a wanted one. One table
 * changes a single field and expects a difference in both argument orders, the next covers fields
 * that count only under certain settings, and the third covers interlace modes that stand for one
 * another. Each row runs on two fresh requests, so rows cannot affect each other; the calibration
 * maps they share are kept alive by KeptMap. The last test checks that a copied request owns its
 * lists.
 */
#include "shots/fetchreq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lens/calimap.h"
#include "prep/prepplan.h"

namespace {

// A map the test keeps alive: one reference held for the whole run.
CaliMap* KeptMap() {
  // The reference added here is never given back, so the map outlives every request pointing to
  // it, whatever those release. Callers keep the result in a function static and so make it once.
  CaliMap* m = new NullLensCali;
  m->AddRef();
  return m;
}

// The name shows up in failure messages; change is applied to one request of an equal pair.
struct FieldCase {
  const char* name;
  std::function<void(FetchRequest&)> change;
};

// Changing any one field of the stored request makes it unequal to the wanted one.
TEST(FetchRequestEqual, EveryFieldMatters) {
  // Static, so the lambdas in the table can use it without capturing it.
  static CaliMap* caliB = KeptMap();
  // The NaN row is there because NaN answers false to both < and >: an equality built from those
  // two would take it for equal.
  const std::vector<FieldCase> cases = {
      {"frame", [](FetchRequest& r) { r.frame = 11; }},
      {"wantAlpha", [](FetchRequest& r) { r.wantAlpha = 1; }},
      {"srcDepth", [](FetchRequest& r) { r.srcDepth = 1; }},
      {"outDepth", [](FetchRequest& r) { r.outDepth = 2; }},
      {"rangeAdjust", [](FetchRequest& r) { r.rangeAdjust = 0.5; }},
      {"preApply", [](FetchRequest& r) { r.preApply = 1; }},
      {"interlace 3", [](FetchRequest& r) { r.interlace = 3; }},
      {"resample", [](FetchRequest& r) { r.resample = 2; }},
      {"blur", [](FetchRequest& r) { r.blur = 1; }},
      {"hiPass", [](FetchRequest& r) { r.hiPass = 1; }},
      {"lumaBlur", [](FetchRequest& r) { r.lumaBlur = 1; }},
      {"chromaBlur", [](FetchRequest& r) { r.chromaBlur = 1; }},
      {"outWidth", [](FetchRequest& r) { r.outWidth = 100; }},
      {"outHeight", [](FetchRequest& r) { r.outHeight = 100; }},
      {"padding", [](FetchRequest& r) { r.padding[2] = 0.1; }},
      {"roi", [](FetchRequest& r) { r.roi[3] = 0.5; }},
      {"lensCali", [](FetchRequest& r) { SetPlanLensCali(r.Plan(), caliB); }},
      {"squeeze", [](FetchRequest& r) { r.squeeze = 2; }},
      {"distort", [](FetchRequest& r) { r.distort = 0.1; }},
      {"cubic", [](FetchRequest& r) { r.cubic = 0.1; }},
      {"quartic", [](FetchRequest& r) { r.quartic = 0.1; }},
      {"scale", [](FetchRequest& r) { r.scale = 1.1; }},
      {"vScale", [](FetchRequest& r) { r.vScale = 1.1; }},
      {"eccentricity", [](FetchRequest& r) { r.eccentricity = 0.25; }},
      {"levels", [](FetchRequest& r) { r.levels[1] = 0.4; }},
      {"color", [](FetchRequest& r) { r.color = 0.9; }},
      {"hue", [](FetchRequest& r) { r.hue = 10; }},
      {"exposure", [](FetchRequest& r) { r.exposure = 1; }},
      {"channel", [](FetchRequest& r) { r.channel = 2; }},
      {"invert", [](FetchRequest& r) { r.invert = 1; }},
      {"interp", [](FetchRequest& r) { r.interp = 0; }},
      {"mirror", [](FetchRequest& r) { r.mirror = 1; }},
      {"denoise", [](FetchRequest& r) { r.denoise = 1; }},
      {"vrMode", [](FetchRequest& r) { r.vrMode = 1; }},
      {"lensType", [](FetchRequest& r) { r.lensType = 2; }},
      {"stabBlend", [](FetchRequest& r) { r.stabBlend = 1; }},
      {"needsGeometry", [](FetchRequest& r) { r.needsGeometry = 1; }},
      {"stabFlags", [](FetchRequest& r) { r.stabFlags = 2; }},
      {"curveMask", [](FetchRequest& r) { r.curveMask = 1; }},
      {"rangeAdjust NaN", [](FetchRequest& r) { r.rangeAdjust = NAN; }},
  };
  for (const auto& c : cases) {
    FetchRequest a, b;
    a.frame = b.frame = 10;
    // Shows that the pair is equal beforehand, so the difference found next comes from the row's
    // change alone.
    EXPECT_TRUE(FetchRequestEqual(a, b)) << c.name;
    c.change(b);
    EXPECT_FALSE(FetchRequestEqual(a, b)) << c.name;
    // A comparison that looked at just one side's switches, such as a curveMask of 0 against 1,
    // could see the difference in one order and miss it in the other.
    EXPECT_FALSE(FetchRequestEqual(b, a)) << c.name << " (reversed)";
  }
}

// Fields compared only in some settings.
TEST(FetchRequestEqual, ConditionalFields) {
  static CaliMap* cali = KeptMap();
  // set prepares both requests, the wanted one first, in the order FetchRequestEqual takes them.
  struct Case {
    const char* name;
    std::function<void(FetchRequest& wanted, FetchRequest& stored)> set;
    bool equal;
  };
  // The aspects matter only once something spatial is on. A srcAspect of 2 against the default
  // passes for neutral requests, but counts when both sides have distort 0.1, blur 1, a
  // calibration, an output size or stabFlags 1. A calibration in turn makes distort itself
  // irrelevant.
  const std::vector<Case> cases = {
      {"srcAspect, neutral", [](FetchRequest&, FetchRequest& s) { s.srcAspect = 2; }, true},
      {"outAspect, neutral", [](FetchRequest&, FetchRequest& s) { s.outAspect = 2; }, true},
      {"srcAspect with distortion",
       [](FetchRequest& w, FetchRequest& s) { w.distort = s.distort = 0.1, s.srcAspect = 2; }, false},
      {"srcAspect with blur", [](FetchRequest& w, FetchRequest& s) { w.blur = s.blur = 1, s.srcAspect = 2; },
       false},
      {"srcAspect with calibration",
       [](FetchRequest& w, FetchRequest& s) { SetPlanLensCali(w.Plan(), cali), SetPlanLensCali(s.Plan(), cali), s.srcAspect = 2; }, false},
      {"srcAspect with output size",
       [](FetchRequest& w, FetchRequest& s) { w.outWidth = s.outWidth = 9, s.srcAspect = 2; }, false},
      {"srcAspect with stabilisation",
       [](FetchRequest& w, FetchRequest& s) { w.stabFlags = s.stabFlags = 1, s.srcAspect = 2; }, false},
      {"plateWidth without calibration", [](FetchRequest&, FetchRequest& s) { s.plateWidth = 3; }, true},
      {"plateWidth, calibration mode 0",
       [](FetchRequest& w, FetchRequest& s) { SetPlanLensCali(w.Plan(), cali), SetPlanLensCali(s.Plan(), cali), s.plateWidth = 3; }, true},
      {"plateWidth, calibration mode 1",
       [](FetchRequest& w, FetchRequest& s) {
         // plateWidth counts only with both a calibration and mode 1; the row above sets the same
         // width of 3 in mode 0 and stays equal.
         SetPlanLensCali(w.Plan(), cali), SetPlanLensCali(s.Plan(), cali);
         w.lensCaliMode = s.lensCaliMode = 1;
         s.plateWidth = 3;
       },
       false},
      {"distort under a calibration",
       [](FetchRequest& w, FetchRequest& s) { SetPlanLensCali(w.Plan(), cali), SetPlanLensCali(s.Plan(), cali), s.distort = 0.2; }, true},
      {"lensParms, classic lens", [](FetchRequest&, FetchRequest& s) { s.lensParms = {1, 2}; }, true},
      {"lensParms, advanced lens",
       [](FetchRequest& w, FetchRequest& s) {
         // Lens type 3 brings lensParms into the comparison, so 2 against 2.5 differs; under the
         // default type a changed list goes unnoticed.
         w.lensType = s.lensType = 3;
         w.lensParms = {1, 2};
         s.lensParms = {1, 2.5};
       },
       false},
      {"lensParms count",
       [](FetchRequest& w, FetchRequest& s) {
         // The extra entry is 0 on purpose: comparing just the shared entries, or reading a
         // missing one as 0, would call these lists equal.
         w.lensType = s.lensType = 3;
         w.lensParms = {1, 2};
         s.lensParms = {1, 2, 0};
       },
       false},
      {"stab records unused", [](FetchRequest&, FetchRequest& s) { s.stabA.fixRotation = 1; }, true},
      {"stab records with stabilisation",
       [](FetchRequest& w, FetchRequest& s) { w.stabFlags = s.stabFlags = 1, s.stabB.act[2] = 1; }, false},
      {"stab records, vr mode 2",
       [](FetchRequest& w, FetchRequest& s) { w.vrMode = s.vrMode = 2, s.stabA.fixFov = 1; }, false},
      {"stab records, lens type 10",
       [](FetchRequest& w, FetchRequest& s) { w.lensType = s.lensType = 10, s.stabA.ref[0] = 1; }, false},
      {"stab 12th double ignored",
       [](FetchRequest& w, FetchRequest& s) { w.stabFlags = s.stabFlags = 1, s.stabA.unused = 5; }, true},
      {"curves unused", [](FetchRequest&, FetchRequest& s) { s.curveX[0] = {0, 1}; }, true},
      {"curve knots",
       [](FetchRequest& w, FetchRequest& s) {
         // Both masks are 1, yet the changed knot sits in curve 2 and must still count, so the
         // comparison may not be narrowed to curve 0.
         w.curveMask = s.curveMask = 1;
         w.curveX[2] = {0, 1};
         s.curveX[2] = {0, 0.9};
       },
       false},
      {"curve params",
       [](FetchRequest& w, FetchRequest& s) { w.curveMask = s.curveMask = 4, s.curveParms[1] = 1; }, false},
      {"curve knot count",
       [](FetchRequest& w, FetchRequest& s) {
         // The shorter list is the start of the longer one, so the sizes have to be compared too;
         // a loop over the longer list alone would read past the end of the other.
         w.curveMask = s.curveMask = 4;
         w.curveY[4] = {0, 1};
         s.curveY[4] = {0, 1, 1};
       },
       false},
  };
  for (const auto& c : cases) {
    FetchRequest w, s;
    c.set(w, s);
    EXPECT_EQ(FetchRequestEqual(w, s), c.equal) << c.name;
  }
}

// Interlace modes: mode 2 counts as 1, and for a spatially neutral request
// 1 counts as 0.
TEST(FetchRequestEqual, InterlaceModes) {
  struct Case {
    int wanted, stored;
    double blur;
    bool equal;
  };
  // With blur 0 a wanted 2 becomes 1 and then 0, so stored 0, 1 and 2 all match. With blur 1 it
  // stops at 1, so stored 1 matches and 0 does not. Modes 3 and 4 are not folded into others: 4
  // against 3 differs.
  const Case cases[] = {
      {2, 0, 0, true},  {2, 1, 0, true},  {2, 2, 0, true},  {2, 3, 0, false}, {0, 1, 0, true},
      {2, 0, 1, false}, {2, 1, 1, true},  {1, 2, 1, true},  {0, 1, 1, false}, {4, 3, 0, false},
  };
  for (const Case& c : cases) {
    FetchRequest w, s;
    w.interlace = c.wanted;
    s.interlace = c.stored;
    // Equal on both sides, so blur never causes the difference itself; it only decides whether the
    // request is spatially neutral.
    w.blur = s.blur = c.blur;
    EXPECT_EQ(FetchRequestEqual(w, s), c.equal) << c.wanted << " vs " << c.stored << " blur " << c.blur;
  }
}

TEST(FetchRequest, CopyIsDeep) {
  FetchRequest a;
  a.frame = 4;
  // This lens type and the nonzero curveMask below make the lists count. Without them the edits
  // after the copy would go unnoticed and the test would prove nothing.
  a.lensType = 5;
  a.lensParms = {1, 2, 3};
  a.curveMask = 3;
  a.curveX[1] = {0, 0.5, 1};
  a.curveY[1] = {0, 0.4, 1};
  FetchRequest* b = NewFetchRequestCopy(a);
  EXPECT_TRUE(FetchRequestEqual(a, *b));
  // If the copy shared its storage, this edit would show in both requests and they would still
  // compare equal.
  a.lensParms[1] = 9;
  EXPECT_FALSE(FetchRequestEqual(a, *b));
  // Restored, so that the next difference can come only from the curve.
  a.lensParms[1] = 2;
  a.curveY[1][1] = 0.3;
  EXPECT_FALSE(FetchRequestEqual(a, *b));
  // The copy belongs to the caller, who gives it back through this call.
  DeleteFetchRequest(b);
}

}  // namespace

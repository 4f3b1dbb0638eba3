// The program-wide brush settings: persistence under the "g." keys, the
// parameter drags' closed forms, the wheel rule and the read-out texts.
#include "viewmodel/persp/brushes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/cmdids.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/vucache.h"

namespace {

// Keeps the program-wide record as the test found it.
class BrushTest : public DocTest {
 protected:
  // Brush() hands out one program-wide record that the tests here write through, so a copy is
  // taken before each test body runs.
  void SetUp() override {
    DocTest::SetUp();
    saved_ = Brush();
  }
  void TearDown() override {
    // Put back after the test body, even when an ASSERT ended it early, so a changed size or
    // kernel can't leak into the next test.
    Brush() = saved_;
    DocTest::TearDown();
  }

 private:
  BrushSettings saved_;
};

TEST_F(BrushTest, DefaultsAndOneRecordForTheSwitches) {
  const BrushSettings d;
  EXPECT_EQ(d.brushSize, 40);
  EXPECT_EQ(d.brushStrength, 100);
  EXPECT_EQ(d.brushFlow, 1);
  EXPECT_EQ(d.softRange, 10);
  EXPECT_EQ(d.relaxKernel, 1);
  // The switches hold 0 or 1, so a sum of 0 means that all four start off.
  EXPECT_EQ(d.brushThru + d.brushUpdating + d.softSmudge + d.lockBoundary, 0);
  // The view's toggles flip the very record the brushes read.
  EXPECT_EQ(&PerspBrushSwitches(), &Brush());
}

// Every value differs from its default, so a key that is not written or not read back shows up as
// the default. The doubles are exact binary fractions with short decimal forms (0.0625 is 1/16),
// which is why the comparisons after the trip through text can be exact.
TEST_F(BrushTest, EveryKeyRoundTrips) {
  BrushSettings s;
  s.brushSize = 123.25, s.brushStrength = 37.5, s.brushFlow = 1.75, s.softRange = 0.0625;
  s.relaxKernel = 7, s.brushThru = 1, s.brushUpdating = 1, s.softSmudge = 1, s.lockBoundary = 1;
  VucEntry e;
  WriteBrushSettings(e, s);
  const char* const doubles[] = {"g.fuzrad", "g.fuzstr", "g.fuzflow", "g.soften_range"};
  const char* const ints[] = {"g.relaxkernel", "g.airbrush_thru", "g.airbrush_updating", "g.smudge_softly",
                              "g.lockRelaxBoundary"};
  for (const char* k : doubles) EXPECT_NE(e.TextOf(k, "d"), nullptr) << k;
  for (const char* k : ints) EXPECT_NE(e.TextOf(k, "i"), nullptr) << k;
  EXPECT_EQ(*e.TextOf("g.fuzrad", "d"), "123.25");
  BrushSettings back;
  ReadBrushSettings(e, back);
  EXPECT_EQ(back.brushSize, 123.25);
  EXPECT_EQ(back.brushStrength, 37.5);
  EXPECT_EQ(back.brushFlow, 1.75);
  EXPECT_EQ(back.softRange, 0.0625);
  EXPECT_EQ(back.relaxKernel, 7);
  EXPECT_EQ(back.brushThru, 1);
  EXPECT_EQ(back.brushUpdating, 1);
  EXPECT_EQ(back.softSmudge, 1);
  EXPECT_EQ(back.lockBoundary, 1);
  // A missing key keeps the value.
  VucEntry one;
  // This entry holds the strength alone. Reading it over the record filled above must change 37.5
  // to 5 and leave the size at 123.25.
  one.SetDouble("g.fuzstr", 5);
  ReadBrushSettings(one, back);
  EXPECT_EQ(back.brushStrength, 5);
  EXPECT_EQ(back.brushSize, 123.25);
}

// Loaded values are not clamped, but sizes, ranges and kernels that are not
// positive finite numbers read as the defaults.
TEST_F(BrushTest, LoadedValuesUnclampedButSane) {
  struct Case {
    const char* key;
    double value;
    // A pointer to member names the field a row checks, so one loop can serve size, range,
    // strength and flow.
    double BrushSettings::*d;
    double want;
  } cases[] = {
      {"g.fuzrad", 5000, &BrushSettings::brushSize, 5000},
      {"g.fuzrad", 0, &BrushSettings::brushSize, 40},
      {"g.fuzrad", -3, &BrushSettings::brushSize, 40},
      {"g.fuzrad", std::numeric_limits<double>::infinity(), &BrushSettings::brushSize, 40},
      {"g.fuzrad", std::nan(""), &BrushSettings::brushSize, 40},
      {"g.soften_range", 1e-12, &BrushSettings::softRange, 1e-12},
      {"g.soften_range", 0, &BrushSettings::softRange, 10},
      {"g.fuzstr", 250, &BrushSettings::brushStrength, 250},
      {"g.fuzflow", 3, &BrushSettings::brushFlow, 3},
  };
  for (const Case& c : cases) {
    VucEntry e;
    e.SetDouble(c.key, c.value);
    BrushSettings s;
    // 77 is neither a default nor a value in the table. For a stored size of -3, the result 40
    // shows that the reader replaced the field, while 77 would mean that it had merely skipped the
    // bad value.
    s.brushSize = 77, s.softRange = 77;  // a bad value reads as the default, not as what was there
    // The field under test keeps its 77 and the other one goes back to its default. Strength and
    // flow rows leave both at 77, which they never look at.
    if (c.d == &BrushSettings::brushSize) s.softRange = 10;
    if (c.d == &BrushSettings::softRange) s.brushSize = 40;
    ReadBrushSettings(e, s);
    EXPECT_EQ(s.*c.d, c.want) << c.key << " " << c.value;
  }
  // The kernel is an integer stored with SetInt, so it can't share the table of doubles. Starting
  // from 9 again tells a reset to 1 from a value left alone.
  for (int32_t k : {0, -2}) {
    VucEntry e;
    e.SetInt("g.relaxkernel", k);
    BrushSettings s;
    s.relaxKernel = 9;
    ReadBrushSettings(e, s);
    EXPECT_EQ(s.relaxKernel, 1) << k;
  }
  VucEntry e;
  // 80 lies above the 50 at which a kernel drag stops, yet loading keeps it.
  e.SetInt("g.relaxkernel", 80);
  BrushSettings s;
  ReadBrushSettings(e, s);
  EXPECT_EQ(s.relaxKernel, 80);
}

// d = ((x - x0) - (y - y0)) / 2, Shift x5 (wins), Ctrl x0.1.
TEST(BrushParams, DragsFollowTheClosedForms) {
  // With d as above, size and strength add d / 4, flow adds d / 200, the kernel adds d / 40 and
  // the range is multiplied by exp(d / 200). For the size row with dx 20 and dy -20, d is (20 +
  // 20) / 2 = 20, so 40 becomes 45. With dx 20 and Shift, d is 10 * 5 = 50, which adds 12.5. The
  // limits are 1 to 50 for the kernel, 1 to 1000 for size, 0 to 100 for strength, 0 to 2 for flow,
  // and a floor of 1e-8 for the range.
  struct Case {
    int32_t id;
    double saved;
    int32_t dx, dy, keys;
    double want;
  } cases[] = {
      {IDM_PERSP_RELAXKERNELMD, 1, 40, 0, 0, 1},  // 1.5 stored as 1
      {IDM_PERSP_RELAXKERNELMD, 1, 80, 0, 0, 2},
      {IDM_PERSP_RELAXKERNELMD, 1, -400, 0, 0, 1},
      {IDM_PERSP_RELAXKERNELMD, 49, 4000, 0, 0, 50},
      {IDM_PERSP_JEORANGEMD, 10, 200, 0, 0, 10 * std::exp(0.5)},
      {IDM_PERSP_JEORANGEMD, 10, 0, 200, 0, 10 * std::exp(-0.5)},
      {IDM_PERSP_JEORANGEMD, 1e-8, -2000, 0, 0, 1e-8},
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, 20, -20, 0, 45},  // right and up both increase
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, 20, 0, PMK_SHIFT, 52.5},
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, 20, 0, PMK_CONTROL, 40.25},
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, 20, 0, PMK_SHIFT | PMK_CONTROL, 52.5},
      {IDM_PERSP_JEOBRUSHSIZEMD, 40, -1000, 0, 0, 1},
      {IDM_PERSP_JEOBRUSHSIZEMD, 990, 1000, 0, 0, 1000},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, 50, 40, 0, 0, 55},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, 99, 40, 0, 0, 100},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, 1, -40, 0, 0, 0},
      {IDM_PERSP_JEOBRUSHFLOWMD, 1, 40, 0, 0, 1.1},
      {IDM_PERSP_JEOBRUSHFLOWMD, 1.99, 40, 0, 0, 2},
      {IDM_PERSP_JEOBRUSHFLOWMD, 0.05, -40, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(BrushParamDrag(c.id, c.saved, c.dx, c.dy, c.keys), c.want, 1e-12)
        << c.id << " " << c.saved << " " << c.dx << " " << c.dy << " " << c.keys;
}

TEST(BrushParams, TheWheelMultipliesBy1Point1PerNotch) {
  // The result is held to 1 to 1000: one notch up from 950 would give 1045 and stops at 1000, and
  // five notches down from 1 stay at 1. Zero notches leave the size as it is.
  struct Case {
    double size;
    int32_t notches;
    double want;
  } cases[] = {{40, 3, 40 * 1.331}, {40, -1, 40 / 1.1}, {40, 0, 40}, {950, 1, 1000}, {1, -5, 1}, {100, 100, 1000}};
  for (const Case& c : cases) EXPECT_NEAR(BrushWheelSize(c.size, c.notches), c.want, 1e-9) << c.size << " " << c.notches;
  EXPECT_NEAR(BrushWheelFactor(3), 1.331, 1e-12);
  // Repeated notches never reach 0 or infinity.
  double s = 40;
  // Going down from 40 reaches the floor after 39 notches, and going up from 1 reaches the ceiling
  // after 73. The remaining notches must stay exactly on the limit, hence the exact comparisons.
  for (int32_t i = 0; i < 1000; ++i) s = BrushWheelSize(s, -1);
  EXPECT_EQ(s, 1);
  for (int32_t i = 0; i < 1000; ++i) s = BrushWheelSize(s, 1);
  EXPECT_EQ(s, 1000);
}

TEST(BrushParams, ReadOutTexts) {
  BrushSettings s;
  // The fractions show the rounding: 40.4 reads as 40 and 55.6 as 56, while flow is padded to
  // three decimals.
  s.brushSize = 40.4, s.brushStrength = 55.6, s.brushFlow = 1.25, s.softRange = 2.5, s.relaxKernel = 3;
  s.brushThru = 1, s.softSmudge = 0, s.lockBoundary = 1, s.brushUpdating = 0;
  const std::pair<int32_t, std::string> want[] = {
      {IDM_PERSP_JEOBRUSHSIZEMD, "Brush: 40 px"},   {IDM_PERSP_JEOBRUSHSTRENGTHMD, "Strength: 56%"},
      {IDM_PERSP_JEOBRUSHFLOWMD, "Flow: 1.250"},    {IDM_PERSP_JEORANGEMD, "Range:    2.5"},
      {IDM_PERSP_RELAXKERNELMD, "Kernel: 3"},       {IDM_PERSP_JEOBRUPDATING, "Updating: Off"},
      {IDM_PERSP_JEOSURFORTHRU, "Brush: Thru"},     {IDM_PERSP_SOFTSMUDGE, "Softly: No"},
      {IDM_PERSP_RELAXLOCKBOUND, "Lock Edge: Yes"},
  };
  const auto got = BrushToolbarTexts(s);
  // The sizes must match before the loop, which indexes want by got's length. The order of the
  // rows counts too, as the flipped checks below pick rows 5 to 8 by position.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
  s.brushThru = 0, s.softSmudge = 1, s.lockBoundary = 0, s.brushUpdating = 1;
  const auto flipped = BrushToolbarTexts(s);
  EXPECT_EQ(flipped[5].second, "Updating: On");
  EXPECT_EQ(flipped[6].second, "Brush: Surface");
  EXPECT_EQ(flipped[7].second, "Softly: Yes");
  EXPECT_EQ(flipped[8].second, "Lock Edge: No");
}

// The toolbar's drag modes: live value, the size's circle at the view
// centre, Cancel back to the press value, ButtonUp keeps the new one.
TEST_F(BrushTest, ParameterDragModes) {
  SceneDoc doc;
  MakeScene(doc);
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  // The odd height fixes how the centre is rounded: the circle is measured from (100, 50), not
  // from (100, 50.5).
  v.width = 200, v.height = 101;
  const int32_t row = FindPerspectMode("GeoH Paint Parameters", IDM_PERSP_JEOBRUSHSIZEMD);
  auto* mode = dynamic_cast<JeoPaintParamPMode*>(PerspectModeAt(row));
  // The cast gives null if the row holds another kind of mode, and the test stops here before
  // using the pointer.
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->Which(), IDM_PERSP_JEOBRUSHSIZEMD);
  EXPECT_EQ(mode->HidesCursor(v), 0);
  Brush().brushSize = 40;
  ASSERT_EQ(mode->ButtonDown(v, nullptr, 10, 10, 0, 0), 1);
  ASSERT_FALSE(mode->circle.empty());
  // The circle's farthest point from the centre must be 40 pixels away, the same number as the
  // brush size.
  double far = 0;
  for (const Point& p : mode->circle) far = std::max(far, std::hypot(p.x - 100, p.y - 50));
  EXPECT_NEAR(far, 40, 1e-9);
  // The pointer moved 40 to the right of the press, so d is 20 and the size grows by 5.
  EXPECT_EQ(mode->Drag(v, 50, 10, 0, 0), 2);
  EXPECT_DOUBLE_EQ(Brush().brushSize, 45);
  mode->Cancel(v);
  EXPECT_DOUBLE_EQ(Brush().brushSize, 40);
  EXPECT_TRUE(mode->circle.empty());
  // Cancel ended the first drag, so a new press is needed to save 40 again. Moving 80 to the right
  // then gives d = 40 and a size of 50.
  ASSERT_EQ(mode->ButtonDown(v, nullptr, 10, 10, 0, 0), 1);
  mode->Drag(v, 90, 10, 0, 0);
  EXPECT_EQ(mode->ButtonUp(v, 90, 10, 0, 0), 1);
  EXPECT_DOUBLE_EQ(Brush().brushSize, 50);
  EXPECT_TRUE(mode->circle.empty());

  auto* kernel = dynamic_cast<JeoPaintParamPMode*>(
      PerspectModeAt(FindPerspectMode("GeoH Paint Parameters", IDM_PERSP_RELAXKERNELMD)));
  ASSERT_NE(kernel, nullptr);
  // The same mode class also drives the integer field: 80 to the right gives d = 40, one whole
  // kernel step from 1 to 2.
  Brush().relaxKernel = 1;
  kernel->ButtonDown(v, nullptr, 0, 0, 0, 0);
  kernel->Drag(v, 80, 0, 0, 0);
  EXPECT_EQ(Brush().relaxKernel, 2);
  kernel->Cancel(v);
  EXPECT_EQ(Brush().relaxKernel, 1);
}

}  // namespace

// The camera view's colour display modes: the drag rule d = dx - dy (Shift
// five times, Ctrl a tenth, 0.002 a pixel) held to each mode's range, cancel,
// the roto overlay shown by the roto-alpha press; the display commands and the
// buttons' texts.
#include "viewmodel/camera/cammode.h"

#include <gtest/gtest.h>

#include "commands/cmdids.h"
#include "viewmodel/camera/camcmds.h"

namespace {

// A view's values, and a monitor edge at x = 1000 that the cursor wraps at.
class View final : public CamModeView {
 public:
  // The modes read and write through these references, so a drag shows up directly in d, where the
  // tests set the start values and check the results.
  double& Gamma() override { return d.gamma; }
  double& Exposure() override { return d.exposure; }
  double& RotoAlpha() override { return d.rotoAlpha; }
  int32_t& RotoView() override { return d.rotoView; }
  // xs is the x of the press point, taken by reference so that a wrap can shift it along with the
  // cursor. Here a cursor at x = 1000 would reappear at 100, so the press point also moves back by
  // 900. The y arguments are unnamed because this edge wraps sideways only.
  void WrapCursor(int32_t x, int32_t, int32_t& xs, int32_t&) override {
    if (wrap && x >= 1000) xs -= 900, ++wraps;
  }
  CamDisplay d;
  bool wrap = false;
  int wraps = 0;
};

// Each row presses at (300, 400), makes two moves and a release, and checks the mode's field. For
// "up and right add", d = 250 + 250 = 500, times 0.002 is 1.0, so gamma goes from 1.0 to 2.0.
TEST(CamModes, DragRuleOverEachMode) {
  struct Case {
    const char* what;
    CamMode& mode;
    double start;
    int32_t dx, dy;
    uint32_t keys;
    double want;
  } cases[] = {
      {"100 px right to left lowers gamma by 0.2", CamGammaMode(), 1.0, -100, 0, 0, 0.8},
      {"with Shift by 1", CamGammaMode(), 2.0, -100, 0, kCamModeShift, 1.0},
      {"with Ctrl by 0.02", CamGammaMode(), 1.0, -100, 0, kCamModeCtrl, 0.98},
      {"Shift wins over Ctrl", CamGammaMode(), 2.0, -100, 0, kCamModeShift | kCamModeCtrl, 1.0},
      {"never below 0.01", CamGammaMode(), 1.0, -100, 0, kCamModeShift, 0.01},
      {"far left stops at 0.01", CamGammaMode(), 0.5, -5000, 0, 0, 0.01},
      {"up raises", CamGammaMode(), 1.0, 0, -100, 0, 1.2},
      {"up and right add", CamGammaMode(), 1.0, 250, -250, 0, 2.0},
      {"diagonal down-right cancels out", CamGammaMode(), 1.5, 80, 80, 0, 1.5},
      {"gamma at most 10", CamGammaMode(), 9.0, 0, -2000, kCamModeShift, 10.0},
      {"exposure right", CamExposeMode(), 0.0, 500, 0, 0, 1.0},
      {"exposure down lowers", CamExposeMode(), 0.0, 0, 100, 0, -0.2},
      {"exposure at least -10", CamExposeMode(), -9.0, -2000, 0, kCamModeShift, -10.0},
      {"exposure at most 10", CamExposeMode(), 9.5, 1000, 0, 0, 10.0},
      {"roto alpha", CamRotoAlphaMode(), 0.5, 100, 0, 0, 0.7},
      {"roto alpha at most 1", CamRotoAlphaMode(), 0.5, 1000, 0, 0, 1.0},
      {"roto alpha at least 0", CamRotoAlphaMode(), 0.5, 0, 1000, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View v;
    // The field under test is chosen by the mode's address, which works because each accessor
    // hands back the same object on every call. A new mode in the table needs its own line here,
    // or its row would set and check gamma.
    double* value = &v.d.gamma;
    if (&c.mode == &CamExposeMode()) value = &v.d.exposure;
    if (&c.mode == &CamRotoAlphaMode()) value = &v.d.rotoAlpha;
    *value = c.start;
    // The start value has to be stored before the press, since the drag is measured from the value
    // held at that moment.
    ASSERT_EQ(c.mode.Begin(&v, 300, 400, 0), 1);
    // Moves on the way end where the last one is.
    EXPECT_EQ(c.mode.Drag(&v, 300 + c.dx / 2, 400 + c.dy / 3, c.keys), 2);
    // Distance counts from the press, not from the previous move. With (250, -250) the first move
    // is at (125, -83), 208 pixels and gamma 1.416; the second must give 2.0, not 1.416 plus
    // another 1.0.
    EXPECT_EQ(c.mode.Drag(&v, 300 + c.dx, 400 + c.dy, c.keys), 2);
    EXPECT_NEAR(*value, c.want, 1e-12);
    // The release comes at the same point as the last move and must not apply the distance a
    // second time.
    EXPECT_EQ(c.mode.End(&v, 300 + c.dx, 400 + c.dy, c.keys), 1);
    EXPECT_NEAR(*value, c.want, 1e-12);
  }
}

TEST(CamModes, CancelRestoresTheValueAtThePress) {
  for (CamMode* m : {static_cast<CamMode*>(&CamGammaMode()), static_cast<CamMode*>(&CamExposeMode()),
                     static_cast<CamMode*>(&CamRotoAlphaMode())}) {
    SCOPED_TRACE(m->Name());
    View v;
    // The order is gamma, exposure, channel, rotoView, rotoAlpha. All three draggable values lie
    // inside their ranges, so the drag below can change each of them.
    v.d = {1.7, -3.25, 3, 0, 0.3};
    const CamDisplay before = v.d;
    ASSERT_EQ(m->Begin(&v, 10, 10, 0), 1);
    m->Drag(&v, 200, -50, kCamModeShift);
    // Guards against an empty pass: if the drag changed nothing, the checks after Cancel would
    // hold anyway. Here d = 190 + 60 = 250, with Shift a change of 2.5: gamma reaches 4.2,
    // exposure -0.75, and roto alpha stops at 1.
    EXPECT_FALSE(v.d.gamma == before.gamma && v.d.exposure == before.exposure && v.d.rotoAlpha == before.rotoAlpha);
    m->Cancel(&v);
    EXPECT_EQ(v.d.gamma, before.gamma);
    EXPECT_EQ(v.d.exposure, before.exposure);
    EXPECT_EQ(v.d.rotoAlpha, before.rotoAlpha);
    // rotoView is left out of the comparison because the roto-alpha press turns it on and a cancel
    // does not turn it off again.
    EXPECT_EQ(v.d.channel, before.channel);
  }
}

TEST(CamModes, RotoAlphaPressShowsTheOverlayAndCancelKeepsItShown) {
  View v;
  v.d.rotoView = 0;
  v.d.rotoAlpha = 0.5;
  ASSERT_EQ(CamRotoAlphaMode().Begin(&v, 0, 0, 0), 1);
  EXPECT_EQ(v.d.rotoView, 1);
  CamRotoAlphaMode().Drag(&v, 50, 0, 0);
  EXPECT_DOUBLE_EQ(v.d.rotoAlpha, 0.6);
  CamRotoAlphaMode().Cancel(&v);
  EXPECT_DOUBLE_EQ(v.d.rotoAlpha, 0.5);
  EXPECT_EQ(v.d.rotoView, 1);
  // The gamma press leaves the overlay alone.
  View w;
  ASSERT_EQ(CamGammaMode().Begin(&w, 0, 0, 0), 1);
  EXPECT_EQ(w.d.rotoView, 0);
}

// A null view makes Begin and Drag answer 0, where a working press answers 1 and a move 2.
TEST(CamModes, ModesWithoutAViewRefuseThePress) {
  EXPECT_EQ(CamGammaMode().Begin(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(CamExposeMode().Drag(nullptr, 5, 5, 0), 0);
  CamRotoAlphaMode().Cancel(nullptr);  // nothing to restore, no crash
  EXPECT_STREQ(CamGammaMode().Name(), "CamGammaCMode");
  EXPECT_STREQ(CamExposeMode().Name(), "CamExposeCMode");
  EXPECT_STREQ(CamRotoAlphaMode().Name(), "CamRotoAlphaCMode");
  EXPECT_EQ(CamGammaMode().Second(), 0);
  EXPECT_FALSE(CamExposeMode().HidesCursor(nullptr));
}

// A wrap at the monitor edge moves the press point with the cursor: the value
// goes on from where it was, with no jump.
TEST(CamModes, CursorWrapKeepsTheValueContinuous) {
  View v;
  v.wrap = true;
  ASSERT_EQ(CamGammaMode().Begin(&v, 900, 0, 0), 1);
  CamGammaMode().Drag(&v, 1000, 0, 0);  // +100 px: 1.2, then the cursor wraps to x = 100
  EXPECT_NEAR(v.d.gamma, 1.2, 1e-12);
  EXPECT_EQ(v.wraps, 1);
  // The wrap took the press point from 900 to 0, so x = 150 is 150 pixels from it and gamma is 1.0
  // + 0.3. With the press point still at 900 the distance would be -750 and gamma would drop to
  // its floor of 0.01.
  CamGammaMode().Drag(&v, 150, 0, 0);  // 50 px further on the other side
  EXPECT_NEAR(v.d.gamma, 1.3, 1e-12);
}

TEST(CamModes, DisplayCommands) {
  struct Case {
    int32_t id, code;
    CamDisplay before;
    CamDisplay after;
  } cases[] = {
      {IDM_CAM_GAMMA_CONTROL, 1, {2.5, 1, 3, 1, 0.2}, {1.0, 1, 3, 1, 0.2}},
      {IDM_CAM_GAMMA_CONTROL, 0, {2.5, 1, 3, 1, 0.2}, {2.5, 1, 3, 1, 0.2}},  // the release of a drag
      {IDM_CAM_EXPOSURE_CONTROL, 1, {2.5, 1, 3, 1, 0.2}, {2.5, 0, 3, 1, 0.2}},
      {IDM_CAM_VIEW_ROTO, 1, {2.5, 1, 3, 1, 0.2}, {2.5, 1, 3, 0, 0.2}},
      {IDM_CAM_VIEW_RGB, 0, {1, 0, 4, 0, 0.5}, {1, 0, 0, 0, 0.5}},
      {IDM_CAM_VIEW_R, 0, {1, 0, 0, 0, 0.5}, {1, 0, 2, 0, 0.5}},
      {IDM_CAM_VIEW_G, 0, {1, 0, 2, 0, 0.5}, {1, 0, 3, 0, 0.5}},
      {IDM_CAM_VIEW_G, 0, {1, 0, 3, 0, 0.5}, {1, 0, 0, 0, 0.5}},  // again: back to all channels
      {IDM_CAM_VIEW_B, 0, {1, 0, 0, 0, 0.5}, {1, 0, 4, 0, 0.5}},
      {IDM_CAM_VIEW_A, 0, {1, 0, 4, 0, 0.5}, {1, 0, 5, 0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " code " << c.code);
    CamDisplay d = c.before;
    // True means the id was recognised, not that something changed: the gamma command with code 0
    // also answers true and leaves every value alone.
    EXPECT_TRUE(CamDisplayCommand(d, c.id, c.code));
    EXPECT_EQ(d.gamma, c.after.gamma);
    EXPECT_EQ(d.exposure, c.after.exposure);
    EXPECT_EQ(d.channel, c.after.channel);
    EXPECT_EQ(d.rotoView, c.after.rotoView);
    EXPECT_EQ(d.rotoAlpha, c.after.rotoAlpha);
  }
  CamDisplay d;
  EXPECT_FALSE(CamDisplayCommand(d, IDM_VIEW_FILLWIN, 0));
  bool on = false;
  d.channel = 3;
  // The return value says whether the id has an on/off state, and the state itself comes back in
  // the last argument. Channel 3 is the one IDM_CAM_VIEW_G selects.
  EXPECT_TRUE(CamDisplayButtonOn(d, IDM_CAM_VIEW_G, on));
  EXPECT_TRUE(on);
  // on is still true from the call before, so the false that follows shows that the function
  // writes it.
  EXPECT_TRUE(CamDisplayButtonOn(d, IDM_CAM_VIEW_RGB, on));
  EXPECT_FALSE(on);
  EXPECT_FALSE(CamDisplayButtonOn(d, IDM_CAM_GAMMA_CONTROL, on));
}

TEST(CamModes, ButtonTexts) {
  CamDisplay d;
  // At the default values the buttons show plain names; once a value differs, or the overlay is
  // shown, they show the number instead.
  EXPECT_EQ(CamGammaButtonText(d.gamma), "Gamma");
  EXPECT_EQ(CamExposeButtonText(d.exposure), "Expose");
  EXPECT_EQ(CamRotoButtonText(d.rotoView, d.rotoAlpha), "RotoMask");
  d.gamma = 1.25, d.exposure = -0.5, d.rotoView = 1, d.rotoAlpha = 0.5;
  EXPECT_EQ(CamGammaButtonText(d.gamma), "y=1.250");
  EXPECT_EQ(CamExposeButtonText(d.exposure), "x=-0.500");
  EXPECT_EQ(CamRotoButtonText(d.rotoView, d.rotoAlpha), "a=50.0%");
}

}  // namespace

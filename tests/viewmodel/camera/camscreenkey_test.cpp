// The camera view and the screen key on a real shot: a PNG written by
// ImageMagick, its left half pure green and its right half pure red. The view
// shows the overlay while the keying panel is open (not under the eyedropper)
// and the mask when asked; the mask is white exactly on the green half and
// the overlay leaves the red half as the frame; the eyedropper's click sets
// the key from the clicked colour in one undo step and goes off.
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/grnscrnpanel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imaging/image.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "scenedb/objattr.h"
#include "scene/objects.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/testkit.h"
#include "shots/trkimage.h"
#include "support/tempdir.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/camview.h"

namespace {

constexpr int32_t kW = 64, kH = 32;

bool HaveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

class CamScreenKey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick missing";
    const std::string png = dir.File("halves.png");
    const std::string cmd = "convert -size 32x32 xc:'#00FF00' -size 32x32 xc:'#FF0000' +append -depth 8 '" + png + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    shot = scope.AddShot(png.c_str());
    scope.Edit([&] {
      scope.doc.SetInt(0, A_SHOT, shot, SHOT_16BITSRC);
      scope.doc.SetInt(-1, A_SHOT, shot, SHOT_16BITOUT);
      scope.doc.SetInt(1, A_SHOT, shot, SHOT_SCNENA);
    });
    ReloadAllShots(scope.doc);
    scope.doc.activeShot = shot;
  }
  // Blue, green, red of the bottom-up 24-bit bitmap at (x, y), y from the top.
  static const uint8_t* At(const CamFrameDib& d, int32_t x, int32_t y) {
    return d.pixels + DibRowBytes24(d.header.width) * (d.header.height - 1 - y) + 3 * x;
  }
  int32_t Steps() {
    int32_t n = 0;
    Str s;
    while (scope.doc.GetUndoText(s, n)) ++n;
    return n;
  }

  TempDir dir;
  ShotDocScope scope;
  int32_t shot = -1;
};

}  // namespace

TEST_F(CamScreenKey, TheViewChoosesTheKeyImages) {
  SceneDoc& doc = scope.doc;
  struct Case {
    const char* what;
    int32_t panel, eyedropper, matte, keyed;
    CamImageSource want;
  } cases[] = {
      {"panel closed", 0, 0, 0, 1, CAMSRC_NORMAL},
      {"panel open", 1, 0, 0, 1, CAMSRC_GREEN_SCREEN},
      {"panel open under the eyedropper", 1, 1, 0, 1, CAMSRC_NORMAL},
      {"panel open, shot not keyed", 1, 0, 0, 0, CAMSRC_NORMAL},
      {"mask", 1, 0, 1, 1, CAMSRC_GREEN_MATTE},
      {"mask, shot not keyed", 1, 0, 1, 0, CAMSRC_NORMAL},
  };
  for (const Case& c : cases) {
    UiState(doc).keyingPanelOpen = c.panel, UiState(doc).pickMatteColor = c.eyedropper, UiState(doc).showGreenScreenMatte = c.matte;
    scope.Edit([&] { doc.SetInt(c.keyed, A_SHOT, shot, SHOT_SCNENA); });
    EXPECT_EQ(ChooseCamImageSource(CamSourceInputsOf(doc, false, 0)).source, c.want) << c.what;
  }
}

TEST_F(CamScreenKey, MaskIsWhiteOnTheKeyAndTheOverlayKeepsTheRest) {
  DibBuffer buf;
  CamFrameDib mask;
  ASSERT_TRUE(CamScreenKeyDib(scope.doc, shot, 0, 1, buf, mask));
  ASSERT_EQ(mask.header.width, kW);
  ASSERT_EQ(mask.header.height, kH);
  ASSERT_EQ(mask.header.bitCount, 24);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t want = x < kW / 2 ? 255 : 0;
      const uint8_t* p = At(mask, x, y);
      ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << x << "," << y;
    }
  UiState(scope.doc).gscreen_alpha = 0.5;
  CamFrameDib overlay;
  ASSERT_TRUE(CamScreenKeyDib(scope.doc, shot, 0, 0, buf, overlay));
  int32_t changed = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t* p = At(overlay, x, y);
      if (x >= kW / 2) {
        ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255) << x << "," << y;
      } else if (!(p[0] == 0 && p[1] == 255 && p[2] == 0)) {
        ++changed;
      }
    }
  // Every key pixel lies under the half-opaque checkerboard.
  EXPECT_EQ(changed, kW / 2 * kH);
  FreeDibBuffer(buf);
  // No such shot: nothing.
  CamFrameDib none;
  EXPECT_FALSE(CamScreenKeyDib(scope.doc, 7, 0, 0, buf, none));
  EXPECT_EQ(none.pixels, nullptr);
}

TEST_F(CamScreenKey, EyedropperSetsTheKeyInOneStepAndGoesOff) {
  SceneDoc& doc = scope.doc;
  scope.Edit([&] { doc.SetDouble(40.0, A_SHOT, shot, SHOT_SCNHUE); });
  const int32_t steps = Steps();
  // Off: the click is not the eyedropper's.
  EXPECT_FALSE(ScreenKeyEyedropperClick(doc, shot, Point(-0.5, 0)));
  EXPECT_EQ(Steps(), steps);
  // An unreadable frame keeps it on and changes nothing.
  UiState(doc).pickMatteColor = 1;
  EXPECT_TRUE(ScreenKeyEyedropperClick(doc, 9, Point(-0.5, 0)));
  EXPECT_EQ(UiState(doc).pickMatteColor, 1);
  EXPECT_EQ(Steps(), steps);
  // The green half: the key of pure green (hue -135, brightness 0, chroma 0.886).
  EXPECT_TRUE(ScreenKeyEyedropperClick(doc, shot, Point(-0.5, 0)));
  EXPECT_EQ(UiState(doc).pickMatteColor, 0);
  EXPECT_EQ(Steps(), steps + 1);
  Str s;
  doc.GetUndoText(s, 0);
  EXPECT_STREQ(s.Text(), "Set screen matte color");
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SCNHUE), -135);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SCNLUMA), 0);
  EXPECT_NEAR(doc.GetDouble(A_SHOT, shot, SHOT_SCNCHROMA), 0.886, 5e-4);
  doc.UndoStep();
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SCNHUE), 40.0);
}

// The roto-alpha display (RotoMask with the alpha channel): the camera's
// roto matte as grey; with the shot's key on, the matte made binary and the
// keyed (green) half taken out. A garbage box in front of the camera's
// full-frame spline leaves both halves with owned and unowned pixels.
TEST_F(CamScreenKey, RotoAlphaDisplayIsTheMatteLessTheKey) {
  SceneDoc& doc = scope.doc;
  RotoAxs roto(doc);
  doc.BeginUndo();
  const int32_t camera = NewObject(doc, false);
  doc.SetInt(camera, A_OBJECT, camera, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, camera, OBJ_SHOT);
  ASSERT_EQ(ShotCameraObject(doc, shot), camera);
  const int32_t full = roto.NewSpline(shot, kSplineBox, Point(-2.5, -1.5), Point(2.5, 1.5));
  doc.SetInt(camera, A_SPLINE, full, SPLINE_OBJ);
  const int32_t box = roto.NewSpline(shot, kSplineBox, Point(-1.0, -0.5), Point(1.0, 0.5));
  doc.SetInt(-1, A_SPLINE, box, SPLINE_OBJ);
  doc.AcceptUndo("Splines");
  ImgBuffer* ref = NewGeneric24(kW, kH);
  RenderRotoAlpha(doc, camera, 0, ref, false);
  const uint8_t* matte = ref->MaskPlane();
  ASSERT_NE(matte, nullptr);
  int32_t owned[2] = {0, 0};
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) owned[x >= kW / 2] += matte[y * kW + x] == 255;
  for (const int32_t n : owned) ASSERT_TRUE(n > 0 && n < kW / 2 * kH) << n;
  EXPECT_EQ(ChooseCamImageSource(CamSourceInputsOf(doc, true, 5)).source, CAMSRC_ROTO_ALPHA);
  for (const int32_t keyed : {0, 1}) {
    scope.Edit([&] { doc.SetInt(keyed, A_SHOT, shot, SHOT_SCNENA); });
    DibBuffer buf;
    CamFrameDib d;
    ASSERT_TRUE(CamRotoAlphaDib(doc, shot, camera, 0, buf, d)) << keyed;
    ASSERT_EQ(d.header.width, kW);
    ASSERT_EQ(d.header.height, kH);
    ASSERT_EQ(d.header.bitCount, 24);
    EXPECT_EQ(d.pixels, buf.bits);
    int32_t white = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t m = matte[y * kW + x];
        const uint8_t want = keyed && x < kW / 2 ? 0 : m;
        const uint8_t* p = At(d, x, y);
        ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << keyed << " " << x << "," << y;
        white += p[0] == 255;
      }
    EXPECT_EQ(white, owned[1] + (keyed ? 0 : owned[0])) << keyed;
    FreeDibBuffer(buf);
  }
  ref->Release();
  DibBuffer buf;
  CamFrameDib none;
  EXPECT_FALSE(CamRotoAlphaDib(doc, 7, camera, 0, buf, none)) << "no such shot";
  EXPECT_FALSE(CamRotoAlphaDib(doc, shot, -1, 0, buf, none)) << "no such object";
  EXPECT_EQ(none.pixels, nullptr);
  EXPECT_EQ(buf.bits, nullptr);
}

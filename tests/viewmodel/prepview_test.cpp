#include <gtest/gtest.h>

#include <string>

#include "scene/shotprep.h"
#include "shots/prepckl.h"
#include "support/trkscene.h"
#include "viewmodel/prepui.h"

namespace {

std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

// A preview of 401 x 401 pixels on a square plan: pixel = (p + 1) * 200.
struct Preview {
  explicit Preview(TrkScene& S) : ui(&S.doc, S.shot) {
    S.Fill([&] { S.doc.SetDouble(1.0, A_SHOT, S.shot, SHOT_ASPECT); });
    const PrepRect view{0, 0, 401, 401};
    ui.RebuildWarpPlan(&view, 0);
    ui.view_aspect = 1;
  }
  PrepUI ui;
};

}  // namespace

TEST(PrepViewTools, RoiDragsAndRightClick) {
  TrkScene S(10);
  Preview P(S);
  PrepUI& ui = P.ui;
  S.Fill([&] { SetShotRoiKey(S.doc, S.shot, 0, 0.0, 0.0, 0.5, 0.5); });
  const std::string before = S.Bytes();
  int32_t W = 0, H = 0;
  ui.FittedSize(W, H);
  ASSERT_EQ(W, 401);
  ASSERT_EQ(H, 401);
  struct Case {
    const char* name;
    int32_t x, y;  // press
    int32_t dx, dy;
    bool cancel;
    double roi[4];
    const char* step;
  } cases[] = {
      // The outline (left edge at pixel 100) moves the region by offset / 401 per pixel.
      {"move", 100, 200, 40, -20, false, {40.0 / 401, -20.0 / 401, 0.5, 0.5}, "Drag ROI"},
      // The corner (300, 300) resizes by half the offset.
      {"resize", 300, 300, 40, 20, false, {0, 0, 0.5 + 20.0 / 401, 0.5 + 10.0 / 401}, "Drag ROI"},
      {"right-click", 300, 300, 40, 20, true, {0, 0, 0.5, 0.5}, ""},
      {"empty space", 20, 20, 40, 20, false, {0, 0, 0.5, 0.5}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Str t;
    int32_t steps = 0;
    while (S.doc.GetUndoText(t, steps)) ++steps;
    ui.MouseDown(c.x, c.y);
    for (int32_t k = 1; k <= 4; ++k) ui.MouseMove(c.x + c.dx * k / 4, c.y + c.dy * k / 4);
    if (c.cancel) ui.MouseCancel();
    else ui.MouseUp();
    double r[4];
    GetShotRoiAt(S.doc, S.shot, 0, &r[0], &r[1], &r[2], &r[3]);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.roi[i], 1e-12) << i;
    int32_t after = 0;
    while (S.doc.GetUndoText(t, after)) ++after;
    if (*c.step) EXPECT_EQ(Newest(S.doc), c.step);
    if (!*c.step) EXPECT_EQ(after, steps) << "no step";
    if (c.cancel || !*c.step) EXPECT_EQ(S.Bytes(), before) << "restored exactly";
    if (*c.step) S.doc.UndoStep();
    EXPECT_EQ(S.Bytes(), before);
  }
}

TEST(PrepViewTools, Checklines) {
  TrkScene S(10);
  Preview P(S);
  PrepUI& ui = P.ui;
  S.Fill([&] { SetShotRoiKey(S.doc, S.shot, 0, 0.0, 0.0, 0.1, 0.1); });  // out of the way
  PrepChecklines = {{Point(-0.5, 0.5), Point(0.5, 0.5), 0}};
  PrepChecklinesModified = 0;
  // A click on the end point that does not move past 4 pixels selects it.
  ui.MouseDown(300, 300);
  ui.MouseMove(303, 302);
  ui.MouseUp();
  EXPECT_EQ(Newest(S.doc), "Select checkline");
  EXPECT_EQ(PrepChecklineSel, 2);
  EXPECT_EQ(PrepChecklines[0].end.x, 0.5);
  // Dragging the line moves both ends by the offset.
  ui.MouseDown(200, 300);
  ui.MouseMove(220, 300);
  ui.MouseMove(240, 280);
  ui.MouseUp();
  EXPECT_EQ(Newest(S.doc), "Move checkline");
  EXPECT_NEAR(PrepChecklines[0].start.x, -0.3, 1e-12);
  EXPECT_NEAR(PrepChecklines[0].end.y, 0.4, 1e-12);
  EXPECT_EQ(PrepChecklinesModified, 1);
  S.doc.UndoStep();
  EXPECT_NEAR(PrepChecklines[0].start.x, -0.5, 1e-12);
  S.doc.RedoStep();
  EXPECT_NEAR(PrepChecklines[0].start.x, -0.3, 1e-12) << "redo after many rolled-back moves";
  // Add mode on empty space: a new line from press to release; undo removes it.
  create_ckl_mode = 1;
  ui.MouseDown(50, 50);
  ui.MouseMove(150, 60);
  ui.MouseUp();
  create_ckl_mode = 0;
  ASSERT_EQ(PrepChecklines.size(), 2u);
  EXPECT_NEAR(PrepChecklines[1].start.x, -0.75, 1e-12);
  EXPECT_NEAR(PrepChecklines[1].end.x, -0.25, 1e-12);
  EXPECT_NEAR(PrepChecklines[1].end.y, -0.7, 1e-12);
  EXPECT_EQ(Newest(S.doc), "Move checkline");
  S.doc.UndoStep();
  EXPECT_EQ(PrepChecklines.size(), 1u);
  S.doc.RedoStep();
  EXPECT_EQ(PrepChecklines.size(), 2u);
  // On a 360 VR shot nothing is grabbed.
  S.Fill([&] { SetShotVrMode(S.doc, S.shot, 1); });
  const int32_t sel = PrepChecklineSel;
  ui.MouseDown(200, 300);
  ui.MouseUp();
  EXPECT_EQ(PrepChecklineSel, sel);
  PrepChecklines.clear();
  PrepChecklineSel = -1;
}

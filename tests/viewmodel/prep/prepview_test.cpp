#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/shotattr.h"
#include "viewmodel/prep/prepdraw.h"
#include "shots/prepckl.h"
#include "support/trkscene.h"
#include "viewmodel/prep/prepui.h"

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

// The stabiliser's point of interest: hit within 3 pixels of its view
// position, each move keys the motion at the key frame to its value before
// the press plus half the offset per view pixel (negated on the Final plane).
TEST(PrepViewTools, PoiDragKeysTheStabiliserMotion) {
  TrkScene S(10);
  Preview P(S);
  PrepUI& ui = P.ui;
  S.Fill([&] {
    InitShotStabParams(S.doc, S.shot, true);
    SetShotVrMode(S.doc, S.shot, 0);
    SetShotRoiKey(S.doc, S.shot, 0, 0.5, 0.5, 0.1, 0.1);  // out of the way
    GenKeyCurve(&S.doc, 2, A_SHOT, S.shot, SHOT_GYRO_FIXMOT).SetKey2(5, 0.01, -0.02);
  });
  const std::string before = S.Bytes();
  auto motion = [&](int32_t f) {
    double m[2] = {0, 0};
    GenKeyCurve(&S.doc, 2, A_SHOT, S.shot, SHOT_GYRO_FIXMOT).Eval2(f, m);
    return std::pair<double, double>(m[0], m[1]);
  };
  const double q = 0.5 / 401;
  struct Case {
    const char* name;
    int32_t plane, keys, frame, vr;
    int32_t x, y, dx, dy;  // press and total offset
    bool cancel;
    int32_t keyFrame;      // where the motion is read; -1: nothing changes
    double u, v;           // the motion there after the drag
  } cases[] = {
      // With no motion at frame 0 the point is the image centre, pixel (200, 200).
      {"final plane", PREP_PLANE_FINAL, 0, 0, 0, 202, 197, 40, -20, false, 0, -40 * q, 20 * q},
      {"padded plane", PREP_PLANE_PADDED, 0, 0, 0, 200, 200, 40, -20, false, 0, 40 * q, -20 * q},
      {"key on: at the shown frame", PREP_PLANE_FINAL, 1, 5, 0, -1, -1, -12, 30, false, 5, 0.01 + 12 * q, -0.02 - 30 * q},
      {"key off: at frame 0", PREP_PLANE_FINAL, 0, 5, 0, -1, -1, 8, 8, false, 0, -8 * q, -8 * q},
      {"right-click", PREP_PLANE_FINAL, 0, 0, 0, 200, 200, 40, 20, true, -1, 0, 0},
      {"4 pixels off", PREP_PLANE_FINAL, 0, 0, 0, 204, 200, 40, 20, false, -1, 0, 0},
      {"360 shot", PREP_PLANE_FINAL, 0, 0, 1, 200, 200, 40, 20, false, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.dtype = c.plane;
    ui.makekeys = c.keys;
    ui.spinFrame = c.frame;
    S.Fill([&] { SetShotVrMode(S.doc, S.shot, c.vr); });
    const PrepRect view{0, 0, 401, 401};
    ui.RebuildWarpPlan(&view, 0);
    const std::string start = S.Bytes();
    int32_t x = c.x, y = c.y;
    if (x < 0) ui.PoiPixel(x, y);
    if (c.plane == PREP_PLANE_FINAL && c.frame == 0) {
      int32_t px = 0, py = 0;
      ui.PoiPixel(px, py);
      EXPECT_EQ(px, 200);
      EXPECT_EQ(py, 200);
    }
    const std::pair<double, double> m0 = motion(std::max(c.keyFrame, 0));
    ui.MouseDown(x, y);
    EXPECT_EQ(ui.drag_mode, c.keyFrame >= 0 || c.cancel ? 3 : 0);
    for (int32_t k = 1; k <= 4; ++k) ui.MouseMove(x + c.dx * k / 4, y + c.dy * k / 4);
    if (c.cancel) ui.MouseCancel();
    else ui.MouseUp();
    EXPECT_EQ(ui.drag_mode, 0);
    if (c.keyFrame < 0) {
      EXPECT_EQ(S.Bytes(), start) << "restored exactly";
      EXPECT_EQ(motion(0), m0);
      continue;
    }
    EXPECT_EQ(Newest(S.doc), "Drag POI");
    EXPECT_EQ(FindShotGyroFixMotKey(S.doc, S.shot, c.keyFrame) >= 0, true);
    EXPECT_NEAR(motion(c.keyFrame).first, c.u, 1e-12);
    EXPECT_NEAR(motion(c.keyFrame).second, c.v, 1e-12);
    S.doc.UndoStep();
    EXPECT_EQ(S.Bytes(), start);
  }
  S.Fill([&] { SetShotVrMode(S.doc, S.shot, 0); });
  EXPECT_EQ(S.Bytes(), before);
}

// The point is drawn only on shots with a reference track, at its view pixel;
// a pan of m radians puts it tan(m) / tan(fov / 2) of the half width off the
// centre, a tilt likewise vertically.
TEST(PrepViewTools, PoiDrawnWithAReferenceTrack) {
  TrkScene S(10);
  Preview P(S);
  PrepUI& ui = P.ui;
  // A square source as the square view shows it.
  S.Fill([&] {
    InitShotStabParams(S.doc, S.shot, true);
    S.doc.SetDouble(1.0, A_SHOT, S.shot, SHOT_SRCASP);
  });
  const PrepRect view{0, 0, 401, 401};
  PrepPaint paint;
  PlanPrepPreview(ui, view, 0, paint);
  EXPECT_FALSE(paint.poi) << "no reference track";
  ui.MouseDown(200, 200);
  EXPECT_EQ(ui.drag_mode, 3) << "still grabbed";
  ui.MouseCancel();
  S.Fill([&] {
    Tab<Vector> path;
    for (int32_t f = 0; f < 10; ++f) path.Append(Vector());
    SetShotGyroPath(S.doc, 1, S.shot, path, 0, 9);
  });
  const double g = std::tan(M_PI / 8);
  const std::array<std::array<double, 2>, 3> moves = {{{0, 0}, {0.05, 0}, {0, -0.03}}};
  for (const auto& [pan, tilt] : moves) {
    S.Fill([&] { GenKeyCurve(&S.doc, 2, A_SHOT, S.shot, SHOT_GYRO_FIXMOT).SetKey2(0, pan, tilt); });
    PlanPrepPreview(ui, view, 0, paint);
    ASSERT_TRUE(paint.poi);
    int32_t x = 0, y = 0;
    ui.PoiPixel(x, y);
    EXPECT_EQ(paint.poiAt, (PrepPx{x, y}));
    EXPECT_NEAR(std::abs(x - 200), std::tan(std::abs(pan)) / g * 200, 1.0) << pan;
    EXPECT_NEAR(std::abs(y - 200), std::tan(std::abs(tilt)) / g * 200, 1.0) << tilt;
  }
  S.Fill([&] { SetShotVrMode(S.doc, S.shot, 1); });
  PlanPrepPreview(ui, view, 0, paint);
  EXPECT_FALSE(paint.poi) << "360 shot";
}

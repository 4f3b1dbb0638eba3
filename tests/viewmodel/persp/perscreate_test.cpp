// Creation in a perspective view: the creator's point on the floor grid is
// where the pixel's ray from the view camera meets the plane (the ray built
// here from the field of view and the camera's axes), its scale is
// width / (2 r tan(fov / 2)), and the "Create mesh object" mode drives the
// creation calls: nothing without a chosen kind, a box in two drags with the
// view's drag kept open between them, one undo step, a cancelled flex.
#include "viewmodel/persp/perscreate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/undo.h"
#include "scene/scnattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

class PerspCreateTest : public ::testing::Test {
 protected:
  PerspCreateTest() {
    v.width = 800, v.height = 600;
    v.fov = 0.9;
    Transform cam;
    cam.RotFromAnglesXYZ(Vector(1.2, 0.1, 0.3));
    cam.SetRow(3, Vector(3, -40, 12));
    v.viewXform = cam;
    v.gridMode = 0;  // the floor, z = 0
    v.gridPos = 0;
  }
  // The ray through a pixel's centre by the pinhole formula, met with z = 0.
  Vector Floor(int32_t x, int32_t y) const {
    const double t = std::tan(v.fov / 2), a = static_cast<double>(v.width) / v.height;
    const double u = (x + 0.5) * 2 / v.width - 1, w = (y + 0.5) * 2 / v.height - 1;
    Vector d(u * t, -w * t / a, -1);
    d = d * (1 / d.Length());
    const Transform& X = v.viewXform;
    const Vector dw = X.Row(0) * d.x + X.Row(1) * d.y + X.Row(2) * d.z;
    const Vector O = X.Origin();
    return O + dw * (-O.z / dw.z);
  }
  std::string Newest() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  PerspectMode& Mode() {
    for (int32_t i = 0; i < PERSPECT_MODE_COUNT; ++i)
      if (PerspectModeMenuItem(i) == IDM_PERSP_CREATEMODE) return *PerspectModeAt(i);
    return *PerspectModeAt(0);
  }

  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  Perspect v{nullptr, &doc, PERSPECT_PARAM_BASE, nullptr};
};

TEST_F(PerspCreateTest, CreatorMeetsTheGridPlaneUnderThePixel) {
  CreaCreator c(v);
  for (const auto& [x, y] : {std::pair{400, 500}, {123, 588}, {790, 420}}) {
    Vector p;
    ASSERT_TRUE(c.PointAt(x, y, p)) << x << "," << y;
    const Vector want = Floor(x, y);
    EXPECT_NEAR((p - want).Length(), 0, 1e-9) << x << "," << y;
    EXPECT_NEAR(p.z, 0, 1e-9);
    const Transform t = c.PlaceAt(x, y);
    EXPECT_NEAR((t.Origin() - want).Length(), 0, 1e-9);
    EXPECT_EQ(t.Row(2).z, 1.0);  // the floor grid's axes
    const double r = (want - v.viewXform.Origin()).Length();
    EXPECT_NEAR(c.ScaleAt(x, y), 800 / (2 * r * std::tan(0.45)), 1e-9);
  }
  // Looking level, a pixel above the horizon never meets the floor: no point, no scale.
  v.viewXform = DefaultPerspectCamera();
  Vector p;
  EXPECT_FALSE(c.PointAt(400, 0, p));
  EXPECT_EQ(c.ScaleAt(400, 0), 0.0);
}

TEST_F(PerspCreateTest, ModeDrivesTheCreationCalls) {
  PerspectMode& m = Mode();
  EXPECT_STREQ(m.Name(), "Create mesh object");
  UiState(doc).create_type = -1;
  EXPECT_EQ(m.ButtonDown(v, nullptr, 400, 500, 0, 0), 0);

  // An extra point: press, a move, release finishes it.
  UiState(doc).create_type = CREATE_EXTRA;
  const int32_t units = static_cast<int32_t>(doc.undolist.Count());
  ASSERT_EQ(m.ButtonDown(v, nullptr, 400, 500, 0, 0), 1);
  EXPECT_EQ(m.Drag(v, 410, 505, 0, 0), 2);
  EXPECT_EQ(m.ButtonUp(v, 410, 505, 0, 0), 1);
  EXPECT_EQ(Newest(), "Created mesh object");
  EXPECT_EQ(static_cast<int32_t>(doc.undolist.Count()), units + 1);
  const int32_t e = doc.GetCount(A_EXTRA) - 1;
  Vector at;
  doc.GetValue(DT_VEC, &at, sizeof at, A_EXTRA, e, EXTRA_POS);
  EXPECT_NEAR((at - Floor(410, 505)).Length(), 0, 1e-9);

  // A box: the base drag keeps the view's drag open (-1), the height ends it.
  UiState(doc).create_type = CREATE_BOX;
  ASSERT_EQ(m.ButtonDown(v, nullptr, 300, 450, 0, 0), 1);
  m.Drag(v, 360, 500, 0, 0);
  EXPECT_EQ(m.ButtonUp(v, 360, 500, 0, 0), -1);
  m.Drag(v, 360, 470, 0, 0);
  EXPECT_EQ(m.ButtonUp(v, 360, 470, 0, 0), 1);
  EXPECT_EQ(Newest(), "Created mesh object");
  EXPECT_EQ(static_cast<int32_t>(doc.undolist.Count()), units + 2);
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->Kind(), TK_MESH);

  // A flex cancelled with one point leaves nothing.
  UiState(doc).create_type = CREATE_FLEX;
  const int32_t flexes = doc.GetSafeCount(A_FLEX);
  ASSERT_EQ(m.ButtonDown(v, nullptr, 300, 450, 0, 0), 1);
  m.Cancel(v);
  EXPECT_EQ(doc.GetSafeCount(A_FLEX), flexes);
  EXPECT_EQ(static_cast<int32_t>(doc.undolist.Count()), units + 2);
}

}  // namespace

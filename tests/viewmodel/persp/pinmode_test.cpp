// Pinning in a perspective view locked to the camera: a press on a face makes
// a pin at the cursor's image position, a drag of a pin moves it without a
// jump and the fit puts the pinned point under the cursor, Shift slides it on
// the surface with its image position kept, Ctrl deletes it, a press on
// another frame clears the old pins; each edit one undo step undone to the
// scene's bytes. The option buttons' table and an unlocked view's message.
#include "viewmodel/persp/pinmode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/actobj.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "mesh/pinfit.h"
#include "viewmodel/persp/perspnav.h"
#include "persmeshkit.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

PerspectMode& Row(int32_t r) { return *PerspectModeAt(r); }
constexpr int32_t kPinRow = 33;

class PinModeTest : public persmesh::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    scene.SetPose(scene.camera, kFrame, Vector(0.5, -20, 3), Vector(1.4, 0.1, 0.05));
    scene.SetFov(scene.camera, kFrame, 50 * kDeg);
    scene.Fill([&] { SetCurrentFrame(doc, kFrame); });
    view->lockObj = scene.camera;
    view->FollowLock();
    // A quad facing the camera, 20 units ahead, its origin off to one side.
    const Transform& c = view->viewXform;
    const Vector mid = c.Origin() - c.Row(2) * 20.0, X = c.Row(0) * 6.0, Y = c.Row(1) * 4.0;
    normal = c.Row(2);
    quad = Mesh({-X - Y, X - Y, X + Y, Y - X}, {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}}, "Quad");
    Transform at;
    at.SetRow(3, mid + X * 0.3);
    scene.Fill([&] { zv::SetMeshTrans(doc, quad, at); });
  }
  // The image position (pin units) where the camera sees a world point.
  Point Seen(const Vector& p) {
    const Transform& c = view->viewXform;
    const Vector d = p - c.Origin();
    const double x = Dot(d, c.Row(0)), y = Dot(d, c.Row(1)), z = Dot(d, c.Row(2));
    const double f = 1 / std::tan(view->fov / 2);
    return Point(f * x / -z, -f * scene.Aspect() * y / -z);
  }
  Vector PinWorld(int32_t i) {
    Vector p;
    doc.GetValue(DT_VEC, &p, sizeof p, A_MESH, quad, MESH_PINPOS, i);
    return CompMul(p, zv::GetMeshScale(doc, quad)) * zv::GetMeshWTrans(doc, quad, kFrame);
  }
  Point PinUV(int32_t i) {
    Point uv;
    doc.GetValue(DT_POINT, &uv, sizeof uv, A_MESH, quad, MESH_PINUV, i);
    return uv;
  }
  // A press as the view gives it: the pick's face or pin set first.
  int32_t Press(int32_t x, int32_t y, int32_t keys, int32_t face, int32_t pin) {
    view->hitFace = face, view->hitPin = pin;
    MeshThing t(doc, quad);
    return Row(kPinRow).ButtonDown(*view, &t, x, y, keys, 0);
  }
  static constexpr int32_t kFrame = 7;
  int32_t quad = -1;
  Vector normal;  // of the quad, in its own coordinates
};

TEST_F(PinModeTest, UnlockedViewIsToldAndNothingChanges) {
  view->lockObj = -1;
  const std::string before = scene.Bytes();
  EXPECT_EQ(Press(320, 240, 0, 0, -1), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Pin Mesh");
  EXPECT_EQ(ui.boxes[0].text, "Perspective window must be locked to a camera or object");
  EXPECT_TRUE(scene.Bytes() == before);
  // Beside the mesh (no face, no pin): refused.
  view->lockObj = scene.camera;
  EXPECT_EQ(Press(320, 240, 0, -1, -1), 0);
}

TEST_F(PinModeTest, CreateMoveSlideDeleteEachOneStep) {
  PerspectMode& m = Row(kPinRow);
  EXPECT_STREQ(m.Name(), "Create/edit pins");
  // A new pin where the cursor's ray meets the quad.
  const std::string empty = scene.Bytes();
  ASSERT_EQ(Press(300, 260, 0, 0, -1), 2);
  EXPECT_EQ(m.ButtonUp(*view, 300, 260, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Pin Mesh");
  ASSERT_EQ(zv::NMeshPins(doc, quad), 1);
  const Point uv0 = PerspPinUV(*view, 300, 260, scene.Aspect());
  EXPECT_NEAR(PinUV(0).x, uv0.x, 1e-12);
  EXPECT_NEAR(PinUV(0).y, uv0.y, 1e-12);
  EXPECT_NEAR(Seen(PinWorld(0)).x, uv0.x, 1e-6);
  EXPECT_NEAR(Seen(PinWorld(0)).y, uv0.y, 1e-6);
  EXPECT_EQ(doc.GetInt(A_MESH, quad, MESH_PINFRAME), kFrame);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == empty);
  doc.RedoStep();

  // Moved: pressed 5 px beside it there is no jump; 30 px right, the fit
  // (one pin: the direction only) puts the point under the moved position.
  const std::string one = scene.Bytes();
  ASSERT_EQ(Press(305, 262, 0, -1, 0), 2);
  EXPECT_NEAR(PinUV(0).x, uv0.x, 1e-12) << "the pin jumped to the cursor";
  m.Drag(*view, 335, 262, 0, 0);
  const Point d = PerspPinUV(*view, 335, 262, scene.Aspect()), p = PerspPinUV(*view, 305, 262, scene.Aspect());
  EXPECT_NEAR(PinUV(0).x, uv0.x + d.x - p.x, 1e-12);
  EXPECT_NEAR(PinUV(0).y, uv0.y + d.y - p.y, 1e-12);
  EXPECT_EQ(m.ButtonUp(*view, 335, 262, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Pin Mesh");
  EXPECT_NEAR(Seen(PinWorld(0)).x, PinUV(0).x, 1e-6);
  EXPECT_NEAR(Seen(PinWorld(0)).y, PinUV(0).y, 1e-6);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == one);
  doc.RedoStep();

  // Slid with Shift: the image position stays, the point moves on the surface.
  const std::string moved = scene.Bytes();
  const Point uvMoved = PinUV(0);
  Vector posBefore;
  doc.GetValue(DT_VEC, &posBefore, sizeof posBefore, A_MESH, quad, MESH_PINPOS, 0);
  ASSERT_EQ(Press(335, 262, PMK_SHIFT, -1, 0), 2);
  m.Drag(*view, 345, 250, PMK_SHIFT, 0);
  EXPECT_EQ(m.ButtonUp(*view, 345, 250, PMK_SHIFT, 0), 1);
  EXPECT_EQ(UndoName(), "Slide pin on surface");
  EXPECT_EQ(PinUV(0).x, uvMoved.x);
  Vector posAfter;
  doc.GetValue(DT_VEC, &posAfter, sizeof posAfter, A_MESH, quad, MESH_PINPOS, 0);
  EXPECT_GT((posAfter - posBefore).Length(), 1e-3);
  EXPECT_NEAR(Dot(posAfter, normal), 0, 1e-9);  // on the quad's plane (mesh coordinates)
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == moved);
  doc.RedoStep();

  // A second pin, then Ctrl on the first deletes it: one step "Delete pin".
  Press(400, 230, 0, 1, -1);
  m.ButtonUp(*view, 400, 230, 0, 0);
  ASSERT_EQ(zv::NMeshPins(doc, quad), 2);
  const std::string two = scene.Bytes();
  EXPECT_EQ(Press(300, 260, PMK_CONTROL, -1, 0), 0);
  EXPECT_EQ(UndoName(), "Delete pin");
  EXPECT_EQ(zv::NMeshPins(doc, quad), 1);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == two);

  // On another frame the old pins go.
  scene.SetPose(scene.camera, kFrame + 1, Vector(0.5, -20, 3), Vector(1.4, 0.1, 0.05));
  scene.SetFov(scene.camera, kFrame + 1, 50 * kDeg);
  scene.Fill([&] { SetCurrentFrame(doc, kFrame + 1); });
  view->FollowLock();
  Press(310, 250, 0, 0, -1);
  m.ButtonUp(*view, 310, 250, 0, 0);
  EXPECT_EQ(zv::NMeshPins(doc, quad), 1);
  EXPECT_EQ(doc.GetInt(A_MESH, quad, MESH_PINFRAME), kFrame + 1);
  // A cancelled drag leaves nothing.
  const std::string last = scene.Bytes();
  Press(320, 255, 0, 0, -1);
  m.Drag(*view, 330, 255, 0, 0);
  m.Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == last);
}

TEST(PinParams, ButtonTable) {
  struct Case {
    int32_t id, flags, want;
    const char* name;
  };
  const Case cases[] = {
      {IDM_PERSP_PINFOVMD, 0x3, 0xB, "Toggle pin FOV"},
      {IDM_PERSP_PINFOVMD, 0xB, 0x3, "Toggle pin FOV"},
      {IDM_PERSP_PINSCLXMD, 0x3, 0x13, "Toggle pin scale width"},
      {IDM_PERSP_PINSCLYMD, 0x13, 0x33, "Toggle pin scale depth"},
      {IDM_PERSP_PINSCLZMD, 0x33, 0x73, "Toggle pin scale height"},
      {IDM_PERSP_PINCAMMD, 0x3, 0x1003, "Change pin mode"},     // mesh -> camera or object
      {IDM_PERSP_PINCAMMD, 0x1003, 0x2003, "Change pin mode"},  // -> whole scene
      {IDM_PERSP_PINCAMMD, 0x2003, 0x3, "Change pin mode"},     // -> the mesh again
      {IDM_PERSP_PINCAMMD, 0x3003, 0x3, "Change pin mode"},
      {IDM_PERSP_PINJMPMD, 0x3, 0x3, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = "x";
    EXPECT_EQ(PinParamFlags(c.id, c.flags, &name), c.want) << c.id << " " << c.flags;
    if (c.name) EXPECT_STREQ(name, c.name);
    else EXPECT_EQ(name, nullptr);
  }
  // The table's entries 34..39 are these buttons, 40 the GeoH clear.
  const int32_t ids[] = {IDM_PERSP_PINFOVMD,  IDM_PERSP_PINSCLXMD, IDM_PERSP_PINSCLYMD,
                         IDM_PERSP_PINSCLZMD, IDM_PERSP_PINCAMMD,  IDM_PERSP_PINJMPMD};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(PerspectModeAt(34 + i)->Name(), "Pin Parameters");
    EXPECT_EQ(PerspectModeAt(34 + i)->Which(), ids[i]);
  }
  EXPECT_EQ(PerspectModeAt(40)->Which(), IDM_PERSP_JEOCLRPAINT);
}

TEST_F(PinModeTest, ButtonsActOnTheCurrentMeshOneStepEach) {
  // Without a current mesh nothing happens.
  const int32_t units = static_cast<int32_t>(doc.undolist.Count());
  EXPECT_EQ(PerspectModeAt(34)->ButtonDown(*view, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(static_cast<int32_t>(doc.undolist.Count()), units);
  scene.Fill([&] {
    MeshThing t(doc, quad);
    SetCurrentThing(doc, &t);
    doc.SetInt(3, A_MESH, quad, MESH_PINFLAGS);
  });
  const std::string before = scene.Bytes();
  PerspectModeAt(34)->ButtonDown(*view, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(UndoName(), "Toggle pin FOV");
  EXPECT_EQ(doc.GetInt(A_MESH, quad, MESH_PINFLAGS), 0xB);
  PerspectModeAt(34)->ButtonDown(*view, nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(scene.Bytes() == before);
  for (int k = 0; k < 3; ++k) PerspectModeAt(38)->ButtonDown(*view, nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(UndoName(), "Change pin mode");
  // "Pin Jump": to the pin frame, then the fit as "Re-pin".
  scene.Fill([&] {
    zv::SetMeshPinShot(doc, quad, scene.shot);
    zv::SetMeshPinFrame(doc, quad, 3);
    SetCurrentFrame(doc, 20);
  });
  PerspectModeAt(39)->ButtonDown(*view, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(doc.currentFrame, 3);
}

// Answers the message boxes in turn (OK once the list runs out) and keeps
// their texts.
class AnsweringUi : public UiHooks {
 public:
  explicit AnsweringUi(std::vector<int32_t> a) : answers(std::move(a)), prev(SetUiHooks(this)) {}
  ~AnsweringUi() override { SetUiHooks(prev); }
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    texts.emplace_back(text);
    types.push_back(type);
    return asked < answers.size() ? answers[asked++] : UIA_OK;
  }
  std::vector<int32_t> answers;
  size_t asked = 0;
  std::vector<std::string> texts;
  std::vector<int32_t> types;
  UiHooks* prev;
};

// "Clear GeoH Painting" on a hierarchy root with one painted child: Yes
// clears both, No only the root, Cancel neither; the do-not-track list is
// offered in every case and cleared on Yes. Each accepted part one step.
TEST_F(PinModeTest, ClearGeoHPaintingAnswers) {
  struct Case {
    int32_t first, second;
    bool rootCleared, childCleared, dntCleared;
    std::vector<std::string> steps;  // newest first
  };
  const Case cases[] = {
      {UIA_YES, UIA_YES, true, true, true, {"Clear do-not-track vertices", "Clear GeoH weight painting"}},
      {UIA_NO, UIA_NO, true, false, false, {"Clear GeoH weight painting"}},
      {UIA_CANCEL, UIA_YES, false, false, true, {"Clear do-not-track vertices"}},
      {UIA_CANCEL, UIA_NO, false, false, false, {}},
  };
  int32_t root = -1, child = -1;
  scene.Fill([&] {
    root = NewObject(doc, true);
    child = NewObject(doc, true);
    for (const int32_t o : {root, child}) {
      doc.SetInt(scene.camera, A_OBJECT, o, OBJ_PARENT);
      doc.SetInt(10, A_OBJECT, o, OBJ_SOLVEMD);
      InitObjGeoHAttrs(doc, o, GEOH_GROUP_ALL);
    }
    SetGeoHParent(doc, child, root);
    AddGeoHMesh(doc, root, doc.GetLongId(A_MESH, quad, MESH_RUID));
    const uint8_t rootMask[] = {1, 1, 0, 0}, childMask[] = {0, 0, 1, 1};
    InitGeoHWeights(doc, root, quad, rootMask, nullptr);
    InitGeoHWeights(doc, child, quad, childMask, nullptr);
    doc.SetString("paint.png", A_OBJECT, child, OBJ_GEOHMAPFILE);
    for (int32_t i = 0; i < 2; ++i) SetGeoHDontTrackAt(doc, root, i, i + 1);
    ObjThing t(doc, root);
    SetCurrentThing(doc, &t);
  });
  ASSERT_EQ(GeoHVertexCount(doc, root), 2);
  ASSERT_EQ(doc.GetSafeCount(A_OBJECT, root, OBJ_GEOH_EXTRA), 2);
  const std::string before = scene.Bytes();
  for (const Case& c : cases) {
    const std::string top = UndoName();
    AnsweringUi answers({c.first, c.second});
    EXPECT_EQ(PerspectModeAt(40)->ButtonDown(*view, nullptr, 0, 0, 0, 0), 0);
    ASSERT_EQ(answers.texts.size(), 2u) << c.first;
    EXPECT_EQ(answers.texts[0],
              "Remove GeoH vertex painting from all the object's children too (YES), or just the object (NO)?");
    EXPECT_EQ(answers.types[0], UIB_YESNOCANCEL | UII_QUESTION);
    EXPECT_EQ(answers.texts[1], "Remove do-not-track vertex list from the object?");
    EXPECT_EQ(answers.types[1], UIB_YESNO | UII_QUESTION);
    EXPECT_EQ(GeoHVertexCount(doc, root) == 0, c.rootCleared) << c.first;
    EXPECT_EQ(GeoHVertexCount(doc, child) == 0, c.childCleared) << c.first;
    Str map;
    doc.GetString(map, A_OBJECT, child, OBJ_GEOHMAPFILE);
    EXPECT_EQ(std::string(map.Text()).empty(), c.childCleared) << c.first;
    EXPECT_EQ(doc.GetSafeCount(A_OBJECT, root, OBJ_GEOH_EXTRA) == 0, c.dntCleared) << c.first;
    if (c.steps.empty()) EXPECT_EQ(UndoName(), top);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      Str name;
      ASSERT_TRUE(doc.GetUndoText(name, static_cast<int32_t>(k)));
      EXPECT_EQ(std::string(name.Text()), c.steps[k]) << c.first;
    }
    for (size_t k = 0; k < c.steps.size(); ++k) doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << c.first;
  }
  // A camera without hierarchy children: nothing is asked or changed.
  scene.Fill([&] {
    ObjThing t(doc, scene.camera);
    SetCurrentThing(doc, &t);
  });
  AnsweringUi none({});
  PerspectModeAt(40)->ButtonDown(*view, nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(none.texts.empty());
}

}  // namespace

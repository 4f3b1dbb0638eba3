// Picking in the camera view: the first-hit order over a scene where every
// kind of item lies under one point (own trackers, other objects' trackers
// and seeds, checklines on the Lens panel, lights, extra points, object
// markers and meshes with show-meshes, curves and flexes), the extra point's
// cross, and the hover texts: notes, trackers, planar parts, splines, blip
// trails and the selection's description.
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/campick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/notes.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "tracking/solvedkit.h"
#include "tracking/trkdesc.h"
#include "tracking/trkrec.h"
#include "viewmodel/base/thing.h"

namespace {

// Overlays whose hit tests live elsewhere, answering as told.
class FakeHooks final : public CamPickHooks {
 public:
  int32_t checkline = -1, light = -1, marker = -1, mesh = -1, spline = -1, splinePart = -1, trail = -1;
  int32_t planarCode = 0, planarIndex = -1, planarSpline = -1;
  bool curve = false, flex = false;
  int32_t PickCheckLine(SceneDoc&, int32_t, Map3DCamView&, int32_t, int32_t, int32_t) override { return checkline; }
  int32_t PickLight(SceneDoc&, int32_t l, Map3DCamView&, int32_t, int32_t, int32_t) override {
    return l == 0 ? light : -1;
  }
  bool PickObjectMarker(SceneDoc&, int32_t o, Map3DCamView&, int32_t, int32_t, int32_t) override {
    return o == marker;
  }
  int32_t HitTestMeshes(SceneDoc&, Map3DCamView&, int32_t, int32_t, int32_t) override { return mesh; }
  Thing* PickCurve(SceneDoc& doc, int32_t root, Map3DCamView&, int32_t, int32_t, int32_t, int32_t) override {
    lastRoot = root;
    return curve ? CurveThing::Make(doc, 0, -1) : nullptr;
  }
  Thing* PickFlex(SceneDoc& doc, Map3DCamView&, int32_t, int32_t, int32_t, int32_t) override {
    return flex ? FlexThing::Make(doc, 0, -1) : nullptr;
  }
  int32_t PickPlanarPart(SceneDoc&, const CamTrkView&, int32_t, Map3DCamView&, int32_t, int32_t, int32_t,
                         int32_t& index, int32_t& spl) override {
    index = planarIndex, spl = planarSpline;
    return planarCode;
  }
  int32_t PickSpline(SceneDoc&, int32_t, Map3DCamView&, int32_t, int32_t, int32_t, int32_t, int32_t& part) override {
    part = splinePart;
    return spline;
  }
  int32_t BlipTrailAt(SceneDoc&, int32_t, int32_t, Map3DCamView&, int32_t, int32_t, int32_t) override { return trail; }
  int32_t lastRoot = -2;
};

int32_t MakeRow(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

// A 1920 x 1080 shot shown at half size in 960 x 540: the image centre is
// client (480, 270). Own tracker, a moving object's tracker with a seed,
// an extra point, a light, a mesh, a curve and a flex, all at the centre.
class PickScene : public ::testing::Test {
 protected:
  static constexpr int32_t F = 4, X = 480, Y = 270;
  PickScene() : S(10) {
    SceneDoc& doc = S.scene.doc;
    TrkAxs& axs = S.scene.axs();
    prev = SetCamPickHooks(&hooks);
    cam = S.scene.camera;
    mover = S.scene.AddMoving();
    S.scene.Fill([&] {
      doc.SetString("Camera01", A_OBJECT, cam, OBJ_NAME);
      doc.SetString("Mover", A_OBJECT, mover, OBJ_NAME);
      own = Tracked(cam, "Own", Point(0, 0));
      other = Tracked(mover, "Other", Point(0, 0));
      // The other tracker's seed plus sits 40 pixels to the right.
      seedWorld = S.InFrontAt(F, 10, 10 * 80.0 / 960.0 / (1 / std::tan(trktest::SolvedScene::kFov / 2)), 0);
      doc.SetVector(seedWorld, A_TRACKER, other, TRACKER_SEED);
      doc.SetInt(1, A_TRACKER, other, TRACKER_ISSEED);
      extra = MakeRow(doc, A_EXTRA);
      doc.SetString("Extra01", A_EXTRA, extra, EXTRA_NAME);
      doc.SetVector(S.InFrontAt(F, 10, 0, 0), A_EXTRA, extra, EXTRA_POS);
      doc.SetInt(1, A_EXTRA, extra, EXTRA_SHOW);
      light = MakeRow(doc, A_LITE);
      doc.SetString("Light01", A_LITE, light, LITE_NAME);
      mesh = MakeRow(doc, A_MESH);
      doc.SetString("Mesh01", A_MESH, mesh, MESH_NAME);
      const int32_t flexRow = MakeRow(doc, A_FLEX);
      doc.SetString("Flex01", A_FLEX, flexRow, FLEX_NAME);
      const int32_t curveRow = MakeRow(doc, A_CURVE);
      doc.SetString("Curve01", A_CURVE, curveRow, CURVE_NAME);
      doc.SetInt(1, A_OBJECT, mover, OBJ_SHOW);
    });
    axs.RebuildTrkCache();
    doc.activeObject = cam;
    doc.currentFrame = F;
    view.trk.geom.FitImage(1920, 1080, trktest::SolvedScene::kAspect, 960, 540);
    state.doc = &doc;
    state.camera = cam;
    state.zoomX = view.trk.geom.scaleX, state.zoomY = view.trk.geom.scaleY;
    state.imageWidth = 1920, state.imageHeight = 1080;
  }
  ~PickScene() override { SetCamPickHooks(prev); }

  int32_t Tracked(int32_t o, const char* name, Point p) {
    TrkAxs& axs = S.scene.axs();
    int32_t t = -1;
    axs.CreateTrk(t, o);
    S.scene.doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    for (int32_t f = 0; f < 10; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, p, 0.9, true);
    axs.SetTrkEnabled(t, 0, true);
    return t;
  }

  CamPickView View() {
    CamPickView v = view;
    const CamGeom g = v.trk.geom;
    v.trk = CamTrkViewFor(S.scene.doc, g, cam, v.highDpi);
    v.trk.viewFlags = UiState(S.scene.doc).view_flags;
    v.trk.taffyFlags = UiState(S.scene.doc).taffy_flags;
    v.trk.selFlags.assign(size_t(S.scene.axs().TNTracker()), 0);
    return v;
  }

  // The kind and name of the pick at the point, "-" for nothing.
  std::string PickAt(int32_t x = X, int32_t y = Y) {
    Map3DCamView mapper(state);
    int32_t c = cam;
    mapper.Prepare(Transform(), F, c);
    std::unique_ptr<Thing> t(CamPick(S.scene.doc, View(), mapper, F, x, y));
    if (!t) return "-";
    Str n;
    t->GetName(n);
    return std::to_string(int(t->Kind())) + " " + n.Text();
  }

  trktest::SolvedScene S;
  FakeHooks hooks;
  CamPickHooks* prev = nullptr;
  CamPickView view;
  CamViewState state;
  Vector seedWorld;
  int32_t cam = -1, mover = -1, own = -1, other = -1, extra = -1, light = -1, mesh = -1;
};

std::string K(ThingKind k, const char* name) { return std::to_string(int(k)) + " " + name; }

// Each row takes away the winner of the row before: the next item in the
// order must answer.
TEST_F(PickScene, FirstHitOrder) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  hooks.checkline = 4 * 1 + 2;  // the second end of line 1
  hooks.light = 0xFFFF;
  hooks.marker = mover;
  hooks.mesh = mesh;
  hooks.curve = hooks.flex = true;
  doc.currentPanel = CAMPICK_LENS_PANEL;
  UiState(doc).view_flags |= CAMVU_SHOW_MESHES;
  S.scene.Fill([&] {
    AddObjCheckline(doc, cam);
    AddObjCheckline(doc, cam);
  });
  struct Step {
    const char* what;
    std::function<void()> remove;  // takes the row's winner away
    std::string want;
  } steps[] = {
      {"own tracker", [&] { S.scene.Fill([&] { axs.SetTrkFrame(own, F, TRK_FLAGS_TRACKED, Point(0.9, 0.9), 0.9, true); }); },
       K(TK_TRACKER, "Own")},
      {"other object's tracker", [&] { S.scene.Fill([&] { axs.SetTrkFrame(other, F, TRK_FLAGS_TRACKED, Point(-0.9, 0.9), 0.9, true); }); },
       K(TK_TRACKER, "Other")},
      {"checkline on the lens panel", [&] { doc.currentPanel = -1; }, K(TK_CHECKLINE, "Camera01.Chk2.end")},
      {"light", [&] { hooks.light = -1; }, K(TK_LIGHT, "Light01")},
      {"extra point", [&] { S.scene.Fill([&] { doc.SetInt(0, A_EXTRA, extra, EXTRA_SHOW); }); }, K(TK_EXTRA, "Extra01")},
      {"object marker", [&] { hooks.marker = -1; }, K(TK_MOVOBJ, "Mover")},
      {"mesh", [&] { hooks.mesh = -1; }, K(TK_MESH, "Mesh01")},
      {"curve", [&] { hooks.curve = false; }, K(TK_CURVE, "Curve01")},
      {"flex", [&] { hooks.flex = false; }, K(TK_FLEX, "Flex01")},
      {"nothing", [] {}, "-"},
  };
  for (Step& s : steps) {
    EXPECT_EQ(PickAt(), s.want) << s.what;
    s.remove();
  }
  EXPECT_EQ(hooks.lastRoot, cam) << "curves of the root object";
}

TEST_F(PickScene, FlagsThatHideItemsFromThePick) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  S.scene.Fill([&] { axs.SetTrkFrame(own, F, TRK_FLAGS_TRACKED, Point(0.9, 0.9), 0.9, true); });
  EXPECT_EQ(PickAt(), K(TK_TRACKER, "Other"));
  // Only selected trackers: other objects' trackers are never picked...
  UiState(doc).taffy_flags |= CAMVU_ONLY_SELECTED;
  EXPECT_EQ(PickAt(), K(TK_EXTRA, "Extra01"));
  UiState(doc).taffy_flags &= ~CAMVU_ONLY_SELECTED;
  // ... nor with only this object's trackers.
  UiState(doc).view_flags |= CAMVU_ONLY_THIS_OBJECT;
  EXPECT_EQ(PickAt(), K(TK_EXTRA, "Extra01"));
  UiState(doc).view_flags &= ~CAMVU_ONLY_THIS_OBJECT;
  // Objects and meshes not while show-meshes is off.
  hooks.marker = mover, hooks.mesh = mesh;
  S.scene.Fill([&] {
    doc.SetInt(0, A_EXTRA, extra, EXTRA_SHOW);
    axs.SetTrkFrame(other, F, TRK_FLAGS_TRACKED, Point(-0.9, 0.9), 0.9, true);
  });
  UiState(doc).view_flags &= ~CAMVU_SHOW_MESHES;
  EXPECT_EQ(PickAt(), "-");
  UiState(doc).view_flags |= CAMVU_SHOW_MESHES;
  EXPECT_EQ(PickAt(), K(TK_MOVOBJ, "Mover"));
  // A hidden object's marker is not asked for.
  S.scene.Fill([&] { doc.SetInt(0, A_OBJECT, mover, OBJ_SHOW); });
  EXPECT_EQ(PickAt(), K(TK_MESH, "Mesh01"));
}

// Another object's seed plus is not drawn, so it is not picked either.
TEST_F(PickScene, OtherObjectsSeedIsNotPicked) {
  TrkAxs& axs = S.scene.axs();
  SceneDoc& doc = S.scene.doc;
  S.scene.Fill([&] {
    axs.SetTrkFrame(own, F, TRK_FLAGS_TRACKED, Point(0.9, 0.9), 0.9, true);
    axs.SetTrkFrame(other, F, TRK_FLAGS_TRACKED, Point(-0.9, 0.9), 0.9, true);
    doc.SetInt(0, A_EXTRA, extra, EXTRA_SHOW);
  });
  UiState(doc).view_flags |= CAMVU_SHOW_3D_SEEDS;
  Map3DCamView mapper(state);
  int32_t c = cam;
  mapper.Prepare(Transform(), F, c);
  Pixel px;
  ASSERT_TRUE(mapper.Project(seedWorld, px));
  EXPECT_EQ(PickAt(px.x, px.y), "-");
}

// With r = 8 on a high-DPI view the extra point answers near its two
// diagonals, not in the middle of the square's sides.
TEST_F(PickScene, ExtraPointOnlyNearItsCross) {
  Map3DCamView mapper(state);
  int32_t c = cam;
  mapper.Prepare(Transform(), F, c);
  Pixel px;
  ASSERT_TRUE(mapper.Project(S.InFrontAt(F, 10, 0, 0), px));
  const int32_t R = PickRadius.load();
  ASSERT_EQ(R, 4);
  struct Case {
    int32_t dx, dy;
    bool hit;
  } cases[] = {{0, 0, true}, {8, 8, true}, {-8, 8, true}, {6, 7, true}, {8, 0, false}, {0, -8, false}, {-8, 0, false},
               {11, 11, true}, {12, 12, false}, {14, 14, false}};
  for (const Case& k : cases) {
    const int32_t got = CamPickExtraPoint(S.scene.doc, mapper, 1, px.x + k.dx, px.y + k.dy);
    EXPECT_EQ(got, k.hit ? extra : -1) << k.dx << "," << k.dy;
  }
}

// ---------------------------------------------------------------- texts

TEST(CamPlanarPartTip, EveryPartCode) {
  struct Case {
    int32_t code, index, spline;
    const char* want;
  } cases[] = {
      {0x100, -1, -1, "P1 Search Area"},
      {0x200, 1, -1, "P1 Search Top Right"},
      {0x800, 0, -1, "P1 Top Left"},
      {0x800, 2, -1, "P1 Bottom Left"},
      {0x800, 3, -1, "P1 Bottom Right"},
      {0x1000, -1, -1, "P1 Center Point"},
      {0x2000, -1, 0, "P1 Spline 1"},
      {0x4000, 4, 2, "P1 Spline 3 CP #5"},
      {0x8000, -1, -1, "P1 3D Orientation Apex"},
      {0x10000, -1, -1, "P1 Rotation handle"},
      {0x20000, -1, -1, "P1 Search Rotation handle"},
      {0, -1, -1, "P1"},
      {0x400, -1, -1, "P1"},
  };
  for (const Case& c : cases) EXPECT_EQ(CamPlanarPartTip("P1", c.code, c.index, c.spline), c.want) << c.code;
}

TEST_F(PickScene, HoverTexts) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  auto hover = [&](int32_t note, std::string& out, int32_t& topic, bool panel = false) {
    CamHoverInputs in;
    in.view = View();
    in.frame = F;
    in.x = X, in.y = Y;
    in.note = note;
    in.trackerPanelOpen = panel;
    Map3DCamView mapper(state);
    int32_t c = cam;
    mapper.Prepare(Transform(), F, c);
    return CamHoverText(doc, in, mapper, out, topic);
  };
  std::string out;
  int32_t topic = 0;
  // A note naming no shot: all cameras and the view's shot's frame numbers.
  int32_t n1 = -1, n2 = -1;
  S.scene.Fill([&] {
    n1 = NewNote(doc);
    SetNoteBegin(doc, n1, 2);
    SetNoteEnd(doc, n1, 7);
    n2 = NewNote(doc);
    SetNoteShot(doc, n2, S.scene.shot);
    SetNoteBegin(doc, n2, 1);
    SetNoteEnd(doc, n2, 3);
  });
  const int32_t num1 = doc.GetInt(A_NOTE, n1, NOTE_NUMBER), num2 = doc.GetInt(A_NOTE, n2, NOTE_NUMBER);
  ASSERT_TRUE(hover(n1, out, topic));
  EXPECT_EQ(out, "Note" + std::to_string(num1) + ", frames 2 to 7, all cameras");
  EXPECT_EQ(topic, CAMTIP_TOPIC);
  ASSERT_TRUE(hover(n2, out, topic));
  EXPECT_EQ(out, "Note" + std::to_string(num2) + ", frames 1 to 3, Camera01");
  // The own tracker: its description, topic 86 (supervised) or 87 (from blips).
  Str desc;
  DescribeTrk(axs, own, F, desc);
  ASSERT_TRUE(hover(-1, out, topic));
  EXPECT_EQ(out, desc.Text());
  EXPECT_EQ(topic, CAMTIP_TOPIC_SUPERVISED);
  S.scene.Fill([&] { doc.SetInt(3, A_TRACKER, own, TRACKER_BLIP); });
  ASSERT_TRUE(hover(-1, out, topic));
  EXPECT_EQ(topic, CAMTIP_TOPIC_AUTO);
  // noTTipTracking: the one selected, unfinished tracker under the cursor
  // has no tip while the Trackers panel is open.
  S.scene.Fill([&] { axs.SetTrkSelected(own, true); });
  const int32_t saved = PrefInt(PREF_noTTipTracking);
  SetPrefInt(PREF_noTTipTracking, 1);
  EXPECT_FALSE(hover(-1, out, topic, true));
  EXPECT_TRUE(hover(-1, out, topic, false));
  SetPrefInt(PREF_noTTipTracking, 0);
  EXPECT_TRUE(hover(-1, out, topic, true));
  SetPrefInt(PREF_noTTipTracking, saved);
  // Other items show their names.
  S.scene.Fill([&] {
    axs.SetTrkFrame(own, F, TRK_FLAGS_TRACKED, Point(0.9, 0.9), 0.9, true);
    axs.SetTrkFrame(other, F, TRK_FLAGS_TRACKED, Point(-0.9, 0.9), 0.9, true);
  });
  ASSERT_TRUE(hover(-1, out, topic));
  EXPECT_EQ(out, "Extra01");
  EXPECT_EQ(topic, CAMTIP_TOPIC);
  // Nothing picked: the roto panel's splines, then blip trails in peel mode.
  S.scene.Fill([&] { doc.SetInt(0, A_EXTRA, extra, EXTRA_SHOW); });
  EXPECT_FALSE(hover(-1, out, topic));
  int32_t s = -1;
  S.scene.Fill([&] {
    s = MakeRow(doc, A_SPLINE);
    doc.SetString("Roto01", A_SPLINE, s, SPLINE_NAME);
    doc.SetInt(mover, A_SPLINE, s, SPLINE_OBJ);
  });
  hooks.spline = s, hooks.splinePart = 0;
  doc.currentPanel = CAMPICK_ROTO_PANEL;
  UiState(doc).view_flags |= CAMVU_SHOW_SPLINES;
  ASSERT_TRUE(hover(-1, out, topic));
  EXPECT_EQ(out, "Roto01 Origin (Mover). Click to deselect all control points.");
  UiState(doc).view_flags &= ~CAMVU_SHOW_SPLINES;
  EXPECT_FALSE(hover(-1, out, topic));
  UiState(doc).peel_mode = 1;
  hooks.trail = 17;
  ASSERT_TRUE(hover(-1, out, topic));
  EXPECT_EQ(out, "Trail of 17 frames");
}

TEST_F(PickScene, SplinePartTexts) {
  SceneDoc& doc = S.scene.doc;
  int32_t s = -1;
  S.scene.Fill([&] {
    s = MakeRow(doc, A_SPLINE);
    doc.SetString("Roto01", A_SPLINE, s, SPLINE_NAME);
    doc.SetInt(-1, A_SPLINE, s, SPLINE_OBJ);
  });
  EXPECT_EQ(CamSplineTip(doc, s, 0), "Roto01 Origin (Garbage). Click to deselect all control points.");
  EXPECT_EQ(CamSplineTip(doc, s, 1), "Roto01 Scale/Rotate (Garbage)");
  EXPECT_EQ(CamSplineTip(doc, s, 2), "Roto01 Point 1 (Garbage)");
  EXPECT_EQ(CamSplineTip(doc, s, 7), "Roto01 Point 6 (Garbage)");
  EXPECT_EQ(CamSplineTip(doc, s, -1), "Roto01 (Garbage)");
  S.scene.Fill([&] { doc.SetInt(cam, A_SPLINE, s, SPLINE_OBJ); });
  EXPECT_EQ(CamSplineTip(doc, s, 3), "Roto01 Point 2 (Camera01)");
}

TEST_F(PickScene, DescribeSelection) {
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  Str out;
  DescribeSelection(doc, out);
  EXPECT_STREQ(out.Text(), "(none)");
  // One tracker: the current item's name.
  S.scene.Fill([&] { axs.SetTrkSelected(own, true); });
  DescribeSelection(doc, out);
  EXPECT_STREQ(out.Text(), "Own");
  // Two, one neither solved nor seeded: the count form with 2.
  int32_t b = -1;
  S.scene.Fill([&] {
    b = Tracked(cam, "B", Point(0.3, 0.3));
    axs.SetTrkSelected(b, true);
  });
  DescribeSelection(doc, out);
  EXPECT_STREQ(out.Text(), "(2 trackers)");
  // Both with positions: a solved one and a seeded one, "%.10lg" apart.
  const Vector pa(1, 2, 3), pb(4, 6, 3.5);
  S.scene.Fill([&] {
    axs.SetTrkSolved(own, pa, 1);
    doc.SetVector(pb, A_TRACKER, b, TRACKER_SEED);
    doc.SetInt(1, A_TRACKER, b, TRACKER_ISSEED);
    doc.SetInt(7, A_TRACKER, b, TRACKER_AXLOCK);
  });
  DescribeSelection(doc, out);
  Vector wb;
  ASSERT_TRUE(axs.GetTrkSeedWorld(b, doc.currentFrame, wb));
  char want[128];
  std::snprintf(want, sizeof want, "Own/B = %.10lg",
                std::sqrt((pa.x - wb.x) * (pa.x - wb.x) + (pa.y - wb.y) * (pa.y - wb.y) + (pa.z - wb.z) * (pa.z - wb.z)));
  EXPECT_STREQ(out.Text(), want);
  // Three trackers: the count.
  int32_t c3 = -1;
  S.scene.Fill([&] {
    c3 = Tracked(cam, "C", Point(-0.3, 0.3));
    axs.SetTrkSelected(c3, true);
  });
  DescribeSelection(doc, out);
  EXPECT_STREQ(out.Text(), "(3 trackers)");
  // Two selected meshes count before the trackers.
  S.scene.Fill([&] {
    const int32_t m2 = MakeRow(doc, A_MESH);
    doc.SetString("Mesh02", A_MESH, m2, MESH_NAME);
    doc.SetInt(mesh, A_SCENE, SCENE_SELMESH, 0);
    doc.SetInt(m2, A_SCENE, SCENE_SELMESH, 1);
  });
  DescribeSelection(doc, out);
  EXPECT_STREQ(out.Text(), "(2 meshes)");
}

}  // namespace

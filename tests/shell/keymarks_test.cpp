#include "shell/keymarks.h"

#include <gtest/gtest.h>

#include <vector>

#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "roto/flexaxs.h"
#include "roto/rotoaxs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/panels/texpanel.h"
#include "viewmodel/base/thingdoc.h"
#include "viewmodel/base/uistate.h"

namespace {

TEST(KeyMarks, StripColourOfTrackerFlags) {
  struct Case {
    int32_t flags, color;
  } cases[] = {
      {0x00, -1},
      {0x01, -1},
      {0x02, PREFCOLOR_TIMEBAR_ENABLED},
      {0x03, PREFCOLOR_TIMEBAR_BAD},
      {0x07, PREFCOLOR_TIMEBAR_OK},
      {0x04, PREFCOLOR_TIMEBAR_OK},
      {0x10, PREFCOLOR_TIMEBAR_JUMPED},
      {0x20, PREFCOLOR_TRACKER_AT_EDGE},
      {0x30, PREFCOLOR_TRACKER_AT_EDGE},
      {0x14, PREFCOLOR_TIMEBAR_JUMPED},
      {0x0A, PREFCOLOR_TIMEBAR_ENABLED},
      {0x40, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyStateColor(c.flags), c.color) << c.flags;
}

TEST(KeyMarks, TrackerFrameFlags) {
  struct Case {
    int32_t history;
    bool locked, enabled;
    int32_t flags;
  } cases[] = {
      {0x08, false, true, 0x0A},   // a key on an enabled frame
      {0x0C, false, false, 0x40},  // disabled: no key, no strip colour
      {0x08, false, false, 0x00},
      {0x05, true, false, 0x05},   // a locked tracker keeps its flags
      {0x01, false, true, 0x03},
  };
  for (const Case& c : cases) {
    const int32_t f = TrackerFrameFlags(c.history, c.locked, c.enabled);
    EXPECT_EQ(f, c.flags) << c.history;
    EXPECT_EQ(TrackerFlagsKey(f), (c.flags & 8) != 0);
  }
  EXPECT_EQ(KeyStateColor(TrackerFrameFlags(0x04, false, false)), -1);
  EXPECT_EQ(KeyStateColor(TrackerFrameFlags(0x03, true, false)), PREFCOLOR_TIMEBAR_BAD);
}

TEST(KeyMarks, FrameRunsAndRange) {
  const std::vector<int32_t> on = {0, 1, 1, 0, 1, 0, 0, 1, 1, 1};
  const auto runs = FrameRuns(0, 9, [&](int32_t f) { return on[static_cast<size_t>(f)] != 0; });
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (FrameRun{1, 2}));
  EXPECT_EQ(runs[1], (FrameRun{4, 4}));
  EXPECT_EQ(runs[2], (FrameRun{7, 9}));
  int32_t a = 0, b = 0;
  MarkFrameRange(-10, 50, 100, a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 49);
  MarkFrameRange(40, 200, 100, a, b);
  EXPECT_EQ(a, 40);
  EXPECT_EQ(b, 99);
}

TEST(KeyMarks, AniMarkRegions) {
  // 6 pixels: h = 2.5, e = 0.625. Start: vertical side on the left, base at
  // the bottom, hypotenuse from top left to bottom right (y downward).
  AniMark start(0, 0), end(1, 0);
  start.width = end.width = 6;
  start.Layout();
  end.Layout();
  struct Case {
    double x, y;
    int32_t s, e;
  } cases[] = {
      {-2.5, 0, 1, -1},   // start: on the left side
      {2.5, 0, -1, 1},    // end: on the right side
      {0, 2.5, 1, 1},     // both: on the base
      {-1.5, 1.5, 0, 1},  // lower left: start fill; on the end's hypotenuse
      {1.5, 1.5, 1, 0},   // lower right: on the start's hypotenuse; end fill
      {-1.5, 0.5, 0, -1},
      {1.5, 0.5, -1, 0},
      {0, -2, -1, -1},    // top middle: outside both
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start.Region(c.x, c.y), c.s) << c.x << "," << c.y;
    EXPECT_EQ(end.Region(c.x, c.y), c.e) << c.x << "," << c.y;
  }
  // The renderer measures y upwards.
  EXPECT_EQ(start.ColorAt(-1.5, -1.5), 0);
  EXPECT_EQ(start.ColorAt(-1.5, 1.5), 1);
  // Sizes and colours: fill first, outline second.
  EXPECT_EQ(AniMark::SizeFor(0), 6);
  EXPECT_EQ(AniMark::SizeFor(1), 24);
  const int32_t* list = nullptr;
  ASSERT_EQ(start.Colors(&list), 2);
  EXPECT_EQ(list[0], PREFCOLOR_TIMEBAR_START_MARKER);
  EXPECT_EQ(list[1], PREFCOLOR_TIMEBAR_MARKER_OUTLINE);
  ASSERT_EQ(end.Colors(&list), 2);
  EXPECT_EQ(list[0], PREFCOLOR_TIMEBAR_END_MARKER);
  // The high-DPI edge is twice as thick.
  AniMark big(0, 1);
  big.width = 24;
  big.Layout();
  EXPECT_DOUBLE_EQ(big.e, 1.25);
  EXPECT_DOUBLE_EQ(big.h, 11.5);
}

class ThingHooks : public DocTrackHooks {
 public:
  ThingHooks() { prev_ = SetDocTrackHooks(this); }
  ~ThingHooks() override { SetDocTrackHooks(prev_); }
  int32_t thing = -1;
  int32_t CurrentThingObject(SceneDoc&) override { return thing; }

 private:
  DocTrackHooks* prev_;
};

class KeyMarkSceneTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    ++doc.suppress;
    doc.SetInt(20, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(19, A_SHOT, 0, SHOT_END);
    --doc.suppress;
    RefreshActiveObject(doc);
    cam = doc.activeObject;
  }
  void Unrecorded(const std::function<void()>& f) {
    ++doc.suppress;
    f();
    --doc.suppress;
  }
  std::vector<int32_t> Triangles() {
    std::vector<KeyMarkHooks::Triangle> t;
    ObjectKeyTriangles(doc, 0, 19, t);
    std::vector<int32_t> frames;
    for (const auto& k : t) {
      EXPECT_EQ(k.color, PREFCOLOR_TIMEBAR_OBJECT_KEY);
      frames.push_back(k.frame);
    }
    return frames;
  }

  SceneDoc doc;
  ThingHooks things;
  int32_t cam = 0;
};

TEST_F(KeyMarkSceneTest, PathAndFieldOfViewKeys) {
  Unrecorded([&] {
    // Paths cover the shot: invalid solved samples, plain seed samples.
    HexKey plain;
    for (int32_t f = 0; f < 20; ++f) {
      plain.valid = 0;
      SetObjPathKey(doc, cam, f, plain, 0);
      plain.valid = SAMPLE_VALID;
      SetObjPathKey(doc, cam, f, plain, 1);
      SetObjFovSeed(doc, cam, f, 0.8, SAMPLE_VALID);
    }
    HexKey k;
    k.valid = SAMPLE_KEY | SAMPLE_VALID;
    SetObjPathKey(doc, cam, 5, k, 1);  // seed key
    SetObjPathKey(doc, cam, 7, k, 0);  // solved key
    SetObjFovSeed(doc, cam, 3, 0.8, SAMPLE_KEY | SAMPLE_VALID);
  });
  EXPECT_TRUE(Triangles().empty());  // no current item
  things.thing = cam;
  // With solved samples an invalid solved sample reads the seed one of its frame.
  EXPECT_EQ(Triangles(), (std::vector<int32_t>{5, 7}));
  UiState(doc).SetViewFlag(0x20000, true);  // "Show Seed Paths"
  EXPECT_EQ(Triangles(), (std::vector<int32_t>{5}));
  UiState(doc).SetViewFlag(0x20000, false);
  doc.currentPanel = TBP_LENS;  // field-of-view keys instead: only seed ones so far
  EXPECT_EQ(Triangles(), (std::vector<int32_t>{3}));
  Unrecorded([&] {
    for (int32_t f = 0; f < 20; ++f) SetObjFovHist(doc, cam, f, 0.7, f == 9 ? SAMPLE_KEY | SAMPLE_VALID : SAMPLE_VALID);
  });
  EXPECT_EQ(Triangles(), (std::vector<int32_t>{9}));
  UiState(doc).SetViewFlag(0x20000, true);
  EXPECT_EQ(Triangles(), (std::vector<int32_t>{3}));
  doc.currentPanel = TBP_ROTO;  // never on the Roto panel
  EXPECT_TRUE(Triangles().empty());
}

TEST_F(KeyMarkSceneTest, AxisLockAndSolverLines) {
  Unrecorded([&] {
    const int32_t zero = 0;
    doc.MakeList(DT_INT, &zero, 4, A_OBJECT, cam, OBJ_AXIS_LOCK);
    for (int32_t f : {2, 3, 4, 9, 19}) doc.SetInt(0x100 | 0x3, A_OBJECT, cam, OBJ_AXIS_LOCK, f);
    doc.SetInt(0x3, A_OBJECT, cam, OBJ_AXIS_LOCK, 10);  // locked, but no hold bit
  });
  const auto runs = AxisLockRuns(doc, AxisLockRoot(doc), 0, 19);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (FrameRun{2, 4}));
  EXPECT_EQ(runs[1], (FrameRun{9, 9}));
  EXPECT_EQ(runs[2], (FrameRun{19, 19}));
  EXPECT_EQ(AxisLockRuns(doc, cam, 3, 9).front(), (FrameRun{3, 4}));

  Unrecorded([&] {
    doc.SetInt(4, A_OBJECT, cam, OBJ_STARTF);
    doc.SetInt(15, A_OBJECT, cam, OBJ_ENDF);
    doc.SetInt(1, A_OBJECT, cam, OBJ_AUTOBEG);
    doc.SetInt(0, A_OBJECT, cam, OBJ_AUTOEND);
  });
  SolverLine b{}, e{};
  SolverLines(doc, cam, b, e);
  EXPECT_EQ(b.frame, 4);
  EXPECT_EQ(b.color, PREFCOLOR_TIMEBAR_AUTOSTART);
  EXPECT_EQ(e.frame, 15);
  EXPECT_EQ(e.color, PREFCOLOR_TIMEBAR_END_MARKER);
}

class CacheHooks : public KeyMarkHooks {
 public:
  std::vector<uint8_t> status;
  CacheHooks() { prev_ = SetKeyMarkHooks(this); }
  ~CacheHooks() override { SetKeyMarkHooks(prev_); }
  void CacheStatus(SceneDoc&, std::vector<uint8_t>& out) override { out = status; }

 private:
  KeyMarkHooks* prev_;
};

TEST_F(KeyMarkSceneTest, CacheBackgroundReadsOneByteForTwoFields) {
  CacheHooks cache;
  cache.status = {1, 0, 1};
  std::vector<int32_t> bg;
  TimeBarBackground(doc, 0, 4, bg);
  EXPECT_EQ(bg, (std::vector<int32_t>{PREFCOLOR_TIMEBAR_CACHED, PREFCOLOR_TIMEBAR_UNCACHED, PREFCOLOR_TIMEBAR_CACHED,
                                      PREFCOLOR_TIMEBAR_UNCACHED, PREFCOLOR_TIMEBAR_UNCACHED}));
  Unrecorded([&] { doc.SetInt(1, A_SHOT, 0, SHOT_INTLC); });
  TimeBarBackground(doc, 0, 6, bg);
  EXPECT_EQ(bg, (std::vector<int32_t>{PREFCOLOR_TIMEBAR_CACHED, PREFCOLOR_TIMEBAR_CACHED, PREFCOLOR_TIMEBAR_UNCACHED,
                                      PREFCOLOR_TIMEBAR_UNCACHED, PREFCOLOR_TIMEBAR_CACHED, PREFCOLOR_TIMEBAR_CACHED,
                                      PREFCOLOR_TIMEBAR_UNCACHED}));
}

// The document hooks of the item handles: the current item's object, none
// for another kind of item.
TEST_F(KeyMarkSceneTest, KeysOfTheCurrentItemsObject) {
  Unrecorded([&] {
    HexKey k;
    k.valid = SAMPLE_VALID;
    for (int32_t f = 0; f < 20; ++f) SetObjPathKey(doc, cam, f, k, 1);
    k.valid = SAMPLE_KEY;
    SetObjPathKey(doc, cam, 4, k, 1);
  });
  TrackingDocHooks tracking;
  ThingDocTrackHooks real(tracking);
  DocTrackHooks* prev = SetDocTrackHooks(&real);
  auto store = [&](int32_t kind, int32_t word) {
    Unrecorded([&] {
      doc.SetInt(kind, A_SCENE, SCENE_SELECTEDKIND);
      doc.SetInt(word, A_SCENE, SCENE_SELECTEDTHING);
    });
  };
  store(-1, -1);
  EXPECT_TRUE(Triangles().empty());
  store(6, cam);
  EXPECT_EQ(Triangles(), (std::vector<int32_t>{4}));
  store(11, cam << 18);  // a checkline of the camera is no object item
  EXPECT_TRUE(Triangles().empty());
  SetDocTrackHooks(prev);
}

// The marks of the other current items: the selected spline on the Roto
// panel (enabled frames in "Timebar OK", keys as triangles), a 2-D curve's
// keys, a mesh's texture frames while the texture panel is open ("Timebar
// Enabled", keys as triangles) and a GeoH object's solved runs.
TEST_F(KeyMarkSceneTest, MarksOfSplinesCurvesTexturesAndGeoH) {
  TrackingDocHooks tracking;
  ThingDocTrackHooks real(tracking);
  DocTrackHooks* prev = SetDocTrackHooks(&real);
  auto store = [&](int32_t kind, int32_t word) {
    Unrecorded([&] {
      doc.SetInt(kind, A_SCENE, SCENE_SELECTEDKIND);
      doc.SetInt(word, A_SCENE, SCENE_SELECTEDTHING);
    });
  };
  auto marks = [&](std::vector<int32_t>& strip, std::vector<int32_t>& tri, int32_t stripColour, int32_t triColour) {
    std::vector<KeyMarkHooks::Strip> st;
    std::vector<KeyMarkHooks::Triangle> tr;
    ItemKeyMarks(doc, 0, 19, st, tr);
    strip.clear(), tri.clear();
    for (const auto& k : st) {
      EXPECT_EQ(k.color, stripColour) << k.frame;
      strip.push_back(k.frame);
    }
    for (const auto& k : tr) {
      EXPECT_EQ(k.color, triColour) << k.frame;
      tri.push_back(k.frame);
    }
  };
  auto range = [](int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t f = a; f <= b; ++f) v.push_back(f);
    return v;
  };
  std::vector<int32_t> strip, tri;
  store(-1, -1);
  marks(strip, tri, 0, 0);
  EXPECT_TRUE(strip.empty() && tri.empty()) << "nothing current, no spline";

  // A spline of shot 0 switched off at 6 and on again at 14, on the Roto panel.
  int32_t s = -1;
  Unrecorded([&] {
    RotoAxs roto(doc);
    s = roto.NewSpline(0, kSplineBox, Point(10, 10), Point(50, 50));
    roto.SetSplineEnable(s, 6, false);
    roto.SetSplineEnable(s, 14, true);
    doc.SetInt(s, A_SCENE, SCENE_SELSPLINE);
  });
  doc.currentPanel = TBP_ROTO;
  marks(strip, tri, PREFCOLOR_TIMEBAR_OK, PREFCOLOR_TIMEBAR_TRACKER_KEY);
  std::vector<int32_t> on = range(0, 5), rest = range(14, 19);
  on.insert(on.end(), rest.begin(), rest.end());
  EXPECT_EQ(strip, on);
  // An enable list starts with its key at frame 0.
  EXPECT_EQ(tri, (std::vector<int32_t>{0, 6, 14}));
  doc.currentPanel = 0;
  marks(strip, tri, 0, 0);
  EXPECT_TRUE(strip.empty() && tri.empty()) << "the spline is marked on the Roto panel only";

  // A mesh whose texture frames go off at 5 and on at 12: marked only while the panel is open.
  int32_t m = -1;
  Unrecorded([&] {
    m = zv::NewMesh(doc);
    zv::SetTextureFrameEnable(doc, m, 5, false);
    zv::SetTextureFrameEnable(doc, m, 12, true);
  });
  store(4, m);
  marks(strip, tri, 0, 0);
  EXPECT_TRUE(strip.empty() && tri.empty()) << "texture panel closed";
  SetTexturePanelOpen(true);
  marks(strip, tri, PREFCOLOR_TIMEBAR_ENABLED, PREFCOLOR_TIMEBAR_TRACKER_KEY);
  on = range(0, 4), rest = range(12, 19);
  on.insert(on.end(), rest.begin(), rest.end());
  EXPECT_EQ(strip, on);
  EXPECT_EQ(tri, (std::vector<int32_t>{0, 5, 12}));
  SetTexturePanelOpen(false);

  // A 2-D curve keyed at 3 (point 0) and 9 (point 1): the whole curve shows both, a point its own.
  int32_t c = -1;
  Unrecorded([&] {
    FlexAxs flex(doc);
    c = flex.NewCurve(flex.NewFlex());
    flex.AddCurveCP(c, 0);
    flex.AddCurveCP(c, 1);
    flex.KeyCurveCP(c, 0, 3, Point(1, 1));
    flex.KeyCurveCP(c, 1, 9, Point(2, 2));
  });
  store(10, (c << 16) | 0xFFFF);
  marks(strip, tri, 0, PREFCOLOR_TIMEBAR_TRACKER_KEY);
  EXPECT_TRUE(strip.empty());
  EXPECT_EQ(tri, (std::vector<int32_t>{3, 9}));
  store(10, (c << 16) | 1);
  marks(strip, tri, 0, PREFCOLOR_TIMEBAR_TRACKER_KEY);
  EXPECT_EQ(tri, (std::vector<int32_t>{9}));

  // A GeoH object: its solved runs (history samples that are keys) in "Timebar GeoH solved".
  Unrecorded([&] {
    doc.SetInt(10, A_OBJECT, cam, OBJ_SOLVEMD);
    HexKey k;
    k.valid = SAMPLE_VALID;
    for (int32_t f = 0; f < 20; ++f) SetObjPathKey(doc, cam, f, k, 2);
    k.valid = SAMPLE_KEY;
    for (int32_t f : {2, 3, 4, 10}) SetObjPathKey(doc, cam, f, k, 2);
  });
  store(6, cam);
  marks(strip, tri, PREFCOLOR_TIMEBAR_GEOH_SOLVED, PREFCOLOR_TIMEBAR_OBJECT_KEY);
  EXPECT_EQ(strip, (std::vector<int32_t>{2, 3, 4, 10}));
  EXPECT_TRUE(tri.empty()) << "no GeoH keys";
  doc.currentPanel = TBP_LENS;
  marks(strip, tri, 0, 0);
  EXPECT_TRUE(strip.empty()) << "not on the Lens panel";
  doc.currentPanel = 0;
  SetDocTrackHooks(prev);
}

}  // namespace

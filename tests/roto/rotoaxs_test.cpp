// Roto spline rows: the four kinds of new spline, names, the handle frame,
// key tracks and their interpolation, enable keys, deletion, control points
// inserted and deleted, the aspect rescale, the full-frame test, locked and
// out-of-range refusals, and undo giving the scene back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "roto/testkit.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

using rototest::CurveScene;

// Runs f in one undo step.
void Edit(SceneDoc& doc, const std::function<void()>& f) {
  // A failing ASSERT inside f returns from the lambda only, so AcceptUndo still closes the step
  // and the caller goes on.
  doc.BeginUndo();
  f();
  doc.AcceptUndo("Roto edit");
}

// Two equal dumps stand for an unchanged scene, which is how the tests here check undo and refused
// edits.
std::string Scene(const SceneDoc& doc) { return Dump(doc); }

// Counts the locked-item complaints.
class CountingDocHooks : public DocHooks {
 public:
  void ComplainLocked() override { ++complaints; }
  int32_t complaints = 0;
};

// Installs the hooks for one scope and puts the earlier ones back, even when an ASSERT leaves the
// test early. It doesn't own the pointer, so the hooks object must be declared before the scope
// and outlive it.
struct HookScope {
  explicit HookScope(DocHooks* h) : prev(SetDocHooks(h)) {}
  ~HookScope() { SetDocHooks(prev); }
  DocHooks* prev;
};

constexpr double kAspect = 16.0 / 9.0;

TEST(RotoAxs, NewSplineKindsKeyTheirShapes) {
  CurveScene s(30, 1920, 1080);
  RotoAxs roto(s.doc);
  const struct {
    int32_t kind;
    Point p1, p2;
    int32_t tracks;
    std::vector<Point> raw;  // origin, handle, control points as stored
    std::vector<Point> abs;  // control points in shot coordinates
    int32_t corner;          // flag of the control points
  } rows[] = {
      {kSplineEmpty, {}, {}, 2, {{0, 0}, {kAspect / 2, 0}}, {}, 0},
      {kSplineFullFrame,
       {},
       {},
       6,
       {{0, 0}, {1, 0}, {kAspect, -1}, {kAspect, 1}, {-kAspect, 1}, {-kAspect, -1}},
       {{kAspect, -1}, {kAspect, 1}, {-kAspect, 1}, {-kAspect, -1}},
       1},
      // Centre (-0.1, 0.2), handle x 0.4, C = 0.4 / 0.4.
      {kSplineBox,
       {-0.5, -0.2},
       {0.3, 0.6},
       6,
       {{-0.1, 0.2}, {0.4, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}},
       {{-0.5, -0.2}, {0.3, -0.2}, {0.3, 0.6}, {-0.5, 0.6}},
       1},
      // Two equal points: handle 0, every control point on the origin.
      {kSplineBox, {0.25, 0.5}, {0.25, 0.5}, 6, {{0.25, 0.5}, {0, 0}, {-1, 0}, {1, 0}, {1, 0}, {-1, 0}},
       {{0.25, 0.5}, {0.25, 0.5}, {0.25, 0.5}, {0.25, 0.5}}, 1},
      // Diameter from (0.5, 0) to (-0.5, 0): handle 0.8 (0.5, 0), radius 1.25 * 0.4.
      {kSplineCircle,
       {0.5, 0},
       {-0.5, 0},
       6,
       {{0, 0}, {0.4, 0}, {1.25, 0}, {0, 1.25}, {-1.25, 0}, {0, -1.25}},
       {{0.5, 0}, {0, 0.5}, {-0.5, 0}, {0, -0.5}},
       0},
  };
  // Serves as row number, expected spline index and position in the shot's order at once. This
  // works because all rows add to the same scene, where new splines are appended.
  int32_t index = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(index);
    int32_t sp = -1;
    Edit(s.doc, [&] { sp = roto.NewSpline(s.shot, r.kind, r.p1, r.p2); });
    ASSERT_EQ(sp, index);
    EXPECT_EQ(roto.SplineTrackCount(sp), r.tracks);
    for (int32_t t = 0; t < r.tracks; ++t) {
      const Point raw = roto.GetSplineTrackPos(sp, t, 0, true);
      EXPECT_NEAR(raw.x, r.raw[t].x, 1e-6) << t;
      EXPECT_NEAR(raw.y, r.raw[t].y, 1e-6) << t;
      EXPECT_TRUE(roto.IsSplineTrackKey(sp, t, 0)) << t;
      // Tracks 0 and 1 are the origin and the handle and never count as corners; the flag applies
      // from track 2 on.
      EXPECT_EQ(roto.IsSplineCorner(sp, t), t >= 2 && r.corner) << t;
    }
    for (size_t k = 0; k < r.abs.size(); ++k) {
      // Without the raw flag a control point comes back through the handle frame. For the box, the
      // stored (-1, -1) scaled by the handle length 0.4 and moved to the origin (-0.1, 0.2) gives
      // (-0.5, -0.2).
      const Point p = roto.GetSplineTrackPos(sp, 2 + int32_t(k), 0);
      EXPECT_NEAR(p.x, r.abs[k].x, 1e-6) << k;
      EXPECT_NEAR(p.y, r.abs[k].y, 1e-6) << k;
    }
    Str name;
    s.doc.GetString(name, A_SPLINE, sp, SPLINE_NAME);
    EXPECT_EQ(std::string(name.Text()), "Spline" + std::to_string(index + 1));
    EXPECT_EQ(s.doc.GetInt(A_SPLINE, sp, SPLINE_OBJ), -1);
    EXPECT_EQ(s.doc.GetInt(A_SPLINE, sp, SPLINE_SHOT), s.shot);
    EXPECT_EQ(s.doc.GetInt(A_SPLINE, sp, SPLINE_COLOR), 0x818283);
    EXPECT_EQ(s.doc.GetInt(A_SPLINE, sp, SPLINE_SHOW), 1);
    EXPECT_NE(s.doc.GetLongId(A_SPLINE, sp, SPLINE_RUID), 0);
    // A new spline has an enable key at frame 0 that holds to the end of the shot.
    EXPECT_TRUE(roto.IsSplineEnabled(sp, 0) && roto.IsSplineEnabled(sp, 29));
    EXPECT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_SPLINES), index + 1);
    EXPECT_EQ(s.doc.GetInt(A_SHOT, s.shot, SHOT_SPLINES, index), sp);
    ++index;
  }
  // Creating splines raises the scene's change flag without a separate call.
  EXPECT_EQ(s.doc.GetInt(A_SCENE, SCENE_SPLCHG), 1);
}

TEST(RotoAxs, NamesTakeTheSmallestFreeNumberOverTheWholeScene) {
  CurveScene s(10, 1920, 1080);
  RotoAxs roto(s.doc);
  const struct {
    std::vector<std::string> have;
    std::string next;
  } rows[] = {
      {{}, "Spline1"},
      {{"Spline1", "Spline3"}, "Spline2"},
      {{"spline1", "Spline 1", "Spline01"}, "Spline1"},  // exact, case-sensitive text
      {{"Spline2", "Spline1"}, "Spline3"},
  };
  // Each case needs its own scene, because a name is looked up over all splines and those of an
  // earlier case would take up numbers.
  for (const auto& r : rows) {
    CurveScene t(10, 1920, 1080);
    RotoAxs rt(t.doc);
    Edit(t.doc, [&] {
      for (const std::string& n : r.have) {
        // Names on a spline of no shot count too.
        const int32_t sp = rt.NewSpline(-1, kSplineEmpty, {}, {});
        // Replaces the name that NewSpline has just chosen, so only the listed names are taken
        // when the tested spline is made.
        t.doc.SetString(n.c_str(), A_SPLINE, sp, SPLINE_NAME);
      }
    });
    int32_t sp = -1;
    Edit(t.doc, [&] { sp = rt.NewSpline(t.shot, kSplineEmpty, {}, {}); });
    Str name;
    t.doc.GetString(name, A_SPLINE, sp, SPLINE_NAME);
    // The order of the taken names doesn't matter. 1 and 3 leave the gap 2, while 2 and 1 leave
    // nothing below 3.
    EXPECT_EQ(std::string(name.Text()), r.next);
  }
  (void)roto;
}

TEST(RotoAxs, HandleFrameRoundTrips) {
  CurveScene s(5, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  Edit(s.doc, [&] { sp = roto.NewSpline(s.shot, kSplineCircle, {0.5, 0}, {-0.5, 0}); });
  const struct {
    Point origin, handle;  // absolute handle point
    Point p;
  } rows[] = {
      {{0, 0}, {1, 0}, {0.3, -0.7}},
      {{0.2, -0.1}, {0.2, 0.4}, {-1.5, 0.9}},
      {{-1, 0.5}, {-1.3, 0.1}, {1.7, -0.95}},
      {{0.7, 0.7}, {0.7001, 0.7}, {0.1, 0.2}},
  };
  for (const auto& r : rows) {
    Edit(s.doc, [&] {
      // The order matters: a control point is converted with the origin and handle that hold at
      // that moment. Setting either of them after the point would carry the point along.
      ASSERT_TRUE(roto.SetSplineTrackKey(sp, 0, 3, r.origin));
      ASSERT_TRUE(roto.SetSplineTrackKey(sp, 1, 3, r.handle));
      ASSERT_TRUE(roto.SetSplineTrackKey(sp, 4, 3, r.p));
    });
    // The last row is the hard one for precision. Its handle is only 0.0001 long, so the point is
    // stored as coordinates of about -6000 and -5000 and must still come back within 1e-6.
    const Point o = roto.GetSplineTrackPos(sp, 0, 3), h = roto.GetSplineTrackPos(sp, 1, 3);
    const Point p = roto.GetSplineTrackPos(sp, 4, 3);
    EXPECT_NEAR(o.x, r.origin.x, 1e-6);
    EXPECT_NEAR(h.x, r.handle.x, 1e-6);
    EXPECT_NEAR(h.y, r.handle.y, 1e-6);
    // Stored in single precision in the handle frame.
    EXPECT_NEAR(p.x, r.p.x, 1e-6);
    EXPECT_NEAR(p.y, r.p.y, 1e-6);
  }
  // Raw keys are stored as given.
  Edit(s.doc, [&] { roto.SetSplineTrackKey(sp, 3, 2, {0.125, -2.5}, true, true); });
  const Point raw = roto.GetSplineTrackPos(sp, 3, 2, true);
  // Exact comparison is possible because 0.125 and -2.5 have exact single-precision values and a
  // raw key skips the conversion.
  EXPECT_EQ(raw.x, 0.125);
  EXPECT_EQ(raw.y, -2.5);
}

TEST(RotoAxs, TracksInterpolateLinearlyBetweenKeysAndHoldTheEnds) {
  CurveScene s(40, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  Edit(s.doc, [&] { sp = roto.NewSpline(s.shot, kSplineEmpty, {}, {}); });
  Edit(s.doc, [&] {
    // Track 0 keyed only at 10 and 20 (frame 0 unkeyed).
    roto.UnkeySplineTrack(sp, 0, 0);
    roto.SetSplineTrackKey(sp, 0, 10, {1, -1}, false, true);
    roto.SetSplineTrackKey(sp, 0, 20, {3, 1}, true, true);
    roto.SetSplineTrackKey(sp, 0, 25, {3, 1}, false, true);
    // Writing a key at 25 and removing it stretches the list to 26 elements with no key in the
    // last one. Frame 25 must then hold the key of frame 20, not read its own element.
    roto.UnkeySplineTrack(sp, 0, 25);
  });
  ASSERT_EQ(s.doc.GetCount(A_SPLINK, sp, 0), 26);
  // Between the keys, frame 12 is two tenths of the way from 1 to 3, which gives 1.4. Frames
  // before 10 hold 1 and frames after 20 hold 3, also past the end of the list.
  const double want[][2] = {{0, 1}, {5, 1}, {10, 1}, {12, 1.4}, {15, 2}, {19, 2.8}, {20, 3}, {25, 3}, {60, 3}};
  for (const auto& w : want) EXPECT_NEAR(roto.GetSplineTrackPos(sp, 0, int32_t(w[0]), true).x, w[1], 1e-6) << w[0];
  EXPECT_NEAR(roto.GetSplineTrackPos(sp, 0, 15, true).y, 0.0, 1e-6);
  // Three keys: straight lines, not a curve through them.
  Edit(s.doc, [&] { roto.SetSplineTrackKey(sp, 0, 0, {0, 0}, true, true); });
  // With keys 0, 1 and 3 at frames 0, 10 and 20 the first stretch gives 0.5 at frame 5. A smooth
  // curve through all three would bend away from that.
  EXPECT_NEAR(roto.GetSplineTrackPos(sp, 0, 5, true).x, 0.5, 1e-6);
  // Without keys every element reads (0, 0).
  Edit(s.doc, [&] {
    for (int32_t f = 0; f <= 25; ++f) roto.UnkeySplineTrack(sp, 1, f);
    // The key is written and taken away again, so the list has elements but no key. The value 5
    // must not show through at any frame, nor at 30, which is past the list.
    roto.SetSplineTrackKey(sp, 1, 7, {5, 5}, false, true);
    roto.UnkeySplineTrack(sp, 1, 7);
  });
  for (int32_t f : {0, 3, 7, 30}) {
    EXPECT_EQ(roto.GetSplineTrackPos(sp, 1, f, true).x, 0.0) << f;
    EXPECT_EQ(roto.GetSplineTrackPos(sp, 1, f, true).y, 0.0) << f;
  }
}

TEST(RotoAxs, EnableKeysHoldFromTheirFrameOn) {
  CurveScene s(60, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  Edit(s.doc, [&] { sp = roto.NewSpline(s.shot, kSplineEmpty, {}, {}); });
  Edit(s.doc, [&] { ASSERT_TRUE(roto.SetSplineEnable(sp, 30, false)); });
  const struct {
    int32_t frame;
    bool on;
  } rows[] = {{0, true}, {29, true}, {30, false}, {59, false}, {1000, false}};
  for (const auto& r : rows) EXPECT_EQ(roto.IsSplineEnabled(sp, r.frame), r.on) << r.frame;
  // Index 0 is the key at frame 0 that came with the new spline, so the key at 30 has index 1.
  EXPECT_EQ(roto.FindSplineEnableKey(sp, 30), 1);
  EXPECT_TRUE(roto.SplineHasKeyAt(sp, 30));
  EXPECT_FALSE(roto.SplineHasKeyAt(sp, 29));
  // Only a key at 10: false before it.
  Edit(s.doc, [&] {
    ASSERT_TRUE(roto.RemoveSplineEnableKeys(sp, 0, 8));
    roto.SetSplineEnable(sp, 10, true);
  });
  // The state comes from the last key at or before the frame. With the key at 0 gone nothing
  // precedes frame 9, and a spline without such a key reads as disabled.
  EXPECT_FALSE(roto.IsSplineEnabled(sp, 9));
  EXPECT_TRUE(roto.IsSplineEnabled(sp, 10));
  // With a range of 0 only a key exactly at the given frame is removed. Frame 11 has none, so the
  // call reports false and the key at 10 stays for the next step.
  Edit(s.doc, [&] { EXPECT_FALSE(roto.RemoveSplineEnableKeys(sp, 11, 0)); });
  Edit(s.doc, [&] { EXPECT_TRUE(roto.RemoveSplineEnableKeys(sp, 10, 0)); });
  EXPECT_FALSE(roto.IsSplineEnabled(sp, 10));
}

TEST(RotoAxs, DeletingRenumbersEveryShotsOrder) {
  CurveScene s(10, 1920, 1080);
  RotoAxs roto(s.doc);
  Edit(s.doc, [&] {
    for (int32_t k = 0; k < 4; ++k) roto.NewSpline(s.shot, kSplineEmpty, {}, {});
    // The shot lists 0, 2, 3.
    s.doc.DeleteItems(1, A_SHOT, s.shot, SHOT_SPLINES, 1);
  });
  const std::string before = Scene(s.doc);
  Edit(s.doc, [&] { roto.DeleteSpline(2); });
  ASSERT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_SPLINES), 2);
  EXPECT_EQ(s.doc.GetInt(A_SHOT, s.shot, SHOT_SPLINES, 0), 0);
  // Spline 3 moved down to index 2 when spline 2 went, and the order has to follow: 0, 2, 3
  // becomes 0, 2.
  EXPECT_EQ(s.doc.GetInt(A_SHOT, s.shot, SHOT_SPLINES, 1), 2);
  EXPECT_EQ(roto.GetSplineCount(), 3);
  // The track rows run parallel to the spline rows, so a deletion has to remove one from each
  // table.
  EXPECT_EQ(s.doc.GetSafeCount(A_SPLINK), 3);
  s.doc.UndoStep();
  EXPECT_EQ(Scene(s.doc), before);
}

TEST(RotoAxs, DuplicateTakesANewIdentityAndNameInFront) {
  CurveScene s(10, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t a = -1, b = -1;
  Edit(s.doc, [&] { a = roto.NewSpline(s.shot, kSplineBox, {-0.5, -0.5}, {0.5, 0.25}); });
  Edit(s.doc, [&] { b = roto.DuplicateSpline(a); });
  ASSERT_EQ(b, 1);
  EXPECT_NE(s.doc.GetLongId(A_SPLINE, a, SPLINE_RUID), s.doc.GetLongId(A_SPLINE, b, SPLINE_RUID));
  Str name;
  s.doc.GetString(name, A_SPLINE, b, SPLINE_NAME);
  EXPECT_STREQ(name.Text(), "Spline2");
  EXPECT_EQ(s.doc.GetInt(A_SHOT, s.shot, SHOT_SPLINES, 1), b);
  for (int32_t t = 0; t < 6; ++t) {
    // Compared exactly, since a duplicate copies the stored tracks and computes nothing new.
    EXPECT_EQ(roto.GetSplineTrackPos(a, t, 0).x, roto.GetSplineTrackPos(b, t, 0).x) << t;
    EXPECT_EQ(roto.GetSplineTrackPos(a, t, 0).y, roto.GetSplineTrackPos(b, t, 0).y) << t;
  }
  // A source index that doesn't exist returns -1 and creates nothing, so no undo step is opened
  // for it.
  EXPECT_EQ(roto.DuplicateSpline(7), -1);
}

// The distance from p to the closed polyline.
double DistanceToOutline(const Point& p, const std::vector<Point>& poly) {
  double best = 1e30;
  // Walks neighbouring pairs only, so the closing side is measured only if the list repeats its
  // first point at the end, as the evaluated outlines do.
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    const Point a = poly[i], b = poly[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    // Projects p onto the segment and clamps to its ends. A segment of no length is treated as a
    // single point, which avoids dividing by zero.
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

TEST(RotoAxs, InsertingAndDeletingControlPointsKeepsTheOutline) {
  CurveScene s(12, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  Edit(s.doc, [&] {
    sp = roto.NewSpline(s.shot, kSplineBox, {-0.6, -0.4}, {0.6, 0.4});
    // Point 3 keyed at 0 and 8 (moved outward), the others only at 0.
    roto.SetSplineTrackKey(sp, 3, 8, {0.9, -0.5});
  });
  SplineOutline before0, before8;
  EvalSplineOutline(before0, s.doc, sp, 0);
  EvalSplineOutline(before8, s.doc, sp, 8);
  // Four corners plus the repeated first point.
  ASSERT_EQ(before0.points.size(), 5u);
  const std::string scene = Scene(s.doc);
  Edit(s.doc, [&] { ASSERT_TRUE(roto.InsertSplineCP(sp, 3.5)); });
  ASSERT_EQ(roto.SplineTrackCount(sp), 7);
  // The new point is track 4 and is smooth, though both neighbours are corners. The old tracks 4
  // and 5 move up to 5 and 6 and must bring their corner flags with them.
  EXPECT_FALSE(roto.IsSplineCorner(sp, 4));
  EXPECT_TRUE(roto.IsSplineCorner(sp, 5) && roto.IsSplineCorner(sp, 6));
  // Keyed where track 3 was keyed, midway along the outline between 3 and the old 4.
  for (int32_t f = 0; f < 12; ++f) EXPECT_EQ(roto.IsSplineTrackKey(sp, 4, f), f == 0 || f == 8) << f;
  for (const int32_t f : {0, 8}) {
    const SplineOutline& old = f == 0 ? before0 : before8;
    const Point p3 = roto.GetSplineTrackPos(sp, 3, f), p5 = roto.GetSplineTrackPos(sp, 5, f);
    const Point mid = roto.GetSplineTrackPos(sp, 4, f);
    EXPECT_NEAR(mid.x, (p3.x + p5.x) / 2, 1e-6) << f;
    EXPECT_NEAR(mid.y, (p3.y + p5.y) / 2, 1e-6) << f;
    SplineOutline now;
    EvalSplineOutline(now, s.doc, sp, f);
    // Shows that each new point lies on the old outline, but not that the old outline is fully
    // covered. The equal perimeter below closes that gap, as a cut corner would shorten it.
    for (const Point& p : now.points) EXPECT_LT(DistanceToOutline(p, old.points), 1e-6) << f;
    EXPECT_NEAR(now.perimeter, old.perimeter, 1e-6) << f;
  }
  // Deleting it gives the outline back; tracks 0 and 1 are never removed.
  Edit(s.doc, [&] {
    // The origin and the handle define the frame for all other tracks, so deleting them is
    // refused.
    EXPECT_FALSE(roto.DeleteSplineCP(sp, 1));
    EXPECT_TRUE(roto.DeleteSplineCP(sp, 4));
  });
  SplineOutline back;
  EvalSplineOutline(back, s.doc, sp, 8);
  ASSERT_EQ(back.points.size(), before8.points.size());
  for (size_t k = 0; k < back.points.size(); ++k) {
    EXPECT_NEAR(back.points[k].x, before8.points[k].x, 1e-6);
    EXPECT_NEAR(back.points[k].y, before8.points[k].y, 1e-6);
  }
  // One step takes back the deletion and the next the insertion, so two are needed to reach the
  // scene dumped before both.
  s.doc.UndoStep();
  s.doc.UndoStep();
  EXPECT_EQ(Scene(s.doc), scene);
}

TEST(RotoAxs, RescaleMovesKeyedControlPointsOnly) {
  CurveScene s(10, 1500, 1000);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  Edit(s.doc, [&] {
    sp = roto.NewSpline(s.shot, kSplineBox, {-0.8, -0.3}, {0.4, 0.5});
    roto.SetSplineTrackKey(sp, 0, 6, {0.1, 0.1});
    roto.SetSplineTrackKey(sp, 2, 6, {-1.2, -0.6});
  });
  ASSERT_DOUBLE_EQ(s.doc.GetDouble(A_SHOT, s.shot, SHOT_ASPECT), 1.5);
  const std::string same = Scene(s.doc);
  // The shot's aspect is still 1.5, so the ratio is 1 and not a single stored value may change.
  Edit(s.doc, [&] { roto.RescaleSplinesForAspect(s.shot, 1.5); });
  EXPECT_EQ(Scene(s.doc), same);
  std::vector<Point> was[10];
  for (int32_t f = 0; f < 10; ++f)
    for (int32_t t = 0; t < 6; ++t) was[f].push_back(roto.GetSplineTrackPos(sp, t, f));
  Edit(s.doc, [&] {
    // The new aspect has to be in the shot before the call, which is given the old one. The ratio
    // is then 2 / 1.5 = 4/3.
    s.doc.SetDouble(2.0, A_SHOT, s.shot, SHOT_ASPECT);
    roto.RescaleSplinesForAspect(s.shot, 1.5);
  });
  for (const int32_t f : {0, 6}) {
    for (int32_t t = 0; t < 2; ++t) {
      // The origin and handle tracks keep their positions; the whole change goes into the control
      // points.
      EXPECT_NEAR(roto.GetSplineTrackPos(sp, t, f).x, was[f][t].x, 1e-6) << t;
      EXPECT_NEAR(roto.GetSplineTrackPos(sp, t, f).y, was[f][t].y, 1e-6) << t;
    }
    // Point 2 is keyed at 0 and 6, the others at 0 only.
    for (int32_t t = 2; t < 6; ++t) {
      // Tracks 3 to 5 have no key at 6. There they follow the origin, which has moved and isn't
      // rescaled, so they don't land on 4/3 of their old x.
      if (f == 6 && t != 2) continue;
      // Only x is scaled: the first corner at (-0.8, -0.3) moves to about (-1.067, -0.3). The
      // tolerance is wider because the new value is converted and stored in single precision
      // again.
      EXPECT_NEAR(roto.GetSplineTrackPos(sp, t, f).x, was[f][t].x * 4 / 3, 1e-5) << t << " at " << f;
      EXPECT_NEAR(roto.GetSplineTrackPos(sp, t, f).y, was[f][t].y, 1e-5) << t << " at " << f;
    }
  }
}

TEST(RotoAxs, FullFrameTest) {
  const struct {
    const char* what;
    std::function<void(SceneDoc&, RotoAxs&, int32_t shot, int32_t sp, int32_t cam)> change;
    bool full;
  } rows[] = {
      {"the camera's rectangle", [](SceneDoc&, RotoAxs&, int32_t, int32_t, int32_t) {}, true},
      {"garbage", [](SceneDoc& d, RotoAxs&, int32_t, int32_t sp, int32_t) { d.SetInt(-1, A_SPLINE, sp, SPLINE_OBJ); },
       false},
      {"inverted", [](SceneDoc& d, RotoAxs&, int32_t, int32_t sp, int32_t) { d.SetInt(1, A_SPLINE, sp, SPLINE_INVERT); },
       false},
      {"ignored", [](SceneDoc& d, RotoAxs&, int32_t, int32_t sp, int32_t) { d.SetInt(1, A_SPLINE, sp, SPLINE_IGNORE); },
       false},
      {"a second enable key", [](SceneDoc&, RotoAxs& r, int32_t, int32_t sp, int32_t) { r.SetSplineEnable(sp, 5, true); },
       false},
      {"disabled at the start",
       [](SceneDoc&, RotoAxs& r, int32_t, int32_t sp, int32_t) {
         // Without the key at 0 the first one is at frame 1, so the spline is off for one frame at
         // the start. A single uncovered frame is enough to fail the test.
         r.RemoveSplineEnableKeys(sp, 0, 8);
         r.SetSplineEnable(sp, 1, true);
       },
       false},
      {"a smooth point", [](SceneDoc&, RotoAxs& r, int32_t, int32_t sp, int32_t) { r.SetSplineCorner(sp, 4, false); },
       false},
      {"a second spline",
       [](SceneDoc&, RotoAxs& r, int32_t shot, int32_t, int32_t) { r.NewSpline(shot, kSplineEmpty, {}, {}); }, false},
      {"a corner 2 px in at frame 5",
       [](SceneDoc&, RotoAxs& r, int32_t, int32_t sp, int32_t) {
         // Frame 0 still fills the picture. The corner drifts inward towards frame 5 and stays
         // there, so looking at the first frame alone would miss it.
         r.SetSplineTrackKey(sp, 3, 5, {kAspect - 2 * kAspect / 1920, 1});
       },
       false},
      {"a corner half a pixel in",
       [](SceneDoc&, RotoAxs& r, int32_t, int32_t sp, int32_t) {
         // Moves the corner inward on both axes by less than the tolerance, which must still count
         // as covering the frame.
         r.SetSplineTrackKey(sp, 3, 5, {kAspect - 0.5 * kAspect / 1920, 1 - 0.5 / 1080});
       },
       true},
      {"a corner outside", [](SceneDoc&, RotoAxs& r, int32_t, int32_t sp,
                              int32_t) { r.SetSplineTrackKey(sp, 5, 9, {-kAspect - 0.2, -1.3}); },
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CurveScene s(10, 1920, 1080);
    RotoAxs roto(s.doc);
    EXPECT_FALSE(roto.IsFullFrameSpline(s.shot));  // no spline at all
    int32_t sp = -1;
    Edit(s.doc, [&] {
      sp = roto.NewSpline(s.shot, kSplineFullFrame, {}, {});
      // The owner is set before the change runs, because the garbage case overwrites it.
      s.doc.SetInt(s.camera, A_SPLINE, sp, SPLINE_OBJ);
      r.change(s.doc, roto, s.shot, sp, s.camera);
    });
    EXPECT_EQ(roto.IsFullFrameSpline(s.shot), r.full);
  }
}

TEST(RotoAxs, LockedAndOutOfRangeEditsAreRefused) {
  CurveScene s(10, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  Edit(s.doc, [&] {
    sp = roto.NewSpline(s.shot, kSplineBox, {-0.5, -0.5}, {0.5, 0.5});
    // The lock comes last in the step, after the box has been built, because every later edit
    // through RotoAxs is refused.
    s.doc.SetInt(1, A_SPLINE, sp, SPLINE_LOCK);
  });
  CountingDocHooks counting;
  HookScope on(&counting);
  const std::string before = Scene(s.doc);
  const std::function<bool()> locked[] = {
      [&] { return roto.SetSplineTrackKey(sp, 2, 3, {0.1, 0.1}); },
      [&] { return roto.UnkeySplineTrack(sp, 2, 0); },
      [&] { return roto.SetSplineEnable(sp, 4, false); },
      [&] { return roto.RemoveSplineEnableKeys(sp, 0, 8); },
      [&] { return roto.SetSplineCorner(sp, 2, false); },
      [&] { return roto.InsertSplineCP(sp, 2.5); },
      [&] { return roto.DeleteSplineCP(sp, 3); },
  };
  int32_t k = 0;
  for (const auto& f : locked) {
    Edit(s.doc, [&] { EXPECT_FALSE(f()) << k; });
    // Each refused edit must complain exactly once, so the count follows the loop index. A second
    // complaint from a nested call would break the match.
    EXPECT_EQ(counting.complaints, ++k);
  }
  EXPECT_EQ(Scene(s.doc), before);
  // Outside the lists: refused quietly.
  Edit(s.doc, [&] { s.doc.SetInt(0, A_SPLINE, sp, SPLINE_LOCK); });
  const std::string open = Scene(s.doc);
  // The box has tracks 0 to 5, so 6 is just past the end. Inserting at 0.5 would put a point
  // between the origin and the handle, and NaN has no place in the order at all.
  const std::function<bool()> outside[] = {
      [&] { return roto.SetSplineTrackKey(sp, 6, 0, {0, 0}); },
      [&] { return roto.SetSplineTrackKey(sp, -1, 0, {0, 0}); },
      [&] { return roto.SetSplineTrackKey(sp, 2, -1, {0, 0}); },
      [&] { return roto.SetSplineTrackKey(9, 2, 0, {0, 0}); },
      [&] { return roto.InsertSplineCP(sp, 6.5); },
      [&] { return roto.InsertSplineCP(sp, 0.5); },
      [&] { return roto.InsertSplineCP(sp, std::nan("")); },
      [&] { return roto.DeleteSplineCP(sp, 6); },
      [&] { return roto.SetSplineEnable(9, 0, true); },
  };
  for (const auto& f : outside) Edit(s.doc, [&] { EXPECT_FALSE(f()); });
  // Out-of-range calls return false without a locked-item complaint, so the count is still the 7
  // from the locked calls.
  EXPECT_EQ(counting.complaints, k);
  EXPECT_EQ(Scene(s.doc), open);
  // Reads outside give (0, 0) or false.
  EXPECT_EQ(roto.GetSplineTrackPos(sp, 7, 0), Point());
  EXPECT_EQ(roto.GetSplineTrackPos(9, 0, 0), Point());
  EXPECT_FALSE(roto.IsSplineTrackKey(sp, 2, 100));
  EXPECT_FALSE(roto.IsSplineEnabled(9, 0));
  // A track that was never written reads (0, 0).
  Edit(s.doc, [&] { ASSERT_TRUE(roto.InsertSplineCP(sp, 1.5)); });
  // The new track sits right behind the handle, at 2, and gets no keys. Unlike an insertion
  // between two control points it starts empty, and reading it must not run past the empty list.
  ASSERT_EQ(s.doc.GetCount(A_SPLINK, sp, 2), 0);
  EXPECT_EQ(roto.GetSplineTrackPos(sp, 2, 4, true), Point());
}

TEST(RotoAxs, SelectionAndChangeFlag) {
  CurveScene s(10, 1920, 1080);
  RotoAxs roto(s.doc);
  struct Clearing : RotoHooks {
    void ClearCurrentThing(SceneDoc&) override { ++cleared; }
    int32_t cleared = 0;
  } hooks;
  RotoHooks* prev = SetRotoHooks(&hooks);
  Edit(s.doc, [&] {
    roto.NewSpline(s.shot, kSplineEmpty, {}, {});
    roto.SetSelectedSpline(0);
    roto.SetSelectedSpline(-1);
  });
  SetRotoHooks(prev);
  // Selecting a spline and then deselecting it clears the current thing once in all, not once per
  // call.
  EXPECT_EQ(hooks.cleared, 1);
  EXPECT_EQ(roto.GetSelectedSpline(), -1);
  Edit(s.doc, [&] { s.doc.SetInt(5, A_SCENE, SCENE_SELSPLINE); });
  // The scene has one spline, so a stored selection of 5 is stale and reads as no selection.
  EXPECT_EQ(roto.GetSelectedSpline(), -1);
  // An unchanged flag costs no record.
  Edit(s.doc, [&] { roto.MarkSplinesChanged(0); });
  const std::string zero = Scene(s.doc);
  s.doc.BeginUndo();
  roto.MarkSplinesChanged(0);
  s.doc.AcceptUndo("Nothing");
  EXPECT_EQ(Scene(s.doc), zero);
  // Spline 0 belongs to a 1920 x 1080 shot, so its aspect must equal 16/9 exactly.
  EXPECT_EQ(roto.GetSplineShotAspect(0), kAspect);
}

TEST(RotoAxs, RetargetFollowsTheNewShotsCamera) {
  CurveScene s(10, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t a = -1, b = -1;
  Edit(s.doc, [&] {
    a = roto.NewSpline(s.shot, kSplineEmpty, {}, {});
    b = roto.NewSpline(s.shot, kSplineEmpty, {}, {});
    s.doc.SetInt(s.camera, A_SPLINE, a, SPLINE_OBJ);
    // Spline b moves to a shot without a camera: a camera spline gets none.
    s.doc.SetInt(s.camera, A_SPLINE, b, SPLINE_OBJ);
    // Changes only the shot field. Retargeting has to come after it, because the new shot decides
    // which camera the spline gets.
    s.doc.SetInt(-1, A_SPLINE, b, SPLINE_SHOT);
    roto.RetargetSplineObject(a);
    roto.RetargetSplineObject(b);
  });
  // Spline a never left its shot, so retargeting finds the same camera and leaves the owner as it
  // was.
  EXPECT_EQ(s.doc.GetInt(A_SPLINE, a, SPLINE_OBJ), s.camera);
  EXPECT_EQ(s.doc.GetInt(A_SPLINE, b, SPLINE_OBJ), -1);
}

}  // namespace

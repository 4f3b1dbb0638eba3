/*
 * Checks which object each blip is given from the shot's stacked splines, its alpha levels and the
 * camera as fallback, and tests the winding number by itself. Outlines come from a hook that
 * serves plain squares, so a spline row in the document and its square in the hook's map must
 * share one row number. Each table case sets up the stack, alpha and blips, runs the assignment on
 * one frame and reads the objects back in blip order.
 */
#include "features/blipassign.h"

#include <map>

#include "features/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"

using namespace feattest;

namespace {

// Square outlines per spline row, in outline coordinates (u * aspect, v).
class SquareSplines : public BlipHooks {
 public:
  struct Sq {
    double x0, y0, x1, y1;
    bool inverse;
  };
  std::map<int32_t, Sq> squares;
  // The frame and time arguments are ignored, so a square stays put through the shot. A row
  // without a square reports no outline.
  bool SplineOutline(SceneDoc&, int32_t spline, int32_t, double, BlipOutline& out) override {
    auto it = squares.find(spline);
    if (it == squares.end()) return false;
    const Sq& s = it->second;
    // Four x, y pairs walking round the square; the bounds below must enclose the same corners,
    // also when the outline is inverted.
    out.xy = {s.x0, s.y0, s.x1, s.y0, s.x1, s.y1, s.x0, s.y1};
    out.xmin = s.x0, out.ymin = s.y0, out.xmax = s.x1, out.ymax = s.y1;
    out.xscale = out.yscale = 1;
    out.inverse = s.inverse;
    return true;
  }
};

class AssignObjects : public BlipFixture {
 protected:
  SquareSplines splines;
  BlipHooks* prev = nullptr;
  int32_t moving = -1;
  void SetUp() override {
    // The hook points at a member of this fixture, so TearDown must put the previous one back
    // before the fixture is destroyed.
    prev = SetBlipHooks(&splines);
    // With aspect 1 an outline x equals a blip's u, so squares and blips can be compared directly.
    Fill([&] { doc.SetDouble(1.0, A_SHOT, shot, SHOT_ASPECT); });
    moving = scene.AddMoving();
  }
  void TearDown() override { SetBlipHooks(prev); }
  // Spline row r of object obj, stacked at position r of the shot's list.
  void AddSpline(int32_t r, int32_t obj, bool ignore = false) {
    Fill([&] {
      doc.MakeNode(A_SPLINE, r);
      doc.SetInt(obj, A_SPLINE, r, SPLINE_OBJ);
      // Written even when 0, because a later case reuses the row and would otherwise inherit the
      // flag.
      doc.SetInt(ignore ? 1 : 0, A_SPLINE, r, SPLINE_IGNORE);
      doc.SetInt(r, A_SHOT, shot, SHOT_SPLINES, r);
    });
  }
  // An 8 x 8 image whose columns 0 to 3 hold one alpha value and 4 to 7 the other.
  void Alpha(int32_t f, uint8_t left, uint8_t right) {
    MemFrames::Frame& fr = frames.frames[{shot, f}];
    fr.w = fr.h = 8;
    fr.grey.assign(64, 0);
    fr.alpha.assign(64, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) fr.alpha[y * 8 + x] = x < 4 ? left : right;
  }
  std::vector<int16_t> Objects(int32_t f) {
    std::vector<int16_t> out;
    for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) out.push_back(GetBlip(doc, shot, f, i).obj);
    return out;
  }
  void Run(int32_t a, int32_t b) {
    Fill([&] { AssignBlipObjects(doc, frames, shot, a, b); });
  }
};

TEST_F(AssignObjects, SplinesThenAlphaLevels) {
  // Blips at u = -0.5, -0.1 and 0.5 (v = 0): pixel columns 1.5, 3.1 and 5.5 of 8.
  const std::vector<Blip> blips = {MakeBlip(-0.5f, 0), MakeBlip(-0.1f, 0), MakeBlip(0.5f, 0)};
  Fill([&] {
    doc.SetInt(2, A_SHOT, shot, SHOT_ALFLEV);
    doc.SetDouble(0.0, A_OBJECT, scene.camera, OBJ_ALFVAL);
    doc.SetDouble(1.0, A_OBJECT, moving, OBJ_ALFVAL);
  });
  using Sq = SquareSplines::Sq;
  const int16_t C = static_cast<int16_t>(scene.camera);
  // The table below writes the two objects as plain 0 and 1 in places, so it relies on the camera
  // being row 0 and the moving object row 1.
  ASSERT_NE(C, moving);
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, Sq>> stack;  // (object, square) in stacking order
    std::vector<bool> ignore;
    bool alpha;
    // One object per blip. In the overlap case -0.5 lies only in the first square and gets 0,
    // while -0.1 lies in both and takes 1 from the later one. In the -2 case -0.1 falls to alpha,
    // where column 3 is transparent and gives 0.
    std::vector<int16_t> want;
  } cases[] = {
      {"no splines, one alpha level: the camera owns every blip", {}, {}, false, {C, C, C}},
      {"alpha levels: left transparent, right opaque", {}, {}, true, {0, 0, 1}},
      {"overlap: the later spline wins", {{0, {-0.7, -0.2, 0.1, 0.2, false}}, {1, {-0.2, -0.2, 0.7, 0.2, false}}}, {}, false, {0, 1, 1}},
      {"object -2 hands over to alpha", {{1, {-0.7, -0.2, 0.7, 0.2, false}}, {-2, {-0.15, -0.2, 0.7, 0.2, false}}}, {}, true, {1, 0, 1}},
      {"object -1 marks no object", {{-1, {-0.7, -0.2, 0.7, 0.2, false}}}, {}, true, {-1, -1, -1}},
      {"inverted spline covers its outside", {{1, {-0.2, -0.2, 0.2, 0.2, true}}}, {}, false, {1, C, 1}},
      {"a spline kept out of assignment", {{1, {-0.7, -0.2, 0.7, 0.2, false}}}, {true}, false, {C, C, C}},
      {"the camera's own spline: outside it no object", {{C, {-0.7, -0.2, -0.3, 0.2, false}}}, {}, false, {C, -1, -1}},
      {"another object's spline: the camera owns the rest", {{1, {-0.7, -0.2, -0.3, 0.2, false}}}, {}, false, {1, C, C}},
  };
  int32_t f = 0;
  for (const Case& c : cases) {
    splines.squares.clear();
    // The spline list belongs to the shot, not the frame, so it is started afresh or the last
    // case's splines would still apply.
    Fill([&] { doc.MakeList(DT_INT, nullptr, 4, A_SHOT, shot, SHOT_SPLINES); });
    for (size_t i = 0; i < c.stack.size(); ++i) {
      // The ignore list may be shorter than the stack; splines past its end are not ignored.
      AddSpline(static_cast<int32_t>(i), c.stack[i].first, i < c.ignore.size() && c.ignore[i]);
      splines.squares[static_cast<int32_t>(i)] = c.stack[i].second;
    }
    Fill([&] { doc.SetInt(c.alpha ? 2 : 1, A_SHOT, shot, SHOT_ALFLEV); });
    // Alpha is supplied even to cases with one level, which shows that it has no effect there.
    Alpha(f, 0, 255);
    PutBlips(f, blips);
    Run(f, f);
    const std::vector<int16_t> got = Objects(f);
    EXPECT_EQ(got, c.want) << c.what;
    ++f;
  }
}

// Frames 2 and 4 start without a list and must end with an empty one. Skipped frame 3 keeps its
// blip, with the object still -1.
TEST_F(AssignObjects, MissingListsAndSkippedFrames) {
  PutBlips(3, {MakeBlip(0, 0)});
  Skip(3);
  Run(2, 4);
  EXPECT_TRUE(HasBlipList(doc, shot, 2));
  EXPECT_TRUE(HasBlipList(doc, shot, 4));
  EXPECT_EQ(BlipCount(doc, shot, 2), 0);
  EXPECT_EQ(GetBlip(doc, shot, 3, 0).obj, -1);
  EXPECT_EQ(BlipCount(doc, shot, 3), 1);
}

// The last argument counts points, not doubles. The two squares run in opposite directions, and
// only zero or non-zero is checked, so the sign is left open.
TEST(WindingNumberTest, InsideOutsideAndWinding) {
  const double sq[] = {0, 0, 2, 0, 2, 2, 0, 2};
  EXPECT_NE(WindingNumber(1, 1, sq, 4), 0);
  EXPECT_EQ(WindingNumber(3, 1, sq, 4), 0);
  // Below the square but within its x range, where the point before was level with it and to the
  // right.
  EXPECT_EQ(WindingNumber(1, -0.5, sq, 4), 0);
  const double cw[] = {0, 0, 0, 2, 2, 2, 2, 0};
  EXPECT_NE(WindingNumber(1, 1, cw, 4), 0);
}

}  // namespace

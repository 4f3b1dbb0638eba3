// Roto splines in scripts on a generated scene: every attribute read and
// written against the scene rows, range and lock refusals, deletion at the
// run's end, one undo per run, and a spline built key by key by a script
// against the same spline built through the roto access.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scripting/testkit.h"

namespace {

// Differs from 1 so that the conversion between a script's u and the shot's x (u times the aspect)
// has a visible effect; at 1 a missing conversion would go unnoticed.
constexpr double kAspect = 1.5;

// Gives each test a fresh scene with one empty spline named "First", whose row is kept in first.
// That is a scene row, not the position in the shot's list, so scripts reach the spline through
// FirstRef.
class ScriptSplines : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    doc.SetDouble(kAspect, A_SHOT, 0, SHOT_ASPECT);
    RotoAxs roto(doc);
    first = roto.NewSpline(0, kSplineEmpty, {}, {});
    doc.SetString("First", A_SPLINE, first, SPLINE_NAME);
    // Closes the setup as an undo step of its own, so undoing a script's run later does not take
    // the spline away with it.
    doc.AcceptUndo("setup");
  }
  std::string Run(const std::string& body) {
    // Drops errors left by earlier runs, so a check after this call speaks of this script alone.
    host.errors.clear();
    return RunScript(doc, body);
  }
  void RunTable(const std::vector<ScriptCase>& cases) { RunScriptCases(doc, host, cases); }
  std::string SceneBytes(const char* name) { return SceneFileBytes(doc, tmp.File(name)); }
  int32_t ShotSplines() { return doc.GetSafeCount(A_SHOT, 0, SHOT_SPLINES); }
  // The script index of the spline made in SetUp.
  std::string FirstRef() {
    // Looks the row up in the shot's list instead of assuming a place, then adds 1 because script
    // indices start there: list entry 0 is spline[1].
    for (int32_t i = 0; i < ShotSplines(); ++i)
      if (doc.GetInt(A_SHOT, 0, SHOT_SPLINES, i) == first) return "Shot[1].spline[" + std::to_string(i + 1) + "]";
    return "";
  }

  SceneHost host;
  SceneDoc doc;
  int32_t first = -1;
};

TEST_F(ScriptSplines, SplineAttributesReadAndWritten) {
  const std::string s = "s = " + FirstRef() + " ";
  // The rows run in order on one document, so what one writes the next ones see, and the checks
  // after the table read the sum of them. Killing the two points an empty spline starts with is
  // expected to leave both in place without an error.
  RunTable({
      {(s + "s.nm \" \" s.show \" \" s.invert \" \" s.ignore \" \" s.isDone").c_str(), "First 1 0 0 0", ""},
      {(s + "s.nm = \"Matte\" s.show = 0 s.invert = 1.4 s.ignore = 1 s.color = 255 s.uniqueID == s.uniqueID").c_str(),
       "1", ""},
      {(s + "s.uniqueID = \"5\"").c_str(), "", "Can't assign to this object"},
      {(s + "v = s.vtx #v \" \" v[1].uv.u \" \" v[1].uv.v").c_str(), "2 0 0", ""},
      {(s + "v = s.vtx v[3]").c_str(), "", "spline vertex index out of range"},
      {"Shot[1].spline[0]", "", "spline index out of range"},
      {(s + "p = s.PerimeterUV(0.5) q = s.CPFracUV(1) p.u \" \" p.v \" \" q.u \" \" q.v").c_str(), "0 0 0 0", ""},
      // A new spline holds its enable key at frame 0 only.
      {(s + "a = s.isEnableKeyed frame = 7 a \" \" s.isEnabled \" \" s.isEnableKeyed").c_str(), "1 1 0", ""},
      {(s + "frame = 7 s.isEnableKeyed = 1 b = s.isEnableKeyed s.isEnableKeyed = 0 b \" \" s.isEnableKeyed").c_str(),
       "0 0", ""},
      // A camera as object, then the same shot: garbage again.
      {(s + "s.obj = Cam[1] a = typeof(s.obj) s.shot = Shot[1] a \" \" typeof(s.obj)").c_str(), "ZvxObj null", ""},
      {(s + "s.shot = 3").c_str(), "", "Can't assign to this object"},
      {(s + "v = s.vtx v[1].Kill() v[2].Kill() #v").c_str(), "2", ""},
      {(s + "s.shot.nm == Shot[1].nm").c_str(), "1", ""},
      {(s + "s == " + FirstRef() + " \" \" s.vtx == s.vtx").c_str(), "1 0", ""},
  });
  Str name;
  doc.GetString(name, A_SPLINE, first, SPLINE_NAME);
  EXPECT_STREQ(name.Text(), "Matte");
  EXPECT_EQ(doc.GetInt(A_SPLINE, first, SPLINE_SHOW), 0);
  // The script wrote 1.4; the row holds the whole number 1.
  EXPECT_EQ(doc.GetInt(A_SPLINE, first, SPLINE_INVERT), 1);
  EXPECT_EQ(doc.GetInt(A_SPLINE, first, SPLINE_IGNORE), 1);
  EXPECT_EQ(doc.GetInt(A_SPLINE, first, SPLINE_COLOR), 255);
  // Assigning the shot cleared the camera that the same row had set as object, leaving no object
  // reference.
  EXPECT_EQ(doc.GetInt(A_SPLINE, first, SPLINE_OBJ), -1);
  // The script's write of isEnableKeyed at frame 7 must leave no key there, while the key the
  // spline was made with at frame 0 remains.
  EXPECT_EQ(RotoAxs(doc).FindSplineEnableKey(first, 7), -1);
  EXPECT_GE(RotoAxs(doc).FindSplineEnableKey(first, 0), 0);
}

TEST_F(ScriptSplines, TracksAndLockedRefusals) {
  const std::string s = "s = " + FirstRef() + " v = s.vtx ";
  // Later rows use the control point appended by the first one as v[3], so the order matters. Its
  // keys are (0.25, 0.125) at frame 0 and (0.75, 0.375) at frame 10; frame 5 lies halfway, giving
  // (0.5, 0.25). While the spline is locked, edits raise no error but change nothing.
  RunTable({
      // A control point appended, keyed at frame 0 and 10, read between (kept
      // as floats in the handle's frame: six decimals).
      {(s + "p = new v p.uv = Point(0.25, 0.125) frame = 10 p.uv = Point(0.75, 0.375) frame = 5 q = p.uv "
            "#v \" \" p.isKeyed \" \" sprintf(\"%.6f %.6f\", q.u, q.v)")
           .c_str(),
       "3 0 0.500000 0.250000", ""},
      // Keying the interpolated place at frame 5 does not move it.
      {(s + "frame = 5 p = v[3] p.isKeyed = 1 q = p.uv p.isKeyed \" \" sprintf(\"%.6f %.6f\", q.u, q.v)").c_str(),
       "1 0.500000 0.250000", ""},
      {(s + "frame = 5 p = v[3] p.isKeyed = 0 p.isKeyed").c_str(), "0", ""},
      {(s + "p = v[3] p.isCorner = 1 p.isSelected = 1 p.isCorner \" \" p.isSelected \" \" p.spline == s").c_str(),
       "1 1 1", ""},
      {(s + "v[3].uv = 5").c_str(), "", "No such attribute"},
      {(s + "v[3].nothing = 5").c_str(), "", "No such attribute"},
      {(s + "typeof(v[3].nothing)").c_str(), "null", ""},
      {(s + "p = s.CPFracUV(1) sprintf(\"%.6f %.6f\", p.u, p.v)").c_str(), "0.250000 0.125000", ""},
      // Locked: new, moves, corners and kills refused, the write still accepted.
      {(s + "s.isDone = 1 p = new v a = typeof(p) v[3].uv = Point(0.9, 0.9) v[3].isCorner = 0 v[3].Kill() "
            "q = v[3].uv a \" \" #v \" \" q.u \" \" v[3].isCorner")
           .c_str(),
       "null 3 0.25 1", ""},
      {(s + "s.isDone = 0 v[3].Kill() #v").c_str(), "2", ""},
  });
  // The appended point is gone again: its Kill was ignored under the lock and took effect in the
  // last row, after unlocking.
  EXPECT_EQ(RotoAxs(doc).SplineTrackCount(first), 2);
}

TEST_F(ScriptSplines, DeletionAtTheEndAndOneUndo) {
  RunTable({{"l = Shot[1].spline s = new l s.nm = \"Second\" t = s.Clone()", "", ""}});
  const int32_t n = ShotSplines();
  // At least "First", "Second" and the clone must be there, so the deletion below has several
  // splines to remove.
  ASSERT_GE(n, 3);
  const std::string before = SceneBytes("before.zvj");
  const std::string printed =
      Run("l = Shot[1].spline for (s in l) if (s.nm != \"First\") delete s end end a = #l "
          "c = 0 for (i = 1; i <= #l; i++) c = c + l[i].willDelete end a \" \" c");
  EXPECT_TRUE(host.errors.empty());
  // Deletion waits for the end of the run: inside the script the list keeps its full length, and
  // the deleted entries merely answer willDelete. With three splines this prints "3 2".
  EXPECT_EQ(printed, std::to_string(n) + " " + std::to_string(n - 1));
  EXPECT_EQ(ShotSplines(), 1);
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_SPLINES, 0), first);
  // One step has to bring back all the deleted splines; the saved scene is then compared byte for
  // byte, which also catches list order and keys.
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
}

// The outline at a frame as its vertices.
std::vector<Point> Outline(SceneDoc& doc, int32_t spline, int32_t frame) {
  SplineOutline o;
  EvalSplineOutline(o, doc, spline, frame);
  // The points are copied out before the shape is freed, so the returned vector does not depend on
  // the outline's storage.
  std::vector<Point> out = o.points;
  FreeSplineShape(o);
  return out;
}

TEST_F(ScriptSplines, ScriptedSplineEqualsTheSameBuiltDirectly) {
  // The script's points are (x / aspect, y) of the shot's.
  const struct {
    int32_t frame, track;
    double u, v;
  } keys[] = {{0, 0, 0.1, 0.05},   {0, 2, -0.3, -0.2}, {0, 3, 0.3, -0.2}, {0, 4, 0.0, 0.4},
              {10, 2, -0.35, -0.25}, {10, 4, 0.05, 0.45}, {10, 0, 0.15, 0.0}};
  // Three appended points join the two of an empty spline, making tracks 0 to 4. Script indices
  // start at 1, so v[4] is track 3, the corner set in the direct build.
  std::string body = "s = new Shot[1].spline v = s.vtx p = new v p = new v p = new v v[4].isCorner = 1 ";
  for (const auto& k : keys)
    body += "frame = " + std::to_string(k.frame) + " v[" + std::to_string(k.track + 1) + "].uv = Point(" +
            std::to_string(k.u) + ", " + std::to_string(k.v) + ") ";
  Run(body);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // The new spline is taken from the end of the shot's list, so this must be read before the
  // direct one is added.
  const int32_t scripted = doc.GetInt(A_SHOT, 0, SHOT_SPLINES, ShotSplines() - 1);

  doc.BeginUndo();
  RotoAxs roto(doc);
  const int32_t direct = roto.NewSpline(0, kSplineEmpty, {}, {});
  // Three insertions match the script's three new points, so both splines have five tracks before
  // any key is compared.
  for (double x : {1.0, 2.0, 3.0}) ASSERT_TRUE(roto.InsertSplineCP(direct, x));
  roto.SetSplineCorner(direct, 3, true);
  // The numbers take the same trip through six-decimal text as in the script, so both sides start
  // from equal doubles. The aspect then turns u into x: 0.1 becomes 0.15.
  for (const auto& k : keys)
    roto.SetSplineTrackKey(direct, k.track, k.frame, Point(std::stod(std::to_string(k.u)) * kAspect,
                                                           std::stod(std::to_string(k.v))));
  doc.AcceptUndo("direct");

  ASSERT_EQ(roto.SplineTrackCount(scripted), roto.SplineTrackCount(direct));
  // Covers both keyed frames, two frames between them and one past the last key.
  for (int32_t f : {0, 3, 5, 10, 12}) {
    const std::vector<Point> a = Outline(doc, scripted, f), b = Outline(doc, direct, f);
    ASSERT_EQ(a.size(), b.size()) << f;
    // Rules out a match between two empty or degenerate outlines.
    ASSERT_GT(a.size(), 3u) << f;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x) << f << " " << i;
      EXPECT_EQ(a[i].y, b[i].y) << f << " " << i;
    }
    // The mattes: the inside test over a grid of the image.
    SplineOutline oa, ob;
    // Evaluated again because the helper above returns bare points and has already freed its
    // shapes, while the inside test needs the outline itself.
    EvalSplineOutline(oa, doc, scripted, f);
    EvalSplineOutline(ob, doc, direct, f);
    int32_t inside = 0;
    for (int32_t j = 0; j < 40; ++j)
      for (int32_t i = 0; i < 40; ++i) {
        // Samples cell centres, from -0.975 to 0.975 on both axes.
        const double x = -1 + (i + 0.5) / 20, y = -1 + (j + 0.5) / 20;
        EXPECT_EQ(oa.Claims(x, y, kAspect), ob.Claims(x, y, kAspect)) << f << " " << x << " " << y;
        inside += oa.Claims(x, y, kAspect);
      }
    // More than 50 of the 1600 samples must fall inside, so the agreement is not just two mattes
    // that claim nothing.
    EXPECT_GT(inside, 50) << f;
    FreeSplineShape(oa);
    FreeSplineShape(ob);
  }
}

}  // namespace

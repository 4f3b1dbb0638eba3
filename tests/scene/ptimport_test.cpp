// Point files: the line forms of both imports, helper names, axis
// conventions, case-insensitive tracker names, and bad lines reported by
// number without harm.
#include "scene/ptimport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scene/testkit.h"
#include "scene/scnattr.h"
#include "support/expect_assert.h"

namespace {

using namespace edittest;

// Writes small text files into the test directory, imports them as extra points or as tracker
// locations, and compares the resulting rows and the reported line numbers. WriteFile makes the
// input, AddExtra puts named points in place beforehand, and Extras reads the point table back in
// row order. Each import runs between BeginUndo and AcceptUndo, which lets a test take it back as
// one step. Bad lines arrive in a list of PointFileIssue and do not stop the good lines around
// them.
class PointImportTest : public EditFixture {
 protected:
  std::string WriteFile(const char* name, const std::string& text) {
    const std::string path = dir.File(name);
    // Binary mode keeps the bytes as given, so a "\r\n" in a test string reaches the importer as
    // exactly those two characters on every platform.
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path;
  }
  struct Pt {
    std::string name;
    double x, y, z;
  };
  std::vector<Pt> Extras() const {
    std::vector<Pt> out;
    for (int32_t r = 0; r < doc.GetSafeCount(A_EXTRA); ++r) {
      Str s;
      doc.GetString(s, A_EXTRA, r, EXTRA_NAME);
      Vector v;
      doc.GetValue(DT_VEC, &v, sizeof v, A_EXTRA, r, EXTRA_POS);
      out.push_back({s.Text(), v.x, v.y, v.z});
    }
    return out;
  }
  void AddExtra(const char* name) {
    Fill([&] {
      const int32_t r = NewExtraPoint(doc);
      doc.SetString(name, A_EXTRA, r, EXTRA_NAME);
    });
  }
};

TEST_F(PointImportTest, ExtraPointsGoodAndBadLines) {
  AddExtra("Helper01");
  AddExtra("Helper03");
  // Three different lengths are exceeded: a first word of 200 letters, a whole line of 306
  // characters, and a name of 144 characters on a line of only 150.
  const std::string longWord(200, 'w');
  const std::string longLine = "1 2 3 " + std::string(300, 'n');
  const std::string longName = "1 2 3 big " + std::string(140, 'n');
  const std::string path = WriteFile("points.txt",
                                     "P1 1 2 3\n"                      // 1 name first
                                     "1 2 3 P1\r\n"                    // 2 name last
                                     "1 2 3 corner of the table  \n"   // 3 name with blanks
                                     "4 5 6\n"                         // 4 helper
                                     "\n"                              // 5 blank: ignored
                                     "7 8 9\n"                         // 6 helper
                                     "Q -1 -2.5 1e2\n"                 // 7
                                     "bad line\n"                      // 8 too few words
                                     "R 1 two 3\n"                     // 9 not a number
                                     + longWord + " 1 2 3\n"           // 10 word too long
                                     + longLine + "\n"                 // 11 line too long
                                     "N nan 1 2\n"                     // 12 not a finite number
                                     + longName + "\n"                 // 13 name too long
                                     "T 1 2 1e999\n"                   // 14 out of range
                                     "S 1 2 3");                       // 15 no final line break
  std::vector<PointFileIssue> issues;
  doc.BeginUndo();
  // The result is 1 although seven lines are rejected; the issues list is what tells a partly read
  // file from a fully read one.
  EXPECT_EQ(ImportExtraPoints(doc, path.c_str(), &issues), 1);
  doc.AcceptUndo("Points Import");
  const std::vector<Pt> pts = Extras();
  // The two helpers made above plus seven good lines: 1, 2, 3, 4, 6, 7 and 15.
  ASSERT_EQ(pts.size(), 9u);
  struct Want {
    const char* name;
    double x, y, z;
  } want[] = {{"P1", 1, 2, 3},       {"P1", 1, 2, 3},       {"corner of the table", 1, 2, 3},
              {"Helper02", 4, 5, 6}, {"Helper04", 7, 8, 9}, {"Q", -1, -2.5, 100},
              {"S", 1, 2, 3}};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pts[i + 2].name, want[i].name);
    EXPECT_EQ(pts[i + 2].x, want[i].x);
    EXPECT_EQ(pts[i + 2].y, want[i].y);
    EXPECT_EQ(pts[i + 2].z, want[i].z);
  }
  std::vector<int32_t> lines;
  for (const PointFileIssue& i : issues) lines.push_back(i.line);
  EXPECT_EQ(lines, (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14}));
  for (const PointFileIssue& i : issues) EXPECT_FALSE(i.reason.empty()) << i.line;

  // One step back removes all seven imported points and leaves the two helpers.
  doc.UndoStep();
  EXPECT_EQ(Extras().size(), 2u);
}

TEST_F(PointImportTest, AxisConventions) {
  // For the file's point (1, 2, 3), setting 0 keeps the order, 1 gives (x, -z, y) and 2 gives (x,
  // z, y).
  struct Case {
    int32_t axes;
    Vector want;
  } cases[] = {{0, Vector(1, 2, 3)}, {1, Vector(1, -3, 2)}, {2, Vector(1, 3, 2)}};
  const std::string path = WriteFile("a.txt", "A 1 2 3\n");
  for (const Case& c : cases) {
    Fill([&] { doc.SetInt(c.axes, A_SCENE, SCENE_AXES); });
    doc.BeginUndo();
    ImportExtraPoints(doc, path.c_str());
    doc.AcceptUndo("Points Import");
    // Each pass adds another row to the same document, so the last one belongs to the current
    // setting.
    const Pt p = Extras().back();
    EXPECT_EQ(p.x, c.want.x) << c.axes;
    EXPECT_EQ(p.y, c.want.y) << c.axes;
    EXPECT_EQ(p.z, c.want.z) << c.axes;
  }
  // 5 is none of the three settings, and the conversion asserts on it.
  EXPECT_ZV_ASSERT(PointFromSceneAxes(5, Vector(1, 2, 3)), "0");
}

TEST_F(PointImportTest, MissingFileDoesNothing) {
  // Comparing whole dumps catches any leftover, even an empty row or table made before the file
  // was found to be missing.
  const std::string before = Dump(doc);
  doc.BeginUndo();
  EXPECT_EQ(ImportExtraPoints(doc, dir.File("none.txt").c_str()), 0);
  EXPECT_EQ(ImportTrackerLocations(doc, dir.File("none.txt").c_str()), 0);
  doc.AcceptUndo("Points Import");
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(PointImportTest, TrackerLocations) {
  const int32_t other = AddMoving(0);
  AddTracker(0, "Corner");
  AddTracker(0, "corner");
  AddTracker(other, "Far");
  AddTracker(0, "Sel");
  // Tracker 3 is selected but not named in the file; the check near the end shows that the import
  // deselects it.
  Fill([&] { doc.SetInt(1, A_TRACKER, 3, TRACKER_ISSEL); });
  doc.activeObject = 0;
  // The first three lines are good: two match existing trackers whatever the case of the name, and
  // one makes a tracker. The other four have too few words, no numbers, a name of 130 letters and
  // an infinite coordinate.
  const std::string path = WriteFile("loc.txt",
                                     "CORNER 1 2 3\n"
                                     "4 5 6 far\n"
                                     "7 8 9 New one\n"
                                     "Broken 1 2\n"
                                     "x y z w\n"
                                     + std::string(130, 'L') + " 1 2 3\n"
                                     "1 2 inf Name\n");
  std::vector<PointFileIssue> issues;
  doc.BeginUndo();
  EXPECT_EQ(ImportTrackerLocations(doc, path.c_str(), &issues), 1);
  doc.AcceptUndo("Tracker Location Import");
  auto seed = [&](int32_t t) {
    Vector v;
    doc.GetValue(DT_VEC, &v, sizeof v, A_TRACKER, t, TRACKER_SEED);
    return v;
  };
  ASSERT_EQ(doc.GetCount(A_TRACKER), 5);
  EXPECT_EQ(seed(0).z, 3.0);  // the first of the two that differ in case
  // Only the first match gets a location; the second "corner" has no seed value at all.
  EXPECT_EQ(doc.GetSafeType(A_TRACKER, 1, TRACKER_SEED), DT_NUL);
  EXPECT_EQ(seed(2).x, 4.0);  // another object's tracker stays on its object
  EXPECT_EQ(doc.GetInt(A_TRACKER, 2, TRACKER_OBJ), other);
  Str name;
  doc.GetString(name, A_TRACKER, 4, TRACKER_NAME);
  EXPECT_STREQ(name.Text(), "New one");
  // A name that matches nothing makes a tracker on the active object, which is 0 here.
  EXPECT_EQ(doc.GetInt(A_TRACKER, 4, TRACKER_OBJ), 0);
  EXPECT_EQ(seed(4).y, 8.0);
  for (int32_t t : {0, 2, 4}) {
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_ISSEL), 1) << t;
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_ISSEED), 1) << t;
  }
  EXPECT_EQ(doc.GetInt(A_TRACKER, 3, TRACKER_ISSEL), 0);
  std::vector<int32_t> lines;
  for (const PointFileIssue& i : issues) lines.push_back(i.line);
  EXPECT_EQ(lines, (std::vector<int32_t>{4, 5, 6, 7}));
}

}  // namespace

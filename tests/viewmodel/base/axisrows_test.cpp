// The constrained points view's rows: which trackers are listed and in what
// order, the error column against an independent reference in every axis
// mode, flag strings and names, the selection by drags and arrow keys, the
// column edges, and the context menu's target sets, states and commands.
#include "viewmodel/base/axisrows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/base/viewstate.h"
#include "support/trkscene.h"

namespace {

// From axisrows_ref.py: the shown error of each tracker of kPoints per axis mode.
const std::map<int32_t, std::vector<double>> kRefErrors = {
    {0, {0.50990195135927852, 1.3020842747951882, 0.37416573867739417, 1.4769951293208394, 6.1847103509473103}},
    {1, {0.50990195135927852, 1.3020842747951882, 0.37416573867739417, 1.4769951293208394, 6.1847103509473103}},
    {2, {0.50990195135927852, 1.3020842747951882, 0.37416573867739417, 1.4769951293208394, 6.1847103509473103}},
};

// One tracker of the reference scene. The lock bits 1, 2 and 4 stand for internal X, Y and Z. The
// target is an index into kPoints, not a tracker id, and -1 means none.
struct PointCase {
  const char* name;
  Vector seed, solved;
  int32_t lock, target;
  double dist;
};
// The same trackers as axisrows_ref.py.
const PointCase kPoints[] = {
    {"Tracker1", {1, 2, 3}, {1.1, 2.3, 2.5}, 0x5, -1, 0.0},
    {"Tracker2", {0, 0, 0}, {0.5, 1.0, 4.0}, 0x2, 0, 2.0},
    {"Tracker10", {9, 9, 9}, {0.2, -0.3, 0.1}, 0xF, -1, 0.0},
    {"Tracker3", {0, 0, 0}, {-1.0, 0.25, 2.0}, 0x0, 0, 1.5},
    {"Tracker4", {0, 0, 0}, {3.0, -2.0, 1.0}, 0x6, 0, 0.75},
};

// Gives each test an empty scene of 50 frames and short helpers to fill it. The helpers edit
// through scene.Fill, which leaves no undo unit behind; the tests that count units after their
// set-up rely on this.
class AxisRowsTest : public ::testing::Test {
 protected:
  int32_t Add(const char* name, int32_t o = -1) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] { doc.SetString(name, A_TRACKER, t, TRACKER_NAME); });
    return t;
  }
  void SetInt(int32_t t, int32_t attr, int32_t v) {
    scene.Fill([&] { doc.SetInt(v, A_TRACKER, t, attr); });
  }
  // The last argument marks the tracker as solved; with 0 it counts as unsolved and has no error
  // to show.
  void Solve(int32_t t, const Vector& p) {
    scene.Fill([&] { axs.SetTrkSolved(t, p, 1); });
  }
  // Adds all trackers before setting any attribute, so a case may name any other as its target,
  // even a later one. The returned ids are in the order of kPoints, which is not the name order of
  // the rows.
  std::vector<int32_t> MakePoints() {
    std::vector<int32_t> ts;
    for (const PointCase& s : kPoints) ts.push_back(Add(s.name));
    for (size_t i = 0; i < ts.size(); ++i) {
      const PointCase& s = kPoints[i];
      const int32_t t = ts[i];
      scene.Fill([&] {
        doc.SetVector(s.seed, A_TRACKER, t, TRACKER_SEED);
        axs.SetTrkSolved(t, s.solved, 1);
        doc.SetInt(s.lock, A_TRACKER, t, TRACKER_AXLOCK);
        // Turns the index of the case into the id of the tracker created for it.
        doc.SetInt(s.target >= 0 ? ts[static_cast<size_t>(s.target)] : -1, A_TRACKER, t, TRACKER_LINK);
        doc.SetDouble(s.dist, A_TRACKER, t, TRACKER_DIST);
      });
    }
    return ts;
  }
  // Replaces the whole selection; an empty list clears it.
  void Select(const std::vector<int32_t>& ts) {
    scene.Fill([&] {
      axs.ClearTrkSelection();
      for (int32_t t : ts) axs.SetTrkSelected(t, true);
    });
  }
  // Gives the name of the step that would be undone next, or an empty string if there is none.
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  int32_t Units() const { return static_cast<int32_t>(doc.undolist.Count()); }

  // Must stay ahead of doc and axs, which are references into it and are initialised in order of
  // declaration.
  TrkScene scene{50};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  AxisViewState st;
};

// The trackers are added out of order, so creation order cannot pass for name order. Numbers
// compare by value, which puts Tracker2 before Tracker10, and case is ignored, which puts "corner"
// before "Tracker1" although a byte comparison would put it last.
TEST_F(AxisRowsTest, RowsListConstrainedTrackersInNameOrder) {
  const int32_t t10 = Add("Tracker10"), t2 = Add("Tracker2"), seed = Add("Tracker5"), plain = Add("Tracker7");
  const int32_t named = Add("corner"), polar = Add("Tracker1");
  SetInt(t10, TRACKER_AXLOCK, 1);
  SetInt(t2, TRACKER_AXLOCK, 4);
  SetInt(seed, TRACKER_ISSEED, 1);
  // A target alone, or a polarity alone as on the next tracker, is enough to be listed.
  SetInt(named, TRACKER_LINK, t2);
  SetInt(polar, TRACKER_POLAR, 0x10);
  SetInt(plain, TRACKER_AXLOCK, 0x10);  // pegged alone is no constraint
  st.showSeeds = 1;
  EXPECT_EQ(BuildAxisRows(doc, st), (std::vector<int32_t>{named, polar, t2, seed, t10}));
  st.showSeeds = 0;
  EXPECT_EQ(BuildAxisRows(doc, st), (std::vector<int32_t>{named, polar, t2, t10}));
  // By error: largest first, the unsolved (error 0) in name order after.
  Solve(t10, Vector(3, 0, 0));
  // Tracker10 is locked in X and is 3 off; Tracker2 is locked in Z and is 1 off. That reverses
  // their name order.
  Solve(t2, Vector(0, 0, 1));
  st.sortMode = 1;
  EXPECT_EQ(BuildAxisRows(doc, st), (std::vector<int32_t>{t10, t2, named, polar}));
}

TEST_F(AxisRowsTest, ErrorsMatchTheReferenceInEveryAxisMode) {
  const std::vector<int32_t> ts = MakePoints();
  // The axis mode renames and flips axes but does not change lengths, so each mode expects the
  // same numbers.
  for (const auto& [mode, want] : kRefErrors) {
    scene.Fill([&] { doc.SetInt(mode, A_SCENE, SCENE_AXES); });
    for (size_t i = 0; i < ts.size(); ++i) {
      // Starts at a value no error can have, so a call that answers true without writing is
      // caught.
      double e = -1;
      ASSERT_TRUE(AxisRowError(doc, ts[i], e));
      EXPECT_NEAR(e, want[i], 1e-12) << mode << " " << kPoints[i].name;
      EXPECT_NEAR(AxisSortError(doc, ts[i]), want[i], 1e-12);
    }
  }
  // Unsolved target: no error shown.
  scene.Fill([&] { axs.SetTrkSolved(ts[0], Vector(), 0); });
  double e;
  // Tracker2 is still solved itself, but its target Tracker1 no longer is.
  EXPECT_FALSE(AxisRowError(doc, ts[1], e));
  EXPECT_FALSE(AxisRowError(doc, ts[0], e));
}

// The squares 0.26, 1.6954, 0.14 and 38.2506 add up to 40.346. A quarter of that is 10.0865, whose
// root gives the title "Error (3.176 rms)".
TEST_F(AxisRowsTest, ErrorTitleIsTheRmsOfLockedUnpeggedRows) {
  const std::vector<int32_t> ts = MakePoints();
  st.sortMode = 0;
  const std::vector<int32_t> rows = BuildAxisRows(doc, st);
  // Locked: Tracker1, Tracker2, Tracker10, Tracker4; Tracker3 has no lock.
  const std::vector<double>& e = kRefErrors.at(0);
  // The errors are indexed in kPoints order, so the skipped e[3] belongs to Tracker3. Its distance
  // error of 1.477 is shown in its row but does not enter the title.
  char want[64];
  std::snprintf(want, sizeof want, "Error (%.3lf rms)",
                std::sqrt((e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[4] * e[4]) / 4));
  EXPECT_EQ(AxisErrorTitle(doc, rows), want);
  // With no locked row there is nothing to average, and the title stays without a number instead
  // of dividing by zero.
  EXPECT_EQ(AxisErrorTitle(doc, {ts[3]}), "Error");
}

// Flags, names and locked values are shown in the user's axes, while locks, seeds and polarities
// are stored in internal ones. In mode 1 the stored lock 0x5, X and Z, therefore reads "XY", and
// in mode 2 the stored Y reads "Z".
TEST_F(AxisRowsTest, FlagStringsAndNames) {
  int32_t right = -1, moving = -1;
  scene.Fill([&] {
    // The second camera gets a shot of the same 50 frames and the other half of the stereo pair,
    // so that a tracker on it can be a target marked "*s". A target on the moving object is marked
    // "*m".
    right = NewCamera(doc);
    const int32_t rs = doc.GetInt(A_OBJECT, right, OBJ_SHOT);
    doc.SetInt(0, A_SHOT, rs, SHOT_START);
    doc.SetInt(49, A_SHOT, rs, SHOT_END);
    doc.SetInt(50, A_SHOT, rs, SHOT_FRAMECNT);
    doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, rs, SHOT_STEREO);
  });
  moving = scene.AddMoving();
  const int32_t a = Add("Tracker12"), b = Add("Tracker3"), c = Add("door"), r = Add("Tracker1", right);
  const int32_t m = Add("Tracker9", moving);
  // A D follows the axes when a distance is set, but not once all three axes are locked, as "XYD"
  // and "XYZ" show. The star appears for the links that have no axis lock, and a seed adds a plus.
  struct Case {
    int32_t axes, t, lock, link, seed;
    double dist;
    const char* flags;
  } cases[] = {
      {0, a, 0x5, -1, 0, 0, "XZ"},   {1, a, 0x5, -1, 0, 0, "XY"},   {2, a, 0x2, -1, 1, 0, "Z+"},
      {0, b, 0x3, a, 0, 1.5, "XYD"}, {0, b, 0x7, a, 0, 1.5, "XYZ"}, {0, c, 0, r, 0, 0, "*s"},
      {0, c, 0x8, m, 1, 0, "+*m"},   {1, c, 0x4, a, 0, 0, "Y"},
  };
  for (const Case& k : cases) {
    // Each case writes all five values, so nothing is left over from an earlier case on the same
    // tracker.
    scene.Fill([&] {
      doc.SetInt(k.axes, A_SCENE, SCENE_AXES);
      doc.SetInt(k.lock, A_TRACKER, k.t, TRACKER_AXLOCK);
      doc.SetInt(k.link, A_TRACKER, k.t, TRACKER_LINK);
      doc.SetInt(k.seed, A_TRACKER, k.t, TRACKER_ISSEED);
      doc.SetDouble(k.dist, A_TRACKER, k.t, TRACKER_DIST);
    });
    EXPECT_EQ(AxisFlagString(doc, k.t), k.flags) << k.flags;
  }
  SetInt(b, TRACKER_ISZWT, 1);
  // The usual "Tracker" prefix is shortened to a number sign; a name of another form is shown as
  // it is.
  EXPECT_EQ(AxisTrackerName(doc, a), "#12");
  EXPECT_EQ(AxisTrackerName(doc, b), "#3 (ZWT)");
  EXPECT_EQ(AxisTrackerName(doc, c), "door");
  // Locked values and polarity in user order; a target with its polarity.
  scene.Fill([&] {
    doc.SetInt(0, A_SCENE, SCENE_AXES);
    doc.SetVector(Vector(1.5, -2, 0.25), A_TRACKER, a, TRACKER_SEED);
    doc.SetInt(0x5, A_TRACKER, a, TRACKER_AXLOCK);
    doc.SetInt(0, A_TRACKER, a, TRACKER_ISSEED);
    // The low four bits of the polarity mean greater than zero and the next four less than zero,
    // each in the order X, Y, Z. So 0x40 is z < 0, and 0x21 is x > 0 with y < 0.
    doc.SetInt(0x40, A_TRACKER, a, TRACKER_POLAR);
    doc.SetInt(0x21, A_TRACKER, b, TRACKER_POLAR);
  });
  EXPECT_EQ(AxisLockedTexts(doc, a), (std::vector<std::string>{"x=1.5", "", "z=0.25 (z < 0)"}));
  // This tracker still has its target from the cases above, so it gives one text that names the
  // target and states the polarity as differences, instead of one text per axis.
  EXPECT_EQ(AxisLockedTexts(doc, b), (std::vector<std::string>{"#12, dx > 0, dy < 0"}));
  // Y up: internal +Y is the user's -Z, internal -Z the user's -Y.
  scene.Fill([&] {
    doc.SetInt(1, A_SCENE, SCENE_AXES);
    doc.SetInt(0x42, A_TRACKER, b, TRACKER_POLAR);
  });
  EXPECT_EQ(AxisLockedTexts(doc, b), (std::vector<std::string>{"#12, dy < 0, dz < 0"}));
}

// A drag covers the rows from the pressed one to the one under the pointer and recomputes the
// selection from the state before the press at each move. That is why moving back gives rows up
// again.
TEST_F(AxisRowsTest, ShiftDragIsOneSelectionUnitAndCancelRestores) {
  std::vector<int32_t> ts;
  for (int i = 1; i <= 7; ++i) {
    ts.push_back(Add(("Tracker" + std::to_string(i)).c_str()));
    SetInt(ts.back(), TRACKER_AXLOCK, 1);
  }
  const std::vector<int32_t> rows = BuildAxisRows(doc, st);
  ASSERT_EQ(rows, ts);
  Select({ts[6]});
  const std::string before = scene.Bytes();
  AxisSelectDrag drag(doc);
  // The third argument is Shift, which adds the range to what was selected; the fourth is Ctrl.
  ASSERT_TRUE(drag.Press(rows, 2, true, false));
  drag.Move(rows, 5);
  EXPECT_EQ(SelectedTrkList(doc), (std::vector<int32_t>{ts[2], ts[3], ts[4], ts[5], ts[6]}));
  drag.Move(rows, 3);
  drag.Move(rows, -1);  // off the rows: as before the press
  EXPECT_EQ(SelectedTrkList(doc), (std::vector<int32_t>{ts[6]}));
  drag.Move(rows, 3);
  drag.Release();
  EXPECT_EQ(SelectedTrkList(doc), (std::vector<int32_t>{ts[2], ts[3], ts[6]}));
  // Four moves and a release still leave one unit, so a single undo returns to the state before
  // the press.
  EXPECT_EQ(Units(), 1);
  EXPECT_EQ(UndoName(), "Change selection");
  doc.UndoStep();
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole scene twice.
  EXPECT_TRUE(scene.Bytes() == before);
  // A lost capture drops the drag.
  ASSERT_TRUE(drag.Press(rows, 1, false, false));
  EXPECT_EQ(SelectedTrkList(doc), (std::vector<int32_t>{ts[1]}));
  drag.Cancel();
  EXPECT_EQ(SelectedTrkList(doc), (std::vector<int32_t>{ts[6]}));
  // Ctrl toggles; no row, no drag.
  ASSERT_TRUE(drag.Press(rows, 6, false, true));
  drag.Release();
  EXPECT_TRUE(SelectedTrkList(doc).empty());
  // There are seven rows, so row 9 is past the end and the press is refused.
  EXPECT_FALSE(drag.Press(rows, 9, false, false));
}

// With several trackers selected the step starts from the first selected row: rows 0 and 1
// selected, going forward, lead to row 1 and not to row 2. When no listed row is selected, forward
// goes to the first row and backward to the last.
TEST_F(AxisRowsTest, ArrowKeysWrap) {
  std::vector<int32_t> ts;
  for (const char* n : {"Tracker1", "Tracker2", "Tracker3"}) {
    ts.push_back(Add(n));
    SetInt(ts.back(), TRACKER_AXLOCK, 2);
  }
  // It has no constraint and so is not among the rows, which lets a case select something the view
  // does not show.
  const int32_t other = Add("Tracker9");
  const std::vector<int32_t> rows = BuildAxisRows(doc, st);
  struct Case {
    std::vector<int32_t> sel;
    bool forward;
    int32_t want;
    const char* name;
  } cases[] = {
      {{}, true, 0, "Next constrained point"},       {{ts[2]}, true, 0, "Next constrained point"},
      {{ts[0]}, false, 2, "Prior constrained point"}, {{ts[1], ts[0]}, true, 1, "Next constrained point"},
      {{other}, false, 2, "Prior constrained point"},
  };
  for (const Case& c : cases) {
    Select(c.sel);
    EXPECT_EQ(StepAxisRow(doc, rows, c.forward), c.want);
    EXPECT_EQ(SelectedTrkList(doc), (std::vector<int32_t>{ts[static_cast<size_t>(c.want)]}));
    EXPECT_EQ(UndoName(), c.name);
  }
  // Without rows there is nowhere to go, and the answer is -1.
  EXPECT_EQ(StepAxisRow(doc, {}, true), -1);
}

// Six columns are described by seven edges. Default widths and the left margin double when hd is
// 1, hence the shifts; e[0] is the margin of 2 and column k lies between e[k - 1] and e[k].
TEST_F(AxisRowsTest, ColumnsKeepTheirDefaultWidths) {
  for (int32_t hd : {0, 1}) {
    const std::vector<int32_t> e = AxisEdgesFromWidths({10, 100, 180, 70, 180, 70}, hd);
    EXPECT_EQ(e[0], 2 << hd);
    // The width of 10 asked for is below the default of 40 and is raised to it.
    EXPECT_EQ(e[1] - e[0], 40 << hd);
    EXPECT_EQ(e[2] - e[1], 100 << hd);
    // Shrinking column 2 far: its default width stays; the rest shift.
    const std::vector<int32_t> r = ResizeAxisColumn(e, 2, -500, hd);
    // Column 2 is 100 wide and is asked to lose 500; it stops at its default of 60. The edges to
    // its right move along, so the later columns keep their widths.
    EXPECT_EQ(r[2] - r[1], 60 << hd);
    EXPECT_EQ(r[6] - r[2], e[6] - e[2]);
    const std::vector<int32_t> g = ResizeAxisColumn(e, 6, 25, hd);
    // The change is given in pixels of the current display, so 25 is not scaled by hd.
    EXPECT_EQ(g[6], e[6] + 25);
    // Fitting to a narrow window leaves every column its default width.
    std::vector<int32_t> f = e;
    // The last argument is the largest factor by which the columns may grow.
    FitAxisColumns(f, 100, hd, 2);
    for (int32_t k = 1; k <= kAxisColumns; ++k) EXPECT_EQ(f[static_cast<size_t>(k)] - f[static_cast<size_t>(k - 1)], kAxisDefaultWidths[k - 1] << hd);
    // A wide window: scaled by the largest factor.
    const std::vector<int32_t> d = AxisEdgesFromWidths({}, hd);
    f = d;
    FitAxisColumns(f, 10000, hd, 2);
    // The margin scales along with the columns: at hd 0 the first edge after it goes from 2 + 40 =
    // 42 to 84.
    for (int32_t k = 1; k <= kAxisColumns; ++k) EXPECT_EQ(f[static_cast<size_t>(k)], 2 * d[static_cast<size_t>(k)]);
  }
}

// The settings through the view-configuration entry: saved at one DPI and
// read at either; widths never below their defaults; without a stored sort
// mode no widths are taken (the view fits its columns).
TEST(AxisSettings, RoundTripThroughTheEntry) {
  struct Case {
    int32_t saveDpi, readDpi;
  };
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.saveDpi << " -> " << c.readDpi);
    AxisViewSettings s;
    s.st.showSeeds = 0;
    s.st.sortMode = 1;
    // Origins and edges in the settings are in pixels of the display at hand, so the saved side is
    // shifted by its own DPI and the expected side by that of the reader.
    s.xOrigin = -30 << c.saveDpi;
    s.yOrigin = -64 << c.saveDpi;
    s.edges = AxisEdgesFromWidths({55, 60, 200, 90, 180, 75}, c.saveDpi);
    VucEntry e;
    WriteAxisSettings(e, s, c.saveDpi);
    // Column names count from 0, so "column2" holds the third width. It is stored as 200 even when
    // saved at the high DPI, where the column is 400 pixels wide.
    ASSERT_NE(e.TextOf("column2", "d"), nullptr);
    EXPECT_EQ(*e.TextOf("column2", "d"), "200");
    const AxisViewSettings r = ReadAxisSettings(e, c.readDpi);
    EXPECT_EQ(r.st.showSeeds, 0);
    EXPECT_EQ(r.st.sortMode, 1);
    EXPECT_EQ(r.xOrigin, -30 << c.readDpi);
    EXPECT_EQ(r.yOrigin, -64 << c.readDpi);
    EXPECT_EQ(r.edges, AxisEdgesFromWidths({55, 60, 200, 90, 180, 75}, c.readDpi));
  }
  VucEntry e;
  // The stored sort mode, even with the value 0, is what makes the reader take the widths.
  e.SetInt("axc_sort_mode", 0);
  e.SetDouble("column1", 12);  // below the default of 60
  const int32_t pan[2] = {15, -4};  // an origin is never positive
  e.SetPan(pan);
  const AxisViewSettings r = ReadAxisSettings(e, 0);
  // The edges are indexed below, so an empty list must end the test here.
  ASSERT_EQ(r.edges.size(), 7u);
  EXPECT_EQ(r.edges[2] - r.edges[1], 60);
  EXPECT_EQ(r.xOrigin, 0);
  EXPECT_EQ(r.yOrigin, -4);
  VucEntry bare;
  bare.SetInt("show_seeds", 0);
  const AxisViewSettings b = ReadAxisSettings(bare, 1);
  EXPECT_TRUE(b.edges.empty());
  EXPECT_EQ(b.st.showSeeds, 0);
  EXPECT_EQ(b.st.sortMode, 0);

  int32_t rect[4] = {};
  // Nothing has been stored yet, so there is no placement to give.
  EXPECT_FALSE(ReadAxisPlacement(bare, rect));
  // Left and right are both 10, so the window has no width; such a rectangle is not accepted as a
  // placement.
  const int32_t empty[4] = {10, 20, 10, 90};
  WriteAxisPlacement(bare, empty);
  EXPECT_FALSE(ReadAxisPlacement(bare, rect));
  const int32_t placed[4] = {10, 20, 810, 620};
  WriteAxisPlacement(bare, placed);
  ASSERT_TRUE(ReadAxisPlacement(bare, rect));
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(placed, placed + 4));
}

// Each command on a menu opened over an unselected row, a selected row and
// no row: the trackers it changes, the selection after it and its undo unit.
TEST_F(AxisRowsTest, MenuCommandsTargetsStatesAndUndo) {
  const std::vector<int32_t> ts = MakePoints();  // Tracker1, 2, 10, 3, 4
  const int32_t seedOnly = Add("Tracker20");
  SetInt(seedOnly, TRACKER_ISSEED, 1);
  SetInt(ts[0], TRACKER_ISSEED, 1);
  SetInt(ts[2], TRACKER_ISZWT, 1);
  const std::vector<int32_t> rows = BuildAxisRows(doc, st);
  // In name order Tracker10 comes after Tracker4, so its row is 4 although its place in ts is 2.
  // The cases below name trackers by id and convert them to rows.
  ASSERT_EQ(rows, (std::vector<int32_t>{ts[0], ts[1], ts[3], ts[4], ts[2], seedOnly}));
  // An id that is not listed would give rows.size(), one past the last row.
  auto row = [&](int32_t t) { return static_cast<int32_t>(std::find(rows.begin(), rows.end(), t) - rows.begin()); };

  // Item states over the unselected Tracker1 (seed, locked, solved) and the
  // selection {Tracker2, Tracker10}; every set-based item greys below the rows.
  Select({ts[1], ts[2]});
  std::map<int32_t, AxisItemState> one, sel, none;
  // The menu acts on the tracker under it if that one is not selected, and on the whole selection
  // if it is. Row 99 stands for the empty space below the rows.
  for (const AxisItemState& s : AxisMenuStates(doc, st, rows, row(ts[0]))) one[s.id] = s;
  for (const AxisItemState& s : AxisMenuStates(doc, st, rows, row(ts[1]))) sel[s.id] = s;
  for (const AxisItemState& s : AxisMenuStates(doc, st, rows, 99)) none[s.id] = s;
  // An item is checked as soon as one tracker of the set has the property. In the selection just
  // Tracker2 has a target and just Tracker10 is ZWT, yet both items are checked.
  struct StateCase {
    int32_t id;
    bool oneChecked, selChecked, greysEmpty;
  } states[] = {
      {IDM_AXC_CLEARLOCKS, true, true, true},      {IDM_AXC_CLEARTARGET, false, true, true},
      {IDM_AXC_CLEARALL, false, false, false},      {IDM_AXC_SEEDSOLVED, true, false, true},
      {IDM_AXC_LOCKSOLVED, false, false, false}, {IDM_AXC_UNSOLVE, true, true, true},
      {IDM_AXC_SEEDSTAT, true, false, true},      {IDM_AXC_PEGSTAT, false, false, true},
      {IDM_AXC_ZWTSTAT, false, true, true},       {IDM_AXC_SORTNAME, true, true, false},
      {IDM_AXC_SORTERROR, false, false, false},     {IDM_AXC_SHOWSEEDS, true, true, false},
      {IDM_AXC_HOME, false, false, false},
  };
  for (const StateCase& c : states) {
    EXPECT_EQ(one[c.id].checked, c.oneChecked) << c.id;
    EXPECT_EQ(sel[c.id].checked, c.selChecked) << c.id;
    EXPECT_FALSE(one[c.id].grayed);
    EXPECT_EQ(none[c.id].grayed, c.greysEmpty) << c.id;
  }

  // The peg item below the rows has no tracker to act on and clears the selection instead. Update
  // all locked selects Tracker1 and Tracker10, which have locks and no target; the locked Tracker2
  // and Tracker4 have targets and are left out.
  struct Case {
    int32_t id;
    int32_t menuTracker;  // -1: below the rows
    const char* name;
    // A command over an unselected row first makes that tracker the selection, so Tracker1 is
    // expected alone after its cases. Commands that work on the whole scene set the selection
    // themselves.
    std::vector<int32_t> selAfter;
    // Tests the document after the command ran. Lock at solved, for instance, has to leave 7 in
    // Tracker10's low bits, all three axes and no bit 8. Set distance takes the 2.0736 between the
    // solved positions of Tracker2 and its target.
    std::function<bool()> done;
  } cases[] = {
      {IDM_AXC_PEGSTAT, ts[0], "Change peg status", {ts[0]},
       [&] { return (doc.GetInt(A_TRACKER, ts[0], TRACKER_AXLOCK) & 0x10) && !(doc.GetInt(A_TRACKER, ts[1], TRACKER_AXLOCK) & 0x10); }},
      {IDM_AXC_PEGSTAT, ts[1], "Change peg status", {ts[1], ts[2]},
       [&] { return (doc.GetInt(A_TRACKER, ts[1], TRACKER_AXLOCK) & 0x10) && (doc.GetInt(A_TRACKER, ts[2], TRACKER_AXLOCK) & 0x10); }},
      {IDM_AXC_PEGSTAT, -1, "Clear selection", {}, [] { return true; }},
      {IDM_AXC_CLEARLOCKS, ts[1], "Clear axis locks", {ts[1], ts[2]},
       [&] { return (doc.GetInt(A_TRACKER, ts[2], TRACKER_AXLOCK) & 0xF) == 0; }},
      {IDM_AXC_CLEARTARGET, ts[1], "Clear target", {ts[1], ts[2]}, [&] { return doc.GetInt(A_TRACKER, ts[1], TRACKER_LINK) == -1; }},
      {IDM_AXC_CLEARSEEDTOO, ts[0], "Clear including seed", {ts[0]},
       [&] { return doc.GetInt(A_TRACKER, ts[0], TRACKER_ISSEED) == 0; }},
      {IDM_AXC_CLEARALL, ts[0], "Clear ALL constraints", {},
       [&] { return doc.GetInt(A_TRACKER, ts[1], TRACKER_LINK) == -1 && doc.GetInt(A_TRACKER, seedOnly, TRACKER_ISSEED) == 0; }},
      {IDM_AXC_SEEDSOLVED, ts[1], "Set seed from solved", {ts[1], ts[2]},
       [&] { return doc.GetInt(A_TRACKER, ts[2], TRACKER_ISSEED) == 1 && doc.GetInt(A_TRACKER, ts[1], TRACKER_ISSEED) == 0; }},
      {IDM_AXC_LOCKSOLVED, -1, "Lock selected at solved", {ts[1], ts[2]},
       [&] { return (doc.GetInt(A_TRACKER, ts[2], TRACKER_AXLOCK) & 0xF) == 7; }},
      {IDM_AXC_SETDIST, ts[1], "Set distance", {ts[1], ts[2]},
       [&] { return std::fabs(doc.GetDouble(A_TRACKER, ts[1], TRACKER_DIST) - (kPoints[1].solved - kPoints[0].solved).Length()) < 1e-12; }},
      {IDM_AXC_SELSEEDS, -1, "Select all seeds", {ts[0], seedOnly}, [] { return true; }},
      {IDM_AXC_UPDLOCKED, -1, "Update all locked", {ts[0], ts[2]}, [] { return true; }},
      {IDM_AXC_UNSOLVE, ts[1], "Unsolve trackers", {ts[1], ts[2]},
       [&] { return doc.GetInt(A_TRACKER, ts[2], TRACKER_ISSOLVED) == 0; }},
      {IDM_AXC_SEEDSTAT, ts[3], "Change seed status", {ts[3]}, [&] { return doc.GetInt(A_TRACKER, ts[3], TRACKER_ISSEED) == 1; }},
      {IDM_AXC_FARSTAT, ts[3], "Change far status", {ts[3]},
       [&] { return doc.GetInt(A_TRACKER, ts[3], TRACKER_WANTFAR) == 1 && doc.GetInt(A_TRACKER, ts[3], TRACKER_ISSOLVED) == 0; }},
      {IDM_AXC_ZWTSTAT, ts[1], "Change ZWT status", {ts[1], ts[2]},
       [&] { return doc.GetInt(A_TRACKER, ts[1], TRACKER_ISZWT) == 0 && doc.GetInt(A_TRACKER, ts[2], TRACKER_ISZWT) == 0; }},
  };
  for (const Case& c : cases) {
    // Each case starts from the same selection and an empty undo list, and the snapshot is taken
    // after both, so undoing the command has to give back the selection as well as the data.
    Select({ts[1], ts[2]});
    doc.ClearUndo();
    const std::string before = scene.Bytes();
    const int32_t menuRow = c.menuTracker < 0 ? -1 : row(c.menuTracker);
    EXPECT_EQ(RunAxisCommand(doc, st, menuRow, c.id), AXV_NONE);
    EXPECT_EQ(UndoName(), c.name) << c.id;
    // The change of selection and the change of data have to share one unit, or a single undo
    // would restore just part of them.
    EXPECT_EQ(Units(), 1) << c.id;
    EXPECT_EQ(SelectedTrkList(doc), c.selAfter) << c.id;
    EXPECT_TRUE(c.done()) << c.id;
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << c.id;
  }
  // The view's own items record nothing; other ids are not the menu's.
  doc.ClearUndo();
  // Sorting and seed display are kept in st and not in the document, which is why the unit count
  // at the end is still 0.
  EXPECT_EQ(RunAxisCommand(doc, st, -1, IDM_AXC_SORTERROR), AXV_NONE);
  EXPECT_EQ(st.sortMode, 1);
  EXPECT_EQ(RunAxisCommand(doc, st, -1, IDM_AXC_SHOWSEEDS), AXV_NONE);
  EXPECT_EQ(st.showSeeds, 0);
  // For some items the answer tells the view what is left for it to do, here to fit its columns
  // and next to go to the end.
  EXPECT_EQ(RunAxisCommand(doc, st, -1, IDM_AXC_RESCALE), AXV_FIT);
  EXPECT_EQ(RunAxisCommand(doc, st, -1, IDM_AXC_END), AXV_END);
  // The answer -1 for a foreign id differs from AXV_NONE, so a caller can tell an unknown command
  // from one that is done.
  EXPECT_EQ(RunAxisCommand(doc, st, -1, IDM_EDIT_DELETE), -1);
  EXPECT_EQ(Units(), 0);
}

}  // namespace

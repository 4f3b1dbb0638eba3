// The perspective view's record: its saved settings (round trip through the
// cache's stored text, defaults, unusable values), floating-window numbering,
// the mode table's restore rule, the context menu's check marks, and the
// OpenGL error log.
#include "viewmodel/persp/perspview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "viewmodel/persp/brushes.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/glerrlog.h"
#include "viewmodel/base/uistate.h"

namespace {

// Exercises a perspective view's record from its construction to the calls it makes on its hooks.
// Several tests put keys into the process-wide settings table, build a Perspect with the matching
// instance number and compare its fields, because the constructor is what reads the entry. Others
// call the mode table, the menu check marks and the OpenGL error log directly. The fixture empties
// the table and the floating-window count around each test, since both outlive any one view. Tests
// that point a global at a local object, such as the error log or the hooks, must undo that before
// the object dies.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class PerspTest : public DocTest {
 protected:
  // The 45 degrees set here are what the tests expect back as a field of view of
  // 0.7853981633974483 radians.
  void SetUp() override {
    DocTest::SetUp();
    AppVucTable().Clear();
    // Instance numbers follow from this count: with 2 left over from another test, the first
    // window opened would get 6 instead of 4.
    floatingPerspectCount = 0;
    SetPrefDouble(PREF_perspectFOV, 45.0);
  }
  void TearDown() override {
    AppVucTable().Clear();
    floatingPerspectCount = 0;
    DocTest::TearDown();
  }
  // The result is dereferenced unchecked, so VucAttach has to give an entry even when the table is
  // empty. Call this again after SaveAndReopen instead of keeping the reference, since the table
  // then holds a different object.
  VucEntry& Entry(int32_t instance) { return *VucAttach(PERSPECT_VUC_ID, instance, 0, nullptr); }
  // The entry as stored in a scene, read back into a fresh cache.
  void SaveAndReopen(int32_t instance) {
    // The text has to be taken before Clear, which drops the entry it comes from.
    std::string text;
    Entry(instance).Format(text, false);
    AppVucTable().Clear();
    auto e = std::make_unique<VucEntry>();
    // A failure here returns from this helper only; the calling test runs on with an empty table.
    ASSERT_TRUE(e->Parse(text.c_str(), 0));
    AppVucTable().Append(std::move(e));
  }
};

TEST_F(PerspTest, EveryKeyRoundTripsThroughTheStoredText) {
  SceneDoc doc;
  MakeScene(doc);
  const int32_t cam = 0;
  // The lock and the grid object are stored under the keys lockObj_ruid and gridObj_ruid, so the
  // camera needs a nonzero id for the round trip to prove anything.
  ASSERT_NE(GetObjRuid(doc, cam), 0);
  Perspect a(nullptr, &doc, PERSPECT_PARAM_BASE + 2, nullptr);
  // Values of twelve significant digits or fewer survive "%.12g" exactly.
  a.mode = PerspectModeAt(37);
  a.lockFrame = 17;
  a.lockObj = cam;
  a.lockToHost = 0;
  // Nineteen digits are more than a double can hold exactly, so this value comes back only if it
  // travels as a 64-bit integer.
  a.restoreLockRuid = -1234567890123456789LL;
  Transform t;
  // A quarter turn about Z: the rows are unit length, at right angles and have determinant 1. A
  // scaled or mirrored matrix would be refused on reading and replaced by the default camera.
  t.SetRow(0, Vector(0, 1, 0));
  t.SetRow(1, Vector(-1, 0, 0));
  t.SetRow(2, Vector(0, 0, 1));
  t.SetRow(3, Vector(12.5, -3.25, 1e-7));
  a.viewXform = t;
  a.fov = 1.25;
  a.panOffset = Point(0.125, -0.0625);
  a.zoom = 3.5;
  a.gridMode = 13;
  a.gridPos = -2.75;
  a.gridObj = cam;
  int32_t v = 0;
  // The 18 switches get the values 10 to 27, all different, so two keys that are mixed up on
  // writing or reading show as a wrong number. With plain 0 and 1 many swaps would pass.
  for (int32_t* f : {&a.showGrid, &a.showHandles, &a.showBones, &a.showWedge, &a.showOnlyLocked, &a.showSolid,
                     &a.isolateLayer, &a.isolateRgb, &a.outlineSolid, &a.toonView, &a.lightWire, &a.occludeWire,
                     &a.showImage, &a.showHorizon, &a.lockPosOnly, &a.navModifier, &a.panToFollow, &a.showStereo})
    *f = 10 + v++;
  a.movableSettings = Str::FromCStr("bar1 1 0 20 30;bar2 0 1 -4 5");
  a.WriteSettings(Entry(2));

  std::string text;
  Entry(2).Format(text, false);
  const char* order[] = {"actPMode", "actWhich", "lockFrame", "lockObj_ruid", "lockToHost", "restoreLockRUID",
                         "vuloc", "vufov", "peroffset", "perzoom", "grid_mode", "grid_pos", "gridObj_ruid",
                         "show_grid", "show_handles", "show_bones", "show_wedge", "show_only_locked", "show_solid",
                         "isolate_layer", "isolate_rgb", "outline_solid", "toon_view", "lightwire", "occludewire",
                         "show_image", "show_horizon", "lock_pos_only", "nav_modifier", "panToFollow", "show_stereo",
                         "movableSettings"};
  size_t at = 0;
  for (const char* key : order) {
    // Each search starts after the previous hit, so a key that comes too early in the text counts
    // as missing. The spaces on both sides keep a key from matching inside a longer word.
    const size_t p = text.find(std::string(" ") + key + " ", at);
    ASSERT_NE(p, std::string::npos) << key << " missing or out of order in " << text;
    at = p + 1;
  }
  // Catches an additional key, which the loop above would pass over.
  EXPECT_EQ(Entry(2).values.size(), std::size(order));

  SaveAndReopen(2);
  Perspect b(nullptr, &doc, PERSPECT_PARAM_BASE + 2, nullptr);
  EXPECT_EQ(b.mode, PerspectModeAt(37));
  EXPECT_EQ(b.lockFrame, 17);
  EXPECT_EQ(b.lockObj, cam);
  EXPECT_EQ(b.lockToHost, 0);
  EXPECT_EQ(b.restoreLockRuid, -1234567890123456789LL);
  // Compares the bytes, so even a zero that came back as -0.0 would fail.
  EXPECT_EQ(0, std::memcmp(&b.viewXform, &t, sizeof t));
  EXPECT_EQ(b.fov, 1.25);
  EXPECT_EQ(b.panOffset.x, 0.125);
  EXPECT_EQ(b.panOffset.y, -0.0625);
  EXPECT_EQ(b.zoom, 3.5);
  EXPECT_EQ(b.gridMode, 13);
  EXPECT_EQ(b.gridPos, -2.75);
  EXPECT_EQ(b.gridObj, cam);
  v = 0;
  for (int32_t f : {b.showGrid, b.showHandles, b.showBones, b.showWedge, b.showOnlyLocked, b.showSolid,
                    b.isolateLayer, b.isolateRgb, b.outlineSolid, b.toonView, b.lightWire, b.occludeWire,
                    b.showImage, b.showHorizon, b.lockPosOnly, b.navModifier, b.panToFollow, b.showStereo})
    EXPECT_EQ(f, 10 + v++);
  EXPECT_STREQ(b.movableSettings.Text(), "bar1 1 0 20 30;bar2 0 1 -4 5");

  // Writing what was read gives the same text again.
  std::string again;
  // Entry(2) is now the parsed entry with all its keys present, so this also shows that writing
  // over existing keys neither reorders nor adds any.
  b.WriteSettings(Entry(2));
  Entry(2).Format(again, false);
  EXPECT_EQ(again, text);
}

TEST_F(PerspTest, MissingKeysGiveTheDefaults) {
  SceneDoc doc;
  MakeScene(doc);
  // The document's flags and the preferences are set before the view is made, because the
  // constructor takes its defaults from them when the entry has no keys.
  UiState(doc).view_flags = (1u << 4) | (1u << 21);
  UiState(doc).panToFollow = 2;
  SetPrefInt(PREF_lockToHost, 0);
  SetPrefInt(PREF_horizon, 0);
  SetPrefInt(PREF_lightwire, 1);
  Perspect p(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  EXPECT_EQ(p.instance, 0);
  EXPECT_EQ(p.floating, 0);
  EXPECT_EQ(p.fov, 0.7853981633974483);
  EXPECT_EQ(p.mode, PerspectModeAt(0));
  EXPECT_STREQ(p.mode->Name(), "Navigate");
  EXPECT_EQ(p.viewXform, DefaultPerspectCamera());
  // Row 1 is the camera's up axis: the default camera stands upright with world Z up, 100 units
  // back along Y and 10 above the origin.
  EXPECT_EQ(p.viewXform.Row(1), Vector(0, 0, 1));
  EXPECT_EQ(p.viewXform.Origin(), Vector(0, -100, 10));
  EXPECT_EQ(p.lockFrame, -1);
  EXPECT_EQ(p.lockObj, -1);
  EXPECT_EQ(p.gridObj, -1);
  EXPECT_EQ(p.zoom, 1.0);
  EXPECT_EQ(p.gridMode, 0);
  EXPECT_EQ(p.lockToHost, 0);
  EXPECT_EQ(p.showHorizon, 0);
  EXPECT_EQ(p.lightWire, 1);
  EXPECT_EQ(p.showSolid, 1);
  EXPECT_EQ(p.outlineSolid, 0);
  EXPECT_EQ(p.toonView, 1);
  EXPECT_EQ(p.showImage, 0);
  EXPECT_EQ(p.panToFollow, 2);
  EXPECT_EQ(p.showGrid + p.showHandles + p.showBones + p.showWedge, 4);
  EXPECT_EQ(p.pickBuffer.size(), 4096u);
  SetPrefInt(PREF_lockToHost, 1);
  SetPrefInt(PREF_horizon, 1);
  SetPrefInt(PREF_lightwire, 0);
  // 30 degrees from the preference.
  SetPrefDouble(PREF_perspectFOV, 30.0);
  Perspect q(nullptr, &doc, PERSPECT_PARAM_BASE + 1, nullptr);
  // About 0.5236 radians, compared exactly, so a conversion that rounds differently fails.
  EXPECT_EQ(q.fov, 30.0 * 0.017453292519943295);
}

TEST_F(PerspTest, UnusableSavedValuesReadAsTheDefaults) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas capture nothing; kNaN and kInf are
    // constants at namespace scope.
    void (*write)(VucEntry&);
  };
  const Case cases[] = {
      {"fov 0", [](VucEntry& e) { e.SetDouble("vufov", 0.0); }},
      {"fov pi", [](VucEntry& e) { e.SetDouble("vufov", 3.14159265358979); }},
      {"fov negative", [](VucEntry& e) { e.SetDouble("vufov", -0.5); }},
      {"fov NaN", [](VucEntry& e) { e.SetDouble("vufov", kNaN); }},
      {"zoom 0", [](VucEntry& e) { e.SetDouble("perzoom", 0.0); }},
      {"zoom negative", [](VucEntry& e) { e.SetDouble("perzoom", -2.0); }},
      {"zoom inf", [](VucEntry& e) { e.SetDouble("perzoom", kInf); }},
      {"zoom NaN", [](VucEntry& e) { e.SetDouble("perzoom", kNaN); }},
      {"camera NaN",
       [](VucEntry& e) {
         Transform t = DefaultPerspectCamera();
         // The rotation part is still good here, so the check has to cover the position row as
         // well.
         t.m[3][0] = kNaN;
         e.SetMatrix("vuloc", t);
       }},
      {"camera scaled",
       [](VucEntry& e) {
         Transform t;
         // A first axis at least 2 long cannot belong to a rotation.
         t.m[0][0] = 2;
         e.SetMatrix("vuloc", t);
       }},
      {"camera mirrored",
       [](VucEntry& e) {
         Transform t;
         t.m[2][2] = -1;
         e.SetMatrix("vuloc", t);
       }},
      {"camera zero", [](VucEntry& e) { e.SetMatrix("vuloc", Transform{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}); }},
      {"grid -1", [](VucEntry& e) { e.SetInt("grid_mode", -1); }},
      {"grid 14", [](VucEntry& e) { e.SetInt("grid_mode", 14); }},
      {"pan NaN", [](VucEntry& e) { e.SetPoint("peroffset", Point(kNaN, 0)); }},
  };
  SceneDoc doc;
  MakeScene(doc);
  for (const Case& c : cases) {
    AppVucTable().Clear();
    // A case writes a single bad key and leaves the others out. All five fields must then be the
    // defaults, one because its value was refused and the rest because they are missing.
    c.write(Entry(1));
    // Going through the text means that NaN and infinity have to be dealt with in their printed
    // form too, not only as doubles in a live entry.
    SaveAndReopen(1);
    Perspect p(nullptr, &doc, PERSPECT_PARAM_BASE + 1, nullptr);
    EXPECT_EQ(p.fov, 0.7853981633974483) << c.what;
    EXPECT_EQ(p.zoom, 1.0) << c.what;
    EXPECT_EQ(p.viewXform, DefaultPerspectCamera()) << c.what;
    EXPECT_EQ(p.gridMode, 0) << c.what;
    EXPECT_EQ(p.panOffset.x, 0.0) << c.what;
  }
  // A camera turned within 1e-6 of a rotation is kept; grid 13 is the last kind.
  AppVucTable().Clear();
  Transform near;
  near.RotFromAnglesXYZ(Vector(0.3, -0.2, 1.1));
  Entry(1).SetMatrix("vuloc", near);
  Entry(1).SetInt("grid_mode", 13);
  SaveAndReopen(1);
  Perspect p(nullptr, &doc, PERSPECT_PARAM_BASE + 1, nullptr);
  // With twelve significant digits an entry of at most 1 is rounded by no more than 5e-13, well
  // inside 1e-11. The rows read back are therefore not exactly orthonormal, which is why the
  // reader needs some tolerance.
  EXPECT_NEAR(p.viewXform.m[1][2], near.m[1][2], 1e-11);
  EXPECT_EQ(p.gridMode, 13);
}

TEST_F(PerspTest, FloatingInstancesCountUpToSevenAndShareIt) {
  // Open four, a fifth, close one, open again.
  const struct {
    char op;
    int32_t instance, count;
  } steps[] = {{'o', 4, 1}, {'o', 5, 2}, {'o', 6, 3}, {'o', 7, 4}, {'o', 7, 5},
               {'c', 0, 4}, {'o', 7, 5}, {'c', 0, 4}, {'c', 0, 3}, {'o', 7, 4}};
  // The number given is 4 plus the windows already open, at most 7: with 1 open the next is 5, and
  // with 3 or more open it is 7. The 0 in the closing steps is not read.
  for (const auto& s : steps) {
    if (s.op == 'o')
      EXPECT_EQ(NextFloatingPerspectInstance(), s.instance);
    else
      FloatingPerspectClosed();
    EXPECT_EQ(floatingPerspectCount, s.count);
  }
  floatingPerspectCount = 0;
  // Closing with none open must leave 0. A count of -1 would make the next number 3, which belongs
  // to a pane.
  FloatingPerspectClosed();
  EXPECT_EQ(floatingPerspectCount, 0);
  EXPECT_EQ(NextFloatingPerspectInstance(), 4);
}

TEST_F(PerspTest, FloatingRecordsAndPanesUseTheirOwnEntries) {
  SceneDoc doc;
  MakeScene(doc);
  int dummy = 0;
  // The windows are only distinct addresses used as handles; &dummy + 1 may be formed but must not
  // be read through.
  Perspect pane(&dummy, &doc, PERSPECT_PARAM_BASE + 3, nullptr);
  Perspect fl(&dummy + 1, &doc, PERSPECT_PARAM_BASE + 7, nullptr);
  // It shares instance 7 with fl but has no window and names fl as its source view, and it does
  // not count as floating.
  Perspect copy(nullptr, &doc, PERSPECT_PARAM_BASE + 7, &fl);
  EXPECT_EQ(pane.floating, 0);
  EXPECT_EQ(fl.floating, 1);
  EXPECT_EQ(copy.floating, 0);
  EXPECT_EQ(copy.sourceView, &fl);
  // Making a view is enough to create its entry. These checks are fatal because the entry of
  // instance 7 is dereferenced below.
  ASSERT_NE(AppVucTable().FindEntry(PERSPECT_VUC_ID, 7), nullptr);
  ASSERT_NE(AppVucTable().FindEntry(PERSPECT_VUC_ID, 3), nullptr);
  // A fifth floating window reads what the fourth wrote.
  fl.showStereo = 1;
  fl.gridMode = 5;
  fl.WriteSettings(*AppVucTable().FindEntry(PERSPECT_VUC_ID, 7));
  Perspect fifth(nullptr, &doc, PERSPECT_PARAM_BASE + 7, nullptr);
  EXPECT_EQ(fifth.showStereo, 1);
  EXPECT_EQ(fifth.gridMode, 5);
}

TEST_F(PerspTest, ModeRestoreLastMatchWins) {
  // The name is compared with its case, and the second number tells rows of the same name apart:
  // "Pin Parameters" gives 37 with 40571 and 34 with 40556. With 0 it matches nothing and gives
  // row 0, the same answer as for "Navigate". "Paint Alpha" fits rows 13 and 14, and the later one
  // wins.
  const struct {
    const char* name;
    int32_t which, row;
  } cases[] = {
      {"Paint Alpha", 0, 14},       {"Pen Alpha", 0, 16},   {"Paint Parameters", 0, 19},
      {"Pin Parameters", 40571, 37}, {"Pin Parameters", 40556, 34}, {"Pin Parameters", 0, 0},
      {"GeoH Paint Parameters", 40552, 29}, {"GeoH Paint Parameters", 40593, 26},
      {"Navigate", 0, 0},           {"Field of view", 0, 1}, {"GeoH Weight Blur", 0, 44},
      {"No such mode", 0, 0},       {"", 40571, 0},          {"paint alpha", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindPerspectMode(c.name, c.which), c.row) << c.name << " " << c.which;
  // Through the saved keys of a view.
  SceneDoc doc;
  MakeScene(doc);
  for (const auto& c : cases) {
    AppVucTable().Clear();
    Entry(0).SetString("actPMode", c.name);
    // Both keys are needed to restore a mode, since the name alone cannot tell row 34 from row 37.
    Entry(0).SetInt("actWhich", c.which);
    Perspect p(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
    EXPECT_EQ(PerspectModeRow(p.mode), c.row) << c.name;
  }
  // Rows 13 and 14 are two objects of one class.
  EXPECT_NE(PerspectModeAt(13), PerspectModeAt(14));
  EXPECT_STREQ(PerspectModeClass(14), "PaintPMode");
  EXPECT_STREQ(PerspectModeAt(14)->Name(), PerspectModeAt(13)->Name());
  EXPECT_EQ(PerspectModeMenuItem(14), IDM_PERSP_PAINTLOOP);
  // One past the last row gives null, unlike an unknown name, which falls back to row 0.
  EXPECT_EQ(PerspectModeAt(PERSPECT_MODE_COUNT), nullptr);
  EXPECT_STREQ(PerspectModeAt(43)->Name(), "GeoH Lasso to Do Not Track");
}

TEST_F(PerspTest, InertModesTakeNoPressNavigationRemembersAndCancels) {
  SceneDoc doc;
  MakeScene(doc);
  Perspect p(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  // No creation kind chosen: the creation mode takes no press either; nor do
  // the vertex modes without an edit mesh, nor an assembly click on nothing.
  // The adjustment, lasso, placing and card modes take presses (permodes_test,
  // cardfit_test), and so do the brush parameter drags (brushes_test).
  UiState(doc).create_type = -1;
  const int32_t pressing[] = {1, 2, 3, 4, 7, 10, 11, 17, 18, 19, 20, 26, 29, 30, 31, 32};
  // Starts at 1 because row 0, navigation, does take the press and is tested below. A mode that
  // begins to take presses in this state has to be added to the list above, or the loop fails.
  for (int32_t r = 1; r < PERSPECT_MODE_COUNT; ++r)
    if (std::find(std::begin(pressing), std::end(pressing), r) == std::end(pressing))
      EXPECT_EQ(PerspectModeAt(r)->ButtonDown(p, nullptr, 3, 4, 0, 0), 0) << r;
  PerspectMode* nav = PerspectModeAt(0);
  const Transform before = p.viewXform;
  // Taking the press is what makes the mode remember the camera and the lock, so without it Cancel
  // would have nothing to put back.
  ASSERT_EQ(nav->ButtonDown(p, nullptr, 10, 20, 0, 0), 1);
  // The camera and the lock are changed by hand in place of a drag; Cancel must restore both.
  p.viewXform.m[3][0] = 99;
  p.lockObj = 0;
  nav->Cancel(p);
  EXPECT_EQ(p.viewXform, before);
  EXPECT_EQ(p.lockObj, -1);
  // Each argument has a bit of its own: the second alone gives 2, all three give 7.
  EXPECT_EQ(PerspectModKeys(true, true, true), 7);
  EXPECT_EQ(PerspectModKeys(false, true, false), 2);
}

// Returns the mark of the first entry with this id. An id that is not in the list is reported as a
// failure, so an expectation of "not checked" cannot pass merely because the item is absent.
bool Checked(const std::vector<PerspectMenuCheck>& v, int32_t id) {
  for (const auto& c : v)
    if (c.id == id) return c.checked;
  ADD_FAILURE() << "item " << id << " not set";
  return false;
}

TEST_F(PerspTest, ContextMenuChecksFollowViewDocumentAndPreference) {
  SceneDoc doc;
  MakeScene(doc);
  Perspect p(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  struct Case {
    const char* what;
    // One signature covers the four places a check mark can come from: the view, the document, the
    // brush switches and the wire-hit flag. Each case changes just one of them.
    void (*set)(Perspect&, SceneDoc&, PerspectBrushSwitches&, bool&);
    int32_t id;
  };
  const Case cases[] = {
      {"paint loop", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.mode = PerspectModeAt(14); },
       IDM_PERSP_PAINTLOOP},
      {"paint alpha", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.mode = PerspectModeAt(13); },
       IDM_PERSP_PAINTMD},
      {"weight blur", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.mode = PerspectModeAt(44); },
       IDM_PERSP_JEOWEIBLURMD},
      {"stereo", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.showStereo = 1; }, IDM_PERSP_STEREO},
      {"locked", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.lockObj = 0; }, IDM_PERSP_LOCK},
      {"frozen", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.lockFrame = 0; },
       IDM_PERSP_FREEZE_FRAME},
      {"occluded", [](Perspect& v, SceneDoc&, PerspectBrushSwitches&, bool&) { v.occludeWire = 1; },
       IDM_VIEW_OCCLUDEWIRE},
      {"pivots", [](Perspect&, SceneDoc& d, PerspectBrushSwitches&, bool&) { UiState(d).edit_pivots = 1; }, IDM_EDIT_PIVOTS},
      {"selected paths", [](Perspect&, SceneDoc& d, PerspectBrushSwitches&, bool&) { UiState(d).show_path = 2; },
       IDM_VIEW_SELPATH},
      {"seeds", [](Perspect&, SceneDoc& d, PerspectBrushSwitches&, bool&) { UiState(d).view_flags |= 1u << 3; },
       IDM_VIEW_SHOWSEEDS},
      {"dots", [](Perspect&, SceneDoc& d, PerspectBrushSwitches&, bool&) { UiState(d).taffy_flags |= 1u << 7; },
       IDM_VIEW_DOTSPER},
      {"burn in preview", [](Perspect&, SceneDoc& d, PerspectBrushSwitches&, bool&) { UiState(d).burnin_when = 4 | 2; },
       IDM_PERSP_BURN_PREVIEW},
      {"force match", [](Perspect&, SceneDoc& d, PerspectBrushSwitches&, bool&) { UiState(d).burnin_mode = 1; },
       IDM_PERSP_BURN_FORCEMATCH},
      {"soft smudge", [](Perspect&, SceneDoc&, PerspectBrushSwitches& b, bool&) { b.softSmudge = 1; },
       IDM_PERSP_SOFTSMUDGE},
      {"wire solid", [](Perspect&, SceneDoc&, PerspectBrushSwitches&, bool& h) { h = true; }, IDM_PERSP_HITSOLID},
  };
  // A document with every switch of the items under test off.
  auto clear = [](SceneDoc& d) {
    // A case counts only if its item goes from off to on, so a flag that a fresh scene already has
    // set would spoil it.
    UiState(d).show_path = 0, UiState(d).burnin_when = 0, UiState(d).burnin_mode = 0, UiState(d).edit_pivots = 0;
    UiState(d).view_flags &= ~(1u << 3);
    UiState(d).taffy_flags &= ~(1u << 7);
  };
  clear(doc);
  const PerspectBrushSwitches none;
  const std::vector<PerspectMenuCheck> base = PerspectMenuChecks(p, doc, none, false);
  EXPECT_TRUE(Checked(base, IDM_PERSP_NAVIG));
  EXPECT_TRUE(Checked(base, IDM_PERSP_SHOWGRID));
  // Groups have a checked item even at zero: show_path 0 marks "no path", burnin_when 0 "never"
  // and burnin_mode 0 "frame number".
  EXPECT_TRUE(Checked(base, IDM_VIEW_NOPATH));
  EXPECT_TRUE(Checked(base, IDM_PERSP_BURN_NEVER));
  EXPECT_TRUE(Checked(base, IDM_PERSP_BURN_FRAMENO));
  for (const Case& c : cases) {
    // A new document and view for each case keep one case's change from reaching the next.
    SceneDoc d;
    MakeScene(d);
    clear(d);
    Perspect v(nullptr, &d, PERSPECT_PARAM_BASE, nullptr);
    PerspectBrushSwitches b;
    bool hit = false;
    const auto before = PerspectMenuChecks(v, d, b, hit);
    EXPECT_FALSE(Checked(before, c.id)) << c.what;
    c.set(v, d, b, hit);
    const auto after = PerspectMenuChecks(v, d, b, hit);
    EXPECT_TRUE(Checked(after, c.id)) << c.what;
    // Only the item itself and the one it replaces in its group change.
    int32_t changed = 0;
    // The lists are compared by position below, so they must be equally long and in the same
    // order.
    ASSERT_EQ(after.size(), before.size());
    // A differing mark adds 1. Stereo is a switch of its own and changes one item; selected paths
    // turns its own item on and "no path" off, which makes 2.
    for (size_t i = 0; i < after.size(); ++i) changed += after[i].checked != before[i].checked;
    EXPECT_LE(changed, 2) << c.what;
  }
}

TEST_F(PerspTest, GLErrorLogWritesTheFileAndOneLogLine) {
  // The OpenGL log keeps its state between calls, so it is reset before and after the test.
  ResetGLErrorLog();
  auto log = ErrorLog::Open(UserFolder, 0);
  ASSERT_TRUE(log);
  // A borrowed pointer: log owns the object, so the global has to be cleared before log goes out
  // of scope.
  AppErrorLog = log.get();
  EXPECT_EQ(GLErrorLine(1280, "at Main/perspect line 5032", "invalid enumerant"),
            "*** OpenGL error 1280 at Main/perspect line 5032: invalid enumerant");
  const int32_t before = log->LinesWritten();
  WriteGLErrorLine(1280, "at Main/perspect line 5032", "invalid enumerant");
  WriteGLErrorLine(1280, "at Main/perspect line 5032", "invalid enumerant");
  // Silencing concerns the application log only; the line still goes into the OpenGL file, as the
  // comparison below shows.
  glErrorsSilenced = 1;
  WriteGLErrorLine(0, "Intel video drivers kill OpenGL views too soon. Silencing the resulting errors.",
                   "no error");
  glErrorsSilenced = 0;
  // The application log is read back from disk while it is still open, so its pending lines have
  // to be written first.
  log->Flush();
  std::ifstream f(GLErrorLogPath());
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(),
            "*** OpenGL error 1280 at Main/perspect line 5032: invalid enumerant\n"
            "*** OpenGL error 1280 at Main/perspect line 5032: invalid enumerant\n"
            "*** OpenGL error 0 Intel video drivers kill OpenGL views too soon. Silencing the resulting errors.: "
            "no error\n");
  // The repeat folds into one line with its count; the silenced line stays out.
  std::ifstream lf(log->Path().Text());
  std::stringstream ls;
  ls << lf.rdbuf();
  const std::string logged = ls.str();
  EXPECT_NE(logged.find("OpenGL error 1280"), std::string::npos);
  EXPECT_EQ(logged.find("Intel video"), std::string::npos);
  // The first and last positions are equal only if the text occurs once, so the two identical
  // errors must share a line.
  EXPECT_EQ(logged.find("OpenGL error 1280"), logged.rfind("OpenGL error 1280")) << logged;
  EXPECT_GE(log->LinesWritten() - before, 1);
  AppErrorLog = nullptr;
  ResetGLErrorLog();
}

TEST_F(PerspTest, GLErrorLogThatCannotBeCreatedIsTriedOnce) {
  ResetGLErrorLog();
  // A user folder that is a file: nothing can be created under it.
  const std::string file = std::string(UserFolder) + "plain";
  // The temporary stream closes at the end of the statement, so the file exists before it is used
  // as a folder.
  std::ofstream(file) << "x";
  // Creating something below a plain file fails for every user, root included, whereas a folder
  // without write permission would not stop root.
  const std::string ro = file + "/";
  const char* saved = UserFolder;
  // The global holds just the pointer, so ro has to live until the old folder is put back.
  UserFolder = ro.c_str();
  // The application log gets the real folder, so only the OpenGL file fails to open and the
  // complaint has somewhere to go.
  auto log = ErrorLog::Open(saved, 0);
  ASSERT_TRUE(log);
  AppErrorLog = log.get();
  WriteGLErrorLine(1280, "at a", "invalid enumerant");
  // The second error must not complain again about the file, yet it must still reach the
  // application log itself.
  WriteGLErrorLine(1281, "at b", "invalid value");
  log->Flush();
  std::ifstream lf(log->Path().Text());
  std::stringstream ls;
  ls << lf.rdbuf();
  const std::string logged = ls.str();
  size_t n = 0;
  // Searching on from one past each hit counts every occurrence.
  for (size_t p = logged.find("cannot be created"); p != std::string::npos; p = logged.find("cannot be created", p + 1))
    ++n;
  EXPECT_EQ(n, 1u) << logged;
  EXPECT_NE(logged.find("OpenGL error 1281 at b"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat((ro + "openglog.txt").c_str(), &st), 0);
  AppErrorLog = nullptr;
  UserFolder = saved;
  ResetGLErrorLog();
}

}  // namespace

namespace {

// Every form a view asks outside its modes' strokes, recording the asks.
struct RecordingViewForms final : PerspNavHooks, PerspCmdHooks, PerspClickHooks, DocTrackHooks, VucScreenHooks {
  // One list for all five interfaces, so the order of calls across them can be compared too.
  std::vector<std::string> calls;
  void RedrawView(Perspect&) override { calls.push_back("redraw"); }
  void UpdateToolbarStates(Perspect&) override { calls.push_back("toolbar"); }
  // The comma records the call first and then yields the answer.
  int32_t AskModeToggle() override { return calls.push_back("toggle"), 0; }
  void Beep() override { calls.push_back("beep"); }
  int32_t CurrentThingObject(SceneDoc&) override { return calls.push_back("current"), -1; }
  // Answering true makes the view's highDpi 1, which shows that the constructor asked these forms.
  bool WindowIsHighDpi(VucWindow) override { return calls.push_back("dpi"), true; }
};

}  // namespace

// A view asks the forms installed when it was made for its life: its mode
// changes, the mode-toggle question and the beep go to them, not to forms
// installed since.
TEST_F(PerspTest, AViewKeepsTheFormsItWasMadeWith) {
  SceneDoc doc;
  MakeScene(doc);
  const int32_t toggleMode = PrefInt(PREF_perModeToggleMode, -1);
  // With -1, choosing the current mode again asks the toggle question. The preference is
  // process-wide, so the value found before is put back at the end.
  SetPrefInt(PREF_perModeToggleMode, -1);
  RecordingViewForms made, later;
  auto install = [](RecordingViewForms* f) {
    struct Prev {
      PerspNavHooks* nav;
      PerspCmdHooks* cmd;
      PerspClickHooks* click;
      DocTrackHooks* track;
      VucScreenHooks* screen;
    };
    // The one object converts to each of the five interfaces, and each setter returns the hooks it
    // replaced.
    return Prev{SetPerspNavHooks(f), SetPerspCmdHooks(f), SetPerspClickHooks(f), SetDocTrackHooks(f),
                SetVucScreenHooks(f)};
  };
  const auto prev = install(&made);
  int window = 0;
  auto v = std::make_unique<Perspect>(&window, &doc, PERSPECT_PARAM_BASE, nullptr);
  EXPECT_EQ(v->highDpi, 1);
  // The result is not kept: it would name made, while the restore at the end needs the hooks that
  // stood before both.
  install(&later);
  // Construction has already recorded calls, the DPI question among them; the comparison is about
  // what comes after.
  made.calls.clear();
  PerspectMode* other = PerspectModeAt(1);
  v->SelectMode(other);
  v->SelectMode(other);  // chosen again: the toggle question
  v->SwapMode(nullptr);
  v->InsertFlexPoint(0, 10, 10, 0);
  // The view goes while both recorders are alive and installed, so a call made by its destructor
  // would show up in the lists compared below.
  v.reset();
  SetPerspNavHooks(prev.nav);
  SetPerspCmdHooks(prev.cmd);
  SetPerspClickHooks(prev.click);
  SetDocTrackHooks(prev.track);
  SetVucScreenHooks(prev.screen);
  SetPrefInt(PREF_perModeToggleMode, toggleMode);
  // In order: the first choice gives toolbar and redraw, the repeated one toggle, toolbar and
  // redraw, SwapMode toolbar and redraw, and InsertFlexPoint the beep.
  EXPECT_EQ(made.calls, (std::vector<std::string>{"toolbar", "redraw", "toggle", "toolbar", "redraw", "toolbar",
                                                  "redraw", "beep"}));
  EXPECT_TRUE(later.calls.empty());
}

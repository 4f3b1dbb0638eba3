// The path-lock, lock-type, hold, filter and align phases: names, tables and
// new-row defaults against the kind table; the queries each one owns; lock
// words, summaries, soft weights and keyed series by the bit rules over a
// scene with locks; the frame buttons and older rows; a generated camera
// solved downstream of a lock phase holding the locked values; the filter
// phase against the scene's filters; and the align phase against the
// post-alignment of a plain solve.
#include "phases/phlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "phases/commit.h"
#include "phases/kindkit.h"
#include "support/phaseforms.h"
#include "phases/phaseops.h"
#include "phases/phasexml.h"
#include "phases/phleaf.h"
#include "phases/phshape.h"
#include "phases/phsolve.h"
#include "phases/solveall.h"
#include "prefs/settingdef.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "solver/fuzz.h"
#include "tracking/pathfilter.h"
#include "solver/solverun.h"
#include "support/tempdir.h"

namespace {

using namespace phtest;
using kindkit::AddRow;
using kindkit::Edit;

// Builds a phase object for the row and runs f on it within a single Edit, so all of f's changes
// go in together. The lambda returns 0 because Edit hands back its callable's result; here that
// result carries nothing.
template <typename F>
void Set(SceneDoc& doc, int32_t row, F f) {
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> p = MakePhase(doc, row);
    f(*p);
    return 0;
  });
}
// Feeds input pin 0 of row from the phase at row from. The link is made by the source's ruid, not
// its row number, so the source row must exist before this is called.
void Connect(SceneDoc& doc, int32_t row, int32_t from) {
  Edit(doc, [&] {
    ConnectPhaseInput(doc, row, 0, PhaseRowRuid(doc, from));
    return 0;
  });
}

// A generated camera, solved at its truth (refine mode).
struct Solved {
  // Holds the generated scene in memory next to an empty document scene of the same length. The
  // constructor bakes the truth into g but writes nothing to ts; a test edits g first and then
  // calls WriteMemScene itself.
  GenScene g;
  TrkScene ts;
  explicit Solved(uint32_t seed, int32_t frames = 20) : g(Make(seed, frames)), ts(frames) {
    BakeTruth(g);
  }
  // Static, so the constructor can call it in its initializer list and the align test can build a
  // scene without a Solved. With zero noise and no gaps the baked truth fits the tracks, which is
  // what lets the tests compare results at tight tolerances.
  static GenScene Make(uint32_t seed, int32_t frames) {
    GenOptions opt;
    opt.frames = frames;
    opt.trackers = 40;
    opt.noise = 0.0;
    opt.gapRate = 0.0;
    return MakeScene(seed, opt);
  }
};

// ---------------------------------------------------------------- names, tables and defaults

struct KindRow {
  int32_t kind;
  const char* name;  // of the kind list
  const char* category;
  const char* describe;
  // Not the same text as category above: this one is expected on each row of the kind's setting
  // table, and it is also the name FindSettingDefTable is asked for.
  const char* tableCategory;
  // The table in order: key and what it edits (M the main object, B a
  // button, else the parameter number).
  const char* layout;
};

// The order matters beyond this table: the round-trip test adds one row per entry and then reaches
// for entries 0, 2 and 8, meaning kinds 9, 16 and 20. Insert new kinds at the end or adjust those
// indexes.
const KindRow kKinds[] = {
    {9, "Add/Clear Path Locks", "Solver",
     "Changes path locks on an object, either as a whole or in a specified frame range.", "Change Path Lock Phase",
     "object:M mode:0 getf0:B start:9 stop:10 getf1:B solve2seed:11 xpos:1 ypos:2 zpos:3 tilt:4 pan:5 roll:6 fov:7 "
     "distance:8"},
    {30, "Path Lock Type", "Solver",
     "Changes path locks on an object to hard locks, or restores them to the type given from the main Solver Locking "
     "panel.",
     "Path Lock Type Phase",
     "object:M mode:0 getf0:B start:9 stop:10 getf1:B xpos:1 ypos:2 zpos:3 tilt:4 pan:5 roll:6 fov:7 distance:8"},
    {16, "Filter Path/Dist/FOV", "Edit", "Filters an object's path, distance from camera, or FOV", "Filter Phase",
     "object:M frequency:11 setFrequency:12 strength:13 setStrength:14 xpos:0 ypos:1 zpos:2 pan:4 tilt:3 roll:5 "
     "dist:6 fov:7 this:8 getf0:B start:9 stop:10 getf1:B"},
    {18, "Add/Clear hold", "Solver", "Adds, removes, or reintroduces hold frame ranges on an camera",
     "Hold Adjustment Phase", "camera:M mode:0 getf0:B start:1 stop:2 getf1:B"},
    {21, "Align", "Solver",
     "Align object, based on tracker and object constraints. Selected object(s) change to 'Refine' mode.",
     "Align Phase", "object:M enforce:0"},
    {11, "Autoplace", "Solver", "Run the autoplace algorithm to pick a coordinate system", "Autoplace Phase",
     "camera:M onlysel:0"},
    {23, "Run ZWTs", "Solver", "Update ZWT locations", "RunZWT Phase", "allobj:0 object:M"},
    {19, "Flatten FOV", "Edit", "Flatten a portion of the FOV channel of a camera", "Flatten FOV Phase",
     "camera:M getf0:B start:0 stop:1 getf1:B blendIn:2 blendOut:3 auto:4 fov:5"},
    {20, "Flatten Path", "Edit", "Flatten a portion of the path of an object", "Flatten Path Phase",
     "object:M getf0:B start:0 stop:1 getf1:B mode:8 blendIn:2 blendOut:3 auto:4 xpos:5 ypos:6 zpos:7"},
    {45, "Linearize Path", "Edit", "Linearize a portion of the path of an object", "Linear Path Phase",
     "object:M getf0:B start:0 stop:1 getf1:B blendIn:2 blendOut:3"},
};

// Turns a setting table into one string so that a single comparison covers order, keys and
// targets. A row with key "start" and index[1] equal to PHASE_PARAM0 + 9 becomes "start:9", and
// rows are joined by single spaces.
std::string Layout(const SettingDef* t, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    if (!s.empty()) s += " ";
    s += t[i].key;
    s += ":";
    // Buttons are tested first because they edit no attribute, so their index says nothing about a
    // parameter. The main object comes next, and what is left is taken as an offset from
    // PHASE_PARAM0.
    if (t[i].code == DC_BUTTON)
      s += "B";
    else if (t[i].index[1] == PHASE_MAINOBJ)
      s += "M";
    else
      s += std::to_string(t[i].index[1] - PHASE_PARAM0);
  }
  return s;
}

TEST(PathLockPhases, NamesCategoriesAndTablesMatchTheKindTable) {
  const std::vector<PhaseKindEntry> list = BuildPhaseKindList();
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE(k.kind);
    // No document and row -1: names, categories, descriptions and tables have to be available from
    // the kind alone, before any row exists.
    std::unique_ptr<PhaseNode> p = NewPhaseObject(k.kind, nullptr, -1);
    ASSERT_NE(p, nullptr);
    std::string s;
    EXPECT_EQ(p->Kind(), k.kind);
    p->KindName(s);
    EXPECT_EQ(s, k.name);
    p->Category(s);
    EXPECT_EQ(s, k.category);
    p->Describe(s);
    EXPECT_EQ(s, k.describe);
    p->InputLabel(0, s);
    EXPECT_EQ(s, "Source");
    bool listed = false;
    // Kind and name must match in the same entry; a list holding the kind under another name does
    // not count.
    for (const PhaseKindEntry& e : list) listed = listed || (e.kind == k.kind && e.name == k.name);
    EXPECT_TRUE(listed);
    const SettingDef* t = nullptr;
    const int32_t n = p->GetParmTable(&t, 0);
    EXPECT_EQ(Layout(t, n), k.layout);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_STREQ(t[i].category, k.tableCategory) << i;
      // Buttons carry attr -1. Other rows address the phase table with the pattern {-2, what it
      // edits, -1}, so only the middle index differs between them.
      if (t[i].code == DC_BUTTON)
        EXPECT_EQ(t[i].attr, -1) << i;
      else
        EXPECT_TRUE(t[i].attr == A_PHASE && t[i].index[0] == -2 && t[i].index[2] == -1) << i;
    }
    ASSERT_NE(FindSettingDefTable(k.tableCategory), nullptr);
  }
}

// Y-up axis modes show the internal Z switch as "Y Axis" and Y as "Z Axis".
TEST(PathLockPhases, YUpAxisModesSwapTheYAndZSwitches) {
  struct Row {
    int32_t kind, axisMode;
    const char* label;
    const char* key;
    int32_t param;
    const char* choices;  // null: not checked
  };
  // Each row asks one table, in one axis mode, which key and parameter stand behind a label. For
  // example kind 9 in mode 1 must show "Y Axis" on key zpos with parameter 3, while mode 0 shows
  // it on ypos with parameter 2. For kind 20 the choices are compared too: "Manual Z" on ypos ends
  // in -1.0 in mode 1 but in 1.0 in mode 2.
  const Row rows[] = {
      {9, 0, "Y Axis", "ypos", 2, nullptr},  {9, 0, "Z Axis", "zpos", 3, nullptr},
      {9, 1, "Y Axis", "zpos", 3, nullptr},  {9, 1, "Z Axis", "ypos", 2, nullptr},
      {9, 2, "Y Axis", "zpos", 3, nullptr},  {30, 1, "Y Axis", "zpos", 3, nullptr},
      {30, 0, "Z Axis", "zpos", 3, nullptr}, {16, 0, "Y Axis", "ypos", 1, nullptr},
      {16, 1, "Y Axis", "zpos", 2, nullptr}, {16, 1, "Z Axis", "ypos", 1, nullptr},
      {16, 2, "Z Axis", "ypos", 1, nullptr}, {20, 0, "Manual Y", "ypos", 6, "-1.0e10 1.0e10 0.1"},
      {20, 0, "Manual Z", "zpos", 7, "-1.0e10 1.0e10 0.1 1.0"},
      {20, 1, "Manual Y", "zpos", 7, "-1.0e10 1.0e10 0.1"},
      {20, 1, "Manual Z", "ypos", 6, "-1.0e10 1.0e10 0.1 -1.0"},
      {20, 2, "Manual Z", "ypos", 6, "-1.0e10 1.0e10 0.1 1.0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.axisMode) + " " + r.label);
    std::unique_ptr<PhaseNode> p = NewPhaseObject(r.kind, nullptr, -1);
    const SettingDef* t = nullptr;
    const int32_t n = p->GetParmTable(&t, r.axisMode);
    // Rows are found by label, since the label is what stays put while key and parameter change
    // with the mode. If no label matches, d stays null and the assertion below stops the test
    // before it is dereferenced.
    const SettingDef* d = nullptr;
    for (int32_t i = 0; i < n; ++i)
      if (std::string(t[i].label) == r.label) d = &t[i];
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->key, r.key);
    EXPECT_EQ(d->index[1], PHASE_PARAM0 + r.param);
    if (r.choices) EXPECT_STREQ(d->choices, r.choices);
  }
  // A table asked for another mode keeps its own answer.
  std::unique_ptr<PhaseNode> p = NewPhaseObject(9, nullptr, -1);
  // Both tables are fetched before either is read. Were they to share one buffer that is rewritten
  // per mode, a would show the mode 1 answer. Position 8 is the ypos row of kind 9's layout, so
  // parameter 2 is expected in mode 0 and parameter 3 in mode 1.
  const SettingDef *a = nullptr, *b = nullptr;
  p->GetParmTable(&a, 0);
  p->GetParmTable(&b, 1);
  EXPECT_EQ(a[8].index[1], PHASE_PARAM0 + 2);
  EXPECT_EQ(b[8].index[1], PHASE_PARAM0 + 3);
}

TEST(PathLockPhases, NewRowsTakeTheirDefaultsFromTheActiveObjectAndShot) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  // Set before any row is added, because the new rows take their main object and frame range from
  // the active object and shot at the moment they are made.
  doc.activeObject = ps.obj;
  doc.activeShot = 0;
  const double nan = std::nan("");
  const int32_t last = kFrames - 1;
  struct Want {
    int32_t kind, main;
    std::vector<double> params;  // NaN: a curve, its value in curves
    std::vector<double> curves;
  };
  // The object kinds expect the active object itself, whereas the kinds whose table starts with
  // "camera" expect ps.cam even though an object is active. The number of params is also the
  // expected parameter count, so a new parameter needs a new entry here.
  const std::vector<Want> wants = {
      {9, ps.obj, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, last, 0}, {}},
      {30, ps.obj, {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, last}, {}},
      {16, ps.obj, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, last, nan, 1, nan, 1}, {5.0, 1.0}},
      {18, ps.cam, {1, 0, last}, {}},
      {21, ps.obj, {0}, {}},
      {11, ps.cam, {0}, {}},
      {23, ps.obj, {0}, {}},
      {19, ps.cam, {0, last, 3, 3, 1, M_PI / 4}, {}},
      {20, ps.obj, {0, last, 3, 3, 1, 0, 0, 0, -1}, {}},
      {45, ps.obj, {0, last, 3, 3}, {}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.kind);
    const int32_t r = AddRow(doc, w.kind);
    std::unique_ptr<PhaseNode> p = MakePhase(doc, r);
    int32_t m = -2;
    EXPECT_EQ(p->GetMainObj(m), w.main);
    EXPECT_EQ(p->NParam(), static_cast<int32_t>(w.params.size()));
    EXPECT_EQ(PhasePinCount(doc, r), 1);
    // A ruid of 0 on the pin means a new row starts out unconnected.
    EXPECT_EQ(PhasePinRuid(doc, r, 0), 0u);
    // Walks the curves list separately from params: it moves on only when a NaN is met. For kind
    // 16 the NaN at parameter 11 takes 5.0 and the one at parameter 13 takes 1.0.
    size_t curve = 0;
    for (size_t i = 0; i < w.params.size(); ++i) {
      const int32_t pi = static_cast<int32_t>(i);
      // isnan is required here, as NaN compares unequal even to itself and an equality test would
      // miss the marker.
      if (std::isnan(w.params[i])) {
        EXPECT_TRUE(p->IsParamAnimated(pi)) << i;
        // Read at frame 4, away from the first frame, so the value has to come from evaluating the
        // curve there.
        EXPECT_EQ(p->GetParamAt(pi, 4), w.curves[curve++]) << i;
      } else {
        EXPECT_EQ(p->GetParamDouble(pi), w.params[i]) << i;
      }
    }
  }
}

TEST(PathLockPhases, NamesFollowTheModeAndSwitches) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  struct Row {
    int32_t kind;
    std::vector<std::pair<int32_t, int32_t>> params;
    const char* name;  // null: the text is left as it was
  };
  // Only the listed parameters are set; the rest keep their new-row defaults. "Filter Path,
  // Distance, FOV" therefore leans on switches 1 to 5 being on by default, while the shorter
  // filter names turn the unwanted ones off explicitly. Roll alone is enough to get "Filter Path".
  const Row rows[] = {
      {9, {{0, 0}}, "Clear Path Locks"},
      {9, {{0, 1}}, "Add Path Locks"},
      {9, {{0, 2}}, "Restore Path Locks"},
      {9, {{0, 3}}, nullptr},
      {30, {{0, 0}}, "To Hard Locks"},
      {30, {{0, 1}}, "Restore Lock Type"},
      {30, {{0, -1}}, nullptr},
      {18, {{0, 0}}, "Clear hold"},
      {18, {{0, 1}}, "Add hold"},
      {18, {{0, 2}}, "Restore Hold"},
      {18, {{0, 7}}, nullptr},
      {16, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, "Filter (nothing!)"},
      {16, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 0}, {7, 0}}, "Filter Path"},
      {16, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 1}}, "Filter Distance, FOV"},
      {16, {{0, 1}, {6, 1}, {7, 1}}, "Filter Path, Distance, FOV"},
      {16, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1}}, "Filter FOV"},
      {21, {}, "Align"},
  };
  for (const Row& r : rows) {
    const int32_t x = AddRow(doc, r.kind);
    Set(doc, x, [&](PhaseNode& p) {
      for (auto [i, v] : r.params) p.SetParamInt(i, v);
    });
    // A marker text, so that a mode outside the known ones can be seen to leave the caller's
    // string alone instead of clearing it.
    std::string s = "unchanged";
    MakePhase(doc, x)->KindName(s);
    EXPECT_EQ(s, r.name ? r.name : "unchanged") << r.kind;
  }
}

// Every kind of these groups through a phase file into another scene: kind,
// name and parameters (curves included) come back.
TEST(PathLockPhases, EveryKindRoundTripsThroughAPhaseFile) {
  PhaseScene a, b;
  a.doc.activeObject = a.obj;
  std::vector<int32_t> rows;
  for (const KindRow& k : kKinds) rows.push_back(AddRow(a.doc, k.kind));
  // Some values off their defaults.
  Set(a.doc, rows[0], [](PhaseNode& p) { p.SetParamInt(0, 2); });
  // Parameter 11 is the frequency curve of kind 16. Two unequal keys make it vary over the shot,
  // so a file that stored only a single value would be caught below.
  Set(a.doc, rows[2], [](PhaseNode& p) {
    p.SetParamKey(11, 3, 2.5);
    p.SetParamKey(11, 9, 8.0);
  });
  Set(a.doc, rows[8], [](PhaseNode& p) { p.SetParamDouble(6, -1.25); });
  TempDir dir;
  const std::string path = dir.File("kinds.xml");
  ASSERT_TRUE(WritePhasesXml(a.doc, path.c_str(), true));
  // The read reports success through Edit's return value. It runs on the second scene, whose phase
  // table is empty beforehand, so the rows come out as 0, 1, 2 and so on in file order.
  ASSERT_TRUE(Edit(b.doc, [&] { return ReadPhasesXml(b.doc, path.c_str(), Point(0, 0)); }));
  ASSERT_EQ(b.doc.GetSafeCount(A_PHASE), static_cast<int32_t>(rows.size()));
  // Row i of the second scene is paired with rows[i] of the first, which relies on the file
  // keeping the order in which the phases were added.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kKinds[i].kind);
    std::unique_ptr<PhaseNode> x = MakePhase(a.doc, rows[i]), y = MakePhase(b.doc, static_cast<int32_t>(i));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->Kind(), x->Kind());
    std::string n1, n2;
    x->KindName(n1);
    y->KindName(n2);
    EXPECT_EQ(n1, n2);
    ASSERT_EQ(x->NParam(), y->NParam());
    for (int32_t p = 0; p < x->NParam(); ++p) {
      EXPECT_EQ(x->IsParamAnimated(p), y->IsParamAnimated(p)) << p;
      // The file keeps every double exactly.
      for (int32_t f : {0, 3, 6, 9}) EXPECT_EQ(y->GetParamAt(p, f), x->GetParamAt(p, f)) << p << " " << f;
    }
  }
}

// ---------------------------------------------------------------- owned queries

TEST(PathLockPhases, EachKindChangesExactlyItsOwnQueries) {
  // Builds the set-up step for a lock phase of kind 9 or 30. Bit k of mask goes to parameter k +
  // 1, so 0x5 turns on parameters 1 and 3, X and Z. The closure captures by value because it runs
  // after this call's arguments are gone.
  auto lockParams = [](int32_t mode, int32_t mask, int32_t a, int32_t b, int32_t seed) {
    return [=](PhaseNode& p) {
      p.SetMainObj(1);
      p.SetParamInt(0, mode);
      for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k + 1, (mask >> k) & 1);
      p.SetParamInt(9, a);
      p.SetParamInt(10, b);
      // Kind 30 ends at parameter 10, so the seed switch exists only for kind 9.
      if (p.Kind() == 9) p.SetParamInt(11, seed);
    };
  };
  // A summary records for each bit whether it is set on some frame and whether it is mixed over
  // the shot. A bit that is mixed before and still mixed after an edit leaves the summary as it
  // was, so adding locks on frames 2 to 6 changes lock words but need not change the summary.
  const std::vector<kindkit::Case> cases = {
      // The object's summary already has X and Z set on some frames and not on others.
      {"add X and Z locks", 9, lockParams(1, 0x5, 2, 6, 0), {"GetObjAxisLock"}, {"ObjAxisLockSummary"}},
      {"clear every lock", 9, lockParams(0, 0xff, 0, kFrames - 1, 0), {"GetObjAxisLock", "ObjAxisLockSummary"}},
      {"add with the solve as seed", 9, lockParams(1, 0x7, 2, 6, 1),
       {"GetObjAxisLock", "GetObjPathKey"},
       {"GetObjTransform", "ObjAxisLockSummary"}},
      {"hard Z locks", 30, lockParams(0, 0x4, 1, 8, 0), {"GetObjSoftWeight", "GetObjSoftWeightSeries"}},
      {"holds added", 18,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(0, 1);
         p.SetParamInt(1, 2);
         p.SetParamInt(2, 5);
       },
       {"GetObjAxisLock", "ObjAxisLockSummary"}},
      {"filter switches and curves", 16,
       [](PhaseNode& p) {
         p.SetMainObj(1);
         // Turns on X and distance only, so the resulting control word differs from a default one.
         // Switches 12 and 14 are needed as well: without them the phase would pass on the
         // incoming frequency and strength instead of its own curves.
         for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k, k == 0 || k == 6);
         p.InitParamCurve(11, 7.0);
         p.SetParamInt(12, 1);
         p.InitParamCurve(13, 0.25);
         p.SetParamInt(14, 1);
       },
       {"GetObjFiltCtl", "GetObjFiltFrq", "GetObjFiltStr"}},
      {"flattened FOV reads as zoom", 19, [](PhaseNode& p) { p.SetMainObj(2); }, {"GetObjLensMode"}},
      {"flattened path locked everywhere", 20,
       [](PhaseNode& p) {
         p.SetMainObj(1);
         p.SetParamInt(8, 1);
       },
       {"GetObjAxisLock", "ObjAxisLockSummary"}},
      {"aligned object reads as refined", 21, [](PhaseNode& p) { p.SetMainObj(0); }, {"GetObjSolveMode"}},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

// Solve to Seed: inside the range the lock phase's seed path is the incoming
// solved path (add) or the regular scene's seed path (restore); elsewhere,
// without the switch and when clearing, the incoming seed path.
TEST(PathLockPhases, SolveToSeedGivesTheLockPathTheRulesName) {
  // Mode 1 adds, 2 restores and 0 clears. The five cases pair each mode with the switch on, and
  // add and restore with it off.
  struct Case {
    int32_t mode, toSeed;
  };
  for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.toSeed));
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    LeafPhase scene(doc);
    // The input: a phase whose own solved path differs from the scene's, and
    // whose seed path is the scene's.
    const int32_t in = AddRow(doc, PHASE_KIND_SOLVER), x = AddRow(doc, 9);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> p = MakePhase(doc, in);
      for (int32_t f = 0; f < kFrames; ++f) {
        HexKey k;
        scene.GetObjPathKey(ps.obj, f, k, HEX_SOLVE);
        // The offset of 10 in x keeps the input's solved path apart from both the scene's solved
        // path and the seed path. Without it a phase that read the wrong source could still give
        // the right values.
        k.x += 10.0;
        k.valid = SAMPLE_KEY;
        p->SetObjPathKey(ps.obj, f, k, HEX_SOLVE);
      }
      return 0;
    });
    Connect(doc, x, in);
    Set(doc, x, [&](PhaseNode& p) {
      p.SetMainObj(ps.obj);
      p.SetParamInt(0, c.mode);
      p.SetParamInt(9, 3);
      p.SetParamInt(10, 7);
      p.SetParamInt(11, c.toSeed);
    });
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x), input = MakePhase(doc, in);
    // Runs three frames past the shot, where the lock phase must still pass on the input's answer,
    // validity included.
    for (int32_t f = 0; f < kFrames + 3; ++f) {
      HexKey got, want;
      // The phase's own range 3 to 7 is inclusive at both ends. Outside it, with the switch off,
      // or in clear mode, the expected key falls through to the input's seed path.
      const bool inside = f >= 3 && f <= 7 && c.toSeed && c.mode != 0;
      // Adding takes the input's solved key, the one shifted by 10. Restoring goes past the input
      // to the regular scene and takes its seed key.
      if (inside && c.mode == 1)
        input->GetObjPathKey(ps.obj, f, want, HEX_SOLVE);
      else if (inside)
        scene.GetObjPathKey(ps.obj, f, want, HEX_SEED);
      else
        input->GetObjPathKey(ps.obj, f, want, HEX_SEED);
      EXPECT_EQ(ph->GetObjPathKey(ps.obj, f, got, HEX_SEED), want.valid) << f;
      EXPECT_EQ(qdump::Key(got), qdump::Key(want)) << f;
      // The solved path is the input's, and solved-else-seed reads it.
      ph->GetObjPathKey(ps.obj, f, got, HEX_SOLVE);
      input->GetObjPathKey(ps.obj, f, want, HEX_SOLVE);
      EXPECT_EQ(qdump::Key(got), qdump::Key(want)) << f;
      // want still holds the input's solved key from the step above, so this shows that the seed
      // substitution does not leak into the solved-else-seed reading.
      ph->GetObjPathKey(ps.obj, f, got, HEX_SOLVE_ELSE_SEED);
      EXPECT_EQ(qdump::Key(got), qdump::Key(want)) << f;
      // Other objects keep the input's seed.
      ph->GetObjPathKey(ps.cam, f, got, HEX_SEED);
      input->GetObjPathKey(ps.cam, f, want, HEX_SEED);
      EXPECT_EQ(qdump::Key(got), qdump::Key(want)) << f;
    }
  }
}

// ---------------------------------------------------------------- lock words by the bit rules

// One stage of a chain of lock phases on object o, applied to the word w it
// receives at frame f, as the rules read.
struct LockStage {
  // a and b are the first and last frame, both inclusive. mask uses bit k for switch k + 1 and is
  // ignored for kind 18, which has just the hold bit.
  int32_t kind, mode, mask, a, b;
};
// An independent statement of the rules, kept apart from the phase code so the two can be
// compared. With w = 0x3, mask 0x5 and a scene word of 0x4, clearing gives 0x2, adding gives 0x7
// and restoring gives 0x2 | 0x4 = 0x6. An unknown mode returns the word unchanged.
int32_t RuleWord(const LockStage& s, int32_t w, int32_t scene, int32_t f) {
  if (f < s.a || f > s.b) return w;
  // The hold bit lies just above the eight axis bits, so hold phases and path-lock phases in one
  // chain do not disturb each other's bits.
  const int32_t m = s.kind == 18 ? 0x100 : s.mask;
  switch (s.mode) {
    case 0:
      return w & ~m;
    case 1:
      return w | m;
    case 2:
      // Restoring copies the scene's bits in both directions: a masked bit the scene has clear is
      // cleared here, even if an earlier stage had set it. Bits outside the mask keep what the
      // chain gave them.
      return (w & ~m) | (scene & m);
    default:
      return w;
  }
}

TEST(PathLockPhases, LockAndHoldWordsAndSummariesFollowTheBitRules) {
  struct Case {
    const char* what;
    int32_t object;
    std::vector<LockStage> chain;
  };
  // The chains of two matter most: the second stage has to start from the first stage's word, yet
  // a restore in it must look past that stage to the scene. The last case has a range that misses
  // the shot, so words and summary must equal the scene's.
  const Case cases[] = {
      {"add X and Z on the camera", 0, {{9, 1, 0x5, 3, 6}}},
      {"add everything on the object", 1, {{9, 1, 0xff, 2, 9}}},
      {"clear X on the object", 1, {{9, 0, 0x1, 0, kFrames - 1}}},
      {"clear all, restore Y", 1, {{9, 0, 0xff, 0, kFrames - 1}, {9, 2, 0x2, 2, 8}}},
      {"add Y, restore it", 1, {{9, 1, 0x2, 0, kFrames - 1}, {9, 2, 0x2, 5, 9}}},
      {"clear holds over the shot", 1, {{18, 0, 0, 0, kFrames - 1}}},
      {"add holds", 0, {{18, 1, 0, 2, 4}}},
      {"add holds, restore them", 1, {{18, 1, 0, 0, kFrames - 1}, {18, 2, 0, 1, 5}}},
      {"range outside the shot", 1, {{9, 1, 0x7, 40, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    LeafPhase scene(doc);
    int32_t prev = -1;
    for (const LockStage& st : c.chain) {
      const int32_t r = AddRow(doc, st.kind);
      Set(doc, r, [&](PhaseNode& p) {
        p.SetMainObj(c.object);
        p.SetParamInt(0, st.mode);
        // The two kinds keep their frame range in different parameters: 9 and 10 for path locks, 1
        // and 2 for holds.
        if (st.kind == 9) {
          for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k + 1, (st.mask >> k) & 1);
          p.SetParamInt(9, st.a);
          p.SetParamInt(10, st.b);
        } else {
          p.SetParamInt(1, st.a);
          p.SetParamInt(2, st.b);
        }
      });
      if (prev >= 0) Connect(doc, r, prev);
      prev = r;
    }
    // Queries go to the last phase of the chain, which pulls the earlier stages in through its
    // input.
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, prev);
    // Starting values that have no effect on the first frame: nothing set for the OR, everything
    // set for the AND.
    int32_t orWord = 0, andWord = ~0;
    for (int32_t f = 0; f < kFrames; ++f) {
      const int32_t sceneWord = scene.GetObjAxisLock(c.object, f);
      int32_t want = sceneWord;
      // Replays the chain in connection order. Each stage gets the word left by the one before,
      // while sceneWord stays the same for all of them because a restore refers to the regular
      // scene.
      for (const LockStage& st : c.chain) want = RuleWord(st, want, sceneWord, f);
      EXPECT_EQ(ph->GetObjAxisLock(c.object, f), want) << f;
      orWord |= want, andWord &= want;
      // The other objects read the scene's.
      const int32_t other = c.object == 0 ? 1 : 0;
      EXPECT_EQ(ph->GetObjAxisLock(other, f), scene.GetObjAxisLock(other, f));
    }
    // The low bits say set on at least one frame, and the same bits shifted up by 12 say set on
    // some frames but not on others. X locked on frames 3 to 6 alone gives 0x1001; X locked over
    // the whole shot gives 0x1.
    EXPECT_EQ(ph->ObjAxisLockSummary(c.object), orWord | ((orWord ^ andWord) << 12));
    EXPECT_EQ(ph->ObjAxisLockSummary(2), scene.ObjAxisLockSummary(2));
  }
}

// Hard locks and restored weights, as the solve reads them: soft weights and
// their keyed series (decibels read as 10^((v - 60) / 20), 0 a hard lock).
TEST(PathLockPhases, LockTypesChangeTheSoftWeightsAndTheirKeyedSeries) {
  struct Stage {
    int32_t mode, mask, a, b;
  };
  struct Case {
    const char* what;
    std::vector<Stage> chain;
  };
  // Mask bits follow the switch order, so 0x4 is Z and 0x44 is Z with FOV. In the last case the
  // restore covers frames 2 to 9 only, and the hard locks must survive outside that range and on
  // the other channels.
  const Case cases[] = {
      {"hard Z", {{0, 0x4, 3, 8}}},
      {"hard everything", {{0, 0xff, 0, kFrames - 1}}},
      {"hard everything, restore Z and FOV", {{0, 0xff, 0, kFrames - 1}, {1, 0x44, 2, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    LeafPhase scene(doc);
    int32_t prev = -1;
    for (const Stage& st : c.chain) {
      const int32_t r = AddRow(doc, 30);
      Set(doc, r, [&](PhaseNode& p) {
        p.SetMainObj(ps.obj);
        p.SetParamInt(0, st.mode);
        for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k + 1, (st.mask >> k) & 1);
        p.SetParamInt(9, st.a);
        p.SetParamInt(10, st.b);
      });
      if (prev >= 0) Connect(doc, r, prev);
      prev = r;
    }
    // A solver phase below the chain, as a solve meets it.
    const int32_t solve = AddRow(doc, PHASE_KIND_SOLVER);
    Connect(doc, solve, prev);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, solve);
    std::vector<int32_t> frames(kFrames);
    for (int32_t f = 0; f < kFrames; ++f) frames[f] = f;
    for (int32_t i = 0; i < 8; ++i) {
      // Filled with -1, a value no expected weight can take, so an entry that the call leaves
      // unwritten fails the comparison.
      std::vector<double> series(kFrames, -1.0);
      EXPECT_EQ(ph->GetObjSoftWeightSeries(i, ps.obj, frames.data(), kFrames, series.data()), kFrames);
      for (int32_t f = 0; f < kFrames; ++f) {
        const double sceneW = scene.GetObjSoftWeight(i, ps.obj, f);
        double want = sceneW;
        // Later stages override earlier ones. Mode 0 makes the weight 0 and mode 1 goes back to
        // the scene's weight, not to the weight the previous stage reported.
        for (const Stage& st : c.chain)
          if (f >= st.a && f <= st.b && ((st.mask >> i) & 1)) want = st.mode == 0 ? 0.0 : sceneW;
        EXPECT_EQ(ph->GetObjSoftWeight(i, ps.obj, f), want) << i << " " << f;
        // A weight of 60 reads as 1, 40 as 0.1 and 80 as 10. Zero needs its own branch: put
        // through the formula it would give 0.001, a very soft lock instead of a hard one.
        EXPECT_DOUBLE_EQ(series[f], want != 0.0 ? std::pow(10.0, (want - 60.0) / 20.0) : 0.0) << i << " " << f;
        // Other objects keep the scene's.
        EXPECT_EQ(ph->GetObjSoftWeight(i, ps.cam, f), scene.GetObjSoftWeight(i, ps.cam, f));
      }
    }
  }
}

TEST(PathLockPhases, FrameButtonsClampsAndOlderRows) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  struct Row {
    // Index of the parameter holding the first frame of the range; the last frame is at pa + 1 for
    // each kind listed here.
    int32_t kind, pa;
  };
  for (const Row& r : {Row{9, 9}, Row{30, 9}, Row{16, 9}, Row{18, 1}, Row{19, 0}, Row{20, 0}, Row{45, 0}}) {
    SCOPED_TRACE(r.kind);
    const int32_t x = AddRow(doc, r.kind);
    std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
    Edit(doc, [&] {
      p->SetMainObj(ps.cam);
      p->SetParamInt(r.pa, 1);
      p->SetParamInt(r.pa + 1, 4);
      // Marks the row as solved so that the button press can be seen to reset the flag: a changed
      // range makes the earlier result out of date.
      doc.SetInt(1, A_PHASE, x, PHASE_SOLVED);
      return 0;
    });
    // Counted after the set-up Edit, so the assertion after the press sees just the undo step that
    // the button itself makes.
    const int32_t undo = doc.undolist.Count();
    doc.currentFrame = 3;
    p->OnButton(0);
    ASSERT_EQ(doc.undolist.Count(), undo + 1);
    Str name;
    doc.GetUndoText(name, 0);
    EXPECT_STREQ(name.Text(), "Set frame from current");
    EXPECT_EQ(p->GetParamInt(r.pa), 3);
    EXPECT_EQ(doc.GetInt(A_PHASE, x, PHASE_SOLVED), 0);
    doc.currentFrame = 9;
    p->OnButton(1);
    EXPECT_EQ(p->GetParamInt(r.pa + 1), 9);
    // Two undo steps for two button presses. Together they bring back the range 1 to 4 from the
    // set-up, which shows that each press was recorded as its own step.
    doc.UndoStep();
    doc.UndoStep();
    EXPECT_EQ(p->GetParamInt(r.pa), 1);
    EXPECT_EQ(p->GetParamInt(r.pa + 1), 4);
    // The range kinds that check their parameters keep them in the shot.
    Edit(doc, [&] {
      // One end is below the shot and the other beyond it. The kinds that clamp must end up with 0
      // and kFrames - 1, while kinds 9, 30 and 18 keep -4 and 500 as typed.
      p->SetParamInt(r.pa, -4);
      p->SetParamInt(r.pa + 1, 500);
      p->ParamsChanged();
      return 0;
    });
    const bool clamps = r.kind == 16 || r.kind == 19 || r.kind == 20 || r.kind == 45;
    EXPECT_EQ(p->GetParamInt(r.pa), clamps ? 0 : -4);
    EXPECT_EQ(p->GetParamInt(r.pa + 1), clamps ? kFrames - 1 : 500);
  }
  // Older rows: a lock phase without its seed switch, a filter phase
  // without its frequency and strength, which then uses the incoming curves.
  const int32_t c = AddRow(doc, 9), f = AddRow(doc, 16);
  Edit(doc, [&] {
    // Cuts the rows down to the shorter parameter list: kind 9 loses parameter 11, and kind 16
    // loses 11 to 14, leaving 11 parameters in each.
    doc.DeleteItems(1, A_PHASE, c, PHASE_PARAM0 + 11);
    doc.DeleteItems(4, A_PHASE, f, PHASE_PARAM0 + 11);
    return 0;
  });
  std::unique_ptr<PhaseNode> pc = MakePhase(doc, c), pf = MakePhase(doc, f);
  ASSERT_EQ(pc->NParam(), 11);
  ASSERT_EQ(pf->NParam(), 11);
  // UpgradeParams answers 1 when it added something and 0 when the row is already complete. The
  // second call checks that upgrading twice does not append the parameters again.
  EXPECT_EQ(Edit(doc, [&] { return pc->UpgradeParams(); }), 1);
  EXPECT_EQ(pc->NParam(), 12);
  EXPECT_EQ(pc->GetParamInt(11), 0);
  EXPECT_EQ(Edit(doc, [&] { return pc->UpgradeParams(); }), 0);
  EXPECT_EQ(Edit(doc, [&] { return pf->UpgradeParams(); }), 1);
  EXPECT_EQ(pf->NParam(), 15);
  EXPECT_EQ(pf->GetParamAt(11, 3), 5.0);
  // The upgrade differs from a new row on purpose of the result: switches 12 and 14 become 0 here,
  // whereas a new filter phase has them at 1. At 0 the added curves of 5.0 and 1.0 are present but
  // not applied, so the row goes on using the incoming ones.
  EXPECT_EQ(pf->GetParamInt(12), 0);
  EXPECT_EQ(pf->GetParamAt(13, 3), 1.0);
  EXPECT_EQ(pf->GetParamInt(14), 0);
  EXPECT_EQ(Edit(doc, [&] { return pf->UpgradeParams(); }), 0);
  Set(doc, f, [&](PhaseNode& p) { p.SetMainObj(ps.obj); });
  LeafPhase scene(doc);
  for (int32_t fr = 0; fr < kFrames; ++fr) {
    // With both switches at 0, the phase must report the scene's own frequency and strength on
    // each frame, not the default curves the upgrade has just added.
    EXPECT_EQ(pf->GetObjFiltFrq(ps.obj, fr), scene.GetObjFiltFrq(ps.obj, fr));
    EXPECT_EQ(pf->GetObjFiltStr(ps.obj, fr), scene.GetObjFiltStr(ps.obj, fr));
  }
}

// ---------------------------------------------------------------- filtering

// A filter phase over the scene equals the scene's own filters run with the
// phase's control word, curves and range, sample for sample.
TEST(FilterPhase, EqualsTheScenesFiltersForEachSwitch) {
  struct Case {
    const char* what;
    int32_t object;
    int32_t switches;  // bit k: p k (X, Y, Z, tilt, pan, roll, distance, FOV)
    int32_t a, b;      // the phase's own range; a < 0: the whole shot
    double freq;       // > 0: the phase's own frequency curve
  };
  // The cases separate the three ways of filtering used below: path channels, distance without
  // path channels, and FOV, alone and mixed. They also cover the whole shot, a range inside it and
  // one running past its end.
  const Case cases[] = {
      {"X", 1, 0x01, -1, -1, 0},
      {"the whole path and distance", 1, 0xff & ~0x80, -1, -1, 0},
      {"distance only", 1, 0x40, -1, -1, 0},
      {"FOV only: the camera's", 1, 0x80, -1, -1, 0},
      {"pan and FOV over frames 2..8", 0, 0x10 | 0x80, 2, 8, 0},
      {"Z, distance and FOV over 3..9 at the phase's frequency", 1, 0x04 | 0x40 | 0x80, 3, 9, 6.0},
      {"tilt and roll over a range past the shot's end", 1, 0x28, 7, 40, 0},
  };
  // Maps switch k to its bit in the filter control word. The last two cross over: distance, switch
  // 6, is 0x80 and FOV, switch 7, is 0x40. Switches for Z, distance and FOV, 0x4 | 0x40 | 0x80,
  // thus give 0xC4 as control word.
  static const int32_t kCtl[8] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x80, 0x40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t ctl = 0;
    for (int32_t k = 0; k < 8; ++k)
      if ((c.switches >> k) & 1) ctl |= kCtl[k];
    // Two identical scenes: a is filtered in place by the scene's own functions and b through a
    // phase. They receive the same rate and filter curves, so a difference in the results can only
    // come from how the filter was run.
    PhaseScene a, b;
    const int32_t cam = 0;
    for (PhaseScene* ps : {&a, &b})
      ps->scene.Fill([&] {
        ps->doc.SetDouble(24.0, A_SHOT, 0, SHOT_RATE);
        KeyObjFiltFrq(ps->doc, c.object, 0, 6.0);
        KeyObjFiltFrq(ps->doc, c.object, 10, 12.0);
        KeyObjFiltStr(ps->doc, c.object, 0, 0.8);
        KeyObjFiltFrq(ps->doc, cam, 0, 5.0);
        KeyObjFiltStr(ps->doc, cam, 0, 1.0);
      });
    // The scene's filters with the phase's word on every object.
    const int32_t first = c.a < 0 ? -1 : c.a, last = c.a < 0 ? -1 : std::min(c.b, kFrames - 1);
    a.scene.Fill([&] {
      // The camera gets the word too, since FOV is filtered on the camera even when the phase's
      // main object is another object.
      for (int32_t o : {c.object, cam}) a.doc.SetInt(ctl, A_OBJECT, o, OBJ_FILTCTL);
      if (c.freq > 0) {
        GenKeyCurve curve(&a.doc, 1, A_OBJECT, c.object, OBJ_FILTFRQ);
        // Old keys are removed first. The scene has frequency keys at frames 0 and 10, and any
        // left over would bend the constant curve that this case needs.
        curve.DeleteKeys(0, kDelKeysAll, false);
        curve.SetKey1(0, c.freq);
      }
      // 0x3f covers the six path channels. When at least one is on, FilterObjPath runs with the
      // distance bit already in the control word; ApplyObjPathFilter is used when distance is on
      // by itself.
      if (ctl & 0x3f)
        FilterObjPath(a.doc, c.object, 0, first, last);
      else if (ctl & 0x80)
        ApplyObjPathFilter(a.doc, c.object, 0, first, last);
      if (ctl & 0x40) FilterObjFov(a.doc, cam, 0, first, last);
    });
    SceneDoc& doc = b.doc;
    const int32_t x = AddRow(doc, 16);
    Set(doc, x, [&](PhaseNode& p) {
      p.SetMainObj(c.object);
      for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k, (c.switches >> k) & 1);
      // Parameter 8 tells the phase to use its own range. For whole-shot cases it is off, and the
      // -1 ends are stored as 0 because the range is then not used.
      p.SetParamInt(8, c.a >= 0 ? 1 : 0);
      p.SetParamInt(9, std::max(c.a, 0));
      p.SetParamInt(10, std::max(c.b, 0));
      p.InitParamCurve(11, c.freq);
      // The frequency switch follows the case, and the strength switch stays off, so strength
      // comes from the incoming curves as it does in scene a.
      p.SetParamInt(12, c.freq > 0 ? 1 : 0);
      p.SetParamInt(14, 0);
    });
    ASSERT_TRUE(Edit(doc, [&] { return MakePhase(doc, x)->Solve(); }));
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    // Both objects report the phase's control word, the camera as well as the main object, because
    // the filter may have to run on either.
    for (int32_t o = 0; o < 2; ++o) EXPECT_EQ(ph->GetObjFiltCtl(o), ctl);
    // want reads the directly filtered scene. before reads scene b itself, which the phase has not
    // touched yet, so it serves as the unfiltered reference until the commit below.
    LeafPhase want(a.doc), before(doc);
    double worst = 0.0;
    bool changed = false;
    for (int32_t o : {c.object, cam})
      for (int32_t f = 0; f < kFrames; ++f) {
        HexKey x1, y1, z1;
        want.GetObjPathKey(o, f, x1, HEX_SOLVE);
        ph->GetObjPathKey(o, f, y1, HEX_SOLVE);
        before.GetObjPathKey(o, f, z1, HEX_SOLVE);
        EXPECT_EQ(x1.valid, y1.valid) << o << " " << f;
        EXPECT_EQ(x1.keytypes, y1.keytypes) << o << " " << f;
        for (int ch = 0; ch < 6; ++ch) {
          worst = std::max(worst, std::fabs(x1.Channel(ch) - y1.Channel(ch)));
          // Without this check the test would pass if neither side filtered anything; at least one
          // channel or FOV sample has to differ from the unfiltered scene.
          changed = changed || x1.Channel(ch) != z1.Channel(ch);
        }
        double fa = 0, fb = 0, fz = 0;
        EXPECT_EQ(want.GetObjFovHist(o, f, fa), ph->GetObjFovHist(o, f, fb)) << o << " " << f;
        before.GetObjFovHist(o, f, fz);
        worst = std::max(worst, std::fabs(fa - fb));
        changed = changed || fa != fz;
      }
    EXPECT_LE(worst, 1e-12);
    EXPECT_TRUE(changed);
    // The regular scene is untouched until the phase is committed; then it
    // reads as the filtered scene.
    Edit(doc, [&] {
      CommitPhase(*ph);
      return 0;
    });
    // before reads the live document, not a snapshot, so after the commit it shows the filtered
    // path and has to agree with scene a.
    for (int32_t f = 0; f < kFrames; ++f) {
      HexKey x1, y1;
      want.GetObjPathKey(c.object, f, x1, HEX_SOLVE);
      before.GetObjPathKey(c.object, f, y1, HEX_SOLVE);
      for (int ch = 0; ch < 6; ++ch) EXPECT_NEAR(x1.Channel(ch), y1.Channel(ch), 1e-12) << f;
    }
  }
  // A range wholly outside the shot filters nothing, and the run succeeds.
  PhaseScene ps;
  const int32_t x = AddRow(ps.doc, 16);
  Set(ps.doc, x, [&](PhaseNode& p) {
    p.SetMainObj(1);
    p.SetParamInt(8, 1);
    p.SetParamInt(9, 50);
    p.SetParamInt(10, 90);
  });
  ASSERT_TRUE(Edit(ps.doc, [&] { return MakePhase(ps.doc, x)->Solve(); }));
  // Nothing to filter means that no path is stored in the phase for object 1; downstream queries
  // then still get the incoming one.
  EXPECT_EQ(ps.doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_PATH, 1), 0);
  // Without an object the run fails.
  Set(ps.doc, x, [&](PhaseNode& p) {
    p.SetMainObj(-1);
    // Removes results of the earlier run, so the failing run starts from an empty phase.
    p.ClearOutputs();
  });
  EXPECT_FALSE(Edit(ps.doc, [&] { return MakePhase(ps.doc, x)->Solve(); }));
}

// ---------------------------------------------------------------- alignment

// A generated camera whose three locked trackers sit where a similarity
// (turn, scale, shift) takes their solved positions. A plain solve without
// constraints and with post-alignment, and the same solve without
// post-alignment followed by an align phase, must land alike, on the locks.
TEST(AlignPhase, LandsOnThreeLockedTrackersAsThePostAlignmentDoes) {
  InstallPhaseForms();
  Transform S;
  S.RotFromAnglesXYZ(Vector(0.1, -0.2, 0.3));
  const double scale = 1.7;
  const Vector shift(2.0, -1.0, 0.5);
  const int32_t locked[3] = {0, 7, 19};
  // Builds the same scene each time it is called, since the generator seed is fixed. The solves
  // being compared therefore differ only in how they are aligned.
  auto build = [&](TrkScene& ts) {
    GenScene g = Solved::Make(91, 20);
    BakeTruth(g);
    for (int32_t t : locked) {
      MemTrk& m = g.phase.trks[t];
      // 7 locks X, Y and Z. Three points locked on all axes, not on one line, fix the turn, scale
      // and shift completely, so there is a single right answer for both routes.
      m.axlock = 7;
      // Applies turn, then scale, then shift to the solved position. Because the targets are an
      // exact similarity of the solve, an alignment can meet all three locks with no error left
      // over.
      m.seed = RotateVector(m.solvedPos, S) * scale + shift;
    }
    WriteMemScene(g.phase, ts);
    ts.doc.activeObject = 0;
  };
  TrkScene plain(20), aligned(20);
  build(plain);
  build(aligned);
  // The plain solve with post-alignment.
  const int32_t p = AddRow(plain.doc, PHASE_KIND_SOLVER);
  // Autoplace and constraints are off so that nothing but the post-alignment can move the solve
  // onto the locks. The other graph switches that off too and leaves the job to the align phase.
  Set(plain.doc, p, [](PhaseNode& ph) {
    ph.SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    ph.SetParamInt(SolverPhase::P_WANTCNS, 0);
    ph.SetParamInt(SolverPhase::P_POSTALIGN, 1);
  });
  // The same without, then the align phase.
  SceneDoc& doc = aligned.doc;
  const int32_t q = AddRow(doc, PHASE_KIND_SOLVER), al = AddRow(doc, 21);
  Set(doc, q, [](PhaseNode& ph) {
    ph.SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    ph.SetParamInt(SolverPhase::P_WANTCNS, 0);
    ph.SetParamInt(SolverPhase::P_POSTALIGN, 0);
  });
  Connect(doc, al, q);
  Set(doc, al, [](PhaseNode& ph) { ph.SetMainObj(0); });
  for (auto [d, r] : {std::pair<SceneDoc*, int32_t>{&plain.doc, p}, {&doc, al}}) {
    // Both random generators are reset before each run. Without this the second solve would draw
    // different numbers from the first, and the two could drift apart by more than the 1e-9
    // allowed below.
    SeedFuzzRandom(1);
    SeedCoordConstraintRandom(1);
    const bool ok = Edit(*d, [&] { return MakePhase(*d, r)->Solve(); });
    if (!ok)
      for (const std::string& l : d->solver_log) std::printf("  %s\n", l.c_str());
    ASSERT_TRUE(ok);
  }
  std::unique_ptr<PhaseNode> a = MakePhase(plain.doc, p), b = MakePhase(doc, al), unaligned = MakePhase(doc, q);
  // The unaligned solve is off the locks; both aligned ones are on them.
  double offBefore = 0.0, onA = 0.0, onB = 0.0;
  for (int32_t t : locked) {
    Vector x, y, z, seed;
    a->GetTrkSolved(x, t);
    b->GetTrkSolved(y, t);
    unaligned->GetTrkSolved(z, t);
    b->GetTrkSeed(seed, t);
    onA = std::max(onA, (x - seed).Length());
    onB = std::max(onB, (y - seed).Length());
    offBefore = std::max(offBefore, (z - seed).Length());
  }
  // Largest difference over the four rows and three columns of the camera transforms, so position
  // and orientation are both covered, and over the solved positions of the trackers, locked or
  // not.
  double path = 0.0, points = 0.0;
  for (int32_t f = 0; f < 20; ++f) {
    Transform x, y;
    a->GetObjTransform(0, f, x, PATH_SOLVED);
    b->GetObjTransform(0, f, y, PATH_SOLVED);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) path = std::max(path, std::fabs(x.m[r][c] - y.m[r][c]));
  }
  for (int32_t t = 0; t < a->TrkCount(); ++t) {
    Vector x, y;
    a->GetTrkSolved(x, t);
    b->GetTrkSolved(y, t);
    points = std::max(points, (x - y).Length());
  }
  std::printf("locks: %.3g before, %.3g and %.3g after; path %.3g, points %.3g apart\n", offBefore, onA, onB, path,
              points);
  // Guards against an empty test: if the solve had already sat on the locks, both alignments could
  // do nothing and still pass.
  EXPECT_GT(offBefore, 0.5);
  EXPECT_LE(onA, 1e-6);
  EXPECT_LE(onB, 1e-6);
  // The two routes are held closer to each other than to the locks, 1e-9 against 1e-6, since they
  // should do the same arithmetic from the same solve.
  EXPECT_LE(path, 1e-9);
  EXPECT_LE(points, 1e-9);
  // Downstream the camera reads as refined.
  EXPECT_EQ(b->GetObjSolveMode(0), SOLVE_REFINE);

  // The same graph with the align phase as its root, solved as the solve
  // dialog solves a scene, commits the aligned solve into the scene.
  TrkScene graph(20);
  build(graph);
  SceneDoc& g = graph.doc;
  const int32_t gq = AddRow(g, PHASE_KIND_SOLVER), gal = AddRow(g, 21);
  Set(g, gq, [](PhaseNode& ph) {
    ph.SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    ph.SetParamInt(SolverPhase::P_WANTCNS, 0);
    ph.SetParamInt(SolverPhase::P_POSTALIGN, 0);
  });
  Connect(g, gal, gq);
  Edit(g, [&] {
    MakePhase(g, gal)->SetMainObj(0);
    SetRootPhase(g, gal);
    return 0;
  });
  // Reset once more, so this third solve repeats the same draws and can be compared with the
  // first.
  SeedFuzzRandom(1);
  SeedCoordConstraintRandom(1);
  g.solveClearMode = 2;
  g.solvePhase = -1;
  SolveRunView view;
  ASSERT_EQ(RunSolveHeadless(g, 0, &view), 1);
  // Reads the plain scene, not a phase, so the comparison shows that the aligned result was really
  // written back.
  LeafPhase committed(g);
  double worst = 0.0;
  for (int32_t f = 0; f < 20; ++f) {
    Transform x, y;
    a->GetObjTransform(0, f, x, PATH_SOLVED);
    committed.GetObjTransform(0, f, y, PATH_SOLVED);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(x.m[r][c] - y.m[r][c]));
  }
  for (int32_t t = 0; t < a->TrkCount(); ++t) {
    Vector x, y;
    a->GetTrkSolved(x, t);
    committed.GetTrkSolved(y, t);
    worst = std::max(worst, (x - y).Length());
  }
  EXPECT_LE(worst, 1e-9);
  UninstallPhaseForms();
}

// What the solve of an align phase sees while it runs, and after.
struct Seen {
  // Filled by RecordSolve in place of a real solve. modes is indexed by object and steps by
  // position in its list of step numbers; fail goes the other way, set by the test before the run.
  std::vector<int32_t> modes;
  std::vector<int32_t> steps;
  int32_t constrain = -1;
  bool fail = false;
};
// Shared through a global because RecordSolve is installed as a plain function and cannot capture
// the test's locals.
Seen gSeen;
// Stands in for the solver. It records what the align phase presents to a solve, then succeeds
// without computing anything, or fails on request. Clearing the lists first keeps one run's
// records out of the next.
bool RecordSolve(const SolveOptions&, const SceneGroups& ph, SolveControl& control, SolveSummary*,
                 const SolveRunContext&) {
  gSeen.modes.clear();
  for (int32_t o = 0; o < ph.objects.ObjCount(); ++o) gSeen.modes.push_back(ph.objects.GetObjSolveMode(o));
  gSeen.steps.clear();
  for (int32_t step : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99, 100, 150}) gSeen.steps.push_back(control.WantsPostStep(step));
  gSeen.constrain = control.GetConstrain();
  if (gSeen.fail) {
    // A result written before the failure.
    HexKey k;
    // Leaves a path key on object 0 at frame 2 and a position on tracker 0, so the phase has
    // something to throw away when the run then reports failure.
    k.valid = SAMPLE_KEY;
    ph.paths.SetObjPathKey(0, 2, k, HEX_SOLVE);
    ph.trackerStore.SetTrkSolved(0, Vector(1, 2, 3), 1);
  }
  return !gSeen.fail;
}

TEST(AlignPhase, ModesStepsAndAFailedRun) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  Edit(doc, [&] {
    doc.SetInt(SOLVE_TRIPOD, A_OBJECT, ps.cam, OBJ_SOLVEMD);
    doc.SetInt(SOLVE_AUTO, A_OBJECT, ps.left, OBJ_SOLVEMD);
    return 0;
  });
  LeafPhase scene(doc);
  // The previous solve function is kept and put back at the end, since the replacement would
  // otherwise stay in force for later tests.
  const CrankSolveFn keep = SetCrankSolveFn(RecordSolve);
  struct Case {
    int32_t main;
    std::vector<int32_t> during;  // modes of objects 0..4 while it runs
  };
  // The main object turns to the refining form of its own mode: tripod becomes refine tripod and
  // automatic becomes refine. Objects that take no part are disabled, which keeps the run from
  // moving them.
  const Case cases[] = {
      {ps.cam, {SOLVE_REFINE_TRIPOD, SOLVE_DISABLED, SOLVE_DISABLED, SOLVE_DISABLED, SOLVE_DISABLED}},
      // A camera of a stereo pair takes its partner along.
      {ps.left, {SOLVE_DISABLED, SOLVE_DISABLED, SOLVE_REFINE, SOLVE_REFINE, SOLVE_DISABLED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    const int32_t x = AddRow(doc, 21);
    Set(doc, x, [&](PhaseNode& p) { p.SetMainObj(c.main); });
    gSeen.fail = false;
    ASSERT_TRUE(Edit(doc, [&] { return MakePhase(doc, x)->Solve(); }));
    EXPECT_EQ(gSeen.modes, c.during);
    // Matched by position with the list in RecordSolve: steps 1 to 8 are refused, 9, 10 and 99 are
    // wanted, and 100 and 150 are refused again.
    EXPECT_EQ(gSeen.steps, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(gSeen.constrain, 1);
    // Afterwards the others read their incoming modes.
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    // Disabling lasts only for the run. An object that was disabled reads its incoming mode again
    // afterwards, while the aligned ones keep reading as refined.
    for (int32_t o = 0; o < 5; ++o)
      EXPECT_EQ(ph->GetObjSolveMode(o), c.during[o] == SOLVE_DISABLED ? scene.GetObjSolveMode(o) : c.during[o]) << o;
  }
  // A failed run logs one line, answers false and keeps nothing.
  const int32_t x = AddRow(doc, 21);
  Set(doc, x, [&](PhaseNode& p) { p.SetMainObj(ps.cam); });
  gSeen.fail = true;
  const size_t lines = doc.solver_log.size();
  EXPECT_FALSE(Edit(doc, [&] { return MakePhase(doc, x)->Solve(); }));
  ASSERT_EQ(doc.solver_log.size(), lines + 2);  // "Working on" and the failure
  EXPECT_EQ(doc.solver_log.back(), "*** Alignment failed; the phase keeps no result.");
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  // The recorder did write a key for this object, so a count of 0 means the failed run's output
  // was discarded and not just absent.
  EXPECT_EQ(doc.GetSafeCount(A_PHASE, x, A_PHASE_OBJ_PATH, 0), 0);
  Vector v, w;
  EXPECT_EQ(ph->GetTrkSolved(v, 0), scene.GetTrkSolved(w, 0));
  EXPECT_FALSE(ph->IsSolved());
  SetCrankSolveFn(keep);
}

// ---------------------------------------------------------------- a generated camera solved through locks


// A generated camera whose incoming solve (and seed path) is off by a few
// per cent at frames 5..9, solved downstream of lock phases: where the
// chain reports X, Y and Z locked the solve keeps the seed path's values.
TEST(PathLockPhases, ADownstreamSolveHoldsTheLockedValues) {
  InstallPhaseForms();
  // A lock stage over frames 5 to 9; the range is fixed in the loop below, and only mode, mask and
  // the seed switch vary.
  struct Stage {
    int32_t mode, mask;
    bool toSeed;
  };
  struct Case {
    const char* what;
    bool sceneLocks;
    std::vector<Stage> chain;
    bool held;
  } cases[] = {
      {"added with the solve as seed", false, {{1, 0x7, true}}, true},
      {"the scene's locks", true, {}, true},
      {"the scene's locks cleared", true, {{0, 0x7, false}}, false},
      {"cleared and restored", true, {{0, 0x7, false}, {2, 0x7, false}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Solved s(81);
    MemObj& cam = s.g.phase.objs[0];
    for (auto& [f, smp] : cam.solved)
      if (f >= 5 && f <= 9) {
        // The error grows with the frame: at frame 5 it is (0.03, -0.02, 0.04), and at frame 9 it
        // is five times that, (0.15, -0.10, 0.20). No single shift of the whole path could hide
        // it.
        smp.pos = smp.pos + Vector(0.03, -0.02, 0.04) * (f - 4);
        // The seed path gets the same disturbed sample, so the locked values are known whether the
        // chain takes them from the solved path or from the seed path.
        cam.seed[f] = smp;
        if (c.sceneLocks) cam.lock[f] = 0x7;
      }
    // Comes after the changes above, because they are made in memory and reach the document only
    // through this write. cam stays valid and is read again at the end as the expected path.
    WriteMemScene(s.g.phase, s.ts);
    SceneDoc& doc = s.ts.doc;
    doc.activeObject = 0;
    // Stays -1 when the chain is empty; the solver phase is then left unconnected and takes the
    // scene's locks directly.
    int32_t prev = -1;
    for (const Stage& st : c.chain) {
      const int32_t r = AddRow(doc, 9);
      Set(doc, r, [&](PhaseNode& p) {
        p.SetMainObj(0);
        p.SetParamInt(0, st.mode);
        for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k + 1, (st.mask >> k) & 1);
        p.SetParamInt(9, 5);
        p.SetParamInt(10, 9);
        p.SetParamInt(11, st.toSeed ? 1 : 0);
      });
      if (prev >= 0) Connect(doc, r, prev);
      prev = r;
    }
    const int32_t solve = AddRow(doc, PHASE_KIND_SOLVER);
    if (prev >= 0) Connect(doc, solve, prev);
    Set(doc, solve, [](PhaseNode& p) {
      p.SetParamInt(SolverPhase::P_AUTOPLACE, 0);
      p.SetParamInt(SolverPhase::P_WANTCNS, 1);
    });
    // The chain's words: X, Y and Z at frames 5..9 exactly when held.
    std::unique_ptr<PhaseNode> in = MakePhase(doc, solve);
    for (int32_t f = 0; f < 20; ++f)
      EXPECT_EQ(in->GetObjAxisLock(0, f) & 0x7, c.held && f >= 5 && f <= 9 ? 0x7 : 0) << f;
    // With locks on frames 5 to 9 out of 20, the three bits are both set and mixed, giving 0x7007.
    // Without locks the summary is 0.
    EXPECT_EQ(in->ObjAxisLockSummary(0), c.held ? 0x7 | (0x7 << 12) : 0);
    SeedFuzzRandom(1);
    SeedCoordConstraintRandom(1);
    const bool ok = Edit(doc, [&] { return MakePhase(doc, solve)->Solve(); });
    if (!ok)
      for (const std::string& l : doc.solver_log) std::printf("  %s\n", l.c_str());
    ASSERT_TRUE(ok);
    std::unique_ptr<PhaseNode> out = MakePhase(doc, solve);
    double worst = 0.0;
    for (int32_t f = 5; f <= 9; ++f) {
      HexKey got;
      ASSERT_EQ(out->GetObjPathKey(0, f, got, HEX_SOLVE), SAMPLE_KEY) << f;
      // Compared with the disturbed seed, not with the truth: a lock has to hold the value it is
      // given, even a wrong one.
      const MemSample& want = cam.seed[f];
      worst = std::max({worst, std::fabs(got.x - want.pos.x), std::fabs(got.y - want.pos.y),
                        std::fabs(got.z - want.pos.z)});
    }
    std::printf("%s: locked frames within %.3g of the lock path\n", c.what, worst);
    // Held frames must match the lock path to 1e-9. Without locks the worst frame has to be more
    // than 1e-2 away; a solve that returns to the truth is about 0.2 off in z at frame 9, well
    // past that limit.
    if (c.held)
      EXPECT_LE(worst, 1e-9);
    else
      EXPECT_GT(worst, 1e-2);
  }
  UninstallPhaseForms();
}

}  // namespace

// The hierarchy view's presses, releases, renames and drops over the
// generated scene: clicks on every column of every row kind with and
// without Control and Shift (what the row says after, the undo label, and
// undo giving back the scene file's bytes); drops of meshes, trackers,
// moving objects, flexes, splines and extra points with their owners,
// copies and world or owner-relative positions; refusals leaving the scene
// byte-identical.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hierkit.h"
#include "foundation/uihooks.h"
#include "support/pyrun.h"
#include "support/testpaths.h"
#include "scene/delete.h"
#include "scene/objpath.h"
#include "scene/actobj.h"
#include "scenedb/typedrows.h"
#include "commands/ctlcmd.h"

using namespace hierkit;
using namespace zv;

namespace {

constexpr int32_t W = 300, H = 1000;
constexpr int32_t SHIFT = 4, CTRL = 8;

Transform Pose(double ax, double ay, double az, Vector at) {
  Transform t;
  t.RotFromAnglesXYZ(Vector(ax, ay, az));
  t.SetRow(3, at);
  return t;
}
double Diff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
  return d;
}
double Diff(const Vector& a, const Vector& b) {
  return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

std::string Nums(const Transform& t) {
  std::string out;
  char b[40];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) std::snprintf(b, sizeof b, " %.17g", t.m[r][c]), out += b;
  return out;
}
std::string Nums(const Vector& v) {
  char b[80];
  std::snprintf(b, sizeof b, " %.17g %.17g %.17g", v.x, v.y, v.z);
  return b;
}

// Runs the numpy reference over the request lines; answers NAME -> numbers.
std::map<std::string, std::vector<double>> NumpyRef(const std::string& dir, const std::vector<std::string>& lines) {
  const std::string in = dir + "/drops.txt";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
  std::string script;
  if (FILE* f = std::fopen((SourceDir() + "/tests/viewmodel/graph/hierdrop_ref.py").c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) script.append(buf, n);
    std::fclose(f);
  }
  int status = -1;
  const std::string text = RunPythonWith("/usr/bin/python3", script, "< '" + in + "'", &status);
  EXPECT_EQ(status, 0) << "numpy reference failed";
  std::map<std::string, std::vector<double>> out;
  std::istringstream rows(text);
  for (std::string line; std::getline(rows, line);) {
    std::istringstream f(line);
    std::string name;
    f >> name;
    for (double v; f >> v;) out[name].push_back(v);
  }
  return out;
}

class HierClickTest : public HierTreeTest {
 protected:
  void SetUp() override {
    HierTreeTest::SetUp();
    doc.BeginUndo();
    SetObjPose(walker, Pose(0.3, -0.2, 0.5, Vector(1, 2, 3)));
    SetObjPose(root, Pose(-0.1, 0.4, 0.2, Vector(-2, 0.5, 4)));
    SetObjPose(zed, Pose(0.2, 0.2, -0.3, Vector(0, 3, -1)));
    doc.AcceptUndo("poses");
  }
  void SetObjPose(int32_t o, const Transform& t) {
    KeyedTransform k;
    k.xf = t;
    k.valid = 1;
    SetObjTransform(doc, o, doc.currentFrame, k, 2);
  }
  Transform ObjPose(int32_t o) {
    KeyedTransform k;
    GetObjTransform(doc, o, doc.currentFrame, k, 2);
    return k.xf;
  }
  // The client point of a row's column: 'e' expander, 'n' name, 'v', 'c', 'x', 'l'.
  bool At(const Thing& t, char col, int32_t& x, int32_t& y) {
    v.Rebuild();
    HierRow* r = v.rows->Find(&t);
    if (!r) return false;
    y = r->index * 16 + 8;
    const int32_t e = r->depth * 16, R = W;
    switch (col) {
      case 'e': x = e + 8; break;
      case 'n': x = e + 16 + 4; break;
      case 'v': x = R - 64 + 8; break;
      case 'c': x = R - 48 + 8; break;
      case 'x': x = R - 32 + 8; break;
      default: x = R - 16 + 8; break;
    }
    return true;
  }
  HierPress PressOn(const Thing& t, char col, int32_t keys) {
    int32_t x = 0, y = 0;
    EXPECT_TRUE(At(t, col, x, y));
    return v.Press(x, y, keys, W, H);
  }
  HierRow* Row(const Thing& t) {
    v.Rebuild();
    return v.rows->Find(&t);
  }
  void Select(std::initializer_list<int32_t> meshes, std::initializer_list<int32_t> trackers) {
    doc.BeginUndo();
    ClearMeshSelection(doc);
    Trk(doc).ClearTrkSelection();
    for (int32_t m : meshes) SelectMesh(doc, m, true);
    for (int32_t t : trackers) Trk(doc).SetTrkSelected(t, true);
    doc.AcceptUndo("pick");
  }
  void Current(const Thing& t) {
    doc.BeginUndo();
    SetCurrentThing(doc, &t);
    doc.AcceptUndo("pick");
  }
  Vector TrkVec(int32_t t, int32_t attr) {
    Vector p;
    doc.GetValue(DT_VEC, &p, sizeof p, A_TRACKER, t, attr);
    return p;
  }
  std::string Top() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  std::string Name(int32_t table, int32_t row, int32_t attr) {
    Str s;
    doc.GetString(s, table, row, attr);
    return s.Text();
  }
  // A drag from the current selection onto the target row (null: the root).
  bool DropOn(const Thing* target, int32_t keys) {
    doc.BeginUndo();
    v.Rebuild();
    HierRow* r = target ? v.rows->Find(target) : v.rows;
    EXPECT_NE(r, nullptr);
    const bool ok = r && r->Drop(true, keys) && r->Drop(false, keys);
    doc.AcceptUndo("Change ownership");
    return ok;
  }

  HierView v{doc};
};

TEST_F(HierClickTest, HitTestCodes) {
  v.Rebuild();
  struct Case {
    int32_t x, y, code;
  } cases[] = {
      {8, 8, HR_EXPAND},      // CamA's expander
      {40, 8, 16},            // its name
      {W - 56, 8, HR_VISIBLE}, {W - 40, 8, HR_COLOR}, {W - 24, 8, HR_EXPORT},
      {W - 8, 8, 0},          // a camera has no lock column
      {W - 8, 8 * 16 + 8, HR_LOCK},  // Root (GeoH) has one
      {4, 5 * 16 + 8, 0},     // the indentation left of the "Trackers" row
      {40, 5 * 16 + 8, 0},    // a group row has no name area... but its text is there
  };
  for (const Case& c : cases) {
    int32_t code = -1;
    HierRow* r = v.HitTest(c.x, c.y, W, H, &code);
    ASSERT_NE(r, nullptr);
    if (c.y == 5 * 16 + 8 && c.x == 40) {
      EXPECT_EQ(code, 16) << "the name area is hit on group rows too";
      continue;
    }
    EXPECT_EQ(code, c.code) << c.x << "," << c.y;
  }
  int32_t code = 0;
  EXPECT_EQ(v.HitTest(40, v.rowCount * 16 + 2, W, H, &code), nullptr);
  EXPECT_EQ(v.HitTest(40, -3, W, H, &code), nullptr);
}

TEST_F(HierClickTest, ClicksOnEveryColumn) {
  MeshThing boxT(doc, box), archT(doc, arch), floorT(doc, floorMesh);
  TrackerThing one(doc, t1), two(doc, t2), three(doc, t3);
  ObjThing rootT(doc, root), armT(doc, arm), camT(doc, camA), walkT(doc, walker);
  ExtraThing extraT(doc, 0);
  std::unique_ptr<Thing> lightT(LightThing::Make(doc, 0, -1)), flexT(FlexThing::Make(doc, flexA, -1));
  SplineThing splT(doc, doc.GetInt(A_SHOT, shotA, SHOT_SPLINES, 0));
  HierTrackersThing grpT(doc, camA);
  struct Case {
    const char* what;
    std::function<void()> before;
    const Thing* row;
    char col;
    int32_t keys;
    const char* label;
    std::function<bool()> after;
  };
  auto shown = [&](int32_t table, int32_t r, int32_t attr) { return doc.GetInt(table, r, attr) != 0; };
  const std::vector<Case> cases = {
      {"eye of a mesh", [] {}, &archT, 'v', 0, "Set visibility", [&] { return !shown(A_MESH, arch, MESH_SHOW); }},
      {"eye of a selected mesh with two selected", [&] { Select({box, arch}, {}); }, &boxT, 'v', 0, "Set visibility",
       [&] { return !shown(A_MESH, box, MESH_SHOW) && !shown(A_MESH, arch, MESH_SHOW) && shown(A_MESH, ball, MESH_SHOW); }},
      {"eye of an unselected mesh with others selected", [&] { Select({box}, {}); }, &archT, 'v', 0, "Set visibility",
       [&] { return shown(A_MESH, box, MESH_SHOW) && !shown(A_MESH, arch, MESH_SHOW); }},
      {"eye of a GeoH object with Control", [] {}, &rootT, 'v', CTRL, "Set visibility",
       [&] { return !shown(A_OBJECT, root, OBJ_SHOW) && !shown(A_OBJECT, arm, OBJ_SHOW) && !shown(A_OBJECT, hand, OBJ_SHOW); }},
      {"eye of a GeoH object alone", [] {}, &rootT, 'v', 0, "Set visibility",
       [&] { return !shown(A_OBJECT, root, OBJ_SHOW) && shown(A_OBJECT, arm, OBJ_SHOW); }},
      {"eye of a tracker", [] {}, &one, 'v', 0, "Set visibility", [&] { return !shown(A_TRACKER, t1, TRACKER_SHOWN); }},
      {"eye of the Trackers row", [] {}, &grpT, 'v', 0, "Set visibility",
       [&] { return !shown(A_TRACKER, t1, TRACKER_SHOWN) && !shown(A_TRACKER, t2, TRACKER_SHOWN); }},
      {"eye of a light", [] {}, lightT.get(), 'v', 0, "Set visibility", [&] { return lightT->IsHidden(); }},
      {"eye of a spline", [] {}, &splT, 'v', 0, "Set visibility", [&] { return splT.IsHidden(); }},
      {"eye of a flex", [] {}, flexT.get(), 'v', 0, "Set visibility", [&] { return flexT->IsHidden(); }},
      {"eye of an extra point", [] {}, &extraT, 'v', 0, "Set visibility", [&] { return extraT.IsHidden(); }},
      {"export of a tracker", [] {}, &two, 'x', 0, "Set exportable", [&] { return !two.IsExportable(); }},
      {"export of a camera", [] {}, &camT, 'x', 0, "Set exportable", [&] { return !camT.IsExportable(); }},
      {"export of selected trackers", [&] { Select({}, {t1, t2}); }, &one, 'x', 0, "Set exportable",
       [&] { return !one.IsExportable() && !two.IsExportable(); }},
      {"lock of a tracker", [] {}, &one, 'l', 0, "Set locked", [&] { return Row(one)->IsLocked(); }},
      {"lock of a mesh", [] {}, &archT, 'l', 0, "Set locked", [&] { return shown(A_MESH, arch, MESH_LOCK); }},
      {"lock of a GeoH object with Control", [] {}, &rootT, 'l', CTRL, "Set locked",
       [&] { return shown(A_OBJECT, root, OBJ_GEOHLOCK) && shown(A_OBJECT, hand, OBJ_GEOHLOCK); }},
      {"lock of a GeoH object alone", [] {}, &armT, 'l', 0, "Set locked",
       [&] { return shown(A_OBJECT, arm, OBJ_GEOHLOCK) && !shown(A_OBJECT, hand, OBJ_GEOHLOCK); }},
      {"lock of the Trackers row", [] {}, &grpT, 'l', 0, "Set locked", [&] { return Row(grpT)->IsLocked(); }},
      {"lock of an extra point", [] {}, &extraT, 'l', 0, "Set locked", [&] { return Row(extraT)->IsLocked(); }},
      {"colour of a mesh with Shift", [&] {
         doc.BeginUndo();
         doc.SetInt(0xFF, A_MESH, box, MESH_COLOR);
         doc.SetInt(0xFF, A_MESH, arch, MESH_COLOR);
         doc.AcceptUndo("c");
       }, &boxT, 'c', SHIFT, "Select by color", [&] { return IsMeshSelected(doc, box) && IsMeshSelected(doc, arch); }},
      {"colour of another object's tracker with Shift", [] {}, &three, 'c', SHIFT, "Switch and select by color",
       [&] { return SceneRow(doc).Int(SCENE_ACTOBJ, -1) == walker && doc.GetInt(A_TRACKER, t3, TRACKER_ISSEL) == 1; }},
      {"name of a tracker with Control", [&] { Select({}, {}); }, &one, 'n', CTRL, "Toggle selection",
       [&] { return doc.GetInt(A_TRACKER, t1, TRACKER_ISSEL) == 1; }},
      {"name of a mesh with Control", [&] { Select({}, {}); }, &archT, 'n', CTRL, "Toggle selection", [&] { return IsMeshSelected(doc, arch); }},
      {"name of a tracker with Shift below a selected one", [&] { Select({}, {t1}); }, &two, 'n', SHIFT, "Multi-select",
       [&] { return doc.GetInt(A_TRACKER, t2, TRACKER_ISSEL) == 1; }},
      {"name of a tracker of another object", [] {}, &three, 'n', 0, "Switch and Select",
       [&] { return SceneRow(doc).Int(SCENE_ACTOBJ, -1) == walker && doc.GetInt(A_TRACKER, t3, TRACKER_ISSEL) == 1; }},
      {"name of another camera's Trackers row", [] {}, nullptr, 'n', 0, "", nullptr},
  };
  for (const Case& c : cases) {
    if (!c.row) continue;
    c.before();
    const std::string bytes = Bytes();
    EXPECT_EQ(PressOn(*c.row, c.col, c.keys), HP_DONE) << c.what;
    EXPECT_EQ(v.lastLabel, c.label) << c.what;
    EXPECT_EQ(Top(), c.label) << c.what;
    EXPECT_TRUE(c.after()) << c.what;
    doc.UndoStep(true);
    Trk(doc).MarkSelectionStale();
    doc.activeObject = SceneRow(doc).Int(SCENE_ACTOBJ, 0);
    EXPECT_EQ(Bytes(), bytes) << c.what << ": undo did not give the scene back";
  }
}

TEST_F(HierClickTest, ExpanderColourDialogPressReleaseAndEmptySpace) {
  ObjThing camT(doc, camA), camBT(doc, camB);
  MeshThing boxT(doc, box);
  const std::string bytes = Bytes();
  // The expander: no undo step, the row closes and opens.
  EXPECT_EQ(PressOn(camT, 'e', 0), HP_EXPANDED);
  EXPECT_FALSE(Row(camT)->IsExpanded());
  EXPECT_EQ(PressOn(camT, 'e', 0), HP_EXPANDED);
  EXPECT_TRUE(Row(camT)->IsExpanded());
  EXPECT_EQ(Top(), "poses");
  EXPECT_EQ(Bytes(), bytes);
  // The colour dialog: the press asks, the answer is one step.
  EXPECT_EQ(PressOn(boxT, 'c', 0), HP_PICK_COLOR);
  EXPECT_EQ(doc.holding, 0) << "no group stays open while the dialog is up";
  EXPECT_TRUE(v.ApplyColor(0x00FF00));
  EXPECT_EQ(Top(), "Set color");
  EXPECT_EQ(doc.GetInt(A_MESH, box, MESH_COLOR), 0x00FF00);
  doc.UndoStep(true);
  EXPECT_EQ(Bytes(), bytes);
  // A plain press on a name holds its group; the release commits the selection.
  EXPECT_EQ(PressOn(boxT, 'n', 0), HP_DRAG);
  EXPECT_EQ(v.dragState, 1);
  EXPECT_NE(doc.holding, 0);
  int32_t x = 0, y = 0;
  At(boxT, 'n', x, y);
  v.Click(x, y, W, H);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(Top(), "Change selection");
  EXPECT_TRUE(IsMeshSelected(doc, box));
  // Pressing CamA's name, releasing on CamB's row: CamB becomes active.
  EXPECT_EQ(PressOn(camT, 'n', 0), HP_DRAG);
  At(camBT, 'n', x, y);
  v.Click(x, y, W, H);
  EXPECT_EQ(SceneRow(doc).Int(SCENE_ACTOBJ, -1), camB);
  EXPECT_EQ(Top(), "Change selection");
  // Empty space below the rows.
  Select({}, {t1});
  doc.BeginUndo();
  SetActiveObject(doc, camA);
  doc.AcceptUndo("back");
  Select({}, {t1});
  EXPECT_EQ(v.Press(40, v.rowCount * 16 + 20, 0, W, H), HP_DONE);
  EXPECT_EQ(v.lastLabel, "Clear selection");
  EXPECT_EQ(doc.GetInt(A_TRACKER, t1, TRACKER_ISSEL), 0);
}

// Switching to a camera whose shot has another range fits the time bar
// through the play forms the view was made with, not through ones installed
// since.
TEST_F(HierClickTest, ATimeBarFitGoesToTheFormsTheViewWasMadeWith) {
  struct Fits : ControlPlayHooks {
    int32_t fits = 0;
    void FitTimeBar(SceneDoc&) override { ++fits; }
  } made, later;
  doc.BeginUndo();
  doc.SetInt(ShotRow(doc, shotA).End() + 7, A_SHOT, shotB, SHOT_END);
  doc.AcceptUndo("range");
  ControlPlayHooks* prev = SetControlPlayHooks(&made);
  HierView w(doc);
  SetControlPlayHooks(&later);
  ObjThing camT(doc, camA), camBT(doc, camB);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(At(camT, 'n', x, y));
  EXPECT_EQ(w.Press(x, y, 0, W, H), HP_DRAG);
  ASSERT_TRUE(At(camBT, 'n', x, y));
  w.Click(x, y, W, H);
  SetControlPlayHooks(prev);
  EXPECT_EQ(SceneRow(doc).Int(SCENE_ACTOBJ, -1), camB);
  EXPECT_EQ(made.fits, 1);
  EXPECT_EQ(later.fits, 0);
}

TEST_F(HierClickTest, RenameFindsTheItemAgainAndSkipsAGoneOne) {
  MeshThing archT(doc, arch);
  int32_t x = 0, y = 0;
  At(archT, 'n', x, y);
  std::unique_ptr<Thing> item(v.NameTarget(x, y, W, H));
  ASSERT_TRUE(item);
  EXPECT_TRUE(v.Rename(*item, "Arch2"));
  EXPECT_EQ(Top(), "Change name");
  EXPECT_EQ(Name(A_MESH, arch, MESH_NAME), "Arch2");
  // The Trackers row has no name of its own.
  HierTrackersThing grp(doc, camA);
  At(grp, 'n', x, y);
  EXPECT_EQ(v.NameTarget(x, y, W, H), nullptr);
  // An extra point deleted while the dialog was up is skipped.
  ExtraThing gone(doc, 1);
  doc.BeginUndo();
  DeleteExtraPoint(doc, 1);
  doc.AcceptUndo("gone");
  const std::string bytes = Bytes();
  EXPECT_FALSE(v.Rename(gone, "X"));
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(HierClickTest, MeshDrops) {
  MeshThing boxT(doc, box);
  ObjThing rootT(doc, root), zedT(doc, zed);
  struct Case {
    const char* what;
    const Thing* target;
    int32_t keys;
    int32_t parent;  // the new parent of the moved mesh (-1 none)
  };
  ObjThing armT(doc, arm);
  const Case cases[] = {{"onto a GeoH object, world kept", &armT, 0, arm},
                        {"onto another shot's object, relative", &zedT, SHIFT, zed},
                        {"onto the root: parentless", nullptr, 0, -1},
                        {"copied onto an object", &zedT, CTRL, zed}};
  for (const Case& c : cases) {
    Select({box}, {});
    const std::string bytes = Bytes();
    const int32_t meshes = doc.GetCount(A_MESH);
    const Transform world = GetMeshWTrans(doc, box, doc.currentFrame), local = GetMeshTrans(doc, box);
    ASSERT_TRUE(DropOn(c.target, c.keys)) << c.what;
    const int32_t moved = (c.keys & CTRL) ? meshes : box;
    if (c.keys & CTRL) {
      ASSERT_EQ(doc.GetCount(A_MESH), meshes + 1) << c.what;
      EXPECT_EQ(GetMeshParent(doc, box), walker) << c.what << ": the original stays";
      EXPECT_NE(Name(A_MESH, moved, MESH_NAME), "Box") << c.what;
      EXPECT_TRUE(IsMeshSelected(doc, moved) && IsMeshSelected(doc, box)) << c.what;
    }
    EXPECT_EQ(GetMeshParent(doc, moved), c.parent) << c.what;
    if (c.keys & SHIFT)
      EXPECT_LT(Diff(GetMeshTrans(doc, moved), local), 1e-12) << c.what;
    else
      EXPECT_LT(Diff(GetMeshWTrans(doc, moved, doc.currentFrame), world), 1e-12) << c.what;
    doc.UndoStep(true);
    EXPECT_EQ(Bytes(), bytes) << c.what;
  }
  // Onto a GeoH object holding one other mesh (Root holds ball): the
  // replacement question, titled "Zentrovue" with Yes, No and Cancel. Cancel
  // changes nothing; No parents the mesh as any drop; Yes replaces ball by box
  // in the hierarchy (box takes ball's place under Root, ball is detached).
  struct Answering : UiHooks {
    int32_t answer = UIA_CANCEL;
    std::vector<std::string> titles, texts;
    std::vector<int32_t> types;
    int32_t MessageBox(const char* title, const char* text, int32_t type) override {
      titles.emplace_back(title), texts.emplace_back(text), types.push_back(type);
      return answer;
    }
  };
  const int64_t boxRuid = doc.GetLongId(A_MESH, box, MESH_RUID);
  for (const int32_t answer : {UIA_CANCEL, UIA_NO, UIA_YES}) {
    Answering ui;
    ui.answer = answer;
    UiHooks* prev = SetUiHooks(&ui);
    Select({box}, {});
    const std::string before = Bytes();
    const bool dropped = DropOn(&rootT, 0);
    SetUiHooks(prev);
    ASSERT_EQ(ui.texts.size(), 1u) << answer;
    EXPECT_EQ(ui.titles[0], "Zentrovue");
    EXPECT_EQ(ui.types[0] & 0x0F, UIB_YESNOCANCEL);
    EXPECT_EQ(ui.texts[0],
              "Replace existing mesh ball on Root with dragged mesh Box? This will avoid clobbering vertex weights on "
              "Root and all its children.");
    if (answer == UIA_CANCEL) {
      EXPECT_FALSE(dropped);
      EXPECT_EQ(Bytes(), before) << "Cancel keeps the old mesh";
      continue;
    }
    ASSERT_TRUE(dropped) << answer;
    EXPECT_EQ(GetMeshParent(doc, box), root) << answer;
    if (answer == UIA_NO) {
      EXPECT_EQ(GetMeshParent(doc, ball), root) << "No leaves the attached mesh";
    } else {
      EXPECT_EQ(doc.GetLongId(A_OBJECT, root, OBJ_MESHES, 0), boxRuid) << "Yes attaches the dragged mesh";
      EXPECT_EQ(ObjectRow(doc, root).ListCount(OBJ_MESHES), 1);
      EXPECT_NE(GetMeshParent(doc, ball), root) << "Yes detaches the old mesh";
    }
    doc.UndoStep(true);
    EXPECT_EQ(Bytes(), before) << answer;
  }
  Select({box}, {});
  EXPECT_TRUE(DropOn(&rootT, SHIFT)) << "Shift skips the question";
  EXPECT_EQ(GetMeshParent(doc, box), root);
  doc.UndoStep(true);
  // A locked mesh stays while another selected one moves.
  doc.BeginUndo();
  doc.SetInt(1, A_MESH, arch, MESH_LOCK);
  doc.AcceptUndo("lock");
  Select({box, arch}, {});
  {
    objtest::Complaints complaints;
    ASSERT_TRUE(DropOn(&zedT, 0));
    EXPECT_EQ(complaints.count, 1) << "the locked mesh is reported";
  }
  EXPECT_EQ(GetMeshParent(doc, box), zed);
  EXPECT_EQ(GetMeshParent(doc, arch), -1);
  // Lights take no meshes.
  std::unique_ptr<Thing> light(LightThing::Make(doc, 0, -1));
  Select({box}, {});
  v.Rebuild();
  EXPECT_FALSE(v.rows->Find(light.get())->Drop(true, 0));
}

TEST_F(HierClickTest, TrackerDropsKeepWorldOrRelativePositions) {
  HierTrackersThing walkerTrackers(doc, walker);
  ObjThing zedT(doc, zed);
  doc.BeginUndo();
  doc.SetVector(Vector(1, 2, 3), A_TRACKER, t1, TRACKER_SOLVE);
  doc.SetInt(1, A_TRACKER, t1, TRACKER_ISSOLVED);
  doc.SetInt(7, A_TRACKER, t2, TRACKER_AXLOCK);
  doc.SetVector(Vector(-1, 0.5, 2), A_TRACKER, t2, TRACKER_SEED);
  doc.AcceptUndo("solved");
  struct Case {
    const char* what;
    const Thing* target;
    int32_t owner;
    int32_t keys;
  };
  const Case cases[] = {{"onto a Trackers row", &walkerTrackers, walker, 0},
                        {"onto another shot's object, relative", &zedT, zed, SHIFT},
                        {"copied", &walkerTrackers, walker, CTRL}};
  for (const Case& c : cases) {
    doc.BeginUndo();
    SetActiveObject(doc, camA);
    doc.AcceptUndo("back");
    Select({}, {t1, t2});
    const std::string bytes = Bytes();
    const int32_t count = doc.GetCount(A_TRACKER);
    ASSERT_TRUE(DropOn(c.target, c.keys)) << c.what;
    EXPECT_EQ(SceneRow(doc).Int(SCENE_ACTOBJ, -1), c.owner) << c.what;
    auto named = [&](const char* n) {
      for (int32_t t = count; t < doc.GetCount(A_TRACKER); ++t)
        if (Name(A_TRACKER, t, TRACKER_NAME) == n) return t;
      return -1;
    };
    const int32_t a = (c.keys & CTRL) ? named("Tracker1_1") : t1, b = (c.keys & CTRL) ? named("Tracker2_1") : t2;
    if (c.keys & CTRL) {
      ASSERT_EQ(doc.GetCount(A_TRACKER), count + 2) << c.what;
      ASSERT_GE(a, 0) << "a copy named Tracker1_1";
      ASSERT_GE(b, 0) << "a copy named Tracker2_1";
      EXPECT_EQ(doc.GetInt(A_TRACKER, t1, TRACKER_OBJ), camA) << c.what;
    }
    for (int32_t t : {a, b}) {
      EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_OBJ), c.owner) << c.what;
      EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_ISSEL), 1) << c.what << ": moved trackers stay selected";
    }
    // CamA is a camera: its coordinates are world ones. The new owner's pose maps them back.
    const Transform P = ObjPose(c.owner);
    const Vector solve = TrkVec(a, TRACKER_SOLVE), seed = TrkVec(b, TRACKER_SEED);
    if (c.keys & SHIFT) {
      EXPECT_LT(Diff(solve, Vector(1, 2, 3)), 1e-12) << c.what;
      EXPECT_LT(Diff(seed, Vector(-1, 0.5, 2)), 1e-12) << c.what;
    } else {
      EXPECT_LT(Diff(solve * P, Vector(1, 2, 3)), 1e-12) << c.what;
      EXPECT_LT(Diff(seed * P, Vector(-1, 0.5, 2)), 1e-12) << c.what;
    }
    doc.UndoStep(true);
    Trk(doc).MarkSelectionStale();
    EXPECT_EQ(Bytes(), bytes) << c.what;
  }
}

TEST_F(HierClickTest, ObjectFlexSplineAndExtraDrops) {
  ObjThing walkT(doc, walker), camAT(doc, camA), camBT(doc, camB), rootT(doc, root), armT(doc, arm), handT(doc, hand);
  // A moving object onto another camera: it moves to that shot.
  Current(walkT);
  std::string bytes = Bytes();
  EXPECT_FALSE(DropOn(&camAT, 0)) << "its own camera";
  EXPECT_EQ(Bytes(), bytes);
  ASSERT_TRUE(DropOn(&camBT, 0));
  EXPECT_EQ(GetObjShot(doc, walker), shotB);
  EXPECT_EQ(GetObjParent(doc, walker), camB);
  doc.UndoStep(true);
  EXPECT_EQ(Bytes(), bytes);
  // A GeoH object onto its own descendant is refused; with Control a copy goes there.
  Current(armT);
  bytes = Bytes();
  EXPECT_FALSE(DropOn(&handT, 0));
  EXPECT_EQ(Bytes(), bytes);
  const int32_t objects = doc.GetCount(A_OBJECT);
  ASSERT_TRUE(DropOn(&handT, CTRL));
  EXPECT_GT(doc.GetCount(A_OBJECT), objects);
  EXPECT_EQ(GetGeoHParent(doc, objects), hand);
  doc.UndoStep(true);
  EXPECT_EQ(Bytes(), bytes);
  // A locked GeoH object refuses.
  doc.BeginUndo();
  doc.SetInt(1, A_OBJECT, arm, OBJ_GEOHLOCK);
  doc.AcceptUndo("lock");
  Current(armT);
  bytes = Bytes();
  {
    objtest::Complaints complaints;
    EXPECT_FALSE(DropOn(nullptr, 0));
    EXPECT_GE(complaints.count, 1) << "the lock is reported";
  }
  EXPECT_EQ(Bytes(), bytes);
  // A flex onto a moving object keeps its points' world positions.
  std::unique_ptr<Thing> flexT(FlexThing::Make(doc, flexA, -1));
  doc.BeginUndo();
  const Vector p0(0.5, -1, 2), p1(3, 1, -2);
  doc.SetVector(p0, A_FLEX, flexA, FLEX_SEED, 0);
  doc.SetVector(p1, A_FLEX, flexA, FLEX_SEED, 1);
  doc.SetInt(1, A_FLEX, flexA, FLEX_LOCK);
  doc.AcceptUndo("points");
  Current(*flexT);
  bytes = Bytes();
  const Transform A = ObjPose(camA);  // the flex's points are relative to its object
  const Vector w0 = p0 * A, w1 = p1 * A;
  ASSERT_TRUE(DropOn(&walkT, 0));
  EXPECT_EQ(doc.GetInt(A_FLEX, flexA, FLEX_OBJ), walker);
  EXPECT_EQ(doc.GetInt(A_FLEX, flexA, FLEX_LOCK), 1) << "the lock is put back";
  const Transform P = ObjPose(walker);
  Vector q0, q1;
  doc.GetValue(DT_VEC, &q0, sizeof q0, A_FLEX, flexA, FLEX_SEED, 0);
  doc.GetValue(DT_VEC, &q1, sizeof q1, A_FLEX, flexA, FLEX_SEED, 1);
  EXPECT_LT(Diff(q0 * P, w0), 1e-12);
  EXPECT_LT(Diff(q1 * P, w1), 1e-12);
  doc.UndoStep(true);
  EXPECT_EQ(Bytes(), bytes);
  // A spline onto another spline of its shot ends right after it, from above or below.
  auto order = [&] {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < doc.GetCount(A_SHOT, shotA, SHOT_SPLINES); ++i)
      out.push_back(doc.GetInt(A_SHOT, shotA, SHOT_SPLINES, i));
    return out;
  };
  const std::vector<int32_t> list = order();
  ASSERT_EQ(list.size(), 3u);
  for (auto [from, to] : {std::pair<int, int>{0, 2}, {2, 0}}) {
    doc.BeginUndo();
    ClearCurrentThing(doc);
    RotoAxs(doc).SetSelectedSpline(list[static_cast<size_t>(from)]);
    doc.AcceptUndo("sel");
    bytes = Bytes();
    SplineThing r(doc, list[static_cast<size_t>(to)]);
    ASSERT_TRUE(DropOn(&r, 0));
    const std::vector<int32_t> now = order();
    const auto at = std::find(now.begin(), now.end(), list[static_cast<size_t>(to)]) - now.begin();
    ASSERT_LT(at + 1, static_cast<long>(now.size())) << from << "->" << to;
    EXPECT_EQ(now[static_cast<size_t>(at + 1)], list[static_cast<size_t>(from)]) << from << "->" << to;
    doc.UndoStep(true);
    EXPECT_EQ(Bytes(), bytes);
  }
  // A spline onto the other camera moves to its shot's end.
  ASSERT_TRUE(DropOn(&camBT, 0));
  EXPECT_EQ(doc.GetInt(A_SPLINE, list[2], SPLINE_SHOT), shotB);
  const int32_t nb = doc.GetCount(A_SHOT, shotB, SHOT_SPLINES);
  EXPECT_EQ(doc.GetInt(A_SHOT, shotB, SHOT_SPLINES, nb - 1), list[2]);
  // An extra point copied with Control onto the root.
  ExtraThing extraT(doc, 0);
  Current(extraT);
  const int32_t extras = doc.GetCount(A_EXTRA);
  ASSERT_TRUE(DropOn(nullptr, CTRL));
  EXPECT_EQ(doc.GetCount(A_EXTRA), extras + 1);
  EXPECT_FALSE(DropOn(nullptr, 0)) << "without Control an extra point has no owner to change";
}

// The positions kept in the world, against numpy from the owners' poses
// before and after: a solved tracker moved from a moving object to another
// shot's object, a mesh from one object to another, a flex's points.
TEST_F(HierClickTest, WorldPositionsMatchTheNumpyReference) {
  doc.BeginUndo();
  doc.SetVector(Vector(0.25, -1.5, 7), A_TRACKER, t3, TRACKER_SOLVE);
  doc.SetInt(1, A_TRACKER, t3, TRACKER_ISSOLVED);
  doc.SetVector(Vector(1.5, 2, -0.5), A_FLEX, flexA, FLEX_SEED, 0);
  doc.SetInt(walker, A_FLEX, flexA, FLEX_OBJ);
  SetActiveObject(doc, walker);
  doc.AcceptUndo("setup");
  const Transform A = ObjPose(walker), B = ObjPose(zed), Bmesh = ObjPose(root);
  const Vector solve = TrkVec(t3, TRACKER_SOLVE);
  Vector flexPoint;
  doc.GetValue(DT_VEC, &flexPoint, sizeof flexPoint, A_FLEX, flexA, FLEX_SEED, 0);
  const Transform meshLocal = GetMeshTrans(doc, box);
  ObjThing zedT(doc, zed), armT(doc, arm);
  // The tracker.
  Select({}, {t3});
  ASSERT_TRUE(DropOn(&zedT, 0));
  const Vector solveAfter = TrkVec(t3, TRACKER_SOLVE);
  // The flex, onto zed as well.
  std::unique_ptr<Thing> flexT(FlexThing::Make(doc, flexA, -1));
  Current(*flexT);
  ASSERT_TRUE(DropOn(&zedT, 0));
  Vector flexAfter;
  doc.GetValue(DT_VEC, &flexAfter, sizeof flexAfter, A_FLEX, flexA, FLEX_SEED, 0);
  // The mesh, from walker onto arm.
  const Transform Barm = ObjPose(arm);
  Select({box}, {});
  ASSERT_TRUE(DropOn(&armT, 0));
  const Transform meshAfter = GetMeshTrans(doc, box);
  (void)Bmesh;
  const auto ref = NumpyRef(File(""), {"point tracker" + Nums(solve) + Nums(A) + Nums(B),
                                       "point flex" + Nums(flexPoint) + Nums(A) + Nums(B),
                                       "pose mesh" + Nums(meshLocal) + Nums(A) + Nums(Barm)});
  ASSERT_EQ(ref.size(), 3u);
  const auto& rt = ref.at("tracker");
  const auto& rf = ref.at("flex");
  const auto& rm = ref.at("mesh");
  EXPECT_LT(Diff(solveAfter, Vector(rt[0], rt[1], rt[2])), 1e-9);
  EXPECT_LT(Diff(flexAfter, Vector(rf[0], rf[1], rf[2])), 1e-9);
  Transform want;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) want.m[r][c] = rm[static_cast<size_t>(r * 3 + c)];
  EXPECT_LT(Diff(meshAfter, want), 1e-9);
}

TEST_F(HierClickTest, DragStepsHighlightTargetsAndScroll) {
  MeshThing boxT(doc, box);
  ObjThing zedT(doc, zed);
  std::unique_ptr<Thing> light(LightThing::Make(doc, 0, -1));
  ASSERT_EQ(PressOn(boxT, 'n', 0), HP_DRAG);
  int32_t x = 0, y = 0;
  // Over another object: highlighted, and the drop is seen.
  At(zedT, 'n', x, y);
  v.DragTo(x, y, 0, W, H);
  EXPECT_EQ(v.dropRow, Row(zedT)->index);
  EXPECT_EQ(v.dropSeen, 1);
  // Over the dragged (selected) row itself and over a light: no highlight;
  // what was seen stays seen.
  At(boxT, 'n', x, y);
  v.DragTo(x, y, 0, W, H);
  EXPECT_EQ(v.dropRow, -1);
  At(*light, 'n', x, y);
  v.DragTo(x, y, 0, W, H);
  EXPECT_EQ(v.dropRow, -1);
  EXPECT_EQ(v.dropSeen, 1);
  // Off the left edge: the root takes it, without a highlight.
  v.DragTo(-5, 40, 0, W, H);
  EXPECT_EQ(v.dropRow, -1);
  // Above the top the list scrolls up one row a step until the first row is at the top.
  v.panY = -40;
  v.DragTo(40, -3, 0, W, H);
  EXPECT_EQ(v.panY, -24);
  v.DragTo(40, -3, 0, W, H);
  v.DragTo(40, -3, 0, W, H);
  EXPECT_EQ(v.panY, 0);
  // Below the bottom it scrolls down, at most until the last row is at the top.
  for (int i = 0; i < 100; ++i) v.DragTo(40, H + 1, 0, W, H);
  EXPECT_EQ(v.panY, (1 - v.rowCount) * 16);
  // The release off the left edge makes the mesh parentless, as one step.
  v.panY = 0;
  EXPECT_TRUE(v.DropAt(-5, 40, 0, W, H));
  EXPECT_EQ(Top(), "Change ownership");
  EXPECT_EQ(GetMeshParent(doc, box), -1);
  EXPECT_EQ(doc.holding, 0);
}

TEST_F(HierClickTest, RefusedDropsOntoGoneRowsChangeNothing) {
  ObjThing zedT(doc, zed);
  MeshThing boxT(doc, box);
  Select({box}, {});
  doc.BeginUndo();
  v.Rebuild();
  HierRow* r = v.rows->Find(&zedT);
  ASSERT_NE(r, nullptr);
  int32_t o = zed;
  DeleteObject(doc, o);  // the row stays in the list built before
  doc.AcceptUndo("gone");
  const std::string bytes = Bytes();
  doc.BeginUndo();
  const bool ok = r->Drop(false, 0);
  doc.AcceptUndo("Change ownership");
  EXPECT_FALSE(ok || GetMeshParent(doc, box) == zed);
  EXPECT_EQ(Bytes(), bytes);
}

}  // namespace

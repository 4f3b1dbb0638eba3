// The perspective view's "Align Via Links dialog" command: its option checks,
// the choice of meshes, the undo step and the messages, with the dialog
// answered by a script; and the dialog's clicks on the flags word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "mesh/linkkit.h"
#include "scenedb/schema.h"
#include "mesh/meshalign.h"
#include "viewmodel/persp/alignlinks.h"
#include "viewmodel/base/toolsettings.h"

namespace {

using namespace meshtest;

struct Box {
  std::string title, text;
  int32_t type = 0;
};

class RecordingUi : public UiHooks {
 public:
  RecordingUi() : prev(SetUiHooks(this)) {}
  ~RecordingUi() override { SetUiHooks(prev); }
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    boxes.push_back({title, text, type});
    return UIA_OK;
  }
  UiHooks* prev;
  std::vector<Box> boxes;
};

// Answers the dialog with a fixed flags word (OK) or Cancel.
class ScriptedDialog : public AlignLinksHooks {
 public:
  ScriptedDialog() : prev(SetAlignLinksHooks(this)) {}
  ~ScriptedDialog() override { SetAlignLinksHooks(prev); }
  bool RunAlignLinksDialog(SceneDoc&, int32_t& flags) override {
    ++runs;
    seenWord = &flags;
    if (!ok) return false;
    flags = answer;
    return true;
  }
  AlignLinksHooks* prev;
  bool ok = true;
  int32_t answer = 0, runs = 0;
  int32_t* seenWord = nullptr;
};

// Rotation of 90 degrees about Z, scale 2, then (1, 2, 3): the trackers'
// positions for the mesh points.
Vector Target(const Vector& p) { return Vector(-2 * p.y + 1, 2 * p.x + 2, 2 * p.z + 3); }

// A mesh with links on its first `links` vertices to solved trackers at
// Target of the vertex.
int32_t LinkedMesh(LinkScene& s, int links, double offset) {
  const std::vector<Vector> v = {Vector(offset, 0, 0), Vector(1 + offset, 0, 0), Vector(offset, 1, 0),
                                 Vector(offset, 0, 1), Vector(1 + offset, 1, 1)};
  const int32_t m = s.AddMesh(v, {});
  for (int i = 0; i < links; ++i) {
    const int32_t t = s.Tracker(s.camera, true, Target(v[i]));
    s.Fill([&] { zv::SetMeshVLink(s.doc, m, i, t); });
  }
  return m;
}

int32_t UndoSteps(const SceneDoc& doc) {
  int32_t n = 0;
  Str t;
  while (doc.GetUndoText(t, n)) ++n;
  return n;
}

std::string NewestUndo(const SceneDoc& doc) {
  Str t;
  return doc.GetUndoText(t, 0) ? std::string(t.Text()) : std::string();
}

// Largest distance of a linked vertex from its tracker's target.
double Misfit(LinkScene& s, int32_t m, int links) {
  double worst = 0;
  for (int32_t i = 0; i < zv::NVLinks(s.doc, m) && i < links; ++i) {
    const VertexTrackerLink k = zv::GetVLink(s.doc, m, i);
    const Vector T = s.solved.pos.at(k.tk);
    worst = std::max(worst, (zv::GetMeshVtxWorld(s.doc, m, k.v, 0) - T).Length());
  }
  return worst;
}

const char kTitle[] = "Align Via Links dialog";
constexpr int32_t kWarn = UIB_OK | UII_WARNING;

}  // namespace

// Each row: the dialog's flags, whether the view is locked, the edit mesh and
// the selected meshes (indexes into a scene of a well-linked mesh 0, a second
// well-linked mesh 1 and a mesh 2 with two links), and what must follow.
TEST(AlignLinksCommand, RulesTable) {
  struct Case {
    const char* name;
    int32_t flags;
    bool locked;
    int32_t edit;
    std::vector<int32_t> selected;
    const char* message;  // "" when no box
    int32_t type;
    int32_t ok;
    std::vector<int32_t> aligned;  // meshes that end on their trackers
  } cases[] = {
      {"world without a locked view", 8, false, 0, {}, "Perspective window must be locked to a camera for this option",
       kWarn, 0, {}},
      {"world with two selected meshes", 8, true, -1, {0, 1}, "There must be only one mesh selected", kWarn, 0, {}},
      {"nothing to align", 1, false, -1, {}, "No edit mesh and no meshes selected?", kWarn, 0, {}},
      {"edit mesh with too few links", 1, false, 2, {}, "Need at least 3 solved and linked trackers for this operation",
       kWarn, 0, {}},
      {"edit mesh", 1, false, 0, {1}, "", 0, 1, {0}},
      {"edit mesh in a locked view", 1, true, 0, {}, "", 0, 1, {0}},
      {"two selected meshes", 1, false, -1, {0, 1}, "", 0, 1, {0, 1}},
      {"a failing selected mesh keeps the step", 1, false, -1, {2, 1},
       "Need at least 3 solved and linked trackers for this operation", UIB_OK, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkScene s;
    const int32_t mesh[3] = {LinkedMesh(s, 5, 0), LinkedMesh(s, 4, 3), LinkedMesh(s, 2, 6)};
    s.Fill([&] {
      s.doc.SetInt(c.edit >= 0 ? mesh[c.edit] : -1, A_SCENE, SCENE_MEDIT);
      for (int32_t i : c.selected) zv::SelectMesh(s.doc, mesh[i], true);
    });
    const std::string before = s.Bytes();
    const int32_t steps = UndoSteps(s.doc);
    RecordingUi ui;
    ScriptedDialog dlg;
    dlg.answer = c.flags;
    EXPECT_EQ(AlignViaLinksCommand(s.doc, c.locked ? s.camera : -1, 0), c.ok);
    EXPECT_EQ(dlg.runs, 1);
    EXPECT_EQ(dlg.seenWord, &AppToolSettings.meshAlignFlags);
    if (*c.message) {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].title, kTitle);
      EXPECT_EQ(ui.boxes[0].text, c.message);
      EXPECT_EQ(ui.boxes[0].type, c.type);
    } else {
      EXPECT_TRUE(ui.boxes.empty());
    }
    if (c.ok) {
      EXPECT_EQ(UndoSteps(s.doc), steps + 1);
      EXPECT_EQ(NewestUndo(s.doc), kTitle);
      for (int32_t i : c.aligned) EXPECT_LT(Misfit(s, mesh[i], 5), 1e-9) << "mesh " << i;
      // The one step takes the scene back.
      s.doc.UndoStep();
      EXPECT_EQ(s.Bytes(), before);
    } else {
      EXPECT_EQ(UndoSteps(s.doc), steps);
      EXPECT_EQ(s.Bytes(), before);
    }
  }
  AppToolSettings.meshAlignFlags = 0;
}

// Before: the mesh's linked points are far from the trackers (misfit over 1).
TEST(AlignLinksCommand, MovesTheMeshOntoTheTrackers) {
  LinkScene s;
  const int32_t m = LinkedMesh(s, 5, 0);
  s.Fill([&] { s.doc.SetInt(m, A_SCENE, SCENE_MEDIT); });
  EXPECT_GT(Misfit(s, m, 5), 1);
  RecordingUi ui;
  ScriptedDialog dlg;
  dlg.answer = zv::kAlignUniform;
  ASSERT_EQ(AlignViaLinksCommand(s.doc, -1, 0), 1);
  EXPECT_LT(Misfit(s, m, 5), 1e-9);
  const Vector sc = zv::GetMeshScale(s.doc, m);
  EXPECT_NEAR(sc.x, 2, 1e-9);
  EXPECT_NEAR(sc.y, 2, 1e-9);
  EXPECT_NEAR(sc.z, 2, 1e-9);
  EXPECT_EQ(AppToolSettings.meshAlignFlags, zv::kAlignUniform);
  AppToolSettings.meshAlignFlags = 0;
}

// Cancel: no box, no step, the flags word as it was, the scene as it was.
TEST(AlignLinksCommand, CancelDoesNothing) {
  LinkScene s;
  const int32_t m = LinkedMesh(s, 5, 0);
  s.Fill([&] { s.doc.SetInt(m, A_SCENE, SCENE_MEDIT); });
  const std::string before = s.Bytes();
  const int32_t steps = UndoSteps(s.doc);
  AppToolSettings.meshAlignFlags = 5;
  RecordingUi ui;
  ScriptedDialog dlg;
  dlg.ok = false;
  dlg.answer = 8;
  EXPECT_EQ(AlignViaLinksCommand(s.doc, -1, 0), 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(UndoSteps(s.doc), steps);
  EXPECT_EQ(s.Bytes(), before);
  EXPECT_EQ(AppToolSettings.meshAlignFlags, 5);
  AppToolSettings.meshAlignFlags = 0;
}

// Without a dialog (batch, tests) the command is declined and nothing moves.
TEST(AlignLinksCommand, HeadlessDeclines) {
  LinkScene s;
  const int32_t m = LinkedMesh(s, 5, 0);
  s.Fill([&] { s.doc.SetInt(m, A_SCENE, SCENE_MEDIT); });
  const std::string before = s.Bytes();
  RecordingUi ui;
  EXPECT_EQ(AlignViaLinksCommand(s.doc, -1, 0), 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(s.Bytes(), before);
}

// Clicks on the dialog's controls, each followed by the normalisation: bit 1
// cleared without bit 0, bit 1 cleared with bit 3, bit 0 set with bit 1.
TEST(AlignLinksDialog, ClicksOnTheFlagsWord) {
  struct Case {
    int32_t flags, control, want;
  } cases[] = {
      {0, IDC_ALIGNLINKS_UNIFORM, 1},  {1, IDC_ALIGNLINKS_UNIFORM, 0}, {0, IDC_ALIGNLINKS_PERAXIS, 0},
      {1, IDC_ALIGNLINKS_PERAXIS, 3},  {3, IDC_ALIGNLINKS_PERAXIS, 1}, {3, IDC_ALIGNLINKS_UNIFORM, 0},
      {3, IDC_ALIGNLINKS_WORLD, 9},    {9, IDC_ALIGNLINKS_PERAXIS, 9}, {9, IDC_ALIGNLINKS_MESH, 1},
      {0, IDC_ALIGNLINKS_STORE, 4},    {7, IDC_ALIGNLINKS_STORE, 3},   {4, IDC_ALIGNLINKS_WORLD, 12},
      {12, IDC_ALIGNLINKS_MESH, 4},    {8, IDC_ALIGNLINKS_WORLD, 8},   {2, 1, 2},
      {2, IDC_ALIGNLINKS_STORE, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlignLinksFlagsAfter(c.flags, c.control), c.want) << c.flags << " " << c.control;
}

// What the dialog shows for each flags word: the word normalised (bit 1
// cleared without bit 0, bit 1 cleared with bit 3, bit 0 set with bit 1),
// then the radio pair by bit 3 and the boxes by bits 0, 1 and 2.
TEST(AlignLinksDialog, ShownState) {
  struct Case {
    int32_t flags, normal;
    const char* shown;  // controls 2048..2052
  } cases[] = {
      {0, 0, "10000"},  {1, 1, "10100"},  {2, 0, "10000"},  {3, 3, "10110"},  {4, 4, "10001"},  {5, 5, "10101"},
      {6, 4, "10001"},  {7, 7, "10111"},  {8, 8, "01000"},  {9, 9, "01100"},  {10, 8, "01000"}, {11, 9, "01100"},
      {12, 12, "01001"}, {13, 13, "01101"}, {14, 12, "01001"}, {15, 13, "01101"},
  };
  for (const Case& c : cases) {
    int32_t f = c.flags;
    bool checked[5];
    AlignLinksShownState(f, checked);
    std::string shown;
    for (bool b : checked) shown += b ? '1' : '0';
    EXPECT_EQ(f, c.normal) << c.flags;
    EXPECT_EQ(shown, c.shown) << c.flags;
  }
}

// Moving the world in a view locked to the camera: the mesh stays, the
// camera's trackers come to lie on their linked vertices, one undo step.
TEST(AlignLinksCommand, WorldMoveInALockedView) {
  LinkScene s;
  const int32_t m = LinkedMesh(s, 5, 0);
  s.Fill([&] { s.doc.SetInt(m, A_SCENE, SCENE_MEDIT); });
  const Transform meshBefore = zv::GetMeshWTrans(s.doc, m, 0);
  const int32_t steps = UndoSteps(s.doc);
  RecordingUi ui;
  ScriptedDialog dlg;
  dlg.answer = zv::kAlignWorld | zv::kAlignUniform;
  ASSERT_EQ(AlignViaLinksCommand(s.doc, s.camera, 0), 1);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(UndoSteps(s.doc), steps + 1);
  EXPECT_EQ(NewestUndo(s.doc), kTitle);
  const Transform meshAfter = zv::GetMeshWTrans(s.doc, m, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(meshAfter.m[i][j], meshBefore.m[i][j]);
  for (int32_t i = 0; i < zv::NVLinks(s.doc, m); ++i) {
    const VertexTrackerLink k = zv::GetVLink(s.doc, m, i);
    Vector T;
    s.doc.GetValue(DT_VEC, &T, sizeof T, A_TRACKER, k.tk, TRACKER_SOLVE);
    EXPECT_LT((T - zv::GetMeshVtxWorld(s.doc, m, k.v, 0)).Length(), 1e-9) << i;
  }
  AppToolSettings.meshAlignFlags = 0;
}

// The hierarchy view's row list over a generated scene with every item kind:
// row order, depths and columns; expansion kept across rebuilds; damaged
// ownership (cycles, dangling parents) listing every item once; the row
// operations as single undo steps; the painted layout of the rows.
#include "viewmodel/graph/hiertree.h"

#include <gtest/gtest.h>

#include "hierkit.h"

using namespace hierkit;
using namespace zv;

namespace {

// v.rows->children is the flat list of shown rows, so index i is a row's place on screen, whereas
// childCount counts the direct children of a row in the tree.
TEST_F(HierTreeTest, RowOrderDepthsAndColumns) {
  HierView v(doc);
  const std::vector<Want> want = Expected();
  // Texts rebuilds the view, so it has to run before rowCount is read.
  std::vector<std::string> texts = Texts(v);
  // An ASSERT, since the loop indexes both lists with the same i and would run past the end of the
  // shorter one.
  ASSERT_EQ(v.rowCount, static_cast<int32_t>(want.size()));
  EXPECT_EQ(v.CountRows(), v.rowCount);
  for (size_t i = 0; i < want.size(); ++i) {
    const HierRow& r = *v.rows->children[static_cast<int32_t>(i)];
    EXPECT_EQ(texts[i], want[i].text) << "row " << i;
    EXPECT_EQ(r.depth, want[i].depth) << want[i].text;
    EXPECT_EQ(r.Columns(), want[i].columns) << want[i].text;
    EXPECT_EQ(r.index, static_cast<int32_t>(i));
  }
  // Child counts: CamA has 3 splines, a flex, the trackers row and 2 objects.
  EXPECT_EQ(v.rows->children[0]->childCount, 7);
  // Row 5 is the Trackers group of CamA with #1 and #2; row 17 is the Splines group of CamB with
  // t0 to t3.
  EXPECT_EQ(v.rows->children[5]->childCount, 2);
  EXPECT_EQ(v.rows->children[17]->childCount, 4);
}

// Compact mode drops what follows the name: CamA loses its (Auto) and a spline loses its marks.
TEST_F(HierTreeTest, CompactRowsShowBareNames) {
  HierView v(doc);
  v.compact = 1;
  v.Rebuild();
  EXPECT_EQ(v.RowText(*v.rows->children[0]), "CamA");
  const std::string spline = v.RowText(*v.rows->children[1]);
  EXPECT_EQ(spline.find(' '), std::string::npos) << spline;
  v.compact = 0;
  v.Rebuild();
  // A shown box spline of the camera: four spaces, "+ " and the camera's name.
  std::string full = v.RowText(*v.rows->children[1]);
  EXPECT_NE(full.find("    + CamA"), std::string::npos) << full;
  doc.BeginUndo();
  // Rows list the splines last first, so the last entry of the shot is row 1.
  const int32_t s = doc.GetInt(A_SHOT, shotA, SHOT_SPLINES, doc.GetCount(A_SHOT, shotA, SHOT_SPLINES) - 1);
  // Each edit changes one part of the text: a hidden spline is put in parentheses, an inverted one
  // has a minus in place of the plus, and an object index of -1 shows as Garbage instead of a
  // camera's name.
  doc.SetInt(0, A_SPLINE, s, SPLINE_SHOW);
  doc.SetInt(1, A_SPLINE, s, SPLINE_INVERT);
  doc.SetInt(-1, A_SPLINE, s, SPLINE_OBJ);
  doc.AcceptUndo("edit");
  v.Rebuild();
  full = v.RowText(*v.rows->children[1]);
  EXPECT_EQ(full.front(), '(');
  EXPECT_NE(full.find("    - Garbage)"), std::string::npos) << full;
}

TEST_F(HierTreeTest, ExpansionKeptAcrossRebuildsAndNeverUndone) {
  HierView v(doc);
  const std::string before = Bytes();
  // Counted before any row is collapsed, for the check at the end. No undo step is open around the
  // SetExpanded calls.
  const int32_t steps = doc.undolist.Count();
  ObjThing w(doc, walker);
  HierRow* r = RowOf(v, w);
  ASSERT_NE(r, nullptr);
  const int32_t full = v.rowCount;
  r->SetExpanded(false);
  // The second pass rebuilds with nothing changed in between, which shows that the state lasts
  // through more than one rebuild.
  for (int pass = 0; pass < 2; ++pass) {
    r = RowOf(v, w);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->IsExpanded());
    EXPECT_EQ(r->Columns() & HR_EXPAND, HR_EXPAND) << "a collapsed object keeps its expander";
    EXPECT_EQ(v.rowCount, full - 3);  // Box, Trackers and Left#3 go
    EXPECT_EQ(v.CountRows(), v.rowCount);
  }
  // The "Trackers" row of CamA collapsed: its two trackers go, it keeps its expander.
  HierTrackersThing g(doc, camA);
  HierRow* gr = RowOf(v, g);
  ASSERT_NE(gr, nullptr);
  gr->SetExpanded(false);
  gr = RowOf(v, g);
  EXPECT_EQ(gr->Columns() & HR_EXPAND, HR_EXPAND);
  // Three rows under walker and two trackers of CamA are gone: 30 - 5 = 25 rows.
  EXPECT_EQ(v.rowCount, full - 5);
  EXPECT_EQ(v.CountRows(), v.rowCount);
  // The "Splines" group of CamB.
  HierSplinesThing sg(doc, camB);
  RowOf(v, sg)->SetExpanded(false);
  v.Rebuild();
  // The four splines go as well: 3 + 2 + 4 = 9, which leaves 21 of the 30 rows.
  EXPECT_EQ(v.rowCount, full - 9);
  EXPECT_EQ(v.CountRows(), v.rowCount);
  // Expansion is no scene change: no undo step, the file is the same.
  EXPECT_EQ(doc.undolist.Count(), steps);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(HierTreeTest, NamesSortWithoutCaseAndStrictly) {
  HierView v(doc);
  doc.BeginUndo();
  // The two points named beta have gamma created between them, so the sort has to bring them
  // together.
  Extra("Alpha");
  Extra("beta");
  Extra("gamma");
  Extra("beta");
  doc.AcceptUndo("more");
  std::vector<std::string> extras;
  for (const std::string& t : Texts(v))
    if (t == "Alpha" || t == "beta" || t == "gamma") extras.push_back(t);
  EXPECT_EQ(extras, (std::vector<std::string>{"Alpha", "beta", "beta", "gamma"}));
  // Equal names keep the row order, so the list is the same every time.
  ExtraThing first(doc, doc.GetCount(A_EXTRA) - 3), second(doc, doc.GetCount(A_EXTRA) - 1);
  // The last four points are Alpha, beta, gamma, beta, so count - 3 is the first beta and count -
  // 1 the second. A result of 0 would leave their order open, hence the strict comparison in both
  // directions.
  EXPECT_LT(CompareThingNames(&first, &second), 0);
  EXPECT_GT(CompareThingNames(&second, &first), 0);
}

// Following such links blindly would loop forever, list an item twice or lose it. The rule kept
// here is one row for each object, mesh and tracker, whatever the links say.
TEST_F(HierTreeTest, DamagedOwnershipListsEveryItemOnce) {
  // a and b list each other as children (a cycle), c names a parent that
  // does not exist, d hangs under a missing camera, e lists itself.
  doc.BeginUndo();
  const int32_t a = Moving("cycA", camA), b = Moving("cycB", camA), c = Moving("dangle", camA), d = Moving("lost", camA),
                e = Moving("selfish", camA);
  for (int32_t o : {a, b, e}) SetObjSolveMode(doc, o, SOLVE_GEOHTRACK);
  // This makes a the parent of b in the regular way. The next two lines add the reverse link, in
  // b's child list and in a's parent field, which closes the cycle.
  SetGeoHParent(doc, b, a);
  AddGeoHChild(doc, b, a);
  doc.SetLongId(GetObjRuid(doc, b), A_OBJECT, a, OBJ_PARENTRUID);
  doc.SetLongId(987654321, A_OBJECT, c, OBJ_PARENTRUID);
  // 999 is no object's index, so d loses its camera. The object c still has its camera and only
  // its parent id is bad, which is why c ends at depth 1 and d at depth 0.
  SetObjParent(doc, d, 999);
  AddGeoHChild(doc, e, e);
  doc.SetLongId(GetObjRuid(doc, e), A_OBJECT, e, OBJ_PARENTRUID);
  // A mesh listed by two objects and a tracker listed twice.
  SetMeshParent(doc, floorMesh, zed);
  // Index n is one past the last mesh, so the write below appends. Floor is then listed by both
  // zed and walker.
  const int32_t n = doc.GetCount(A_OBJECT, walker, OBJ_MESHES);
  doc.SetLongId(doc.GetLongId(A_MESH, floorMesh, MESH_RUID), A_OBJECT, walker, OBJ_MESHES, n);
  // Tracker t3 was created on walker and is in this list already; writing at the count appends it
  // a second time.
  doc.SetInt(t3, A_OBJECT, walker, OBJ_TRACKERS, doc.GetCount(A_OBJECT, walker, OBJ_TRACKERS));
  doc.AcceptUndo("damage");

  HierView v(doc);
  v.Rebuild();
  std::map<std::pair<int32_t, int32_t>, int> seen;
  for (int32_t i = 0; i < v.rowCount; ++i) {
    const Thing& t = *v.rows->children[i]->item;
    // Cameras are objects too. Folding their kind into TK_MOVOBJ lets the object loop below look
    // up each object under one key.
    ++seen[{t.Kind() == TK_CAMERA ? TK_MOVOBJ : t.Kind(), t.Index()}];
  }
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << "kind " << key.first << " index " << key.second;
  // operator[] yields 0 for a key that was never counted, so an item without a row fails here. The
  // loop above can only catch doubles.
  for (int32_t o = 0; o < doc.GetCount(A_OBJECT); ++o) EXPECT_EQ((seen[{TK_MOVOBJ, o}]), 1) << "object " << o;
  for (int32_t m = 0; m < doc.GetCount(A_MESH); ++m) EXPECT_EQ((seen[{TK_MESH, m}]), 1) << "mesh " << m;
  for (int32_t t = 0; t < doc.GetCount(A_TRACKER); ++t) EXPECT_EQ((seen[{TK_TRACKER, t}]), 1) << "tracker " << t;
  EXPECT_EQ(v.CountRows(), v.rowCount);
  // The dangling parent shows under its camera; the cycle and the lost object at the top.
  ObjThing dangle(doc, c), lost(doc, d), cyc(doc, a);
  EXPECT_EQ(v.rows->Find(&dangle)->depth, 1);
  EXPECT_EQ(v.rows->Find(&lost)->depth, 0);
  EXPECT_EQ(v.rows->Find(&cyc)->depth, 0);
}

TEST_F(HierTreeTest, RowOperationsAreOneUndoStepEach) {
  HierView v(doc);
  // item makes the Thing that finds the row, and the loop takes ownership of it. op changes the
  // row, and done reads the outcome from the row fetched after a rebuild.
  struct Case {
    const char* what;
    std::function<Thing*()> item;
    std::function<void(HierRow&)> op;
    std::function<bool(HierRow&)> done;
  };
  // The inner lambda is stored in cases and runs after obj has returned, so it holds o by value.
  auto obj = [&](int32_t o) { return [this, o]() -> Thing* { return new ObjThing(doc, o); }; };
  const std::vector<Case> cases = {
      {"select a tracker", [&] { return new TrackerThing(doc, t1); }, [](HierRow& r) { r.SetSelected(true); },
       [](HierRow& r) { return r.IsSelected(); }},
      {"select a mesh", [&] { return new MeshThing(doc, box); }, [](HierRow& r) { r.SetSelected(true); },
       [&](HierRow&) { return IsMeshSelected(doc, box); }},
      {"select a spline", [&] { return new SplineThing(doc, doc.GetInt(A_SHOT, shotA, SHOT_SPLINES, 0)); },
       [](HierRow& r) { r.SetSelected(true); }, [](HierRow& r) { return r.IsSelected(); }},
      {"select all trackers of the active object", [&] { return new HierTrackersThing(doc, camA); },
       [](HierRow& r) { r.SetSelected(true); }, [](HierRow& r) { return r.IsSelected(); }},
      {"make an object current", obj(walker), [](HierRow& r) { r.SetSelected(true); },
       [](HierRow& r) { return r.IsSelected(); }},
      {"make a light current", [&] { return LightThing::Make(doc, 0, -1); }, [](HierRow& r) { r.SetSelected(true); },
       [](HierRow& r) { return r.IsSelected(); }},
      {"lock a tracker", [&] { return new TrackerThing(doc, t2); }, [](HierRow& r) { r.SetLocked(true, false); },
       [](HierRow& r) { return r.IsLocked(); }},
      {"lock all trackers", [&] { return new HierTrackersThing(doc, camA); },
       [](HierRow& r) { r.SetLocked(true, false); }, [&](HierRow& r) {
         // The tracker fields are checked as well, so that the group row's own answer is not the
         // only evidence.
         return r.IsLocked() && doc.GetInt(A_TRACKER, t1, TRACKER_DONE) && doc.GetInt(A_TRACKER, t2, TRACKER_DONE);
       }},
      {"lock a mesh", [&] { return new MeshThing(doc, ball); }, [](HierRow& r) { r.SetLocked(true, false); },
       [](HierRow& r) { return r.IsLocked(); }},
      {"lock an extra point", [&] { return new ExtraThing(doc, 0); }, [](HierRow& r) { r.SetLocked(true, false); },
       [](HierRow& r) { return r.IsLocked(); }},
      {"lock a flex", [&] { return FlexThing::Make(doc, flexA, -1); }, [](HierRow& r) { r.SetLocked(true, false); },
       [](HierRow& r) { return r.IsLocked(); }},
      {"lock the splines", [&] { return new HierSplinesThing(doc, camB); },
       [](HierRow& r) { r.SetLocked(true, false); }, [](HierRow& r) { return r.IsLocked(); }},
      {"lock a GeoH object with its descendants", obj(root), [](HierRow& r) { r.SetLocked(true, true); },
       [&](HierRow& r) {
         // With true as the second argument the lock goes down the whole chain, from root to its
         // child arm and on to hand.
         return r.IsLocked() && doc.GetInt(A_OBJECT, arm, OBJ_GEOHLOCK) && doc.GetInt(A_OBJECT, hand, OBJ_GEOHLOCK);
       }},
      {"lock a GeoH object alone", obj(arm), [](HierRow& r) { r.SetLocked(true, false); },
       [&](HierRow& r) { return r.IsLocked() && !doc.GetInt(A_OBJECT, hand, OBJ_GEOHLOCK); }},
      {"hide a GeoH object with its descendants", obj(root), [](HierRow& r) { r.SetVisible(false, true); },
       [&](HierRow&) {
         return !doc.GetInt(A_OBJECT, root, OBJ_SHOW) && !doc.GetInt(A_OBJECT, arm, OBJ_SHOW) &&
                !doc.GetInt(A_OBJECT, hand, OBJ_SHOW);
       }},
      {"hide a GeoH object alone", obj(arm), [](HierRow& r) { r.SetVisible(false, false); },
       [&](HierRow&) { return !doc.GetInt(A_OBJECT, arm, OBJ_SHOW) && doc.GetInt(A_OBJECT, hand, OBJ_SHOW); }},
      {"hide all trackers", [&] { return new HierTrackersThing(doc, camA); },
       [](HierRow& r) { r.SetVisible(false, false); }, [](HierRow& r) { return r.item->IsHidden(); }},
      {"hide the splines", [&] { return new HierSplinesThing(doc, camB); },
       [](HierRow& r) { r.SetVisible(false, false); }, [](HierRow& r) { return r.item->IsHidden(); }},
      {"hide a mesh", [&] { return new MeshThing(doc, arch); }, [](HierRow& r) { r.SetVisible(false, false); },
       [](HierRow& r) { return r.item->IsHidden(); }},
      {"hide a light", [&] { return LightThing::Make(doc, 1, -1); }, [](HierRow& r) { r.SetVisible(false, false); },
       [](HierRow& r) { return r.item->IsHidden(); }},
  };
  // Each case ends by undoing its step, so the next one starts from the same scene. Locking arm
  // alone depends on this: it expects hand unlocked, although the case before has locked it.
  for (const Case& c : cases) {
    std::unique_ptr<Thing> t(c.item());
    ASSERT_TRUE(t) << c.what;
    HierRow* r = RowOf(v, *t);
    ASSERT_NE(r, nullptr) << c.what;
    const std::string before = Bytes();
    doc.BeginUndo();
    c.op(*r);
    doc.AcceptUndo("op");
    // The row is fetched anew, so done sees a state that has survived a rebuild.
    r = RowOf(v, *t);
    EXPECT_TRUE(c.done(*r)) << c.what;
    Str top;
    // Entry 0 is the newest step, and its name shows that the operation was recorded there. The
    // single UndoStep below must then bring back every byte, so the change cannot be spread over
    // several steps.
    EXPECT_TRUE(doc.GetUndoText(top, 0) && std::string(top.Text()) == "op") << c.what;
    doc.UndoStep(true);
    Trk(doc).MarkSelectionStale();
    EXPECT_EQ(Bytes(), before) << c.what << ": undo did not restore the scene";
  }
}

TEST_F(HierTreeTest, LockingACameraDoesNothingAndObjectsOutsideGeoHShowNoLock) {
  HierView v(doc);
  ObjThing cam(doc, camA), w(doc, walker);
  const std::string before = Bytes();
  doc.BeginUndo();
  // Descendants are asked for too, yet neither the camera nor the objects under it may change; the
  // equal bytes cover both.
  RowOf(v, cam)->SetLocked(true, true);
  doc.AcceptUndo("op");
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(RowOf(v, cam)->IsLocked());
  EXPECT_EQ(RowOf(v, w)->Columns() & HR_LOCK, 0);
}

// Two conditions must hold for the row to count as selected: its object is the active one, and all
// trackers of that object are selected. For CamA one of two is not enough, and two of two is.
TEST_F(HierTreeTest, TrackersRowSelectedOnlyForTheActiveObjectWhenAllAreSelected) {
  HierView v(doc);
  HierTrackersThing mine(doc, camA), other(doc, walker);
  doc.BeginUndo();
  Trk(doc).SetTrkSelected(t1, true);
  doc.AcceptUndo("sel");
  EXPECT_FALSE(RowOf(v, mine)->IsSelected());
  doc.BeginUndo();
  Trk(doc).SetTrkSelected(t2, true);
  doc.AcceptUndo("sel");
  EXPECT_TRUE(RowOf(v, mine)->IsSelected());
  doc.BeginUndo();
  // walker has no other tracker than t3, so all of its trackers are now selected and only the test
  // for the active object can keep the row off.
  doc.SetInt(1, A_TRACKER, t3, TRACKER_ISSEL);
  doc.AcceptUndo("sel");
  EXPECT_FALSE(RowOf(v, other)->IsSelected()) << "walker is not the active object";
}

TEST_F(HierTreeTest, TurningALightOffClearsTrackersAndKeepsTheLightCurrent) {
  HierView v(doc);
  std::unique_ptr<Thing> light(LightThing::Make(doc, 0, -1));
  doc.BeginUndo();
  RowOf(v, *light)->SetSelected(true);
  Trk(doc).SetTrkSelected(t1, true);
  Trk(doc).SetTrkSelected(t2, true);
  doc.AcceptUndo("sel");
  doc.BeginUndo();
  // Switching the current light off does not leave the scene without a current item: the call
  // clears the tracker selection, and the light's row still reads as selected.
  RowOf(v, *light)->SetSelected(false);
  doc.AcceptUndo("off");
  EXPECT_EQ(doc.GetInt(A_TRACKER, t1, TRACKER_ISSEL), 0);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t2, TRACKER_ISSEL), 0);
  EXPECT_TRUE(RowOf(v, *light)->IsSelected());
}

TEST_F(HierTreeTest, SelectByColour) {
  HierView v(doc);
  doc.BeginUndo();
  // Box and Floor share a colour but not a parent. Ball gets another colour and must stay
  // unselected.
  for (int32_t m : {box, floorMesh}) doc.SetInt(0x0000FF, A_MESH, m, MESH_COLOR);
  doc.SetInt(0x00FF00, A_MESH, ball, MESH_COLOR);
  doc.SetInt(0x123456, A_TRACKER, t1, TRACKER_COLOR);
  doc.SetInt(0x123456, A_TRACKER, t2, TRACKER_COLOR);
  doc.AcceptUndo("colours");
  struct Case {
    const char* what;
    int32_t keys;
    bool on;  // the state the red meshes end in
  };
  MeshThing red(doc, box);
  // Box, the clicked row, starts selected in each case. Shift turns the whole colour on. Control
  // flips the state of the clicked row and gives the result to the whole colour, so both meshes go
  // from on to off.
  const Case cases[] = {{"shift selects", 4, true}, {"control flips the row's state", 8, false},
                        {"neither does nothing", 0, false}};
  for (const Case& c : cases) {
    doc.BeginUndo();
    SelectMesh(doc, box, true);
    // Floor starts in the opposite of the state it should end in, so a call that did nothing would
    // fail the check.
    SelectMesh(doc, floorMesh, c.keys == 0 ? false : !c.on);
    doc.AcceptUndo("pre");
    const std::string before = Bytes();
    doc.BeginUndo();
    v.SelectByColor(RowOf(v, red), c.keys);
    doc.AcceptUndo("bycolour");
    if (c.keys == 0) {
      EXPECT_EQ(Bytes(), before) << c.what;
      continue;
    }
    EXPECT_EQ(IsMeshSelected(doc, box), c.on) << c.what;
    EXPECT_EQ(IsMeshSelected(doc, floorMesh), c.on) << c.what;
    EXPECT_FALSE(IsMeshSelected(doc, ball)) << c.what;
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before) << c.what;
  }
  // Trackers of the active object by their display colour.
  TrackerThing one(doc, t1);
  doc.BeginUndo();
  // Trackers t1 and t2 share 0x123456, so a shift click on the row of t1 selects both.
  v.SelectByColor(RowOf(v, one), 4);
  doc.AcceptUndo("bycolour");
  EXPECT_EQ(doc.GetInt(A_TRACKER, t1, TRACKER_ISSEL), 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t2, TRACKER_ISSEL), 1);
}

TEST_F(HierTreeTest, LayoutPlacesRowsColumnsAndColours) {
  HierView v(doc);
  doc.BeginUndo();
  SelectMesh(doc, box, true);
  doc.SetInt(0, A_MESH, arch, MESH_SHOW);
  doc.SetInt(1, A_MESH, arch, MESH_LOCK);
  doc.SetInt(0, A_MESH, arch, MESH_ISEXPORTED);
  doc.SetInt(0x3366CC, A_MESH, arch, MESH_COLOR);
  doc.AcceptUndo("look");
  // Scrolls by one row height of 16, which puts row 0 just above the window.
  v.panY = -16;
  const int32_t W = 300, H = 200;  // 200 < 30 rows of 16: the scroll bar shows
  HierPaintList p = v.Layout(W, H);
  EXPECT_TRUE(p.scrollBar);
  // The scroll bar takes 12 off the width: 300 - 12 = 288.
  EXPECT_EQ(p.right, W - 12);
  // The active row is reported even while it is scrolled out of sight, as row 0 is here.
  EXPECT_EQ(p.activeRow, 0);
  // Rows 1 .. 13 show (row 0 lies above, row i's top is -16 + 16 i).
  ASSERT_FALSE(p.rows.empty());
  EXPECT_EQ(p.rows.front().index, 1);
  EXPECT_EQ(p.rows.front().top, 0);
  // Row 13 starts at -16 + 208 = 192, inside the height of 200; row 14 would start at 208.
  EXPECT_EQ(p.rows.back().index, 13);
  for (const HierPaintRow& r : p.rows) {
    const HierRow& row = *v.rows->children[r.index];
    EXPECT_EQ(r.top, -16 + 16 * r.index);
    // Each level indents by 16. Box at depth 2 has its expander at 32, and its text runs from 48
    // to 288 - 64 = 224.
    EXPECT_EQ(r.expanderX, row.depth * 16);
    EXPECT_EQ(r.textLeft, row.depth * 16 + 16);
    EXPECT_EQ(r.textRight, W - 12 - 64);
  }
  auto find = [&](int32_t index) -> const HierPaintRow& {
    for (const HierPaintRow& r : p.rows)
      if (r.index == index) return r;
    // An index that is not painted gives a default row, so the checks on it fail instead of
    // following a dangling reference. It is static because the lambda returns a reference.
    static HierPaintRow none;
    return none;
  };
  // boxRow and trk refer into p.rows, so they must not be used once p is assigned again below.
  const HierPaintRow& boxRow = find(13);
  EXPECT_EQ(boxRow.text, "Box");
  EXPECT_TRUE(boxRow.italic);
  EXPECT_EQ(boxRow.background, PREFCOLOR_AXCTL_SELECTED);
  EXPECT_EQ(boxRow.visibility, HI_SHOWN);
  EXPECT_EQ(boxRow.lock, HI_UNLOCKED);
  EXPECT_EQ(boxRow.exportMark, 1);
  const HierPaintRow& trk = find(5);
  EXPECT_EQ(trk.expander, HI_EXPANDED);
  EXPECT_FALSE(trk.swatch);
  // The active object's row at the top, and the drop target's colour.
  v.panY = 0;
  v.dropRow = 2;
  doc.BeginUndo();
  SetCurrentThing(doc, std::unique_ptr<Thing>(new ObjThing(doc, camA)).get());
  doc.AcceptUndo("cur");
  // Thirty rows take 480, less than 1000, so all of them are painted from the top and p.rows[i] is
  // row i.
  p = v.Layout(W, 1000);
  EXPECT_FALSE(p.scrollBar);
  EXPECT_EQ(p.right, W);
  EXPECT_EQ(p.rows[0].background, PREFCOLOR_HIER_SELECTED_ACTIVE);
  EXPECT_EQ(p.rows[0].textColor, PREFCOLOR_UI_HIGHLIGHT_TEXT);
  EXPECT_TRUE(p.rows[0].bold);
  EXPECT_EQ(p.rows[2].background, PREFCOLOR_HIER_REPARENT_OK);
  EXPECT_EQ(p.rows[1].background, 0);
  const HierPaintRow& archRow = p.rows[23];
  EXPECT_EQ(archRow.text, "arch");
  EXPECT_EQ(archRow.visibility, HI_HIDDEN);
  EXPECT_EQ(archRow.lock, HI_LOCKED);
  EXPECT_EQ(archRow.exportMark, 0);
  EXPECT_TRUE(archRow.swatch);
  EXPECT_EQ(archRow.color, 0x3366CCu);
  // A list scrolled wholly above the window shows from its top again.
  v.panY = -16 * 100;
  p = v.Layout(W, H);
  EXPECT_EQ(v.panY, 0);
  EXPECT_EQ(p.rows.front().index, 0);
}

TEST(HierIcons, SheetCells) {
  const struct {
    HierIcon icon;
    int32_t col, row;
  } cases[] = {{HI_COLLAPSED, 0, 0}, {HI_EXPANDED, 1, 0}, {HI_SHOWN, 6, 0},
               {HI_HIDDEN, 7, 0},    {HI_LOCKED, 0, 1},   {HI_UNLOCKED, 1, 1}};
  for (const auto& c : cases) {
    // Both start at -1 because 0 is a valid column and row; a value that HierIconCell left unset
    // would otherwise pass.
    int32_t col = -1, row = -1;
    HierIconCell(c.icon, col, row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, c.row);
  }
}

}  // namespace

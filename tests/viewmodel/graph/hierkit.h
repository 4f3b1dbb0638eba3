// The hierarchy view tests' scene: two cameras on two shots, a moving object,
// GeoH objects three deep, meshes with and without parents, flexes with and
// without object, extra points, lights, splines and trackers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "roto/flexaxs.h"
#include "roto/rotoaxs.h"
#include "scene/geohobj.h"
#include "scene/lights.h"
#include "scene/objects.h"
#include "scene/scnattr.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "tracking/trkaxs.h"
#include "viewmodel/graph/hiertree.h"
#include "viewmodel/base/uistate.h"

namespace hierkit {

using namespace zv;

// The text is a bare pointer, so whatever it points to has to outlive the Want. Literals do; the
// spline names are held in names_ for this reason.
struct Want {
  const char* text;
  int32_t depth;
  int32_t columns;
};

// Columns by row kind, from the items' abilities: trackers, meshes, flexes
// and extra points show visibility, colour, export and lock.
constexpr int32_t kItem = HR_NAME | HR_VISIBLE | HR_COLOR | HR_EXPORT | HR_LOCK;
// Plain objects and cameras have no lock column; kGeoH adds it for the objects solved by GeoH.
constexpr int32_t kObj = HR_NAME | HR_VISIBLE | HR_COLOR | HR_EXPORT;
constexpr int32_t kGeoH = kObj | HR_LOCK;
constexpr int32_t kSpline = HR_NAME | HR_VISIBLE | HR_COLOR | HR_LOCK;
constexpr int32_t kLight = HR_NAME | HR_VISIBLE | HR_COLOR | HR_EXPORT;
// Group rows carry neither HR_NAME nor HR_COLOR. HR_EXPAND is built in, because the groups in this
// scene have children.
constexpr int32_t kTrkGroup = HR_EXPAND | HR_VISIBLE | HR_EXPORT | HR_LOCK;
constexpr int32_t kSplGroup = HR_EXPAND | HR_VISIBLE | HR_LOCK;
// OR this into a row that has children: Root gets kGeoH | X, while hand, at the end of the chain,
// gets plain kGeoH.
constexpr int32_t X = HR_EXPAND;

class HierTreeTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    UiState(doc).sort_alpha = 2;  // trackers by name
    // Everything down to AcceptUndo becomes one undo step, so a test that undoes its own step
    // lands back on the complete scene.
    doc.BeginUndo();
    // MakeScene leaves an active object behind, which serves as the first camera. The tests of the
    // trackers row rely on camA being the active object.
    camA = doc.activeObject;
    SetObjName(doc, camA, "CamA");
    camB = NewCamera(doc);
    SetObjName(doc, camB, "CamB");
    shotA = GetObjShot(doc, camA);
    shotB = GetObjShot(doc, camB);
    walker = Moving("walker", camA);
    root = Moving("Root", camA);
    arm = Moving("arm", camA);
    hand = Moving("hand", camA);
    // Only these three become GeoH objects; walker and Zed keep the mode that shows as (Auto).
    for (int32_t o : {root, arm, hand}) SetObjSolveMode(doc, o, SOLVE_GEOHTRACK);
    SetGeoHParent(doc, arm, root);
    SetGeoHParent(doc, hand, arm);
    zed = Moving("Zed", camB);
    box = Mesh("Box", walker);
    ball = Mesh("ball", root);
    floorMesh = Mesh("Floor", -1);
    arch = Mesh("arch", -1);
    flexA = Flex("flexA", camA);
    flexFree = Flex("flexFree", -1);
    Extra("Xtra2");
    Extra("extra1");
    Light("Sun");
    Light("lamp");
    RotoAxs roto(doc);
    // Three splines show as rows directly under CamA, while the four of CamB go under a Splines
    // group, so the scene covers both sides of the grouping limit.
    for (const char* n : {"s0", "s1", "s2"}) {
      const int32_t s = roto.NewSpline(shotA, kSplineBox, Point(10, 10), Point(50, 50));
      doc.SetString(n, A_SPLINE, s, SPLINE_NAME);
      doc.SetInt(camA, A_SPLINE, s, SPLINE_OBJ);
    }
    for (const char* n : {"t0", "t1", "t2", "t3"}) {
      const int32_t s = roto.NewSpline(shotB, kSplineBox, Point(10, 10), Point(50, 50));
      doc.SetString(n, A_SPLINE, s, SPLINE_NAME);
    }
    // Made in the order 2, 1 so that creation order cannot pass for the name order in Expected.
    t2 = Tracker("Tracker2", camA);
    t1 = Tracker("Tracker1", camA);
    t3 = Tracker("LeftTracker3", walker);
    doc.AcceptUndo("setup");
  }
  int32_t Moving(const char* name, int32_t cam) {
    const int32_t o = NewObject(doc, true);
    MoveObjectToShot(doc, o, GetObjShot(doc, cam));
    SetObjName(doc, o, name);
    return o;
  }
  int32_t Mesh(const char* name, int32_t parent) {
    const int32_t m = NewMesh(doc);
    doc.SetString(name, A_MESH, m, MESH_NAME);
    if (parent >= 0) SetMeshParent(doc, m, parent);
    return m;
  }
  int32_t Flex(const char* name, int32_t o) {
    const int32_t f = FlexAxs(doc).NewFlex();
    doc.SetString(name, A_FLEX, f, FLEX_NAME);
    doc.SetInt(o, A_FLEX, f, FLEX_OBJ);
    return f;
  }
  void Extra(const char* name) {
    const int32_t e = NewExtraPoint(doc);
    doc.SetString(name, A_EXTRA, e, EXTRA_NAME);
  }
  void Light(const char* name) {
    const int32_t l = NewLight(doc);
    doc.SetString(name, A_LITE, l, LITE_NAME);
  }
  int32_t Tracker(const char* name, int32_t o) {
    int32_t t = -1;
    Trk(doc).CreateTrk(t, o);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    return t;
  }
  // The splines of a shot in the reverse of its list, as the rows show them.
  std::vector<std::string> SplineNamesLastFirst(int32_t shot) {
    std::vector<std::string> out;
    // An empty list gives an empty result, but Expected indexes it without a check: shotA needs at
    // least three splines and shotB four.
    for (int32_t i = doc.GetCount(A_SHOT, shot, SHOT_SPLINES) - 1; i >= 0; --i) {
      Str s;
      doc.GetString(s, A_SPLINE, doc.GetInt(A_SHOT, shot, SHOT_SPLINES, i), SPLINE_NAME);
      out.push_back(s.Text());
    }
    return out;
  }
  std::vector<Want> Expected() {
    const auto a = SplineNamesLastFirst(shotA), b = SplineNamesLastFirst(shotB);
    // Stored in the member first, because the table keeps c_str() pointers into it. A second call
    // replaces these strings, so a table from an earlier call must not be used after it. b[0]
    // becomes names_[3], which is row 18.
    names_ = {a[0], a[1], a[2], b[0], b[1], b[2], b[3]};
    return {
        {"CamA   (Auto)", 0, kObj | X},
        {names_[0].c_str(), 1, kSpline}, {names_[1].c_str(), 1, kSpline}, {names_[2].c_str(), 1, kSpline},
        {"flexA", 1, kItem},
        {"Trackers", 1, kTrkGroup},
        {"#1", 2, kItem}, {"#2", 2, kItem},
        {"Root   (GeoH)", 1, kGeoH | X},
        {"ball", 2, kItem},
        {"arm   (GeoH)", 2, kGeoH | X},
        {"hand   (GeoH)", 3, kGeoH},
        {"walker   (Auto)", 1, kObj | X},
        {"Box", 2, kItem},
        {"Trackers", 2, kTrkGroup},
        {"Left#3", 3, kItem},
        {"CamB   (Auto)", 0, kObj | X},
        {"Splines", 1, kSplGroup},
        {names_[3].c_str(), 2, kSpline}, {names_[4].c_str(), 2, kSpline}, {names_[5].c_str(), 2, kSpline},
        {names_[6].c_str(), 2, kSpline},
        {"Zed   (Auto)", 1, kObj},
        {"arch", 0, kItem}, {"Floor", 0, kItem},
        {"flexFree", 0, kItem},
        {"extra1", 0, kItem}, {"Xtra2", 0, kItem},
        {"lamp", 0, kLight}, {"Sun", 0, kLight},
    };
  }
  // Row texts (the spline marks cut off) of a fresh rebuild.
  std::vector<std::string> Texts(HierView& v) {
    v.Rebuild();
    std::vector<std::string> out;
    for (int32_t i = 0; i < v.rowCount; ++i) {
      std::string t = v.RowText(*v.rows->children[i]);
      // A name such as s2 followed by four spaces and its marks becomes s2. Without marks, find
      // gives npos and substr keeps the whole text.
      if (v.rows->children[i]->item->Kind() == TK_SPLINE) t = t.substr(0, t.find("    "));
      out.push_back(t);
    }
    return out;
  }
  HierRow* RowOf(HierView& v, const Thing& t) {
    v.Rebuild();
    // The key is a Thing made by the caller, not the one held by the row. The result is null when
    // no row matches. Tests ask again after a change instead of keeping a row across the rebuild.
    return v.rows->Find(&t);
  }
  // Tests take this before an operation and compare it afterwards: equal bytes mean that the
  // stored scene is the same.
  std::string Bytes() { return preptest::DbBytes(doc, File("h.zvj")); }

  SceneDoc doc;
  int32_t camA = -1, camB = -1, shotA = -1, shotB = -1, walker = -1, root = -1, arm = -1, hand = -1, zed = -1;
  int32_t box = -1, ball = -1, floorMesh = -1, arch = -1, flexA = -1, flexFree = -1, t1 = -1, t2 = -1, t3 = -1;
  std::vector<std::string> names_;
};

}  // namespace hierkit

// A new tracker row: every attribute's type and value, names from the scene's
// counter and identities that only grow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objtab.h"
#include "scene/ptimport.h"
#include "scenedb/genkey.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

// Adds nothing to TrkFixture; the tests below use its scene, doc and axs members, which start
// afresh for each test.
class TrkRecTest : public TrkFixture {};

// What a channel attribute looks like: its default element and keys.
struct ChannelCase {
  // The list attribute to check.
  int32_t id;
  // Expected val[0] and val[1] of the list's default element.
  double d0, d1;
  // Keys the list holds right after creation: 1 for TRACKER_WEIGHT, 0 for the other channels
  // listed.
  int32_t keys;
};

// Adds one tracker and compares its row with tables grouped by storage type. A new attribute needs
// an entry in the matching table and moves the 85 and 84 near the end, because the closing loop
// only proves that an id holds something, not which value.
TEST_F(TrkRecTest, CreateTrkWritesEveryAttributeWithItsDefault) {
  const int32_t t = scene.AddTracker();
  const Vector zero(0, 0, 0);
  struct IntCase {
    int32_t id, value;
  };
  // The tracker type, like three of the doubles further down, is read from the preferences instead
  // of being written as a constant, so the test follows whatever value they hold.
  const IntCase ints[] = {
      {TRACKER_TYPE, PrefInt(PREF_defaultTrackerType, 0)},
      {TRACKER_BWD, 0}, {TRACKER_ISSEL, 0}, {TRACKER_OBJ, scene.camera}, {TRACKER_DONE, 0},
      {TRACKER_AUTOKEY, 0}, {TRACKER_ISSEED, 0}, {TRACKER_AXLOCK, 0}, {TRACKER_ISSOLVED, 0},
      {TRACKER_WANTFAR, 0}, {TRACKER_LINK, -1}, {TRACKER_BLIP, -1}, {TRACKER_BLFRM, -1}, {TRACKER_MIX, 0},
      {TRACKER_EXPORTABLE, 1}, {TRACKER_COLOR, 0x818283}, {TRACKER_SHOWN, 1}, {TRACKER_POLAR, 0},
      {TRACKER_GOTFAR, 0}, {TRACKER_ISZWT, 0}, {TRACKER_ALTCOLOR, 0x818283}, {TRACKER_PLNFLAGS, 1},
      {TRACKER_CHANNEL, 0}, {TRACKER_PLNOPTA, 4}, {TRACKER_PLNOPTB, 4}, {TRACKER_PLNMODEA, 0},
      {TRACKER_PLNMODEB, 0}, {TRACKER_PLNREFFRM, 0}, {TRACKER_PLNALPHACH, 0}, {TRACKER_PLNAUTOMASK, 0},
      {TRACKER_CLIFF, 0},
  };
  for (const IntCase& c : ints) {
    // The type is a fatal check made before the value, so that an expected 0 cannot be met by an
    // attribute that is no int at all.
    ASSERT_EQ(doc.GetType(A_TRACKER, t, c.id), DT_INT) << c.id;
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, c.id), c.value) << c.id;
  }
  struct DblCase {
    int32_t id;
    double value;
  };
  const DblCase dbls[] = {
      {TRACKER_GAIN, 1.0}, {TRACKER_BRITE, 0.0}, {TRACKER_ERR, 0.0}, {TRACKER_DIST, 0.0},
      {TRACKER_PLNROTMAX, 0.04363323129985824}, {TRACKER_PLNSCLMAX, 0.015}, {TRACKER_PLNASPMAX, 0.015},
      {TRACKER_PLNAMDIFF, 0.12}, {TRACKER_PLNAMCOVER, 0.5}, {TRACKER_PLNAMSPREAD, 0.02}, {TRACKER_PLNWIDTH, 0.0},
      {TRACKER_NNMINAMP, PrefDouble(PREF_nnSupvMinAmplitude, 0)}, {TRACKER_NNINPUT, 0.0},
      {TRACKER_NNSRCHFRAC, PrefDouble(PREF_nnSupvSearchFraction, 0)},
      {TRACKER_NNSPOTRED, PrefDouble(PREF_nnSupvSpotReduction, 0)},
  };
  for (const DblCase& c : dbls) {
    ASSERT_EQ(doc.GetType(A_TRACKER, t, c.id), DT_DBL) << c.id;
    // Compared exactly, without a tolerance: the stored default must be the same double as the
    // table's.
    EXPECT_EQ(doc.GetDouble(A_TRACKER, t, c.id), c.value) << c.id;
  }
  for (int32_t id : {TRACKER_SEED, TRACKER_SOLVE}) {
    // Starts at 9 so that a read which writes nothing fails the zero checks.
    Vector v(9, 9, 9);
    doc.GetValue(DT_VEC, &v, 24, A_TRACKER, t, id);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y + v.z, 0.0);
  }
  for (int32_t id : {TRACKER_RUID, TRACKER_PLNSTACK}) ASSERT_EQ(doc.GetType(A_TRACKER, t, id), DT_LONGID);
  // The stack value starts as the tracker's own identity, so with growing identities a later
  // tracker begins with a higher one.
  EXPECT_EQ(doc.GetLongId(A_TRACKER, t, TRACKER_PLNSTACK), doc.GetLongId(A_TRACKER, t, TRACKER_RUID));
  EXPECT_EQ(doc.GetType(A_TRACKER, t, TRACKER_UATTR), DT_NOD);
  Str s;
  doc.GetString(s, A_TRACKER, t, TRACKER_NNMODEL);
  EXPECT_STREQ(s.Text(), "");
  double c[2];
  doc.GetValue(DT_POINT, c, 16, A_TRACKER, t, TRACKER_PLNCENTER);
  EXPECT_EQ(c[0], 0.5);
  EXPECT_EQ(c[1], 0.5);

  // Lists: element type and default element, all empty.
  struct ListCase {
    int32_t id, type, len;
  };
  const ListCase lists[] = {
      {TRACKER_ENA, DT_ENAKEY, 4}, {TRACKER_KEY, DT_TRKKEY, 12}, {TRACKER_HIST, DT_TRKHIST, 16},
      {TRACKER_INDPATH, DT_INDIVKEY, 16}, {TRACKER_HASOFF, DT_ENAKEY, 4}, {TRACKER_HANDANIM, DT_ENAKEY, 4},
      {TRACKER_PLNTRACK, DT_VEC, 24}, {TRACKER_PLNTRACK + 3, DT_VEC, 24}, {TRACKER_PLNMASKPTS, DT_POINT, 16},
      {TRACKER_PLNMASKFLG, DT_CHAR, 1},
  };
  for (const ListCase& l : lists) {
    ASSERT_EQ(doc.GetType(A_TRACKER, t, l.id), DT_LIS) << l.id;
    // Index 0 gives the element type even though the list is empty, and the length below is the
    // bytes of one element, not of the list.
    EXPECT_EQ(doc.GetType(A_TRACKER, t, l.id, 0), l.type) << l.id;
    EXPECT_EQ(doc.GetLen(A_TRACKER, t, l.id), l.len) << l.id;
    EXPECT_EQ(doc.GetCount(A_TRACKER, t, l.id), 0) << l.id;
  }
  // Starts at 0, not -1, so an untouched variable cannot pass.
  int32_t ena = 0;
  doc.GetListDefault(DT_ENAKEY, &ena, 4, A_TRACKER, t, TRACKER_ENA);
  EXPECT_EQ(ena, -1);
  TrackerKey k0;
  doc.GetListDefault(DT_TRKKEY, &k0, 12, A_TRACKER, t, TRACKER_KEY);
  EXPECT_EQ(k0.frame, -1);

  const ChannelCase channels[] = {
      {TRACKER_SIZE, 0.02, 0.011254924029262803, 0}, {TRACKER_XSRCH, 0.015, 0.02, 0},
      {TRACKER_WEIGHT, 1.0, 0.0, 1}, {TRACKER_OFFSET, 0, 0, 0}, {TRACKER_PLNKEY, 0, 0, 0},
      {TRACKER_PLNSRCH + 3, 0, 0, 0}, {TRACKER_XHAIR, 0.15, 0, 0},
      {TRACKER_XHAIR + 1, 0, 0.25, 0}, {TRACKER_ILLUM, 1, 0, 0},
      {TRACKER_ILLUM + 2, 1, 0, 0},
  };
  for (const ChannelCase& ch : channels) {
    ASSERT_EQ(doc.GetType(A_TRACKER, t, ch.id), DT_LIS) << ch.id;
    GenKey d;
    doc.GetListDefault(DT_GENKEY, &d, 32, A_TRACKER, t, ch.id);
    EXPECT_DOUBLE_EQ(d.val[0], ch.d0) << ch.id;
    EXPECT_DOUBLE_EQ(d.val[1], ch.d1) << ch.id;
    // The default element carries frame -1, which tells it from a real key such as the weight's at
    // frame 0.
    EXPECT_EQ(d.frame, -1) << ch.id;
    EXPECT_EQ(d.keytype, 1) << ch.id;
    EXPECT_EQ(doc.GetCount(A_TRACKER, t, ch.id), ch.keys) << ch.id;
  }
  // The weight's single key repeats the default's value 1.0 and key type 1, but sits at frame 0.
  GenKey w;
  doc.GetValue(DT_GENKEY, &w, 32, A_TRACKER, t, TRACKER_WEIGHT, 0);
  EXPECT_EQ(w.val[0], 1.0);
  EXPECT_EQ(w.frame, 0);
  EXPECT_EQ(w.keytype, 1);

  // Every id 0-84 but the two old ones is written.
  EXPECT_EQ(doc.GetCount(A_TRACKER, t), 85);
  // The count includes empty slots: ids 0 to 84 make 85, of which 83 hold a value.
  for (int32_t id = 0; id <= 84; ++id) {
    if (id == TRACKER_ASPECT || id == TRACKER_YSRCH)
      EXPECT_EQ(doc.GetType(A_TRACKER, t, id), DT_NUL) << id;
    else
      EXPECT_NE(doc.GetType(A_TRACKER, t, id), DT_NUL) << id;
  }
  // Appended to its object, with a cache entry.
  ASSERT_EQ(axs.NTrkInObj(scene.camera), 1);
  EXPECT_EQ(axs.NthObjTrk(scene.camera, 0), t);
  EXPECT_EQ(axs.CacheCount(), 1);
}

TEST_F(TrkRecTest, NamesComeFromTheSceneCounter) {
  scene.Fill([&] { doc.SetInt(40, A_SCENE, SCENE_NEXT_TRACKER); });
  const char* want[] = {"Tracker1", "Tracker2", "Tracker3"};
  for (const char* w : want) {
    const int32_t t = scene.AddTracker();
    Str s;
    doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
    EXPECT_STREQ(s.Text(), w);
  }
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_NEXT_TRACKER), 4);
  // Moving the counter ahead takes effect at once: 17 names the next tracker Tracker17 and leaves
  // 18 behind.
  scene.Fill([&] { doc.SetInt(17, A_SCENE, SCENE_NEXT_TRACKER); });
  const int32_t t = scene.AddTracker();
  Str s;
  doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
  EXPECT_STREQ(s.Text(), "Tracker17");
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_NEXT_TRACKER), 18);
}

// A clock that stands still, so any growth in the identities must come from the last one issued
// and not from time passing.
int64_t FixedClock() { return 1000; }

TEST_F(TrkRecTest, IdentitiesStrictlyIncrease) {
  // The clock is shared beyond this fixture, so the previous one is kept and put back below; the
  // checks in between are non-fatal, so a failure still reaches that restore.
  RuidClockFn prev = SetRuidClock(FixedClock);
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < 5; ++i) rows.push_back(scene.AddTracker());
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(axs.GetTrkRuid(rows[i]), axs.GetTrkRuid(rows[i - 1]) + 1);
  // A scene from a clock ahead of this one.
  const RUID future = axs.GetTrkRuid(rows.back()) + 5000000;
  // Lifts the last issued identity above what the clock gives; the next tracker then continues
  // from there with future + 1.
  RaiseLastRuid(future);
  const int32_t t = scene.AddTracker();
  EXPECT_EQ(axs.GetTrkRuid(t), future + 1);
  SetRuidClock(prev);
  // Lookup by identity must still find the five earlier rows after the jump.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(axs.FindTrkByRuid(axs.GetTrkRuid(rows[i])), rows[i]);
}

TEST_F(TrkRecTest, SceneLayerHooksReachTheTrackerLayer) {
  // The point import makes whole tracker rows.
  const std::string path = scene.dir.File("points.txt");
  FILE* f = std::fopen(path.c_str(), "wb");
  // Fatal, since writing through a null file pointer would crash.
  ASSERT_TRUE(f);
  std::fputs("Corner 1 2 3\n", f);
  std::fclose(f);
  // The caller opens and accepts the undo group around the import.
  doc.BeginUndo();
  EXPECT_EQ(ImportTrackerLocations(doc, path.c_str()), 1);
  doc.AcceptUndo("import");
  ASSERT_EQ(axs.TNTracker(), 1);
  Str name;
  doc.GetString(name, A_TRACKER, 0, TRACKER_NAME);
  EXPECT_STREQ(name.Text(), "Corner");
  // The same slot count as a row made by AddTracker, so the import leaves no short row.
  EXPECT_EQ(doc.GetCount(A_TRACKER, 0), 85);
  EXPECT_EQ(axs.CacheCount(), 1);
  // Unlike a plainly added tracker, whose TRACKER_ISSEL is 0, an imported one ends up selected.
  EXPECT_EQ(axs.NSelected(), 1);
  // The object layer's solved-position query.
  Vector out;
  // The coordinates read from the file do not count as a solve: the query answers false until
  // SetTrkSolved runs.
  EXPECT_FALSE(CurrentObjHooks().TrkSolvedWorld(doc, 0, 0, out));
  scene.Fill([&] { axs.SetTrkSolved(0, Vector(1, 2, 3), 1); });
  // Fatal, because out is only meaningful once the query succeeds.
  ASSERT_TRUE(CurrentObjHooks().TrkSolvedWorld(doc, 0, 0, out));
  EXPECT_EQ(out.y, 2.0);
}

}  // namespace

// The tracker row reader against the access layer's path reads over a scene
// of trackers in every state: unsolved, solved on the camera and on a moving
// object, far, solved per frame, hidden, disabled from a frame on, tracked
// backwards, locked, with an active offset, of another object, and with
// attributes of another type; damaged lengths read as the defaults where the
// path reads report an internal error.
#include "tracking/trkrow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/expect_assert.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

constexpr int32_t kFrames = 12;

class TrkRowTest : public ::testing::Test {
 protected:
  TrkRowTest() {
    moving = scene.AddMoving();
    for (int32_t f = 0; f < kFrames; ++f) {
      scene.SetPose(scene.camera, f, Vector(0.1 * f, 0, -5), Vector(0, 2.0 * f, 0));
      scene.SetPose(moving, f, Vector(1, 0.3 * f, 2), Vector(5.0 * f, -3, 1));
    }
  }
  // A tracker of object o tracked on frames 0-7 (frame 3 lost), enabled from 0.
  int32_t Tracked(int32_t o) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] {
      for (int32_t f = 0; f < 8; ++f)
        axs.SetTrkFrame(t, f, f == 3 ? TRK_FLAGS_LOST : TRK_FLAGS_TRACKED, Point(0.05 * f - 0.2, 0.1 - 0.03 * f),
                        0.5 + 0.01 * f, true);
      axs.SetTrkEnabled(t, 0, true);
    });
    return t;
  }
  TrkScene scene{kFrames};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  int32_t moving = -1;
};

TEST_F(TrkRowTest, AnswersAsTheAccessLayerInEveryState) {
  struct Made {
    const char* what;
    int32_t t;
  };
  std::vector<Made> made;
  made.push_back({"unsolved", Tracked(scene.camera)});
  const int32_t solved = Tracked(scene.camera);
  scene.Fill([&] { axs.SetTrkSolved(solved, Vector(0.5, -1, 7), 1); });
  made.push_back({"solved on the camera", solved});
  const int32_t onObject = Tracked(moving);
  scene.Fill([&] { axs.SetTrkSolved(onObject, Vector(0.25, 2, -1), 1); });
  made.push_back({"solved on a moving object", onObject});
  const int32_t far = Tracked(moving);
  scene.Fill([&] {
    axs.SetTrkSolved(far, Vector(0, 0, 100), 1);
    doc.SetInt(1, A_TRACKER, far, TRACKER_GOTFAR);
  });
  made.push_back({"far", far});
  const int32_t perFrame = Tracked(scene.camera);
  scene.Fill([&] {
    for (int32_t f = 0; f < 6; ++f) axs.SetTrkIndPath(perFrame, f, Vector(f, 2 * f, -f), f == 4 ? 0 : 2);
    axs.SetTrkSolved(perFrame, Vector(1, 1, 1), 2);
  });
  made.push_back({"solved per frame", perFrame});
  const int32_t odd = Tracked(scene.camera);
  scene.Fill([&] { axs.SetTrkSolved(odd, Vector(3, 1, 4), 3); });
  made.push_back({"solved state 3", odd});
  const int32_t hidden = Tracked(scene.camera);
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, hidden, TRACKER_SHOWN); });
  made.push_back({"hidden", hidden});
  const int32_t disabled = Tracked(scene.camera);
  scene.Fill([&] { axs.SetTrkEnabled(disabled, 5, false); });
  made.push_back({"disabled from frame 5", disabled});
  const int32_t backward = Tracked(scene.camera);
  scene.Fill([&] {
    axs.SetTrkEnabled(backward, 6, false);
    axs.SetTrkBackwardFlag(backward, true);
    axs.SetTrkEnabled(backward, 2, true);
  });
  made.push_back({"backward", backward});
  const int32_t locked = Tracked(scene.camera);
  scene.Fill([&] {
    axs.SetTrkEnabled(locked, 4, false);
    doc.SetInt(1, A_TRACKER, locked, TRACKER_DONE);
  });
  made.push_back({"locked", locked});
  const int32_t offset = Tracked(scene.camera);
  scene.Fill([&] {
    axs.SetTrkOffset(offset, 2, Point(0.01, -0.02));
    axs.SetTrkOffset(offset, 6, Point(0.03, 0.04));
    axs.SetTrkOffsetActive(offset, 2, true);
    axs.SetTrkOffsetActive(offset, 7, false);
  });
  made.push_back({"offset from frame 2 to 6", offset});
  const int32_t selected = Tracked(moving);
  scene.Fill([&] { axs.SetTrkSelected(selected, true); });
  made.push_back({"selected, other object, unsolved", selected});
  // Attributes of another type: each reads as its default both ways.
  const int32_t typed = Tracked(scene.camera);
  scene.Fill([&] {
    const double zero = 0, one = 1;
    const int32_t on = 1;
    doc.PutNode(new Datum(DT_DBL, &zero, 8), A_TRACKER, typed, TRACKER_SHOWN);
    doc.PutNode(new Datum(DT_DBL, &one, 8), A_TRACKER, typed, TRACKER_DONE);
    doc.PutNode(new Datum(DT_DBL, &one, 8), A_TRACKER, typed, TRACKER_ISSOLVED);
    doc.PutNode(new Datum(DT_INT, &on, 4), A_TRACKER, typed, TRACKER_HASOFF);  // an int where the switch list goes
  });
  made.push_back({"attributes of another type", typed});
  // A record list with nothing in it and no enable keys.
  const int32_t bare = scene.AddTracker();
  made.push_back({"new tracker", bare});

  const NodeTab* table = SceneTableAt(doc, A_TRACKER);
  ASSERT_NE(table, nullptr);
  for (const Made& m : made) {
    SCOPED_TRACE(m.what);
    const int32_t t = m.t;
    const TrkRowRead r(table, t);
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.Tracker(), t);
    EXPECT_EQ(r.Shown(), axs.IsTrkShown(t));
    EXPECT_EQ(r.Locked(), axs.IsTrkLocked(t));
    EXPECT_EQ(r.Backward(), axs.IsTrkBackward(t));
    EXPECT_EQ(r.Selected(), axs.IsTrkSelected(t));
    EXPECT_EQ(r.Obj(), axs.GetTrkObj(t));
    const TrkRowRead byDb(doc, t);
    EXPECT_EQ(byDb.Obj(), axs.GetTrkObj(t));
    for (int32_t n = 0; n < kFrames + 3; ++n) {
      SCOPED_TRACE(testing::Message() << "frame " << n);
      const TrackerHist a = r.Hist(n), b = axs.GetTrkHist(t, n);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
      EXPECT_EQ(r.Enabled(n), axs.IsTrkEnabled(t, n));
      EXPECT_EQ(r.OffsetActive(n), axs.IsTrkOffsetActive(t, n));
      EXPECT_EQ(r.Switch(TRACKER_HANDANIM, n), axs.IsTrkHandAnimated(t, n));
      for (const bool raw : {false, true}) {
        Point p1, p2;
        double f1 = -1, f2 = -2;
        EXPECT_EQ(r.Frame(axs, n, p1, f1, raw), axs.GetTrkFrame(t, n, p2, f2, raw)) << raw;
        EXPECT_EQ(p1.x, p2.x) << raw;
        EXPECT_EQ(p1.y, p2.y) << raw;
        EXPECT_EQ(f1, f2) << raw;
      }
      Vector want(-7, -7, -7);
      const bool has = axs.GetTrkSolvedWorld(t, n, want);
      // The pose of the tracker's object, and another object's (which
      // leaves the read to the access layer).
      for (const int32_t o : {axs.GetTrkObj(t), axs.GetTrkObj(t) == moving ? scene.camera : moving}) {
        const TrkObjPose pose(doc, o, n);
        Vector got(-7, -7, -7);
        EXPECT_EQ(r.SolvedWorld(axs, pose, got), has) << o;
        if (!has) continue;
        EXPECT_EQ(got.x, want.x) << o;
        EXPECT_EQ(got.y, want.y) << o;
        EXPECT_EQ(got.z, want.z) << o;
      }
    }
    // Frame -1 is no record: zeros (the path read reports it).
    const TrackerHist none = r.Hist(-1);
    EXPECT_EQ(none.flags, 0u);
    EXPECT_EQ(none.u, 0.0f);
    EXPECT_EQ(none.fom, 0.0f);
  }
  // A pass over them all: what its stages kept answers as the access layer.
  std::vector<int32_t> ids;
  for (const Made& m : made) ids.push_back(m.t);
  for (int32_t n = -1; n < kFrames + 3; ++n) {
    TrkRowPass pass(table, ids.data(), 0, static_cast<int32_t>(ids.size()), n, false);
    for (const Made& m : made) {
      SCOPED_TRACE(testing::Message() << m.what << ", frame " << n);
      pass.Next();
      EXPECT_EQ(pass.Shown(), axs.IsTrkShown(m.t));
      EXPECT_EQ(pass.Locked(), axs.IsTrkLocked(m.t));
      if (n < 0) continue;  // the path read reports frame -1
      Point p1, p2;
      double f1 = -1, f2 = -2;
      EXPECT_EQ(pass.Frame(axs, p1, f1), axs.GetTrkFrame(m.t, n, p2, f2, false));
      EXPECT_EQ(p1.x, p2.x);
      EXPECT_EQ(p1.y, p2.y);
      EXPECT_EQ(f1, f2);
    }
  }
  // A few answers the comparison must have seen.
  Point p;
  double fom;
  EXPECT_FALSE(TrkRowRead(table, hidden).Shown());
  EXPECT_TRUE(TrkRowRead(table, typed).Shown());
  EXPECT_EQ(TrkRowRead(table, disabled).Frame(axs, 6, p, fom, true), TRK_VALID_DISABLED);
  EXPECT_EQ(TrkRowRead(table, locked).Frame(axs, 6, p, fom, true), TRK_FLAGS_TRACKED);
  EXPECT_TRUE(TrkRowRead(table, backward).Backward());
  TrkRowRead(table, offset).Frame(axs, 4, p, fom, false);
  EXPECT_NE(p.x, static_cast<float>(0.05 * 4 - 0.2));  // the offset is on
  Vector w;
  EXPECT_TRUE(TrkRowRead(table, perFrame).SolvedWorld(axs, TrkObjPose(doc, scene.camera, 5), w));
  EXPECT_EQ(w.y, 10);
  EXPECT_FALSE(TrkRowRead(table, perFrame).SolvedWorld(axs, TrkObjPose(doc, scene.camera, 4), w));
}

// The pass over a list of trackers: each reader it hands out, in list order,
// answers as the access layer for that tracker, over lists shorter and longer
// than its look-ahead, ranges that start inside the list, repeated rows and
// ids that name no row.
TEST_F(TrkRowTest, PassReadersAnswerAsTheAccessLayerInListOrder) {
  std::vector<int32_t> made;
  for (int32_t k = 0; k < 60; ++k) {
    const int32_t t = Tracked(k % 2 ? scene.camera : moving);
    scene.Fill([&] {
      switch (k % 6) {
        case 1: doc.SetInt(0, A_TRACKER, t, TRACKER_SHOWN); break;
        case 2:
          axs.SetTrkEnabled(t, 4, false);
          doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
          break;
        case 3: axs.SetTrkEnabled(t, 5, false); break;
        case 4:
          axs.SetTrkEnabled(t, 6, false);
          axs.SetTrkBackwardFlag(t, true);
          axs.SetTrkEnabled(t, 2, true);
          break;
        case 5:
          axs.SetTrkOffset(t, 2, Point(0.01, -0.02));
          axs.SetTrkOffsetActive(t, 2, true);
          axs.SetTrkSolved(t, Vector(0.5, -1, 7), 1);
          break;
        default: break;
      }
    });
    made.push_back(t);
  }
  const int32_t bare = scene.AddTracker();
  const NodeTab* table = SceneTableAt(doc, A_TRACKER);
  ASSERT_NE(table, nullptr);
  // Every tracker, then the list again backwards with ids of no row mixed in.
  std::vector<int32_t> ids = made;
  ids.push_back(bare);
  for (size_t k = made.size(); k-- > 0;) {
    ids.push_back(made[k]);
    if (k % 7 == 0) ids.push_back(k % 2 ? -1 : table->Count() + static_cast<int32_t>(k));
  }
  const int32_t size = static_cast<int32_t>(ids.size());
  struct Range {
    int32_t first, end;
  } ranges[] = {{0, 0}, {0, 1}, {3, 10}, {0, 25}, {7, size}, {0, size}};
  int32_t invalid = 0, hidden = 0, locked = 0;
  for (const Range& g : ranges)
    for (const int32_t n : {0, 3, 6, 11})
      for (const bool solved : {false, true}) {
        SCOPED_TRACE(testing::Message() << "ids " << g.first << " to " << g.end << ", frame " << n
                                        << (solved ? ", solved reads asked for" : ""));
        TrkRowPass pass(table, ids.data(), g.first, g.end, n, solved);
        for (int32_t i = g.first; i < g.end; ++i) {
          const int32_t t = ids[static_cast<size_t>(i)];
          SCOPED_TRACE(testing::Message() << "tracker " << t);
          const TrkRowRead r = pass.Next();
          EXPECT_EQ(r.Tracker(), t);
          const bool row = t >= 0 && t < table->Count();
          ASSERT_EQ(r.Valid(), row);
          // What the stages kept answers as the reader, rows or none.
          EXPECT_EQ(pass.Shown(), r.Shown());
          EXPECT_EQ(pass.Locked(), r.Locked());
          {
            Point p1(9, 9), p2(8, 8);
            double f1 = -1, f2 = -2;
            EXPECT_EQ(pass.Frame(axs, p1, f1), r.Frame(axs, n, p2, f2, false));
            EXPECT_EQ(p1.x, p2.x);
            EXPECT_EQ(p1.y, p2.y);
            EXPECT_EQ(f1, f2);
          }
          if (!row) {
            ++invalid;
            continue;
          }
          hidden += !axs.IsTrkShown(t);
          locked += axs.IsTrkLocked(t);
          EXPECT_EQ(r.Shown(), axs.IsTrkShown(t));
          EXPECT_EQ(r.Locked(), axs.IsTrkLocked(t));
          EXPECT_EQ(r.Enabled(n), axs.IsTrkEnabled(t, n));
          Point p1, p2;
          double f1 = -1, f2 = -2;
          EXPECT_EQ(r.Frame(axs, n, p1, f1, false), axs.GetTrkFrame(t, n, p2, f2, false));
          EXPECT_EQ(p1.x, p2.x);
          EXPECT_EQ(p1.y, p2.y);
          EXPECT_EQ(f1, f2);
          Vector got(-7, -7, -7), want(-7, -7, -7);
          const bool has = axs.GetTrkSolvedWorld(t, n, want);
          EXPECT_EQ(r.SolvedWorld(axs, TrkObjPose(doc, axs.GetTrkObj(t), n), got), has);
          if (has) {
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.z, want.z);
          }
        }
      }
  // The lists held what the comparison is about.
  EXPECT_GT(invalid, 0);
  EXPECT_GT(hidden, 0);
  EXPECT_GT(locked, 0);
  // No ids: a pass of nothing.
  TrkRowPass none(table, nullptr, 0, 5, 0, true);
  EXPECT_FALSE(none.Next().Valid());
}

// Values of a damaged length: the path reads report an internal error, the
// row reader answers the default (and a zero record), as the tracker access's
// flag and history reads do (through the typed row).
TEST_F(TrkRowTest, DamagedLengthsReadAsDefaults) {
  const int32_t t = Tracked(scene.camera);
  scene.Fill([&] {
    const int64_t wide = 1;
    doc.PutNode(new Datum(DT_INT, &wide, 8), A_TRACKER, t, TRACKER_DONE);
    doc.PutNode(new Datum(DT_INT, &wide, 8), A_TRACKER, t, TRACKER_SHOWN);
    doc.PutNode(new Datum(DT_INT, &wide, 8), A_TRACKER, t, TRACKER_ISSOLVED);
    // Records of 12 bytes and keys of 8: lists of damaged element lengths.
    const uint8_t rec[12] = {4, 0, 0, 0};
    auto* hist = new ListHdr(DT_TRKHIST, rec, 12);
    hist->Reserve(4);
    doc.PutNode(hist, A_TRACKER, t, TRACKER_HIST);
    const int64_t key = 0x80000000;
    auto* ena = new ListHdr(DT_ENAKEY, &key, 8);
    ena->Reserve(1);
    doc.PutNode(ena, A_TRACKER, t, TRACKER_ENA);
  });
  EXPECT_FALSE(axs.IsTrkLocked(t));
  EXPECT_EQ(axs.GetTrkHist(t, 2).flags, 0u);
  EXPECT_ZV_ASSERT(axs.IsTrkEnabled(t, 3), "");
  const TrkRowRead r(doc, t);
  EXPECT_FALSE(r.Locked());
  EXPECT_TRUE(r.Shown());
  EXPECT_EQ(r.SolvedState(), 0);
  const TrackerHist h = r.Hist(2);
  EXPECT_EQ(h.flags, 0u);
  EXPECT_FALSE(r.Enabled(3));
  Point p(9, 9);
  double fom = 9;
  EXPECT_EQ(r.Frame(axs, 2, p, fom, false), 0u);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(fom, 0);
  Vector w;
  EXPECT_FALSE(r.SolvedWorld(axs, TrkObjPose(doc, scene.camera, 2), w));
  // The pass's kept reads answer the same defaults.
  const int32_t ids[] = {t};
  TrkRowPass pass(SceneTableAt(doc, A_TRACKER), ids, 0, 1, 2, false);
  pass.Next();
  EXPECT_FALSE(pass.Locked());
  EXPECT_TRUE(pass.Shown());
  p = Point(9, 9), fom = 9;
  EXPECT_EQ(pass.Frame(axs, p, fom), 0u);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(fom, 0);
  // Rows that are not there read as a tracker with nothing set.
  EXPECT_FALSE(TrkRowRead(doc, 1000).Valid());
  EXPECT_FALSE(TrkRowRead(static_cast<const NodeTab*>(nullptr), 0).Valid());
  EXPECT_TRUE(TrkRowRead(doc, 1000).Shown());
  EXPECT_EQ(TrkRowRead(doc, -1).Obj(), -1);
}

}  // namespace

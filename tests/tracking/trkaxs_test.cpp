// The tracker access layer: transition lists read and written in both
// directions, offsets applied symmetrically, reported flags, the lock rule,
// the cache table across deletion, cloning and undo, and undo of edits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

// Builds small scenes and checks what the tracker calls on axs store and report. Raw setup goes
// through scene.Fill and doc, which lets a case plant lists, locks and flags without using the
// setters under check; edits through axs mostly run in an undo group. Results are read back
// through axs, from the stored rows, or as the bytes of the whole scene when nothing may have
// changed. The pattern cache lives beside the document, so the cases that undo or abandon added or
// deleted trackers rebuild it before going on.
class TrkAxsTest : public TrkFixture {
 protected:
  // Writes the elements by index straight into the list, without the redundancy rules of
  // SetTrkEnabled. Nothing sorts or clears here, so callers pass ascending frames and start from a
  // tracker whose list is empty.
  void Enable(int32_t t, std::initializer_list<std::pair<int32_t, bool>> elems, int32_t attr = TRACKER_ENA) {
    scene.Fill([&] {
      int32_t i = 0;
      for (auto [f, v] : elems) {
        const int32_t e = EnaKey(f, v);
        doc.SetValue(DT_ENAKEY, &e, 4, A_TRACKER, t, attr, i++);
      }
    });
  }
  // Unpacks the stored list itself, so a redundant element shows up here even when every frame
  // would read the same with or without it.
  std::vector<std::pair<int32_t, bool>> Elems(int32_t t, int32_t attr = TRACKER_ENA) {
    std::vector<std::pair<int32_t, bool>> out;
    for (int32_t i = 0; i < doc.GetCount(A_TRACKER, t, attr); ++i) {
      int32_t e;
      doc.GetValue(DT_ENAKEY, &e, 4, A_TRACKER, t, attr, i);
      out.emplace_back(EnaFrame(e), EnaValue(e));
    }
    return out;
  }
  void Backward(int32_t t, bool b) {
    scene.Fill([&] { doc.SetInt(b ? 1 : 0, A_TRACKER, t, TRACKER_BWD); });
  }
  // Accepts everything f does as one undo group, so a single UndoStep takes all of it back.
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
};

TEST_F(TrkAxsTest, TransitionListsReadInTheTrackingDirection) {
  const int32_t t = scene.AddTracker();
  Enable(t, {{5, true}, {20, false}});
  // Forward, the last element at or before n decides: 5 turns on frames 5 to 19 and 20 turns the
  // rest off.
  for (int32_t n = 0; n < 30; ++n) EXPECT_EQ(axs.IsTrkEnabled(t, n), n >= 5 && n < 20) << n;
  Backward(t, true);
  // Backward, the first element at or after n decides. Frames 0 to 5 read the on at 5, frames 6 to
  // 20 read the off at 20, and from 21 on no element is left, which reads as off.
  for (int32_t n = 0; n < 30; ++n) EXPECT_EQ(axs.IsTrkEnabled(t, n), n <= 5) << n;
  // With no elements at all, each of the three lists reads as off in both directions.
  const int32_t e = scene.AddTracker();
  for (bool b : {false, true}) {
    Backward(e, b);
    for (int32_t n : {0, 7, 99}) {
      EXPECT_FALSE(axs.IsTrkEnabled(e, n));
      EXPECT_FALSE(axs.IsTrkOffsetActive(e, n));
      EXPECT_FALSE(axs.IsTrkHandAnimated(e, n));
    }
  }
}

TEST_F(TrkAxsTest, SetAndRemoveRules) {
  using E = std::vector<std::pair<int32_t, bool>>;
  // The after list is the exact stored list, not the state per frame, so leftover redundant
  // elements fail the case.
  struct Case {
    const char* what;
    bool backward;
    E before;
    int32_t n;
    bool x;
    E after;
  };
  // An element is kept only if it changes the state that reaches it in the tracking direction.
  // Setting 20 on in {10 on, 20 off} drops 20, since 10 already gives on. Backward, setting 9 on
  // in {9 off, 50 on} drops 9, since 50 supplies the on. Elements further along are not tidied:
  // after {10 on, 20 off, 30 on} loses 20, the on at 30 stays although it now repeats the one at
  // 10.
  const Case cases[] = {
      {"same state: nothing", false, {{10, true}}, 15, true, {{10, true}}},
      {"new element", false, {{10, true}}, 15, false, {{10, true}, {15, false}}},
      {"redundant element goes", false, {{10, true}, {20, false}}, 20, true, {{10, true}}},
      {"element changes value", false, {{10, true}, {20, false}, {30, true}}, 20, true, {{10, true}, {30, true}}},
      {"first element to off goes", false, {{10, true}}, 10, false, {}},
      {"empty list on", false, {}, 4, true, {{4, true}}},
      {"empty list off", true, {}, 4, false, {}},
      {"backward same state", true, {{9, false}, {50, true}}, 30, true, {{9, false}, {50, true}}},
      {"backward new element", true, {{9, false}, {50, true}}, 30, false, {{9, false}, {30, false}, {50, true}}},
      {"backward redundant goes", true, {{9, false}, {50, true}}, 9, true, {{50, true}}},
      {"later repeats stay", false, {{10, true}, {20, false}}, 5, false, {{10, true}, {20, false}}},
      {"later repeats stay 2", false, {{10, false}, {20, true}}, 5, true, {{5, true}, {10, false}, {20, true}}},
  };
  for (const Case& c : cases) {
    const int32_t t = scene.AddTracker();
    Backward(t, c.backward);
    scene.Fill([&] {
      for (size_t i = 0; i < c.before.size(); ++i) {
        const int32_t e = EnaKey(c.before[i].first, c.before[i].second);
        doc.SetValue(DT_ENAKEY, &e, 4, A_TRACKER, t, TRACKER_ENA, static_cast<int32_t>(i));
      }
    });
    Group([&] { axs.SetTrkEnabled(t, c.n, c.x); });
    EXPECT_EQ(Elems(t), c.after) << c.what;
  }
  // Flags 0 removes just the element at n, 4 removes n and all that follows in the tracking
  // direction, and 8 empties the list. The answer is 0 only when flags 0 finds no element at n;
  // with 4 it is 1 even when nothing lies there, as for frame 99.
  struct Remove {
    bool backward;
    int32_t n, flags, answer;
    E after;
  };
  // With flags 4 at frame 10, forward removes 10 and 15 and leaves 5, while backward removes 10
  // and 5 and leaves 15.
  const E base{{5, true}, {10, false}, {15, true}};
  const Remove removes[] = {
      {false, 10, 0, 1, {{5, true}, {15, true}}}, {false, 11, 0, 0, base},
      {false, 10, 4, 1, {{5, true}}},             {true, 10, 4, 1, {{15, true}}},
      {false, 99, 4, 1, base},                    {true, 0, 8, 1, {}},
  };
  for (const Remove& r : removes) {
    const int32_t t = scene.AddTracker();
    Backward(t, r.backward);
    Enable(t, {{5, true}, {10, false}, {15, true}});
    int32_t answer = -1;
    Group([&] { answer = axs.DelTrkEnableKeys(t, r.n, r.flags); });
    EXPECT_EQ(answer, r.answer) << r.n << " " << r.flags;
    EXPECT_EQ(Elems(t), r.after) << r.n << " " << r.flags;
  }
  const int32_t e = scene.AddTracker();
  EXPECT_EQ(axs.DelTrkEnableKeys(e, 3, 8), 1);  // nothing there, still an answer of 1
}

// The reading rule by brute force over a plain element map.
bool ReadModel(const std::map<int32_t, bool>& m, int32_t n, bool bwd) {
  // upper_bound finds the first element after n, so the one before it is the last at or before n.
  // If there is none, the state is off.
  if (!bwd) {
    auto it = m.upper_bound(n);
    return it == m.begin() ? false : std::prev(it)->second;
  }
  // lower_bound includes an element at n itself, which matches the backward rule that an element
  // counts on its own frame.
  auto it = m.lower_bound(n);
  return it == m.end() ? false : it->second;
}

TEST_F(TrkAxsTest, RandomTransitionEditsMatchAPerFrameModel) {
  // The fixed seed makes a failing operation number repeatable.
  std::mt19937 rng(20261218);
  constexpr int32_t kFrames = 48;
  for (bool bwd : {false, true}) {
    const int32_t t = scene.AddTracker();
    Backward(t, bwd);
    std::map<int32_t, bool> model;
    std::vector<bool> before(kFrames);
    doc.BeginUndo();
    for (int32_t op = 0; op < 5000; ++op) {
      // Taken before the edit, so the frames behind n can be compared with their old state
      // afterwards.
      for (int32_t n = 0; n < kFrames; ++n) before[n] = ReadModel(model, n, bwd);
      // Gives frames 4 to 43 of 48, which leaves frames without elements at both ends, where the
      // missing-element rule is read.
      const int32_t n = static_cast<int32_t>(rng() % (kFrames - 8)) + 4;
      // Seven in ten operations set a state, two remove a single element and one clears from n
      // onward, so the list keeps growing back between clears.
      const int32_t kind = static_cast<int32_t>(rng() % 10);
      if (kind < 7) {
        const bool x = rng() & 1;
        axs.SetTrkEnabled(t, n, x);
        // Model: the element at n as the state from n on, dropped when it
        // repeats the state without it.
        const bool cur = ReadModel(model, n, bwd);
        auto at = model.find(n);
        if (at == model.end()) {
          // With no element at n, one is added only for a change: in {10 on}, setting 15 off
          // stores an element, while setting 15 on stores nothing.
          if (x != cur) model[n] = x;
        } else {
          // The state that would reach n if its own element were gone. Forward, lower_bound lands
          // on that element and the step back passes it; backward, upper_bound skips it. Using cur
          // here would compare the element with itself.
          bool prev = false;
          if (!bwd) {
            auto it = model.lower_bound(n);
            if (it != model.begin()) prev = std::prev(it)->second;
          } else {
            auto it = model.upper_bound(n);
            if (it != model.end()) prev = it->second;
          }
          if (x == prev)
            model.erase(at);
          else
            at->second = x;
        }
        ASSERT_EQ(axs.IsTrkEnabled(t, n), x);
        // Frames behind n in the tracking direction never change.
        for (int32_t m = 0; m < kFrames; ++m) {
          if (bwd ? m > n : m < n) {
            ASSERT_EQ(axs.IsTrkEnabled(t, m), before[m]) << m;
          }
        }
      } else if (kind < 9) {
        const int32_t answer = axs.DelTrkEnableKeys(t, n, 0);
        ASSERT_EQ(answer, model.erase(n) ? 1 : 0);
      } else {
        axs.DelTrkEnableKeys(t, n, 4);
        // Mirrors flags 4, with n itself included in both directions. The erase result has to be
        // carried on as the iterator, because the erased one is no longer valid.
        for (auto it = model.begin(); it != model.end();)
          it = (bwd ? it->first <= n : it->first >= n) ? model.erase(it) : std::next(it);
      }
      for (int32_t m = 0; m < kFrames; ++m) ASSERT_EQ(axs.IsTrkEnabled(t, m), ReadModel(model, m, bwd)) << op;
      // Comparing frames can't reveal a redundant element, so the number of stored elements is
      // checked against the model as well.
      ASSERT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_ENA), static_cast<int32_t>(model.size()));
    }
    doc.AcceptUndo("random");
  }
}

TEST_F(TrkAxsTest, OffsetsRoundTripOnReadAndWriteBack) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-0.9, 0.9);
  const int32_t t = scene.AddTracker();
  Group([&] {
    // The offset keys are spread over the range, so most frames read an offset that comes from no
    // key of their own. The switches below make it active on frames 10 to 34 and from 60 on.
    for (int32_t f : {0, 13, 40, 77}) axs.SetTrkOffset(t, f, Point(U(rng) * 0.1, U(rng) * 0.1));
    axs.SetTrkOffsetActive(t, 10, true);
    axs.SetTrkOffsetActive(t, 35, false);
    axs.SetTrkOffsetActive(t, 60, true);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t n = 0; n < 100; ++n)
      axs.SetTrkFrame(t, n, (n % 9 == 4) ? TRK_FLAGS_LOST : TRK_FLAGS_TRACKED, Point(U(rng), U(rng)), 0.5, true);
    for (int32_t n = 5; n < 100; n += 11) axs.SetTrkKey(t, n, Point(U(rng), U(rng)), true);
  });
  // With raw false the offset is added on reading and has to be taken off on writing; with raw
  // true neither happens. Both ways must leave the stored position as it was.
  for (bool raw : {false, true}) {
    for (int32_t n = 0; n < 100; ++n) {
      const TrackerHist stored = axs.GetTrkHist(t, n);
      Point p;
      double fom;
      const uint32_t flags = axs.GetTrkFrame(t, n, p, fom, raw);
      // The enabled bit is reported from the transition list rather than from the stored flags, so
      // it is masked off before the flags are written back.
      Group([&] { axs.SetTrkFrame(t, n, flags & ~TRK_ENABLED, p, fom, raw); });
      const TrackerHist again = axs.GetTrkHist(t, n);
      // Exact equality is meant: a tolerance would hide a small drift that adds up each time a
      // frame is read and written again.
      EXPECT_EQ(again.u, stored.u) << n;
      EXPECT_EQ(again.v, stored.v) << n;
      // A lost frame has no position to shift, so the offset is expected only on valid frames
      // where it is active, and only in the non-raw reading.
      const bool applied = !raw && (stored.flags & TRK_VALID) && axs.IsTrkOffsetActive(t, n);
      const Point off = axs.GetTrkOffset(t, n);
      EXPECT_NEAR(p.x, stored.u + (applied ? off.x : 0.0), 1e-6) << n;
    }
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) {
      const TrackerKey k = axs.GetTrkKey(t, i);
      const Point p = axs.GetTrkKeyPos(t, i, raw);
      // Writing at the frame of an existing key replaces it, so index i still names the same key
      // afterwards.
      Group([&] { axs.SetTrkKey(t, k.frame, p, raw); });
      EXPECT_EQ(axs.GetTrkKey(t, i).u, k.u);
      EXPECT_EQ(axs.GetTrkKey(t, i).v, k.v);
    }
  }
}

TEST_F(TrkAxsTest, ReportedFlags) {
  const int32_t t = scene.AddTracker();
  Group([&] {
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkEnabled(t, 10, false);
    for (int32_t n : {2, 12}) axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(0.1, 0.2), 0, true);
    axs.SetTrkFrame(t, 13, TRK_FLAGS_LOST, Point(), 0, true);
    // Stored without the enabled bit, to show that the reported bit comes from the enable list,
    // which is on for frames 0 to 9.
    axs.SetTrkFrame(t, 3, TRK_FLAGS_TRACKED & ~TRK_ENABLED, Point(), 0, true);
  });
  struct Case {
    int32_t n;
    uint32_t flags;
  };
  // Frame 3 stores 5 and reports 7, as the list adds the enabled bit 2. Frame 12 stores 15 but is
  // disabled, which leaves only 0x40; the lost frame 13 reports 0. Frame 5 has nothing tracked and
  // reports just the enabled bit, and frame 200 is beyond the data and disabled.
  const Case cases[] = {{2, 15}, {3, 7}, {12, 0x40}, {13, 0}, {5, 2}, {200, 0}};
  for (const Case& c : cases) EXPECT_EQ(axs.GetTrkFlags(t, c.n), c.flags) << c.n;
  // Locked: the stored flags, whatever the enable list says.
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  EXPECT_EQ(axs.GetTrkFlags(t, 12), 15u);
  EXPECT_EQ(axs.GetTrkFlags(t, 3), 5u);
  // A disabled but valid frame still takes the offset when it is active.
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_DONE); });
  Group([&] {
    axs.SetTrkOffset(t, 0, Point(0.5, 0.25));
    axs.SetTrkOffsetActive(t, 0, true);
  });
  // The key at frame 0 holds at frame 12 too: 0.1 + 0.5 gives 0.6 and 0.2 + 0.25 gives 0.45.
  const Point p = axs.GetTrkPos(t, 12, false);
  EXPECT_NEAR(p.x, 0.6, 1e-6);
  EXPECT_NEAR(p.y, 0.45, 1e-6);
}

TEST_F(TrkAxsTest, SizeWeightAndColourEdges) {
  const int32_t t = scene.AddTracker();
  const double A = scene.Aspect();
  Group([&] {
    // A height of 0 leaves no usable aspect ratio, so the following SetTrkSize must give v as u
    // times the scene's aspect instead of keeping 0.
    axs.SetTrkSizeUV(t, 0, Point(0.03, 0.0));
    axs.SetTrkSize(t, 0, 0.05);
  });
  Point uv = axs.GetTrkSizeUV(t, 0);
  EXPECT_NEAR(uv.x, 0.05, 1e-12);
  EXPECT_NEAR(uv.y, 0.05 * A, 1e-12);
  // A size of 0 must not be stored as such; both extents stay positive.
  Group([&] { axs.SetTrkSize(t, 0, 0.0); });
  uv = axs.GetTrkSizeUV(t, 0);
  EXPECT_GT(uv.x, 0.0);
  EXPECT_GT(uv.y, 0.0);
  for (int32_t flags : {8, 0}) {
    Group([&] {
      axs.SetTrkWeight(t, 20, 0.25);
      // The first pass clears everything with flags 8. The second removes the key at 20 and then
      // asks for the one at 0 to go as well. Either way one key of weight 1 at frame 0 must
      // remain, so the list never becomes empty.
      axs.DelTrkWeightKeys(t, flags == 0 ? 20 : 0, flags);
      if (flags == 0) axs.DelTrkWeightKeys(t, 0, 0);
    });
    ASSERT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_WEIGHT), 1) << flags;
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, 32, A_TRACKER, t, TRACKER_WEIGHT, 0);
    EXPECT_EQ(k.frame, 0);
    EXPECT_EQ(k.val[0], 1.0);
  }
  scene.Fill([&] {
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
    doc.SetInt(3, A_TRACKER, t, TRACKER_BLIP);
  });
  // With a blip set, the zero-weight flag decides between preference colours 114 and 115; with
  // neither, colour 10 is used.
  EXPECT_EQ(axs.GetTrkColor(t), PrefColor(114));
  scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_ISZWT); });
  EXPECT_EQ(axs.GetTrkColor(t), PrefColor(115));
  scene.Fill([&] { doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP); });
  EXPECT_EQ(axs.GetTrkColor(t), PrefColor(10));
}

TEST_F(TrkAxsTest, LockedTrackersRefuseAndChangeNothing) {
  const int32_t t = scene.AddTracker();
  // Gives the refused calls something they could change: keys to delete, a path to clear and a
  // hand-animated span from 10 to 20 around the frame that HandInterpolateTrk is given.
  Group([&] {
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t n = 0; n < 30; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.9, true);
    axs.SetTrkKey(t, 5, Point(0.1, 0.1), true);
    axs.SetTrkKey(t, 25, Point(0.2, 0.1), true);
    axs.SetTrkHandAnimated(t, 10, true);
    axs.SetTrkHandAnimated(t, 20, false);
    axs.SetTrkOffsetActive(t, 3, true);
  });
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  // Each call asks for a real edit, so unchanged bytes mean that it was refused and not that it
  // had nothing to do.
  const std::pair<const char*, std::function<void()>> ops[] = {
      {"SetTrkKey", [&] { axs.SetTrkKey(t, 7, Point(0.3, 0.3), false); }},
      {"DelTrkKey", [&] { axs.DelTrkKey(t, 0); }},
      {"SetTrkFrame", [&] { axs.SetTrkFrame(t, 4, TRK_FLAGS_KEY, Point(0.5, 0.5), 0, false); }},
      {"ClearTrkPath", [&] { axs.ClearTrkPath(t); }},
      {"SetTrkEnabled", [&] { axs.SetTrkEnabled(t, 12, false); }},
      {"SetTrkOffsetActive", [&] { axs.SetTrkOffsetActive(t, 12, false); }},
      {"SetTrkHandAnimated", [&] { axs.SetTrkHandAnimated(t, 2, true); }},
      {"SetTrkSize", [&] { axs.SetTrkSize(t, 3, 0.1); }},
      {"SetTrkAspect", [&] { axs.SetTrkAspect(t, 3, 2.0); }},
      {"SetTrkSizeAspect", [&] { axs.SetTrkSizeAspect(t, 3, 0.1, 2.0); }},
      {"SetTrkSizeUV", [&] { axs.SetTrkSizeUV(t, 3, Point(0.1, 0.1)); }},
      {"SetTrkSearch", [&] { axs.SetTrkSearch(t, 3, Point(0.1, 0.1)); }},
      {"SetTrkOffset", [&] { axs.SetTrkOffset(t, 3, Point(0.1, 0.1)); }},
      {"SetTrkType", [&] { axs.SetTrkType(t, 3); }},
      {"SetTrkBackwardFlag", [&] { axs.SetTrkBackwardFlag(t, true); }},
      {"SetTrkMix", [&] { axs.SetTrkMix(t, 4); }},
      {"SetTrkCliffhanger", [&] { axs.SetTrkCliffhanger(t, true); }},
      {"SetTrkChannel", [&] { axs.SetTrkChannel(t, 2); }},
      {"HandInterpolateTrk", [&] { axs.HandInterpolateTrk(t, 12, 0); }},
  };
  for (const auto& [name, op] : ops) {
    const std::string before = scene.Bytes();
    const int32_t complaints = scene.hooks.complaints;
    Group(op);
    EXPECT_EQ(scene.Bytes(), before) << name;
    // Exactly one complaint per call, so a setter built on other setters must not report the lock
    // twice.
    EXPECT_EQ(scene.hooks.complaints, complaints + 1) << name;
  }
  // Not refused: selection, visibility, seed locks, the lock itself.
  Group([&] {
    axs.SetTrkSelected(t, true);
    axs.SetTrkShown(t, false);
    axs.SetTrkAxisLock(t, 7);
  });
  EXPECT_TRUE(axs.IsTrkSelected(t));
  EXPECT_FALSE(axs.IsTrkShown(t));
}

// The display gain is stored as 2^-stops; a stored 0 reads as 1/65535. Gain
// and brightness change on locked trackers too.
TEST_F(TrkAxsTest, GainStopsAndBrightnessRoundTrip) {
  const int32_t t = scene.AddTracker();
  EXPECT_DOUBLE_EQ(TrkGainStops(doc, t), 0.0);  // no row: gain 1
  EXPECT_DOUBLE_EQ(TrkBrightness(doc, t), 0.0);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
  // Pairs of stops and stored gain: 1 stop stores 2^-1 = 0.5 and -2 stops store 2^2 = 4.
  const double cases[][2] = {{0.0, 1.0}, {1.0, 0.5}, {-2.0, 4.0}, {3.5, 0.08838834764831845}};
  for (const auto& c : cases) {
    Group([&] { SetTrkGainStops(doc, t, c[0]); });
    EXPECT_DOUBLE_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_GAIN), c[1]) << c[0];
    EXPECT_NEAR(TrkGainStops(doc, t), c[0], 1e-12) << c[0];
  }
  // The logarithm of 0 isn't finite; the substitute keeps the answer just under 16 stops.
  scene.Fill([&] { doc.SetDouble(0.0, A_TRACKER, t, TRACKER_GAIN); });
  EXPECT_DOUBLE_EQ(TrkGainStops(doc, t), std::log2(65535.0));
  Group([&] { SetTrkBrightness(doc, t, 0.25); });
  EXPECT_DOUBLE_EQ(TrkBrightness(doc, t), 0.25);
}

TEST_F(TrkAxsTest, CacheEntriesFollowTheirTrackers) {
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(), c = scene.AddTracker();
  (void)a;
  // Marks the entries 10, 11 and 12, so that an entry can be told from its neighbours once indices
  // shift.
  for (int32_t t = 0; t < 3; ++t) axs.Cache(t)->slots[0].p8.refFrame = 10 + t;
  TrkPatternCache* cb = axs.Cache(b);
  TrkPatternCache* cc = axs.Cache(c);
  const int64_t live = TrkPatternCache::live;
  // Deleting tracker 0 moves b to index 0 and c to index 1. Their entries must move along as the
  // same objects, and just one entry is destroyed.
  Group([&] {
    const int32_t del = 0;
    DeleteTrackers(doc, &del, 1);
  });
  ASSERT_EQ(axs.CacheCount(), 2);
  EXPECT_EQ(axs.Cache(0), cb);
  EXPECT_EQ(axs.Cache(1), cc);
  EXPECT_EQ(axs.Cache(1)->slots[0].p8.refFrame, 12);
  EXPECT_EQ(TrkPatternCache::live, live - 1);
  // A clone gets an entry of its own.
  int32_t clone = -1;
  Group([&] { axs.CloneTrk(clone, 0, "_1", true); });
  ASSERT_EQ(axs.CacheCount(), 3);
  EXPECT_NE(axs.Cache(clone), cb);
  // The clone starts with an empty pattern, as -1 shows, and is tied to its own ruid rather than
  // to that of its source.
  EXPECT_EQ(axs.Cache(clone)->slots[0].p8.refFrame, -1);
  EXPECT_EQ(axs.Cache(clone)->ruid, axs.GetTrkRuid(clone));
  // Undoing the clone and the deletion: survivors keep their entries.
  doc.UndoStep();
  // Steps come back in reverse order: the first undo removes the clone, this one brings back
  // tracker 0.
  doc.UndoStep();
  axs.RebuildTrkCache();
  ASSERT_EQ(axs.CacheCount(), 3);
  EXPECT_EQ(axs.Cache(1), cb);
  EXPECT_EQ(axs.Cache(2), cc);
  // The entry of the deleted tracker was destroyed with it, so the restored tracker gets a fresh
  // one while b and c keep theirs.
  EXPECT_EQ(axs.Cache(0)->slots[0].p8.refFrame, -1);
  for (int32_t t = 0; t < 3; ++t) EXPECT_EQ(axs.Cache(t)->ruid, axs.GetTrkRuid(t));
}

TEST_F(TrkAxsTest, AbandonedEditsLeaveTheSceneFileAlone) {
  for (int32_t i = 0; i < 4; ++i) scene.AddTracker();
  Group([&] {
    axs.SetTrkEnabled(1, 0, true);
    axs.SetTrkFrame(1, 3, TRK_FLAGS_TRACKED, Point(0.1, 0.1), 0.5, true);
  });
  const std::string before = scene.Bytes();
  std::mt19937 rng(99);
  for (int32_t round = 0; round < 20; ++round) {
    doc.BeginUndo();
    for (int32_t op = 0; op < 25; ++op) {
      // Picked from the current count, since cloning and creating add trackers within the same
      // round.
      const int32_t t = static_cast<int32_t>(rng() % static_cast<uint32_t>(axs.TNTracker()));
      const int32_t n = static_cast<int32_t>(rng() % 40);
      switch (rng() % 12) {
        case 0: axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.2, -0.1), 0.7, false); break;
        case 1: axs.SetTrkKey(t, n, Point(0.3, 0.1), false); break;
        case 2: axs.SetTrkEnabled(t, n, rng() & 1); break;
        case 3: axs.SetTrkOffset(t, n, Point(0.01, 0.02)); break;
        case 4: axs.SetTrkOffsetActive(t, n, rng() & 1); break;
        case 5: axs.SetTrkHandAnimated(t, n, rng() & 1); break;
        case 6: axs.SetTrkSelected(t, rng() & 1); break;
        case 7: axs.SetTrkSize(t, n, 0.03); break;
        case 8: {
          int32_t c;
          axs.CloneTrk(c, t, " Far", true);
          break;
        }
        case 9: {
          int32_t c;
          axs.CreateTrk(c, scene.camera);
          break;
        }
        case 10: axs.DelTrkEnableKeys(t, n, 4); break;
        default: axs.ReserveTrkFrames(t, 60); break;
      }
    }
    doc.AbandonUndo();
    // Trackers added in the round are gone again after the abandon, so the cache table has to be
    // matched to the restored list before the next round uses it.
    axs.RebuildTrkCache();
    ASSERT_EQ(scene.Bytes(), before) << round;
  }
}

TEST_F(TrkAxsTest, SelectionListAndItsUndo) {
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(), c = scene.AddTracker();
  const int64_t count = SceneChangeCount;
  Group([&] {
    // Selected in the order c, a, but the list must come back in index order.
    axs.SetTrkSelected(c, true);
    axs.SetTrkSelected(a, true);
  });
  EXPECT_GE(SceneChangeCount - count, 2);
  ASSERT_EQ(axs.NSelected(), 2);
  EXPECT_EQ(axs.NthSelected(0), a);
  EXPECT_EQ(axs.NthSelected(1), c);
  Group([&] { axs.InvertTrkSelection(); });
  ASSERT_EQ(axs.NSelected(), 1);
  EXPECT_EQ(axs.NthSelected(0), b);
  // The selection list has to follow undo and redo with no call to refresh it.
  doc.UndoStep();
  EXPECT_EQ(axs.NSelected(), 2);
  doc.RedoStep();
  EXPECT_EQ(axs.NSelected(), 1);
  Group([&] { axs.ClearTrkSelection(); });
  EXPECT_EQ(axs.NSelected(), 0);
}

TEST_F(TrkAxsTest, ReservedFramesReadAsUntracked) {
  const int32_t t = scene.AddTracker();
  // The argument is the last frame and not a count, so 49 gives 50 entries. Frame 50 lies past the
  // end and still reads as flags 0.
  Group([&] { axs.ReserveTrkFrames(t, 49); });
  EXPECT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_HIST), 50);
  for (int32_t n : {0, 49, 50}) EXPECT_EQ(axs.GetTrkHist(t, n).flags, 0u);
  // Reserving fewer frames than there are must not shorten the history.
  Group([&] { axs.ReserveTrkFrames(t, 10); });
  EXPECT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_HIST), 50);
}

}  // namespace

namespace {

// A new supervised tracker takes the preference's kind when the preference's
// list has it, else pattern match (a damaged preference file stores no kind
// the tracker has no code for).
TEST_F(TrkAxsTest, DefaultKindIsTheListedPreferenceOrPatternMatch) {
  // Preferences outlive a single case, so the value is put back at the end. The loop uses EXPECT
  // rather than ASSERT, which lets the restore run after a mismatch.
  const int32_t kept = PrefInt(PREF_defaultTrackerType, 0);
  const struct {
    int32_t pref, kind;
  } cases[] = {
      {0, TRK_TYPE_MATCH}, {5, TRK_TYPE_NEURAL}, {1, TRK_TYPE_BLACK},      {2, TRK_TYPE_WHITE},
      {3, TRK_TYPE_SYMMETRIC}, {4, TRK_TYPE_MATCH},  {-1, TRK_TYPE_MATCH}, {6, TRK_TYPE_MATCH},
      {1 << 20, TRK_TYPE_MATCH},
  };
  for (const auto& c : cases) {
    SetPrefInt(PREF_defaultTrackerType, c.pref);
    EXPECT_EQ(DefaultTrackerKind(), c.kind) << c.pref;
  }
  SetPrefInt(PREF_defaultTrackerType, kept);
}

}  // namespace

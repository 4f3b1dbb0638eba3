// Reversing the tracking direction, enabled spans, locking, un-keying and
// baking the offset, on made-up and seeded random trackers.
#include "tracking/trkdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scenedb/binkeys.h"
#include "tracking/testkit.h"
#include "tracking/trkimp.h"

namespace {

using namespace trktest;

// Random trackers keep their records below this frame. Model looks ten frames further, because
// list elements can land past the last record: an offset gap that starts at 70 can end at 90.
constexpr int32_t kLen = 80;

// What a tracker says about each frame 0 .. kLen + 9.
struct FrameModel {
  // Index n stands for frame n. Two models agree when they describe the same frames, even if the
  // lists behind them hold different elements.
  std::vector<int> enabled, offset, hand;
  std::set<int32_t> keys;
};

class TrkDirTest : public TrkFixture {
 protected:
  // Runs f at once inside a single undo group, so lambdas that capture locals by reference stay
  // valid.
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // Asks the accessors for the state at each frame instead of reading list elements. A reversal
  // rewrites the elements, so only the per-frame answers can be compared across it.
  FrameModel Model(int32_t t) {
    FrameModel m;
    for (int32_t n = 0; n < kLen + 10; ++n) {
      m.enabled.push_back(axs.IsTrkEnabled(t, n));
      m.offset.push_back(axs.IsTrkOffsetActive(t, n));
      m.hand.push_back(axs.IsTrkHandAnimated(t, n));
    }
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) m.keys.insert(axs.GetTrkKey(t, i).frame);
    return m;
  }
  // Encodes an "on" at frame n as n and an "off" as -n - 1. The extra 1 keeps an off at frame 0
  // (-1) apart from an on at frame 0 (0); an off at 8 reads as -9.
  std::vector<int32_t> Elements(int32_t t, int32_t attr) {
    std::vector<int32_t> v;
    BinKeys k(doc, A_TRACKER, t, attr);
    for (int32_t i = 0; i < k.count; ++i) v.push_back(k.Value(i) ? k.Frame(i) : -k.Frame(i) - 1);
    return v;
  }
  // A seeded random forward tracker: tracked, lost and empty runs, keys,
  // enable gaps, offset spans with keys, and hand-animated spans.
  int32_t RandomTracker(uint32_t seed) {
    // The order of the pick calls is part of the seed's meaning: adding or moving one changes
    // everything drawn after it. The distribution's algorithm is left to the standard library, so
    // a seed can give another tracker on another platform.
    std::mt19937 rng(seed);
    auto pick = [&](int32_t a, int32_t b) { return std::uniform_int_distribution<int32_t>(a, b)(rng); };
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      int32_t n = pick(0, 3);
      while (n < kLen) {
        // Runs last 1 to 15 frames. Kinds 0 to 6 are tracked, 7 is lost, and 8 and 9 write no
        // record but still advance n, which leaves a gap.
        const int32_t len = pick(1, 15), kind = pick(0, 9);
        for (int32_t i = 0; i < len && n < kLen; ++i, ++n) {
          const uint32_t fl = kind < 7 ? TRK_FLAGS_TRACKED : kind < 8 ? TRK_FLAGS_LOST : 0u;
          // Positions are linear in the frame number, so the expected place of a key at frame h is
          // simply 0.01 * h.
          if (fl) axs.SetTrkFrame(t, n, fl, Point(0.01 * n, -0.005 * n), 0.8, true);
        }
      }
      // These are attempts, not a key count: a draw on a frame without a valid record is dropped,
      // and two draws can hit the same frame.
      for (int32_t i = pick(1, 6); i > 0; --i) {
        const int32_t k = pick(0, kLen - 1);
        if (axs.GetTrkHist(t, k).flags & TRK_VALID) {
          // The key list entry and the key record are written together, at the position the frame
          // would have anyway.
          axs.SetTrkKey(t, k, Point(0.01 * k, -0.005 * k), true);
          axs.SetTrkFrame(t, k, TRK_FLAGS_KEY, Point(0.01 * k, -0.005 * k), 0.0, true);
        }
      }
      // Half of the trackers are enabled from frame 0, the rest from 1 to 5, so the earliest
      // records may lie before the first enabled frame.
      axs.SetTrkEnabled(t, pick(0, 1) ? 0 : pick(1, 5), true);
      for (int32_t i = pick(0, 3); i > 0; --i) {
        // A lone gap covers a up to the frame before the "on": a = 10 with a draw of 3 disables
        // 10, 11 and 12. Later rounds may overlap earlier ones.
        const int32_t a = pick(5, kLen - 5);
        axs.SetTrkEnabled(t, a, false);
        axs.SetTrkEnabled(t, a + pick(1, 6), true);
      }
      if (pick(0, 3) == 0) axs.SetTrkEnabled(t, pick(kLen - 20, kLen - 1), false);
      for (int32_t i = pick(0, 2); i > 0; --i) {
        const int32_t a = pick(0, kLen - 10);
        axs.SetTrkOffsetActive(t, a, true);
        axs.SetTrkOffsetActive(t, a + pick(2, 20), false);
        // The offset key falls 0 to 2 frames after the span starts. With the shortest span, 2
        // frames, a draw of 2 puts it on the frame where the offset is already off.
        axs.SetTrkOffset(t, a + pick(0, 2), Point(0.01, 0.02));
      }
      if (pick(0, 2) == 0) {
        const int32_t a = pick(0, kLen - 10);
        axs.SetTrkHandAnimated(t, a, true);
        axs.SetTrkHandAnimated(t, a + pick(1, 8), false);
      }
    });
    return t;
  }
  // Between the good frames every list holds the same states, and a frame
  // holding a record stays enabled or disabled.
  void ExpectSameFrames(int32_t t, const FrameModel& was, const FrameModel& now, int32_t lo, int32_t hi) {
    // Frames from C on have no stored record, so n < C is tested before the record is read.
    const int32_t C = doc.GetSafeCount(A_TRACKER, t, TRACKER_HIST);
    for (int32_t n = 0; n < kLen + 10; ++n) {
      const bool good = n >= lo && n <= hi;
      // Outside lo..hi the enabled state must match only where a valid record exists. Empty frames
      // there may change state, since no tracking data depends on them.
      if (good || (n < C && (axs.GetTrkHist(t, n).flags & TRK_VALID)))
        EXPECT_EQ(now.enabled[n], was.enabled[n]) << "enabled " << n;
      if (!good) continue;
      EXPECT_EQ(now.offset[n], was.offset[n]) << "offset " << n;
      EXPECT_EQ(now.hand[n], was.hand[n]) << "hand " << n;
    }
  }
  // The keys the reversal adds, walking the old records in the new direction.
  std::set<int32_t> AddedKeys(int32_t t, bool backward, int32_t& first, int32_t& last) {
    // Repeats the key rule independently of the code under test. g says whether the frame just
    // walked held a record, and k counts frames since the last key. first and last follow the
    // walk, so going backward first is the highest frame.
    std::set<int32_t> add;
    const int32_t C = doc.GetSafeCount(A_TRACKER, t, TRACKER_HIST);
    first = last = -1;
    bool g = false;
    // Any start value of 8 or more works: it means no key is near, so the first valid frame met
    // gets one.
    int32_t k = 16;
    for (int32_t i = 0; i < C; ++i) {
      const int32_t h = backward ? C - 1 - i : i;
      Point p;
      double fom;
      const uint32_t fl = axs.GetTrkFrame(t, h, p, fom, false);
      const bool key = fl & TRK_KEY, valid = fl & TRK_VALID;
      if (key || valid) {
        // A tracked frame needs a key when it carries an offset key, or when it follows a gap with
        // no key in the 7 frames walked before it.
        if (!key && !((g || k < 8) && axs.FindTrkOffsetKey(t, h) < 0)) add.insert(h);
        if (key || add.count(h)) k = 0;
        if (first < 0) first = h;
        last = h;
      }
      g = key || valid;
      ++k;
      // An offset switch at h breaks the run. The reset comes after the increment, so the next
      // frame sees k = 16 and no predecessor and gets a key if it is valid.
      if (axs.FindTrkOffsetActiveKey(t, h) >= 0) k = 16, g = false;
    }
    return add;
  }
};

// ---------------------------------------------------------------- reversal

TEST_F(TrkDirTest, ReversalKeepsTheFramesOfRandomTrackers) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const int32_t t = RandomTracker(seed);
    const FrameModel before = Model(t);
    int32_t first, last;
    // Must be computed before the reversal, because it walks the old records and the reversal
    // turns some of them into keys.
    const std::set<int32_t> added = AddedKeys(t, true, first, last);
    Group([&] { SetTrkBackward(axs, t, true); });
    ASSERT_TRUE(axs.IsTrkBackward(t));
    const FrameModel after = Model(t);
    // The backward walk meets the latest frame first, so last is the lower bound here. A tracker
    // without records leaves both at -1, and no frame falls in the range.
    ExpectSameFrames(t, before, after, last, first);
    std::set<int32_t> want = before.keys;
    want.insert(added.begin(), added.end());
    EXPECT_EQ(after.keys, want);
    // Added keys are stored as key records at the tracked position.
    for (int32_t h : added) {
      EXPECT_EQ(axs.GetTrkHist(t, h).flags, TRK_FLAGS_KEY) << h;
      EXPECT_NEAR(axs.GetTrkPos(t, h, true).x, 0.01 * h, 1e-6) << h;
    }
    // And back: the lists describe the same frames again.
    int32_t f2, l2;
    // The reversed tracker is now the old state. Walking forward, f2 is the lowest frame and l2
    // the highest, so they are passed in natural order.
    const std::set<int32_t> again = AddedKeys(t, false, f2, l2);
    Group([&] { SetTrkBackward(axs, t, false); });
    const FrameModel back = Model(t);
    ExpectSameFrames(t, after, back, f2, l2);
    // Keys pile up over both reversals: turning back does not remove the ones the first turn
    // added.
    want.insert(again.begin(), again.end());
    EXPECT_EQ(back.keys, want);
  }
}

TEST_F(TrkDirTest, ReversalCases) {
  // An empty enable list stays empty.
  const int32_t a = scene.AddTracker();
  scene.Fill([&] { axs.SetTrkFrame(a, 4, TRK_FLAGS_TRACKED, Point(), 0.8, true); });
  Group([&] { SetTrkBackward(axs, a, true); });
  EXPECT_EQ(Elements(a, TRACKER_ENA), std::vector<int32_t>{});
  // The only element (0, on) goes; on is set at the latest good frame.
  const int32_t b = scene.AddTracker();
  scene.Fill([&] {
    axs.SetTrkEnabled(b, 0, true);
    for (int32_t n = 5; n <= 12; ++n) axs.SetTrkFrame(b, n, TRK_FLAGS_TRACKED, Point(), 0.8, true);
  });
  Group([&] { SetTrkBackward(axs, b, true); });
  // The braces make a list with the single element 12, an "on" at frame 12, not twelve zeros.
  EXPECT_EQ(Elements(b, TRACKER_ENA), std::vector<int32_t>{12});
  // Backward, the run 20..30 after a gap starts at a new key at 30; the
  // run 0..10 starts at 10 unless a key lies within 8 frames before it.
  for (int32_t key : {-1, 15, 25}) {
    const int32_t c = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(c, 0, true);
      for (int32_t n = 0; n <= 30; ++n)
        if (n <= 10 || n >= 20) axs.SetTrkFrame(c, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.8, true);
      // Key 15 adds a record inside the gap, key 25 replaces a tracked record in the later run,
      // and -1 adds nothing.
      if (key >= 0) {
        axs.SetTrkFrame(c, key, TRK_FLAGS_KEY, Point(0.01 * key, 0), 0, true);
        axs.SetTrkKey(c, key, Point(0.01 * key, 0), true);
      }
    });
    Group([&] { SetTrkBackward(axs, c, true); });
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < axs.TrkKeyCount(c); ++i) keys.push_back(axs.GetTrkKey(c, i).frame);
    // From key 15 down to frame 10 is 5 frames, under 8, so 10 needs no key. From key 25 it is 15
    // frames, and from the new key at 30 it is 20, so 10 gets one.
    const std::vector<int32_t> want = key == 15 ? std::vector<int32_t>{15, 30}
                                      : key == 25 ? std::vector<int32_t>{10, 25, 30}
                                                  : std::vector<int32_t>{10, 30};
    EXPECT_EQ(keys, want) << key;
  }
  // Same direction: nothing happens; locked: refused with the complaint.
  const int32_t d = scene.AddTracker();
  // Comparing the whole serialized scene shows that a call in the current direction writes nothing
  // at all.
  const std::string bytes = scene.Bytes();
  Group([&] { SetTrkBackward(axs, d, false); });
  EXPECT_EQ(scene.Bytes(), bytes);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, d, TRACKER_DONE); });
  const int32_t complaints = scene.hooks.complaints;
  Group([&] { SetTrkBackward(axs, d, true); });
  EXPECT_FALSE(axs.IsTrkBackward(d));
  EXPECT_EQ(scene.hooks.complaints, complaints + 1);
}

// ---------------------------------------------------------------- spans and single frames

TEST_F(TrkDirTest, SpansAndSingleFrames) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] { axs.SetTrkEnabled(t, 3, true); });
  std::vector<int32_t> spans;
  // The result is a flat list of first, last pairs, both inclusive. The span open from 3 is cut at
  // the end of the range, 50.
  GetTrkEnabledSpans(axs, t, 0, 50, spans);
  EXPECT_EQ(spans, (std::vector<int32_t>{3, 50}));
  scene.Fill([&] { axs.SetTrkEnabled(t, 10, false), axs.SetTrkEnabled(t, 20, true); });
  // The range starts inside the first span, so it is clipped to 5. The off at 10 makes 9 the last
  // enabled frame.
  GetTrkEnabledSpans(axs, t, 5, 30, spans);
  EXPECT_EQ(spans, (std::vector<int32_t>{5, 9, 20, 30}));
  // Enabling frame n alone of (0, on), (n, off) moves the off to n + 1.
  const int32_t u = scene.AddTracker();
  scene.Fill([&] { axs.SetTrkEnabled(u, 0, true), axs.SetTrkEnabled(u, 7, false); });
  Group([&] { SetTrkEnabledAtFrameOnly(axs, u, 7, true); });
  // -8 - 1 is an "off" at frame 8 in the encoding of Elements, so frames 0 to 7 are enabled.
  EXPECT_EQ(Elements(u, TRACKER_ENA), (std::vector<int32_t>{0, -8 - 1}));
}

// ---------------------------------------------------------------- locking

TEST_F(TrkDirTest, LockingInvalidatesFramesOutsideTheSpans) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    for (int32_t n = 0; n < 30; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.8, true);
    // Leaves two stretches of records outside the spans: 0 to 4 before the first "on", and 10 to
    // 19 in the gap.
    axs.SetTrkEnabled(t, 5, true);
    axs.SetTrkEnabled(t, 10, false);
    axs.SetTrkEnabled(t, 20, true);
  });
  Group([&] { SetTrkLocked(axs, t, true); });
  EXPECT_TRUE(axs.IsTrkLocked(t));
  for (int32_t n = 0; n < 30; ++n) {
    const TrackerHist h = axs.GetTrkHist(t, n);
    const bool inside = (n >= 5 && n <= 9) || n >= 20;
    EXPECT_EQ(h.flags, inside ? TRK_FLAGS_TRACKED : TRK_FLAGS_DISABLED) << n;
    // Locking changes the flags of outside frames but keeps their positions.
    EXPECT_FLOAT_EQ(h.u, static_cast<float>(0.01 * n));
  }
  Group([&] { SetTrkLocked(axs, t, false); });
  EXPECT_FALSE(axs.IsTrkLocked(t));
  // No records: only the flag; a blip tracker is detached, its zero search
  // default replaced.
  const int32_t b = scene.AddTracker();
  scene.Fill([&] {
    doc.SetInt(4, A_TRACKER, b, TRACKER_BLIP);
    axs.SetTrkSearchDefault(b, Point(0, 0));
  });
  Group([&] { SetTrkLocked(axs, b, true); });
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER, b, TRACKER_HIST), 0);
  EXPECT_EQ(doc.GetInt(A_TRACKER, b, TRACKER_BLIP), -1);
  EXPECT_EQ(axs.GetTrkSearchDefault(b), Point(kTrkSearchU, kTrkSearchV));
}

// ---------------------------------------------------------------- un-keying and baking

TEST_F(TrkDirTest, UnkeyingKeepsTheTrackedPositions) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkEnabled(t, 15, false);
    for (int32_t n : {5, 10, 15, 20}) {
      axs.SetTrkKey(t, n, Point(0.1 * n, 0.2), true);
      axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(0.1 * n, 0.2), 0.0, true);
    }
  });
  // Both ends of the range count: the key at 15 goes, while 5 and 20 lie outside and stay.
  Group([&] { UnkeyTrkRange(axs, t, 6, 15); });
  EXPECT_EQ(axs.TrkKeyCount(t), 2);
  EXPECT_EQ(axs.GetTrkKey(t, 0).frame, 5);
  EXPECT_EQ(axs.GetTrkKey(t, 1).frame, 20);
  // Tracked records, also at 15 where the tracker is disabled.
  EXPECT_EQ(axs.GetTrkHist(t, 10).flags, TRK_FLAGS_TRACKED);
  EXPECT_EQ(axs.GetTrkHist(t, 15).flags, TRK_FLAGS_TRACKED);
  EXPECT_FLOAT_EQ(axs.GetTrkHist(t, 15).u, 1.5f);
  EXPECT_EQ(axs.GetTrkHist(t, 5).flags, TRK_FLAGS_KEY);
}

TEST_F(TrkDirTest, BakingTheOffsetKeepsWhatIsShown) {
  const int32_t t = scene.AddTracker();
  // Taken before baking with the same accessor and arguments used afterwards, so the comparison
  // covers what a user of the tracker sees.
  std::vector<Point> shown;
  scene.Fill([&] {
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkEnabled(t, 18, false);
    for (int32_t n = 0; n < 20; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0.1), 0.8, true);
    axs.SetTrkOffsetActive(t, 4, true);
    axs.SetTrkOffsetActive(t, 16, false);
    axs.SetTrkOffset(t, 4, Point(0.05, -0.02));
    // A second offset key with another value means that one constant shift for the whole span
    // would not pass.
    axs.SetTrkOffset(t, 12, Point(0.07, 0.0));
  });
  for (int32_t n = 0; n < 20; ++n) shown.push_back(axs.GetTrkPos(t, n, false));
  Group([&] { BakeOutTrkOffset(axs, t); });
  EXPECT_FALSE(axs.HasTrkOffset(t));
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER, t, TRACKER_OFFSET), 0);
  for (int32_t n = 0; n < 20; ++n) {
    // The offset goes off at 16, so 15 is the last frame baked. Each of these frames gets its own
    // key; the others keep plain records.
    const bool baked = n >= 4 && n <= 15;
    EXPECT_EQ(axs.FindTrkKey(t, n) >= 0, baked) << n;
    EXPECT_NEAR(axs.GetTrkPos(t, n, false).x, shown[n].x, 1e-6) << n;
    EXPECT_NEAR(axs.GetTrkPos(t, n, false).y, shown[n].y, 1e-6) << n;
    if (baked) EXPECT_EQ(axs.GetTrkHist(t, n).flags, TRK_FLAGS_KEY) << n;
  }
}

TEST_F(TrkDirTest, LockedTrackersAreLeftAlone) {
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t n = 0; n < 10; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.8, true);
    axs.SetTrkKey(t, 3, Point(0.03, 0), true);
    axs.SetTrkOffsetActive(t, 2, true);
    axs.SetTrkOffset(t, 2, Point(0.1, 0));
    doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
  });
  const std::string bytes = scene.Bytes();
  // The setup gives each operation something to change (a key at 3, an active offset, frame 5
  // enabled), so unchanged bytes can only come from the lock.
  const std::pair<const char*, std::function<void()>> ops[] = {
      {"reverse", [&] { SetTrkBackward(axs, t, true); }},
      {"unkey", [&] { UnkeyTrkRange(axs, t, 0, 9); }},
      {"bake", [&] { BakeOutTrkOffset(axs, t); }},
      {"enable one frame", [&] { SetTrkEnabledAtFrameOnly(axs, t, 5, false); }},
  };
  for (const auto& [name, op] : ops) {
    // Counted afresh per operation, because each refusal must add exactly one complaint.
    const int32_t before = scene.hooks.complaints;
    Group(op);
    EXPECT_EQ(scene.Bytes(), bytes) << name;
    EXPECT_EQ(scene.hooks.complaints, before + 1) << name;
  }
}

}  // namespace

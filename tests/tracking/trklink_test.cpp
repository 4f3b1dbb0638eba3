// Selections carried across links, stereo opposites, linking by name and
// the names of clones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/objects.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

class TrkLinkTest : public TrkFixture {
 protected:
  // Runs f between BeginUndo and AcceptUndo, so the edits f makes are accepted together as one
  // undo step.
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  void Name(int32_t t, const char* n) {
    scene.Fill([&] { doc.SetString(n, A_TRACKER, t, TRACKER_NAME); });
  }
  std::string NameOf(int32_t t) {
    Str s;
    doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
    return s.Text();
  }
  // Writes b into a's link field, so the link has a direction and b's own row is not touched. The
  // low three bits of locks are X, Y and Z, and the default 7 sets all three. Passing 0 stores the
  // link without any axis lock, which the tests below expect to be treated as no link.
  void Link(int32_t a, int32_t b, int32_t locks = 7) {
    scene.Fill([&] {
      doc.SetInt(b, A_TRACKER, a, TRACKER_LINK);
      doc.SetInt(locks, A_TRACKER, a, TRACKER_AXLOCK);
    });
  }
  void Mode(int32_t o, int32_t m) {
    scene.Fill([&] { doc.SetInt(m, A_OBJECT, o, OBJ_SOLVEMD); });
  }
  // Keeps the order NthSelected gives, so comparisons with this list check order as well as
  // membership.
  std::vector<int32_t> Selected() {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < axs.NSelected(); ++i) v.push_back(axs.NthSelected(i));
    return v;
  }
};

// Expects a clone name to be the source name plus the suffix, with the number at the end counted
// up until the name is free. With source "Tracker5" and an empty suffix a 1 is appended, giving
// "Tracker51" and then "Tracker52"; the 5 itself is not counted up to 6.
TEST_F(TrkLinkTest, CloneNames) {
  struct Case {
    const char* source;
    const char* suffix;
    std::vector<const char*> want;  // successive clones
  };
  const Case cases[] = {
      {"Tracker5", "_1", {"Tracker5_1", "Tracker5_2", "Tracker5_3"}},
      {"Tracker5_1", "_1", {"Tracker5_2", "Tracker5_3"}},
      {"Tracker5", " Far", {"Tracker5 Far", "Tracker5 Far1", "Tracker5 Far2"}},
      {"Tracker5", "", {"Tracker51", "Tracker52"}},
      {"Tracker12", "cln1", {"Tracker12cln1", "Tracker12cln2"}},
      {"A", "1", {"A1", "A2"}},
  };
  for (const Case& c : cases) {
    // A scene for each case keeps the names made by one case from counting as taken in the next.
    TrkScene fresh;
    TrkAxs& a = fresh.axs();
    const int32_t t = fresh.AddTracker();
    fresh.Fill([&] { fresh.doc.SetString(c.source, A_TRACKER, t, TRACKER_NAME); });
    // This source already looks like a clone, so the tracker it would have come from is added too.
    // The expected names still go on to "Tracker5_2" and do not become "Tracker5_1_1".
    if (std::string(c.source) == "Tracker5_1") {
      const int32_t base = fresh.AddTracker();
      fresh.Fill([&] { fresh.doc.SetString("Tracker5", A_TRACKER, base, TRACKER_NAME); });
    }
    for (const char* want : c.want) {
      int32_t clone = -1;
      // Each clone is made from t again, not from the previous clone, so the growing number has to
      // come from the names already present in the scene.
      fresh.Fill([&] { a.CloneTrk(clone, t, c.suffix, true); });
      Str s;
      fresh.doc.GetString(s, A_TRACKER, clone, TRACKER_NAME);
      EXPECT_STREQ(s.Text(), want) << c.source << " + '" << c.suffix << "'";
    }
  }
}

TEST_F(TrkLinkTest, CloneCopiesTheRowUnderANewIdentity) {
  const int32_t t = scene.AddTracker();
  Group([&] {
    axs.SetTrkEnabled(t, 3, true);
    axs.SetTrkFrame(t, 4, TRK_FLAGS_TRACKED, Point(0.1, 0.2), 0.5, true);
    axs.SetTrkSelected(t, true);
  });
  // Both counts are taken before cloning, because a clone made with the last argument false must
  // leave them as they were.
  const int32_t inObj = axs.NTrkInObj(scene.camera), caches = axs.CacheCount();
  int32_t c = -1;
  Group([&] { axs.CloneTrk(c, t, "_1", false); });
  EXPECT_EQ(axs.NTrkInObj(scene.camera), inObj);
  EXPECT_EQ(axs.CacheCount(), caches);  // add not set: the caller rebuilds
  EXPECT_GT(axs.GetTrkRuid(c), axs.GetTrkRuid(t));
  // The source's value in this field must not be carried over: the clone's field holds the clone's
  // own id.
  EXPECT_EQ(doc.GetLongId(A_TRACKER, c, TRACKER_PLNSTACK), axs.GetTrkRuid(c));
  // The position went in as the double 0.1 and comes back rounded to float, so the comparison
  // needs 0.1f; the double 0.1 would not be equal.
  EXPECT_EQ(axs.GetTrkHist(c, 4).u, 0.1f);
  EXPECT_TRUE(axs.IsTrkEnabled(c, 10));
  EXPECT_TRUE(axs.IsTrkSelected(c));
  // The row already names the camera as its object, although the per-object count checked above
  // does not include the clone yet.
  EXPECT_EQ(axs.GetTrkObj(c), scene.camera);
}

// Names are matched without their first character, so "LTracker3" finds "RTracker3" on the other
// object. Selected trackers without a partner are counted in the result and stay selected, while
// those that were linked are deselected.
TEST_F(TrkLinkTest, LinkByName) {
  const int32_t right = scene.AddMoving(), disabled = scene.AddMoving();
  const int32_t l3 = scene.AddTracker(), lx = scene.AddTracker(), own = scene.AddTracker();
  const int32_t r3 = scene.AddTracker(right), rx = scene.AddTracker(right), d7 = scene.AddTracker(disabled);
  Name(l3, "LTracker3");
  Name(lx, "X");
  Name(own, "QTracker3");  // same object: never a partner
  Name(r3, "RTracker3");
  Name(rx, "Y");           // one character: compared whole, no match
  Name(d7, "Dnothing");
  Mode(disabled, 7);
  const int32_t ld = scene.AddTracker();
  Name(ld, "Lnothing");   // its only match is on a disabled object
  Group([&] {
    for (int32_t t : {l3, lx, ld}) axs.SetTrkSelected(t, true);
  });
  int32_t missed = -1;
  Group([&] { missed = axs.LinkSelTrkByName(); });
  EXPECT_EQ(missed, 2);
  EXPECT_EQ(doc.GetInt(A_TRACKER, l3, TRACKER_LINK), r3);
  // The mask takes the three axis bits and bit 0x8, so this also requires 0x8 to be clear on a new
  // link.
  EXPECT_EQ(doc.GetInt(A_TRACKER, l3, TRACKER_AXLOCK) & 0xF, 7);
  EXPECT_EQ(doc.GetInt(A_TRACKER, lx, TRACKER_LINK), -1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, ld, TRACKER_LINK), -1);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{lx, ld}));
  // Indirectly to indirectly is skipped.
  Mode(scene.camera, 6);
  Mode(right, 6);
  Group([&] {
    // lx and ld are still selected from the first pass and would otherwise add to the count of
    // misses.
    axs.ClearTrkSelection();
    axs.SetTrkSelected(l3, true);
  });
  // Removes the link made by the first pass, so that the -1 read at the end shows that no new link
  // was written.
  scene.Fill([&] { doc.SetInt(-1, A_TRACKER, l3, TRACKER_LINK); });
  Group([&] { missed = axs.LinkSelTrkByName(); });
  EXPECT_EQ(missed, 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, l3, TRACKER_LINK), -1);
}

TEST_F(TrkLinkTest, SelectionFollowsLinksInForce) {
  const int32_t other = scene.AddMoving();
  const int32_t a0 = scene.AddTracker(), a1 = scene.AddTracker(), a2 = scene.AddTracker();
  const int32_t b0 = scene.AddTracker(other), b1 = scene.AddTracker(other), b2 = scene.AddTracker(other);
  Link(a0, b0);     // from the active object
  Link(b1, a1);     // to the active object
  Link(b2, a2, 0);  // no axis locks: not in force
  // Mode 1 with trackers of another object.
  std::vector<int32_t> list{b0, b1, b2};
  scene.Fill([&] {
    for (int32_t b : list) doc.SetInt(1, A_TRACKER, b, TRACKER_ISSEL);
  });
  // b0 leads to a0 through a0's link, b1 leads to a1 through its own link, and b2 leads nowhere
  // because its link has no locks.
  Group([&] { axs.TransferTrkSelection(list, 1); });
  EXPECT_EQ(Selected(), (std::vector<int32_t>{a0, a1}));
  // The flags set by hand on the other object are expected to be cleared, even for b2, which
  // passed its selection to nobody.
  for (int32_t b : list) EXPECT_FALSE(axs.IsTrkSelected(b));
  // Mode 1 with trackers of the active object changes nothing.
  std::vector<int32_t> mine{a2};
  Group([&] { axs.TransferTrkSelection(mine, 1); });
  EXPECT_EQ(Selected(), (std::vector<int32_t>{a0, a1}));
  std::vector<int32_t> copy;
  // Mode 0 works the other way round: it fills the list from the current selection.
  axs.TransferTrkSelection(copy, 0);
  EXPECT_EQ(copy, (std::vector<int32_t>{a0, a1}));
  std::vector<uint8_t> marks;
  // The marks are indexed by tracker number, and the returned 2 agrees with b0 and b1 being
  // marked.
  EXPECT_EQ(axs.MarkLinkedTrk(marks), 2);
  EXPECT_EQ(marks[static_cast<size_t>(b0)], 1);
  EXPECT_EQ(marks[static_cast<size_t>(b1)], 1);
  EXPECT_EQ(marks[static_cast<size_t>(b2)], 0);
  // Not a stereo pair: no opposite and nothing for the other object.
  EXPECT_EQ(axs.GetTrkOpposite(a0), -1);
  // The 99 shows that the list is emptied when there is nothing to return, rather than left alone
  // or appended to.
  std::vector<int32_t> out{99};
  axs.GetObjSelTrk(other, out);
  EXPECT_TRUE(out.empty());
  axs.GetObjSelTrk(scene.camera, out);
  EXPECT_EQ(out, (std::vector<int32_t>{a0, a1}));
}

TEST_F(TrkLinkTest, StereoOpposites) {
  int32_t right = -1;
  scene.Fill([&] {
    // The second eye needs a shot of its own, so shot 1 is copied from the scene's shot before the
    // new camera is attached to it. The two shots then get the stereo values 1 and 2.
    doc.CopyNodesFrom(1, doc, A_SHOT, 1, -1, A_SHOT, scene.shot, -1);
    right = NewCamera(doc);
    doc.SetInt(1, A_OBJECT, right, OBJ_SHOT);
    doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, 1, SHOT_STEREO);
  });
  // The expectations below depend on this pairing, so the test stops here if the cameras are not
  // recognised as partners.
  ASSERT_EQ(StereoPartnerObject(doc, scene.camera), right);
  const int32_t l0 = scene.AddTracker(), l1 = scene.AddTracker(), l2 = scene.AddTracker();
  const int32_t r0 = scene.AddTracker(right), r1 = scene.AddTracker(right), r2 = scene.AddTracker(right);
  // The links run once from left to right and once from right to left, because an opposite must be
  // found from either end whichever tracker stores the link.
  Link(l0, r0);
  Link(r1, l1);
  Link(l2, r2, 0);  // not in force
  struct Case {
    int32_t t, want;
  };
  const Case cases[] = {{l0, r0}, {l1, r1}, {r0, l0}, {r1, l1}, {l2, -1}, {r2, -1}};
  for (const Case& c : cases) EXPECT_EQ(axs.GetTrkOpposite(c.t), c.want) << c.t;
  Group([&] {
    for (int32_t t : {l0, l1, l2}) axs.SetTrkSelected(t, true);
  });
  std::vector<int32_t> out;
  // Asking for the right camera turns the left selection into its opposites. l2 is selected too
  // but has no opposite, so it adds nothing.
  axs.GetObjSelTrk(right, out);
  EXPECT_EQ(out, (std::vector<int32_t>{r0, r1}));
}

}  // namespace

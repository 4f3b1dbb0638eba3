// Stereo peeling: both eyes of a pair made from one known scene are linked
// over time and across the eyes, then peeled into named, linked left and
// right trackers that follow the same true point.
#include "features/megastereo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "features/blip.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "foundation/parallel.h"
#include "foundation/str.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "testkit.h"

using namespace feattest;

namespace {

// Sets up one scene with two cameras whose shots are marked as the two eyes of a pair, then drives
// linking and peeling over 20 frames. The first test runs the whole path, LinkBlips and then
// PeelBlips, and scores the trackers against the known points. The second writes the blips and
// both kinds of link by hand, so that peeling alone is tested. The third stops after LinkBlipRange
// and reads the cross-eye indices.
class StereoPeeling : public ::testing::Test {
 protected:
  BlipHooksScope hooks_;
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  // These initializers read scene, so scene has to stay declared above them. The right-hand values
  // are -1 until SetUp makes the second camera.
  int32_t left = scene.shot, right = -1;
  int32_t lcam = scene.camera, rcam = -1;
  ScopedConfig cfg;

  void SetUp() override {
    scene.Fill([&] {
      rcam = NewCamera(doc);
      right = doc.GetInt(A_OBJECT, rcam, OBJ_SHOT);
      for (int32_t s : {left, right}) {
        doc.SetInt(20, A_SHOT, s, SHOT_FRAMECNT);
        doc.SetInt(0, A_SHOT, s, SHOT_START);
        doc.SetInt(19, A_SHOT, s, SHOT_END);
        doc.SetInt(1920, A_SHOT, s, SHOT_IMGWIDTH);
        doc.SetInt(1080, A_SHOT, s, SHOT_IMGHEIGHT);
        doc.SetDouble(1920.0 / 1080, A_SHOT, s, SHOT_ASPECT);
        SetBlipDefaults(doc, s, 1);
      }
      doc.SetInt(1, A_SHOT, left, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, right, SHOT_STEREO);
      for (int32_t o : {lcam, rcam}) {
        // Both cameras name the same configuration tag, so the one pfsz value set below serves
        // both eyes.
        doc.SetInt(static_cast<int32_t>(ConfigTag("stpt")), A_OBJECT, o, OBJ_COCO);
        doc.SetInt(6, A_OBJECT, o, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
        doc.SetInt(40, A_OBJECT, o, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
        doc.SetInt(10, A_OBJECT, o, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
      }
    });
    cfg.Set("stpt", "pfsz", 2);
  }

  // The true point most of a tracker's blips sit on, and the share of them.
  std::pair<int32_t, double> PointOf(int32_t shot, int32_t t, const std::vector<std::vector<int32_t>>& truth) {
    // Blips refer to their tracker by this id, not by its row number.
    const int64_t ruid = Trk(doc).GetTrkRuid(t);
    std::map<int32_t, int32_t> votes;
    int32_t n = 0;
    for (int32_t f = 0; f < 20; ++f)
      for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i)
        if (GetBlip(doc, shot, f, i).trk == ruid) ++votes[truth[static_cast<size_t>(f)][static_cast<size_t>(i)]], ++n;
    // A tie keeps the lowest point number, as the map runs in ascending order and only a larger
    // count replaces the best. A tracker without blips gives -1 and a share of 0.
    std::pair<int32_t, int32_t> best{-1, 0};
    for (auto [p, c] : votes)
      if (c > best.second) best = {p, c};
    return {best.first, n ? static_cast<double>(best.second) / n : 0};
  }
  std::string Name(int32_t t) {
    Str s;
    doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
    return s.Text();
  }
};

TEST_F(StereoPeeling, PairsFollowTheSamePoint) {
  ASSERT_TRUE(IsMatchedStereoPair(doc, left));
  // The names given here fix the numbering expected below: the highest number in use is 9, with
  // its R suffix ignored, so new pairs start at 10.
  const int32_t t7 = scene.AddTracker(), t9 = scene.AddTracker();
  scene.Fill([&] {
    doc.SetString("Tracker7", A_TRACKER, t7, TRACKER_NAME);
    doc.SetString("Tracker9R", A_TRACKER, t9, TRACKER_NAME);
  });
  SynthSetup setup;
  setup.frames = 20;
  SynthWorld world(setup);
  // The returned tables are looked up by frame and blip index, so they hold only while the stored
  // blips keep their order.
  const auto tl = PutSynthBlips(doc, left, static_cast<int16_t>(lcam), world, 0, 31);
  const auto tr = PutSynthBlips(doc, right, static_cast<int16_t>(rcam), world, 0.1, 32);
  ParallelTaskPool pool(8);
  const int32_t before = doc.GetSafeCount(A_TRACKER);
  // The undo at the end of each pass removes the new trackers, so the second pass can expect the
  // same rows and names again.
  for (const int32_t dominant : {1, 0}) {
    SCOPED_TRACE(dominant);
    scene.Fill([&] { doc.SetInt(dominant, A_SHOT, left, SHOT_STDOMIN); });
    doc.BeginMondo();
    LinkBlips(doc, left, 0, 19, nullptr, &pool);
    PeelBlips(doc, rcam, &pool);
    doc.AcceptMondo("Auto-Track");
    const int32_t made = doc.GetSafeCount(A_TRACKER) - before;
    ASSERT_GT(made, 0);
    ASSERT_EQ(made % 2, 0);
    int32_t same = 0;
    // Each pair takes two neighbouring rows, left first: k = 3 gives rows before + 6 and before +
    // 7, named Tracker13L and Tracker13R.
    for (int32_t k = 0; k < made / 2; ++k) {
      const int32_t lt = before + 2 * k, rt = lt + 1;
      EXPECT_EQ(Name(lt), "Tracker" + std::to_string(10 + k) + "L");
      EXPECT_EQ(Name(rt), "Tracker" + std::to_string(10 + k) + "R");
      EXPECT_EQ(Trk(doc).GetTrkObj(lt), lcam);
      EXPECT_EQ(Trk(doc).GetTrkObj(rt), rcam);
      // The dominance setting decides which tracker carries the link: with 1 the left one points
      // to the right, with 0 the right one points to the left.
      const int32_t sec = dominant == 1 ? lt : rt, prim = dominant == 1 ? rt : lt;
      EXPECT_EQ(doc.GetInt(A_TRACKER, sec, TRACKER_LINK), prim);
      EXPECT_EQ(doc.GetInt(A_TRACKER, sec, TRACKER_AXLOCK) & 0x1F, 0x17);
      const auto pl = PointOf(left, lt, tl), pr = PointOf(right, rt, tr);
      // Testing for -1 keeps two trackers without blips from counting as agreement. A share of 19
      // blips in 20 still passes, 18 in 20 does not.
      if (pl.first >= 0 && pl.first == pr.first && pl.second >= 0.95 && pr.second >= 0.95) ++same;
    }
    std::printf("stereo: %d pairs, %.4f on one true point\n", made / 2, static_cast<double>(same) / (made / 2));
    EXPECT_GE(made / 2, 40);
    // With exactly 40 pairs no miss is allowed, since 39 / 40 is 0.975; 100 pairs allow one.
    EXPECT_GE(static_cast<double>(same) / (made / 2), 0.99);
    doc.UndoStep();
    EXPECT_EQ(doc.GetSafeCount(A_TRACKER), before);
  }
}

TEST_F(StereoPeeling, BrokenLeftChainMakesOneGroup) {
  // One feature: the left chain breaks at frame 10, the right one stays whole.
  scene.Fill([&] {
    for (int32_t s : {left, right}) doc.MakeNode(A_BLIP, s);
    for (int32_t f = 0; f < 20; ++f) {
      for (int32_t s : {left, right}) {
        ListHdr* l = NewBlipList(1);
        Blip& b = static_cast<Blip*>(l->Data())[0];
        b = MakeBlip(-0.3f + 0.01f * f + (s == right ? 0.01f : 0), 0.1f, BLIP_WHITE, f ? 0 : -1, f < 19 ? 0 : -1);
        b.obj = static_cast<int16_t>(s == left ? lcam : rcam);
        // The break is written on both sides, giving left chains over frames 0-9 and 10-19.
        if (s == left && f == 9) b.following = -1;
        if (s == left && f == 10) b.previous = -1;
        doc.PutNode(l, A_BLIP, s, f);
      }
      // LinkBlips is not run here, so the cross-eye match is stored directly: blip 0 of each eye
      // points to blip 0 of the other.
      const int32_t zero = 0;
      doc.SetValue(DT_INTARR, &zero, 4, A_SHOT, left, SHOT_XBINDEX, f);
      doc.SetValue(DT_INTARR, &zero, 4, A_SHOT, right, SHOT_XBINDEX, f);
    }
  });
  const int32_t before = doc.GetSafeCount(A_TRACKER);
  scene.Fill([&] { PeelBlips(doc, lcam, nullptr, true); });
  // Two separate groups would make four trackers; the unbroken right chain has to hold both left
  // pieces together.
  ASSERT_EQ(doc.GetSafeCount(A_TRACKER), before + 2);
  TrkAxs& axs = Trk(doc);
  const int32_t lt = before, rt = before + 1;
  for (int32_t f = 0; f < 20; ++f) {
    EXPECT_TRUE(axs.IsTrkEnabled(rt, f)) << f;
    EXPECT_TRUE(axs.IsTrkEnabled(lt, f)) << f;
  }
  // One key a frame shows that both left pieces ended up in the same tracker.
  EXPECT_EQ(axs.TrkKeyCount(lt), 20);
  EXPECT_TRUE(axs.IsTrkLocked(lt));
}

TEST_F(StereoPeeling, CrossLinksNeedTheSameObjectAndType) {
  scene.Fill([&] {
    for (int32_t s : {left, right}) doc.MakeNode(A_BLIP, s);
    ListHdr* l = NewBlipList(3);
    ListHdr* r = NewBlipList(3);
    Blip* lb = static_cast<Blip*>(l->Data());
    Blip* rb = static_cast<Blip*>(r->Data());
    // The features lie 0.5 apart and the eyes differ by only 0.004, so position alone would match
    // equal indices. Blip 0 is the control that must match.
    const float us[3] = {-0.5f, 0.0f, 0.5f};
    for (int32_t i = 0; i < 3; ++i) {
      lb[i] = MakeBlip(us[i], 0.2f);
      rb[i] = MakeBlip(us[i] - 0.004f, 0.2f);
      lb[i].obj = static_cast<int16_t>(lcam);
      rb[i].obj = static_cast<int16_t>(rcam);
    }
    rb[1].type = 0;  // a dark blip cannot match a bright one
    rb[2].obj = -1;  // nor a blip of no object
    doc.PutNode(l, A_BLIP, left, 3);
    doc.PutNode(r, A_BLIP, right, 3);
    LinkBlipRange(doc, left, right, 0, 5);
  });
  const auto xb = [&](int32_t s) {
    // GetLen counts bytes, hence the division by 4 to size the vector.
    std::vector<int32_t> v(static_cast<size_t>(doc.GetLen(A_SHOT, s, SHOT_XBINDEX, 3) / 4));
    doc.GetValue(DT_INTARR, v.data(), static_cast<int32_t>(4 * v.size()), A_SHOT, s, SHOT_XBINDEX, 3);
    return v;
  };
  // Entry i holds the index of the matching blip in the other eye, or -1 for none, and a refused
  // match has to show in both directions.
  EXPECT_EQ(xb(left), (std::vector<int32_t>{0, -1, -1}));
  EXPECT_EQ(xb(right), (std::vector<int32_t>{0, -1, -1}));
  // Frames without blips get empty arrays.
  EXPECT_EQ(doc.GetLen(A_SHOT, left, SHOT_XBINDEX, 5), 0);
}

}  // namespace

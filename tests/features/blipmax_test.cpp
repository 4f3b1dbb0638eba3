/*
 * Runs blip detection on synthetic spots whose true centres are known, first frame by frame and
 * then over whole ranges. Test images go into an in-memory frame source, detection writes its
 * lists into the document, and the tests read those lists back. The single-frame tests measure
 * accuracy, polarity, the order of the passes and the handling of odd sizes. The range tests cover
 * skipped frames, cancelling, undo as one step, damaged data and stereo pairs, along with the
 * motion maps stored beside the blips.
 */
#include "features/blipmax.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "features/testkit.h"
#include "foundation/parallel.h"
#include "scene/newshot.h"
#include "scenedb/objattr.h"
#ifdef ZV_HAVE_OPENCV
#include "support/cvfeatures.h"
#endif

using namespace feattest;

namespace {

constexpr int32_t W = 320, H = 240;

// Fixture for one shot of W x H frames; tests put images into frames and change the shot's
// detection settings through SetParm.
class BlipDetect : public BlipFixture {
 protected:
  void SetUp() override {
    // The shot's aspect has to agree with the 320 x 240 images, so it is set to 4 / 3 before any
    // detection.
    Fill([&] { doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT); });
  }
  void SetParm(int32_t e, double v, bool isInt) {
    Fill([&] {
      // The settings array holds both integers and doubles, so the caller must say which kind
      // element e is.
      if (isInt)
        doc.SetInt(static_cast<int32_t>(v), A_SHOT, shot, SHOT_BLIPAR, e);
      else
        doc.SetDouble(v, A_SHOT, shot, SHOT_BLIPAR, e);
    });
  }
  std::vector<Blip> Detect(int32_t f) {
    Fill([&] { FindBlipsAtFrame(doc, frames, shot, f, nullptr); });
    const Blip* b = BlipData(doc, shot, f);
    // Returns a copy, because the next detection on the same frame rewrites the stored list while
    // some tests still compare the earlier result.
    return std::vector<Blip>(b, b + BlipCount(doc, shot, f));
  }
};

struct Score {
  double recall = 0, precision = 0, rms = 0;
  int matched = 0;
};

// Matches detections to truth (same polarity) within 1.5 pixels.
Score Evaluate(const std::vector<Blip>& found, const std::vector<Spot>& truth) {
  Score s;
  std::vector<uint8_t> used(truth.size());
  double se = 0;
  int good = 0;
  for (const Blip& b : found) {
    double x, y;
    BlipPixel(b, W, H, x, y);
    int best = -1;
    // Starting at the limit means that only a spot closer than 1.5 pixels can become the best
    // match.
    double bd = 1.5;
    for (size_t i = 0; i < truth.size(); ++i) {
      const double d = std::hypot(truth[i].x - x, truth[i].y - y);
      if (d < bd && ((truth[i].amp > 0) == ((b.type & BLIP_WHITE) != 0))) bd = d, best = static_cast<int>(i);
    }
    if (best < 0) continue;
    // Every detection near a spot counts towards precision, but a spot is matched only once. Two
    // blips on one spot give good = 2 and matched = 1, and the first of them supplies the position
    // error.
    ++good;
    if (!used[static_cast<size_t>(best)]) {
      used[static_cast<size_t>(best)] = 1;
      se += bd * bd;
      ++s.matched;
    }
  }
  // Truth must not be empty, as its size is the divisor here.
  s.recall = static_cast<double>(s.matched) / truth.size();
  s.precision = found.empty() ? 0 : static_cast<double>(good) / found.size();
  // With no match there is no error to average, so a value far above any goal makes the check
  // fail.
  s.rms = s.matched ? std::sqrt(se / s.matched) : 99;
  return s;
}

TEST_F(BlipDetect, FindsSpotsAtTheirSubPixelCentres) {
  struct Case {
    const char* what;
    double sigma, noise, rmsGoal, recallGoal;
  } cases[] = {
      {"clean", 1.6, 0, 0.1, 1.0},
      {"blurred and noisy", 2.4, 400, 0.2, 0.97},
  };
  int32_t f = 0;
  for (const Case& c : cases) {
    const std::vector<Spot> truth = GridSpots(W, H, 24, c.sigma, 9000, 11);
    frames.Put(shot, f, W, H, RenderSpots(W, H, truth, c.noise, 5));
    const std::vector<Blip> found = Detect(f);
    const Score s = Evaluate(found, truth);
    std::printf("%s spots: recall %.3f, precision %.3f, localisation RMS %.3f px\n", c.what, s.recall, s.precision, s.rms);
    EXPECT_GE(s.recall, c.recallGoal) << c.what;
    // This goal is far below the recall goal because detections away from the true spots are
    // tolerated, while missed spots hardly are.
    EXPECT_GE(s.precision, 0.6) << c.what;
    EXPECT_LE(s.rms, c.rmsGoal) << c.what;
    for (const Blip& b : found) {
      EXPECT_EQ(b.size, 7);
      // Both blip sizes are 7 by default, so no blip may carry the big flag, and white is the only
      // bit left that may be set.
      EXPECT_EQ(b.type & ~BLIP_WHITE, 0);  // small pass only: equal sizes
      EXPECT_EQ(b.previous, -1);
      EXPECT_EQ(b.obj, -1);
      EXPECT_GT(b.amplitude, 256);
    }
    ++f;
  }
}

#ifdef ZV_HAVE_OPENCV
// The same scene under a homography: repeatability at least that of
// goodFeaturesToTrack (with cornerSubPix) at the same feature count.
TEST_F(BlipDetect, RepeatableUnderAHomographyLikeGoodFeatures) {
  const double Hm[9] = {1.02, 0.03, -4, -0.02, 0.99, 3, 2e-5, -1e-5, 1};
  // Applies the matrix row by row and divides by the third coordinate. The origin goes to (-4, 3).
  const auto map = [&](double x, double y, double& X, double& Y) {
    const double w = Hm[6] * x + Hm[7] * y + Hm[8];
    X = (Hm[0] * x + Hm[1] * y + Hm[2]) / w;
    Y = (Hm[3] * x + Hm[4] * y + Hm[5]) / w;
  };
  const std::vector<Spot> a = GridSpots(W, H, 20, 1.8, 8000, 21);
  std::vector<Spot> b = a;
  // Input and output are the same fields. This works because map takes x and y by value, so
  // writing X does not disturb the sum for Y.
  for (Spot& s : b) map(s.x, s.y, s.x, s.y);
  frames.Put(shot, 0, W, H, RenderSpots(W, H, a, 300, 1));
  frames.Put(shot, 1, W, H, RenderSpots(W, H, b, 300, 2));
  const std::vector<Blip> d0 = Detect(0), d1 = Detect(1);
  const auto repeat = [&](const std::vector<cvfeat::Pt>& p0, const std::vector<cvfeat::Pt>& p1) {
    int hit = 0, n = 0;
    for (const auto& p : p0) {
      double X, Y;
      map(p.x, p.y, X, Y);
      // Points that land within 8 pixels of the edge or outside are not counted, since the second
      // view may not show them in full.
      if (X < 8 || Y < 8 || X > W - 8 || Y > H - 8) continue;
      ++n;
      for (const auto& q : p1)
        if (std::hypot(q.x - X, q.y - Y) <= 1.5) {
          ++hit;
          // Stops at the first hit, so a point counts once however many detections surround it.
          break;
        }
    }
    return n ? static_cast<double>(hit) / n : 0.0;
  };
  std::vector<cvfeat::Pt> b0, b1;
  for (const Blip& x : d0) {
    double px, py;
    BlipPixel(x, W, H, px, py);
    b0.push_back({static_cast<float>(px), static_cast<float>(py)});
  }
  for (const Blip& x : d1) {
    double px, py;
    BlipPixel(x, W, H, px, py);
    b1.push_back({static_cast<float>(px), static_cast<float>(py)});
  }
  // The other detectors get the same number of features, since more points would raise their hit
  // rate by chance alone.
  const int count = static_cast<int>(std::min(d0.size(), d1.size()));
  ASSERT_GT(count, 100);
  const auto f0 = frames.Find(shot, 0), f1 = frames.Find(shot, 1);
  const auto g0 = cvfeat::GoodFeatures(f0->grey.data(), W, H, W, count, 4, true);
  const auto g1 = cvfeat::GoodFeatures(f1->grey.data(), W, H, W, count, 4, true);
  const auto k0 = cvfeat::Fast(f0->grey.data(), W, H, W, count, 10);
  const auto k1 = cvfeat::Fast(f1->grey.data(), W, H, W, count, 10);
  const double ours = repeat(b0, b1), theirs = repeat(g0, g1), fast = repeat(k0, k1);
  EXPECT_GE(ours, theirs - 0.02) << "blips " << ours << " goodFeaturesToTrack " << theirs;
  EXPECT_GE(ours, 0.85);
  std::printf("repeatability within 1.5 px at %d features: blips %.3f, goodFeaturesToTrack+cornerSubPix %.3f, FAST %.3f\n",
              count, ours, theirs, fast);
}
#endif

TEST_F(BlipDetect, PolarityFromTheCameraProfile) {
  ScopedConfig cfg;
  // The camera refers to its config by tag, so this name must be the one passed to cfg.Set below.
  Fill([&] { doc.SetInt(static_cast<int32_t>(ConfigTag("tst1")), A_OBJECT, scene.camera, OBJ_COCO); });
  const std::vector<Spot> truth = GridSpots(W, H, 24, 1.6, 9000, 3);
  frames.Put(shot, 0, W, H, RenderSpots(W, H, truth));
  struct Case {
    int polr;
    bool white, dark;
  } cases[] = {{1, true, false}, {-1, false, true}, {0, true, true}};
  for (const Case& c : cases) {
    cfg.Set("tst1", "polr", c.polr);
    bool white = false, dark = false;
    // The conditional picks which of the two flags to set. The list returned by Detect lives until
    // the loop ends.
    for (const Blip& b : Detect(0)) ((b.type & BLIP_WHITE) ? white : dark) = true;
    EXPECT_EQ(white, c.white) << c.polr;
    EXPECT_EQ(dark, c.dark) << c.polr;
  }
}

TEST_F(BlipDetect, BigAndSmallPasses) {
  // Big spots (sigma 4) and small ones (sigma 1.3); one small spot sits on a big one.
  std::vector<Spot> truth;
  for (int i = 0; i < 8; ++i) truth.push_back({25.0 + 38 * i, 170, 1.3, 12000});
  truth.push_back({40, 60, 3.0, 12000});  // found by both passes: the small one stays
  std::vector<uint16_t> img = RenderSpots(W, H, truth);
  // Flat-topped discs: one peak after the big smoothing, none after the small one.
  for (int i = 1; i < 5; ++i)
    for (int y = 40; y < 80; ++y)
      for (int x = 20 + 60 * i; x < 60 + 60 * i; ++x) {
        const double r = std::hypot(x - (40.0 + 60 * i), y - 60.0);
        // The disc is level up to radius 7 and then falls linearly to nothing at 10, so radius 8.5
        // adds 6000. The soft edge avoids a hard step.
        if (r < 10) img[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(img[static_cast<size_t>(y) * W + x] + (r < 7 ? 12000 : 12000 * (10 - r) / 3));
      }
  frames.Put(shot, 0, W, H, img);
  // The two sizes have to differ, because with equal sizes only the small pass runs.
  SetParm(SHOT_BLIPAR_BIGSIZE, 15, true);
  SetParm(SHOT_BLIPAR_SMLSIZE, 5, true);
  const std::vector<Blip> both = Detect(0);
  int big = 0, small = 0;
  bool bigFirst = true, seenSmall = false;
  for (const Blip& b : both) {
    if (b.type & BLIP_BIG) {
      ++big;
      EXPECT_EQ(b.size, 15);
      // Turns false as soon as a big blip follows a small one, which would break the order of the
      // stored list.
      bigFirst = bigFirst && !seenSmall;
    } else {
      ++small;
      seenSmall = true;
      EXPECT_EQ(b.size, 5);
    }
  }
  EXPECT_GE(big, 1);
  EXPECT_GE(small, 8);
  EXPECT_TRUE(bigFirst);
  // A big blip with a small one within the small radius is removed.
  for (const Blip& b : both)
    if (b.type & BLIP_BIG)
      for (const Blip& s : both)
        if (!(s.type & BLIP_BIG)) EXPECT_GT(std::hypot(b.u - s.u, (b.v - s.v) * H / W), 5 * 2.0 / W - 1e-6);
  // Small density 0: the big pass only.
  SetParm(SHOT_BLIPAR_SMLDENS, 0, false);
  for (const Blip& b : Detect(0)) EXPECT_TRUE(b.type & BLIP_BIG);
}

TEST_F(BlipDetect, HighDensityKeepsEveryCandidateAboveTheFloor) {
  const std::vector<Spot> truth = GridSpots(W, H, 24, 1.6, 9000, 4);
  frames.Put(shot, 0, W, H, RenderSpots(W, H, truth, 500, 9));
  // Both runs use the same noisy image, so any difference in count comes from the density setting.
  SetParm(SHOT_BLIPAR_SMLDENS, 0.0005, false);
  const size_t normal = Detect(0).size();
  SetParm(SHOT_BLIPAR_SMLDENS, 1.0, false);
  const std::vector<Blip> all = Detect(0);
  EXPECT_GT(all.size(), normal);
  int low = 0;
  for (const Blip& b : all) low += b.amplitude < 64 * 6;
  EXPECT_GT(low, 0);  // weak candidates down to the floor are kept
}

TEST_F(BlipDetect, CornersComeAfterSpots) {
  std::vector<uint16_t> img = RenderSpots(W, H, GridSpots(W, H, 40, 1.6, 9000, 5));
  for (int y = 150; y < 220; ++y)
    for (int x = 180; x < 280; ++x) img[static_cast<size_t>(y) * W + x] = 60000;  // a bright rectangle
  frames.Put(shot, 0, W, H, img);
  // Corner detection is switched on for this shot here.
  Fill([&] { doc.SetInt(1, A_SHOT, shot, SHOT_CORNERS); });
  const std::vector<Blip> found = Detect(0);
  bool corner = false, order = true;
  for (const Blip& b : found) {
    if (b.type & BLIP_CORNER) {
      corner = true;
      // Corners do not come from a smoothing pass, so they store 0 as their size.
      EXPECT_EQ(b.size, 0);
    } else {
      // Turns false if a spot appears after the first corner.
      order = order && !corner;
    }
  }
  EXPECT_TRUE(corner);
  EXPECT_TRUE(order);
}

// Frames too small for a pass and huge blip sizes give no blips and a log line.
TEST_F(BlipDetect, TooSmallFramesGetNoBlips) {
  // Size 7 needs 17 taps and size 3 needs 9, more than the 12, 3 and 1 pixels available. In the 3
  // x 200 case only the width is too small.
  struct Case {
    int w, h, size;
  } cases[] = {{12, 12, 7}, {64, 64, 100}, {3, 200, 3}, {1, 1, 3}};
  struct LogHooks : CountingTrkHooks {
    std::vector<std::string> lines;
    void ErrorLogAdd(const char* text) override { lines.push_back(text); }
  } logHooks;
  // The hooks are a local object, so the previous ones must be put back before this test returns.
  // The checks up to that point are EXPECTs, which do not leave the function early as an ASSERT
  // would.
  DocHooks* prev = SetDocHooks(&logHooks);
  int32_t f = 0;
  for (const Case& c : cases) {
    MemFrames small;
    small.Put(shot, f, c.w, c.h, std::vector<uint16_t>(static_cast<size_t>(c.w) * c.h, 30000));
    SetParm(SHOT_BLIPAR_SMLSIZE, c.size, true);
    SetParm(SHOT_BLIPAR_BIGSIZE, c.size, true);
    Fill([&] { FindBlipsAtFrame(doc, small, shot, f, nullptr); });
    EXPECT_EQ(BlipCount(doc, shot, f), 0) << c.w << "x" << c.h;
    ++f;
  }
  SetDocHooks(prev);
  ASSERT_GE(logHooks.lines.size(), 4u);
  EXPECT_NE(logHooks.lines[0].find("too small"), std::string::npos);
}

// Adds a moving sequence for tests that run detection over a range of frames.
class BlipRuns : public BlipDetect {
 protected:
  void PutFrames(int32_t n) {
    for (int32_t f = 0; f < n; ++f) {
      std::vector<Spot> s = GridSpots(W, H, 24, 1.6, 9000, 17);
      // The same spots move 0.7 pixels right and 0.4 up per frame, so the maps have a known
      // answer, while the noise changes from frame to frame.
      for (Spot& p : s) p.x += 0.7 * f, p.y -= 0.4 * f;
      frames.Put(shot, f, W, H, RenderSpots(W, H, s, 200, static_cast<uint32_t>(f)));
    }
  }
};

TEST_F(BlipRuns, WholeRangeOnAPoolAsOneUndoStep) {
  PutFrames(12);
  // The skip has to be in place before the run, which must then neither rewrite frame 4's list nor
  // use that frame as a predecessor for frame 5.
  Skip(4);
  PutBlips(4, {MakeBlip(0.5f, 0.5f)});  // a skipped frame keeps its list
  ScopedConfig cfg;
  Fill([&] { doc.SetInt(static_cast<int32_t>(ConfigTag("tst2")), A_OBJECT, scene.camera, OBJ_COCO); });
  cfg.Set("tst2", "mest", 2);
  cfg.Set("tst2", "schx", 0.04);
  ParallelTaskPool pool(4);
  AutoTrackStatus status;
  EXPECT_TRUE(RunBlipDetection(doc, frames, shot, 0, 11, status, &pool));
  for (int32_t f = 0; f < 12; ++f) {
    if (f == 4) {
      EXPECT_EQ(BlipCount(doc, shot, f), 1);
      continue;
    }
    EXPECT_GT(BlipCount(doc, shot, f), 80) << f;
  }
  // Frame-to-frame maps: frame 5 follows frame 3 over the skipped frame.
  EXPECT_EQ(ReadArealMap(doc, shot, SHOT_AREALMAP, 0).frame, -1);
  // The map records the frame it was matched against, which is the last one not skipped and so not
  // always f - 1.
  EXPECT_EQ(ReadArealMap(doc, shot, SHOT_AREALMAP, 5).frame, 3);
  const ArealMap m = ReadArealMap(doc, shot, SHOT_AREALMAP, 8);
  EXPECT_EQ(m.frame, 7);
  int near = 0;
  for (int32_t r = 0; r < m.areal_yg; ++r)
    for (int32_t c = 0; c < m.areal_xg; ++c) {
      const float* d = m.At(r, c);
      // Map offsets are in half image widths and heights. A shift of 0.7 pixels is stored as about
      // 0.7 / 160 = 0.0044, and multiplying by W / 2 turns it back into pixels.
      near += std::fabs(d[0] * W / 2 - 0.7) <= 1 && std::fabs(d[1] * H / 2 + 0.4) <= 1;
    }
  EXPECT_GE(near, 40);  // the sparse spot rows leave the bottom cells ambiguous
  // One step must take back every detected frame, while the blip placed in frame 4 before the run
  // stays.
  doc.UndoStep();
  for (int32_t f = 0; f < 12; ++f) EXPECT_EQ(BlipCount(doc, shot, f), f == 4 ? 1 : 0);
}

TEST_F(BlipRuns, CancelledRunKeepsFinishedFramesAndUndoesAsOneStep) {
  PutFrames(10);
  PutBlips(9, {MakeBlip(0.5f, 0.5f)});
  // Cancel after the third frame read.
  struct CancellingFrames : MemFrames {
    AutoTrackStatus* status = nullptr;
    bool Gray16(SceneDoc& d, int32_t s, int32_t f, Gray16Image& img) override {
      const bool ok = MemFrames::Gray16(d, s, f, img);
      // The flag goes up while the third read still succeeds, so frame 2 is completed and the run
      // stops afterwards. With no pool the frames are read in order, which makes the stopping
      // point predictable.
      if (reads >= 3) status->cancel = true;
      return ok;
    }
  } cancelling;
  // Shares the fixture's images with this source, because the run reads only from the source it is
  // given.
  cancelling.frames = frames.frames;
  cancelling.size = frames.size;
  AutoTrackStatus status;
  cancelling.status = &status;
  // A cancelled run still returns true and keeps what it finished.
  EXPECT_TRUE(RunBlipDetection(doc, cancelling, shot, 0, 9, status, nullptr));
  EXPECT_GT(BlipCount(doc, shot, 0), 80);
  EXPECT_GT(BlipCount(doc, shot, 2), 80);
  EXPECT_EQ(BlipCount(doc, shot, 5), 0);  // not reached: the empty list made before the run
  EXPECT_EQ(BlipCount(doc, shot, 9), 1);  // not reached: its earlier blips
  EXPECT_EQ(cancelling.pauses, 1);
  // The partial run is also one undo step: frame 0 loses its new blips, and frame 9 still has the
  // one it had before.
  doc.UndoStep();
  EXPECT_EQ(BlipCount(doc, shot, 0), 0);
  EXPECT_EQ(BlipCount(doc, shot, 9), 1);
}

}  // namespace

namespace {

// Damaged lists (another element size) and absurd settings from a damaged
// file: the run replaces the lists and detects nothing it cannot.
TEST_F(BlipRuns, DamagedListsAndSettings) {
  PutFrames(3);
  Fill([&] {
    const int32_t z = 0;
    // The 4-byte elements match neither a Blip nor an ArealMap, so both lists must be rejected by
    // their element size.
    doc.MakeList(DT_BLIP, &z, 4, A_BLIP, shot, 1);
    doc.MakeList(DT_AREALMAP, &z, 4, A_SHOT, shot, SHOT_AREALMAP);
  });
  struct Case {
    int32_t big, small;
    double bigDens, smallDens;
    bool some;
  } cases[] = {
      {7, 7, 0.001, 0.002, true},
      {1000000000, -5, 1e30, 0.002, true},
      {-1000000000, 2000000000, -1, 1e300, false},
      {100, 99, 0.001, 0.002, true},
  };
  // The cases follow each other on the same document, so a run must also clear what the previous
  // one found. The third case has to end with a list that exists but is empty, although the second
  // left blips there.
  for (const Case& c : cases) {
    Fill([&] {
      doc.SetInt(static_cast<int32_t>(c.big), A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE);
      doc.SetInt(static_cast<int32_t>(c.small), A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE);
      doc.SetDouble(c.bigDens, A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGDENS);
      doc.SetDouble(c.smallDens, A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS);
    });
    AutoTrackStatus status;
    // Unusable settings are not an error: the run returns true even when it finds nothing.
    EXPECT_TRUE(RunBlipDetection(doc, frames, shot, 0, 2, status, nullptr));
    EXPECT_TRUE(HasBlipList(doc, shot, 1));
    EXPECT_EQ(BlipCount(doc, shot, 1) > 0, c.some) << c.big << " " << c.small;
    // No map is made in these runs, and the damaged one must read as the default with frame -1.
    EXPECT_EQ(ReadArealMap(doc, shot, SHOT_AREALMAP, 1).frame, -1);
  }
}

}  // namespace

namespace {

// Adds a second shot as the other eye, with the same frame range and aspect as the first.
class StereoRuns : public BlipRuns {
 protected:
  int32_t right = -1;
  void SetUp() override {
    // The base setup comes first, since the code below changes the shot it has prepared.
    BlipRuns::SetUp();
    Fill([&] {
      NewShot(doc, &right);
      for (int32_t s : {shot, right}) {
        doc.SetInt(40, A_SHOT, s, SHOT_FRAMECNT);
        doc.SetInt(0, A_SHOT, s, SHOT_START);
        doc.SetInt(39, A_SHOT, s, SHOT_END);
        doc.SetDouble(static_cast<double>(W) / H, A_SHOT, s, SHOT_ASPECT);
      }
      // The value 1 goes to the shot on which the runs are started and 2 to its partner.
      doc.SetInt(1, A_SHOT, shot, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, right, SHOT_STEREO);
    });
  }
};

TEST_F(StereoRuns, BothEyesWithCrossMaps) {
  ScopedConfig cfg;
  Fill([&] { doc.SetInt(static_cast<int32_t>(ConfigTag("tst4")), A_OBJECT, scene.camera, OBJ_COCO); });
  cfg.Set("tst4", "mest", 2);
  cfg.Set("tst4", "schx", 0.05);
  cfg.Set("ster", "schx", 0.06);
  cfg.Set("ster", "schy", 0.02);
  for (int32_t f = 0; f < 3; ++f) {
    // Each frame has its own spots, so a correct cross map can only come from the two eyes of the
    // same frame.
    std::vector<Spot> s = GridSpots(W, H, 16, 1.6, 9000, 40 + static_cast<uint32_t>(f));
    frames.Put(shot, f, W, H, RenderSpots(W, H, s));
    for (Spot& p : s) p.x -= 6;  // the right eye sees everything 6 pixels to the left
    frames.Put(right, f, W, H, RenderSpots(W, H, s));
  }
  AutoTrackStatus status;
  ParallelTaskPool pool(2);
  // Only the first shot is passed in, yet the run must fill the lists of both eyes.
  ASSERT_TRUE(RunBlipDetection(doc, frames, shot, 0, 2, status, &pool));
  for (int32_t f = 0; f < 3; ++f) {
    EXPECT_GT(BlipCount(doc, shot, f), 100);
    EXPECT_GT(BlipCount(doc, right, f), 100);
    const ArealMap m = ReadArealMap(doc, shot, SHOT_CROSSMAP, f);
    // A cross map joins two eyes at one moment, so it stores f itself, unlike the frame-to-frame
    // maps, which name an earlier frame.
    EXPECT_EQ(m.frame, f);
    // The shift of 6 pixels to the left is stored as -6 / 160 = -0.0375, so after scaling by W / 2
    // adding 6 should give nearly zero.
    int near = 0;
    for (int32_t r = 0; r < m.areal_yg; ++r)
      for (int32_t c = 0; c < m.areal_xg; ++c) near += std::fabs(m.At(r, c)[0] * W / 2 + 6) <= 1;
    EXPECT_GE(near, 40) << f;
  }
}

TEST_F(StereoRuns, EyesOfDifferentSizesAreRefused) {
  frames.Put(shot, 0, W, H, RenderSpots(W, H, {}));
  // Two extra columns are enough for a mismatch: the run returns false and leaves no blips in the
  // first eye.
  frames.Put(right, 0, W + 2, H, std::vector<uint16_t>(static_cast<size_t>(W + 2) * H, 100));
  AutoTrackStatus status;
  EXPECT_FALSE(RunBlipDetection(doc, frames, shot, 0, 0, status, nullptr));
  EXPECT_EQ(BlipCount(doc, shot, 0), 0);
}

}  // namespace

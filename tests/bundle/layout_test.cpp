/*
 * Builds small scenes in a MemPhase, wraps each in a Crank and checks what BuildLayout derives
 * from it: the frame blocks, the tracker, lens and hold columns, the column ranges of the reduced
 * path and the choice made under a memory budget. Validity flags, object kinds and options are set
 * before BuildLayout, because the layout is computed from them. Expected numbers follow from three
 * columns per tracker and six pose variables per frame, three for a tripod.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "bundle/testkit.h"
#include "foundation/parallel.h"

namespace {

// Every frame of every object and camera valid, every tracker solvable.
void AllValid(Crank& c) {
  for (auto& op : c.obj) {
    if (!op) continue;
    // A frame whose object is not valid gets no block, so without these flags the expected block
    // counts would not hold.
    for (int32_t i = 0; i < op->nframe; ++i) {
      op->SetCamValid(i, true);
      op->cam->SetLensValid(i, true);
    }
    for (auto& t : op->trks) t->solvable = 1;
  }
}

// The tweak runs after AllValid, so it can switch single frames off again; the other way round its
// changes would be overwritten. No pool is attached.
std::unique_ptr<Crank> Ready(MemPhase& p, const std::function<void(Crank&)>& tweak = nullptr) {
  auto c = std::make_unique<Crank>(p, p, nullptr);
  c->UsePool(nullptr);
  AllValid(*c);
  if (tweak) tweak(*c);
  return c;
}

// The last frame is inclusive: the default 9 gives ten frames, hence the ten blocks expected
// below. Each tracker spans the whole shot.
MemPhase Camera(int ntrk, int32_t last = 9, int32_t lensMode = 1) {
  MemPhase p;
  p.shots[0].end = last;
  p.AddObject(-1, "Camera01");
  p.objs[0].lensMode = lensMode;
  for (int i = 0; i < ntrk; ++i) p.AddTracker(0, 0, last);
  return p;
}

TEST(BuildLayout, BlockSizesOfCamerasAndObjects) {
  struct Case {
    const char* name;
    std::function<MemPhase()> scene;
    std::function<void(Crank&)> tweak;
    int32_t nblk;
    std::vector<int32_t> nvar;  // first blocks
  };
  auto withObject = [](int32_t lensMode) {
    MemPhase p = Camera(3, 9, lensMode);
    p.AddObject(0, "Object01");
    for (int i = 0; i < 3; ++i) p.AddTracker(1, 0, 9);
    return p;
  };
  // Without this tweak the added object counts as held in its camera and gets blocks of its own.
  auto world = [](Crank& c) { c.obj[1]->is_object = OBJ_IN_WLD; };
  // A world object shares its camera's frame block: 6 + 6 = 12 variables, and 13 with the zoom
  // variable. An object in its camera adds ten blocks to the camera's ten instead. Switching off
  // frame 4 leaves nine.
  const Case cases[] = {
      {"camera", [] { return Camera(3); }, nullptr, 10, {6, 6}},
      {"tripod",
       [] {
         MemPhase p = Camera(3);
         p.objs[0].mode = SOLVE_TRIPOD;
         return p;
       },
       nullptr, 10, {3, 3}},
      {"camera and world object", [&] { return withObject(1); }, world, 10, {12, 12}},
      {"zooming camera and world object", [&] { return withObject(2); }, world, 10, {13, 13}},
      {"object in camera has blocks of its own", [&] { return withObject(1); }, nullptr, 20, {6, 6}},
      {"frame without a valid object", [] { return Camera(3); },
       [](Crank& c) { c.obj[0]->SetCamValid(4, false); }, 9, {6, 6}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    MemPhase p = tc.scene();
    auto c = Ready(p, tc.tweak);
    c->BuildLayout();
    ASSERT_EQ(c->layoutFailed, 0);
    EXPECT_EQ(c->nblk, tc.nblk);
    for (size_t b = 0; b < tc.nvar.size(); ++b) EXPECT_EQ(c->blkBnvar[b], tc.nvar[b]);
    EXPECT_EQ(c->colL % 3, 0);
    EXPECT_EQ(c->tBcol, c->colL + c->tLcol);
    EXPECT_EQ(c->matD.m, c->tBcol);
    EXPECT_EQ(c->matD.n, c->tBcol);
    EXPECT_EQ(AddrOf(c->matD.data) % 4096, 0u);
    for (int32_t b = 0; b < c->nblk; ++b) {
      EXPECT_EQ(c->blkB[b].rows, c->blkBnvar[b]);
      // E holds just the band of tracker columns that the block touches, from colBfirst up to but
      // not including colBtail, while F spans all lens and hold columns.
      EXPECT_EQ(c->blkE[b].cols, c->colBtail[b] - c->colBfirst[b]);
      EXPECT_EQ(c->blkF[b].cols, c->tLcol);
      EXPECT_EQ(AddrOf(c->blkB[b].p) % 64, 0u);
    }
  }
}

// With frame 3 off, later frames move down one block, so frame 4 lands in block 3. Its zoom
// variable has column 6, right after the six pose variables 0 to 5.
TEST(BuildLayout, ZoomVariableFollowsThePosesAndFramesWithoutObjectsAreDropped) {
  MemPhase p = Camera(2, 9, 2);
  auto c = Ready(p, [](Crank& c) { c.obj[0]->SetCamValid(3, false); });
  c->BuildLayout();
  const CrankLens& l = *c->lens[0];
  EXPECT_EQ(l.isZoom, 1);
  EXPECT_EQ(l.fovCol, -1);  // the zoom is per frame: no shot-wide FOV
  EXPECT_EQ(c->nblk, 9);
  EXPECT_EQ(l.fovBlk[3], -1);
  EXPECT_EQ(c->obj[0]->oBlk[3], -1);
  EXPECT_EQ(l.fovBlk[4], 3);
  EXPECT_EQ(l.fovFrameCol[4], 6);
  EXPECT_EQ(c->blkMembers[3].size(), 1u);
  // A block member packs the frame into the upper 32 bits and the object index into the lower 32,
  // here frame 4 of object 0.
  EXPECT_EQ(c->blkMembers[3][0], (int64_t{4} << 32) | 0);
}

// Four trackers take columns 0 to 11. The lens starts at 12 with FOV, quadratic and two centre
// columns, its own column numbers being relative to lensCol. The hold's three position columns
// start at 12 + 4 = 16, so 4 + 3 = 7 columns follow the trackers and the total is 19.
TEST(BuildLayout, LensAndHoldColumnsFollowTheTrackers) {
  MemPhase p = Camera(4);
  p.objs[0].lensFlags = 0x1 | 0x8;  // quadratic and centre
  p.objs[0].lockSummary = LOCK_HOLD;
  for (int32_t f = 2; f <= 4; ++f) p.objs[0].lock[f] = LOCK_HOLD;
  auto c = Ready(p);
  c->BuildLayout();
  const CrankLens& l = *c->lens[0];
  EXPECT_EQ(c->colL, 12);
  EXPECT_EQ(l.lensCol, 12);
  EXPECT_EQ(l.fovCol, 0);
  EXPECT_EQ(l.quadCol, 1);
  EXPECT_EQ(l.centerCol, 2);
  EXPECT_EQ(l.cubicCol, -1);
  EXPECT_EQ(l.nLensCol, 4);
  const CrankObj& o = *c->obj[0];
  ASSERT_EQ(o.holds.size(), 1u);
  EXPECT_EQ(o.holds[0]->col, 16);
  for (int32_t f = 0; f < 10; ++f) EXPECT_EQ(o.holdCol[f], f >= 2 && f <= 4 ? 16 : -1) << f;
  EXPECT_EQ(c->tLcol, 7);
  EXPECT_EQ(c->tBcol, 19);
}

// 300 tracker columns in blocks of 48 give six full ranges, one of 12 and one for the single lens
// column: eight ranges, and 8 x 8 = 64 pattern entries.
TEST(BuildLayout, ColumnBlocksOfTheReducedPath) {
  MemPhase p = Camera(100);
  auto c = Ready(p, [](Crank& c) { c.options.reduceBlock = 48; });
  c->BuildLayout();
  ASSERT_EQ(c->colL, 300);
  ASSERT_EQ(c->tLcol, 1);
  EXPECT_EQ(c->redBlkSize, 48);
  EXPECT_EQ(c->choNBlk, 8);
  EXPECT_EQ(c->choBlkStart, (std::vector<int32_t>{0, 48, 96, 144, 192, 240, 288, 300, 301}));
  ASSERT_EQ(c->choPattern.size(), 64u);
  for (uint8_t m : c->choPattern) EXPECT_EQ(m, 0x80);

  // A second layout of the same records lands on the same storage.
  const double* first = c->blkB[0].p;
  const int32_t blocks = c->blkArena.BlockCount();
  // Laying out again without FreeLayout must reuse the arena's memory: the first block keeps its
  // address and no arena block is added.
  c->BuildLayout();
  EXPECT_EQ(c->blkB[0].p, first);
  EXPECT_EQ(c->blkArena.BlockCount(), blocks);

  c->FreeLayout();
  EXPECT_EQ(c->nblk, 0);
  EXPECT_EQ(c->choNBlk, 0);
  EXPECT_TRUE(c->blkB.empty() && c->blkBnvar.empty() && c->choBlkStart.empty() && c->choPattern.empty());
  EXPECT_EQ(c->matD.n, 301);  // keeps its storage
}

// Several cameras with trackers over random frame ranges, a world object and an
// object in its camera: every observation's columns lie in its block's band.
TEST(BuildLayout, GeneratedScenesKeepEveryObservationInsideItsBand) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    MemPhase p;
    const int ncam = 1 + static_cast<int>(rng() % 3);
    // The phase starts with a shot of its own, which would shift the shot indices passed to
    // AddObject.
    p.shots.clear();
    for (int s = 0; s < ncam; ++s) {
      MemShot sh;
      sh.end = 20 + static_cast<int32_t>(rng() % 40);
      // Differing widths make the weight check at the end of the loop depend on the shot, since it
      // divides by the widest one.
      sh.width = 1000 + 500 * s;
      p.shots.push_back(sh);
      const int32_t cam = p.AddObject(-1, "Camera" + std::to_string(s), s);
      p.objs[cam].lensMode = s == 2 ? 2 : 1;
      // Only the first camera gets objects. The other entries stay on the camera itself and are
      // not reached, as the loop below then runs once.
      int32_t owners[3] = {cam, cam, cam};
      if (s == 0) {
        owners[1] = p.AddObject(cam, "World", s);
        owners[2] = p.AddObject(cam, "InCam", s);
      }
      for (int o = 0; o < (s == 0 ? 3 : 1); ++o) {
        const int ntrk = 5 + static_cast<int>(rng() % 30);
        for (int k = 0; k < ntrk; ++k) {
          int32_t a = static_cast<int32_t>(rng() % (sh.end + 1)), b = static_cast<int32_t>(rng() % (sh.end + 1));
          if (a > b) std::swap(a, b);
          // Ranges are stretched to three frames where the shot allows it. With an end of 20, a
          // tracker drawn as 5 to 5 becomes 5 to 7, but one drawn as 20 to 20 keeps a single
          // frame.
          if (b - a < 2) b = std::min(sh.end, a + 2);
          p.AddTracker(owners[o], a, b);
        }
      }
    }
    auto c = Ready(p, [](Crank& c) {
      for (auto& op : c.obj)
        if (op && op->text == "World") op->is_object = OBJ_IN_WLD;
    });
    c->BuildLayout();
    ASSERT_EQ(c->layoutFailed, 0);
    EXPECT_EQ(c->colL % 3, 0);
    EXPECT_EQ(c->tBcol, c->colL + c->tLcol);
    std::set<int32_t> cols;
    int64_t observations = 0;
    for (auto& op : c->obj) {
      if (!op) continue;
      const CrankObj& o = *op;
      for (auto& t : o.trks) {
        ASSERT_GE(t->trkCol, 0);
        EXPECT_EQ(t->trkCol % 3, 0);
        EXPECT_LT(t->trkCol, c->colL);
        EXPECT_TRUE(cols.insert(t->trkCol).second);
        for (int32_t i = 0; i < o.nframe; ++i) {
          // A zero weight marks a frame without a key; it is no observation and puts no demand on
          // the band.
          if (t->keys[i].w == 0.0f) continue;
          const int32_t b = o.oBlk[i];
          ASSERT_GE(b, 0);
          EXPECT_LE(c->colBfirst[b], t->trkCol);
          // All three columns of the tracker must fit, hence the + 3 against the exclusive end of
          // the band.
          EXPECT_LE(t->trkCol + 3, c->colBtail[b]);
          ++observations;
        }
      }
    }
    EXPECT_GT(observations, 0);
    // The starts are distinct multiples of 3 below colL, so this count proves that the trackers
    // fill the columns without gaps.
    EXPECT_EQ(static_cast<int32_t>(cols.size()) * 3, c->colL);
    // Within a camera's own trackers and within each object in its camera,
    // columns follow the end of the frame range.
    std::vector<std::vector<const CrankTrk*>> groups;
    for (auto& lp : c->lens) {
      groups.emplace_back();
      // Kept as an index, because the emplace_back for an object in its camera can reallocate
      // groups and would leave a reference dangling.
      const size_t own = groups.size() - 1;
      for (CrankObj* o : lp->objs) {
        // Trackers are grouped by the blocks they share. An object in its camera stands alone
        // unless the lens zooms; then its trackers are ordered together with the camera's.
        if (o->is_object == OBJ_IN_CAM && !lp->isZoom) {
          groups.emplace_back();
          for (auto& t : o->trks) groups.back().push_back(t.get());
        } else {
          for (auto& t : o->trks) groups[own].push_back(t.get());
        }
      }
    }
    for (auto& ts : groups) {
      std::sort(ts.begin(), ts.end(), [](auto* a, auto* b) { return a->trkCol < b->trkCol; });
      for (size_t k = 1; k < ts.size(); ++k) {
        EXPECT_LE(ts[k - 1]->lastFrame, ts[k]->lastFrame);
        if (ts[k - 1]->lastFrame == ts[k]->lastFrame) EXPECT_LE(ts[k - 1]->firstFrame, ts[k]->firstFrame);
      }
    }
    // Weights are normalised by the widest active image.
    for (auto& op : c->obj)
      if (op) EXPECT_DOUBLE_EQ(op->weightNorm, double(op->cam->shotW) / (op->nframe * c->maxShotW));
  }
}

TEST(BuildLayout, MemoryBudgetChoosesTheReducedPathOrStops) {
  ParallelTaskPool pool(4);
  struct Case {
    const char* name;
    int64_t budget;
    int32_t redBlkSize;  // -1: stopped
  };
  // The budgets are 4 GiB, 2 MiB and 500 KiB. One 301 x 301 matrix of doubles alone takes 724,808
  // bytes, more than the 512,000 of the last case.
  const Case cases[] = {
      {"ample", int64_t{1} << 32, 0},
      {"dense does not fit", 2 << 20, 48},
      {"neither fits", 500 << 10, -1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    MemPhase p = Camera(100);
    std::atomic<int32_t> stop{0};
    Crank c(p, p, &stop);
    c.UsePool(&pool);
    AllValid(c);
    c.options.reduceBlock = 0;  // the preference asks for the dense path
    c.memoryBudget = tc.budget;
    c.BuildLayout();
    if (tc.redBlkSize >= 0) {
      EXPECT_EQ(c.layoutFailed, 0);
      EXPECT_EQ(stop.load(), 0);
      // In the second case the block size is 48 although the preference is 0: a dense path that
      // does not fit overrides the preference.
      EXPECT_EQ(c.redBlkSize, tc.redBlkSize);
      EXPECT_EQ(c.matD.n, 301);
      EXPECT_EQ(c.matDCopyUsed.size(), 4u);
    } else {
      // When nothing fits, the layout reports it four ways: its own flag, the caller's stop flag,
      // zero blocks and a log line that starts with three stars and names the tracker count.
      EXPECT_EQ(c.layoutFailed, 1);
      EXPECT_EQ(stop.load(), 1);
      EXPECT_EQ(c.nblk, 0);
      ASSERT_FALSE(c.log.empty());
      // With position 0, rfind can match only at the very start, so this is a prefix test.
      EXPECT_EQ(c.log.back().rfind("*** ", 0), 0u);
      EXPECT_NE(c.log.back().find("100 trackers"), std::string::npos) << c.log.back();
    }
  }
}

}  // namespace

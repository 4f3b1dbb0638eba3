/*
 * Checks the code that adds constraint terms to the crank's normal equations, and the routine that
 * lists coalescing candidates. The tracker tests size just the reduced system by hand and compare
 * it with a dense g g^T. The path, FOV and distance checks build a generated scene, call
 * BuildLayout before using block and column indices, and recompute the expected values from the
 * scene's fields. Apart from the constraints-off check, they call the function with null pointers
 * to fill the matrices and again with err and wsum to get the cost. The coalescing test reads an
 * in-memory tracker table.
 */
#include "bundle/pathterms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <map>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/linearise.h"
#include "numeric/matrix.h"

namespace {

Matrix Col(double a, double b, double c) {
  Matrix m(3, 1);
  m[0] = a, m[1] = b, m[2] = c;
  return m;
}

// A crank with only the reduced system: colL tracker columns, tL L columns.
std::unique_ptr<GenScene> Reduced(int32_t colL, int32_t tL, int32_t h) {
  GenOptions o;
  o.frames = 2;
  o.trackers = 1;
  auto s = std::make_unique<GenScene>(MakeScene(1, o));
  Crank& c = *s->crank;
  c.colL = colL;
  c.tLcol = tL;
  // The L columns follow the tracker columns, so matD and rhsD must cover both ranges.
  c.tBcol = colL + tL;
  c.matD.Size(c.tBcol, c.tBcol);
  c.matD.Zero();
  c.rhsD.Resize(c.tBcol, 1);
  c.rhsD.Zero();
  c.redBlkSize = h;
  // Rounds the tracker columns up to whole blocks and adds one block for the L columns: 48 columns
  // with h = 10 give (48 + 9) / 10 = 5, plus 1 when tL > 0. With h = 0 the count is 0 and the
  // pattern stays empty, as DensePathMarksNothing needs.
  c.choNBlk = h > 0 ? (colL + h - 1) / h + (tL > 0 ? 1 : 0) : 0;
  c.choPattern.assign(static_cast<size_t>(c.choNBlk) * c.choNBlk, 0);
  return s;
}

// Reads choPattern as a row-major choNBlk by choNBlk table and returns the (row, column) pairs
// that hold 2; other values are ignored.
std::vector<std::pair<int, int>> Marked(const Crank& c) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < c.choNBlk; ++i)
    for (int j = 0; j < c.choNBlk; ++j)
      if (c.choPattern[static_cast<size_t>(i) * c.choNBlk + j] == 2) v.emplace_back(i, j);
  return v;
}

}  // namespace

TEST(TrackerTerm, DenseProductsAndPatternMarks) {
  const Matrix J1 = Col(0.3, -1.2, 0.7), J2 = Col(-0.4, 0.5, 2.0);
  const double r = 0.25;
  struct Case {
    const char* name;
    // c1 and c2 are the first of three consecutive columns per tracker; c2 = -1 means there is no
    // second tracker.
    int32_t c1, c2, tL, h;
    // Rows are blocks of the later tracker, columns those of the earlier one. With h = 10, columns
    // 9..11 touch blocks 0 and 1 while 27..29 stay in block 2, giving (2,0) and (2,1). With h =
    // 12, 9..11 end block 0 and 21..23 end block 1, leaving just (1,0).
    std::vector<std::pair<int, int>> marks;
  };
  // Block size 12, 48 tracker columns (4 blocks), with or without an L block.
  const Case cases[] = {
      {"one tracker", 6, -1, 5, 12, {}},
      {"same block", 0, 6, 5, 12, {{0, 0}}},
      {"two blocks", 3, 30, 5, 12, {{2, 0}}},
      {"both end exactly at a block boundary", 9, 21, 5, 12, {{1, 0}}},
      {"one straddles a boundary", 9, 27, 5, 10, {{2, 0}, {2, 1}}},
      {"both straddle a boundary", 9, 18, 5, 10, {{1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {"last tracker, no L columns", 45, 0, 0, 12, {{3, 0}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Passing the trackers in the opposite order must give the same matrix and marks, so the
    // expectations keep using tc.c1 with J1 and tc.c2 with J2. A missing tracker is never passed
    // first.
    for (bool swap : {false, true}) {
      if (swap && tc.c2 < 0) continue;
      auto s = Reduced(48, tc.tL, tc.h);
      Crank& c = *s->crank;
      const int32_t a = swap ? tc.c2 : tc.c1, b = swap ? tc.c1 : tc.c2;
      AddTrackerTermToNormals(c, a, swap ? J2 : J1, b, swap ? J1 : J2, r);
      // Dense reference: gradient g over all columns, lower triangle of g g^T.
      std::vector<double> g(c.tBcol, 0.0);
      for (int i = 0; i < 3; ++i) {
        g[tc.c1 + i] += J1[i];
        if (tc.c2 >= 0) g[tc.c2 + i] += J2[i];
      }
      for (int i = 0; i < c.tBcol; ++i) {
        EXPECT_DOUBLE_EQ(c.rhsD[i], g[i] * r) << i;
        for (int j = 0; j < c.tBcol; ++j) {
          auto in = [](int k, int c0) { return c0 >= 0 && k >= c0 && k < c0 + 3; };
          const bool sameTracker = (in(i, tc.c1) && in(j, tc.c1)) || (in(i, tc.c2) && in(j, tc.c2));
          // A tracker's own 3x3 block is filled on both sides of the diagonal, but the product of
          // two trackers lands only below it. With c1 = 3 and c2 = 30, entry (30,3) is -0.4 * 0.3
          // = -0.12 and (3,30) stays 0.
          const double want = sameTracker || i > j ? g[i] * g[j] : 0.0;
          EXPECT_DOUBLE_EQ(c.matD(i, j), want) << i << "," << j;
        }
      }
      auto marks = Marked(c);
      std::sort(marks.begin(), marks.end());
      auto want = tc.marks;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(marks, want);
    }
  }
}

TEST(TrackerTerm, DensePathMarksNothing) {
  auto s = Reduced(12, 0, 0);
  Crank& c = *s->crank;
  AddTrackerTermToNormals(c, 0, Col(1, 2, 3), 9, Col(1, 1, 1), 1.0);
  EXPECT_TRUE(c.choPattern.empty());
  EXPECT_EQ(c.matD(9, 0), 1.0);
  EXPECT_EQ(c.matD(0, 9), 0.0);
}

// ---- Path, FOV and distance terms ----

namespace {

// Flat copy of the normals: blocks holds blkB then blkG for each block in turn, red holds matD
// followed by rhsD, so two snapshots of one layout compare element by element.
struct Snapshot {
  std::vector<double> blocks, red;
};
Snapshot Take(Crank& c) {
  Snapshot s;
  for (int32_t b = 0; b < c.nblk; ++b)
    for (StridedBlock* m : {&c.blkB[b], &c.blkG[b]})
      for (int64_t i = 0; i < m->rows; ++i)
        for (int64_t j = 0; j < m->cols; ++j) s.blocks.push_back((*m)(i, j));
  s.red.assign(c.matD.data, c.matD.data + c.matD.count);
  s.red.insert(s.red.end(), c.rhsD.data, c.rhsD.data + c.rhsD.count);
  return s;
}
// Clears the block and reduced normals, so that whatever is nonzero afterwards was added by the
// function under test. The layout must already be built, since the loops take their sizes from it.
void ZeroAll(Crank& c) {
  for (int32_t b = 0; b < c.nblk; ++b)
    for (StridedBlock* m : {&c.blkB[b], &c.blkG[b]})
      for (int64_t i = 0; i < m->rows; ++i)
        for (int64_t j = 0; j < m->cols; ++j) (*m)(i, j) = 0.0;
  c.matD.Zero();
  c.rhsD.Zero();
}

// Sets soft position and rotation targets on every frame of object o.
void Targets(CrankObj& o, uint8_t locked, uint8_t zap) {
  const size_t n = static_cast<size_t>(o.nframe);
  // Bits 0 to 2 select the position axes and bits 3 to 5 the rotation axes; a bit set in zap
  // cancels the same bit here.
  o.pathIsLocked.assign(n, locked);
  o.pathZap.assign(n, zap);
  o.pathLock.assign(3 * n, 0.0);
  o.rotateLock.assign(3 * n, 0.0);
  o.pathAngles.assign(3 * n, 0.0);
  for (size_t i = 0; i < 3 * n; ++i) {
    // The different periods 7, 5 and 3 make targets vary between axes and frames, so a swapped
    // index shows up. On frame 0, axis 1, the rotation error is 0.01 - (-0.02) = 0.03.
    o.pathLock[i] = 0.1 * static_cast<double>(i % 7) - 0.2;
    o.rotateLock[i] = 0.01 * static_cast<double>(i % 5);
    o.pathAngles[i] = -0.02 * static_cast<double>(i % 3);
  }
  // Weights differ per channel: with balance 2, channel 1 gets W = (2 * 0.6)^2 = 1.44.
  for (int k = 0; k < 6; ++k) o.pathWeight[k].assign(n, 0.5 + 0.1 * k);
  o.balance = 2.0;
}

}  // namespace

TEST(PathConstraints, TermsOnTheirVariablesInBothModes) {
  struct Case {
    const char* name;
    bool hold, tripod, constrain, zoomKnown;
    uint8_t locked, zap;
  };
  // In the second case 0x3f & ~0x15 leaves 0x2a, so just position axis 1 and rotation axes 0 and 2
  // expect a term.
  const Case cases[] = {
      {"soft position and rotation", false, false, true, false, 0x3f, 0},
      {"locked axes get no term", false, false, true, false, 0x3f, 0x05 | 0x10},
      {"hold frames pull the mean", true, false, true, false, 0x07, 0},
      {"tripod: rotation only", false, true, true, false, 0x3f, 0},
      {"constraints off: only known FOV", false, false, false, true, 0x3f, 0},
      {"known FOV with zero weights", false, false, true, true, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    GenOptions o;
    o.frames = 8;
    o.trackers = 5;
    o.hold = tc.hold;
    o.tripod = tc.tripod;
    o.lensMode = tc.zoomKnown ? FOV_ZOOM : FOV_FIXED;
    GenScene s = MakeScene(3, o);
    Crank& c = *s.crank;
    c.BuildLayout();
    c.constrain = tc.constrain;
    CrankObj& cam = *c.obj[0];
    Targets(cam, tc.locked, tc.zap);
    CrankLens& L = *c.lens[0];
    if (tc.zoomKnown) {
      L.knownInvTan.assign(L.nframe, 0.0);
      L.knownWeight.assign(L.nframe, 0.0);
      for (int32_t f = 0; f < L.nframe; ++f) {
        L.knownInvTan[f] = 1.7;
        // The case name drives the data: a name containing "zero" gives zero weight on all frames,
        // so renaming a case can change what it tests. Otherwise frame 2 alone has no weight.
        L.knownWeight[f] = std::string(tc.name).find("zero") != std::string::npos || f == 2 ? 0.0 : 3.0;
      }
      L.objBalance = 0.5;
    }
    ZeroAll(c);
    // This call fills the normals; the next one returns the cost and must leave them as they are,
    // because the expectations below count each term once.
    AddPathConstraints(c, nullptr, nullptr);
    double err = 0, wsum = 0;
    AddPathConstraints(c, &err, &wsum);
    // Expected terms: (block or L column, W, e).
    double wantErr = 0, wantW = 0;
    // Block -1 stands for the reduced system. Values are summed because several frames of one hold
    // share the same columns.
    std::map<std::pair<int64_t, int64_t>, std::pair<double, double>> want;  // (block, col) -> sum W, sum W e
    if (tc.constrain) {
      for (int32_t f = 0; f < cam.nframe; ++f) {
        const int A = cam.pathIsLocked[f] & ~cam.pathZap[f];
        for (int i = 0; i < 3; ++i) {
          if (((A >> i) & 1) && !tc.tripod) {
            // A hold frame has no position of its own here: the error is taken from the hold's
            // mean, and the term goes to the hold's columns in the reduced system.
            const bool hold = !cam.holdCol.empty() && cam.holdCol[f] >= 0;
            const Vector cur = hold ? cam.holds[cam.holdIndex[f]]->mean : cam.Pos(f);
            const double cv[3] = {cur.x, cur.y, cur.z};
            // Position errors are divided by the world size, whereas the rotation errors below are
            // plain angle differences.
            const double e = (cam.pathLock[3 * f + i] - cv[i]) / cam.wldSize;
            const double W = std::pow(cam.balance * cam.pathWeight[i][f], 2);
            auto key = hold ? std::make_pair<int64_t, int64_t>(-1, cam.holdCol[f] + i)
                            : std::make_pair<int64_t, int64_t>(cam.oBlk[f], cam.oCol[f] + 3 + i);
            want[key].first += W, want[key].second += W * e;
            wantErr += W * e * e, wantW += W;
          }
          if ((A >> (3 + i)) & 1) {
            const double e = cam.rotateLock[3 * f + i] - cam.pathAngles[3 * f + i];
            const double W = std::pow(cam.balance * cam.pathWeight[3 + i][f], 2);
            // A frame's rotation columns come first, at oCol, and its position columns start at
            // oCol + 3.
            auto& t = want[{cam.oBlk[f], cam.oCol[f] + i}];
            t.first += W, t.second += W * e;
            wantErr += W * e * e, wantW += W;
          }
        }
      }
    }
    // Known FOV terms do not depend on constrain, as the "constraints off" case shows.
    if (tc.zoomKnown)
      for (int32_t f = 0; f < L.nframe; ++f) {
        if (L.knownWeight[f] == 0.0) continue;
        const double e = L.knownInvTan[f] / L.fovScale - L.invTanHalfFov[f];
        // A weight of 3 and a balance of 0.5 give W = 1.5^2 = 2.25.
        const double W = std::pow(L.knownWeight[f] * L.objBalance, 2);
        auto& t = want[{L.fovBlk[f], L.fovFrameCol[f]}];
        t.first += W, t.second += W * e;
        wantErr += W * e * e, wantW += W;
      }
    EXPECT_NEAR(err, wantErr, 1e-14 * (1 + wantErr));
    EXPECT_NEAR(wsum, wantW, 1e-14 * (1 + wantW));
    // Every entry: the expected diagonal and right side, zero elsewhere.
    for (int32_t b = 0; b < c.nblk; ++b)
      for (int64_t i = 0; i < c.blkB[b].rows; ++i) {
        auto it = want.find({b, i});
        const double W = it == want.end() ? 0.0 : it->second.first, We = it == want.end() ? 0.0 : it->second.second;
        EXPECT_NEAR(c.blkB[b](i, i), W, 1e-14) << b << " " << i;
        EXPECT_NEAR(c.blkG[b](i, 0), We, 1e-14) << b << " " << i;
        // Each term involves a single variable with unit gradient, so it adds W to one diagonal
        // entry and W * e to the right side, and nothing off the diagonal.
        for (int64_t j = 0; j < c.blkB[b].cols; ++j)
          if (j != i) EXPECT_EQ(c.blkB[b](i, j), 0.0);
      }
    for (int64_t i = 0; i < c.tBcol; ++i) {
      auto it = want.find({-1, i});
      EXPECT_NEAR(c.matD(i, i), it == want.end() ? 0.0 : it->second.first, 1e-14) << i;
      EXPECT_NEAR(c.rhsD[i], it == want.end() ? 0.0 : it->second.second, 1e-14) << i;
    }
    if (tc.hold) EXPECT_FALSE(want.empty());
  }
}

TEST(DistanceConstraints, GradientIsTheScaledPositionAndTheErrorHalfTheDifference) {
  for (bool world : {false, true}) {
    for (bool tripod : {false, true}) {
      SCOPED_TRACE(std::string(world ? "world object" : "camera") + (tripod ? ", tripod" : ""));
      GenOptions o;
      o.frames = 6;
      o.movingObject = world;
      // Only the camera runs as a tripod; for the moving object both passes check the full terms.
      o.tripod = tripod && !world;
      GenScene s = MakeScene(8, o);
      Crank& c = *s.crank;
      c.BuildLayout();
      c.constrain = 1;
      CrankObj& ob = *c.obj[world ? 1 : 0];
      ob.balance = 1.5;
      ob.distValue.assign(ob.nframe, 4.0);
      ob.distWeight.assign(ob.nframe, 0.7);
      // One unweighted frame must leave its entries, err and wsum without a contribution.
      ob.distWeight[1] = 0.0;
      ZeroAll(c);
      const Snapshot before = Take(c);
      AddDistanceConstraints(c, nullptr, nullptr);
      double err = 0, wsum = 0;
      AddDistanceConstraints(c, &err, &wsum);
      // A tripod camera has no distance to solve for, so neither the cost nor the blocks may
      // change.
      if (o.tripod) {
        EXPECT_EQ(err, 0.0);
        const Snapshot after = Take(c);
        EXPECT_EQ(after.blocks, before.blocks);
        continue;
      }
      double wantErr = 0, wantW = 0;
      for (int32_t f = 0; f < ob.nframe; ++f) {
        const double w = ob.balance * ob.distWeight[f];
        Vector p = ob.Pos(f);
        // An object's distance is measured from the camera's position on the same frame, the
        // camera's own from the origin.
        if (world) p = p - c.obj[0]->Pos(f);
        const double q[3] = {p.x / ob.wldSize, p.y / ob.wldSize, p.z / ob.wldSize};
        const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        // With a world size of 2 and q = (0, 0, 1), the target is 4 / 2 = 2 and r = 1, so e = 0.5.
        // The weight w = 1.5 * 0.7 = 1.05 scales both gradient and error, hence w * w in the
        // products.
        const double e = (ob.distValue[f] / ob.wldSize - r) * 0.5;
        const int32_t b = ob.oBlk[f], col = ob.oCol[f] + 3;
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(c.blkG[b](col + i, 0), w * q[i] * e * w, 1e-15);
          for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.blkB[b](col + i, col + j), w * w * q[i] * q[j], 1e-15);
        }
        if (w != 0.0) wantErr += e * e * w * w, wantW += w * w;
      }
      EXPECT_NEAR(err, wantErr, 1e-14);
      EXPECT_NEAR(wsum, wantW, 1e-14);
    }
  }
  // Constraints off: nothing.
  GenOptions o;
  GenScene s = MakeScene(9, o);
  Crank& c = *s.crank;
  c.BuildLayout();
  c.constrain = 0;
  c.obj[0]->distValue.assign(c.obj[0]->nframe, 4.0);
  c.obj[0]->distWeight.assign(c.obj[0]->nframe, 1.0);
  double err = 0, wsum = 0;
  AddDistanceConstraints(c, &err, &wsum);
  EXPECT_EQ(wsum, 0.0);
}

// ---- The coalescing candidate list ----

namespace {

// Stands in for the document: tracker ids are indices into t, and ObjTrackers returns the whole
// table whatever object is asked for.
class FakeSource : public CoalesceSource {
 public:
  struct T { int32_t type; bool solved, far; int32_t color, alt; Vector pos; };
  std::vector<T> t;
  bool alt = false;
  std::vector<int32_t> ObjTrackers(int32_t) override {
    std::vector<int32_t> v;
    for (size_t i = 0; i < t.size(); ++i) v.push_back(static_cast<int32_t>(i));
    return v;
  }
  int32_t TrkType(int32_t i) override { return t[i].type; }
  bool TrkIsSolved(int32_t i) override { return t[i].solved; }
  bool TrkIsFar(int32_t i) override { return t[i].far; }
  Vector TrkSolved(int32_t i) override { return t[i].pos; }
  int32_t TrkColor(int32_t i) override { return t[i].color; }
  int32_t TrkAltColor(int32_t i) override { return t[i].alt; }
  bool AltColorShown() override { return alt; }
};

}  // namespace

TEST(Coalesce, CandidateListAndWorkRelease) {
  FakeSource src;
  // Trackers 0, 2 and 5 qualify. Tracker 1 drops out by its type 4, tracker 3 is unsolved and
  // tracker 4 is far.
  src.t = {{1, true, false, 10, 20, Vector(1, 2, 3)},  {4, true, false, 11, 21, Vector()},
           {2, true, false, 12, 22, Vector(4, 5, 6)},  {0, false, false, 13, 23, Vector()},
           {3, true, true, 14, 24, Vector()},          {7, true, false, 15, 25, Vector(7, 8, 9)}};
  CoalesceRecord rec;
  rec.doc = &src;
  // The list starts with 9 entries, so the expected count of 3 cannot come from its old size.
  rec.list.resize(9);
  ASSERT_EQ(CoalesceListTrackers(rec, 0), 3);
  EXPECT_EQ(rec.count, 3);
  // The class is not the raw type: type 7 is reported as class 3.
  const int32_t trk[3] = {0, 2, 5}, cls[3] = {1, 2, 3}, col[3] = {10, 12, 15};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rec.list[i].tracker, trk[i]);
    EXPECT_EQ(rec.list[i].index, i);
    EXPECT_EQ(rec.list[i].typeClass, cls[i]);
    EXPECT_EQ(rec.list[i].color, col[i]);
  }
  EXPECT_EQ(rec.list[2].pos.z, 9.0);
  src.alt = true;
  CoalesceListTrackers(rec, 0);
  EXPECT_EQ(rec.list[1].color, 22);
  // Ignoring colour wins over the alternate colour, which is still switched on. Entry 1 remains
  // tracker 2, so repeated calls refill the list rather than append to it.
  rec.ignoreColor = 1;
  CoalesceListTrackers(rec, 0);
  EXPECT_EQ(rec.list[1].color, 0);
  rec.work[0].resize(10);
  rec.work[3].resize(4);
  CoalesceWorkFree(rec);
  // Testing capacity rather than size demands that the memory is given back; clear() alone would
  // keep it.
  for (auto& w : rec.work) EXPECT_EQ(w.capacity(), 0u);
  CoalesceWorkFree(rec);  // twice is harmless
}

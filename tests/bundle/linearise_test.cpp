/*
 * Compares the normal equations that the linearisation pass accumulates with dense ones worked out
 * independently. Scenes from MakeScene are laid out, Enumerate lists each variable with its dense
 * column and a way to move it, and DenseJacobian differentiates the residuals of the reference
 * projector. Prepare, the pass and Finish then run in that order before the blocks and the reduced
 * system are compared with J^T J and J^T r. Further tests compare worker counts and processor
 * paths with each other, and the last one drives AccumulateObservation alone with random
 * Jacobians.
 */
#include "bundle/linearise.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/projderiv.h"
#include "foundation/cpufeat.h"
#include "foundation/parallel.h"

namespace {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

// A variable of the dense reference: its column and how a step moves the records.
struct DenseVar {
  int64_t col = 0;
  // Adds a signed step to the records in the solver's own units. The functions capture raw
  // pointers into the Crank, so they must not outlive it or a change of its records.
  std::function<void(double)> move;
};

// Dense columns: every block's variables in block order, then the reduced system.
struct DenseLayout {
  // Running sum of the block sizes. Ten blocks of 6 variables give bases 0, 6, ... 54 and NB = 60;
  // with 19 reduced columns N is 79.
  std::vector<int64_t> blockBase;
  int64_t NB = 0, N = 0;
  std::vector<DenseVar> vars;
};

void Turn(CrankObj& o, int32_t f, int k, double d) {
  refproj::V3 e;
  e[k] = d;
  // The small rotation is multiplied on the left. The solver's rotation columns must use the same
  // convention, or they would not match the differences taken here.
  gen::SetRot(o, f, refproj::Mul(refproj::Exp(e), gen::GetRot(o, f)));
}

DenseLayout Enumerate(Crank& c) {
  DenseLayout L;
  for (int32_t b = 0; b < c.nblk; ++b) {
    L.blockBase.push_back(L.NB);
    L.NB += c.blkBnvar[b];
  }
  L.N = L.NB + c.tBcol;
  for (int32_t b = 0; b < c.nblk; ++b) {
    for (int64_t mem : c.blkMembers[b]) {
      // Undoes the packing of blkMembers: frame in the upper half, object index in the lower.
      const int32_t f = static_cast<int32_t>(mem >> 32);
      CrankObj* o = c.obj[static_cast<uint32_t>(mem & 0xffffffff)].get();
      const int64_t base = L.blockBase[b] + o->oCol[f];
      for (int k = 0; k < 3; ++k) {
        L.vars.push_back({base + k, [o, f, k](double d) { Turn(*o, f, k, d); }});
        // Within a hold the position belongs to the whole segment, so the frame keeps only its
        // three rotation variables. Listing positions here as well would write into columns the
        // frame does not own.
        const bool hold = !o->holdCol.empty() && o->holdCol[f] >= 0;
        if (!o->isTripod && !hold)
          L.vars.push_back({base + 3 + k, [o, f, k](double d) { o->pathPos[3 * f + k] += o->wldSize * d; }});
      }
    }
  }
  for (auto& op : c.obj) {
    CrankObj* o = op.get();
    for (auto& tp : o->trks) {
      CrankTrk* t = tp.get();
      if (t->trkCol < 0) continue;
      // Position variables are measured in world sizes: a step of 0.001 with a world size of 10
      // moves the point by 0.01. Leaving the factor out would scale these columns wrongly.
      L.vars.push_back({L.NB + t->trkCol, [o, t](double d) { t->trkPos.x += o->wldSize * d; }});
      L.vars.push_back({L.NB + t->trkCol + 1, [o, t](double d) { t->trkPos.y += o->wldSize * d; }});
      L.vars.push_back({L.NB + t->trkCol + 2, [o, t](double d) { t->trkPos.z += o->wldSize * d; }});
    }
    for (auto& h : o->holds) {
      if (h->col < 0) continue;
      HoldSegment* seg = h.get();
      for (int k = 0; k < 3; ++k)
        L.vars.push_back({L.NB + seg->col + k, [o, seg, k](double d) {
                            // One hold variable shifts all frames of the segment together, with
                            // end exclusive.
                            for (int32_t f = seg->first; f < seg->end; ++f) o->pathPos[3 * f + k] += o->wldSize * d;
                          }});
    }
  }
  for (auto& lp : c.lens) {
    CrankLens* l = lp.get();
    if (!l->lensActive) continue;
    for (int32_t f = 0; f < l->nframe; ++f)
      if (!l->fovBlk.empty() && l->fovBlk[f] >= 0)
        L.vars.push_back(
            {L.blockBase[l->fovBlk[f]] + l->fovFrameCol[f], [l, f](double d) { l->invTanHalfFov[f] += d; }});
    // The per-frame zoom variables above live in the frame blocks, so they are listed even for a
    // lens without shared columns.
    if (l->lensCol < 0) continue;
    const int64_t base = L.NB + l->lensCol;
    // Lens columns are relative to lensCol, and a negative one means the term is not solved and
    // gets no variable. idx is the term's slot in plainLens.
    auto term = [&](int32_t col, int idx) {
      if (col >= 0) L.vars.push_back({base + col, [l, idx](double d) { l->plainLens[idx] += d; }});
    };
    // The shared FOV variable scales the whole track: the predictor multiplies each frame's
    // invTanHalfFov by fovScale.
    if (l->fovCol >= 0) L.vars.push_back({base + l->fovCol, [l](double d) { l->fovScale += d; }});
    if (l->rsCol >= 0) L.vars.push_back({base + l->rsCol, [l](double d) { l->rollingShutter += d; }});
    term(l->quadCol, 0);
    term(l->cubicCol, 1);
    term(l->quarticCol, 2);
    if (l->centerCol >= 0) {
      term(l->centerCol, 3);
      term(l->centerCol + 1, 4);
    }
    term(l->squashCol, 5);
    term(l->lensFovCol, 6);
    term(l->scaleCol, 7);
    if (l->mainParm)
      for (auto& k : l->mainParm->keys)
        if (k.col >= 0) {
          CrankLensKeyRec* key = &k;
          L.vars.push_back({base + k.col, [key](double d) { key->value += d; }});
        }
  }
  return L;
}

// Weighted residuals of every observation, from the reference projector.
Vec Residuals(Crank& c) {
  // Rows come in the order object, frame, tracker, two per observation. Which rows exist depends
  // on flags and key weights, not on the values that DenseVar moves, so two calls around a step
  // can be subtracted row by row.
  std::vector<double> r;
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (!o.active) continue;
    const CrankLens& L = *o.cam;
    for (int32_t f = 0; f < o.nframe; ++f) {
      if (!o.camValid[f]) continue;
      for (auto& tp : o.trks) {
        const CrankTrk& t = *tp;
        const TrkKey k = t.keys[f];
        if (!t.solvable || k.w == 0.0f) continue;
        const double w = k.w * o.weightNorm;
        // A 360-degree key has no image plane. Its residual is the predicted unit direction
        // measured along two tangents at the key direction, negated so that the sign stays key
        // minus prediction.
        if (L.isVR) {
          double d[3], e1[3], e2[3];
          VRKeyDirection(k.u, k.v, d);
          VRTangentBasis(d, e1, e2);
          const refproj::V3 p = gen::CameraSpaceOf(c, o, t, f);
          const long double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
          r.push_back(double(-w * (e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2]) / n));
          r.push_back(double(-w * (e2[0] * p[0] + e2[1] * p[1] + e2[2] * p[2]) / n));
          continue;
        }
        long double u, v;
        // There is no row for a point behind the camera, so this function suits only scenes where
        // each key has a prediction.
        EXPECT_TRUE(gen::Predict(c, o, t, f, &u, &v));
        if (L.rsCol >= 0) {
          // The row is read h v of a frame late: the key moves by the image
          // speed over that delay, the speed itself measured on the delayed rows.
          const bool prev = f > 0 && t.keys[f - 1].w != 0.0f, next = f + 1 < o.nframe && t.keys[f + 1].w != 0.0f;
          long double du = 0, dv = 0;
          // A key with negative v takes its speed from the previous frame, any other from the
          // next, and each falls back to the other side if that key is missing. With neither
          // neighbour the speed stays zero and the prediction is not moved.
          const bool back = k.v < 0 ? prev : !next && prev;
          if (back) du = k.u - t.keys[f - 1].u, dv = k.v - t.keys[f - 1].v;
          else if (next) du = t.keys[f + 1].u - k.u, dv = t.keys[f + 1].v - k.v;
          const long double h = L.rollingShutter / 2;
          // With a rolling shutter of 0.6, h is 0.3. A key at v = 0.5 moving by du = 0.2 and dv =
          // 0.1 shifts u by 0.3 * 0.5 * 0.2 / 1.03, about 0.029.
          u += h * k.v * du / (1 + h * dv);
          v += h * k.v * dv / (1 + h * dv);
        }
        r.push_back(double(w * (k.u - u)));
        r.push_back(double(w / L.shotAspectRaw * (k.v - v)));
      }
    }
  }
  // The map only views the local vector, but the return type Vec copies the values out before r is
  // destroyed.
  return Eigen::Map<Vec>(r.data(), static_cast<int64_t>(r.size()));
}

// Dense Jacobian of the predictions by central differences.
Mat DenseJacobian(Crank& c, const DenseLayout& L, const Vec& r0) {
  // r0 supplies only the number of rows; a variable that touches no observation leaves its column
  // zero.
  Mat J = Mat::Zero(r0.size(), L.N);
  const double h = 1e-6;
  for (const DenseVar& v : L.vars) {
    // The steps +h, -2h and +h add up to nothing, so the records return to their start up to
    // rounding and the next variable sees the same scene.
    v.move(h);
    const Vec rp = Residuals(c);
    v.move(-2 * h);
    const Vec rm = Residuals(c);
    v.move(h);
    // Residuals are key minus prediction, so the minus sign turns their slope into that of the
    // prediction. If the prediction grows by 2 per unit, rp - rm is -4e-6, and dividing its
    // negative by 2e-6 gives 2.
    J.col(v.col) += -(rp - rm) / (2 * h);
  }
  return J;
}

// Must run before each pass. The pass adds to the blocks and the reduced system, so values left
// from an earlier pass would be counted twice. The lens calculators are chosen here too, except
// for inactive and 360-degree lenses.
void Prepare(Crank& c) {
  for (auto& lp : c.lens)
    if (lp->lensActive && !lp->isVR) lp->ChoosePartiaLens();
  for (int32_t b = 0; b < c.nblk; ++b)
    for (StridedBlock* m : {&c.blkB[b], &c.blkE[b], &c.blkF[b], &c.blkG[b]})
      for (int64_t i = 0; i < m->rows; ++i)
        for (int64_t j = 0; j < m->cols; ++j) (*m)(i, j) = 0.0;
  c.matD.Zero();
  c.rhsD.Zero();
}
void Finish(Crank& c) {
  // Drops the lens calculators that Prepare chose, so that the next Prepare starts anew.
  for (auto& lp : c.lens) lp->pl.reset();
}

double MaxAbs(const Mat& m) { return m.size() ? m.cwiseAbs().maxCoeff() : 0.0; }

// The pass's frame blocks and reduced system against J^T J and J^T r.
void ExpectMatchesDense(Crank& c, const DenseLayout& L, const Mat& J, const Vec& r, double rel) {
  const Mat A = J.transpose() * J;
  const Vec g = J.transpose() * r;
  // J^T r entries are bounded by |column| |r|.
  const double sA = std::max(1e-300, MaxAbs(A)), sg = std::max(1e-300, std::sqrt(sA) * r.norm());
  // The largest entry of J^T J lies on its diagonal, so its root is the longest column of J; that
  // bounds J^T r above. The floor of 1e-300 keeps the tolerances above zero when a matrix is empty
  // or zero.
  for (int32_t b = 0; b < c.nblk; ++b) {
    const int64_t base = L.blockBase[b], n = c.blkBnvar[b];
    for (int64_t i = 0; i < n; ++i) {
      for (int64_t j = 0; j < n; ++j)
        ASSERT_NEAR(c.blkB[b](i, j), A(base + i, base + j), rel * sA) << "B " << b << " " << i << "," << j;
      for (int64_t j = 0; j < c.blkE[b].cols; ++j)
        ASSERT_NEAR(c.blkE[b](i, j), A(base + i, L.NB + c.blkFirstCol[b] + j), rel * sA) << "E " << b;
      for (int64_t j = 0; j < c.tLcol; ++j)
        ASSERT_NEAR(c.blkF[b](i, j), A(base + i, L.NB + c.colL + j), rel * sA) << "F " << b;
      ASSERT_NEAR(c.blkG[b](i, 0), g(base + i), rel * sg) << "G " << b << " " << i;
    }
  }
  // Everything of the frame outside its band is zero in J^T J.
  for (int32_t b = 0; b < c.nblk; ++b)
    for (int64_t i = 0; i < c.blkBnvar[b]; ++i)
      for (int64_t j = 0; j < c.colL; ++j)
        if (c.blkFirstCol[b] < 0 || j < c.blkFirstCol[b] || j >= c.blkFirstCol[b] + c.blkE[b].cols)
          ASSERT_NEAR(A(L.blockBase[b] + i, L.NB + j), 0.0, rel * sA);
  // The whole square is compared, both triangles included, so the pass must have mirrored the
  // tracker and lens part by the time it returns.
  for (int64_t i = 0; i < c.tBcol; ++i) {
    for (int64_t j = 0; j < c.tBcol; ++j)
      ASSERT_NEAR(c.matD(i, j), A(L.NB + i, L.NB + j), rel * sA) << "matD " << i << "," << j;
    ASSERT_NEAR(c.rhsD[i], g(L.NB + i), rel * sg) << "rhsD " << i;
  }
}

struct SceneCase {
  const char* name;
  GenOptions opt;
};

std::vector<SceneCase> SceneCases() {
  std::vector<SceneCase> v;
  GenOptions o;
  o.lensFlags = 0x1 | 0x8;
  o.quadratic = -0.05;
  v.push_back({"fixed FOV, quadratic and centre solved", o});
  GenOptions z;
  z.lensMode = FOV_ZOOM;
  z.movingObject = true;
  z.quadratic = 0.03;
  v.push_back({"zoom with a world-held object", z});
  GenOptions h;
  h.hold = true;
  v.push_back({"hold segment", h});
  GenOptions t;
  t.tripod = true;
  t.lensFlags = 0x1;
  v.push_back({"tripod", t});
  GenOptions m;
  // Sets all seven Classic lens bits at once, so every optional lens column is present; the scale
  // of 0.8 shows up derivatives that would be right only at a scale of 1.
  m.lensFlags = 0x7f;
  m.quadratic = -0.04, m.cubic = 0.02, m.scale = 0.8;
  v.push_back({"every Classic term, scale not 1", m});
  // Combines three layout rules in one block: the object's pose beside the camera's, no camera
  // position in the held frames, and a zoom variable at the end.
  GenOptions w;
  w.movingObject = true;
  w.hold = true;
  w.lensMode = FOV_ZOOM;
  v.push_back({"world-held object, hold, zoom", w});
  GenOptions rs;
  rs.lensFlags = 0x80 | 0x1;
  rs.rollingShutter = 0.6;
  rs.quadratic = 0.02;
  v.push_back({"rolling shutter solved", rs});
  // Only model 7 gets the moving object, so an advanced lens is also tried with two poses in a
  // block.
  for (int32_t model : {2, 7, 12}) {
    GenOptions adv;
    adv.lensModel = model;
    adv.movingObject = model == 7;
    v.push_back({model == 2 ? "advanced model 2" : model == 7 ? "advanced model 7" : "advanced model 12", adv});
  }
  GenOptions vr;
  vr.vr = true;
  vr.lensMode = FOV_KNOWN;
  v.push_back({"360-degree camera", vr});
  GenOptions vro = vr;
  vro.movingObject = true;
  v.push_back({"360-degree camera with a world-held object", vro});
  return v;
}

}  // namespace

TEST(RunPartials, BlocksAndReducedSystemEqualTheDenseNormalEquations) {
  uint32_t seed = 1;
  for (const SceneCase& sc : SceneCases()) {
    SCOPED_TRACE(sc.name);
    GenScene s = MakeScene(seed++, sc.opt);
    Crank& c = *s.crank;
    c.BuildLayout();
    ASSERT_EQ(c.layoutFailed, 0);
    ASSERT_GT(c.nblk, 0);
    // Enumerate reads the columns that BuildLayout assigned, so it has to follow it. The Jacobian
    // is taken once, and both passes are held against it.
    const DenseLayout L = Enumerate(c);
    const Vec r = Residuals(c);
    ASSERT_GT(r.size(), 0);
    const Mat J = DenseJacobian(c, L, r);
    for (bool serial : {false, true}) {
      SCOPED_TRACE(serial ? "serial" : "tasks");
      Prepare(c);
      const int64_t skipped = serial ? RunPartialsSerial(c) : RunPartials(c);
      Finish(c);
      // MakeScene leaves out keys it cannot predict, so the pass should find no point behind the
      // camera here.
      EXPECT_EQ(skipped, 0);
      ExpectMatchesDense(c, L, J, r, 1e-6);
    }
  }
}

TEST(RunPartials, WorkerCountsGiveTheSameSystem) {
  GenOptions o;
  o.frames = 40;
  o.trackers = 30;
  o.movingObject = true;
  o.lensMode = FOV_ZOOM;
  o.lensFlags = 0x1 | 0x8;
  o.quadratic = 0.02;
  o.hold = true;
  GenScene s = MakeScene(99, o);
  Crank& c = *s.crank;
  c.BuildLayout();
  ASSERT_EQ(c.layoutFailed, 0);
  // Blocks and reduced system are kept apart because they are later held to different tolerances.
  auto snapshot = [&](std::vector<double>& blocks, std::vector<double>& red) {
    blocks.clear();
    red.clear();
    for (int32_t b = 0; b < c.nblk; ++b)
      for (StridedBlock* m : {&c.blkB[b], &c.blkE[b], &c.blkF[b], &c.blkG[b]})
        for (int64_t i = 0; i < m->rows; ++i)
          for (int64_t j = 0; j < m->cols; ++j) blocks.push_back((*m)(i, j));
    red.assign(c.matD.data, c.matD.data + c.matD.count);
    red.insert(red.end(), c.rhsD.data, c.rhsD.data + c.rhsD.count);
  };
  std::vector<double> b1, r1, bs, rs;
  Prepare(c);
  RunPartials(c);
  Finish(c);
  snapshot(b1, r1);
  Prepare(c);
  RunPartialsSerial(c);
  Finish(c);
  snapshot(bs, rs);
  // Entries of the reduced system are compared relative to the largest one, since a small entry
  // can be the remainder of large terms that cancel.
  double scale = 0;
  for (double x : r1) scale = std::max(scale, std::fabs(x));
  ASSERT_EQ(b1.size(), bs.size());
  for (size_t i = 0; i < b1.size(); ++i) ASSERT_NEAR(bs[i], b1[i], 1e-14 * (1 + std::fabs(b1[i]))) << i;
  for (size_t i = 0; i < r1.size(); ++i) ASSERT_NEAR(rs[i], r1[i], 1e-13 * scale) << i;
  for (int workers : {1, 4, 16}) {
    SCOPED_TRACE(workers);
    ParallelTaskPool pool(workers);
    c.UsePool(&pool);
    // The layout is rebuilt after each change of pool, because it also sizes storage by the number
    // of workers.
    c.BuildLayout();
    Prepare(c);
    RunPartials(c);
    Finish(c);
    std::vector<double> b, r;
    snapshot(b, r);
    ASSERT_EQ(b.size(), b1.size());
    // Frame blocks must match exactly for every worker count. The reduced system sums over many
    // frames, and as floating-point addition depends on order, it only has to agree closely.
    for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], b1[i]) << i;
    for (size_t i = 0; i < r.size(); ++i) ASSERT_NEAR(r[i], r1[i], 1e-13 * scale) << i;
    // The pool is destroyed at the end of this iteration, so the Crank must let go of it first.
    c.UsePool(nullptr);
  }
}

// The frame blocks and the reduced system are the same bits on the 512-bit,
// 256-bit and plain paths (the common observations in lanes of eight, four,
// or key by key), serial and pooled, on scenes of every lens calculator, with
// far trackers, locked tracker axes, keys behind the camera, a moving object,
// a hold and a tripod beside them.
TEST(RunPartials, EveryProcessorPathGivesTheSameSystemBitForBit) {
  const uint32_t saved = CpuFeatures;
  const uint32_t wide = CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL;
  // Bits are only cleared, never set, so no path asks for instructions the processor lacks. On a
  // machine without the 512-bit features the first two entries are the same path.
  const uint32_t paths[] = {saved, saved & ~wide, saved & ~(wide | CPU_AVX | CPU_AVX2 | CPU_FMA)};
  struct SceneCase {
    const char* name;
    GenOptions opt;
  };
  std::vector<SceneCase> cases;
  GenOptions o;
  o.frames = 30, o.trackers = 23;
  cases.push_back({"no lens terms", o});
  // The options build on each other: the cubic case keeps the quadratic term, and the
  // moving-object and tripod cases start from both.
  o.lensFlags = 0x1, o.quadratic = 0.02;
  cases.push_back({"quadratic", o});
  o.lensFlags = 0x3, o.cubic = -0.01;
  cases.push_back({"cubic", o});
  GenOptions m = o;
  m.movingObject = true, m.hold = true;
  cases.push_back({"moving object and a hold", m});
  GenOptions t = o;
  t.tripod = true;
  cases.push_back({"tripod", t});
  for (const SceneCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    GenScene s = MakeScene(41, sc.opt);
    Crank& c = *s.crank;
    CrankObj& cam = *c.obj[0];
    // With 23 trackers this makes 2, 7, 12, 17 and 22 far and locks 3, 10 and 17, so tracker 17 is
    // both. The keys still belong to the earlier positions, which does no harm because only the
    // paths are compared with each other.
    for (int32_t k = 0; k < cam.ntrks; ++k) {
      CrankTrk& tr = *cam.trks[k];
      if (k % 5 == 2) tr.isFar = 1, tr.trkPos = tr.trkPos * 0.01;
      if (k % 7 == 3) tr.trkLock = 2;
    }
    // One tracker behind the camera at every frame.
    cam.trks[1]->trkPos = Vector(0, -20, 0);
    c.BuildLayout();
    ASSERT_EQ(c.layoutFailed, 0);
    ParallelTaskPool pool(3);
    for (ParallelTaskPool* p : {static_cast<ParallelTaskPool*>(nullptr), &pool}) {
      SCOPED_TRACE(p ? "pooled" : "serial");
      c.UsePool(p);
      c.BuildLayout();
      std::vector<double> first;
      int64_t firstSkipped = -1;
      for (uint32_t path : paths) {
        CpuFeatures = path;
        Prepare(c);
        const int64_t skipped = p ? RunPartials(c) : RunPartialsSerial(c);
        Finish(c);
        // CpuFeatures is global, so it is restored right after the pass; a failing ASSERT below
        // returns at once and would otherwise leave later tests on a reduced path.
        CpuFeatures = saved;
        std::vector<double> bits;
        for (int32_t b = 0; b < c.nblk; ++b)
          for (StridedBlock* mb : {&c.blkB[b], &c.blkE[b], &c.blkF[b], &c.blkG[b]})
            for (int64_t i = 0; i < mb->rows; ++i)
              for (int64_t j = 0; j < mb->cols; ++j) bits.push_back((*mb)(i, j));
        bits.insert(bits.end(), c.matD.data, c.matD.data + c.matD.count);
        bits.insert(bits.end(), c.rhsD.data, c.rhsD.data + c.rhsD.count);
        EXPECT_GT(skipped, 0);
        // The first path supplies the reference bits. Serial and pooled runs each have their own
        // reference and are not compared with one another.
        if (firstSkipped < 0) {
          first = bits, firstSkipped = skipped;
          continue;
        }
        EXPECT_EQ(skipped, firstSkipped) << path;
        ASSERT_EQ(bits.size(), first.size());
        // Compares bytes rather than values, so even a zero of the other sign counts as a
        // difference.
        EXPECT_EQ(std::memcmp(bits.data(), first.data(), sizeof(double) * bits.size()), 0) << path;
      }
      c.UsePool(nullptr);
    }
  }
}

TEST(RunPartials, PointsBehindTheCameraAreCountedNotAdded) {
  GenOptions o;
  o.trackers = 4;
  GenScene s = MakeScene(5, o);
  Crank& c = *s.crank;
  CrankObj& cam = *c.obj[0];
  // Tracker 0 behind the camera at every frame: 180 degrees about z from its view.
  CrankTrk& t = *cam.trks[0];
  t.trkPos = Vector(0, -20, 0);
  // Writes a key at every frame, filling gaps the generator may have left, so the skipped count
  // must be exactly the number of frames.
  for (int32_t f = 0; f < cam.nframe; ++f) t.keys[f] = TrkKey{0.1f, 0.1f, 1.0f};
  c.BuildLayout();
  Prepare(c);
  const int64_t skipped = RunPartials(c);
  Finish(c);
  EXPECT_EQ(skipped, cam.nframe);
  for (int64_t i = 0; i < c.matD.count; ++i) ASSERT_TRUE(std::isfinite(c.matD.data[i]));
  // These diagonal entries gather terms from tracker 0 alone, so they must be exactly zero if none
  // of its observations was added.
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(c.matD(t.trkCol + k, t.trkCol + k), 0.0);
}

// ---- Accumulation of one observation ----

TEST(AccumulateObservation, RoutesEveryProductLikeADenseJacobian) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> U(-1, 1);
  // A block of 14 variables, tracker columns 0..29 with the band 9..20, L columns 30..39.
  const int32_t nvar = 14, colL = 30, tLcol = 10, tBcol = 40, first = 9, band = 12;
  // Both modes must give the same sums: without scratch they go straight into matD and rhsD, with
  // it into separate accumulators that are combined further down.
  for (bool scratch : {false, true}) {
    Matrix B(nvar, nvar), E(nvar, band), F(nvar, tLcol), G(nvar, 1);
    Matrix D(tBcol, tBcol), rhs(tBcol, 1), LL(tLcol, tLcol), R(tBcol, 1), TD(3, colL), TL(colL, tLcol);
    AccumTarget t;
    t.B = StridedBlock(B), t.E = StridedBlock(E), t.F = StridedBlock(F), t.G = StridedBlock(G);
    t.blkFirstCol = first;
    t.colL = colL;
    t.scratch = scratch;
    t.LL = StridedBlock(LL), t.rhs = StridedBlock(R), t.trkDiag = StridedBlock(TD), t.trkL = StridedBlock(TL);
    t.matD = StridedBlock(D), t.rhsD = StridedBlock(rhs);
    // A dense Jacobian with two rows per observation, block variables first and reduced columns
    // after them.
    Mat Jd = Mat::Zero(2 * 8, nvar + tBcol);
    Vec rd = Vec::Zero(2 * 8);
    for (int obs = 0; obs < 8; ++obs) {
      double g0[12], g1[12], g2[2], l0[6], l1[6], T[6], r[2];
      for (double* a : {g0, g1}) for (int i = 0; i < 12; ++i) a[i] = U(rng);
      for (double* a : {g2, r}) for (int i = 0; i < 2; ++i) a[i] = U(rng);
      for (double* a : {l0, l1, T}) for (int i = 0; i < 6; ++i) a[i] = U(rng);
      // Yields 9, 12, 15, 18 and then the same again, so each tracker is seen twice and stays
      // inside the band of columns 9 to 20.
      const int32_t tcol = first + 3 * (obs % 4);
      // A group lists its values, column count, row stride and first column. Variable 12 belongs
      // to no group, so its row and column of B must stay zero. Count and stride are separate
      // because a shortened group still steps six values from one row to the next.
      ObsGroup fg[3] = {{g0, 6, 6, 0}, {g1, 6, 6, 6}, {g2, 1, 1, 13}};
      // These cover columns 31 to 33 and 36 to 38, leaving gaps in the L part that must remain
      // zero.
      ObsGroup lg[2] = {{l0, 3, 3, colL + 1}, {l1, 3, 3, colL + 6}};
      // A group of only three of six columns (the rotation of a hold frame).
      if (obs == 5) fg[1].n = 3;
      AccumulateObservation(t, fg, 3, T, tcol, lg, 2, r);
      for (int row = 0; row < 2; ++row) {
        const int64_t R0 = 2 * obs + row;
        for (const ObsGroup& gg : fg)
          for (int k = 0; k < gg.n; ++k) Jd(R0, gg.col + k) = gg.J[row * gg.ld + k];
        for (int k = 0; k < 3; ++k) Jd(R0, nvar + tcol + k) = T[row * 3 + k];
        for (const ObsGroup& gg : lg)
          for (int k = 0; k < gg.n; ++k) Jd(R0, nvar + gg.col + k) = gg.J[row * gg.ld + k];
        rd(R0) = r[row];
      }
    }
    // trkDiag is a strip of three rows: the 3 x 3 square of the tracker at column c0 sits in
    // columns c0 to c0 + 2, and goes back to the diagonal of D at (c0, c0).
    if (scratch) {
      // Combine the accumulators as the pass does.
      for (int i = 0; i < tLcol; ++i)
        for (int j = 0; j < tLcol; ++j) D(colL + i, colL + j) += LL(i, j);
      for (int i = 0; i < tBcol; ++i) rhs[i] += R[i];
      for (int i = 0; i < colL; ++i)
        for (int j = 0; j < tLcol; ++j) D(i, colL + j) += TL(i, j);
      for (int c0 = 0; c0 < colL; c0 += 3)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) D(c0 + i, c0 + j) += TD(i, c0 + j);
    }
    const Mat A = Jd.transpose() * Jd;
    const Vec g = Jd.transpose() * rd;
    for (int i = 0; i < nvar; ++i) {
      for (int j = 0; j < nvar; ++j) EXPECT_NEAR(B(i, j), A(i, j), 1e-12 * (1 + std::fabs(A(i, j))));
      for (int j = 0; j < band; ++j) EXPECT_NEAR(E(i, j), A(i, nvar + first + j), 1e-12 * (1 + std::fabs(A(i, j))));
      for (int j = 0; j < tLcol; ++j) EXPECT_NEAR(F(i, j), A(i, nvar + colL + j), 1e-12 * 10);
      EXPECT_NEAR(G[i], g(i), 1e-12 * 10);
    }
    for (int i = 0; i < tBcol; ++i) {
      EXPECT_NEAR(rhs[i], g(nvar + i), 1e-12 * 10) << i;
      for (int j = 0; j < tBcol; ++j) {
        const bool lowerTrkL = i >= colL && j < colL;  // filled by the mirror only
        // An observation sees a single tracker, so products between two different trackers are
        // zero.
        const bool otherTrk = i < colL && j < colL && i / 3 != j / 3;
        // Only the upper tracker and L part is expected here, while RunPartials is checked above
        // for the full symmetric matrix.
        const double want = lowerTrkL || otherTrk ? 0.0 : A(nvar + i, nvar + j);
        EXPECT_NEAR(D(i, j), want, 1e-12 * 10) << scratch << " " << i << "," << j;
      }
    }
  }
}

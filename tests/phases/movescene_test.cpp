// The phase form of a whole-solution move, run through the pass-through phase,
// against the scene-document form on the solved data of a generated scene:
// solved paths, tracker positions and per-frame paths, anamorphic distances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phases/passthru.h"
#include "phases/testkit.h"
#include "tracking/moveobj.h"
#include "tracking/trkrec.h"

namespace {

using namespace phtest;

// Everything the phase form may change, as numbers.
std::vector<double> SolvedData(SceneDoc& doc) {
  std::vector<double> out;
  for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) {
    for (int32_t f = 0; f < doc.GetSafeCount(A_OBJECT, o, OBJ_PATHHIST); ++f) {
      HexKey k{};
      doc.GetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, OBJ_PATHHIST, f);
      Transform t;
      HexKeyToTransform(k, doc.GetInt(A_OBJECT, o, OBJ_PARENT) == o, t);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) out.push_back(t.m[i][j]);
      out.push_back(k.valid), out.push_back(k.keytypes);
    }
    for (int32_t k = 0; k < doc.GetSafeCount(A_OBJECT, o, OBJ_ANADIST); ++k) {
      GenKey g{};
      doc.GetValue(DT_GENKEY, &g, sizeof g, A_OBJECT, o, OBJ_ANADIST, k);
      out.push_back(g.frame), out.push_back(g.val[0]);
    }
  }
  for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t) {
    for (int32_t attr : {TRACKER_SOLVE, TRACKER_SEED}) {
      Vector v;
      doc.GetValue(DT_VEC, &v, sizeof v, A_TRACKER, t, attr);
      out.push_back(v.x), out.push_back(v.y), out.push_back(v.z);
    }
    out.push_back(doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED));
    for (int32_t f = 0; f < doc.GetSafeCount(A_TRACKER, t, TRACKER_INDPATH); ++f) {
      IndividKey k{};
      doc.GetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, t, TRACKER_INDPATH, f);
      out.push_back(k.flag), out.push_back(k.x), out.push_back(k.y), out.push_back(k.z);
    }
  }
  return out;
}

TEST(MoveObjectScene, PhaseFormEqualsTheDocumentFormOnSolvedData) {
  struct Case {
    int32_t object, frame, flags;
    double x;
    Vector angles, origin;
  };
  PhaseScene probe;
  const std::vector<Case> cases = {
      {probe.cam, -1, 0, 1.7, Vector(0.3, -0.2, 0.5), Vector(2, 3, -1)},  // camera with a moving object
      {probe.left, -1, 0, 2.0, Vector(), Vector()},                      // stereo pair from the left eye
      {probe.right, -1, 0, 0.5, Vector(0, 0, 1.2), Vector(0, 1, 0)},      // and from the right eye
      {probe.obj, 4, 0, 1.3, Vector(0.1, 0.2, 0.3), Vector(1, 0, 0)},     // moving object, world move
      {probe.obj, 4, 1, 1.0, Vector(0.1, 0.2, 0.3), Vector(1, 0, 0)},     // its coordinates at the frame
      {probe.obj, 4, 2, 1.6, Vector(-0.4, 0, 0.2), Vector(0, 0, 2)},      // its local coordinates
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    PhaseScene s;
    // The moving object's far tracker solved, so its local moves show.
    s.scene.Fill([&] { s.axs().SetTrkSolved(s.trk[2], Vector(0.3, 0.2, 0.1), 1); });
    Transform T;
    T.RotFromAnglesXYZ(c.angles);
    T.SetRow(3, c.origin);
    const std::vector<double> start = SolvedData(s.doc);
    const std::string bytes = s.Bytes();

    s.doc.BeginUndo();
    int32_t o = c.object;
    zv::MoveObjectScene(s.doc, o, c.frame, c.x, T, c.flags, 0);
    s.doc.AcceptUndo("move");
    const std::vector<double> scene = SolvedData(s.doc);
    s.doc.UndoStep();
    ASSERT_EQ(s.Bytes(), bytes) << i;

    s.doc.BeginUndo();
    PassThruPhase p(s.doc);
    o = c.object;
    MoveObjectSolve(p, o, c.frame, c.x, T, c.flags);
    s.doc.AcceptUndo("move");
    const std::vector<double> phase = SolvedData(s.doc);

    ASSERT_EQ(scene.size(), phase.size()) << i;
    ASSERT_EQ(scene.size(), start.size()) << i;
    int32_t changed = 0;
    for (size_t k = 0; k < scene.size(); ++k) {
      EXPECT_NEAR(scene[k], phase[k], 1e-9) << "case " << i << " number " << k;
      changed += std::fabs(scene[k] - start[k]) > 1e-9;
    }
    EXPECT_GT(changed, 0) << i;
  }
}

}  // namespace

// The defaults that every scene shares: the poses computed from the path
// reads, the growth settings' defaults, the post-solve steps and the tracker
// path gap fill.
#include "bundle/solvescene.h"

#include <algorithm>
#include <vector>

#include "numeric/cuspline.h"
#include "scenedb/objattr.h"

SolveScene::~SolveScene() = default;

namespace {

// The pose of a choice with the key-type word of its sample.
int32_t PoseOfChoice(PathScene& ph, int32_t o, int32_t frame, Transform& out, int32_t& keyType, int32_t choice) {
  HexKey k;
  ph.GetObjPathKey(o, frame, k, choice);
  const int32_t v = ph.GetObjTransform(o, frame, out, choice);
  keyType = v ? k.keytypes : 0;
  return v;
}

}  // namespace

int32_t PathScene::GetObjPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) {
  return PoseOfChoice(*this, o, frame, out, keyType, PATH_SOLVED_ELSE_SEED);
}
Transform PathScene::ObjPoseAt(Transform& out, int32_t o, int32_t frame) {
  GetObjTransform(o, frame, out, PATH_SOLVED_ELSE_SEED);
  return out;
}
int32_t PathScene::GetObjSeedPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) {
  return PoseOfChoice(*this, o, frame, out, keyType, PATH_SEED);
}
int32_t PathScene::GetObjSolvedPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) {
  return PoseOfChoice(*this, o, frame, out, keyType, PATH_SOLVED);
}

double ObjectScene::ObjSolverSetting(int32_t o, int32_t attr) {
  (void)o;
  switch (attr) {
    case OBJ_MAXIFRM:
      return 200.0;
    case OBJ_FPATHJIGGLE:
      return 0.01;
    case OBJ_TRIPODJIGGLE:
      return 0.005;
    case OBJ_STARTNORMAL:
      return 0.02;
    case OBJ_STARTTRIPOD:
      return 0.0005;
    case OBJ_START360VR:
      return 0.06;
    default:
      return 0.0;
  }
}

int32_t ShotScene::ShotFirstNumber(int32_t shot) {
  (void)shot;
  return 0;
}

int32_t SolveScene::KeyedSeriesOverrides() { return 0; }
int32_t SolveScene::WantsPostStep(int32_t step) { return step < 100 ? 1 : 0; }

void SolveScene::FillTrkIndPathGaps(int32_t t) {
  const int32_t n = NumTrkIndPathKeys(t);
  if (n <= 0) return;
  const int32_t s = ObjShot(TrkObj(t));
  const int32_t first = std::max(0, GetShotStart(s)), last = std::min(n, GetShotEnd(s) + 1) - 1;
  std::vector<double> x, px, py, pz;
  for (int32_t f = first; f <= last; ++f) {
    Vector p;
    if (GetTrkIndPathKey(t, f, p) != 2) continue;
    x.push_back(f);
    px.push_back(p.x);
    py.push_back(p.y);
    pz.push_back(p.z);
  }
  if (x.empty()) return;
  const int32_t m = static_cast<int32_t>(x.size());
  std::vector<double> ax(m), ay(m), az(m);
  CuSplineSetup(x.data(), px.data(), m, ax.data());
  CuSplineSetup(x.data(), py.data(), m, ay.data());
  CuSplineSetup(x.data(), pz.data(), m, az.data());
  for (int32_t f = first; f <= last; ++f) {
    Vector p;
    if (GetTrkIndPathKey(t, f, p) == 2) continue;
    const Vector q(CuSplineEval(x.data(), px.data(), ax.data(), m, f), CuSplineEval(x.data(), py.data(), ay.data(), m, f),
                   CuSplineEval(x.data(), pz.data(), az.data(), m, f));
    SetTrkIndPathKey(t, f, q, 1);
  }
}

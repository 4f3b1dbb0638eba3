/*
 * Places the selected trackers on a mesh by casting a ray from the camera through each tracked
 * position. Prepare gathers the trackers, the mesh and the shot range. LoadDropMesh then fills the
 * cached mesh, and DropTrackerOnMesh builds a world ray that RayMeshHit tests against that cache.
 * The cache holds one mesh at one frame, so it must be loaded for a frame before trackers are
 * dropped there. The drop phase reloads it on each frame of the shot. The seed phase loads it once
 * and also overrides the seed, pegged and solve mode queries.
 */
#include "phases/phmeshdrop.h"

#include <cmath>
#include <iterator>

#include "mesh/meshaxs.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phscale.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

using phkit::Answer;

namespace {

#define CAT "DropOnMesh Phase"
// The parameter numbers in these rows are the indices that InitNew and Run use, so rows may be
// reordered but a number may not change on its own.
const SettingDef kDropTable[] = {
    {0, DC_REFERENCE, ZV_PH_PARAM(0), "mesh", "Mesh", "msh", "0", "Project trackers onto this mesh", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "fill", "Fill gaps", "", "0", "Spline to fill gaps with missing data", CAT},
};
#undef CAT

#define CAT "SeedFromMesh Phase"
const SettingDef kSeedTable[] = {
    {0, DC_REFERENCE, ZV_PH_PARAM(0), "mesh", "Mesh", "msh", "0", "Project trackers onto this mesh", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(1), "frame", "Drop-on Frame", "0 2000000000", "0",
     "Frame on which the trackers are projected onto the mesh", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf", "Set frame", "0", "", "Store the current frame# as the drop-on frame", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(2), "peg", "Make pegged", "", "0", "Mark seeded trackers as pegged", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "solved", "Make solved", "", "0", "Mark seeded trackers as solved also", CAT},
};
#undef CAT

SettingDefTable gTables[] = {
    {"DropOnMesh Phase", kDropTable, static_cast<int32_t>(std::size(kDropTable)), nullptr},
    {"SeedFromMesh Phase", kSeedTable, static_cast<int32_t>(std::size(kSeedTable)), nullptr},
};
const phkit::TableRegistrar gRegisterTables(gTables);

bool Finite(const Vector& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// ---------------------------------------------------------------- the shared cache

void MeshDropPhase::LoadDropMesh(int32_t m, int32_t f) {
  // The cache is emptied before the row check, so a bad mesh row leaves no faces and every ray
  // misses instead of hitting the mesh loaded before.
  vertices.clear();
  faces.clear();
  faceCount = vertexCount = 0;
  worldToMesh = Transform();
  if (!doc || !phkit::RowOk(*doc, A_MESH, m)) return;
  const SceneDoc& d = *doc;
  faceCount = zv::NMeshFace(d, m);
  vertexCount = zv::NMeshVtx(d, m);
  Transform W = zv::GetMeshTrans(d, m);
  const int32_t parent = zv::GetMeshParent(d, m);
  if (parent >= 0) {
    Transform pose;
    int32_t keyType = 0;
    GetObjPose(parent, f, pose, keyType);
    // A far mesh follows only the position of its parent and keeps its own rotation; any other
    // mesh takes the whole pose, with its own placement applied first.
    if (phkit::Int(d, A_MESH, m, MESH_ISFAR, 0) != 0)
      W.SetRow(3, W.Origin() + pose.Origin());
    else
      W = W * pose;
  }
  scale = zv::GetMeshScale(d, m);
  worldToMesh = Transform::Inverse(W);
  vertices.reserve(vertexCount);
  for (int32_t i = 0; i < vertexCount; ++i) {
    const Vector v = zv::GetMeshVtx(d, m, i);
    vertices.emplace_back(v.x * scale.x, v.y * scale.y, v.z * scale.z);
  }
  faces.reserve(faceCount);
  for (int32_t i = 0; i < faceCount; ++i) faces.push_back(zv::GetMeshFace(d, m, i));
}

double MeshDropPhase::RayMeshHit(const Vector& wo, const Vector& wd) const {
  // The direction must not be normalised again here: the ray parameter found in mesh coordinates
  // is used unchanged on the world ray by DropTrackerOnMesh.
  const Vector o = wo * worldToMesh, d = RotateVector(wd, worldToMesh);
  const int32_t nv = static_cast<int32_t>(vertices.size());
  // This start value is also the reach of the ray, so a hit at 1e10 or beyond counts as a miss.
  double best = 1e10;
  bool hit = false;
  for (const MeshFace& f : faces) {
    if (f.v[0] < 0 || f.v[0] >= nv || f.v[1] < 0 || f.v[1] >= nv || f.v[2] < 0 || f.v[2] >= nv) continue;
    const Vector& A = vertices[f.v[0]];
    const Vector& B = vertices[f.v[1]];
    const Vector& C = vertices[f.v[2]];
    if (!Finite(A) || !Finite(B) || !Finite(C)) continue;
    const Vector n = Cross(B - A, C - A).Normalized();
    const double denom = Dot(n, d);
    // A ray parallel to the face's plane has no single crossing point and would divide by zero.
    if (denom == 0.0) continue;
    const double s = Dot(A - o, n) / denom;
    // Written as a negation so that a NaN parameter is rejected too. Hits behind the ray's origin
    // are dropped, and of two faces at the same distance the first one listed stays.
    if (!(s >= 0.0 && s < best)) continue;
    const Vector H = o + d * s;
    // Each row holds an edge's start, its end and the vertex opposite. The in-plane normal of the
    // edge is turned towards that vertex, so the winding of the face does not matter. For A
    // (0,0,0), B (1,0,0), C (0,1,0) and H (0.25,0.25,0), edge AC gives (-1,0,0), which B flips to
    // (1,0,0), and H lies 0.25 inside.
    const Vector* edge[3][3] = {{&A, &B, &C}, {&A, &C, &B}, {&B, &C, &A}};
    bool inside = true;
    for (const auto& e : edge) {
      Vector m = Cross(n, *e[1] - *e[0]);
      if (Dot(*e[2] - *e[0], m) < 0) m = m * -1.0;
      if (!(Dot(H - *e[0], m) > 0)) {
        inside = false;
        break;
      }
    }
    if (inside) best = s, hit = true;
  }
  return hit ? best : -1.0;
}

bool MeshDropPhase::DropTrackerOnMesh(int32_t t, int32_t f, Vector& out) {
  if (!doc) return false;
  const int32_t cam = PhaseRootCamera(*doc, phkit::TrkObject(*doc, t));
  if (cam < 0) return false;
  Transform T;
  int32_t keyType = 0;
  if (!GetObjPose(cam, f, T, keyType)) return false;
  const int32_t shot = phkit::Int(*doc, A_OBJECT, cam, OBJ_SHOT, -1);
  double aspect = phkit::Dbl(*doc, A_SHOT, shot, SHOT_ASPECT, 0.0);
  double fov = 0.0;
  GetObjFov(cam, f, fov);
  // A missing aspect reads as 0 and is refused here, before it is used as a divisor below.
  if (!(aspect > 0.0) || !std::isfinite(fov)) return false;
  const double h = std::tan(fov / 2);
  TrkAxs& axs = Trk(*doc);
  if (!(axs.GetTrkFlags(t, f) & TRK_VALID)) return false;
  const Point uv = axs.GetTrkPos(t, f, false);
  // The camera looks along its negative Z axis and image v runs opposite to camera Y. With a field
  // of view of 90 degrees h is 1, so at aspect 2 the position (0.5, 0.5) gives (0.5, -0.25, -1)
  // before normalising.
  const Vector c = Vector(uv.x * h, -uv.y * h / aspect, -1.0).Normalized();
  const Vector d = T.Row(0) * c.x + T.Row(1) * c.y + T.Row(2) * c.z;
  const double s = RayMeshHit(T.Origin(), d);
  if (s < 0) return false;
  out = T.Origin() + d * s;
  return true;
}

// Needs a document, which both runs check first. The shot range comes from the first tracker's
// object alone; the runs themselves check that the others share it.
bool MeshDropPhase::Prepare(std::vector<int32_t>& trackers, int32_t& mesh, int32_t& first, int32_t& last) {
  GetParamMesh(mesh, 0);
  if (mesh < 0) return PhaseRunFails(*this, "No mesh to drop trackers onto");
  const int32_t n = In().NumSelTrackers();
  if (n <= 0) return PhaseRunFails(*this, "No selected trackers to drop onto the mesh");
  trackers.clear();
  for (int32_t i = 0; i < n; ++i) {
    int32_t t = -1;
    In().SelTracker(t, i);
    trackers.push_back(t);
  }
  const int32_t obj = phkit::TrkObject(*doc, trackers[0]);
  const int32_t shot = phkit::Int(*doc, A_OBJECT, obj, OBJ_SHOT, -1);
  first = GetShotStart(shot);
  last = GetShotEnd(shot);
  return true;
}

// ---------------------------------------------------------------- DropOnMeshPhase

int32_t DropOnMeshPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kDropTable, table); }

void DropOnMeshPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // No mesh is chosen yet, and Prepare refuses to run until one is.
  SetParamMesh(0, -1);
  SetParamInt(1, 1);
}

int32_t DropOnMeshPhase::UpgradeParams() {
  // A phase with at most one parameter has no fill switch; it gets one turned on, and the return
  // value 1 tells that something was added.
  if (NParam() > 1) return 0;
  SetParamInt(1, 1);
  return 1;
}

bool DropOnMeshPhase::Run() {
  if (!doc || row < 0) return false;
  std::vector<int32_t> trk;
  int32_t mesh = -1, first = 0, last = -1;
  if (!Prepare(trk, mesh, first, last)) return false;
  const int32_t obj = phkit::TrkObject(*doc, trk[0]);
  for (int32_t t : trk) {
    if (phkit::TrkObject(*doc, t) != obj)
      return PhaseRunFails(*this, "Selected trackers to drop must all be on the same object");
    // Old keys go first, so a frame where the ray misses becomes a gap and does not keep a stale
    // position.
    ClearTrkIndPath(t);
  }
  for (int32_t f = first; f <= last; ++f) {
    // A parented mesh can move with its parent's pose, so it is read again on each frame; with
    // frames in the outer loop one load serves all the trackers.
    LoadDropMesh(mesh, f);
    for (int32_t t : trk) {
      Vector hit;
      if (DropTrackerOnMesh(t, f, hit)) SetTrkIndPathKey(t, f, hit, 2);
    }
  }
  const bool fill = GetParamInt(1) != 0;
  for (int32_t t : trk) {
    // Filling has to wait until the frame loop is done, when all the hits that border a gap are
    // known.
    if (fill) FillTrkIndPathGaps(*this, *this, *this, *this, t);
    SetTrkSolved(t, Vector(), 2);
  }
  return true;
}

// ---------------------------------------------------------------- SeedFromMeshPhase

int32_t SeedFromMeshPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kSeedTable, table); }

void SeedFromMeshPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamMesh(0, -1);
  SetParamInt(1, doc->currentFrame);
  SetParamInt(2, 0);
  SetParamInt(3, 0);
}

void SeedFromMeshPhase::OnButton(int32_t) { SetPhaseFrameFromCurrent(*this, 1); }

bool SeedFromMeshPhase::Run() {
  if (!doc || row < 0) return false;
  std::vector<int32_t> trk;
  int32_t mesh = -1, first = 0, last = -1;
  if (!Prepare(trk, mesh, first, last)) return false;
  const int32_t obj = phkit::TrkObject(*doc, trk[0]);
  // The whole selection is checked before the first write, so a mixed one fails without changing a
  // tracker.
  for (int32_t t : trk)
    if (phkit::TrkObject(*doc, t) != obj)
      return PhaseRunFails(*this, "Selected trackers to drop must all be on the same object");
  const int32_t f = GetParamInt(1);
  // Both ends count as inside: in a shot of 1 to 100, frame 100 is accepted and 101 fails.
  if (f < first || f > last) return PhaseRunFails(*this, "Selected frame is not in the range of the shot");
  LoadDropMesh(mesh, f);
  const bool solved = GetParamInt(3) != 0;
  for (int32_t t : trk) {
    Vector hit;
    // A miss skips only this tracker, and the run still succeeds.
    if (!DropTrackerOnMesh(t, f, hit)) continue;
    SetTrkSeed(t, hit);
    SetTrkAxLock(t, 7);
    if (solved) SetTrkSolved(t, hit, 1);
  }
  return true;
}

// Reads the input's selection and not the result of the run, so a selected tracker answers 1 even
// if its ray missed.
int32_t SeedFromMeshPhase::IsTrkSeed(int32_t t) const { return In().IsTrackerSel(t) ? 1 : In().IsTrkSeed(t); }

int32_t SeedFromMeshPhase::IsTrkPegged(int32_t t) const {
  // The conditional binds last: a selected tracker answers 1 when the switch is on, and every
  // other case passes on the input's answer.
  return GetParamInt(2) != 0 && In().IsTrackerSel(t) ? 1 : In().IsTrkPegged(t);
}

int32_t SeedFromMeshPhase::GetObjSolveMode(int32_t o) const {
  if (doc && In().NumSelTrackers() > 0) {
    int32_t t = -1;
    In().SelTracker(t, 0);
    // The first selected tracker is enough to find the object, since Run refuses a selection
    // spread over several.
    if (o >= 0 && o == phkit::TrkObject(*doc, t)) return SOLVE_SEED_POINTS;
  }
  return In().GetObjSolveMode(o);
}

// The pin fit of a mesh.
#include "mesh/pinfit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "mesh/meshalign.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

}  // namespace

// Registers one free parameter. The three vectors stay in step, and params points at members of
// this object, so it must not be copied or moved between registration and the end of the fit.
void Pinata::Add(double* member, double lo, double hi) {
  params.push_back(member);
  lower.push_back(lo);
  upper.push_back(hi);
}

// Fits the pose, and optionally scale and field of view, so that the points project onto their
// picture positions. Returns 0 when there is nothing to fit or no improvement, otherwise what
// Minimize returns; the pose is then in result.
int32_t Pinata::Run(const Transform& st, const std::vector<Vector>& pts, const std::vector<Point>& uv, double f,
                    double asp, int32_t fl) {
  start = st;
  points = pts;
  uvs = uv;
  fov = f;
  aspect = asp;
  flags = fl;
  const Vector t = start.Origin();
  distance = t.Length();
  const double az = std::fabs(t.z);
  // The direction to the mesh is scaled to a depth of 1, keeping its sign in side: (2,1,-4) gives
  // 0.5, 0.25 and -1. An origin with z 0 makes side NaN, and the finite test on the first cost
  // ends the run.
  dirX = t.x / az;
  dirY = t.y / az;
  side = t.z / az;
  scale = scaleX = scaleY = scaleZ = distFactor = 1;
  angleX = angleY = angleZ = 0;
  fovFree = scaleFree = 0;
  focal = 1 / std::tan(fov / 2);
  focalY = -focal * aspect;
  depthSign = -1;
  params.clear();
  lower.clear();
  upper.clear();
  // The budget of parameters: two residuals per pin.
  int32_t budget = 2 * static_cast<int32_t>(points.size());
  const int32_t sbits = flags & 0x70;
  // A lambda, so that return stops adding at the first group the budget cannot pay for while
  // keeping the groups before it. The order is thus a priority: one pin pays for the direction
  // only, two pins also for roll and distance.
  [&] {
    if (budget < 2) return;
    Add(&dirX, -6, 6);
    Add(&dirY, -6, 6);
    budget -= 2;
    if (flags & kPinRoll) {
      if (budget < 1) return;
      Add(&angleZ, -kPi, kPi);
      budget -= 1;
    }
    // Distance is left out when all three axes are scaled: enlarging the mesh by a factor looks
    // the same as dividing its distance by it, so the fit could not tell the two apart.
    if (sbits != 0x70) {
      if (budget < 1) return;
      Add(&distFactor, 0.1, 10);
      budget -= 1;
    }
    if (sbits == 0x70 && budget > 0 && budget < 3 + (flags & 2)) {
      Add(&scale, 0.1, 10);
      budget -= 1;
    }
    if (flags & kPinTilt) {
      if (budget < 2) return;
      Add(&angleX, -70 * kDeg, 70 * kDeg);
      Add(&angleY, -70 * kDeg, 70 * kDeg);
      budget -= 2;
    }
    if (sbits) {
      const int32_t need = ((sbits & 0x10) != 0) + ((sbits & 0x20) != 0) + ((sbits & 0x40) != 0);
      if (budget < need) return;
      if (sbits & 0x10) Add(&scaleX, 0.25, 4);
      if (sbits & 0x20) Add(&scaleY, 0.25, 4);
      if (sbits & 0x40) Add(&scaleZ, 0.25, 4);
      budget -= need;
      scaleFree = 1;
    }
    if ((flags & kPinFov) && budget > 0) {
      Add(&fov, 1 * kDeg, 120 * kDeg);
      fovFree = 1;
      budget -= 1;
    }
  }();
  const int np = static_cast<int>(params.size());
  if (np == 0) return 0;
  Init(np);
  // Evaluate copies p back into the members, so p must start from their present values.
  for (int i = 0; i < np; ++i) p[i] = *params[static_cast<size_t>(i)];
  const double before = Evaluate();
  if (!std::isfinite(before)) return 0;
  const int r = Minimize();
  // Evaluating once more sets the members and result from the p that Minimize left, and gives the
  // cost to compare with the starting one.
  const double after = Evaluate();
  // A pin on the camera plane makes the cost infinite: no minimum to trust.
  // A fit that ends no better than it began has nothing to give either.
  if (!std::isfinite(after) || !(after < before)) return 0;
  return r;
}

// Writes the trial parameters into the members, rebuilds result from them and returns the sum of
// squared picture errors. The bounds are not applied here.
double Pinata::Evaluate() {
  for (size_t i = 0; i < params.size(); ++i) *params[i] = p[i];
  if (fovFree) {
    focal = 1 / std::tan(fov / 2);
    focalY = -focal * aspect;
  }
  Transform turn;
  turn.RotFromAnglesZXY(Vector(angleX, angleY, angleZ));
  Transform rot = start;
  // The starting rotation is taken without its translation, so the extra turn does not swing the
  // mesh around the camera; the position is set separately below.
  rot.SetRow(3, Vector());
  result = rot * turn;
  Vector o(dirX, dirY, side);
  // Normalising makes dirX and dirY change only the direction, while distFactor alone changes the
  // distance: distance 10 with factor 1.5 puts the origin 15 away.
  o = o / o.Length() * (distFactor * distance);
  result.SetRow(3, o);
  double cost = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Vector& a = points[i];
    const Vector pp(a.x * scale * scaleX, a.y * scale * scaleY, a.z * scale * scaleZ);
    const Vector q = pp * result;
    if (q.z == 0) return std::numeric_limits<double>::infinity();
    // The camera looks along -z, so a point at q.z -5 gets w 0.2.
    const double w = 1 / (-q.z);
    // The horizontal error is multiplied by the aspect so that both errors use one unit: at aspect
    // 2, a miss of 0.1 across counts as much as 0.2 down.
    const double du = (focal * q.x * w - uvs[i].x) * aspect, dv = focalY * q.y * w - uvs[i].y;
    cost += du * du + dv * dv;
  }
  return cost;
}

// ---- pins of a mesh ----

void SetMeshPinShot(SceneDoc& doc, int32_t mesh, int32_t shot) {
  // A shot number out of range stores 0, which FindPinSetup reads as no shot.
  const int64_t id = shot >= 0 && shot < TableRows(doc, A_SHOT) ? ShotRow(doc, shot).Ruid() : 0;
  MeshEdit(doc, mesh).SetPinShot(id);
}

void SetMeshPinFrame(SceneDoc& doc, int32_t mesh, int32_t frame) { MeshEdit(doc, mesh).SetPinFrame(frame); }

int32_t NMeshPins(const SceneDoc& doc, int32_t mesh) {
  return MeshRow(doc, mesh).PinCount();
}

void SetMeshPin(SceneDoc& doc, int32_t mesh, int32_t index, const Vector& point, const Point& uv) {
  MeshEdit(doc, mesh).SetPin(index, point, uv);
}

void DeleteMeshPins(SceneDoc& doc, int32_t mesh, int32_t index) {
  // A negative index removes every pin.
  if (index < 0)
    MeshEdit(doc, mesh).RemovePins(0, NMeshPins(doc, mesh));
  else
    MeshEdit(doc, mesh).RemovePins(index, 1);
}

namespace {

struct PinSetup {
  int32_t shot = -1, frame = -1, cam = -1;
  double fov = 0, aspect = 1;
};

// Gathers the shot, frame, camera and lens of the pins. On false, s may be partly filled and must
// not be used.
bool FindPinSetup(SceneDoc& doc, int32_t mesh, PinSetup& s) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return false;
  const RUID id = MeshRow(doc, mesh).PinShot();
  s.shot = id != 0 ? FindRowByRuid(doc, id, A_SHOT, SHOT_RUID) : -1;
  if (s.shot < 0) return false;
  s.frame = MeshRow(doc, mesh).Int(MESH_PINFRAME, 0);
  if (s.frame < 0) return false;
  s.cam = ShotCameraObject(doc, s.shot);
  if (s.cam < 0) return false;
  s.aspect = ShotRow(doc, s.shot).Aspect(0.0);
  // Reads the tracked field of view if the camera has one, else the seed; RunPin writes its fitted
  // value back by the same test.
  if (ObjectRow(doc, s.cam).FovCount() > 0)
    GetObjFovHistKey(doc, s.cam, s.frame, s.fov);
  else
    GetObjFovSeedKey(doc, s.cam, s.frame, s.fov);
  return true;
}

Transform CameraPose(const SceneDoc& doc, int32_t cam, int32_t frame, int32_t choice) {
  KeyedTransform k;
  GetObjTransform(doc, cam, frame, k, choice);
  return k.xf;
}

// A pose keyed on the path the object uses, then re-splined between keys.
void KeyPose(SceneDoc& doc, int32_t o, int32_t frame, const Transform& pose, int32_t keyTypes) {
  KeyedTransform k;
  k.xf = pose;
  k.valid = 2;
  k.keytypes = keyTypes;
  const bool seed = ObjUsesSeedPath(doc, o);
  SetObjTransform(doc, o, frame, k, seed ? 1 : 0);
  FillObjPathFromKeys(doc, o, seed, true);
}

}  // namespace

// Fits the mesh to its pins, then writes the answer to whichever part the flags allow to move: the
// scene, the camera or parent object, or the mesh itself. Returns 0 when no fit was applied.
int32_t RunPin(SceneDoc& doc, int32_t mesh, int32_t keyTypes) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return 0;
  // A whole-scene run never fits the field of view or the scale; the flags
  // are cleared before anything can fail.
  int32_t flags = MeshRow(doc, mesh).Int(MESH_PINFLAGS, 0);
  if (flags & kPinMoveScene) {
    flags &= ~0x78;
    MeshEdit(doc, mesh).SetPinFlags(flags);
  }
  // The moves of the world and re-solves of hierarchies, bound for the fit.
  MeshAlignHooks& moves = CurrentMeshAlignHooks();
  PinSetup s;
  if (!FindPinSetup(doc, mesh, s)) return 0;
  const Transform C = CameraPose(doc, s.cam, s.frame, 2);
  const Transform W = GetMeshWTrans(doc, mesh, s.frame);
  // Points are row vectors, so this reads left to right: mesh to world, then world to camera.
  const Transform start = W * Transform::Inverse(C);
  const Vector sc = GetMeshScale(doc, mesh);
  std::vector<Vector> pts;
  std::vector<Point> uvs;
  // Lists of unequal length (a damaged file): the pins both lists hold.
  const int32_t nuv = MeshRow(doc, mesh).ListCount(MESH_PINUV);
  const int32_t n = std::min(NMeshPins(doc, mesh), nuv);
  for (int32_t i = 0; i < n; ++i) {
    const MeshRow row(doc, mesh);
    // Pins are stored unscaled. The mesh's scale is applied here, and the scales in Pinata are
    // further factors that start at 1.
    pts.push_back(CompMul(row.PinPos(i), sc));
    uvs.push_back(row.PinUv(i));
  }
  Pinata pin;
  if (!pin.Run(start, pts, uvs, s.fov, s.aspect, flags)) return 0;
  // The camera pose that gives the fitted view while the mesh stays put, from result = W *
  // Inverse(Cnew).
  const Transform Cnew = Transform::Inverse(pin.result) * W;
  if (flags & kPinMoveScene) {
    const Transform Cs = CameraPose(doc, s.cam, s.frame, 3);
    moves.MoveObjectScene(doc, s.cam, s.frame, 1.0, Transform::Inverse(Cs) * Cnew, 0, 0);
  } else if (flags & kPinMoveObject) {
    const int32_t parent = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
    // A mesh without a parent object stays where it is, and the camera gets the key instead.
    if (parent < 0) {
      KeyPose(doc, s.cam, s.frame, Cnew, keyTypes);
    } else {
      const Transform Wn = pin.result * C;
      const Transform local = MeshRow(doc, mesh).Xform();
      // The mesh's world pose is local * pose, so the parent's pose follows by removing local from
      // the left.
      const Transform pose = Transform::Inverse(local) * Wn;
      if (ObjectRow(doc, parent).SolveMode() != SOLVE_GEOHTRACK) {
        KeyPose(doc, parent, s.frame, pose, keyTypes);
      } else {
        // A hierarchy object takes the pose through its channel keys; the
        // hierarchy is then solved again around it.
        if (!SetGeoHPoseKeys(doc, parent, s.frame, pose, false)) return 0;
        moves.GeoHTrackFrame(doc, parent, s.frame);
      }
    }
  } else {
    SetMeshWTrans(doc, mesh, s.frame, pin.result * C);
  }
  if (pin.fovFree) {
    // In lens mode 2 the field of view is keyed at the pin frame, otherwise at the start of the
    // shot.
    const int32_t f =
        ObjectRow(doc, s.cam).Int(OBJ_LENSMODE, 0) == 2 ? s.frame : ShotRow(doc, s.shot).Start();
    const bool hist = ObjectRow(doc, s.cam).FovCount() > 0;
    if (hist)
      SetObjFovHist(doc, s.cam, f, pin.fov, 2);
    else
      SetObjFovSeed(doc, s.cam, f, pin.fov, 2);
    FillObjFovFromKeys(doc, s.cam, !hist, true);
  }
  if (pin.scaleFree && !(flags & kPinMoveScene))
    SetMeshScale(doc, mesh,
                 CompMul(sc, Vector(pin.scale * pin.scaleX, pin.scale * pin.scaleY, pin.scale * pin.scaleZ)));
  return 1;
}

// Leaves the pose and the 3D points alone and moves each picture position to where its point
// projects now.
void NullPinningErrors(SceneDoc& doc, int32_t mesh) {
  PinSetup s;
  if (!FindPinSetup(doc, mesh, s)) return;
  const double f = 1 / std::tan(s.fov / 2), a = s.aspect;
  const double k = GetObjAnaDist(doc, s.cam, s.frame);
  const Transform T = GetMeshWTrans(doc, mesh, s.frame) * Transform::Inverse(CameraPose(doc, s.cam, s.frame, 2));
  const Vector sc = GetMeshScale(doc, mesh);
  const int32_t n = NMeshPins(doc, mesh);
  for (int32_t i = 0; i < n; ++i) {
    const Vector p = MeshRow(doc, mesh).PinPos(i);
    const Vector q = CompMul(p, sc) * T;
    const double d = -q.z;
    if (!(d > 0 || d + k > 0)) continue;
    // k is added to the depth for the vertical position only; with k 0 this is the projection
    // Evaluate uses.
    SetMeshPin(doc, mesh, i, p, Point(f * q.x / d, -f * a * q.y / (d + k)));
  }
}

}  // namespace zv

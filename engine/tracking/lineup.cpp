/*
 * Finds camera poses that line up check lines with the scene axes and moves the scene to the one
 * chosen. AlignSceneFromLines works on a shared LineupState: PrepareLineupLines settles field of
 * view and origin, MakeLineupCandidates lays out a grid of starting orientations,
 * SearchLineupCandidates fits and ranks them through LineupVarMet, and ScaleLineupPose sets the
 * distance. LoadLineupLines must have filled the lines and their counts beforehand.
 */
#include "tracking/lineup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/uihooks.h"
#include "lens/lenseng.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/moveobj.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
// In the order of the fit's variables: x[0] and x[1] swing the camera around the origin, x[2] to
// x[4] turn it in place, and x[5] is 1 / tan(fov / 2). Its range of 0.25 to 230 spans fields of
// view from about 152 down to half a degree.
const double kLower[6] = {-60 * kDeg, -60 * kDeg, -70 * kDeg, -70 * kDeg, -60 * kDeg, 0.25};
const double kUpper[6] = {60 * kDeg, 60 * kDeg, 70 * kDeg, 70 * kDeg, 60 * kDeg, 230.0};

Vector AxisOf(int32_t flags) {
  switch (flags & LINEUP_AXIS_MASK) {
    case 1: return Vector(1, 0, 0);
    case 2: return Vector(0, 1, 0);
    default: return Vector(0, 0, 1);
  }
}

// Image point of world point P through the inverse pose and focal factor f.
Point Project(const Transform& inv, double f, double aspect, const Vector& P) {
  // The camera looks down -z, so d is the depth. y is flipped and scaled by the aspect; RayOf
  // undoes the same steps, and the two must change together.
  const Vector pc = P * inv;
  const double d = -pc.z;
  if (d == 0.0) return Point();
  return Point(f * pc.x / d, -f * aspect * pc.y / d);
}

// World direction of the ray through image point (x, y).
Vector RayOf(const Transform& pose, double f, double aspect, double x, double y) {
  return RotateVector(Vector(x / f, -y / (f * aspect), -1.0).Normalized(), pose);
}

}  // namespace

LineupVarMet::LineupVarMet(const LineupCandidate& c)
    : cand(c), aspect(c.aspect), invAspect(1.0 / c.aspect), solveFov(c.solveFov), f(1.0 / std::tan(c.stateFov / 2.0)) {
  // K makes the camera look along -x and U sets it one unit out, so with all angles 0 it stands at
  // (1, 0, 0) facing the origin. O then swings it to the candidate's azimuth a and elevation b.
  K.SetRow(0, Vector(0, 1, 0));
  K.SetRow(1, Vector(0, 0, 1));
  K.SetRow(2, Vector(1, 0, 0));
  U.SetRow(3, Vector(1, 0, 0));
  O.RotFromAnglesXYZ(Vector(0, c.b, c.a));
}

double LineupVarMet::LowerBound(int i) { return kLower[i]; }
double LineupVarMet::UpperBound(int i) { return kUpper[i]; }

Transform LineupVarMet::PoseOf(const double* x) const {
  Transform R1, R2;
  R1.RotFromAnglesXYZ(Vector(cand.c + x[4], x[3], x[2]));
  R2.RotFromAnglesXYZ(Vector(0, x[1], x[0]));
  // Row vectors apply the factors from left to right: R1 turns the camera before U moves it out,
  // and R2 and O only rotate about the origin. The distance stays 1 for any x, which
  // ScaleLineupPose builds on.
  return K * R1 * U * R2 * O;
}

double LineupVarMet::Evaluate() {
  const Transform pose = PoseOf(p);
  const Transform inv = Transform::Inverse(pose);
  const double F = solveFov ? p[5] : f;
  const Point o = Project(inv, F, aspect, Vector());
  const Point ax[3] = {Project(inv, F, aspect, Vector(0.1, 0, 0)), Project(inv, F, aspect, Vector(0, 0.1, 0)),
                       Project(inv, F, aspect, Vector(0, 0, 0.1))};
  double sum = 0.0;
  for (const LineupLine& L : cand.lines) {
    Point base, to;
    // An on-axis line must fall on the image of the axis itself, which ties down the origin. Any
    // other line has only its direction tested, by a step along the axis from a point 30 units out
    // on the ray through its middle.
    if (L.flags & LINEUP_ON_AXIS) {
      base = o;
      to = ax[(L.flags & LINEUP_AXIS_MASK) - 1];
    } else {
      const Vector m = RayOf(pose, F, aspect, 0.5 * (L.x1 + L.x2), 0.5 * (L.y1 + L.y2));
      const Vector M = pose.Origin() + m * 30.0;
      base = Project(inv, F, aspect, M);
      to = Project(inv, F, aspect, M + AxisOf(L.flags));
    }
    double dx = to.x - base.x, dy = (to.y - base.y) * invAspect;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0) dx /= len, dy /= len;
    for (const Point e : {Point(L.x1, L.y1), Point(L.x2, L.y2)}) {
      // Dividing y by the aspect puts it in the units of x. Removing the part along the direction
      // leaves the distance from the line: an offset of (3, 0.2) from a horizontal one adds 0.04.
      double ox = e.x - base.x, oy = (e.y - base.y) * invAspect;
      const double along = ox * dx + oy * dy;
      ox -= along * dx, oy -= along * dy;
      sum += ox * ox + oy * oy;
    }
  }
  return cand.lines.empty() ? 0.0 : std::sqrt(sum / (2.0 * cand.lines.size()));
}

bool LineupVarMet::Fit() {
  Init(solveFov ? 6 : 5);
  // Zero offsets start the fit at the candidate's own orientation; a solved focal factor starts at
  // about 2.75, a field of view of 40 degrees.
  for (int i = 0; i < n; ++i) p[i] = 0.0;
  if (solveFov) p[5] = 1.0 / std::tan(20.0 * kDeg);
  const double c0 = Evaluate();
  if (c0 > 0.0 && c0 < 1.0) gradTol *= c0;
  Minimize();
  bool finite = std::isfinite(cost);
  for (int i = 0; i < n; ++i) finite = finite && std::isfinite(p[i]);
  return finite;
}

void FitLineupCandidate(LineupCandidate& c) {
  LineupVarMet vm(c);
  // Marks a failed fit, and is set first so that each early return below leaves it in place.
  c.error = -1.0;
  if (!vm.Fit()) return;
  // A variable that ends at its limit was stopped there rather than settling, so results within
  // half a degree of an angle limit are dropped: x[0] must lie within -59.5 to 59.5 degrees.
  const double margin = 0.5 * kDeg;
  for (int i = 0; i < 5; ++i)
    if (vm.p[i] < kLower[i] + margin || vm.p[i] > kUpper[i] - margin) return;
  if (vm.solveFov && (vm.p[5] < 0.2525 || vm.p[5] > 229.31)) return;
  c.pose = vm.PoseOf(vm.p);
  c.fov = vm.solveFov ? 2.0 * std::atan(1.0 / vm.p[5]) : c.stateFov;
  c.error = vm.cost;
}

void MakeLineupCandidates(LineupState& s) {
  s.candidates.clear();
  // Written as a negation so that a NaN step is turned away too; a step of 0 would keep the loops
  // below from ending.
  if (!(s.elevStep > 0.0 && s.aziStep > 0.0 && s.rollStep > 0.0)) return;
  s.candidates.reserve(static_cast<size_t>((160.0 / s.elevStep) * (360.0 / s.rollStep) * (360.0 / s.aziStep)));
  // Azimuth and roll stop short of 360, which would repeat 0, while elevation includes both ends,
  // with 1e-9 guarding +80 against rounding. Steps of 90 in azimuth and roll and 40 in elevation
  // give 4 * 5 * 4 = 80 candidates.
  for (int ia = 0; ia * s.aziStep < 360.0; ++ia)
    for (int ib = 0; -80.0 + ib * s.elevStep <= 80.0 + 1e-9; ++ib)
      for (int ic = 0; ic * s.rollStep < 360.0; ++ic) {
        LineupCandidate c;
        c.lines = s.lines;
        c.aspect = s.aspect;
        c.stateFov = s.fov;
        c.solveFov = s.solveFov;
        c.knownLength = s.knownLength;
        c.lengthLine = s.lengthLine;
        c.a = ia * s.aziStep * kDeg;
        c.b = (-80.0 + ib * s.elevStep) * kDeg;
        c.c = ic * s.rollStep * kDeg;
        c.fov = M_PI / 4.0;
        c.index = static_cast<int32_t>(s.candidates.size());
        s.candidates.push_back(std::move(c));
      }
}

void LineupTaskWorker::Run(int first, int count, int) {
  // An index touches its own candidate alone, which has its own copy of the lines, so disjoint
  // ranges can run at the same time.
  for (int i = first; i < first + count; ++i) FitLineupCandidate(s.candidates[static_cast<size_t>(i)]);
}

int32_t CheckOnAxisDirections(const LineupCandidate& c) {
  const double f = 1.0 / std::tan(c.fov / 2.0);
  for (const LineupLine& L : c.lines) {
    if (!(L.flags & LINEUP_ON_AXIS)) continue;
    const Vector r1 = RayOf(c.pose, f, c.aspect, L.x1, L.y1), r2 = RayOf(c.pose, f, c.aspect, L.x2, L.y2);
    const Vector m = RayOf(c.pose, f, c.aspect, 0.5 * (L.x1 + L.x2), 0.5 * (L.y1 + L.y2));
    // Turning from r1 to r2 should go the same way as stepping from m along the axis. A negative
    // product means the line runs against its axis from first end to second.
    if (Dot(Cross(m, AxisOf(L.flags)), Cross(r1, r2)) < 0.0) return 0;
  }
  return 1;
}

void SearchLineupCandidates(LineupState& s, ParallelTaskPool* pool) {
  auto& cs = s.candidates;
  if (pool && pool->Workers() > 0) {
    LineupTaskWorker task(s);
    pool->Run(task, 0, static_cast<int>(cs.size()), 1);
  } else {
    for (LineupCandidate& c : cs) FitLineupCandidate(c);
  }
  // Ties fall back to the creation index, so the order does not depend on whether a pool or the
  // loop did the fitting.
  std::sort(cs.begin(), cs.end(), [](const LineupCandidate& x, const LineupCandidate& y) {
    return x.error != y.error ? x.error < y.error : x.index < y.index;
  });
  // Failed fits hold -1 and sit at the front after the sort. They must go before the direction
  // test below, which reads the pose and field of view that a successful fit sets.
  cs.erase(cs.begin(), std::find_if(cs.begin(), cs.end(), [](const LineupCandidate& c) { return c.error >= 0.0; }));
  // The limit below applies to the scaled error: at a width of 1920, 0.01 becomes 19.2 and stays,
  // while 0.02 becomes 38.4 and is dropped.
  for (LineupCandidate& c : cs) c.error *= s.imageWidth;
  cs.erase(std::remove_if(cs.begin(), cs.end(),
                          [](const LineupCandidate& c) { return !(c.error < 24.0) || !CheckOnAxisDirections(c); }),
           cs.end());
}

void ScaleLineupPose(Transform& pose, double fov, const LineupState& s, double worldSize) {
  const Vector c = pose.Origin();
  if (s.lengthLine < 0 || s.lengthLine >= static_cast<int32_t>(s.lines.size())) {
    // The fit leaves the camera one unit from the origin, so a world size of 100 puts it at 50.
    pose.SetRow(3, c * (0.5 * worldSize));
    return;
  }
  const LineupLine& L = s.lines[static_cast<size_t>(s.lengthLine)];
  const double f = 1.0 / std::tan(fov / 2.0);
  const Vector a = AxisOf(L.flags);
  double at[2];
  int k = 0;
  for (const Point e : {Point(L.x1, L.y1), Point(L.x2, L.y2)}) {
    const Vector r = RayOf(pose, f, s.aspect, e.x, e.y);
    const double q = Dot(r, a);
    if (q * q >= 1.0) return;  // a ray along the axis: no scale
    // Where the axis through the origin comes closest to the ray. If the two ends land at 0.2 and
    // 0.7 and the known length is 10, the factor is 20 and the camera moves from distance 1 to 20.
    at[k++] = (Dot(c, a) - Dot(c, r) * q) / (1.0 - q * q);
  }
  const double span = std::fabs(at[0] - at[1]);
  if (span > 0.0 && std::isfinite(span)) pose.SetRow(3, c * (s.knownLength / span));
}

// ---------------------------------------------------------------- the run in a scene

namespace {

constexpr const char* kTitle = "Zentrovue";

int32_t LineType(const SceneDoc& doc, int32_t o, int32_t j) {
  return ObjectRow(doc, o).CheckType(j);
}

int32_t CameraOfObject(const SceneDoc& doc, int32_t o) {
  const int32_t n = TableRows(doc, A_OBJECT);
  // The step count ends the climb even if the parents form a loop.
  for (int32_t steps = 0; steps < n && o >= 0 && o < n; ++steps) {
    const int32_t p = ObjectRow(doc, o).Parent();
    if (p < 0 || p == o) return o;
    o = p;
  }
  return o;
}

void Status(const char* text) { CurrentUiHooks().PostStatusText(text); }

}  // namespace

ParallelTaskPool* LineupUi::Pool() { return ParallelPool(); }

void LoadLineupLines(LineupState& s) {
  SceneDoc& doc = *s.doc;
  s.lines.clear();
  s.storedFlags.clear();
  for (int32_t a = 0; a < 3; ++a) s.axisLines[a] = s.onAxisLines[a] = 0;
  s.camera = CameraOfObject(doc, s.object);
  s.shot = ObjectRow(doc, s.camera).Shot();
  s.aspect = ShotRow(doc, s.shot).Aspect(1.5);
  if (!(s.aspect > 0.0) || !std::isfinite(s.aspect)) s.aspect = 1.5;
  const int32_t width = ShotRow(doc, s.shot).Int(SHOT_IMGWIDTH, 0);
  if (width > 0) s.imageWidth = width;
  s.worldSize = ObjectRow(doc, s.object).Dbl(OBJ_WLDSZ, 100.0);
  s.lengthLine = -1;
  SolverLensParms parms;
  GetObjLensModel(doc, s.camera, doc.currentFrame, parms);
  const SolverLensEng lens(parms, s.aspect);
  const int32_t count = ObjectRow(doc, s.object).CheckLineCount();
  for (int32_t j = 0; j < count; ++j) {
    const int32_t type = LineType(doc, s.object, j);
    const int32_t axis = type & LINEUP_AXIS_MASK;
    // Lines without an axis are dropped, so an index into s.lines is not a check line number;
    // L.line keeps that number for writing back.
    if (axis == 0) continue;
    double fov = 0.0;
    GetObjFov(doc, s.camera, doc.currentFrame, fov);
    Point e[2] = {GetObjCkline(doc, s.object, j, 0), GetObjCkline(doc, s.object, j, 1)};
    if (!lens.noDistortion && fov > 0.0)
      for (Point& p : e) p = lens.Undistort(p, 1.0 / std::tan(fov / 2.0));
    LineupLine L;
    L.x1 = e[0].x, L.y1 = e[0].y, L.x2 = e[1].x, L.y2 = e[1].y;
    L.flags = type;
    L.line = j;
    ++s.axisLines[axis - 1];
    if (type & LINEUP_ON_AXIS) ++s.onAxisLines[axis - 1];
    if (type & LINEUP_HAS_LENGTH) {
      s.lengthLine = static_cast<int32_t>(s.lines.size());
      s.knownLength = ObjectRow(doc, s.object).Dbl(OBJ_CKLLENGTH, 0.0);
    }
    s.lines.push_back(L);
    s.storedFlags.push_back(type);
  }
}

int32_t PrepareLineupLines(LineupState& s) {
  SceneDoc& doc = *s.doc;
  if (s.lines.empty()) {
    UiMessageBox(kTitle, "No alignment checklines are defined, stopping", UIB_OK | UII_ERROR);
    return 0;
  }
  const bool twoOnAnAxis = s.axisLines[0] >= 2 || s.axisLines[1] >= 2 || s.axisLines[2] >= 2;
  s.solveFov = !ObjHasSolvedFov(doc, s.camera) && ObjectRow(doc, s.camera).Int(OBJ_LENSMODE, 0) != 0 && twoOnAnAxis;
  if (!s.solveFov) {
    double fov = s.fov;
    if (GetObjFov(doc, s.camera, s.frame, fov) && fov > 0.0) s.fov = fov;
  }
  // Lines on two different axes fix the origin where they meet. If only x has one, the first y
  // line is marked on-axis too and that is enough. If no axis has one, found stays false, because
  // onAxisLines is not updated by the marking, and the run stops.
  int32_t axesWithOrigin = 0;
  for (int32_t a = 0; a < 3; ++a) axesWithOrigin += s.onAxisLines[a] > 0 ? 1 : 0;
  bool promoted = false;
  if (axesWithOrigin < 2) {
    bool found = false;
    for (int32_t a = 0; a < 3 && !found; ++a) {
      if (s.axisLines[a] == 0 || s.onAxisLines[a] > 0) continue;
      for (LineupLine& L : s.lines)
        if ((L.flags & LINEUP_AXIS_MASK) == a + 1) {
          L.flags |= LINEUP_ON_AXIS;
          break;
        }
      promoted = true;
      found = s.onAxisLines[(a + 1) % 3] > 0 || s.onAxisLines[(a + 2) % 3] > 0;
    }
    if (!found) {
      UiMessageBox(kTitle, "Lines do not specify an origin, stopping", UIB_OK | UII_ERROR);
      return 0;
    }
  }
  if (promoted) {
    const int32_t answer = UiMessageBox(
        kTitle, "Temporarily changed some lines to be on-axis.\rMake these changes permanent?",
        UIB_YESNOCANCEL | UII_QUESTION);
    if (answer == UIA_CANCEL) return 0;
    // storedFlags holds what the scene has, so only changed lines are written, inside the caller's
    // undo group. Answering no keeps the change in s.lines alone.
    if (answer == UIA_YES)
      for (size_t i = 0; i < s.lines.size(); ++i)
        if (s.lines[i].flags != s.storedFlags[i]) {
          const int32_t v = s.lines[i].flags;
          ObjectEdit(doc, s.object).SetCheckType(s.lines[i].line, v);
          s.storedFlags[i] = v;
        }
  }
  return 1;
}

int32_t AlignSceneFromLines(LineupState& s, LineupUi& ui, bool ask) {
  SceneDoc& doc = *s.doc;
  doc.BeginUndo();
  if (!PrepareLineupLines(s)) {
    doc.AbandonUndo();
    return 0;
  }
  MakeLineupCandidates(s);
  SearchLineupCandidates(s, ui.Pool());
  if (ask) doc.MarkSubUndo();  // line changes made above survive stepping through solutions
  for (s.shown = 0;; ++s.shown) {
    const int32_t count = static_cast<int32_t>(s.candidates.size());
    if (count == 0) {
      UiMessageBox(kTitle,
                   "On-axis alignment checklines are mutually incompatible,\rone or more must be changed end for end.",
                   UIB_OK | UII_ERROR);
      doc.AbandonUndo();
      return 0;
    }
    if (s.shown >= count) {
      doc.AbandonUndo();
      return 0;
    }
    const LineupCandidate& c = s.candidates[static_cast<size_t>(s.shown)];
    s.pose = c.pose;
    s.fovUsed = s.solveFov ? c.fov : s.fov;
    s.error = c.error;
    ScaleLineupPose(s.pose, s.fovUsed, s, s.worldSize);
    KeyedTransform obj;
    GetObjTransform(doc, s.object, s.frame, obj, HEX_SOLVE_ELSE_SEED);
    // Built so that the old camera pose times T gives the new one. For another object the pose was
    // found in that object's axes, so obj.xf carries it into the world first.
    Transform T;
    if (s.object == s.camera) {
      T = Transform::Inverse(obj.xf) * s.pose;
    } else {
      KeyedTransform cam;
      GetObjTransform(doc, s.camera, s.frame, cam, HEX_SOLVE_ELSE_SEED);
      T = Transform::Inverse(cam.xf) * s.pose * obj.xf;
    }
    int32_t moved = s.object;
    zv::MoveObjectScene(doc, moved, s.frame, 1.0, T, zv::kMoveWorld, 0);
    if (s.solveFov) {
      SetObjFovSeed(doc, s.camera, ShotRow(doc, s.shot).Start(), s.fovUsed, SAMPLE_KEY);
      FillObjFovFromKeys(doc, s.camera, true, true);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%.2lf hpix alignment error. Best of %d possibilities", s.error, count);
    Status(text);
    ui.Show(doc);
    // Without ask no sub-undo mark was set, so the loop must end here, before the rollback below.
    if (!ask || count == 1) break;
    std::snprintf(text, sizeof text, "Is this the desired solution? (%.2lf hpix, %d more)", s.error,
                  count - s.shown - 1);
    const int32_t answer = UiMessageBox(kTitle, text, UIB_YESNOCANCEL | UII_QUESTION);
    if (answer == UIA_YES) break;
    if (answer == UIA_NO) {
      // Goes back to the mark, so the next solution moves the unaligned scene and not the one just
      // shown. After the last solution the whole group is abandoned.
      doc.RollbackSubUndo();
      continue;
    }
    doc.AbandonUndo();
    ui.Redraw(doc);
    return 0;
  }
  doc.AcceptUndo("Align Scene");
  return 1;
}

void FreeLineupState(LineupState& s) {
  // Only the candidates go and the lines stay; clear alone would keep the vector's memory.
  s.candidates.clear();
  s.candidates.shrink_to_fit();
}

// Flexes and 2-D curves as the document's flex access: the rows of A_FLEX,
// A_CURVE and A_CURVEAUX (kept parallel to A_CURVE), their names, enable
// keys and control-point tracks, the chord-length splines every view, fit
// and script evaluates, and the re-sampling of a flex along its length.
// Every change goes through the database's setters, in the caller's undo
// group. Rows outside the tables are refused quietly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

class SceneDb;
class SceneDoc;

// A chord-length natural cubic spline: parameter 0 at the first point, 1 at
// the last (all 0 when the points coincide), one spline per coordinate.
struct FlexSpline {
  std::vector<Vector> pts, y2;
  std::vector<double> u;
  int32_t n = 0;
  // Clamped to the ends; zeros without points.
  Vector At(double t) const;
};
struct CurveSpline {
  std::vector<Point> pts, y2;
  std::vector<double> u;
  int32_t n = 0;
  Point At(double t) const;
};

FlexSpline MakeFlexSpline(const std::vector<Vector>& pts);
CurveSpline MakeCurveSpline(const std::vector<Point>& pts);

// The flex's length table: normalised cumulative length s against the
// spline parameter u, with the spline u(s).
struct FlexArcTable {
  FlexSpline spline;
  double length = 0.0;
  std::vector<double> s, u, u2;
  // Fills the table from the way points (or the seed points without any);
  // answers the length, 0 with fewer than two points.
  double Build(const SceneDb& db, int32_t flex);
  // The parameter at normalised length s (0 .. 1).
  double ParamAt(double sn) const;
  void Free();
};

// The curve edited in the camera view (-1 none) and its control point.
extern int32_t CurrentCurve;
extern int32_t CurrentCurveCP;

class FlexAxs {
 public:
  explicit FlexAxs(SceneDoc& doc) : doc_(doc) {}

  // ---- flexes
  int32_t FlexCount() const;
  int32_t NewFlex();
  int32_t CloneFlex(int32_t flex);
  // Deletes the flex with its curves; curves of later flexes follow.
  void DeleteFlex(int32_t flex);
  int32_t CountCurvesOfFlex(int32_t flex) const;
  // The n-th curve of the flex in table order; -1 past the last.
  int32_t NthCurveOfFlex(int32_t flex, int32_t n) const;
  Vector FlexSeedCentroid(int32_t flex) const;
  Vector FlexWayCentroid(int32_t flex) const;
  std::vector<Vector> FlexPoints(int32_t flex, int32_t attr) const;
  // Over the way points when there are any, else the seed points.
  FlexSpline NewFlexSpline(int32_t flex) const;
  Vector FlexPointAt(int32_t flex, double u) const;
  // The pose of the flex's parent object at the frame; the identity without
  // a parent, past the shot's frames (fields for interlace modes 1 and 2) or
  // without a valid pose there.
  Transform GetFlexTrans(int32_t flex, int32_t frame) const;
  // The flex's spline with its points carried into world space at the frame.
  FlexSpline NewFlexPoints(int32_t flex, int32_t frame) const;
  // Way points n equally spaced along the flex (nothing for n < 2).
  void EquiSpaceFlex(int32_t flex, int32_t n);
  // Way points step apart along the flex, and its end (nothing for step <= 0).
  void EquiStepFlex(int32_t flex, double step);
  // Replaces the way points.
  void SetFlexWayPoints(int32_t flex, const std::vector<Vector>& pts);

  // ---- curves
  int32_t CurveCount() const;
  int32_t NewCurve(int32_t flex);
  int32_t CloneCurve(int32_t curve);
  bool IsCurveEnabled(int32_t curve, int32_t frame) const;
  void SetCurveEnable(int32_t curve, int32_t frame, bool on);
  // Inserts an empty key track at j (0 .. count); answers j, -1 when refused.
  int32_t AddCurveCP(int32_t curve, int32_t j);
  // Inserts a control point on the curve at parameter u at the frame, also
  // keyed on the curve wherever its neighbour is keyed; answers its index,
  // -1 when refused.
  int32_t InsertCurveCPAt(int32_t curve, int32_t frame, double u);
  int32_t CurvePointCount(int32_t curve) const;
  // Deletes the control point's key track; later control points move down.
  void DeleteCurveCP(int32_t curve, int32_t cp);
  // The camera the curve lies in, -1 without one.
  int32_t CurveObject(int32_t curve) const;
  // Number of frames the control point's track holds (0: empty track).
  int32_t CurveTrackLength(int32_t curve, int32_t cp) const;
  Point GetCurvePoint(int32_t curve, int32_t cp, int32_t frame) const;
  // Keys the control point at the frame (the track grows as needed); the
  // frames between keys are left for InterpolateCurveCP.
  void KeyCurveCP(int32_t curve, int32_t cp, int32_t frame, Point p);
  bool IsCurveKey(int32_t curve, int32_t cp, int32_t frame) const;
  bool IsCurveKeyAny(int32_t curve, int32_t frame) const;
  void UnkeyCurveCP(int32_t curve, int32_t cp, int32_t frame);
  void InterpolateCurveCP(int32_t curve, int32_t cp);
  // Keys every control point of CurrentCurve at the frame rotated, scaled
  // and moved.
  void MoveCurveCPs(int32_t frame, Point offset, double scale, double angle);
  CurveSpline NewCurvePoints(int32_t curve, int32_t frame) const;

 private:
  SceneDoc& doc_;
};

// Names: the first "Flex%d" / "Curve%d" no row carries, ignoring letter
// case; a copy's name is the source's without one "_digits" suffix, then
// "_%d" with the first number no row carries exactly.
std::string FreeDefaultName(const SceneDb& db, int32_t table, int32_t attr, const char* stem);
std::string FreeCopyName(const SceneDb& db, int32_t table, int32_t attr, const std::string& source);

/*
 * Answers the camera overlay's questions about roto splines and curves by forwarding each one to
 * RotoAxs, FlexAxs or the curve row functions. Curve indices are range-checked first, so a bad one
 * yields false. The source keeps no state, and RotoCamForm shares one object between all callers.
 */
#include "viewmodel/camera/camrotosrc.h"

#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "viewmodel/camera/camoverlay.h"

// Outside the anonymous namespace, so that the hook table names it plainly.
class RotoCamSource final : public CamRotoSource {
 public:
  bool IsSplineEnabled(SceneDoc& doc, int32_t spline, int32_t frame) override {
    return RotoAxs(doc).IsSplineEnabled(spline, frame);
  }
  bool IsSplineTrackKey(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame) override {
    return RotoAxs(doc).IsSplineTrackKey(spline, track, frame);
  }
  bool GetSplineTrackPos(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame, Point& out) override {
    RotoAxs roto(doc);
    if (track < 0 || track >= roto.SplineTrackCount(spline)) return false;
    out = roto.GetSplineTrackPos(spline, track, frame);
    return true;
  }
  bool EvalSplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, ::SplineOutline& out) override {
    // A spline without a shot has no outline; one that evaluates to no points also reports false,
    // so true means out holds points.
    if (RotoAxs(doc).SplineShot(spline) < 0) return false;
    ::EvalSplineOutline(out, doc, spline, frame, tolerance);
    return !out.points.empty();
  }
  bool IsCurveEnabled(SceneDoc& doc, int32_t curve, int32_t frame) override {
    // Without the :: this call would find the method itself and recurse without end.
    return curve >= 0 && curve < CurveCount(doc) && ::IsCurveEnabled(doc, curve, frame);
  }
  bool IsCurveKey(SceneDoc& doc, int32_t curve, int32_t point, int32_t frame) override {
    RotoKey k;
    return curve >= 0 && curve < CurveCount(doc) && GetCurveKey(doc, curve, point, frame, k) && k.flag != 0;
  }
  bool NewCurvePoints(SceneDoc& doc, int32_t curve, int32_t frame, CamCurveSpline& out) override {
    FlexAxs fx(doc);
    if (curve < 0 || curve >= fx.CurveCount()) return false;
    const CurveSpline s = fx.NewCurvePoints(curve, frame);
    out.x = s.u, out.y = s.pts, out.y2 = s.y2;
    return s.n > 0;
  }
};

CamRotoSource& RotoCamForm() {
  // Built on the first call and kept until the program ends; callers must not delete it.
  static RotoCamSource form;
  return form;
}

// The rows of 2-D curves as the curve tracker reads and writes them: a row of
// A_CURVE holds the curve's object (its camera) and tracking settings; the row
// of A_CURVEAUX beside it holds one DT_ROTOKEY list per control point, one
// element per frame, x from -1 to 1 across the image width and y across its
// height. Writes are recorded for undo in the caller's group.
#pragma once

#include <cstdint>

class SceneDb;

// One control point at one frame; flag 1 marks a key.
struct RotoKey {
  int32_t flag = 0;
  float x = 0.0f, y = 0.0f;
};
static_assert(sizeof(RotoKey) == 12, "RotoKey is stored as 12 bytes");

// Tracking settings of a new curve.
constexpr double kCurveFilterSize = 3.0;
constexpr int32_t kCurveSearchWidth = 5;
constexpr double kCurveSharpness = 1.0;
constexpr double kCurveRejection = 0.25;

int32_t CurveCount(const SceneDb& db);
// The curve's object, -1 when it has none.
int32_t CurveObject(const SceneDb& db, int32_t curve);
// Number of control points (lists of the curve's A_CURVEAUX row).
int32_t CurvePointCount(const SceneDb& db, int32_t curve);
// The enable track at the frame; a curve without an enable track is enabled.
bool IsCurveEnabled(const SceneDb& db, int32_t curve, int32_t frame);
// Any control point keyed (flag 1) at the frame.
bool CurveHasKeyAt(const SceneDb& db, int32_t curve, int32_t frame);
// A control point at a frame, the last element standing for later frames;
// false when the point has no element at all.
bool GetCurvePoint(const SceneDb& db, int32_t curve, int32_t point, int32_t frame, double& x, double& y);
bool GetCurveKey(const SceneDb& db, int32_t curve, int32_t point, int32_t frame, RotoKey& out);
// Writes a control point at a frame (the list grows as needed).
void SetCurveKey(SceneDb& db, int32_t curve, int32_t point, int32_t frame, const RotoKey& key);
// Re-interpolates the frames between and beyond the keys of one control
// point (point -1: every point) with a natural cubic spline through the keys,
// holding the end keys outward; frames that are keys stay as they are.
void InterpolateCurveCP(SceneDb& db, int32_t curve, int32_t point);

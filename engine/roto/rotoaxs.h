// Roto splines as the document's roto access: creating, copying and deleting
// splines, their enable keys and key tracks, control points and the stacking
// order of each shot. Track 0 is the origin O, track 1 the handle vector H
// (relative to O), tracks 2 and up the control points, stored in the handle
// frame: a point is O + a H + b (-hy, hx). Edits of a locked spline are
// refused through ComplainLocked. Every edit runs in the caller's undo group
// and marks the splines changed (SCENE_SPLCHG) so the blips are linked again.
// A spline, track or frame outside the scene's lists is refused quietly.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDoc;

// Spline kinds of NewSpline.
constexpr int32_t kSplineEmpty = 0;      // origin and handle only, drawn point by point
constexpr int32_t kSplineFullFrame = 1;  // the image rectangle
constexpr int32_t kSplineBox = 2;        // the box spanned by two points
constexpr int32_t kSplineCircle = 3;     // the circle on two points as its diameter

// The colour meaning "the preference colour of the spline's kind".
constexpr int32_t kSplineDefaultColor = 0x818283;

// What roto splines need of the item selection. The headless form has none.
class RotoHooks {
 public:
  virtual ~RotoHooks() = default;
  // Clears the current item of the views (a spline was selected).
  virtual void ClearCurrentThing(SceneDoc& doc) { (void)doc; }
};
// Installs the hooks (null restores the headless form); returns the previous.
RotoHooks* SetRotoHooks(RotoHooks* hooks);
RotoHooks& CurrentRotoHooks();

class RotoAxs {
 public:
  explicit RotoAxs(SceneDoc& doc) : doc_(doc) {}

  // ---- splines
  // Makes a spline of the kind on the shot (or -1) from the two points (shot
  // coordinates; kinds 2 and 3 only) in front of the shot's others; answers
  // its index.
  int32_t NewSpline(int32_t shot, int32_t kind, Point p1, Point p2);
  // Copies both rows with a new identity and name in front of the source's
  // shot; -1 for no spline.
  int32_t DuplicateSpline(int32_t spline);
  // Removes both rows, drops the spline from every shot's order (renumbering
  // the later ones) and empties the key selection. SCENE_SELSPLINE is the
  // caller's.
  void DeleteSpline(int32_t spline);
  int32_t GetSplineCount() const;
  // SCENE_SELSPLINE when it names a spline, else -1.
  int32_t GetSelectedSpline() const;
  // Selecting a spline clears the current item.
  void SetSelectedSpline(int32_t spline);

  // ---- enable keys
  bool IsSplineEnabled(int32_t spline, int32_t frame) const;
  bool SetSplineEnable(int32_t spline, int32_t frame, bool on);
  int32_t FindSplineEnableKey(int32_t spline, int32_t frame) const;
  // flags 0: the key at the frame, 4: from the frame on, 8: every key. True
  // when something was removed.
  bool RemoveSplineEnableKeys(int32_t spline, int32_t frame, int32_t flags);
  // An enable key or any track key exactly at the frame.
  bool SplineHasKeyAt(int32_t spline, int32_t frame) const;

  // ---- key tracks
  int32_t SplineTrackCount(int32_t spline) const;
  // The track's point at the frame (the last element past the end): stored
  // values with raw, else absolute shot coordinates. (0, 0) for a track
  // without elements or outside the spline.
  Point GetSplineTrackPos(int32_t spline, int32_t track, int32_t frame, bool raw = false) const;
  // Keys the track at the frame with a point (absolute unless raw), then
  // re-interpolates it when asked. False when refused.
  bool SetSplineTrackKey(int32_t spline, int32_t track, int32_t frame, Point p, bool interpolate = true,
                         bool raw = false);
  // Clears the key at the frame and re-interpolates; nothing past the end.
  bool UnkeySplineTrack(int32_t spline, int32_t track, int32_t frame);
  bool IsSplineTrackKey(int32_t spline, int32_t track, int32_t frame) const;
  // Fills the frames that are not keys piecewise-linearly between the keys,
  // holding the end keys outward; (0, 0) without keys.
  void InterpolateSplineTrack(int32_t spline, int32_t track);

  // ---- control points
  bool IsSplineCorner(int32_t spline, int32_t track) const;
  bool SetSplineCorner(int32_t spline, int32_t track, bool corner);
  // Inserts a smooth control point at control-point fraction x (x >= 1) on
  // the outline, keyed wherever the point before it is keyed.
  bool InsertSplineCP(int32_t spline, double x);
  // Removes control point track (>= 2) with its flags.
  bool DeleteSplineCP(int32_t spline, int32_t track);

  // ---- scene and shots
  // Writes SCENE_SPLCHG when it differs from the value.
  void MarkSplinesChanged(int32_t value = 1);
  // SHOT_ASPECT of the spline's shot; 1 without a shot.
  double GetSplineShotAspect(int32_t spline) const;
  // After SHOT_ASPECT changed from previous: every keyed control point of the
  // shot's splines keeps its place in the image (x times new / old).
  void RescaleSplinesForAspect(int32_t shot, double previous);
  // After the spline moved to another shot: a camera's spline goes to that
  // shot's camera, another object's to its stereo partner (or garbage).
  void RetargetSplineObject(int32_t spline);
  // The shot's one spline is its camera's enabled full-frame rectangle over
  // the whole range.
  bool IsFullFrameSpline(int32_t shot);

  // The spline's shot when it names one, else -1.
  int32_t SplineShot(int32_t spline) const;

 private:
  bool Row(int32_t spline) const;
  // True (after ComplainLocked for a locked spline) when an edit is refused.
  bool Refused(int32_t spline);
  bool TrackOf(int32_t spline, int32_t track) const;
  int32_t TrackLength(int32_t spline, int32_t track) const;
  void SetFlag(int32_t attr, int32_t spline, int32_t track, int32_t value);

  SceneDoc& doc_;
};

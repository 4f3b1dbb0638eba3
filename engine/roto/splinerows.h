// The rows of roto splines as the channel tree edits them: a row of A_SPLINE
// holds the spline's shot, name, enable track (SPLINE_ENA, on/off keys) and
// lock; its row of A_SPLINK holds one DT_ROTOKEY track per control point
// (track 0 the origin, 1 the scale/rotate handle, 2 on the points), one
// element per frame. Edits of a locked spline are refused with
// ComplainLocked. Edits mark the splines changed (SCENE_SPLCHG), so that the
// blips are linked again. Writes are recorded for undo in the caller's group.
#pragma once

#include <cstdint>

class SceneDoc;
class SceneDb;

bool IsSplineLocked(const SceneDb& db, int32_t spline);
// The flag of the last enable key at or before the frame; false before the
// first key or without keys.
bool IsSplineEnabled(const SceneDb& db, int32_t spline, int32_t frame);
// Sets or replaces the enable key at the frame; false when refused.
bool SetSplineEnable(SceneDoc& doc, int32_t spline, int32_t frame, bool on);
// Index of the enable key exactly at the frame, or -1.
int32_t FindSplineEnableKey(const SceneDb& db, int32_t spline, int32_t frame);
// Deletes enable keys (flags 0 the key at the frame, 4 from the frame on, 8
// every key); 1 when something was deleted, 0 when refused or nothing was.
int32_t DeleteSplineEnableKeys(SceneDoc& doc, int32_t spline, int32_t frame, int32_t flags);
// Number of tracks of the spline.
int32_t SplineTrackCount(const SceneDb& db, int32_t spline);
// Elements of one track (0 without the track).
int32_t SplineTrackLength(const SceneDb& db, int32_t spline, int32_t track);
// The key flag of the track at the frame; false past its end.
bool IsSplineTrackKey(const SceneDb& db, int32_t spline, int32_t track, int32_t frame);
// Clears the key flag at the frame and re-interpolates the track; nothing
// past the end of the track; false when refused.
bool ClearSplineTrackKey(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame);
// Refills the non-key frames of the track piecewise-linearly between its
// keys, holding the end keys outward ((0, 0) without keys), and marks the
// splines changed.
void InterpolateSplineTrack(SceneDb& db, int32_t spline, int32_t track);
// Deletes the spline's rows, drops it from every shot's spline order and
// renumbers the later splines there.
void DeleteSpline(SceneDoc& doc, int32_t spline);

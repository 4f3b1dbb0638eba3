// Shifting a shot in time: when d frames are inserted before a shot's first
// frame (d > 0) or its first -d frames are removed (d < 0), every per-frame
// list, frame number, key and keyed channel tied to the shot's frames moves
// with the images. Every change is recorded for undo; the caller opens and
// names the group ("Time shift").
#pragma once

#include <cstdint>

class SceneDb;
class SceneDoc;

// What a time shift needs of automatic tracking, roto splines, curves and
// phases. The base class is the headless form: blips keep their links, spline
// tracks and curve points are left as shifted, phase parameters stay.
class TimeShiftHooks {
 public:
  virtual ~TimeShiftHooks() = default;
  // The blips stored for frame 0 of the shot no longer link to a previous frame.
  virtual void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) {
    (void)doc;
    (void)shot;
  }
  // Re-interpolates one key track of a roto spline between its keys.
  virtual void RefillSplineTrack(SceneDoc& doc, int32_t spline, int32_t track) {
    (void)doc;
    (void)spline;
    (void)track;
  }
  // Re-interpolates control point j of a curve between its keys.
  virtual void RefillCurvePoint(SceneDoc& doc, int32_t curve, int32_t j) {
    (void)doc;
    (void)curve;
    (void)j;
  }
  // Shifts a phase's animated and frame-number parameters when the phase
  // works on the shot.
  virtual void ShiftPhaseParms(SceneDb& db, int32_t phase, int32_t shot, int32_t d) {
    (void)db;
    (void)phase;
    (void)shot;
    (void)d;
  }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
TimeShiftHooks* SetTimeShiftHooks(TimeShiftHooks* hooks);
TimeShiftHooks& CurrentTimeShiftHooks();

// Shifts shot s and everything tied to its frames by d frames. Answers 0.
int32_t TimeShiftShot(SceneDoc& doc, int32_t s, int32_t d);

// The key-list rule on the DT_GENKEY list at (a0, a1, a2) or, for the Sub
// form, (a0, a1, a2, a3): keys move by d; inserting keeps a key at frame 0;
// removing drops the keys before the new start and keys frame 0 with the
// value the curve had at old frame -d. Lists of another type are left alone.
void ShiftKeyList(SceneDb& db, const int32_t* path, int32_t d);
void ShiftKeyListSub(SceneDb& db, const int32_t* path, int32_t d);
// Enable keys (frame in bits 0-30, flag in bit 31) move by d; removing keeps
// the last key that reached frame 0 at frame 0 (none with backward set).
void ShiftEnableKeys(SceneDb& db, const int32_t* path, int32_t d, bool backward);
// Per-frame lock words: removing frames marks the new first word all locked
// (bits 12-23); inserting copies the first word without them after it.
void ShiftLockList(SceneDb& db, const int32_t* path, int32_t d);
// The shot's areal maps: frame-list rule, then each map's frame moves by d
// (-1 outside 0 .. frames - 1).
void ShiftArealMaps(SceneDb& db, int32_t shot, int32_t attr, int32_t d, int32_t frames);

void ShiftTracker(SceneDb& db, int32_t tracker, int32_t d, int32_t frames);
void ShiftObject(SceneDoc& doc, int32_t o, int32_t d);
void ShiftSpline(SceneDoc& doc, int32_t spline, int32_t d);
void ShiftMesh(SceneDb& db, int32_t mesh, int32_t d);
// Preprocessor keys of a shot (table 1) or preset (table 10); they count
// source frames, so an interlaced shot (factor 2) moves them by d / 2.
void ShiftPreprocessor(SceneDb& db, int32_t table, int32_t row, int32_t d, int32_t interlace);
void ShiftPhase(SceneDb& db, int32_t phase, int32_t shot, int32_t d);

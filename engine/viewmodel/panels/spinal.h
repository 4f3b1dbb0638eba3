// Spinal editing: while the user drags something a solved scene depends on
// (an object's pose, a seed or lock-point tracker, the field of view, the
// weight of the drag's locks), one solver run stays open over the regular
// scene and each step re-aligns or re-solves from the current solution, then
// writes it back. Everything runs on the user-interface thread inside the
// caller's undo group:
//   press    BeginUndo, SpinalBegin(kind)
//   change   undo the group's records so far, apply the edit, SpinalDrag
//   release  SpinalRelease, AcceptUndo(label)
//   cancel   AbandonUndo, SpinalAbort
// SpinalDrag/Release/Abort return 0 and do nothing when SpinalBegin refused.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;
class SolveRun;

// The spinal mode (DocUiState::spinal_mode).
enum SpinalMode : int32_t { SPINAL_OFF = 0, SPINAL_ALIGN = 1, SPINAL_SOLVE = 2 };

// What a spinal drag drags (the argument of SpinalBegin).
enum SpinalKind : int32_t {
  SPINAL_MOVE = 1,      // position of the current object at the current frame
  SPINAL_ROTATE = 2,    // orientation of the current object at the current frame
  SPINAL_WEIGHT = 3,    // weight of the current object's locks at the current frame
  SPINAL_LENS_FOV = 4,  // the camera's field of view (lens panel spinners)
  SPINAL_LOCK_FOV = 5,  // the camera's field of view (lock controls spinners)
  SPINAL_TRACKER = 6,   // the seed position of the current tracker
};

// A weight in dB as the solver's linear weight: 0 for 0 dB, else
// 10^((db - 60) / 20); 60 dB is weight 1.
double SpinalDbToLinear(double db);

// 1 when a spinal drag was opened, 0 when refused (the status line says why
// when the Spinal Editing Controls window is open) or spinal editing is off.
int32_t SpinalBegin(SceneDoc& doc, int32_t kind);
// One drag step; 0 when no spinal drag is open.
int32_t SpinalDrag(SceneDoc& doc);
// Ends the drag with the final pass; 0 when none is open.
int32_t SpinalRelease(SceneDoc& doc);
// Ends the drag without solving (the caller has abandoned its undo group);
// 0 when none is open.
int32_t SpinalAbort(SceneDoc& doc);
// Copies the current edit into the scene's locks and into the drag's solver
// run (1 done, 0 nothing to do).
int32_t SpinalUpdate(SceneDoc& doc);
// Re-reads the run's objects from the scene (refined objects' solutions,
// fixed-lens averaging, hard and tripod locks in Solve mode).
int32_t SpinalRefresh(SceneDoc& doc);
// Locks `bits` of the object at frame f only (the following frame keeps its
// own lock bits); 0 when one of the bits was already locked at f.
int32_t SpinalLockFrame(SceneDoc& doc, int32_t object, int32_t frame, int32_t bits, int32_t lastFrame);
// Keys soft-lock weight channel 0..6 (X, Y, Z, three rotations, field of
// view) of the object at frame f to `db` when it differs.
void SpinalSetWeight(SceneDoc& doc, int32_t object, int32_t frame, int32_t channel, double db);
// The status lines after a pass: "%d iterations, done|partial" and the
// object's error in hpix. Only while the window is open.
void SpinalShowStatus(SceneDoc& doc, int32_t iterations, int32_t done);

// The open drag of the document: its solver run (null when none) and kind.
SolveRun* SpinalDragCrank(const SceneDoc& doc);
int32_t SpinalDragKind(const SceneDoc& doc);

// What spinal editing needs of the Spinal Editing Controls window. The base
// class is the headless form: no window, so status lines and colours are
// dropped.
class SpinalUiHooks {
 public:
  virtual ~SpinalUiHooks() = default;
  // The window is open (status lines and the Enable button may be touched).
  virtual bool WindowOpen(SceneDoc& doc) { return (void)doc, false; }
  // line 0: first status line, 1: second.
  virtual void SetStatus(SceneDoc& doc, int32_t line, const std::string& text) { (void)doc, (void)line, (void)text; }
  // The Enable button's middle: busy colour while a drag is open.
  virtual void SetBusy(SceneDoc& doc, bool busy) { (void)doc, (void)busy; }
};
// Null restores the headless form.
SpinalUiHooks* SetSpinalUiHooks(SpinalUiHooks* hooks);
SpinalUiHooks& SpinalUi();
SpinalUiHooks& CurrentSpinalUiHooks();

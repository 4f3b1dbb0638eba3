// New shots: a shot row with every attribute at its default and the shot's
// blip store, and the undo record that keeps the shot caches in step with
// the shot table.
#pragma once

#include <cstdint>

#include "foundation/undo.h"

class SceneDoc;

// What making a shot needs of the shot caches, the preprocessor and automatic
// tracking. The base class is the headless form: no caches to rebuild; the
// preprocessor's lens model is set to Classic; green-screen and stereo
// settings get their stored defaults; blip parameters and colour curves are
// left to the program's own hooks.
class ShotHooks {
 public:
  virtual ~ShotHooks() = default;
  // Rebuilds every shot's reader and fetcher from the scene.
  virtual void ReloadAllShots(SceneDoc& doc) { (void)doc; }
  // Fills the shot's SHOT_BLIPAR table with the blip-detection defaults (flags 255: all).
  virtual void InitBlipParams(SceneDoc& doc, int32_t shot, int32_t flags) {
    (void)doc;
    (void)shot;
    (void)flags;
  }
  // Resets the colour curves of a shot (kind 1) or preprocessor preset row.
  virtual void ResetColorCurves(SceneDoc& doc, int32_t kind, int32_t row) {
    (void)doc;
    (void)kind;
    (void)row;
  }
  // Resets the remaining image-preprocessing settings of a shot.
  virtual void ResetShotPreprocessing(SceneDoc& doc, int32_t shot);
  // Resets the green-screen keying settings (attributes 38-44).
  virtual void ResetShotGreenScreen(SceneDoc& doc, int32_t shot);
  // Creates the stereo-geometry settings (attributes 83-102).
  virtual void ResetShotStereo(SceneDoc& doc, int32_t shot);
  // Recomputes the shot's aspects from its preprocessor padding.
  virtual void UpdateShotAspects(SceneDoc& doc, int32_t shot, int32_t flag) {
    (void)doc;
    (void)shot;
    (void)flag;
  }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
ShotHooks* SetShotHooks(ShotHooks* hooks);
ShotHooks& CurrentShotHooks();

// Rebuilds the shot caches through the installed hooks.
void ReloadAllShots(SceneDoc& doc);

// Pushed first (side 0) and last (side 1) in a group that changes the shot
// table: undoing the group ends with the side-0 record, redoing it with the
// side-1 record, and each rebuilds the shot caches then, so they follow the
// table as it is after the whole group.
class UndoReloadShots final : public IUndo {
 public:
  UndoReloadShots(SceneDoc* doc, int32_t side) : doc(doc), side(side) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Reload Shots"); }
  int64_t MemSize() const override { return static_cast<int64_t>(sizeof(*this)); }

  SceneDoc* doc;
  int32_t side;  // 0 pushed before the change, 1 after it
};

// Appends a shot row to A_SHOT with every attribute at its default, and its
// empty blip store, then rebuilds the shot caches. Stores the new row's index
// in *shot and answers shot. Runs inside an open undo group.
int32_t* NewShot(SceneDoc& doc, int32_t* shot);

// The default element of the shot's areal maps: the int32 values -1, 10, 5,
// then zeros (1572 bytes).
constexpr int32_t kArealMapBytes = 1572;
void DefaultArealMap(unsigned char (&out)[kArealMapBytes]);

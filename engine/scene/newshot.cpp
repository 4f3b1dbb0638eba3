/*
 * Appends a shot with default settings and its blip store, and keeps the shot caches matched to
 * the shot table through undo and redo. NewShot writes the row through ShotEdit from constants and
 * preferences, and leaves some groups of settings to the current ShotHooks, or to a built-in
 * headless object when none are installed. Two UndoReloadShots records bracket its changes, one
 * pushed before the row is made and one after the last write. The installed hooks are shared by
 * all documents.
 */
#include "scene/newshot.h"

#include <cstring>
#include <initializer_list>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "prefs/prefs.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/shotpre.h"
#include "scene/shotstereo.h"
#include "scenedb/typededit.h"

namespace {

ShotHooks headlessHooks;
// Not owned: nothing here deletes the object, so it must stay alive while installed. Null selects
// headlessHooks.
ShotHooks* installedHooks = nullptr;

// A new shot's key list, empty, of default key (v0, v1, v2).
void KeyList(SceneDoc& doc, int32_t s, int32_t attr, double v0, double v1, double v2, int32_t keytype) {
  // The row must exist already, so NewShot makes it before its first call. The default key goes in
  // with the otherwise empty list, for example (0, 0.5, 1) for SHOT_PRELEVTRK.
  ShotEdit(doc, s).NewKeyList(attr, GenKey{{v0, v1, v2}, -1, keytype});
}

}  // namespace

// ---- hooks ----

void ShotHooks::ResetShotPreprocessing(SceneDoc& doc, int32_t shot) {
  ShotEdit(doc, shot).SetPreLensType(1);
}

void ShotHooks::ResetShotGreenScreen(SceneDoc& doc, int32_t shot) {
  ShotEdit edit(doc, shot);
  edit.SetGreenScreen(false);
  edit.SetGreenScreenColor(-135.0, 0.375, 0.25);
  edit.SetGreenScreenHueTolerance(10.0);
  edit.SetGreenScreenRadius(20.0);
  edit.SetGreenScreenCoverage(75.0);
}

void ShotHooks::ResetShotStereo(SceneDoc& doc, int32_t shot) { InstallStereoGeometry(doc, shot); }

ShotHooks* SetShotHooks(ShotHooks* hooks) {
  // The answer is null when no hooks were installed. Passing it back restores that state, so a
  // caller can swap hooks for a while and then return what it was given.
  ShotHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

ShotHooks& CurrentShotHooks() { return installedHooks ? *installedHooks : headlessHooks; }

void ReloadAllShots(SceneDoc& doc) { CurrentShotHooks().ReloadAllShots(doc); }

// ---- undo record ----

void UndoReloadShots::Undo() {
  // Side 1 stays idle here: when its turn comes the new row has not been taken out yet, and a
  // reload would read a table about to change.
  if (side == 0) ReloadAllShots(*doc);
}

void UndoReloadShots::Redo() {
  if (side == 1) ReloadAllShots(*doc);
}

// ---- new shot ----

void DefaultArealMap(unsigned char (&out)[kArealMapBytes]) {
  // out is a reference to an array, so sizeof(out) is the full 1572 bytes and not the size of a
  // pointer. The three values then fill the first 12 bytes and 1560 stay zero; memcpy puts no
  // alignment demand on the byte buffer.
  std::memset(out, 0, sizeof(out));
  const int32_t head[3] = {-1, 10, 5};
  std::memcpy(out, head, sizeof(head));
}

// shot is written without a null test, so it must point to storage.
int32_t* NewShot(SceneDoc& doc, int32_t* shot) {
  ShotHooks& hooks = CurrentShotHooks();
  // Must come before the row is made, or undo would reload the caches too early. The record keeps
  // a plain pointer, so the document has to outlive it.
  doc.PutUndo(new UndoReloadShots(&doc, 0));

  // The row count is the index just past the last row: with three shots present the new one is row
  // 3 and the others do not move. The blip store is made at the same index in A_BLIP, so the two
  // tables run in parallel.
  const int32_t s = TableRows(doc, A_SHOT);
  doc.MakeNode(A_SHOT, s);  // Raw: the new row itself, which the writers below fill

  ShotEdit edit(doc, s);
  edit.SetRuid(NewRuid());
  edit.SetName("");
  edit.SetRefAspect(1.7778);
  edit.SetSrcAspect(1.7778);
  edit.SetAspect(1.7778);
  edit.SetInterlace(0);
  // Both ends count, so frames 0 to 9 give the frame count of 10; the three values have to change
  // together.
  edit.SetStart(0);
  edit.SetEnd(9);
  edit.SetFrameCount(10);
  edit.SetRate(30.0);
  edit.SetBiasTime(0.0);
  edit.SetSync(0);
  edit.SetQueueLength(10);
  edit.SetHiRez(4);
  edit.SetSuperviseFilter(0);
  edit.SetStereoEye(0);
  edit.SetHandheld(0);
  edit.NewBlipParms();
  // The table is made first so that the hook has something to fill. The headless hook adds nothing
  // to it.
  hooks.InitBlipParams(doc, s, 255);
  edit.NewSplineList();
  edit.SetAlphaLevels(0);
  edit.SetKeepAlpha(false);
  edit.SetCornerBlips(PrefInt(PREF_corners));
  edit.SetSurvey(false);
  edit.SetRollingShutter(PrefInt(PREF_enableRolling) != 0);
  edit.SetRollFraction(PrefDouble(PREF_rollingShutter));
  edit.SetSourceDepth(PrefInt(PREF_save16));
  edit.SetOutputDepth(-1);
  edit.SetRangeAdjust(PrefDouble(PREF_expose));
  edit.SetPlateWidth(PrefDouble(PREF_defaultPlateWidth));
  edit.SetSqueeze(1.0);
  // Cleared before UpdateShotAspects runs further down, since that hook works from the padding.
  for (int32_t side = 0; side < 4; ++side) edit.SetPadding(side, 0.0);
  hooks.ResetShotGreenScreen(doc, s);
  edit.SetMatchFrameNumbers(PrefInt(PREF_matchFNO));
  edit.SetShutter(static_cast<double>(PrefInt(PREF_shutterAngle)), static_cast<double>(PrefInt(PREF_shutterPhase)));
  edit.SetRenderFiles("", "", "");
  edit.SetRenderReady(0);
  edit.SetPreviewFiles("", "", "");

  // Preprocessor channels.
  KeyList(doc, s, SHOT_PRELEVTRK, 0.0, 0.5, 1.0, 0);
  KeyList(doc, s, SHOT_PREROICTR, 0.0, 0.0, 0.0, 0);
  KeyList(doc, s, SHOT_PREROISIZ, 1.0, 1.0, 0.0, 0);
  for (int32_t a : std::initializer_list<int32_t>{SHOT_PREHUE, SHOT_PREEXPOSE, SHOT_PREDISTORT, SHOT_PRECUBIC,
                                                  SHOT_PREQUARTIC, SHOT_PREBLUR, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR,
                                                  SHOT_PREHIPASS, SHOT_PREDENOISE})
    KeyList(doc, s, a, 0.0, 0.0, 0.0, kBreakKey);
  for (int32_t a : {SHOT_PRECOLOR, SHOT_PRESCALE, SHOT_PREVSCALE, SHOT_PREECCENTRIC})
    KeyList(doc, s, a, 1.0, 0.0, 0.0, kBreakKey);
  hooks.ResetColorCurves(doc, A_SHOT, s);
  hooks.ResetShotPreprocessing(doc, s);
  ResetShotAdvParms(doc, s);

  edit.NewSkipList();
  unsigned char areal[kArealMapBytes];
  // One buffer serves both map lists, which start from identical elements.
  DefaultArealMap(areal);
  edit.NewArealMaps(SHOT_AREALMAP, areal, kArealMapBytes);
  edit.NewArealMaps(SHOT_CROSSMAP, areal, kArealMapBytes);
  edit.NewAvgVelList();
  edit.NewXbIndex();
  InitShotStabParams(doc, s, true);
  hooks.ResetShotStereo(doc, s);
  edit.NewUserAttrs();
  for (int32_t a : {SHOT_UVMAP_FILE, SHOT_UVSEQ_UNDIST_FILE, SHOT_UVSEQ_REDIST_FILE}) edit.SetUvMapName(a, "");
  edit.SetGeoHChannel(4);
  edit.SetAlphaPolarity(0);
  edit.SetText121("");
  edit.SetFrameStep(1);
  edit.SetAlphaName("");
  Str model;
  PrefString(PREF_nnModel, model);
  // A null Text() becomes an empty string, so SetNnModel gets a valid pointer either way.
  edit.SetNnModel(model.Text() ? model.Text() : "");
  edit.SetNnTiles(PrefInt(PREF_nnTileWidth), PrefInt(PREF_nnTileHeight), PrefInt(PREF_nnTilesPerBatch));
  edit.SetNnMinAmplitude(PrefDouble(PREF_nnMinAmplitude));
  edit.SetNnSetting(PrefDouble(PREF_NEWSHOT_NNSETTING));
  edit.SetNnDensity(PrefDouble(PREF_nnBlipDensity));
  edit.SetLightInvariant(PrefInt(PREF_litracking));
  edit.SetImageSize(0, 0);

  // The shot's blip store.
  doc.MakeNode(A_BLIP, s);

  hooks.UpdateShotAspects(doc, s, 0);
  // Pushed after the last write so that redo reloads a complete shot. The record acts only on
  // redo, so the first reload is the direct call that follows.
  doc.PutUndo(new UndoReloadShots(&doc, 1));
  ReloadAllShots(doc);
  *shot = s;
  return shot;
}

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
ShotHooks* installedHooks = nullptr;

constexpr int32_t kGenKeyLen = static_cast<int32_t>(sizeof(GenKey));

void KeyList(SceneDoc& doc, int32_t s, int32_t attr, double v0, double v1, double v2, int32_t keytype) {
  const GenKey d{{v0, v1, v2}, -1, keytype};
  doc.MakeList(DT_GENKEY, &d, kGenKeyLen, A_SHOT, s, attr);
}

void Text(SceneDoc& doc, int32_t s, int32_t attr, const char* text) { doc.SetString(text, A_SHOT, s, attr); }

}  // namespace

// ---- hooks ----

void ShotHooks::ResetShotPreprocessing(SceneDoc& doc, int32_t shot) {
  doc.SetInt(1, A_SHOT, shot, SHOT_PRELENSTYPE);
}

void ShotHooks::ResetShotGreenScreen(SceneDoc& doc, int32_t shot) {
  doc.SetInt(0, A_SHOT, shot, SHOT_SCNENA);
  doc.SetDouble(0.375, A_SHOT, shot, SHOT_SCNLUMA);
  doc.SetDouble(0.25, A_SHOT, shot, SHOT_SCNCHROMA);
  doc.SetDouble(-135.0, A_SHOT, shot, SHOT_SCNHUE);
  doc.SetDouble(10.0, A_SHOT, shot, SHOT_SCNHUETOL);
  doc.SetDouble(20.0, A_SHOT, shot, SHOT_SCNRAD);
  doc.SetDouble(75.0, A_SHOT, shot, SHOT_SCNCOV);
}

void ShotHooks::ResetShotStereo(SceneDoc& doc, int32_t shot) { InstallStereoGeometry(doc, shot); }

ShotHooks* SetShotHooks(ShotHooks* hooks) {
  ShotHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

ShotHooks& CurrentShotHooks() { return installedHooks ? *installedHooks : headlessHooks; }

void ReloadAllShots(SceneDoc& doc) { CurrentShotHooks().ReloadAllShots(doc); }

// ---- undo record ----

void UndoReloadShots::Undo() {
  if (side == 0) ReloadAllShots(*doc);
}

void UndoReloadShots::Redo() {
  if (side == 1) ReloadAllShots(*doc);
}

// ---- new shot ----

void DefaultArealMap(unsigned char (&out)[kArealMapBytes]) {
  std::memset(out, 0, sizeof(out));
  const int32_t head[3] = {-1, 10, 5};
  std::memcpy(out, head, sizeof(head));
}

int32_t* NewShot(SceneDoc& doc, int32_t* shot) {
  ShotHooks& hooks = CurrentShotHooks();
  doc.PutUndo(new UndoReloadShots(&doc, 0));

  const int32_t s = TableRows(doc, A_SHOT);
  doc.MakeNode(A_SHOT, s);

  ShotEdit(doc, s).SetRuid(NewRuid());
  Text(doc, s, SHOT_NAME, "");
  ShotEdit(doc, s).SetRefAspect(1.7778);
  ShotEdit(doc, s).SetSrcAspect(1.7778);
  ShotEdit(doc, s).SetAspect(1.7778);
  ShotEdit(doc, s).SetInterlace(0);
  ShotEdit(doc, s).SetStart(0);
  ShotEdit(doc, s).SetEnd(9);
  ShotEdit(doc, s).SetFrameCount(10);
  ShotEdit(doc, s).SetRate(30.0);
  doc.SetDouble(0.0, A_SHOT, s, SHOT_BIASTIME);
  doc.SetInt(0, A_SHOT, s, SHOT_SYNC);
  doc.SetInt(10, A_SHOT, s, SHOT_QLEN);
  doc.SetInt(4, A_SHOT, s, SHOT_HIREZ);
  doc.SetInt(0, A_SHOT, s, SHOT_SUPVFILT);
  doc.SetInt(0, A_SHOT, s, SHOT_STEREO);
  doc.SetInt(0, A_SHOT, s, SHOT_HANDHELD);
  ShotEdit(doc, s).NewBlipParms();
  hooks.InitBlipParams(doc, s, 255);
  ShotEdit(doc, s).NewSplineList();
  doc.SetInt(0, A_SHOT, s, SHOT_ALFLEV);
  doc.SetInt(0, A_SHOT, s, SHOT_KEEPALPHA);
  doc.SetInt(PrefInt(PREF_corners), A_SHOT, s, SHOT_CORNERS);
  doc.SetInt(0, A_SHOT, s, SHOT_SURVEY);
  ShotEdit(doc, s).SetRollingShutter(PrefInt(PREF_enableRolling) != 0);
  ShotEdit(doc, s).SetRollFraction(PrefDouble(PREF_rollingShutter));
  doc.SetInt(PrefInt(PREF_save16), A_SHOT, s, SHOT_16BITSRC);
  doc.SetInt(-1, A_SHOT, s, SHOT_16BITOUT);
  doc.SetDouble(PrefDouble(PREF_expose), A_SHOT, s, SHOT_RANGEADJ);
  ShotEdit(doc, s).SetPlateWidth(PrefDouble(PREF_defaultPlateWidth));
  ShotEdit(doc, s).SetSqueeze(1.0);
  for (int32_t a = SHOT_PREPADL; a <= SHOT_PREPADB; ++a) doc.SetDouble(0.0, A_SHOT, s, a);
  hooks.ResetShotGreenScreen(doc, s);
  doc.SetInt(PrefInt(PREF_matchFNO), A_SHOT, s, SHOT_MATCHFNO);
  doc.SetDouble(static_cast<double>(PrefInt(PREF_shutterAngle)), A_SHOT, s, SHOT_SHUTTERANGLE);
  doc.SetDouble(static_cast<double>(PrefInt(PREF_shutterPhase)), A_SHOT, s, SHOT_SHUTTERPHASE);
  Text(doc, s, SHOT_RENDER_FILE, "");
  Text(doc, s, SHOT_RENDER_SET, "");
  Text(doc, s, SHOT_RENDER_COMPR, "");
  doc.SetInt(0, A_SHOT, s, SHOT_RENDER_READY);
  Text(doc, s, SHOT_PREVIEW_FILE, "");
  Text(doc, s, SHOT_PREVIEW_SET, "");
  Text(doc, s, SHOT_PREVIEW_COMPR, "");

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

  ShotEdit(doc, s).NewSkipList();
  unsigned char areal[kArealMapBytes];
  DefaultArealMap(areal);
  doc.MakeList(DT_AREALMAP, areal, kArealMapBytes, A_SHOT, s, SHOT_AREALMAP);
  doc.MakeList(DT_AREALMAP, areal, kArealMapBytes, A_SHOT, s, SHOT_CROSSMAP);
  ShotEdit(doc, s).NewAvgVelList();
  ShotEdit(doc, s).NewXbIndex();
  InitShotStabParams(doc, s, true);
  hooks.ResetShotStereo(doc, s);
  doc.MakeNode(A_SHOT, s, SHOT_UATTR);
  Text(doc, s, SHOT_UVMAP_FILE, "");
  Text(doc, s, SHOT_UVSEQ_UNDIST_FILE, "");
  Text(doc, s, SHOT_UVSEQ_REDIST_FILE, "");
  doc.SetInt(4, A_SHOT, s, SHOT_GEOHCHAN);
  doc.SetInt(0, A_SHOT, s, SHOT_SETTING116);
  Text(doc, s, SHOT_TEXT121, "");
  doc.SetInt(1, A_SHOT, s, SHOT_FRAMESTEP);
  Text(doc, s, SHOT_ALPHANAME, "");
  Str model;
  PrefString(PREF_nnModel, model);
  Text(doc, s, SHOT_NNMODEL, model.Text());
  doc.SetInt(PrefInt(PREF_nnTileWidth), A_SHOT, s, SHOT_NNTILEW);
  doc.SetInt(PrefInt(PREF_nnTileHeight), A_SHOT, s, SHOT_NNTILEH);
  doc.SetInt(PrefInt(PREF_nnTilesPerBatch), A_SHOT, s, SHOT_NNTILEBATCH);
  doc.SetDouble(PrefDouble(PREF_nnMinAmplitude), A_SHOT, s, SHOT_NNMINAMP);
  doc.SetDouble(PrefDouble(PREF_NEWSHOT_NNSETTING), A_SHOT, s, SHOT_NNSETTING);
  doc.SetDouble(PrefDouble(PREF_nnBlipDensity), A_SHOT, s, SHOT_NNDENSITY);
  doc.SetInt(PrefInt(PREF_litracking), A_SHOT, s, SHOT_LIMATCH);
  doc.SetInt(0, A_SHOT, s, SHOT_IMGWIDTH);
  doc.SetInt(0, A_SHOT, s, SHOT_IMGHEIGHT);

  // The shot's blip store.
  doc.MakeNode(A_BLIP, s);

  hooks.UpdateShotAspects(doc, s, 0);
  doc.PutUndo(new UndoReloadShots(&doc, 1));
  ReloadAllShots(doc);
  *shot = s;
  return shot;
}

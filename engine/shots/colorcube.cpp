/*
 * Evaluates a shot's colour settings at one frame and writes them as cube files. BuildKurveSet
 * gathers the curve channels; BuildColorSettingsEval puts them together with levels, saturation,
 * hue and exposure and lets Finish decide whether the result is usable. The two writers build
 * their record afresh on each call and pass it on, one with the full settings and one with the
 * curves alone.
 */
#include "shots/colorcube.h"

#include <vector>

#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

void BuildKurveSet(const SceneDb& db, int32_t shot, int32_t frame, KurveSet& out) {
  out = KurveSet{};
  out.enable = ShotRow(db, shot).Int(SHOT_CURVEENA, 0);
  if (ShotRow(db, shot).Type(SHOT_CURVERANGE) == DT_LIS) GetShotCurveParams(db, shot, out.range);
  std::vector<CurvePoint> points;
  for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) {
    // Bit c of enable switches channel c, so a value of 5 reads channels 0 and 2. A skipped
    // channel keeps the state that KurveSet{} gave it.
    if (!(out.enable & (1 << c)) || ShotRow(db, shot).Type(SHOT_CURVE0 + c) != DT_NOD) continue;
    GetShotCurvePoints(db, shot, c, frame, points);
    ShotCurveKnots(db, shot, c, points, out.ch[c].x, out.ch[c].y);
    // Runs after the knots are filled in, because it prepares the spline from them.
    out.ch[c].Setup();
  }
}

bool BuildColorSettingsEval(const SceneDb& db, int32_t shot, int32_t frame, ColorSettingsEval& out,
                            std::string* why) {
  out = ColorSettingsEval{};
  GetShotLevelsAt(db, shot, frame, &out.black, &out.mid, &out.white);
  out.saturation = GetShotPreColor(db, shot, frame);
  // Degrees to radians: 90 becomes about 1.5708.
  out.hue = GetShotPreHue(db, shot, frame) * 0.017453292519943295;
  out.exposure = GetShotPreExpose(db, shot, frame);
  BuildKurveSet(db, shot, frame, out.curves);
  // Comes last, once every field is set; its false result keeps WriteShotColorSettingsCube from
  // writing a file.
  return out.Finish(why);
}

bool WriteShotColorSettingsCube(const SceneDb& db, int32_t shot, int32_t frame, int32_t size, const char* path,
                                std::string* why) {
  ColorSettingsEval eval;
  if (!BuildColorSettingsEval(db, shot, frame, eval, why)) return false;
  return WriteColorSettingsCube(eval, size, path, why);
}

bool WriteShotKurvesCube(const SceneDb& db, int32_t shot, int32_t frame, int32_t size, const char* path,
                         std::string* why) {
  KurveSet k;
  BuildKurveSet(db, shot, frame, k);
  return WriteKurvesCube(k, size, path, why);
}

#include "scene/lensfileset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "lens/lensfile.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

bool ApplyLensFileSettings(SceneDoc& doc, int32_t shot, const std::string& name, LensCaliCache& cache) {
  std::vector<LensSetting> settings;
  if (!ReadLensFileSettings(cache.PathOf(name).c_str(), settings)) return false;
  const int32_t frame = ShotRow(doc, shot).Start();
  const double deg = std::numbers::pi / 180.0;
  for (const LensSetting& s : settings) {
    const char* t = s.text.c_str();
    const std::string& tag = s.tag;
    if (tag == "fov") {
      KeyShotGyroFixFov(doc, shot, frame, std::atof(t) * deg);
    } else if (tag == "camfov") {
      const int32_t cam = ShotCameraObject(doc, shot);
      if (cam < 0) continue;
      SetObjFovSeed(doc, cam, frame, std::atof(t) * deg, 2);
      ObjectEdit(doc, cam).SetLensMode(0);
      FillObjFovFromKeys(doc, cam, true, true);
    } else if (tag == "quadratic") {
      KeyShotPreDistort(doc, shot, frame, std::atof(t));
    } else if (tag == "cubic") {
      KeyShotPreCubic(doc, shot, frame, std::atof(t));
    } else if (tag == "quartic") {
      KeyShotPreQuartic(doc, shot, frame, std::atof(t));
    } else if (tag == "bpw") {
      // Raw (here and below): a lens file's values are stored as read; the
      // writers would report a file's bad number as an internal error.
      doc.SetDouble(std::atof(t), A_SHOT, shot, SHOT_PLATEW);
    } else if (tag == "scale") {
      KeyShotGyroFixScl(doc, shot, frame, std::atof(t));
    } else if (tag == "resample") {
      doc.SetInt(std::atoi(t) | (ShotRow(doc, shot).Int(SHOT_GYRO_MODE, 0) & ~0x80), A_SHOT, shot, SHOT_GYRO_MODE);
    } else if (tag == "outhres") {
      doc.SetInt(std::atoi(t), A_SHOT, shot, SHOT_GYRO_OUTHRES);
    } else if (tag == "outvres") {
      doc.SetInt(std::atoi(t), A_SHOT, shot, SHOT_GYRO_OUTVRES);
    } else if (tag == "outaspect") {
      doc.SetDouble(std::atof(t), A_SHOT, shot, SHOT_GYRO_OUTASP);
    } else if (tag == "padding") {
      double l = 0, r = 0, top = 0, b = 0;
      // All six numbers or nothing: a short element keeps the shot's padding.
      if (std::sscanf(t, "%lg %*g %lg %lg %*g %lg", &l, &r, &top, &b) == 4 && std::isfinite(l) &&
          std::isfinite(r) && std::isfinite(top) && std::isfinite(b)) {
        doc.SetDouble(l, A_SHOT, shot, SHOT_PREPADL);
        doc.SetDouble(r, A_SHOT, shot, SHOT_PREPADR);
        doc.SetDouble(top, A_SHOT, shot, SHOT_PREPADT);
        doc.SetDouble(b, A_SHOT, shot, SHOT_PREPADB);
      }
    }
  }
  return true;
}

void ApplyLensPresetToShot(SceneDoc& doc, int32_t shot, const std::string& path) {
  ApplyLensFileSettings(doc, shot, path, TheLensCaliCache());
}

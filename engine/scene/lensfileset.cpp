/*
 * Turns the tag and text pairs of a lens file into edits of one shot, in the order they were read.
 * Values that can vary over time are keyed at the shot's first frame; the others go through a
 * single ShotEdit, and each of those is checked by its refusal function before it is set. A
 * refused value adds a line to the caller's text and the loop goes on, so one bad value does not
 * stop the rest. Tags that match no branch are passed over silently.
 */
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

bool ApplyLensFileSettings(SceneDoc& doc, int32_t shot, const std::string& name, LensCaliCache& cache,
                           std::string* refused) {
  std::vector<LensSetting> settings;
  // Reading comes before any edit, so a failed read returns with the shot untouched.
  if (!ReadLensFileSettings(cache.PathOf(name).c_str(), settings)) return false;
  const int32_t frame = ShotRow(doc, shot).Start();
  const double deg = std::numbers::pi / 180.0;
  ShotEdit edit(doc, shot);
  for (const LensSetting& s : settings) {
    const char* t = s.text.c_str();
    const std::string& tag = s.tag;
    // A value its writer would refuse leaves the shot's and is told.
    auto ok = [&](const char* why) {
      // A refusal is a non-null reason. The answer is the same whether or not the caller wants the
      // text, so passing no string loses only the message.
      if (why && refused) *refused += "The lens file's " + tag + " \"" + s.text + "\" is not used: " + why + ".\n";
      return !why;
    };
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
      const double w = std::atof(t);
      if (ok(ShotEdit::PlateWidthRefusal(w))) edit.SetPlateWidth(w);
    } else if (tag == "scale") {
      KeyShotGyroFixScl(doc, shot, frame, std::atof(t));
    } else if (tag == "resample") {
      // The shot's mode bits other than 0x80 are kept, so the text alone decides that bit: with
      // mode 0x83, "0" gives 0x03 and "128" gives 0x83 again.
      const int32_t bits = std::atoi(t) | (ShotRow(doc, shot).GyroMode() & ~0x80);
      if (ok(ShotEdit::GyroModeRefusal(bits))) edit.SetGyroMode(bits);
    } else if (tag == "outhres" || tag == "outvres") {
      const int32_t pixels = std::atoi(t);
      if (!ok(ShotEdit::GyroOutSizeRefusal(pixels))) continue;
      if (tag == "outhres") edit.SetGyroOutWidth(pixels);
      else edit.SetGyroOutHeight(pixels);
    } else if (tag == "outaspect") {
      const double aspect = std::atof(t);
      if (ok(ShotEdit::AspectRefusal(aspect))) edit.SetGyroOutAspect(aspect);
    } else if (tag == "padding") {
      double l = 0, r = 0, top = 0, b = 0;
      // All six numbers or nothing: a short element keeps the shot's padding.
      if (std::sscanf(t, "%lg %*g %lg %lg %*g %lg", &l, &r, &top, &b) != 4) continue;
      const char* why = nullptr;
      // The first reason found is kept, and all four sides are checked before one is written, so
      // padding is never half applied.
      for (double v : {l, r, top, b}) why = why ? why : ShotEdit::PaddingRefusal(v);
      if (ok(why)) {
        // SetPadding's sides: 0 left, 1 top, 2 right, 3 bottom.
        edit.SetPadding(0, l), edit.SetPadding(2, r), edit.SetPadding(1, top), edit.SetPadding(3, b);
      }
    }
  }
  return true;
}

std::string ApplyLensPresetToShot(SceneDoc& doc, int32_t shot, const std::string& path) {
  std::string refused;
  ApplyLensFileSettings(doc, shot, path, TheLensCaliCache(), &refused);
  return refused;
}

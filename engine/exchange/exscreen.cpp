// Distortion-screen pieces both exports share.
#include "exchange/exscreen.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/exmotion.h"
#include "foundation/errlog.h"
#include "foundation/uihooks.h"
#include "lens/calimap.h"
#include "lens/lensfile.h"
#include "prep/prepplan.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/prepwarp.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

// Models 9 to 12 count as distorting by their number alone, so both callers test this before
// asking whether the lens parameters are plain.
bool Fisheye(int32_t model) { return model >= 9 && model <= 12; }

// The format must hold exactly one %s. The buffer adds both lengths and the terminator, which is
// enough because the name replaces the two characters of %s: "%s has" with "Cam" gets 10 bytes and
// needs 8.
std::string Formatted(const char* format, const std::string& name) {
  std::vector<char> buf(name.size() + std::char_traits<char>::length(format) + 1);
  std::snprintf(buf.data(), buf.size(), format, name.c_str());
  return std::string(buf.data());
}

}  // namespace

// Compares where distortion really is (solver lens, preprocessor lens) with the setting. When
// neither lens distorts, or only the chosen one does, no branch runs and the setting comes back
// without a question.
bool ScreenBasedOnPrep(const SceneDoc& doc, int32_t c, bool usePrep) {
  const int32_t s = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  const std::string camName = ExportTextOf(doc, A_OBJECT, c, OBJ_NAME);
  const bool solverDist = Fisheye(ObjectRow(doc, c).Int(OBJ_ADVLENSTYPE, 0)) || !ObjLensIsPlain(doc, c);
  const bool prepDist = Fisheye(ShotRow(doc, s).Int(SHOT_PRELENSTYPE, 0)) || !ShotPreLensIsNull(doc, s);
  if (solverDist && prepDist) {
    // Distortion in both places has no right answer here, so the user is only told; usePrep keeps
    // its value and the export goes on.
    UiMessageBox("Zentrovue",
                 Formatted("%s has distortion in both the solver and image preprocessor. Probably you did a solve "
                           "without removing a prior Dida Davazoro run. This cannot be exported correctly; do some "
                           "Undos to fix the scene.",
                           camName)
                     .c_str(),
                 UIB_OK | UII_WARNING);
  } else if (usePrep && solverDist) {
    const int32_t a = UiMessageBox(
        "Zentrovue",
        Formatted("%s has distortion in the solver, but 'Based on' is set to Image preprocessor. Most likely, you "
                  "forgot to run the Dida Davazoro script. Answer YES if that is the case, then discard this "
                  "export, run the script, and export again. Answer NO to export the solver distortion, if you are "
                  "using overscan renders, and change the 'Based on' setting to avoid this message.",
                  camName)
            .c_str(),
        UIB_YESNO | UII_QUESTION);  // unattended: Yes, which changes nothing
    // Only an explicit No moves to the solver. With Yes the setting stays, although the
    // preprocessor has nothing to remove for this camera.
    if (a == UIA_NO) usePrep = false;
  } else if (!usePrep && prepDist) {
    const int32_t a = UiMessageBox(
        "Zentrovue",
        Formatted("%s has distortion in the image preprocessor, but 'Based on' is set to solver. Answer YES to "
                  "export the image preprocessor distortion. Change the 'Based on' setting to avoid this message.",
                  camName)
            .c_str(),
        UIB_YESNO | UII_QUESTION | UIB_DEFAULT2);  // unattended: No, which changes nothing
    if (a == UIA_YES) usePrep = true;
  }
  return usePrep;
}

bool ScreenInTextureCoords(const SceneDoc& doc, int32_t shot, int32_t uvScreenMode, const char* who) {
  switch (uvScreenMode) {
    case 0:
    case -99: return false;
    case 2: return true;
    case 1: {
      // Mode 1 depends on the lens file: without a file name, or when the cache gives no
      // calibration for it, map stays false and the geometry is bent.
      const std::string lens = ExportTextOf(doc, A_SHOT, shot, SHOT_PRELENSNAME);
      bool map = false;
      if (!lens.empty())
        if (CaliMap* cali = TheLensCaliCache().GetLensFileCali(lens)) {
          map = cali->IsImageMap() != 0;
          // The flag is copied into map first, because cali is not to be used after its release.
          cali->Release();
        }
      return map;
    }
    default: {
      char line[160];
      std::snprintf(line, sizeof line, "%s: screen texture mode %d is not known; the screen's geometry is bent", who,
                    int(uvScreenMode));
      LogAndShowError(line);
      return false;
    }
  }
}

int32_t ScreenFieldOf(const SceneDoc& doc, int32_t s, int32_t f, const char* who) {
  const int32_t mode = ShotRow(doc, s).Int(SHOT_INTLC, 0);
  switch (mode) {
    case 0:
    case 3: return 0;
    // Modes 1 and 2 alternate in opposite phase: frame 10 gives field 0 in mode 1 and 1 in mode 2,
    // frame 11 the other way round.
    case 1: return f & 1;
    case 2: return (f & 1) ^ 1;
    case 4: return 1;
    default: {
      char line[160];
      std::snprintf(line, sizeof line, "%s: interlace mode %d is not known; field 0 is used", who, int(mode));
      LogAndShowError(line);
      return 0;
    }
  }
}

ScreenPrepMapping::ScreenPrepMapping(SceneDoc& doc, int32_t s, int32_t f, const char* who) {
  ShotCacheTable& table = DocShotCacheTable(doc);
  FetchRequest request;
  BuildFetchRequest(request, doc, s, f, BOTH_STAGES);
  // The plan is made for one frame and one field, so a shot whose preprocessing changes over time
  // needs a new mapping per frame.
  plan_.reset(
      MakePrepWarpPlan(request, ScreenFieldOf(doc, s, f, who), ShotReaderWidth(table, s), ShotReaderHeight(table, s), 0));
}

// Defined here, where PrepWarpPlan is complete; the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
ScreenPrepMapping::~ScreenPrepMapping() = default;

bool ScreenPrepMapping::Map(bool toSource, const double in[2], double out[2]) const {
  // Without a plan every point fails, which ScreenGridWalk turns into its fallback position or
  // coordinate.
  if (!plan_) return false;
  return plan_->MapPoint(toSource ? WARP_STAGES | WARP_OUT_TO_SRC : WARP_STAGES, in, out) != 0;
}

ScreenLensMapping::ScreenLensMapping(const SceneDoc& doc, int32_t c, int32_t lensFrame, int32_t fovFrame,
                                     double aspect) {
  SolverLensParms parms;
  GetObjLensModel(doc, c, lensFrame, parms);
  eng_.Setup(parms, aspect);
  // The focal factor is in units of half the image width: a field of view of 90 degrees gives 1,
  // one of 60 degrees about 1.732. The lens and the field of view may come from different frames.
  focal_ = 1.0 / std::tan(ScreenFovAt(doc, c, fovFrame) / 2);
}

bool ScreenLensMapping::Map(bool toSource, const double in[2], double out[2]) const {
  const Point p(in[0], in[1]);
  const Point q = toSource ? eng_.Distort(p, focal_) : eng_.Undistort(p, focal_);  // taken as it comes
  out[0] = q.x, out[1] = q.y;
  return true;
}

void ScreenGridWalk(int32_t lmode, bool inTexture, int32_t C, int32_t R, const ScreenMap& map,
                    const std::function<void(double x, double y, double u, double v)>& point) {
  if (lmode < 0 || lmode > 2) lmode = 0;
  for (int32_t i = 0; i <= R; ++i)
    for (int32_t j = 0; j <= C; ++j) {
      // C and R must be at least 1, since both divide here. With C = 4 and R = 2, the point i = 0,
      // j = 1 has x = -0.5, y = -1, u = 0.25 and v = 1: y grows downwards while v grows upwards.
      const double in[2] = {2.0 * j / C - 1, 2.0 * i / R - 1};
      double x = in[0], y = in[1], u = double(j) / C, v = 1 - double(i) / R;
      if (lmode != 0) {
        double out[2] = {0, 0};
        // In the geometry lmode 1 places the point by the to-camera mapping,
        // 2 by the to-source one; in the texture the other direction.
        const bool toSource = inTexture ? lmode == 1 : lmode == 2;
        const bool ok = map(toSource, in, out);
        if (inTexture) {
          // Brings the mapped point from -1..1 to 0..1 and turns v over as for the regular grid:
          // (0.5, -0.5) becomes u = 0.75, v = 0.75. The position stays regular in this branch.
          u = ok ? (out[0] + 1) / 2 : 0.5;
          v = ok ? 1 - (out[1] + 1) / 2 : 0.5;
        } else {
          x = ok ? out[0] : 0.0;
          y = ok ? out[1] : 0.0;
        }
      }
      point(x, y, u, v);
    }
}

double ScreenFovAt(const SceneDoc& doc, int32_t c, int32_t f) {
  // The sample's valid flag is dropped, so a value is used even when its sample is marked invalid.
  double fov = 0;
  ExportFovAt(doc, c, f, fov);
  return fov;
}

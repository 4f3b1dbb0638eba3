/*
 * Finds the box an image rectangle covers after its lens is applied or removed, and offers helpers
 * for the plain model's vertical scale and for repeated evaluation of advanced parameters. Both
 * box functions share ImageBounds, which builds a lens engine from the object's record at the
 * frame and follows the four edges of the rectangle.
 */
#include "scene/objlenseng.h"

#include <cmath>

#include "lens/lenseng.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// The angle is in radians; 90 degrees gives a factor of 1.
double FocalFactor(const SceneDoc& doc, int32_t camera, int32_t frame) {
  double fov = 0.0;
  GetObjFov(doc, camera, frame, fov);
  return 1.0 / std::tan(fov / 2.0);
}

void ImageBounds(SceneDoc& doc, bool range, double box[4], int32_t camera, int32_t frame, const int32_t* ignore,
                 int32_t nIgnore, const double* rect) {
  SolverLensParms p;
  GetObjLensModel(doc, camera, frame, p);
  const double F = FocalFactor(doc, camera, frame);
  // Ignored parameters take their identity value in the local record only, so the document keeps
  // its keys. Indexes outside the model's count are skipped.
  if (p.model != 1 && ignore && p.model >= LENS_TYPE_MIN && p.model <= LENS_TYPE_MAX) {
    const int32_t n = ObjLensParmCount(p.model);
    for (int32_t k = 0; k < nIgnore; ++k)
      if (ignore[k] >= 0 && ignore[k] < n) p.adv[ignore[k]] = LensParmDefault(p.model, ignore[k]);
  }
  const SolverLensEng e(p, ObjShotDouble(doc, camera, SHOT_ASPECT, 1.0));
  // A null rect means the whole image, from -1 to 1 on both axes.
  const double r[4] = {rect ? rect[0] : -1.0, rect ? rect[1] : -1.0, rect ? rect[2] : 1.0, rect ? rect[3] : 1.0};
  // The box starts inside out, minima at 1e30 and maxima at -1e30, so the first edge can replace
  // them; the four calls then widen the same box.
  box[0] = box[1] = 1e30;
  box[2] = box[3] = -1e30;
  const double edges[4][4] = {{r[0], r[1], r[2], r[1]}, {r[2], r[1], r[2], r[3]}, {r[2], r[3], r[0], r[3]},
                              {r[0], r[3], r[0], r[1]}};
  for (const auto& g : edges) {
    if (range) {
      e.DistortEdgeBounds(g[0], g[1], g[2], g[3], F, box);
    } else {
      e.UndistortEdgeBounds(g[0], g[1], g[2], g[3], F, box);
    }
  }
}

}  // namespace

void ObjLensImageDomain(SceneDoc& doc, double box[4], int32_t camera, int32_t frame, const int32_t* ignore,
                        int32_t nIgnore, const double* rect) {
  ImageBounds(doc, false, box, camera, frame, ignore, nIgnore, rect);
}

void ObjLensImageRange(SceneDoc& doc, double box[4], int32_t camera, int32_t frame, const int32_t* ignore,
                       int32_t nIgnore, const double* rect) {
  ImageBounds(doc, true, box, camera, frame, ignore, nIgnore, rect);
}

double ClassicVertScale(SceneDoc& doc, int32_t camera, int32_t frame) {
  const double R = 1.0 / std::tan(ObjectRow(doc, camera).Dbl(OBJ_SQUASHFOV, 0.0) / 2.0);
  const double F = FocalFactor(doc, camera, frame);
  const double s = ObjectRow(doc, camera).Dbl(OBJ_SQUASHSLOPE, 0.0);
  // Slope 1 gives exactly 1 at any zoom, slope 0 gives F / R. With R = 1.732, F = 1 and s = 0.5
  // the result is about 0.789.
  return ((R - F) * s + F) / R;
}

AdvParmCurves::AdvParmCurves(SceneDoc& d, int32_t m, int32_t camera)
    : doc(&d), model(m), count(ObjLensParmCount(m)) {
  // Splines are built once here so that Eval can be called for many frames. The curves refer to
  // the document, which must outlive this object.
  for (int32_t i = 0; i < count; ++i) {
    curves.push_back(std::make_unique<GenKeyCurve>(&d, 1, A_OBJECT, camera, OBJ_ADVPARM0 + i));
    curves.back()->BuildSplines();
  }
}

void AdvParmCurves::Eval(int32_t frame, double* adv) {
  // The caller's array must have room for count values.
  for (int32_t i = 0; i < count; ++i) adv[i] = curves[static_cast<size_t>(i)]->Eval1(frame);
}
